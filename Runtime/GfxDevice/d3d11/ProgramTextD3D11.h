#pragma once

// Direct3D 11 program texts as shader assets carry them: the 7-character kind ("vs_dx11" or
// "ps_dx11"), then the compiled bytecode written as letters. Every character whose code is 96 or
// lower is skipped (line breaks, spaces, digits); any other character and the one after it make
// one byte, (first − 97) × 16 + (second − 97) modulo 256, so "a" to "p" give the high and the low
// 4 bits. The text comes from assets: decoding never reads past its end, and a last letter
// without a partner is dropped.

#include <cstddef>
#include <cstdint>
#include <vector>

// The kind's length; the letters start after it.
const size_t kD3D11ProgramKindLength = 7;

// The bytes after the kind. False, with a message in the log and no bytes, for a text shorter
// than the kind.
bool DecodeD3D11ProgramBytecode(const char* text, size_t length, std::vector<uint8_t>& outBytecode);
