#pragma once

// PNG encoding of CPU images, for screenshots and for textures that scripts encode. The file is
// 8 bits per channel, not interlaced, compressed with zlib's fastest level (a screenshot is
// written inside a frame): RGB for RGB24 and RGB565 images, RGBA for the other formats. Image rows
// are written from the last to the first, so a picture stored bottom row first (Image.h) comes
// out top-down, as PNG files are read.
//
// Formats other than RGB24, RGBA32 and ARGB32 are converted by the blitter into a temporary
// RGB24 or RGBA32 image first (Alpha8 becomes black with its alpha; float channels are clamped).
// One encode at a time per thread; any thread.

#include <cstdint>
#include <string>
#include <vector>

class ImageReference;

// Replaces `out` with the PNG bytes of the image. False, with `out` empty, for an empty image (so
// for any format without pixels), rows that overlap, or a failure inside the encoder.
bool ConvertImageToPNGBuffer(const ImageReference& image, std::vector<uint8_t>& out);
// Encodes the image and writes the bytes to the path (created or emptied). False when either
// step fails; a failed write may leave a partial file behind.
bool ConvertImageToPNGFile(const ImageReference& image, const std::string& path);

// The names the player's screenshot writer knows the same encoder by.
inline bool EncodeImageAsPNG(const ImageReference& image, std::vector<uint8_t>& out)
{
    return ConvertImageToPNGBuffer(image, out);
}
inline bool SaveImageAsPNG(const ImageReference& image, const std::string& path)
{
    return ConvertImageToPNGFile(image, path);
}
