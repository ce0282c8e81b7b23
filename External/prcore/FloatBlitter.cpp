/*
 * Copies, scales, clears and converts surfaces whose channels are 32-bit floats. BlitFloatSurface
 * picks the route: two float surfaces go straight to the bilinear filter or the channel copy,
 * while a mixed pair passes through temporary bitmaps, with an ARGB8888 conversion at the border
 * and BlitSurface handling the integer side. Scaling is done among floats in both mixed
 * directions. The functions that touch float pixels check their surfaces first and then work
 * within those bounds, most of them finding channels through FloatLayout.
 */
#include "External/prcore/FloatBlitter.h"

#include <algorithm>
#include <cstring>

#include "External/prcore/AxisSteps.h"
#include "External/prcore/Bitmap.h"
#include "External/prcore/BlitSurface.h"
#include "External/prcore/PixelAccess.h"
#include "Runtime/Utilities/LogAssert.h"

namespace prcore
{
namespace
{
// Channel order of the lookups below: the byte order of ARGB8888 from the top.
enum FloatChannel
{
    kFloatAlpha = 0,
    kFloatRed,
    kFloatGreen,
    kFloatBlue,
    kFloatChannelCount
};
// Indexed by FloatChannel, so the two orders must change together. Shifting right by the entry
// brings that channel to the low byte.
const int kARGB8888Shift[kFloatChannelCount] = {24, 16, 8, 0};

// Where each channel's float lies inside a pixel (-1 when absent), and floats per pixel. The
// stride comes from the format: rows may be padded, so it cannot come from the pitch.
struct FloatLayout
{
    int position[kFloatChannelCount];
    int floatsPerPixel;

    explicit FloatLayout(const PixelFormat& format)
    {
        // A float mask has one bit set, so its top bit is the float's index: mask 0x4 gives 2, and
        // an empty mask gives -1.
        position[kFloatAlpha] = format.GetChannelTopBit(kChannelAlpha);
        position[kFloatRed] = format.GetChannelTopBit(kChannelRed);
        position[kFloatGreen] = format.GetChannelTopBit(kChannelGreen);
        position[kFloatBlue] = format.GetChannelTopBit(kChannelBlue);
        // A 128-bit format has 16 bytes per pixel and so 4 floats.
        floatsPerPixel = format.GetBytesPerPixel() / 4;
    }
};

// Pixel memory carries no alignment promise, so floats are copied in and out.
inline float ReadFloat(const uint8_t* row, int index)
{
    float value;
    std::memcpy(&value, row + static_cast<size_t>(index) * 4, 4);
    return value;
}

inline void WriteFloat(uint8_t* row, int index, float value)
{
    std::memcpy(row + static_cast<size_t>(index) * 4, &value, 4);
}

// 255 becomes exactly 1.0, and FloatToByte restores each byte, since the rounding error of the
// division is far smaller than the half it adds.
inline float ByteToFloat(uint32_t byte)
{
    return static_cast<float>(byte) / 255.0f;
}

// NaN fails both comparisons and becomes 0.
inline uint32_t FloatToByte(float value)
{
    // Clamping has to precede the integer cast, which is undefined for values an int cannot hold;
    // infinities end up as 0 or 1 here.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // Adding 0.5 before truncation rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and
    // 1.0 gives 255.5, cut to 255.
    return static_cast<uint32_t>(static_cast<int>(clamped * 255.0f + 0.5f));
}

// Must pass before a FloatLayout is used for addressing: IsBlittableFloat ensures that each
// present channel's float lies inside its pixel.
bool IsFloatSurface(const PixelSurface& surface)
{
    return !surface.IsEmpty() && surface.HasValidPitch() && surface.format.IsBlittableFloat();
}

// Size alone is not enough, because the fixed shifts above hold only for these exact masks.
bool IsARGB8888Surface(const PixelSurface& surface)
{
    return !surface.IsEmpty() && surface.HasValidPitch() &&
           surface.format.IsSameFormat(GetWellKnownPixelFormat(kPixelFormatARGB8888));
}

// Turns the low 16 bits of a 16.16 position into a weight from 0 up to but not including 1: 0x8000
// becomes 0.5.
const float kWeightScale = 1.0f / 65536.0f;
} // namespace

void ConvertARGB8888ToFloat(const PixelSurface& destination, const PixelSurface& source)
{
    if (!IsFloatSurface(destination) || !IsARGB8888Surface(source))
        return;
    const FloatLayout layout(destination.format);
    const int width = std::min(destination.width, source.width);
    const int height = std::min(destination.height, source.height);
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* in = source.GetRow(row);
        uint8_t* out = destination.GetRow(row);
        for (int i = 0; i < width; ++i)
        {
            const uint32_t pixel = ReadPixel<4>(in + i * 4);
            for (int channel = 0; channel < kFloatChannelCount; ++channel)
            {
                // Position -1 would address the float just before this pixel, so absent channels
                // are skipped. Floats that belong to no channel keep their old contents.
                if (layout.position[channel] >= 0)
                    WriteFloat(out, i * layout.floatsPerPixel + layout.position[channel],
                               ByteToFloat((pixel >> kARGB8888Shift[channel]) & 0xff));
            }
        }
    }
}

