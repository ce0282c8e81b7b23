#pragma once

// Direct3D 11 program texts, as shader text carries them: the 7-character kind ("vs_dx11" or
// "ps_dx11") and then the compiled bytecode written as letters, two per byte, "a" to "p" for the
// high and the low 4 bits. Characters with codes up to 96 (line breaks, spaces, digits, upper
// case) are skipped between letters, so the bytes may be wrapped over lines.
//
// The bytecode is a shader container: a 32-byte header, the chunk offsets, then the chunks, all
// little-endian 32-bit words.
//   header: "DXBC", a 16-byte checksum, version 1, total byte size, chunk count
//   offsets: one 32-bit byte offset per chunk, from the start of the container
//   chunk: a four-character code, the byte size of its data, the data (sizes are multiples of 4)
// The default shader's programs hold three chunks: "ISGN" and "OSGN", the input and output
// signatures (element count, 8, then per element: name offset, semantic index, system value,
// component type, register, mask word; the names after them), and "SHDR", the shader model 4.0
// program (version token: program type in bits 16 and up, 0 pixel or 1 vertex, major version in
// bits 4-7, minor in 0-3; then the program's length in words, these two tokens included; then the
// instructions). The checksum is left zero: the bytes are ours, and the layers that read them
// check the structure, not a digest.

#include <cstdint>
#include <string>
#include <vector>

// The kind, a line break, then the letters in lines of 64.
std::string EncodeD3D11ProgramText(const char* kind, const std::vector<uint8_t>& bytecode);
// The bytes after the 7-character kind. False for a text shorter than the kind or one whose last
// letter has no partner.
bool DecodeD3D11ProgramText(const std::string& text, std::vector<uint8_t>& outBytecode);

// The default shader's programs: a vertex program that multiplies the position (input register
// 0) by the model-view-projection matrix in constant buffer 0, registers 0 to 3, and a pixel
// program without parameters that writes magenta.
std::vector<uint8_t> MakeDefaultD3D11VertexProgram();
std::vector<uint8_t> MakeDefaultD3D11PixelProgram();
