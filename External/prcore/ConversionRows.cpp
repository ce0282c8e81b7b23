/*
 * Converts packed pixels one scanline at a time, with pixel sizes and sampling mode fixed as
 * template arguments so that the inner loops need no test for them. The two getters at the end
 * turn run-time byte counts into one instantiated row function, the generic one through two nested
 * switches. A generic row takes its channel shifts and fill from the Blitter; pointers, pixel
 * count and the 16.16 start and step come from the BlitScanline. No state is kept from one row to
 * the next.
 */
#include "External/prcore/ConversionRows.h"

#include "External/prcore/LuminanceTables.h"
#include "External/prcore/PixelAccess.h"

namespace prcore
{
namespace
{
// Pixels move bit for bit and the Blitter is ignored, so both sides must share one layout. With
// start 0 and step 0x8000, outputs 0 to 3 read source pixels 0, 0, 1 and 1.
template<int Bytes>
void NearestCopyRow(const Blitter&, const BlitScanline& scanline)
{
    const uint8_t* source = scanline.source;
    uint8_t* destination = scanline.destination;
    const int count = scanline.count;
    const uint32_t step = static_cast<uint32_t>(scanline.xStep);
    uint32_t position = static_cast<uint32_t>(scanline.xStart);
    for (int i = 0; i < count; ++i, position += step)
        WritePixel<Bytes>(destination + i * Bytes, ReadPixel<Bytes>(source + (position >> 16) * Bytes));
}

template<int SourceBytes, int DestinationBytes, bool Nearest>
void GenericRGBRow(const Blitter& blitter, const BlitScanline& scanline)
{
    const ChannelShift red = blitter.red, green = blitter.green, blue = blitter.blue, alpha = blitter.alpha;
    const uint32_t fill = blitter.fill;
    const uint8_t* source = scanline.source;
    uint8_t* destination = scanline.destination;
    const int count = scanline.count;
    const uint32_t step = static_cast<uint32_t>(scanline.xStep);
    uint32_t position = static_cast<uint32_t>(scanline.xStart);
    for (int i = 0; i < count; ++i, position += step)
    {
        const uint32_t pixel = ReadPixel<SourceBytes>(source + SourceIndex<Nearest>(i, position) * SourceBytes);
        // OR can join the parts because each channel arrives in its own destination bits. The fill
        // is ORed into each pixel, so its bits end up set whatever the source holds.
        const uint32_t out = red.Apply(pixel) | green.Apply(pixel) | blue.Apply(pixel) | alpha.Apply(pixel) | fill;
        WritePixel<DestinationBytes>(destination + i * DestinationBytes, out);
    }
}

template<int SourceBytes, int DestinationBytes, bool Nearest>
void GenericIntensityRow(const Blitter& blitter, const BlitScanline& scanline)
{
    const LuminanceTables& tables = GetLuminanceTables();
    const ChannelShift red = blitter.red, green = blitter.green, blue = blitter.blue, alpha = blitter.alpha;
    const ChannelShift intensity = blitter.intensity;
    const uint32_t fill = blitter.fill;
    const uint8_t* source = scanline.source;
    uint8_t* destination = scanline.destination;
    const int count = scanline.count;
    const uint32_t step = static_cast<uint32_t>(scanline.xStep);
    uint32_t position = static_cast<uint32_t>(scanline.xStart);
    for (int i = 0; i < count; ++i, position += step)
    {
        const uint32_t pixel = ReadPixel<SourceBytes>(source + SourceIndex<Nearest>(i, position) * SourceBytes);
        // Here the three colour shifts must deliver 8-bit values, not destination positions,
        // because the results index tables of 256 entries. Pure red of 255 gives 255 * 299 / 1000
        // = 76.
        const uint32_t luminance = tables.Luminance(red.Apply(pixel), green.Apply(pixel), blue.Apply(pixel));
        // The luminance sum needs a shift of its own to reach the destination's intensity bits,
        // while alpha is still taken from the source pixel.
        const uint32_t out = intensity.Apply(luminance) | alpha.Apply(pixel) | fill;
        WritePixel<DestinationBytes>(destination + i * DestinationBytes, out);
    }
}

template<int SourceBytes, int DestinationBytes>
BlitRowFunction PickGenericRow(bool intensityDestination, bool nearest)
{
    if (intensityDestination)
        return nearest ? GenericIntensityRow<SourceBytes, DestinationBytes, true>
                       : GenericIntensityRow<SourceBytes, DestinationBytes, false>;
    return nearest ? GenericRGBRow<SourceBytes, DestinationBytes, true> : GenericRGBRow<SourceBytes, DestinationBytes, false>;
}

// The source size is already a constant here and the destination size becomes one. Four sizes on
// each side, two layouts and two sampling modes make 64 instantiated rows.
template<int SourceBytes>
BlitRowFunction PickGenericRowForSource(int destinationBytes, bool intensityDestination, bool nearest)
{
    switch (destinationBytes)
    {
        case 1: return PickGenericRow<SourceBytes, 1>(intensityDestination, nearest);
        case 2: return PickGenericRow<SourceBytes, 2>(intensityDestination, nearest);
        case 3: return PickGenericRow<SourceBytes, 3>(intensityDestination, nearest);
        case 4: return PickGenericRow<SourceBytes, 4>(intensityDestination, nearest);
        default: return nullptr;
    }
}
} // namespace

BlitRowFunction GetNearestCopyRow(int bytesPerPixel)
{
    switch (bytesPerPixel)
    {
        case 1: return NearestCopyRow<1>;
        case 2: return NearestCopyRow<2>;
        case 3: return NearestCopyRow<3>;
        case 4: return NearestCopyRow<4>;
        default: return nullptr;
    }
}

BlitRowFunction GetGenericConversionRow(int sourceBytes, int destinationBytes, bool intensityDestination, bool nearest)
{
    switch (sourceBytes)
    {
        case 1: return PickGenericRowForSource<1>(destinationBytes, intensityDestination, nearest);
        case 2: return PickGenericRowForSource<2>(destinationBytes, intensityDestination, nearest);
        case 3: return PickGenericRowForSource<3>(destinationBytes, intensityDestination, nearest);
        case 4: return PickGenericRowForSource<4>(destinationBytes, intensityDestination, nearest);
        default: return nullptr;
    }
}
} // namespace prcore
