/*
 * Describes pixel memory, borrowed by ImageReference or owned by Image, and passes it to the
 * blitter as surfaces for converting, scaling, clearing and flipping. A null m_Data marks an image
 * as empty, and the pixel operations test it before touching memory, even though sizes and format
 * may still be set. One format table gives the blitter its channel masks; the other gives the
 * bytes per pixel that the offsets and allocations here are built on. Reformatting fills a second
 * image and then takes over its storage.
 */
#include "Runtime/Graphics/Image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "External/prcore/BlitSurface.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Offsets into an image are int arithmetic (row bytes, the blitter's pitches): every byte of an
// image, its slack included, must be addressable that way.
const int64_t kMaxImageBytes = INT_MAX;

// The surface borrows the pixels, so the blitter writes straight into the image's memory, and the
// surface must not outlive it.
prcore::PixelSurface SurfaceOf(const ImageReference& image)
{
    prcore::PixelSurface surface;
    surface.width = image.GetWidth();
    surface.height = image.GetHeight();
    surface.pitch = image.GetRowBytes();
    surface.format = GetPixelFormatForTextureFormat(image.GetFormat());
    surface.data = image.GetImageData();
    return surface;
}
} // namespace

// The masks are given as red, green, blue, alpha and apply to the pixel read as a little-endian
// number: ARGB32 has alpha in its first byte, hence alpha mask 0x000000ff, while RGBA32 has red
// there.
prcore::PixelFormat GetPixelFormatForTextureFormat(int format)
{
    using prcore::PixelFormat;
    switch (format)
    {
    case kTexFormatAlpha8:
        return PixelFormat(8, 0, 0xff, prcore::kPixelIntegerChannels);
    case kTexFormatARGB4444:
        return PixelFormat(16, 0x0f00, 0x00f0, 0x000f, 0xf000, prcore::kPixelIntegerChannels);
    case kTexFormatRGB24:
    case kTexFormatBGR24:
        return PixelFormat(24, 0x0000ff, 0x00ff00, 0xff0000, 0, prcore::kPixelIntegerChannels);
    case kTexFormatRGBA32:
        return PixelFormat(32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, prcore::kPixelIntegerChannels);
    case kTexFormatARGB32:
        return PixelFormat(32, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff, prcore::kPixelIntegerChannels);
    case kTexFormatARGBFloat:
        // Float positions within the pixel: alpha first, then red, green, blue.
        return PixelFormat(128, 1u << 1, 1u << 2, 1u << 3, 1u << 0, prcore::kPixelFloatChannels);
    case kTexFormatRGB565:
        return PixelFormat(16, 0xf800, 0x07e0, 0x001f, 0, prcore::kPixelIntegerChannels);
    default:
        return PixelFormat();
    }
}

// The 0 for other formats doubles as the test for whether a format can carry pixels: the
// ImageReference constructor and AllocateImage both refuse on it.
int GetBytesPerPixelOfImageFormat(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        return 1;
    case kTexFormatARGB4444:
    case kTexFormatRGB565:
        return 2;
    case kTexFormatRGB24:
    case kTexFormatBGR24:
        return 3;
    case kTexFormatRGBA32:
    case kTexFormatARGB32:
        return 4;
    case kTexFormatARGBFloat:
        return 16;
    default:
        return 0;
    }
}

ImageReference::ImageReference(int width, int height, int rowBytes, TextureFormat format, uint8_t* data)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    if (width > 0 && height > 0 && GetBytesPerPixelOfImageFormat(format) > 0)
        m_Data = data;
}

bool Image::AllocateImage(int width, int height, TextureFormat format)
{
    // The old pixels go first, so views into them become invalid even when the call fails. A
    // refused request still leaves its size and format recorded, with no data.
    m_Storage.reset();
    m_Data = nullptr;
    m_Format = format;
    m_Width = width;
    m_Height = height;
    m_RowBytes = 0;

    const int bytesPerPixel = GetBytesPerPixelOfImageFormat(format);
    if (width <= 0 || height <= 0 || bytesPerPixel == 0)
        return false;
    // One pixel of slack past the last row: row loops that read a whole word at the last pixel
    // of a narrower format stay inside the block.
    const int64_t rowBytes = static_cast<int64_t>(width) * bytesPerPixel;
    // For 3x2 pixels of RGB24 the rows take 9 bytes each and the block 9 * 2 + 3 = 21.
    const int64_t totalBytes = rowBytes * height + bytesPerPixel;
    if (rowBytes > kMaxImageBytes || totalBytes > kMaxImageBytes)
        return false;

    // Zeroed: a device that reports a read-back as done without producing pixels (the null
    // device) must leave a black picture, not whatever the memory held before.
    m_Storage.reset(new (std::nothrow) uint8_t[static_cast<size_t>(totalBytes)]());
    if (m_Storage == nullptr)
        return false;
    m_RowBytes = static_cast<int>(rowBytes);
    m_Data = m_Storage.get();
    return true;
}

