// Compressing a 1024 x 1024 RGBA mip chain to DXT1 and DXT5 with CompressDXT, against a bare loop
// of the block encoder over the same chain (blocks gathered by plain copies, no edge handling).
// Speed is reported in megapixels per second; the root-mean-square error of the decoded level 0
// against the source is printed once per format, so a faster encoder that loses quality shows.
// Then normal against high-quality compression of one photo-like picture (the tests' picture):
// time, and the error against the source as the "RMSE" counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Graphics/PhotoLikePicture.h"

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace
{
// The CTest smoke run only checks that the benchmark runs: it gets a small picture.
int Side()
{
    // Read once, on the first call, so every buffer and loop in a run agrees on the side. Setting
    // the variable to anything, even an empty value, selects 128. Both sides are powers of two, so
    // halving stays exact down to 1 and the levels from 4 up split into whole 4 x 4 blocks.
    static const int side = std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 128 : 1024;
    return side;
}

// A mip chain in one buffer, largest level first, four bytes per texel. The texel count sums all
// levels, since the speed is reported over the whole chain: a side of 1024 gives 11 levels and
// 1,398,101 texels.
struct Chain
{
    std::vector<uint8_t> pixels;
    int levels = 0;
    int64_t texels = 0;
};

const Chain& SourceChain()
{
    // Built on first use and then shared. The benchmarks ask for it before their timed loops, so
    // filling it is not measured.
    static const Chain chain = [] {
        Chain c;
        c.levels = CalculateMipMapCount3D(Side(), Side(), 1);
        c.pixels.resize(CalculateImageSizeWithMipChain(Side(), Side(), kTexFormatRGBA32));
        // The fixed seed makes the noise the same in every run, so times and errors can be
        // compared between runs. It is not reset per level, so each level continues the sequence.
        uint32_t noise = 99;
        for (int level = 0; level < c.levels; ++level)
        {
            const int side = std::max(Side() >> level, 1);
            // The result serves as the byte offset at which this level starts, not as the size of
            // the level.
            uint8_t* p = c.pixels.data() + CalculateImageMipMapSize(Side(), Side(), kTexFormatRGBA32, level);
            for (int i = 0; i < side * side; ++i, p += 4)
            {
                noise = noise * 1664525u + 1013904223u;
                const int x = i % side, y = i / side;
                // Red rises across and green rises down, blue is noise from 0 to 15, and alpha
                // rises along the diagonal. Each stays within a byte: at side 1024 the last alpha
                // is 2046 * 127 / 1024 = 253.
                p[0] = static_cast<uint8_t>(x * 255 / side);
                p[1] = static_cast<uint8_t>(y * 255 / side);
                p[2] = static_cast<uint8_t>(noise >> 28);
                p[3] = static_cast<uint8_t>((x + y) * 127 / side);
            }
            c.texels += static_cast<int64_t>(side) * side;
        }
        return c;
    }();
    return chain;
}

void PrintRMSE(const char* what, bool dxt5, const std::vector<uint8_t>& compressed)
{
    // Room for level 0 only. This size also bounds the loop below, so the source, which holds the
    // whole chain, is read only within its first level.
    std::vector<uint8_t> decoded(static_cast<size_t>(Side()) * Side() * 4);
    DecompressNativeTextureFormat(dxt5 ? kTexFormatDXT5 : kTexFormatDXT1, Side(), Side(), compressed.data(),
                                  compressed.size(), Side(), Side(), decoded.data());
    const std::vector<uint8_t>& source = SourceChain().pixels;
    double sum = 0.0;
    // DXT1 is judged on colour alone, because it cannot hold the alpha gradient. The mean below
    // divides by the channels really compared: three per texel here, four for DXT5.
    const int channels = dxt5 ? 4 : 3;
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        if (static_cast<int>(i % 4) >= channels)
            continue;
        const double d = static_cast<double>(decoded[i]) - source[i];
        sum += d * d;
    }
    std::printf("%s level 0 RMSE: %.3f\n", what, std::sqrt(sum / (decoded.size() / 4 * channels)));
}

