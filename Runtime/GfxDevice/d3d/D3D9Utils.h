#pragma once

// Format sizes and error texts of the Direct3D 9 back end.

#include <cstdint>

#include "External/Direct3D9/D3D9Types.h"

// The usage of vertex and index buffers rewritten while drawing.
const uint32_t kD3D9DynamicBufferUsage = D3D9::kUsageDynamic | D3D9::kUsageWriteOnly;

// Bits per pixel of a Direct3D format (4 for DXT1, 0 for "NULL"). An unlisted format reports
// "Unknown D3D format %x" every time it is asked and counts as 32 bits.
int GetD3D9FormatBits(uint32_t format);
// Stencil bits of a depth format: D15S1 1, D24S8 8, D24X4S4 4, every other 0.
int GetD3D9StencilBits(uint32_t format);
// The text of a Direct3D result; unlisted codes read "unknown error, code 0x%X" (the text of the
// last unlisted code lives until the next one is asked).
const char* GetD3D9ErrorString(D3D9::Result result);
