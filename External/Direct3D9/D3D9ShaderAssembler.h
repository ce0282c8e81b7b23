#pragma once

// Our shader assembler: the one entry of the Direct3D 9 extension library the device uses. It
// turns vertex and pixel shader assembly text (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0) into the
// token stream Direct3D 9 takes, checking each line on the way: the version line, the instruction
// and its operand count for that version, each register and its range, instruction and source
// modifiers, swizzles and write masks, co-issue, declarations and constant definitions,
// rep/loop/if nesting and relative addressing. A text it cannot check is refused with an error
// text that names the line; it never reads past `length`.
//
// Plain function of its input; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "External/Direct3D9/D3D9Types.h"

namespace D3D9
{
enum : uint32_t
{
    // Accepted for the callers' sake; our assembler always checks what it can.
    kAssembleSkipValidation = 1u << 1,
};

// Token stream markers of the output.
enum : uint32_t
{
    kShaderVertexVersionBase = 0xFFFE0000u,
    kShaderPixelVersionBase = 0xFFFF0000u,
    kShaderEndToken = 0x0000FFFFu,
};

// kOk with `outTokens` holding the program (version token first, end token last) and
// `outErrors` empty; kErrInvalidCall with `outTokens` empty and `outErrors` holding
// "line N: <what is wrong>".
Result D3DXAssembleShader(const char* text, size_t length, uint32_t flags, std::vector<uint32_t>& outTokens,
                          std::string& outErrors);
} // namespace D3D9
