/*
 * Keeps one replaceable function pointer and forwards name lookups to it.
 */
#include "External/korvex/Library/ShaderLookup.h"

namespace
{
FindShaderByNameFunc s_FindShaderByName = nullptr;
}

void SetFindShaderByName(FindShaderByNameFunc find)
{
    s_FindShaderByName = find;
}

ShaderLookupResult FindShaderByName(const std::string& name)
{
    if (s_FindShaderByName == nullptr)
        return ShaderLookupResult();
    ShaderLookupResult result = s_FindShaderByName(name);
    // Returning a fresh result keeps instanceID at 0 whenever there is no shader.
    if (result.shader == nullptr)
        return ShaderLookupResult();
    return result;
}
