#pragma once

// Luminance weights of 8-bit red, green and blue as truncated products: T299[i] = floor(i * 299 /
// 1000), and so on. White sums to 254, not 255; conversions into intensity layouts keep that.

#include <cstdint>

namespace prcore
{
struct LuminanceTables
{
    uint8_t red[256];   // i * 0.299
    uint8_t green[256]; // i * 0.587
    uint8_t blue[256];  // i * 0.114

    uint32_t Luminance(uint32_t r, uint32_t g, uint32_t b) const { return red[r] + green[g] + blue[b]; }
};

const LuminanceTables& GetLuminanceTables();
} // namespace prcore
