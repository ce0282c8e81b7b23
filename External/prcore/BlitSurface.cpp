/*
 * Copies, converts, scales, clears and flips pixel surfaces. BlitSurface turns formats, sizes and
 * mode into a BlitKind, then takes one of three paths: a row-by-row memmove, the float blitter, or
 * a Blitter whose row function is chosen once and run for each destination row. The entry points
 * reject empty surfaces and short pitches before any row is touched, and the row helpers rely on
 * that. Clearing and flipping work in place.
 */
#include "External/prcore/BlitSurface.h"

#include <algorithm>
#include <cstring>

#include "External/prcore/AxisSteps.h"
#include "External/prcore/Blitter.h"
#include "External/prcore/ChannelShift.h"
#include "External/prcore/FloatBlitter.h"
#include "External/prcore/LuminanceTables.h"
#include "External/prcore/PixelAccess.h"
#include "Runtime/Utilities/LogAssert.h"

namespace prcore
{
namespace
{
bool HasValidPitches(const PixelSurface& destination, const PixelSurface& source)
{
    if (destination.HasValidPitch() && source.HasValidPitch())
        return true;
    ErrorString("Cannot blit a surface whose pitch is shorter than its rows");
    return false;
}

bool IsScalable(const PixelSurface& surface)
{
    return surface.width <= kMaxScaledSurfaceSide && surface.height <= kMaxScaledSurfaceSide;
}

// Both surfaces must share a format, since the source's pixel size measures the rows of both. The
// smaller width and height bound the copy, so the rest of a larger destination keeps its pixels.
void CopyOverlap(const PixelSurface& destination, const PixelSurface& source)
{
    const size_t rowBytes = static_cast<size_t>(std::min(destination.width, source.width)) *
                            static_cast<size_t>(source.format.GetBytesPerPixel());
    const int rows = std::min(destination.height, source.height);
    for (int row = 0; row < rows; ++row)
        std::memmove(destination.GetRow(row), source.GetRow(row), rowBytes);
}

// Runs an unscaled conversion over the overlapping top-left rectangle. The x start, x step and y
// weight keep their BlitScanline defaults, and the second source row repeats the first so that it
// points at real pixels.
void BlitRows(const Blitter& blitter, const PixelSurface& destination, const PixelSurface& source)
{
    BlitScanline scanline;
    scanline.count = std::min(destination.width, source.width);
    scanline.sourceWidth = source.width;
    const int rows = std::min(destination.height, source.height);
    for (int row = 0; row < rows; ++row)
    {
        scanline.destination = destination.GetRow(row);
        scanline.source = source.GetRow(row);
        scanline.secondSource = scanline.source;
        blitter.BlitRow(scanline);
    }
}

// Steps through the source rows in 16.16 fixed point while the row function steps through the
// columns the same way. Filtered shrinking from 4 rows to 2 starts at 0x8000 with step 0x20000:
// the first output row blends rows 0 and 1 half and half, the second rows 2 and 3. Nearest
// sampling starts at 0x10000 instead and takes rows 1 and 3.
void BlitScaledRows(const Blitter& blitter, const PixelSurface& destination, const PixelSurface& source, bool filtered)
{
    const AxisSteps x = filtered ? FilteredSteps(source.width, destination.width) : NearestSteps(source.width, destination.width);
    const AxisSteps y =
        filtered ? FilteredSteps(source.height, destination.height) : NearestSteps(source.height, destination.height);
    BlitScanline scanline;
    scanline.count = destination.width;
    scanline.sourceWidth = source.width;
    scanline.xStart = x.start;
    scanline.xStep = x.step;
    // Unsigned because the step added after the last row can pass the signed range: 32767 rows
    // shrunk to 1 by nearest sampling end at 0xBFFE8000. The loop stops before that value
    // addresses a row.
    uint32_t position = static_cast<uint32_t>(y.start);
    for (int row = 0; row < destination.height; ++row, position += static_cast<uint32_t>(y.step))
    {
        const int sourceRow = static_cast<int>(position >> 16);
        // The last row pairs with itself, so a filter does not read below the surface.
        const int nextRow = sourceRow + 1 < source.height ? sourceRow + 1 : sourceRow;
        scanline.destination = destination.GetRow(row);
        scanline.source = source.GetRow(sourceRow);
        scanline.secondSource = source.GetRow(nextRow);
        scanline.yWeight = position & 0xffff;
        blitter.BlitRow(scanline);
    }
}

// Expects value to hold no bits outside writeMask; stray ones would be OR-ed into the bits each
// pixel is meant to keep.
template<int Bytes>
void ClearRows(const PixelSurface& surface, uint32_t value, uint32_t writeMask)
{
    for (int row = 0; row < surface.height; ++row)
    {
        uint8_t* pixel = surface.GetRow(row);
        for (int i = 0; i < surface.width; ++i, pixel += Bytes)
            WritePixel<Bytes>(pixel, value | (ReadPixel<Bytes>(pixel) & ~writeMask));
    }
}
} // namespace

void BlitSurface(const PixelSurface& destination, const PixelSurface& source, int mode)
{
    if (destination.IsEmpty() || source.IsEmpty() || !HasValidPitches(destination, source))
        return;

    // Surfaces of equal size get no scale bits, whatever the mode. A filtered blit across formats
    // starts as 2 | 5 = 7 and drops to 3, kBlitConvertNearest, once the filter bit is removed
    // below.
    int kind = destination.format.IsSameFormat(source.format) ? kBlitCopy : kBlitConvert;
    if (destination.width != source.width || destination.height != source.height)
    {
        if (mode == kBlitModeNearest)
            kind |= kBlitScale;
        else if (mode == kBlitModeFiltered)
            kind |= kBlitFiltered;
    }
    // Tested before the format checks, so unscaled blits within one format move raw bytes even for
    // float or wide integer pixels.
    if (kind == kBlitCopy)
    {
        CopyOverlap(destination, source);
        return;
    }
    // (side << 16) must stay a positive 32-bit value, or the steps wrap and rows and columns
    // would be read and written far outside both surfaces.
    if ((kind & kBlitScale) != 0 && (!IsScalable(destination) || !IsScalable(source)))
    {
        ErrorString("Cannot scale surfaces of 32768 pixels or more on a side");
        return;
    }
    // The float blitter gets the caller's mode, not kind, and so makes its own choice of scaling.
    if (!destination.format.IsInteger() || !source.format.IsInteger())
    {
        BlitFloatSurface(destination, source, mode);
        return;
    }
    // A conversion cannot be filtered: it samples nearest.
    if ((kind & kBlitConvert) != 0)
        kind &= ~kBlitFilter;

    // Setup returns false for formats it has no row for, and the destination is then left as it
    // was.
    Blitter blitter;
    if (!blitter.Setup(destination.format, source.format, kind))
        return;
    if ((kind & kBlitScale) == 0)
        BlitRows(blitter, destination, source);
    else
        BlitScaledRows(blitter, destination, source, kind == kBlitFiltered);
}

// Builds one pixel value in the surface's layout and a mask of the bits to replace, then merges
// them into each pixel. For masks 0xf800, 0x07e0 and 0x1f, colour 0xffff8000 gives 0xf800 | 0x0400
// = 0xfc00. If the selected channels do not exist in the format, the mask is 0 and the pixels are
// written back unchanged.
void ClearSurface(const PixelSurface& surface, uint32_t colour, int channelMask)
{
    if (surface.IsEmpty())
        return;
    if (!surface.HasValidPitch())
    {
        ErrorString("Cannot clear a surface whose pitch is shorter than its rows");
        return;
    }
    const PixelFormat& format = surface.format;
    if (format.IsFloat())
    {
        ClearFloatSurface(surface, colour, channelMask);
        return;
    }
    if (!format.IsBlittableInteger())
        return;

    const bool colourChannels = (channelMask & kClearColorChannels) != 0;
    const bool alphaChannel = (channelMask & kClearAlphaChannel) != 0;
    uint32_t value = ChannelConvert(0xff000000, format.GetAlphaMask()).Apply(colour);
    uint32_t writeMask = alphaChannel ? format.GetAlphaMask() : 0;
    if (format.IsRGB())
    {
        value |= ChannelConvert(0xff0000, format.GetRedMask()).Apply(colour) |
                 ChannelConvert(0xff00, format.GetGreenMask()).Apply(colour) |
                 ChannelConvert(0xff, format.GetBlueMask()).Apply(colour);
        if (colourChannels)
            writeMask |= format.GetRedMask() | format.GetGreenMask() | format.GetBlueMask();
    }
    else
    {
        const uint32_t luminance = GetLuminanceTables().Luminance((colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff);
        value |= ChannelConvert(0xff, format.GetIntensityMask()).Apply(luminance);
        if (colourChannels)
            writeMask |= format.GetIntensityMask();
    }
    // Drops the unselected channels, as ClearRows requires. With alpha in the top byte, a
    // colour-only clear to 0x80102030 writes 0x102030 and keeps each pixel's own alpha.
    value &= writeMask;
    switch (format.GetBytesPerPixel())
    {
        case 1: ClearRows<1>(surface, value, writeMask); break;
        case 2: ClearRows<2>(surface, value, writeMask); break;
        case 3: ClearRows<3>(surface, value, writeMask); break;
        case 4: ClearRows<4>(surface, value, writeMask); break;
        default: break;
    }
}

void FlipSurface(const PixelSurface& surface)
{
    if (surface.IsEmpty())
        return;
    if (!surface.HasValidPitch())
    {
        ErrorString("Cannot flip a surface whose pitch is shorter than its rows");
        return;
    }
    // Swapping whole rows byte for byte moves every pixel (and every float) with its row.
    if (!surface.format.IsBlittableInteger() && !surface.format.IsBlittableFloat())
        return;
    const int64_t rowBytes = surface.GetRowBytes();
    // Stops at half the height, since going further would swap the rows back. Of 5 rows, 0 and 4
    // trade places, then 1 and 3, and row 2 stays. Padding between the row's end and the pitch is
    // not moved.
    for (int row = 0; row < surface.height / 2; ++row)
    {
        uint8_t* top = surface.GetRow(row);
        std::swap_ranges(top, top + rowBytes, surface.GetRow(surface.height - 1 - row));
    }
}
} // namespace prcore