void ConvertFloatToARGB8888(const PixelSurface& destination, const PixelSurface& source)
{
    if (!IsARGB8888Surface(destination) || !IsFloatSurface(source))
        return;
    const FloatLayout layout(source.format);
    const int width = std::min(destination.width, source.width);
    const int height = std::min(destination.height, source.height);
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* in = source.GetRow(row);
        uint8_t* out = destination.GetRow(row);
        for (int i = 0; i < width; ++i)
        {
            // Starting with all bits set is what gives absent channels their 255.
            uint32_t pixel = 0xffffffff;
            for (int channel = 0; channel < kFloatChannelCount; ++channel)
            {
                if (layout.position[channel] < 0)
                    continue;
                const float value = ReadFloat(in, i * layout.floatsPerPixel + layout.position[channel]);
                // The channel's byte must be cleared first, or the OR below would leave it at
                // 0xff.
                pixel &= ~(0xffu << kARGB8888Shift[channel]);
                pixel |= FloatToByte(value) << kARGB8888Shift[channel];
            }
            WritePixel<4>(out + i * 4, pixel);
        }
    }
}

// Channels are matched by meaning, not by place, so the two formats may differ in order and number
// of floats. A source with only red fills a four-channel destination with its red and 1.0 for the
// other three.
void CopyFloatSurface(const PixelSurface& destination, const PixelSurface& source)
{
    if (!IsFloatSurface(destination) || !IsFloatSurface(source))
        return;
    const FloatLayout to(destination.format);
    const FloatLayout from(source.format);
    const int width = std::min(destination.width, source.width);
    const int height = std::min(destination.height, source.height);
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* in = source.GetRow(row);
        uint8_t* out = destination.GetRow(row);
        for (int i = 0; i < width; ++i)
        {
            for (int channel = 0; channel < kFloatChannelCount; ++channel)
            {
                if (to.position[channel] < 0)
                    continue;
                const float value =
                    from.position[channel] < 0 ? 1.0f : ReadFloat(in, i * from.floatsPerPixel + from.position[channel]);
                WriteFloat(out, i * to.floatsPerPixel + to.position[channel], value);
            }
        }
    }
}

// Walks the source in 16.16 steps and blends four neighbouring pixels for each output, first
// across and then down. Floats are handled in memory order without a FloatLayout, which works
// because both formats are the same.
bool FloatBilinearBlit(const PixelSurface& destination, const PixelSurface& source)
{
    if (!destination.format.IsSameFormat(source.format))
    {
        ErrorString("Bilinear floating-point blitter is not supported for different pixel formats");
        return false;
    }
    // The loop below assumes four floats per pixel, so no other size may get past this point.
    if (destination.format.GetBits() != 128)
    {
        ErrorString("Bilinear floating-point blitter is only supported for RGBA float formats");
        return false;
    }
    if (!IsFloatSurface(destination) || !IsFloatSurface(source))
        return false;
    // A signed 16.16 position has 15 bits for whole pixels, which bounds the side of a surface
    // that can be stepped through.
    if (destination.width > kMaxScaledSurfaceSide || destination.height > kMaxScaledSurfaceSide ||
        source.width > kMaxScaledSurfaceSide || source.height > kMaxScaledSurfaceSide)
    {
        ErrorString("Cannot scale surfaces of 32768 pixels or more on a side");
        return false;
    }

    const int kFloats = 4;
    const AxisSteps x = FilteredSteps(source.width, destination.width);
    const AxisSteps y = FilteredSteps(source.height, destination.height);
    // Unsigned, because the step taken after the last row may leave the signed range, and unsigned
    // wraparound is well defined.
    uint32_t yPosition = static_cast<uint32_t>(y.start);
    for (int row = 0; row < destination.height; ++row, yPosition += static_cast<uint32_t>(y.step))
    {
        const int sourceRow = static_cast<int>(yPosition >> 16);
        const uint8_t* row0 = source.GetRow(sourceRow);
        // On the last source row the lower neighbour is that row itself, so it stays inside the
        // surface; the right neighbour is held back the same way below.
        const uint8_t* row1 = source.GetRow(sourceRow + 1 < source.height ? sourceRow + 1 : sourceRow);
        const float wy = static_cast<float>(yPosition & 0xffff) * kWeightScale;
        uint8_t* out = destination.GetRow(row);
        uint32_t xPosition = static_cast<uint32_t>(x.start);
        for (int k = 0; k < destination.width; ++k, xPosition += static_cast<uint32_t>(x.step))
        {
            const int j = static_cast<int>(xPosition >> 16);
            const int next = j + 1 < source.width ? j + 1 : j;
            const float wx = static_cast<float>(xPosition & 0xffff) * kWeightScale;
            for (int c = 0; c < kFloats; ++c)
            {
                // The fraction weighs the farther pixel: with wx = 0.25, 2.0 at j and 6.0 at next,
                // the result is 0.25 * 6 + 0.75 * 2 = 3.
                const float top = wx * ReadFloat(row0, next * kFloats + c) + (1.0f - wx) * ReadFloat(row0, j * kFloats + c);
                const float bottom =
                    wx * ReadFloat(row1, next * kFloats + c) + (1.0f - wx) * ReadFloat(row1, j * kFloats + c);
                WriteFloat(out, k * kFloats + c, wy * bottom + (1.0f - wy) * top);
            }
        }
    }
    return true;
}

