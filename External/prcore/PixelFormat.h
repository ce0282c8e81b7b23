#pragma once

// A packed pixel layout described by its size and four channel bit masks. Masks apply to the
// pixel read as one little-endian integer of its size; in float formats each mask is 1 << the
// channel's float index inside the pixel.

#include <cstdint>

namespace prcore
{
enum PixelFormatType : uint32_t
{
    kPixelBitsMask = 0xffff,
    kPixelIntensityLayout = 1u << 27,
    kPixelRGBLayout = 1u << 28,
    kPixelFloatChannels = 1u << 29,
    kPixelIntegerChannels = 1u << 31,
};

// Channel slots of the size and top-bit bytes, in their stored order.
enum PixelChannel
{
    kChannelBlue = 0,
    kChannelGreen = 1,
    kChannelRed = 2,
    kChannelAlpha = 3,
};

// Index of the highest set bit, -1 for 0.
constexpr int TopBit(uint32_t value)
{
    int bit = -1;
    while (value != 0)
    {
        value >>= 1;
        ++bit;
    }
    return bit;
}

constexpr int LowBit(uint32_t value)
{
    if (value == 0)
        return -1;
    int bit = 0;
    while ((value & 1u) == 0)
    {
        value >>= 1;
        ++bit;
    }
    return bit;
}

class PixelFormat
{
public:
    // The all-zero format: what a texture format without a pixel layout maps to. Nothing blits it.
    constexpr PixelFormat() = default;

    // RGB layout; kind is kPixelIntegerChannels or kPixelFloatChannels.
    constexpr PixelFormat(uint32_t bits, uint32_t redMask, uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                          uint32_t kind)
        : m_Type(bits | kind | kPixelRGBLayout), m_RedMask(redMask), m_GreenMask(greenMask), m_BlueMask(blueMask),
          m_AlphaMask(alphaMask)
    {
        ComputeChannels();
    }

    // Intensity layout: the intensity mask takes the blue slot.
    constexpr PixelFormat(uint32_t bits, uint32_t intensityMask, uint32_t alphaMask, uint32_t kind)
        : m_Type(bits | kind | kPixelIntensityLayout), m_BlueMask(intensityMask), m_AlphaMask(alphaMask)
    {
        ComputeChannels();
    }

    constexpr uint32_t GetType() const { return m_Type; }
    constexpr uint32_t GetBits() const { return m_Type & kPixelBitsMask; }
    constexpr int GetBytesPerPixel() const { return static_cast<int>((m_Type >> 3) & 0x1fff); }
    constexpr uint32_t GetRedMask() const { return m_RedMask; }
    constexpr uint32_t GetGreenMask() const { return m_GreenMask; }
    constexpr uint32_t GetBlueMask() const { return m_BlueMask; }
    constexpr uint32_t GetIntensityMask() const { return m_BlueMask; }
    constexpr uint32_t GetAlphaMask() const { return m_AlphaMask; }
    constexpr int GetChannelSize(PixelChannel channel) const { return m_ChannelSize[channel]; }
    constexpr int GetChannelTopBit(PixelChannel channel) const { return m_ChannelTopBit[channel]; }

    constexpr bool IsInteger() const { return (m_Type & kPixelIntegerChannels) != 0; }
    constexpr bool IsFloat() const { return (m_Type & kPixelFloatChannels) != 0; }
    constexpr bool IsIntensity() const { return (m_Type & kPixelIntensityLayout) != 0; }
    constexpr bool IsRGB() const { return (m_Type & kPixelRGBLayout) != 0; }

    // Same type word and masks; the derived bytes follow from them.
    constexpr bool IsSameFormat(const PixelFormat& other) const
    {
        return m_Type == other.m_Type && m_RedMask == other.m_RedMask && m_GreenMask == other.m_GreenMask &&
               m_BlueMask == other.m_BlueMask && m_AlphaMask == other.m_AlphaMask;
    }

    // A packed layout the integer row functions can read and write: 1 to 4 whole bytes, one
    // layout, integer channels.
    bool IsBlittableInteger() const;
    // A float layout the float blitter can address: RGB, whole floats, every present channel one
    // bit whose float lies inside the pixel.
    bool IsBlittableFloat() const;

private:
    constexpr void ComputeChannels()
    {
        const uint32_t masks[4] = {m_BlueMask, m_GreenMask, m_RedMask, m_AlphaMask};
        for (int i = 0; i < 4; ++i)
        {
            const int top = TopBit(masks[i]);
            m_ChannelTopBit[i] = static_cast<int8_t>(top);
            m_ChannelSize[i] = static_cast<uint8_t>(masks[i] == 0 ? 0 : top - LowBit(masks[i]) + 1);
        }
    }

    uint32_t m_Type = 0;
    uint32_t m_RedMask = 0;
    uint32_t m_GreenMask = 0;
    uint32_t m_BlueMask = 0;
    uint32_t m_AlphaMask = 0;
    uint8_t m_ChannelSize[4] = {0, 0, 0, 0};
    int8_t m_ChannelTopBit[4] = {-1, -1, -1, -1};
};

// The formats with specialised row functions, in lookup order: the first same format wins.
enum WellKnownPixelFormat
{
    kPixelFormatNotWellKnown = -1,
    kPixelFormatI8 = 0,
    kPixelFormatRGB332,
    kPixelFormatRGB565,
    kPixelFormatRGB888,
    kPixelFormatARGB1555,
    kPixelFormatARGB4444,
    kPixelFormatARGB8888,
    kWellKnownPixelFormatCount
};

const PixelFormat& GetWellKnownPixelFormat(WellKnownPixelFormat format);
WellKnownPixelFormat FindWellKnownPixelFormat(const PixelFormat& format);
} // namespace prcore
