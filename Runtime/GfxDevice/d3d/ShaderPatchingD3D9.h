#pragma once

// Fog for shader-model-3 programs on Direct3D 9, which has no fixed-function fog for them. The
// programs keep their assembly text and make one variant per fog mode by patching it: the vertex
// program also writes its clip-space depth to a fog output, the pixel program reads it, computes
// the fog factor and blends its final colour towards the fog colour. Texts of other shader models
// are left as they are.
//
// Program texts come from shader assets: each patcher answers false, leaving the text as it was,
// when the text lacks what it needs, and never looks past the end of the text.
// Pure text functions; any thread.

#include <string>

// The largest register number of `letter` declared by a "dcl_" line ("dcl_texcoord0 v3" → 3 for
// 'v'); -1 when there is none.
int FindHighestDeclaredRegister(const std::string& text, char letter);

// A "vs_3_0" text gains a fog output declaration and, after the line writing the position's z
// (else the whole position o0), a copy of it that writes the depth to the fog output. Other texts
// succeed unchanged.
bool PatchVertexProgramForFog(std::string& text);

// A "ps_3_0" text gains a fog input declaration, writes its colour output to a free temporary
// instead, and ends with the fog factor of `fogMode` (1 linear, 2 exp, 3 exp2) blending that
// colour towards the colour in constant register `colorRegister`, with the fog parameters in
// `parameterRegister`. Other texts succeed unchanged.
bool PatchPixelProgramForFog(std::string& text, int fogMode, int colorRegister, int parameterRegister);
