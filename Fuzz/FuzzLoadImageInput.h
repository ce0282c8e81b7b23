#pragma once

// The layout of a FuzzLoadImage input, shared by the target and the test that writes its seeds:
//   options (1 byte): bit 0 compress with dithering (mode 2) instead of no compression (mode 0),
//   bit 1 the texture starts with mip maps, bits 2..3 its starting format (ARGB32, RGB24, DXT1,
//   DXT5);
//   then the encoded image: all that is left.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzloadimage
{
enum
{
    kCompress = 1,
    kMipMaps = 2,
};

inline int StartFormat(uint8_t options)
{
    const int formats[4] = {5, 3, 10, 12}; // ARGB32, RGB24, DXT1, DXT5
    return formats[(options >> 2) & 3];
}

inline std::vector<uint8_t> MakeInput(uint8_t options, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> input(1, options);
    input.insert(input.end(), image.begin(), image.end());
    return input;
}
} // namespace fuzzloadimage
