#pragma once

// How the shader language finds another shader by name (a fallback, a dependency, a "UsePass")
// without knowing the asset layer above it. The asset layer installs the lookup when it starts;
// until then, and for names it does not know, the answer is no shader.
//
// A lookup may parse the named shader on demand. The installer guards cycles: a shader that is
// being parsed is answered with the default shader's IntShader, never with itself.
//
// Main thread only.

#include <string>

class IntShader;

struct ShaderLookupResult
{
    IntShader* shader = nullptr; // owned by the asset layer; null when not found
    int instanceID = 0;          // of the Shader asset; 0 when not found
};

typedef ShaderLookupResult (*FindShaderByNameFunc)(const std::string& name);

// Null removes the lookup.
void SetFindShaderByName(FindShaderByNameFunc find);
ShaderLookupResult FindShaderByName(const std::string& name);