// The colour is read as ARGB8888, so an alpha byte of 0x80 is stored as 128 / 255, about 0.502.
// Channels not selected by the mask keep their values.
void ClearFloatSurface(const PixelSurface& surface, uint32_t colour, int channelMask)
{
    if (!IsFloatSurface(surface))
        return;
    const FloatLayout layout(surface.format);
    // Entries follow FloatChannel: alpha has its own flag, while red, green and blue share one.
    const bool selected[kFloatChannelCount] = {(channelMask & kClearAlphaChannel) != 0,
                                               (channelMask & kClearColorChannels) != 0,
                                               (channelMask & kClearColorChannels) != 0,
                                               (channelMask & kClearColorChannels) != 0};
    for (int row = 0; row < surface.height; ++row)
    {
        uint8_t* out = surface.GetRow(row);
        for (int i = 0; i < surface.width; ++i)
        {
            for (int channel = 0; channel < kFloatChannelCount; ++channel)
            {
                if (selected[channel] && layout.position[channel] >= 0)
                    WriteFloat(out, i * layout.floatsPerPixel + layout.position[channel],
                               ByteToFloat((colour >> kARGB8888Shift[channel]) & 0xff));
            }
        }
    }
}

void BlitFloatSurface(const PixelSurface& destination, const PixelSurface& source, int mode)
{
    if (destination.IsEmpty() || source.IsEmpty())
        return;
    const bool destinationFloat = destination.format.IsBlittableFloat();
    const bool sourceFloat = source.format.IsBlittableFloat();
    // Each side must have a layout that one of the blitters can address, and at least one side
    // must be float; a pair of integer surfaces is left untouched.
    if ((!destinationFloat && !destination.format.IsBlittableInteger()) ||
        (!sourceFloat && !source.format.IsBlittableInteger()) || (!destinationFloat && !sourceFloat))
        return;

    // Without scaling only the shared top-left area is handled: a 100x50 source and a 64x80
    // destination meet in 64x50 pixels.
    const bool scale = (mode == kBlitModeNearest || mode == kBlitModeFiltered) &&
                       (destination.width != source.width || destination.height != source.height);
    const int overlapWidth = std::min(destination.width, source.width);
    const int overlapHeight = std::min(destination.height, source.height);
    const PixelFormat& argb = GetWellKnownPixelFormat(kPixelFormatARGB8888);

    if (destinationFloat && sourceFloat)
    {
        if (scale)
            FloatBilinearBlit(destination, source);
        else
            CopyFloatSurface(destination, source);
        return;
    }
    if (destinationFloat)
    {
        // Integer source: its own rules turn it into ARGB8888, which becomes floats.
        const int width = scale ? source.width : overlapWidth;
        const int height = scale ? source.height : overlapHeight;
        Bitmap bytes(width, height, argb);
        // The filter demands equal formats on both sides, so this temporary already has the
        // destination's format.
        Bitmap floats(width, height, destination.format);
        if (bytes.IsEmpty() || floats.IsEmpty())
            return;
        // Both sides agree in size when scaling is due; otherwise the temporary has the overlap
        // size, so no pixels are converted that the destination could not take.
        BlitSurface(bytes.GetSurface(), source, kBlitModeNoScale);
        ConvertARGB8888ToFloat(floats.GetSurface(), bytes.GetSurface());
        if (scale)
            FloatBilinearBlit(destination, floats.GetSurface());
        else
            CopyFloatSurface(destination, floats.GetSurface());
        return;
    }

    // Float source, integer destination: scale among floats first, then narrow to bytes.
    const int width = scale ? destination.width : overlapWidth;
    const int height = scale ? destination.height : overlapHeight;
    // Destination-sized when scaling, because the filter has already run by the time bytes are
    // written.
    Bitmap bytes(width, height, argb);
    if (bytes.IsEmpty())
        return;
    if (scale)
    {
        Bitmap floats(width, height, source.format);
        // A failed filter leaves nothing worth writing: the destination stays as it was.
        if (floats.IsEmpty() || !FloatBilinearBlit(floats.GetSurface(), source))
            return;
        // Clamping after the filter lets values above 1.0 count in full: halfway between 3.0 and
        // 0.0 is 1.5, which becomes 255, whereas clamping first would give 128.
        ConvertFloatToARGB8888(bytes.GetSurface(), floats.GetSurface());
    }
    else
    {
        ConvertFloatToARGB8888(bytes.GetSurface(), source);
    }
    // The last step from ARGB8888 to the destination's own layout is an integer blit, with any
    // scaling already done.
    BlitSurface(destination, bytes.GetSurface(), kBlitModeNoScale);
}
} // namespace prcore
