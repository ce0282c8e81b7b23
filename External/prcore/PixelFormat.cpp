/*
 * Holds the table of well-known packed formats and the tests that decide whether a layout can be
 * blitted as integers or as floats. Lookup works both ways: from enum value to table entry, and
 * from a format back to its enum value by comparing type word and masks.
 */
#include "External/prcore/PixelFormat.h"

#include <initializer_list>

namespace prcore
{
namespace
{
// The enum value is the index, so entries must keep the order of WellKnownPixelFormat.
constexpr PixelFormat kWellKnownFormats[kWellKnownPixelFormatCount] = {
    PixelFormat(8, 0xff, 0, kPixelIntegerChannels),
    PixelFormat(8, 0xe0, 0x1c, 0x03, 0, kPixelIntegerChannels),
    PixelFormat(16, 0xf800, 0x07e0, 0x001f, 0, kPixelIntegerChannels),
    PixelFormat(24, 0xff0000, 0x00ff00, 0x0000ff, 0, kPixelIntegerChannels),
    PixelFormat(16, 0x7c00, 0x03e0, 0x001f, 0x8000, kPixelIntegerChannels),
    PixelFormat(16, 0x0f00, 0x00f0, 0x000f, 0xf000, kPixelIntegerChannels),
    PixelFormat(32, 0xff0000, 0x00ff00, 0x0000ff, 0xff000000, kPixelIntegerChannels),
};

bool IsSingleBit(uint32_t mask)
{
    // Subtracting 1 flips the lowest set bit and those below it, so 0x4 & 0x3 is 0, while 0x6 &
    // 0x5 leaves 0x4.
    return mask != 0 && (mask & (mask - 1)) == 0;
}
} // namespace

bool PixelFormat::IsBlittableInteger() const
{
    const uint32_t bits = GetBits();
    // Equal layout flags mean that neither or both are set; exactly one is required.
    if (!IsInteger() || IsFloat() || IsIntensity() == IsRGB())
        return false;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool PixelFormat::IsBlittableFloat() const
{
    const uint32_t bits = GetBits();
    if (!IsFloat() || IsInteger() || !IsRGB() || IsIntensity() || bits == 0 || bits % 32 != 0)
        return false;
    const uint32_t floatsPerPixel = bits / 32;
    for (uint32_t mask : {m_RedMask, m_GreenMask, m_BlueMask, m_AlphaMask})
    {
        // With 64 bits there are 2 floats, so mask 0x2 passes and 0x4, index 2, is refused.
        if (mask != 0 && (!IsSingleBit(mask) || static_cast<uint32_t>(TopBit(mask)) >= floatsPerPixel))
            return false;
    }
    return true;
}

const PixelFormat& GetWellKnownPixelFormat(WellKnownPixelFormat format)
{
    // The index is used as given, so kPixelFormatNotWellKnown, which is -1, must not be passed.
    return kWellKnownFormats[format];
}

WellKnownPixelFormat FindWellKnownPixelFormat(const PixelFormat& format)
{
    for (int i = 0; i < kWellKnownPixelFormatCount; ++i)
    {
        if (kWellKnownFormats[i].IsSameFormat(format))
            return static_cast<WellKnownPixelFormat>(i);
    }
    return kPixelFormatNotWellKnown;
}
} // namespace prcore
