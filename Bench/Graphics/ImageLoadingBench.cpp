// Decoding a 2048 x 2048 picture into a Texture2D, JPEG and PNG, against the same library decoding
// into a plain buffer with no texture behind it: the difference is what the loader adds (texture
// set-up, row placement, the byte-order swizzle). The picture is a smooth gradient with fine noise,
// written at set-up by libjpeg (quality 90) and libpng (the fastest level).
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/ImageLoading.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Graphics/TestImageFiles.h"

namespace
{
// The CTest smoke run only checks that the benchmark runs: it gets a small picture.
int Side()
{
    // Only the variable's presence counts, so even an empty value selects 256. The static keeps
    // the first answer for the whole process, so the cached files and every buffer sized from
    // Side() agree.
    static const int side = std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 256 : 2048;
    return side;
}

// Red follows x, green y, and the remaining channels, alpha included, x + y. The cast wraps past
// 255: at side 2048, x = 2047 with grain 3 gives 255 + 3 = 258, stored as 2.
std::vector<uint8_t> MakePicture(int channels)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(Side()) * Side() * channels);
    uint32_t noise = 12345;
    for (int y = 0; y < Side(); ++y)
    {
        for (int x = 0; x < Side(); ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * Side() + x) * channels];
            // The top two bits give a grain of 0 to 3. The low bits of such a generator repeat
            // after short periods and would show as a pattern.
            const int grain = static_cast<int>(noise >> 30);
            for (int c = 0; c < channels; ++c)
                p[c] = static_cast<uint8_t>((c == 0 ? x : c == 1 ? y : x + y) / 8 + grain);
        }
    }
    return pixels;
}

// Encoded on the first call, which the benchmarks make ahead of their timed loops, then shared by
// reference, so both JPEG benchmarks decode the same bytes.
const std::vector<uint8_t>& JPEGFile()
{
    static const std::vector<uint8_t> file = MakeTestJPEG(Side(), Side(), 3, MakePicture(3));
    return file;
}

const std::vector<uint8_t>& PNGFile()
{
    static const std::vector<uint8_t> file = MakeTestPNG(Side(), Side(), MakePicture(4), TestPNGOptions());
    return file;
}

Texture2D* MakeTexture()
{
    // The initialiser runs once, on the first call, so the classes are registered before the first
    // texture is created and the registry is not reset under a later one.
    static const bool s_Registered = [] {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        ProvideGraphicsClasses();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        return true;
    }();
    (void)s_Registered;
    return static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
}

void BM_LoadJPEGIntoTexture(benchmark::State& state)
{
    const std::vector<uint8_t>& file = JPEGFile();
    // One texture serves every iteration, so its creation and deletion stay out of the timing.
    Texture2D* texture = MakeTexture();
    for (auto _ : state)
        LoadImageIntoTexture(*texture, file.data(), file.size(), 0);
    DeleteObject(texture);
    // Items are pixels: 2048 * 2048 = 4194304 per iteration at full size.
    state.SetItemsProcessed(state.iterations() * Side() * Side());
}
BENCHMARK(BM_LoadJPEGIntoTexture)->Unit(benchmark::kMillisecond);

void BM_LibjpegIntoBuffer(benchmark::State& state)
{
    const std::vector<uint8_t>& file = JPEGFile();
    std::vector<uint8_t> pixels(static_cast<size_t>(Side()) * Side() * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        // The error handler has to be in place before jpeg_create_decompress, which can already
        // report through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height)
        {
            // jpeg_read_scanlines advances output_scanline, so the row's address is worked out
            // afresh before each call. Rows are packed at Side() * 3 bytes.
            JSAMPROW row = &pixels[static_cast<size_t>(info.output_scanline) * Side() * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        // Finishing is valid only once every scanline has been read, which the loop above ensures.
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * Side() * Side());
}
BENCHMARK(BM_LibjpegIntoBuffer)->Unit(benchmark::kMillisecond);

void BM_LoadPNGIntoTexture(benchmark::State& state)
{
    const std::vector<uint8_t>& file = PNGFile();
    Texture2D* texture = MakeTexture();
    for (auto _ : state)
        LoadImageIntoTexture(*texture, file.data(), file.size(), 0);
    DeleteObject(texture);
    state.SetItemsProcessed(state.iterations() * Side() * Side());
}
BENCHMARK(BM_LoadPNGIntoTexture)->Unit(benchmark::kMillisecond);

void BM_LibpngIntoBuffer(benchmark::State& state)
{
    const std::vector<uint8_t>& file = PNGFile();
    std::vector<uint8_t> pixels(static_cast<size_t>(Side()) * Side() * 4);
    std::vector<png_bytep> rows(Side());
    for (int y = 0; y < Side(); ++y)
        rows[y] = &pixels[static_cast<size_t>(y) * Side() * 4];
    for (auto _ : state)
    {
        png_image image;
        // libpng requires the control structure zeroed, with its version set, before reading
        // begins.
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Set after the begin call, which fills in the file's own format; the finish call converts
        // to the one left here.
        image.format = PNG_FORMAT_RGBA;
        // A row stride of 0 means tightly packed rows, 2048 * 4 = 8192 bytes each at full size.
        // This call also releases what the begin call allocated.
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * Side() * Side());
}
BENCHMARK(BM_LibpngIntoBuffer)->Unit(benchmark::kMillisecond);
} // namespace

// Defines main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
