#pragma once

// Test data for the block decoders, made here rather than shipped: DXT levels compressed by
// stb_dxt, and ETC1 blocks packed from their fields (or chosen by a small exhaustive encoder)
// after the published ETC1 definition, each with the texels the definition says they decode to.

#include <array>
#include <cstdint>
#include <vector>

namespace blockencoders
{
// RGBA32 texels, rows packed, row 0 first.
typedef std::vector<uint8_t> Pixels;

// A width x height RGBA32 picture (both multiples of 4) compressed to DXT1 (alpha ignored) or
// DXT5 with stb_dxt, blocks row by row.
std::vector<uint8_t> CompressDXT(const Pixels& pixels, int width, int height, bool dxt5, bool highQuality = false);

// The fields of one ETC1 block.
struct ETC1Fields
{
    bool differential = false;
    bool flip = false; // false: left and right 2x4 halves; true: top and bottom 4x2 halves
    // Individual mode: both colours 4 bits per channel. Differential mode: colours[0] is 5 bits
    // per channel and colours[1] is colours[0] plus a difference of -4..3 per channel (the sum
    // kept within 0..31).
    uint8_t colors[2][3] = {};
    uint8_t tableCodewords[2] = {};
    // Index (msb << 1 | lsb) of texel (x, y) at [4 * y + x].
    uint8_t indices[16] = {};
};

std::array<uint8_t, 8> PackETC1Block(const ETC1Fields& fields);
// The 4x4 RGBA32 texels (row-major, alpha 255) the definition decodes the fields to.
std::array<uint8_t, 64> ExpectedETC1Texels(const ETC1Fields& fields);
// The fields that reproduce the 16 RGBA texels (row-major) most closely: both flips, both modes,
// every table and index tried around each half's average colour.
ETC1Fields ChooseETC1Fields(const uint8_t* rgba16);
} // namespace blockencoders
