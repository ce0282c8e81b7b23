// Encoding a 1024 x 1024 RGBA picture as PNG at zlib level 1: the engine's encoder (which converts
// through a temporary image and writes rows bottom-up) against libpng called directly on the same
// rows with the same level. The picture is a gradient with fine noise.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <png.h>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageConversion.h"

namespace
{
// The CTest smoke run only checks that the benchmark runs: it gets a small picture.
int Side()
{
    static const int side = std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 128 : 1024;
    return side;
}

std::vector<uint8_t> MakePicture()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(Side()) * Side() * 4);
    uint32_t noise = 777;
    for (int i = 0; i < Side() * Side(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        uint8_t* p = &pixels[static_cast<size_t>(i) * 4];
        p[0] = static_cast<uint8_t>((i % Side()) / 4 + (noise >> 30));
        p[1] = static_cast<uint8_t>((i / Side()) / 4);
        p[2] = static_cast<uint8_t>(noise >> 29);
        p[3] = 255;
    }
    return pixels;
}

void AppendToVector(png_structp png, png_bytep data, png_size_t size)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void FlushNothing(png_structp)
{
}

void BM_ConvertImageToPNGBuffer(benchmark::State& state)
{
    std::vector<uint8_t> pixels = MakePicture();
    const ImageReference image(Side(), Side(), Side() * 4, kTexFormatRGBA32, pixels.data());
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        out.clear();
        ConvertImageToPNGBuffer(image, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.SetItemsProcessed(state.iterations() * Side() * Side());
}
BENCHMARK(BM_ConvertImageToPNGBuffer)->Unit(benchmark::kMillisecond);

void BM_LibpngLevel1(benchmark::State& state)
{
    std::vector<uint8_t> pixels = MakePicture();
    std::vector<png_bytep> rows(Side());
    for (int y = 0; y < Side(); ++y)
        rows[y] = &pixels[static_cast<size_t>(Side() - 1 - y) * Side() * 4];
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        out.clear();
        out.reserve(4096);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, AppendToVector, FlushNothing);
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, Side(), Side(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.SetItemsProcessed(state.iterations() * Side() * Side());
}
BENCHMARK(BM_LibpngLevel1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
