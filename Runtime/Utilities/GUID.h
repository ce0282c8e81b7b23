#pragma once

#include <cstdint>
#include <string>

// The engine's 128-bit identifier: the 16 bytes of a random (version 4) GUID read as four
// little-endian words. data[0] holds bytes 0-3, data[1] the two 16-bit fields in bytes 4-7,
// data[2] bytes 8-11 and data[3] bytes 12-15. A default GUID is all zero.
struct GUID
{
    uint32_t data[4] = {0, 0, 0, 0};

    // Replaces the words with those of a new random GUID.
    void Init();
};

// 32 lowercase hexadecimal digits: for each word from data[0] to data[3], its eight digits from
// the least significant to the most significant (0x12345678 is written "87654321").
std::string GUIDToString(const GUID& guid);
