#pragma once

// Vertex shaders that stand in for the fixed-function pipeline on Direct3D 9: each fixed-function
// key (FixedFunctionKeyD3D9.h) gets one vs_2_0 shader, linked from a library of 28 assembly
// fragments. A fragment names the vertex inputs it reads, the named values it reads and writes,
// the constant groups it uses and the fragments it depends on; the linker orders the fragments,
// gives the twelve temporaries to the named values by lifetime and writes the shader text.
//
// Main thread only (the cache belongs to the device).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace D3D9
{
class Device;
class VertexShader;
} // namespace D3D9

// Constant groups a generated shader reads; the fixed-function state uploads only these.
enum FixedFunctionConstantGroup : uint32_t
{
    kConstantsClipMatrix = 0x1,       // c0-c3
    kConstantsEyeMatrix = 0x2,        // c4-c7
    kConstantsNormalMatrix = 0x4,     // c8-c10
    kConstantsTextureMatrices = 0x8,  // c12 + 4 x unit
    kConstantsAmbient = 0x10,         // c44: ambient and emissive
    kConstantsColorMaterial = 0x20,   // c57: ambient light for colour material
    kConstantsNumbers = 0x40,         // c45: (0, 4, 1, 0.5)
    kConstantsMaterialDiffuse = 0x80, // c46
    kConstantsMaterialSpecular = 0x100, // c47: specular colour and shininess
    kConstantsLights = 0x200,         // c48, c60 on, i0-i2
};

enum
{
    kShaderFragmentCount = 28,
    kMaxFragmentListEntries = 32,
};

// The fragments a shader is linked from, dependencies first, each (fragment, parameter) once.
class FragmentList
{
public:
    struct Entry
    {
        int fragment = 0;
        bool hasParameter = false;
        std::string parameter;
        int parameterIndex = -1;
    };

    // Adds the fragment after its dependencies; false when the list is full or the fragment unknown.
    bool Add(int fragment, const char* parameter = nullptr, int parameterIndex = -1);
    const std::vector<Entry>& GetEntries() const { return m_Entries; }

private:
    std::vector<Entry> m_Entries;
};

// The vs_2_0 text of the fragments and the union of their constant groups; false when the
// fragments cannot be linked (a value read before it is written, too few temporaries).
bool LinkFragments(const FragmentList& fragments, std::string& outText, uint32_t& outConstantGroups);

// The fragments of a fixed-function key, in the order the shader runs them.
bool AddFragmentsForKey(uint64_t key, FragmentList& outFragments);

// The generated shaders by key. A key whose shader cannot be built is cached as null, so it is
// built only once.
class FixedFunctionShaderCache
{
public:
    FixedFunctionShaderCache() = default;
    ~FixedFunctionShaderCache();
    FixedFunctionShaderCache(const FixedFunctionShaderCache&) = delete;
    FixedFunctionShaderCache& operator=(const FixedFunctionShaderCache&) = delete;

    // The shader of the key (null when it cannot be made) and its constant groups.
    D3D9::VertexShader* GetFixedFunctionShader(uint64_t key, D3D9::Device& device, uint32_t& outConstantGroups);
    // Releases every shader (device destruction).
    void ReleaseFixedFunctionShaders();

    // The linked text of a cached key; empty when the key was not built.
    std::string GetText(uint64_t key) const;
    size_t GetBuildCount() const { return m_BuildCount; }

private:
    struct Entry
    {
        D3D9::VertexShader* shader = nullptr;
        uint32_t constantGroups = 0;
        std::string text;
    };
    std::map<uint64_t, Entry> m_Shaders;
    size_t m_BuildCount = 0;
};
