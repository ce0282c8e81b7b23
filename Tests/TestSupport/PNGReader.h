#pragma once

// Decodes PNG files in tests with libpng itself, independently of the engine's encoder, so a test
// sees what any other reader of the file would see.

#include <cstdint>
#include <string>
#include <vector>

struct DecodedPNG
{
    int width = 0;
    int height = 0;
    // As stored in the file: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
    int channels = 0;
    // 8, or 16 for files with 16-bit samples.
    int bitsPerChannel = 0;
    // The file's rows, top first, `channels` bytes per pixel (16-bit samples narrowed to 8).
    std::vector<uint8_t> pixels;

    // The pixel's first byte; y counts from the top of the picture.
    const uint8_t* PixelFromTop(int x, int y) const
    {
        return &pixels[(static_cast<size_t>(y) * width + x) * channels];
    }
};

// False, with libpng's reason in `error`, when the bytes are not a whole PNG image.
bool DecodePNG(const std::vector<uint8_t>& bytes, DecodedPNG& out, std::string& error);
bool ReadPNGFile(const std::string& path, DecodedPNG& out, std::string& error);
