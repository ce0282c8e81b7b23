#pragma once

// Surfaces over pixel memory of exactly the bytes their rows need, each in its own heap block, so
// the address sanitizer sees any read or write past either end. The texture layouts the image
// layer hands the blitter are built here as the blitter sees them.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "External/prcore/PixelFormat.h"
#include "External/prcore/PixelSurface.h"

namespace prcoretest
{
using namespace prcore;

// Texture formats as pixel formats: RGBA32 is bytes r, g, b, a; ARGB32 bytes a, r, g, b.
const PixelFormat kRGBA32(32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, kPixelIntegerChannels);
const PixelFormat kARGB32(32, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff, kPixelIntegerChannels);
const PixelFormat kRGB24(24, 0x0000ff, 0x00ff00, 0xff0000, 0, kPixelIntegerChannels);
const PixelFormat kAlpha8(8, 0, 0xff, kPixelIntegerChannels);
// Four floats in the order alpha, red, green, blue.
const PixelFormat kARGBFloat(128, 1u << 1, 1u << 2, 1u << 3, 1u << 0, kPixelFloatChannels);
// Three floats, no alpha: a float format of other bits.
const PixelFormat kRGBFloat(96, 1u << 0, 1u << 1, 1u << 2, 0, kPixelFloatChannels);
// Intensity with alpha above it.
const PixelFormat kIntensityAlpha16(16, 0x00ff, 0xff00, kPixelIntegerChannels);

inline const PixelFormat& WellKnown(WellKnownPixelFormat format)
{
    return GetWellKnownPixelFormat(format);
}

class TestSurface
{
public:
    // Rows of pitch bytes (tight when pitch is 0); the last row ends the block.
    TestSurface(int width, int height, const PixelFormat& format, int pitch = 0)
    {
        const int rowBytes = width * format.GetBytesPerPixel();
        m_Surface.width = width;
        m_Surface.height = height;
        m_Surface.pitch = pitch == 0 ? rowBytes : pitch;
        m_Surface.format = format;
        m_Size = static_cast<size_t>((height - 1) * m_Surface.pitch + rowBytes);
        m_Bytes.reset(new uint8_t[m_Size]);
        std::memset(m_Bytes.get(), 0, m_Size);
        m_Surface.data = m_Bytes.get();
    }

    const PixelSurface& Surface() const { return m_Surface; }
    uint8_t* Bytes() { return m_Bytes.get(); }
    std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(m_Bytes.get(), m_Bytes.get() + m_Size); }
    void Fill(uint8_t value) { std::memset(m_Bytes.get(), value, m_Size); }

    uint8_t* PixelAt(int x, int y)
    {
        return m_Surface.GetRow(y) + static_cast<size_t>(x) * m_Surface.format.GetBytesPerPixel();
    }
    // Integer pixels as the little-endian value of their bytes.
    uint32_t Get(int x, int y)
    {
        uint32_t value = 0;
        const uint8_t* at = PixelAt(x, y);
        for (int i = m_Surface.format.GetBytesPerPixel() - 1; i >= 0; --i)
            value = (value << 8) | at[i];
        return value;
    }
    void Set(int x, int y, uint32_t value)
    {
        uint8_t* at = PixelAt(x, y);
        for (int i = 0; i < m_Surface.format.GetBytesPerPixel(); ++i, value >>= 8)
            at[i] = static_cast<uint8_t>(value);
    }
    void SetRow(int y, const std::vector<uint32_t>& values)
    {
        for (size_t x = 0; x < values.size(); ++x)
            Set(static_cast<int>(x), y, values[x]);
    }
    std::vector<uint32_t> GetRow(int y)
    {
        std::vector<uint32_t> values;
        for (int x = 0; x < m_Surface.width; ++x)
            values.push_back(Get(x, y));
        return values;
    }
    // Float pixels, one float per index.
    float GetFloat(int x, int y, int index)
    {
        float value;
        std::memcpy(&value, PixelAt(x, y) + index * 4, 4);
        return value;
    }
    void SetFloats(int x, int y, const std::vector<float>& values)
    {
        std::memcpy(PixelAt(x, y), values.data(), values.size() * 4);
    }
    std::vector<float> GetFloats(int x, int y)
    {
        std::vector<float> values(m_Surface.format.GetBytesPerPixel() / 4);
        std::memcpy(values.data(), PixelAt(x, y), values.size() * 4);
        return values;
    }

private:
    std::unique_ptr<uint8_t[]> m_Bytes;
    size_t m_Size = 0;
    PixelSurface m_Surface;
};
} // namespace prcoretest
