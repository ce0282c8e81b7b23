#pragma once

// Fixed-function-style fog for OpenGL GPU programs. Program texts come from shader assets and
// asset bundles, so they are written for no particular fog mode; the device builds one variant of
// a program per fog mode by patching its text. An ARB fragment program gains the fog option line;
// an ARB vertex program writes the clip-space depth to the fog coordinate as well; a GLSL program
// passes its clip-space depth to the fragment stage and mixes the fog colour into its output.
//
// Each patcher works on text it cannot trust: it answers false, leaving the text as it was, when
// a marker it needs is missing (or already patched), and it never looks past the end of the text.
// Pure text functions; any thread.

#include <string>

// The fog option for the mode (kFogLinear, kFogExp or kFogExp2) after the "!!ARBfp1.0" line.
// False for other modes, for a text that already names a fog option or has no "!!ARBfp1.0" line
// followed by more text.
bool PatchArbFragmentFog(std::string& text, int fogMode);

// The same for every fog mode: below the line writing "result.position.z" (else "result.position"),
// a copy of it that writes the depth to "result.fogcoord". False for a text that already writes
// the fog coordinate, has neither form, ends on that line, or whose whole-position line does not
// end with its instruction's ";".
bool PatchArbVertexFog(std::string& text);

// Declares the fog uniforms and the fog varying, stores gl_Position.z after the vertex part's
// first statement that writes gl_Position, and after the fragment part's first statement writing
// gl_FragData[0] (else gl_FragColor) mixes the fog colour in by the mode's factor. False, for
// modes other than the three fogs, or when "#ifdef VERTEX", "#ifdef FRAGMENT", the position or
// the colour output (each followed by its statement's ";" and more text) is missing.
bool PatchGlslFog(std::string& text, int fogMode);
