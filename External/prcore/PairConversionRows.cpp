/*
 * Converts scanlines between six packed RGB formats, with shifts and masks computed as constants
 * for each pair. GetPairConversionRow switches on the source, PickRowForSource on the destination,
 * and PickRow settles the sampling mode. The chosen ConversionRow reads a pixel, has ConvertPixel
 * rebuild it channel by channel, and writes it out. The Blitter argument is ignored, since the
 * pair of types already holds all that the conversion needs.
 */
#include "External/prcore/PairConversionRows.h"

#include <type_traits>

#include "External/prcore/PixelAccess.h"

namespace prcore
{
namespace
{
// These masks repeat the table in PixelFormat.cpp and must agree with it: a row is chosen by enum
// value, but its pixels are moved by these constants.
struct RGB332 { static const int kBytes = 1; static const uint32_t kRed = 0xe0, kGreen = 0x1c, kBlue = 0x03, kAlpha = 0; };
struct RGB565 { static const int kBytes = 2; static const uint32_t kRed = 0xf800, kGreen = 0x07e0, kBlue = 0x001f, kAlpha = 0; };
struct RGB888 { static const int kBytes = 3; static const uint32_t kRed = 0xff0000, kGreen = 0xff00, kBlue = 0xff, kAlpha = 0; };
struct ARGB1555 { static const int kBytes = 2; static const uint32_t kRed = 0x7c00, kGreen = 0x03e0, kBlue = 0x001f, kAlpha = 0x8000; };
struct ARGB4444 { static const int kBytes = 2; static const uint32_t kRed = 0x0f00, kGreen = 0x00f0, kBlue = 0x000f, kAlpha = 0xf000; };
struct ARGB8888 { static const int kBytes = 4; static const uint32_t kRed = 0xff0000, kGreen = 0xff00, kBlue = 0xff, kAlpha = 0xff000000; };

// One channel aligned at its top bit, as ChannelConvert does it, with the shift known here.
template<uint32_t SourceMask, uint32_t DestinationMask>
inline uint32_t MoveChannel(uint32_t pixel)
{
    if constexpr (SourceMask == 0 || DestinationMask == 0)
        return 0;
    else
    {
        // Red from RGB565 to RGB888 goes from top bit 15 to 23, a distance of 8, so 0xf800 becomes
        // 0xf80000. The new low bits stay zero, so full red arrives as 248, not 255.
        constexpr int distance = TopBit(DestinationMask) - TopBit(SourceMask);
        // Two branches keep the shift count from being negative, which would be undefined. Masking
        // after the shift removes neighbouring channels and surplus low bits: blue 0xff going to
        // RGB332 is shifted right by 6 and leaves 3.
        if constexpr (distance > 0)
            return (pixel << distance) & ((SourceMask << distance) & DestinationMask);
        else
            return (pixel >> -distance) & ((SourceMask >> -distance) & DestinationMask);
    }
}

// The widening pairs must be tested before the general case, because MoveChannel would leave the
// new low bits zero: a set ARGB1555 bit would reach ARGB4444 as 0x8000, which is 8 of 15.
template<class Source, class Destination>
inline uint32_t ConvertAlpha(uint32_t pixel)
{
    // In the ARGB4444 case the shift by 12 leaves alpha alone, as a 2-byte read has zeros above
    // bit 15; alpha 0xa becomes 10 * 17 = 170, or 0xaa.
    if constexpr (std::is_same<Source, ARGB1555>::value && std::is_same<Destination, ARGB4444>::value)
        return (pixel & 0x8000) ? 0xf000 : 0;
    else if constexpr (std::is_same<Source, ARGB1555>::value && std::is_same<Destination, ARGB8888>::value)
        return (pixel & 0x8000) ? 0xff000000 : 0;
    else if constexpr (std::is_same<Source, ARGB4444>::value && std::is_same<Destination, ARGB8888>::value)
        return ((pixel >> 12) * 17) << 24;
    else if constexpr (Source::kAlpha == 0)
        return Destination::kAlpha; // opaque fill
    else
        return MoveChannel<Source::kAlpha, Destination::kAlpha>(pixel);
}

// The destination masks of a format do not overlap, so the four parts can be joined with OR.
template<class Source, class Destination>
inline uint32_t ConvertPixel(uint32_t pixel)
{
    return MoveChannel<Source::kRed, Destination::kRed>(pixel) | MoveChannel<Source::kGreen, Destination::kGreen>(pixel) |
           MoveChannel<Source::kBlue, Destination::kBlue>(pixel) | ConvertAlpha<Source, Destination>(pixel);
}

template<class Source, class Destination, bool Nearest>
void ConversionRow(const Blitter&, const BlitScanline& scanline)
{
    const uint8_t* source = scanline.source;
    uint8_t* destination = scanline.destination;
    const int count = scanline.count;
    const uint32_t step = static_cast<uint32_t>(scanline.xStep);
    uint32_t position = static_cast<uint32_t>(scanline.xStart);
    for (int i = 0; i < count; ++i, position += step)
    {
        const uint32_t pixel = ReadPixel<Source::kBytes>(source + SourceIndex<Nearest>(i, position) * Source::kBytes);
        WritePixel<Destination::kBytes>(destination + i * Destination::kBytes, ConvertPixel<Source, Destination>(pixel));
    }
}

template<class Source, class Destination>
BlitRowFunction PickRow(bool nearest)
{
    // Equal formats need no conversion, and the compile-time branch keeps rows for them from being
    // instantiated.
    if constexpr (std::is_same<Source, Destination>::value)
        return nullptr;
    else
        return nearest ? ConversionRow<Source, Destination, true> : ConversionRow<Source, Destination, false>;
}

template<class Source>
BlitRowFunction PickRowForSource(WellKnownPixelFormat destination, bool nearest)
{
    switch (destination)
    {
        case kPixelFormatRGB332: return PickRow<Source, RGB332>(nearest);
        case kPixelFormatRGB565: return PickRow<Source, RGB565>(nearest);
        case kPixelFormatRGB888: return PickRow<Source, RGB888>(nearest);
        case kPixelFormatARGB1555: return PickRow<Source, ARGB1555>(nearest);
        case kPixelFormatARGB4444: return PickRow<Source, ARGB4444>(nearest);
        case kPixelFormatARGB8888: return PickRow<Source, ARGB8888>(nearest);
        default: return nullptr;
    }
}
} // namespace

// I8 and kPixelFormatNotWellKnown have no case in either switch, so they give null on whichever
// side they appear.
BlitRowFunction GetPairConversionRow(WellKnownPixelFormat destination, WellKnownPixelFormat source, bool nearest)
{
    switch (source)
    {
        case kPixelFormatRGB332: return PickRowForSource<RGB332>(destination, nearest);
        case kPixelFormatRGB565: return PickRowForSource<RGB565>(destination, nearest);
        case kPixelFormatRGB888: return PickRowForSource<RGB888>(destination, nearest);
        case kPixelFormatARGB1555: return PickRowForSource<ARGB1555>(destination, nearest);
        case kPixelFormatARGB4444: return PickRowForSource<ARGB4444>(destination, nearest);
        case kPixelFormatARGB8888: return PickRowForSource<ARGB8888>(destination, nearest);
        default: return nullptr;
    }
}
} // namespace prcore
