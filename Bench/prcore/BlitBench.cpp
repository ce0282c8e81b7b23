// Texture-sized blits (2048 x 2048) beside what bounds them: memcpy of the same bytes (the
// memory traffic alone) and a plain per-pixel loop written for the one format pair (what a
// blitter without row tables would cost). RGB565 to ARGB8888 runs through its specialised row
// and through the generic shift-and-mask row it must equal.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/prcore/BlitSurface.h"
#include "External/prcore/Blitter.h"

using namespace prcore;

namespace
{
// The smoke run of test builds only needs each path to run once.
int Side()
{
    // Just the presence of the variable counts, so an empty value also selects 64. Both sides are
    // even, which the halving benchmarks need to pair up rows and columns.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 64 : 2048;
}

// The masks apply to the pixel as a 32-bit number. On a little-endian machine 0x000000ff is the
// byte at offset 0, so this format lies in memory as R, G, B, A and the next one as A, R, G, B.
const PixelFormat kRGBA32(32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, kPixelIntegerChannels);
const PixelFormat kARGB32(32, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff, kPixelIntegerChannels);

// A surface together with the memory it describes. The surface is set up on the buffer of pixels,
// so pixels must not be resized while the surface is in use.
struct Image
{
    Image(int side, const PixelFormat& format)
        : pixels(static_cast<size_t>(side) * side * format.GetBytesPerPixel())
    {
        // The fixed seed gives the same pixels in each run, so timings compare on equal data.
        uint32_t state = 12345;
        for (uint8_t& byte : pixels)
        {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The next line
            // takes the top byte because the low bits of such a sequence repeat after short
            // periods; the first byte comes out as 5.
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        // Rows are packed with no padding, which lets the plain per-pixel loops walk the whole
        // image as one run.
        InitSurface(surface, side, side, side * format.GetBytesPerPixel(), format, pixels.data());
    }
    std::vector<uint8_t> pixels;
    PixelSurface surface;
};

void SetBytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The images are made just for their sizes, and divisor shrinks the destination's side. At side
// 2048, RGB565 to ARGB8888 compares 8 MiB with 16 MiB and copies 16; halving a 32-bit image
// compares 16 MiB with 4 and also copies 16.
void Memcpy(benchmark::State& state, const PixelFormat& sourceFormat, const PixelFormat& destinationFormat, int divisor)
{
    const int side = Side();
    Image source(side, sourceFormat);
    Image destination(side / divisor, destinationFormat);
    // The larger of the two images: what the blit must at least read or write.
    const size_t bytes = std::max(source.pixels.size(), destination.pixels.size());
    // Both buffers are written here, so their pages are already touched when timing starts.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Together with the escaped pointer above, this makes the compiler treat the written bytes
        // as read, so the copy can't be dropped as unused.
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}

void BM_RGBA32ToARGB32(benchmark::State& state)
{
    Image source(Side(), kRGBA32), destination(Side(), kARGB32);
    for (auto _ : state)
    {
        BlitSurface(destination.surface, source.surface, kBlitModeNoScale);
        benchmark::DoNotOptimize(destination.pixels.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, destination.pixels.size());
}
BENCHMARK(BM_RGBA32ToARGB32)->Unit(benchmark::kMillisecond);

void BM_RGBA32ToARGB32Naive(benchmark::State& state)
{
    Image source(Side(), kRGBA32), destination(Side(), kARGB32);
    const size_t count = destination.pixels.size() / 4;
    for (auto _ : state)
    {
        const uint8_t* in = source.pixels.data();
        uint8_t* out = destination.pixels.data();
        // Each channel moves up one byte and alpha wraps round to the front: bytes 10, 20, 30, 40
        // become 40, 10, 20, 30.
        for (size_t i = 0; i < count; ++i, in += 4, out += 4)
        {
            out[0] = in[3];
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
        benchmark::DoNotOptimize(destination.pixels.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, destination.pixels.size());
}
BENCHMARK(BM_RGBA32ToARGB32Naive)->Unit(benchmark::kMillisecond);

void BM_RGBA32ToARGB32Memcpy(benchmark::State& state)
{
    Memcpy(state, kRGBA32, kARGB32, 1);
}
BENCHMARK(BM_RGBA32ToARGB32Memcpy)->Unit(benchmark::kMillisecond);

template<BlitterRowChoice Choice>
void BM_RGB565ToARGB8888(benchmark::State& state)
{
    const PixelFormat& rgb565 = GetWellKnownPixelFormat(kPixelFormatRGB565);
    const PixelFormat& argb8888 = GetWellKnownPixelFormat(kPixelFormatARGB8888);
    Image source(Side(), rgb565), destination(Side(), argb8888);
    // The rows of BlitSurface's unscaled conversion, with the row function of the given choice.
    Blitter blitter;
    // The destination format comes first, as in BlitSurface. The choice is the template argument,
    // so one body measures both the specialised and the generic row.
    if (!blitter.Setup(argb8888, rgb565, kBlitConvert, Choice))
    {
        state.SkipWithError("no row function");
        return;
    }
    // Count and source width hold for the whole image, so they are set once; the loop changes just
    // the two row pointers.
    BlitScanline scanline;
    scanline.count = Side();
    scanline.sourceWidth = Side();
    for (auto _ : state)
    {
        for (int row = 0; row < Side(); ++row)
        {
            scanline.destination = destination.surface.GetRow(row);
            scanline.source = source.surface.GetRow(row);
            blitter.BlitRow(scanline);
        }
        benchmark::DoNotOptimize(destination.pixels.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, destination.pixels.size());
}
BENCHMARK_TEMPLATE(BM_RGB565ToARGB8888, kAllowSpecialisedRows)->Name("BM_RGB565ToARGB8888/Specialised")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RGB565ToARGB8888, kGenericRowsOnly)->Name("BM_RGB565ToARGB8888/Generic")->Unit(benchmark::kMillisecond);

void BM_RGB565ToARGB8888Naive(benchmark::State& state)
{
    Image source(Side(), GetWellKnownPixelFormat(kPixelFormatRGB565));
    Image destination(Side(), GetWellKnownPixelFormat(kPixelFormatARGB8888));
    const size_t count = destination.pixels.size() / 4;
    for (auto _ : state)
    {
        const uint8_t* in = source.pixels.data();
        uint8_t* out = destination.pixels.data();
        for (size_t i = 0; i < count; ++i, in += 2, out += 4)
        {
            // Builds the 16-bit pixel from its low byte first, then spreads blue (bits 0 to 4),
            // green (5 to 10) and red (11 to 15) over bytes 0, 1 and 2. Fields are shifted to the
            // top of their byte and the low bits stay zero, so 0xffff gives 0xf8, 0xfc, 0xf8. The
            // source has no alpha, so byte 3 is opaque.
            const uint32_t p = in[0] | (in[1] << 8);
            out[0] = static_cast<uint8_t>((p & 0x1f) << 3);
            out[1] = static_cast<uint8_t>((p >> 3) & 0xfc);
            out[2] = static_cast<uint8_t>((p >> 8) & 0xf8);
            out[3] = 0xff;
        }
        benchmark::DoNotOptimize(destination.pixels.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, destination.pixels.size());
}
BENCHMARK(BM_RGB565ToARGB8888Naive)->Unit(benchmark::kMillisecond);

void BM_RGB565ToARGB8888Memcpy(benchmark::State& state)
{
    Memcpy(state, GetWellKnownPixelFormat(kPixelFormatRGB565), GetWellKnownPixelFormat(kPixelFormatARGB8888), 1);
}
BENCHMARK(BM_RGB565ToARGB8888Memcpy)->Unit(benchmark::kMillisecond);

// Halving by the filter samples the centre of each 2x2 block: the mean of four pixels.
void BM_BilinearHalving(benchmark::State& state, const PixelFormat& format)
{
    Image source(Side(), format), destination(Side() / 2, format);
    for (auto _ : state)
    {
        BlitSurface(destination.surface, source.surface, kBlitModeFiltered);
        benchmark::DoNotOptimize(destination.pixels.data());
        benchmark::ClobberMemory();
    }
    // Counts the source, which has four times the bytes of the halved destination. Memcpy picks
    // the larger image too, so the rates compare directly.
    SetBytes(state, source.pixels.size());
}
BENCHMARK_CAPTURE(BM_BilinearHalving, ARGB8888, GetWellKnownPixelFormat(kPixelFormatARGB8888))
    ->Name("BM_BilinearHalving/ARGB8888")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BilinearHalving, RGBA32Generic, kRGBA32)->Name("BM_BilinearHalving/RGBA32Generic")->Unit(benchmark::kMillisecond);

void BM_BilinearHalvingNaive(benchmark::State& state)
{
    const int side = Side();
    Image source(side, kRGBA32), destination(side / 2, kRGBA32);
    for (auto _ : state)
    {
        for (int y = 0; y < side / 2; ++y)
        {
            // Destination row y reads source rows 2y and 2y + 1, and pixel x reads the two pixels
            // at bytes 8x and 8x + 4 of both. The four values add up as int, at most 1020, so
            // nothing overflows, and the shift rounds down: 1 + 2 + 2 + 2 = 7 gives 1.
            const uint8_t* top = source.surface.GetRow(2 * y);
            const uint8_t* bottom = source.surface.GetRow(2 * y + 1);
            uint8_t* out = destination.surface.GetRow(y);
            for (int x = 0; x < side / 2; ++x)
                for (int c = 0; c < 4; ++c)
                    out[4 * x + c] = static_cast<uint8_t>(
                        (top[8 * x + c] + top[8 * x + 4 + c] + bottom[8 * x + c] + bottom[8 * x + 4 + c]) >> 2);
        }
        benchmark::DoNotOptimize(destination.pixels.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, source.pixels.size());
}
BENCHMARK(BM_BilinearHalvingNaive)->Unit(benchmark::kMillisecond);

void BM_BilinearHalvingMemcpy(benchmark::State& state)
{
    Memcpy(state, kRGBA32, kRGBA32, 2);
}
BENCHMARK(BM_BilinearHalvingMemcpy)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
