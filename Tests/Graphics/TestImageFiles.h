#pragma once

// PNG and JPEG files made at test time by libpng and libjpeg themselves, in the layouts the image
// loader must read: every colour type and depth of PNG, interlacing, transparency and gamma
// chunks, grey, colour and CMYK JPEG.

#include <cstdint>
#include <vector>

struct TestPNGOptions
{
    int colorType = 6; // PNG_COLOR_TYPE_RGB_ALPHA
    int bitDepth = 8;
    bool interlaced = false;
    // Palette images: index 0 fully transparent.
    bool transparentIndexZero = false;
    // Written as a gAMA chunk when positive.
    double gamma = 0.0;
};

// A width x height picture, top row first, `channels` bytes per pixel (1 grey, 2 grey and alpha,
// 3 RGB, 4 RGBA; palette pictures give one index per pixel). 16-bit files widen each byte v to
// v * 257; pictures below 8 bits keep the low bits.
std::vector<uint8_t> MakeTestPNG(int width, int height, const std::vector<uint8_t>& pixels, const TestPNGOptions& options);

// Quality 100; components 1 (grey), 3 (RGB) or 4 (CMYK); pixels top row first.
std::vector<uint8_t> MakeTestJPEG(int width, int height, int components, const std::vector<uint8_t>& pixels);
