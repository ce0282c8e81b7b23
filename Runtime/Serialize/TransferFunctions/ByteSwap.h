#pragma once

// Byte-order reversal of the values big-endian data holds.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t SwapBytes16(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}
inline uint32_t SwapBytes32(uint32_t value)
{
    return __builtin_bswap32(value);
}
inline uint64_t SwapBytes64(uint64_t value)
{
    return __builtin_bswap64(value);
}

// Reverses the bytes of a 1-, 2-, 4- or 8-byte value of any type (floats included).
template<class T>
inline void SwapEndianBytes(T& value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "no byte order for this size");
    if (sizeof(T) == 2)
    {
        uint16_t bits;
        std::memcpy(&bits, &value, 2);
        bits = SwapBytes16(bits);
        std::memcpy(&value, &bits, 2);
    }
    else if (sizeof(T) == 4)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        bits = SwapBytes32(bits);
        std::memcpy(&value, &bits, 4);
    }
    else if (sizeof(T) == 8)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        bits = SwapBytes64(bits);
        std::memcpy(&value, &bits, 8);
    }
}

// Reverses every unitSize-byte unit of a span (unitSize 1, 2, 4 or 8).
void SwapEndianSpan(void* data, size_t byteCount, size_t unitSize);
