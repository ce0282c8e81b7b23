#pragma once

// The layout of a FuzzPVS input, shared by the target and the test that writes its seeds:
//   renderer count (1 byte): the level's PVS object array holds this many renderers, at most
//   kMaxRenderers (larger values wrap);
//   camera position (3 little-endian floats, 12 bytes): where the cull looks from;
//   then the encoded PVS stream: all that is left.

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzpvs
{
const int kMaxRenderers = 16;
const size_t kHeaderSize = 13;

inline std::vector<uint8_t> MakeInput(uint8_t rendererCount, const float position[3],
                                      const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> input(kHeaderSize);
    input[0] = rendererCount;
    std::memcpy(&input[1], position, 12);
    input.insert(input.end(), stream.begin(), stream.end());
    return input;
}
} // namespace fuzzpvs
