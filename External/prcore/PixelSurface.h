#pragma once

// A view of pixel memory the blitter reads or writes. The memory is the caller's: it must hold
// height rows of pitch bytes, the last one at least width pixels long.

#include <cstdint>

#include "External/prcore/PixelFormat.h"

namespace prcore
{
struct PixelSurface
{
    int width = 0;
    int height = 0;
    int pitch = 0; // bytes from one row to the next
    PixelFormat format;
    uint8_t* data = nullptr;

    // Nothing to read or write: blits, clears and flips of it do nothing.
    bool IsEmpty() const { return width <= 0 || height <= 0 || data == nullptr; }
    // Bytes of one row's pixels.
    int64_t GetRowBytes() const { return static_cast<int64_t>(width) * format.GetBytesPerPixel(); }
    // Rows that overlap or run backwards cannot be addressed row by row.
    bool HasValidPitch() const { return pitch >= 0 && pitch >= GetRowBytes(); }
    uint8_t* GetRow(int row) const { return data + static_cast<int64_t>(row) * pitch; }
};

// Fills the surface; a side of 0 or less is reported and kept, and the surface is then empty.
void InitSurface(PixelSurface& surface, int width, int height, int pitch, const PixelFormat& format, void* data);
} // namespace prcore
