#pragma once

// Bytes the image tests fill their inputs and outputs with.

#include <cstddef>
#include <cstdint>
#include <vector>

// What a destination holds where a decoder must not write.
const uint8_t kUntouched = 0xA5;

// Bytes that differ from their neighbours, the same on every run: the stored fuzz seeds are made of them.
inline std::vector<uint8_t> Ramp(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i * 29 + 3);
    return bytes;
}
