#include "External/prcore/BilinearRows.h"

#include "External/prcore/PixelAccess.h"

namespace prcore
{
namespace
{
// The four samples around one output pixel: a, b on the first row, c, d on the second; b and d
// repeat a and c on the last column.
template<int Bytes>
struct Samples
{
    uint32_t a, b, c, d;
    uint32_t x; // 16.16 position of the output pixel

    static Samples At(const BlitScanline& scanline, uint32_t position)
    {
        const int column = static_cast<int>(position >> 16);
        const int next = column < scanline.sourceWidth - 1 ? column + 1 : column;
        Samples samples;
        samples.a = ReadPixel<Bytes>(scanline.source + column * Bytes);
        samples.b = ReadPixel<Bytes>(scanline.source + next * Bytes);
        samples.c = ReadPixel<Bytes>(scanline.secondSource + column * Bytes);
        samples.d = ReadPixel<Bytes>(scanline.secondSource + next * Bytes);
        samples.x = position;
        return samples;
    }
};

// Walks the row, handing each output pixel's samples to Filter.
template<int Bytes, class Filter>
inline void FilterRow(const BlitScanline& scanline, const Filter& filter)
{
    // A local copy: pixel writes through byte pointers could alias the caller's record and
    // force a reload of every field on every pixel.
    const BlitScanline row = scanline;
    uint32_t position = static_cast<uint32_t>(row.xStart);
    for (int i = 0; i < row.count; ++i, position += static_cast<uint32_t>(row.xStep))
        WritePixel<Bytes>(row.destination + i * Bytes, filter(Samples<Bytes>::At(row, position)));
}

template<int Bytes, int ChannelCount>
void GenericBilinearRowOf(const ChannelShift (&channels)[ChannelCount], const BlitScanline& scanline)
{
    const uint32_t fy = scanline.yWeight;
    FilterRow<Bytes>(scanline, [&](const Samples<Bytes>& s) {
        const uint32_t fx = s.x & 0xffff;
        uint32_t out = 0;
        for (const ChannelShift& channel : channels)
        {
            const uint32_t top = (channel.ByteValue(s.a) * (65536 - fx) + channel.ByteValue(s.b) * fx) >> 16;
            const uint32_t bottom = (channel.ByteValue(s.c) * (65536 - fx) + channel.ByteValue(s.d) * fx) >> 16;
            out |= channel.Place((top * (65536 - fy) + bottom * fy) >> 16);
        }
        return out;
    });
}

template<int Bytes>
void GenericBilinearRGBRow(const Blitter& blitter, const BlitScanline& scanline)
{
    const ChannelShift channels[4] = {blitter.red, blitter.green, blitter.blue, blitter.alpha};
    GenericBilinearRowOf<Bytes>(channels, scanline);
}

template<int Bytes>
void GenericBilinearIntensityRow(const Blitter& blitter, const BlitScanline& scanline)
{
    const ChannelShift channels[2] = {blitter.intensity, blitter.alpha};
    GenericBilinearRowOf<Bytes>(channels, scanline);
}

// Channels spread apart in one word so that each product of a channel and a weight has room:
// lerp(p, q, w) = (p * (range - w) + q * w) >> weightBits, for all channels at once.
template<uint32_t SpreadMask, int WeightBits>
inline uint32_t LerpSpread(uint32_t p, uint32_t q, uint32_t weight)
{
    return ((p * ((1u << WeightBits) - weight) + q * weight) >> WeightBits) & SpreadMask;
}

template<uint32_t SpreadMask, int WeightBits, class Spread, class Pack>
inline uint32_t FilterSpread(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wx, uint32_t wy, Spread spread,
                             Pack pack)
{
    const uint32_t top = LerpSpread<SpreadMask, WeightBits>(spread(a), spread(b), wx);
    const uint32_t bottom = LerpSpread<SpreadMask, WeightBits>(spread(c), spread(d), wx);
    return pack(LerpSpread<SpreadMask, WeightBits>(top, bottom, wy));
}

void BilinearRGB565Row(const Blitter&, const BlitScanline& scanline)
{
    const uint32_t wy = scanline.yWeight >> 11;
    // Green moves to bits 21-26, above red (11-15) and blue (0-4).
    auto spread = [](uint32_t p) { return (p | (p << 16)) & 0x07e0f81fu; };
    auto pack = [](uint32_t s) { return (s & 0xf81fu) | ((s >> 16) & 0x07e0u); };
    FilterRow<2>(scanline, [&](const Samples<2>& s) {
        return FilterSpread<0x07e0f81fu, 5>(s.a, s.b, s.c, s.d, (s.x >> 11) & 31, wy, spread, pack);
    });
}

void BilinearARGB1555Row(const Blitter&, const BlitScanline& scanline)
{
    const uint32_t wy = scanline.yWeight >> 11;
    auto spread = [](uint32_t p) { return (p | (p << 16)) & 0x03e07c1fu; };
    auto pack = [](uint32_t s) { return (s & 0x7c1fu) | ((s >> 16) & 0x03e0u); };
    // One alpha bit cannot be blended: it comes from the top-left sample.
    FilterRow<2>(scanline, [&](const Samples<2>& s) {
        return FilterSpread<0x03e07c1fu, 5>(s.a, s.b, s.c, s.d, (s.x >> 11) & 31, wy, spread, pack) | (s.a & 0x8000u);
    });
}

void BilinearARGB4444Row(const Blitter&, const BlitScanline& scanline)
{
    const uint32_t wy = scanline.yWeight >> 12;
    // Each nibble gets a byte of its own.
    auto spread = [](uint32_t p) { return (p & 0x0f0fu) | ((p & 0xf0f0u) << 12); };
    auto pack = [](uint32_t s) { return (s & 0x0f0fu) | ((s >> 12) & 0xf0f0u); };
    FilterRow<2>(scanline, [&](const Samples<2>& s) {
        return FilterSpread<0x0f0f0f0fu, 4>(s.a, s.b, s.c, s.d, (s.x >> 12) & 15, wy, spread, pack);
    });
}

// Bytes in two 16-bit lanes per word: even bytes in one word, odd bytes in another.
template<int Bytes>
void BilinearBytesRow(const Blitter&, const BlitScanline& scanline)
{
    const uint32_t wy = scanline.yWeight >> 8;
    auto even = [](uint32_t p) { return p & 0x00ff00ffu; };
    auto odd = [](uint32_t p) { return (p >> 8) & 0x00ff00ffu; };
    auto same = [](uint32_t s) { return s; };
    FilterRow<Bytes>(scanline, [&](const Samples<Bytes>& s) {
        const uint32_t wx = (s.x >> 8) & 0xff;
        const uint32_t low = FilterSpread<0x00ff00ffu, 8>(s.a, s.b, s.c, s.d, wx, wy, even, same);
        const uint32_t high = FilterSpread<0x00ff00ffu, 8>(s.a, s.b, s.c, s.d, wx, wy, odd, same);
        return low | (high << 8);
    });
}
} // namespace

BlitRowFunction GetGenericBilinearRow(int bytesPerPixel, bool intensityLayout)
{
    switch (bytesPerPixel)
    {
        case 1: return intensityLayout ? GenericBilinearIntensityRow<1> : GenericBilinearRGBRow<1>;
        case 2: return intensityLayout ? GenericBilinearIntensityRow<2> : GenericBilinearRGBRow<2>;
        case 3: return intensityLayout ? GenericBilinearIntensityRow<3> : GenericBilinearRGBRow<3>;
        case 4: return intensityLayout ? GenericBilinearIntensityRow<4> : GenericBilinearRGBRow<4>;
        default: return nullptr;
    }
}

BlitRowFunction GetSpecialisedBilinearRow(WellKnownPixelFormat format)
{
    switch (format)
    {
        case kPixelFormatRGB565: return BilinearRGB565Row;
        case kPixelFormatARGB1555: return BilinearARGB1555Row;
        case kPixelFormatARGB4444: return BilinearARGB4444Row;
        case kPixelFormatRGB888: return BilinearBytesRow<3>;
        case kPixelFormatARGB8888: return BilinearBytesRow<4>;
        default: return nullptr;
    }
}
} // namespace prcore
