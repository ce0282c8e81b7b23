#pragma once

// The shader keyword registry: names of program variants turned into bit indices, and the global
// keyword mask that holds the keywords enabled for the whole scene. Sub-programs carry a mask of
// the keywords they were compiled for; the variant whose mask fits the global mask is chosen.
//
// A mask is 32 bits wide, so there are 31 indices of their own (0-30); every name registered
// after them gets 31, and all such names share bit 31. Names are compared exactly (case matters).
//
// Main thread only: the registry and the global mask have no lock.

#include <cstdint>
#include <string>

typedef uint32_t ShaderKeywordSet;

enum
{
    // Indices 0-30 are names of their own; every name beyond them shares the last bit.
    kShaderKeywordOverflowIndex = 31,
    kMaxShaderKeywordNames = 31,
};

// The 15 keywords every registry starts with, at these indices; the render loops, lights,
// shadows and lightmaps switch them.
enum PredefinedShaderKeyword
{
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordDirectionalCookie = 2,
    kKeywordPoint = 3,
    kKeywordPointCookie = 4,
    kKeywordShadowsOff = 5,
    kKeywordShadowsDepth = 6,
    kKeywordShadowsScreen = 7,
    kKeywordShadowsCube = 8,
    kKeywordShadowsSoft = 9,
    kKeywordShadowsNative = 10,
    kKeywordLightmapOff = 11,
    kKeywordLightmapOn = 12,
    kKeywordVertexLightOn = 13,
    kKeywordSoftParticlesOn = 14,
    kPredefinedShaderKeywordCount = 15,
};

// The index of a keyword name: a registered name returns its index; a new name is registered
// with the next free index while fewer than 31 are registered, else it gets 31 (and is not kept).
int GetShaderKeywordIndex(const std::string& name);

// The bit of a keyword index in a mask (overflow indices share bit 31).
inline ShaderKeywordSet ShaderKeywordBit(int index)
{
    return ShaderKeywordSet(1) << (static_cast<uint32_t>(index) & 31u);
}

// The registered name of an index, or an empty string for 31 and for indices not given out.
std::string GetShaderKeywordName(int index);
// How many names have an index of their own (15 after the first use, at most 31).
int GetShaderKeywordCount();

// The keywords enabled for the whole scene; all clear at start.
ShaderKeywordSet GetGlobalShaderKeywords();
void SetGlobalShaderKeywords(ShaderKeywordSet mask);

void EnableShaderKeyword(const std::string& name);
void DisableShaderKeyword(const std::string& name);
void EnableShaderKeyword(int index);
void DisableShaderKeyword(int index);
bool IsShaderKeywordEnabled(const std::string& name);
bool IsShaderKeywordEnabled(int index);

// Engine shut-down (and tests): forgets every registered name and clears the global mask; the
// next use starts again from the 15 predefined keywords.
void CleanupShaderKeywords();