bool Image::ReformatImage(int width, int height, TextureFormat format, int mode)
{
    // Tested before the comparison below, so an empty image answers false even when its size and
    // format already match.
    if (IsEmpty())
        return false;
    if (width == m_Width && height == m_Height && format == m_Format)
        return true;

    // Converting into a separate image keeps the old pixels readable during the blit and leaves
    // this image untouched if the allocation fails.
    Image converted;
    if (!converted.AllocateImage(width, height, format))
    {
        ErrorString("Cannot convert an image of format " + std::to_string(m_Format) + " (" + std::to_string(m_Width) +
                    "x" + std::to_string(m_Height) + ") to format " + std::to_string(format) + " (" +
                    std::to_string(width) + "x" + std::to_string(height) + ")");
        return false;
    }
    converted.BlitImage(*this, mode);
    // This frees the old block, so earlier views and row pointers are invalid from here on. m_Data
    // has to be set again below, or it would still point into that block.
    m_Storage = std::move(converted.m_Storage);
    m_Width = width;
    m_Height = height;
    m_RowBytes = converted.m_RowBytes;
    m_Format = format;
    m_Data = m_Storage.get();
    return true;
}

bool Image::ReformatImageIfChanged(int width, int height, TextureFormat format, int mode)
{
    // An empty image whose recorded size and format match answers true here, whereas ReformatImage
    // would answer false.
    if (width == m_Width && height == m_Height && format == m_Format)
        return true;
    return ReformatImage(width, height, format, mode);
}

ImageReference ImageReference::GetSubImage(int x, int y, int width, int height) const
{
    if (IsEmpty())
        return ImageReference(0, 0, 0, m_Format, nullptr);
    // 64 bits: a far edge beyond the int range clips like any other.
    const int64_t left = std::min<int64_t>(std::max(x, 0), m_Width);
    const int64_t bottom = std::min<int64_t>(std::max(y, 0), m_Height);
    // In an image 100 wide, x = -10 with width 30 gives columns 0 to 29, and x = 90 gives the last
    // 10. An x of 120 is clamped to 100, which leaves width 0 and an empty view.
    const int64_t clippedWidth = std::max<int64_t>(0, std::min<int64_t>(int64_t(left) + width, m_Width) - left);
    const int64_t clippedHeight = std::max<int64_t>(0, std::min<int64_t>(int64_t(bottom) + height, m_Height) - bottom);
    if (clippedWidth == 0 || clippedHeight == 0)
        return ImageReference(0, 0, 0, m_Format, nullptr);
    // The view shares this image's memory and keeps its row bytes, so its rows are usually further
    // apart than its own width; code walking them must step by the row bytes.
    uint8_t* data = m_Data + left * GetBytesPerPixelOfImageFormat(m_Format) + bottom * m_RowBytes;
    return ImageReference(static_cast<int>(clippedWidth), static_cast<int>(clippedHeight), m_RowBytes, m_Format, data);
}

void ImageReference::BlitImage(const ImageReference& source, int mode)
{
    if (IsEmpty() || source.IsEmpty())
        return;
    prcore::BlitSurface(SurfaceOf(*this), SurfaceOf(source), mode);
}

void ImageReference::ClearImage(const ColorRGBA32& color, int channelMask)
{
    if (IsEmpty())
        return;
    // The colour is packed as 0xAARRGGBB whatever the image's format: r 0x11, g 0x22, b 0x33, a
    // 0xff gives 0xff112233. Widening to unsigned first keeps the alpha shift out of the sign bit.
    const uint32_t packed = (uint32_t(color.a) << 24) | (uint32_t(color.r) << 16) | (uint32_t(color.g) << 8) | color.b;
    prcore::ClearSurface(SurfaceOf(*this), packed, channelMask);
}

void ImageReference::FlipImageY()
{
    if (IsEmpty())
        return;
    prcore::FlipSurface(SurfaceOf(*this));
}

void ImageReference::PadImageBorder(int usedWidth, int usedHeight)
{
    if (IsEmpty())
        return;
    const int bytesPerPixel = GetBytesPerPixelOfImageFormat(m_Format);
    // A used size of 0 is refused because there would be no last column or row to repeat.
    if (usedWidth < 1 || usedHeight < 1 || usedWidth > m_Width || usedHeight > m_Height)
    {
        ErrorString(FormatString("Cannot pad the border of a %dx%d image around a used area of %dx%d", m_Width,
                                 m_Height, usedWidth, usedHeight));
        return;
    }
    // AllocateImage packs its rows exactly, so this concerns views built with their own row bytes.
    // Overlapping rows would make the row copies below overlap too, which memcpy does not allow.
    if (m_RowBytes < int64_t(m_Width) * bytesPerPixel)
    {
        ErrorString("Cannot pad the border of an image whose rows overlap");
        return;
    }
    const size_t pixelBytes = static_cast<size_t>(bytesPerPixel);
    // Columns come before rows so that the corner is filled as well: with 2x2 used of 4x4, columns
    // 2 and 3 of rows 0 and 1 repeat column 1, then rows 2 and 3 copy the whole of row 1.
    for (int y = 0; y < usedHeight; ++y)
    {
        uint8_t* row = GetRowPtr(y);
        const uint8_t* edge = row + (usedWidth - 1) * pixelBytes;
        for (int x = usedWidth; x < m_Width; ++x)
            std::memcpy(row + x * pixelBytes, edge, pixelBytes);
    }
    // The last used row is complete now: every row above it is a copy of it.
    const uint8_t* lastRow = GetRowPtr(usedHeight - 1);
    // Copies the width in pixels, not the row bytes: in a view from GetSubImage the bytes beyond
    // the width belong to the surrounding image.
    for (int y = usedHeight; y < m_Height; ++y)
        std::memcpy(GetRowPtr(y), lastRow, static_cast<size_t>(m_Width) * pixelBytes);
}
