#pragma once

// Colour access to single pixels and rectangles of one texture level, for scripts' GetPixel,
// GetPixels, SetPixels and GetPixelBilinear and for the texture code: the level is raw memory of
// the given size and format (rows packed, row 0 first; DXT levels as their 4x4 blocks), with the
// texture's wrap mode for coordinates outside it.
//
// The level's memory comes from files, downloads and scripts, so every function is told how many
// bytes it holds and refuses, with an error, a level shorter than its size and format need
// (CalculateImageSize), a size that is not positive and a format it does not read. Readers then
// answer white. The uncompressed formats read are Alpha8, RGB24, RGBA32 and ARGB32; the readers
// also decode DXT1, DXT3 and DXT5.
// No state; one thread at a time per level.

#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"

class ImageReference;
namespace prcore
{
class PixelFormat;
}

enum ImageWrapMode
{
    kImageWrapRepeat = 0,
    kImageWrapClamp = 1,
};

// A coordinate inside 0..size - 1: clamped, or repeated (modulo size, also for negative
// coordinates). 0 when size is not positive.
int WrapCoordinate(int coordinate, int size, bool clamp);

// Writes one pixel of an Alpha8, RGB24, RGBA32 or ARGB32 view; coordinates outside it are wrapped.
// Channels are clamped to 0..1 and rounded to bytes.
void SetImagePixel(ImageReference& image, int x, int y, int wrapMode, const ColorRGBAf& color);

ColorRGBA32 GetImagePixel(const uint8_t* data, size_t dataBytes, int width, int height, int format, int wrapMode,
                          int x, int y);

// Reads the width x height rectangle at (x, y) into out, row by row from y upwards; out holds
// blockWidth * blockHeight colours. The rectangle must lie inside the level.
bool GetImagePixels(const uint8_t* data, size_t dataBytes, int width, int height, int format, int x, int y,
                    int blockWidth, int blockHeight, ColorRGBAf* out);

// Writes `count` colours (at least blockWidth * blockHeight) into the rectangle at (x, y) of an
// Alpha8, RGB24, RGBA32 or ARGB32 level.
bool SetImagePixels(uint8_t* data, size_t dataBytes, int width, int height, int format, int x, int y, int blockWidth,
                    int blockHeight, int count, const ColorRGBAf* colors);

// Bilinear sample at (u, v) in 0..1 texture space, the four pixels around it wrapped.
ColorRGBAf GetImagePixelBilinear(const uint8_t* data, size_t dataBytes, int width, int height, int format,
                                 int wrapMode, float u, float v);

// Decodes in place 32-bit pixels whose colour was stored divided by a multiplier kept in alpha:
// each colour channel c becomes min(255, c * a * 4 / 255) (rounded down) and alpha 255. The pixel
// format says where the four 8-bit channels lie; any other layout is refused with an error.
void DecodeAlphaScaledImage(int width, int height, uint8_t* pixels, int rowBytes, const prcore::PixelFormat& format);

// The name the device uploads know the same pass by (RGBM lightmaps).
inline void DecodeRGBMImage(int width, int height, uint8_t* pixels, int rowBytes, const prcore::PixelFormat& format)
{
    DecodeAlphaScaledImage(width, height, pixels, rowBytes, format);
}
