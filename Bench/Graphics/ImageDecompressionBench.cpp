// Decoding one 2048 x 2048 level of DXT1, DXT5 and ETC1 blocks into RGBA32 on the CPU, as pixel
// reads and uploads to devices without the format do; a memcpy of the 16 MB RGBA32 result is the
// yardstick. The blocks are pseudo-random bytes: decoding costs the same whatever they hold, and
// random ETC1 blocks mix both of its modes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
const int kSide = 2048;
const size_t kOutputBytes = static_cast<size_t>(kSide) * kSide * 4;

std::vector<uint8_t> RandomBlocks(int format)
{
    std::vector<uint8_t> blocks(static_cast<size_t>(CalculateImageSize(kSide, kSide, format)));
    uint32_t state = 2463534242u;
    for (uint8_t& byte : blocks)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return blocks;
}

void BM_DecompressLevel(benchmark::State& state)
{
    const int format = static_cast<int>(state.range(0));
    const std::vector<uint8_t> blocks = RandomBlocks(format);
    std::vector<uint8_t> texels(kOutputBytes);
    for (auto _ : state)
    {
        DecompressNativeTextureFormat(format, kSide, kSide, blocks.data(), blocks.size(), kSide, kSide, texels.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecompressLevel)
    ->ArgName("format")
    ->Arg(kTexFormatDXT1)
    ->Arg(kTexFormatDXT5)
    ->Arg(kTexFormatETC_RGB4)
    ->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheDecodedLevel(benchmark::State& state)
{
    const std::vector<uint8_t> source(kOutputBytes, 0x5A);
    std::vector<uint8_t> copy(kOutputBytes);
    for (auto _ : state)
    {
        std::memcpy(copy.data(), source.data(), kOutputBytes);
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyOfTheDecodedLevel)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
