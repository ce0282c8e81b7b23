#pragma once

// Pixels of 1 to 4 bytes read and written as little-endian integers, whatever the alignment.

#include <cstdint>
#include <cstring>

namespace prcore
{
// Whole 2- and 4-byte pixels move as one load or store (memcpy: no alignment is promised); the
// byte order is fixed here so the masks mean the same on any host.
template<class Word>
inline Word LittleEndian(Word value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if (sizeof(Word) == 2)
        return static_cast<Word>(__builtin_bswap16(static_cast<uint16_t>(value)));
    return static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(value)));
#else
    return value;
#endif
}

template<int Bytes>
inline uint32_t ReadPixel(const uint8_t* at)
{
    if (Bytes == 1)
        return at[0];
    if (Bytes == 2)
    {
        uint16_t word;
        std::memcpy(&word, at, 2);
        return LittleEndian(word);
    }
    if (Bytes == 4)
    {
        uint32_t word;
        std::memcpy(&word, at, 4);
        return LittleEndian(word);
    }
    return at[0] | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16);
}

template<int Bytes>
inline void WritePixel(uint8_t* at, uint32_t value)
{
    if (Bytes == 1)
    {
        at[0] = static_cast<uint8_t>(value);
    }
    else if (Bytes == 2)
    {
        const uint16_t word = LittleEndian(static_cast<uint16_t>(value));
        std::memcpy(at, &word, 2);
    }
    else if (Bytes == 4)
    {
        const uint32_t word = LittleEndian(value);
        std::memcpy(at, &word, 4);
    }
    else
    {
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        at[2] = static_cast<uint8_t>(value >> 16);
    }
}

// The source pixel for output i: i itself, or the 16.16 position stepped to it. Callers add the
// step to the position pixel by pixel (unsigned: the step past the last pixel may leave the
// signed range unused), so no product of i and the step is ever formed. They keep the count and
// step in locals: pixel writes through byte pointers could alias the scanline record.
template<bool Nearest>
inline int SourceIndex(int i, uint32_t position)
{
    return Nearest ? static_cast<int>(position >> 16) : i;
}
} // namespace prcore
