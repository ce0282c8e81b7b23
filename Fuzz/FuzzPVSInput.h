#pragma once

// The layout of a FuzzPVS input, shared by the target and the test that writes its seeds:
//   renderer count (1 byte): the level's PVS object array holds this many renderers (the low 7
//   bits; at most kMaxRenderers, larger values wrap); with bit 7 set the array lists its first
//   renderer once more at its end, as a level that names a renderer twice;
//   camera position (3 little-endian floats, 12 bytes): where the cull looks from;
//   then the encoded PVS stream: all that is left.

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzpvs
{
const int kMaxRenderers = 16;
const size_t kHeaderSize = 13;
const uint8_t kRepeatFirstRenderer = 0x80;

inline std::vector<uint8_t> MakeInput(uint8_t rendererCount, const float position[3],
                                      const std::vector<uint8_t>& stream)
{
    uint8_t header[kHeaderSize];
    header[0] = rendererCount;
    std::memcpy(header + 1, position, 12);
    std::vector<uint8_t> input(kHeaderSize + stream.size());
    std::memcpy(input.data(), header, kHeaderSize);
    if (!stream.empty())
        std::memcpy(input.data() + kHeaderSize, stream.data(), stream.size());
    return input;
}
} // namespace fuzzpvs
