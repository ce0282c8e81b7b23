#pragma once

// The parse entry of korvex shader text: runs the scanner (ShaderScanner.h) and the grammar over
// one text and hands back its parse tree (ShaderParseTree.h).
//
// Main thread only; one parse at a time (the scanner and the grammar keep one state for the
// process).

#include <cstddef>
#include <memory>
#include <string>

#include "External/korvex/Library/ShaderParseTree.h"

class ShaderErrors;

// Parses `length` bytes of `text` (any bytes; the text is copied first). `rendererType` is the
// device's renderer kind, which picks the sub-programs kept (kind 0 OpenGL keeps those labelled
// with "opengl", 1 "d3d9", 2 "d3d11", 3 "ps3", 6 "xbox360", 8 "gles"; 4 and 7 keep all, 5 none;
// unlabelled ones are always kept). Problems go to `errors`. Null when the grammar did not accept
// the text; a tree can still come back with errors in the list (the builder refuses it then).
std::unique_ptr<ParsedShader> ParseShader(const char* text, size_t length, int rendererType, ShaderErrors& errors);

// The name after "Shader" in the text parsed most recently, once the grammar has read it; it keeps
// its previous value when a parse fails before the name. Building one shader may parse another,
// so the builder saves and restores it around lookups.
const std::string& GetCurrentShaderName();
void SetCurrentShaderName(const std::string& name);

// How deep blocks and expressions may nest before the parse fails with "memory exhausted": the
// grammar's stack limit, which also bounds its recursion.
const int kMaxShaderParseDepth = 10000;
