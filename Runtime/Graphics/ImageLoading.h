#pragma once

// Encoded image bytes into the pixels of a Texture2D: JPEG first (libjpeg), then PNG (libpng),
// else a built-in 8x8 picture of a red question mark, so a caller always gets a texture it can
// show. The libraries print nothing: data that neither reads logs one error of ours (no bytes,
// the way to ask for the placeholder, logs nothing). With compression the decoded RGBA32 pixels become DXT1 (JPEG) or DXT5 (PNG) with every
// mip level (the dithered request in the encoder's high-quality mode). Decoded rows are stored bottom-up, as every texture keeps them.
//
// The bytes come from downloads and scripts: sizes are checked before anything is allocated, a
// decoder whose texture cannot take the picture fails, and the libraries' error jumps never cross
// a C++ object with a destructor. Main thread only.

#include <cstddef>
#include <cstdint>

class Texture2D;

enum ImageLoadCompression
{
    kImageLoadNoCompression = 0,
    kImageLoadCompress = 1,
    kImageLoadCompressDithered = 2,
};

// Always true: undecodable bytes give the fallback picture (RGB24, no mip maps). Compression is
// dropped when the device has no DXT support.
bool LoadImageIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, int compression);

// Each decodes into image 0, level 0 of the texture, re-initialising it unless it already has the
// picture's size and the wanted format (RGB24 or DXT1 for JPEG, ARGB32 or DXT5 for PNG). With
// compress, the RGBA32 pixels go to a new buffer with room for the texture's mip chain, handed
// back through outBuffer (the caller delete[]s it, also after a failure). False for bytes that do
// not decode and for pictures the texture cannot take.
bool DecodeJPEGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t*& outBuffer);
bool DecodePNGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t*& outBuffer);

// Fills levels 1.. of a chain that lies back to back after level 0, each the filtered reduction of
// the one before. Nothing for a chain of one level.
void GenerateMipMaps(uint8_t* data, int width, int height, int depth, int bytesPerPixel, int format);

// False when width + 3 or height + 3 wraps, width * height wraps, or width * height * 16 does not
// fit a signed 32-bit integer.
bool CheckImageDimensionsFit(uint32_t width, uint32_t height);
