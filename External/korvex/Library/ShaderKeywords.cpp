/*
 * Hands out bit indices for keyword names and keeps the mask of the enabled ones. Name and index
 * lookups go through Registry(), which creates the table with the predefined names on first use.
 * The functions that take a name turn it into an index and call those that take an index, so even
 * asking whether a keyword is enabled can register it.
 */
#include "External/korvex/Library/ShaderKeywords.h"

#include <map>
#include <vector>

namespace
{
// The order must match PredefinedShaderKeyword, because the position in this array becomes the
// index.
const char* const kPredefinedKeywordNames[kPredefinedShaderKeywordCount] = {
    "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE",
    "SHADOWS_OFF", "SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_NATIVE",
    "LIGHTMAP_OFF", "LIGHTMAP_ON", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON",
};

// Both containers grow together: names[indices[n]] is n for each registered name n.
struct ShaderKeywordRegistry
{
    std::map<std::string, int> indices;
    std::vector<std::string> names; // by index
};

// Created on first use, so nothing runs before main.
ShaderKeywordRegistry* s_KeywordRegistry = nullptr;
ShaderKeywordSet s_GlobalKeywords = 0;

ShaderKeywordRegistry& Registry()
{
    if (s_KeywordRegistry == nullptr)
    {
        s_KeywordRegistry = new ShaderKeywordRegistry();
        for (int i = 0; i < kPredefinedShaderKeywordCount; ++i)
        {
            s_KeywordRegistry->indices.emplace(kPredefinedKeywordNames[i], i);
            s_KeywordRegistry->names.push_back(kPredefinedKeywordNames[i]);
        }
    }
    return *s_KeywordRegistry;
}
} // namespace

int GetShaderKeywordIndex(const std::string& name)
{
    ShaderKeywordRegistry& registry = Registry();
    auto found = registry.indices.find(name);
    if (found != registry.indices.end())
        return found->second;
    if (static_cast<int>(registry.names.size()) >= kMaxShaderKeywordNames)
        return kShaderKeywordOverflowIndex;
    // The size before the insertion is the next free index: after the 15 predefined names, the
    // first new one gets 15.
    int index = static_cast<int>(registry.names.size());
    registry.indices.emplace(name, index);
    registry.names.push_back(name);
    return index;
}

std::string GetShaderKeywordName(int index)
{
    ShaderKeywordRegistry& registry = Registry();
    if (index < 0 || index >= static_cast<int>(registry.names.size()))
        return std::string();
    return registry.names[index];
}

int GetShaderKeywordCount()
{
    return static_cast<int>(Registry().names.size());
}

ShaderKeywordSet GetGlobalShaderKeywords()
{
    return s_GlobalKeywords;
}

void SetGlobalShaderKeywords(ShaderKeywordSet mask)
{
    s_GlobalKeywords = mask;
}

void EnableShaderKeyword(int index)
{
    s_GlobalKeywords |= ShaderKeywordBit(index);
}

void DisableShaderKeyword(int index)
{
    // Names past the limit share bit 31, so disabling one of them disables them all.
    s_GlobalKeywords &= ~ShaderKeywordBit(index);
}

bool IsShaderKeywordEnabled(int index)
{
    return (s_GlobalKeywords & ShaderKeywordBit(index)) != 0;
}

void EnableShaderKeyword(const std::string& name)
{
    EnableShaderKeyword(GetShaderKeywordIndex(name));
}

void DisableShaderKeyword(const std::string& name)
{
    DisableShaderKeyword(GetShaderKeywordIndex(name));
}

bool IsShaderKeywordEnabled(const std::string& name)
{
    return IsShaderKeywordEnabled(GetShaderKeywordIndex(name));
}

void CleanupShaderKeywords()
{
    // Deleting null does nothing, so this may run before the first use or twice.
    delete s_KeywordRegistry;
    s_KeywordRegistry = nullptr;
    s_GlobalKeywords = 0;
}
