#include "External/prcore/Bitmap.h"

#include <cstdint>
#include <new>

#include "Runtime/Utilities/LogAssert.h"

namespace prcore
{
namespace
{
// Float blits of large images ask for a lot; past this the request is refused rather than
// attempted (a product of two sides and 16 bytes may not even fit the size type).
const uint64_t kMaxBitmapBytes = uint64_t(1) << 34;
} // namespace

Bitmap::Bitmap(int width, int height, const PixelFormat& format)
{
    m_Surface.format = format;
    if (width <= 0 || height <= 0)
    {
        AssertString("w <= 0 || h <= 0");
        return;
    }
    const uint64_t bytesPerPixel = static_cast<uint64_t>(format.GetBytesPerPixel());
    const uint64_t rowBytes = static_cast<uint64_t>(width) * bytesPerPixel;
    const uint64_t size = bytesPerPixel + rowBytes * static_cast<uint64_t>(height);
    if (rowBytes > INT32_MAX || size > kMaxBitmapBytes)
    {
        ErrorString("Cannot allocate a pixel buffer this large");
        return;
    }
    m_Pixels.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]());
    if (!m_Pixels)
    {
        ErrorString("Cannot allocate a pixel buffer this large");
        return;
    }
    m_Surface.width = width;
    m_Surface.height = height;
    m_Surface.pitch = static_cast<int>(rowBytes);
    m_Surface.data = m_Pixels.get();
}
} // namespace prcore
