#pragma once

// A surface that owns its pixels: the temporaries of float blits. Rows are packed; one pixel of
// slack follows the last row.

#include <memory>

#include "External/prcore/PixelSurface.h"

namespace prcore
{
class Bitmap
{
public:
    // A side of 0 or less is reported and gives an empty bitmap, as does a size that cannot be
    // allocated; the pixels start at zero.
    Bitmap(int width, int height, const PixelFormat& format);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    const PixelSurface& GetSurface() const { return m_Surface; }
    bool IsEmpty() const { return m_Surface.IsEmpty(); }

private:
    std::unique_ptr<uint8_t[]> m_Pixels;
    PixelSurface m_Surface;
};
} // namespace prcore
