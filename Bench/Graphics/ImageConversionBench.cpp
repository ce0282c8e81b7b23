// What a 1024 × 768 screenshot costs after the device has read it back: the RGBA32 picture is
// taken into an image, reformatted to RGB24 and encoded as PNG, the work the frame's capture step
// does before writing the file. A plain memcpy of the same read-back bytes is the yardstick. Two
// pictures: the black one the null device leaves, and a shaded one with fine noise, closer to a
// rendered frame and much harder to compress.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageConversion.h"

namespace
{
const int kWidth = 1024;
const int kHeight = 768;
const size_t kReadBackBytes = static_cast<size_t>(kWidth) * kHeight * 4;

enum Picture
{
    kBlack = 0,
    kShaded = 1,
};

std::vector<uint8_t> MakeReadBack(Picture picture)
{
    std::vector<uint8_t> pixels(kReadBackBytes, 0);
    if (picture == kBlack)
        return pixels;
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            const int grain = static_cast<int>(noise >> 29);
            pixel[0] = static_cast<uint8_t>(x * 255 / kWidth + grain);
            pixel[1] = static_cast<uint8_t>(y * 255 / kHeight + grain);
            pixel[2] = static_cast<uint8_t>((x + y) / 8 + grain);
            pixel[3] = 255;
        }
    }
    return pixels;
}

void BM_ScreenshotReformatAndEncode(benchmark::State& state)
{
    const std::vector<uint8_t> readBack = MakeReadBack(static_cast<Picture>(state.range(0)));
    std::vector<uint8_t> png;
    for (auto _ : state)
    {
        Image image(kWidth, kHeight, kTexFormatRGBA32);
        std::memcpy(image.GetImageData(), readBack.data(), kReadBackBytes);
        image.ReformatImage(kWidth, kHeight, kTexFormatRGB24);
        EncodeImageAsPNG(image, png);
        benchmark::DoNotOptimize(png.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBackBytes);
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_ScreenshotReformatAndEncode)->ArgName("shaded")->Arg(kBlack)->Arg(kShaded)->Unit(benchmark::kMillisecond);

void BM_ScreenshotReformatOnly(benchmark::State& state)
{
    const std::vector<uint8_t> readBack = MakeReadBack(kShaded);
    for (auto _ : state)
    {
        Image image(kWidth, kHeight, kTexFormatRGBA32);
        std::memcpy(image.GetImageData(), readBack.data(), kReadBackBytes);
        image.ReformatImage(kWidth, kHeight, kTexFormatRGB24);
        benchmark::DoNotOptimize(image.GetImageData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBackBytes);
}
BENCHMARK(BM_ScreenshotReformatOnly)->Unit(benchmark::kMillisecond);

void BM_ScreenshotMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t> readBack = MakeReadBack(kShaded);
    std::vector<uint8_t> copy(kReadBackBytes);
    for (auto _ : state)
    {
        std::memcpy(copy.data(), readBack.data(), kReadBackBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadBackBytes);
}
BENCHMARK(BM_ScreenshotMemcpy)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