void BM_CompressDXTChain(benchmark::State& state)
{
    const bool dxt5 = state.range(0) != 0;
    const int format = dxt5 ? kTexFormatDXT5 : kTexFormatDXT1;
    const Chain& chain = SourceChain();
    std::vector<uint8_t> out(CalculateImageSizeWithMipChain(Side(), Side(), format));
    for (auto _ : state)
    {
        for (int level = 0; level < chain.levels; ++level)
        {
            const int side = std::max(Side() >> level, 1);
            CompressDXT(side, side, chain.pixels.data() + CalculateImageMipMapSize(Side(), Side(), kTexFormatRGBA32, level),
                        out.data() + CalculateImageMipMapSize(Side(), Side(), format, level), dxt5, false);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The library may call this function several times while it settles the iteration count. The
    // flags outlive those calls, one per format, so each error is printed once.
    static bool s_Printed[2];
    if (!s_Printed[dxt5])
    {
        s_Printed[dxt5] = true;
        PrintRMSE(dxt5 ? "CompressDXT DXT5" : "CompressDXT DXT1", dxt5, out);
    }
    // The rate flag divides the megapixels of all iterations by the elapsed time.
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(chain.texels) * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompressDXTChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The encoder alone: full 4 x 4 blocks only (levels below 4 x 4 are skipped), gathered by memcpy.
void BM_BareBlockEncoderChain(benchmark::State& state)
{
    const bool dxt5 = state.range(0) != 0;
    const int format = dxt5 ? kTexFormatDXT5 : kTexFormatDXT1;
    const Chain& chain = SourceChain();
    std::vector<uint8_t> out(CalculateImageSizeWithMipChain(Side(), Side(), format));
    uint8_t block[64];
    for (auto _ : state)
    {
        for (int level = 0; level < chain.levels; ++level)
        {
            const int side = Side() >> level;
            if (side < 4)
                break;
            const uint8_t* in = chain.pixels.data() + CalculateImageMipMapSize(Side(), Side(), kTexFormatRGBA32, level);
            uint8_t* dest = out.data() + CalculateImageMipMapSize(Side(), Side(), format, level);
            for (int by = 0; by < side; by += 4)
            {
                for (int bx = 0; bx < side; bx += 4)
                {
                    // Each row of four texels is 16 bytes, packed so that the block is contiguous.
                    // At side 1024, block (8, 4) and row 1, the source offset is (5 * 1024 + 8) *
                    // 4 = 20,512 and the target offset is 16.
                    for (int row = 0; row < 4; ++row)
                        std::memcpy(block + row * 16, in + ((by + row) * side + bx) * 4, 16);
                    stb_compress_dxt_block(dest, block, dxt5 ? 1 : 0, STB_DXT_NORMAL);
                    // A DXT5 block takes 16 bytes and a DXT1 block 8. Blocks are written left to
                    // right, then top to bottom, the order the decoder needs for the printed
                    // error.
                    dest += dxt5 ? 16 : 8;
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    static bool s_Printed[2];
    if (!s_Printed[dxt5])
    {
        s_Printed[dxt5] = true;
        PrintRMSE(dxt5 ? "bare encoder DXT5" : "bare encoder DXT1", dxt5, out);
    }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(chain.texels) * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareBlockEncoderChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
const std::vector<uint8_t>& PhotoLikeSource()
{
    static const std::vector<uint8_t> picture = photolike::MakePicture(Side(), Side());
    return picture;
}

// Args: DXT5, high quality.
void BM_CompressDXTQuality(benchmark::State& state)
{
    const bool dxt5 = state.range(0) != 0;
    const bool highQuality = state.range(1) != 0;
    const int format = dxt5 ? kTexFormatDXT5 : kTexFormatDXT1;
    const std::vector<uint8_t>& picture = PhotoLikeSource();
    std::vector<uint8_t> out(static_cast<size_t>(CalculateImageSize(Side(), Side(), format)));
    for (auto _ : state)
    {
        CompressDXT(Side(), Side(), picture.data(), out.data(), dxt5, highQuality);
        benchmark::DoNotOptimize(out.data());
    }
    // The error is worked out after the timed loop, so decoding does not count towards the time.
    std::vector<uint8_t> decoded(picture.size());
    DecompressNativeTextureFormat(format, Side(), Side(), out.data(), out.size(), Side(), Side(), decoded.data());
    double sum = 0.0;
    const int channels = dxt5 ? 4 : 3;
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        if (static_cast<int>(i % 4) >= channels)
            continue;
        const double d = static_cast<double>(decoded[i]) - picture[i];
        sum += d * d;
    }
    state.counters["RMSE"] = std::sqrt(sum / (decoded.size() / 4 * channels));
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(Side()) * Side() * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompressDXTQuality)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
