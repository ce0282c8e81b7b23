#pragma once

// CPU pixels of one texture level. `ImageReference` describes pixel memory it does not own;
// `Image` is the same description over memory it allocated itself. Row y starts at
// data + y * row bytes, and row 0 is the bottom of the picture (as the device reads pixels back
// and as decoders store files), so writers that want a top-down file walk the rows backwards.
//
// Only uncompressed formats (Alpha8 to BGR24) can carry pixels here. Conversion, scaling, clears
// and flips are the pixel blitter's (External/prcore): an image hands it its memory as a surface.
// One thread at a time per image.

#include <cstdint>
#include <memory>

#include "External/prcore/PixelFormat.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"

// Bytes of one pixel of an uncompressed format; 0 for compressed and unknown formats.
int GetBytesPerPixelOfImageFormat(TextureFormat format);

// The blitter's layout of a texture format's pixels; the all-zero format, which nothing blits,
// for formats without one (Alpha16, the compressed formats, unknown codes).
prcore::PixelFormat GetPixelFormatForTextureFormat(int format);

enum ImageBlitMode
{
    kImageBlitCopy = 0,     // converts the overlapping bottom-left rectangle, no scaling
    kImageBlitNearest = 1,  // scales to the destination's size, nearest pixel
    kImageBlitFiltered = 2, // scales bilinearly within one format, nearest across formats
};

enum ImageChannelMask
{
    kImageClearColor = 1,
    kImageClearAlpha = 2,
    kImageClearAll = 3,
};

class ImageReference
{
public:
    ImageReference() = default;
    // The pointer is kept only when both sizes are positive and the format is uncompressed;
    // otherwise the view is empty (it keeps the format, the sizes and the row bytes).
    ImageReference(int width, int height, int rowBytes, TextureFormat format, uint8_t* data);

    TextureFormat GetFormat() const { return m_Format; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    uint8_t* GetImageData() const { return m_Data; }
    // An empty image is never read or written.
    bool IsEmpty() const { return m_Data == nullptr; }
    // Row y (0 at the bottom); y must lie inside a non-empty image.
    uint8_t* GetRowPtr(int y) const { return m_Data + static_cast<intptr_t>(y) * m_RowBytes; }

    // A view of the rectangle clipped to the image. The origin is clamped into the image first and
    // the size measured from there, so a rectangle that starts left of the image keeps its full
    // width from column 0. Empty (keeping the format) when nothing is left.
    ImageReference GetSubImage(int x, int y, int width, int height) const;

    // Converts the source into this image, scaling it to this size in the two scaling modes.
    // Nothing happens when either image is empty or a layout cannot be blitted.
    void BlitImage(const ImageReference& source, int mode = kImageBlitCopy);
    // Sets the channels the mask selects (ImageChannelMask) of every pixel to the colour.
    void ClearImage(const ColorRGBA32& color, int channelMask = kImageClearAll);
    // Reverses the order of the rows.
    void FlipImageY();
    // Fills what lies outside the used bottom-left rectangle by repeating its last column and its
    // last row, so filtering at the used edge does not pull in stale pixels. A used size outside
    // 1..the image's size is refused with an error.
    void PadImageBorder(int usedWidth, int usedHeight);

protected:
    TextureFormat m_Format = kTexFormatRGBA32;
    int m_Width = 0;
    int m_Height = 0;
    int m_RowBytes = 0;
    uint8_t* m_Data = nullptr;
};

class Image : public ImageReference
{
public:
    Image() = default;
    Image(int width, int height, TextureFormat format) { AllocateImage(width, height, format); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Replaces the pixels with width × height black, transparent pixels of the format, rows
    // packed. Sizes that are not positive, a format without pixels, or an image whose bytes do
    // not fit the row arithmetic leave the image empty; so does a failed allocation. Answers
    // whether the image has pixels now.
    bool AllocateImage(int width, int height, TextureFormat format);

    // Replaces the pixels with a copy converted to the format and, in the scaling blit modes,
    // scaled to the size (kImageBlitCopy keeps the overlapping rectangle and leaves the rest
    // black). A size or format that cannot hold pixels logs an error; then, for an empty image
    // and when the new pixels cannot be allocated, the image stays as it was and the answer is
    // false. Nothing is done when size and format are already those.
    bool ReformatImage(int width, int height, TextureFormat format, int mode = kImageBlitCopy);
    // ReformatImage only when the size or the format differs (another mode alone changes
    // nothing).
    bool ReformatImageIfChanged(int width, int height, TextureFormat format, int mode = kImageBlitCopy);

private:
    std::unique_ptr<uint8_t[]> m_Storage;
};
