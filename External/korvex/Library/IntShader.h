#pragma once

// A parsed shader: its alternatives (subshaders) in text order followed by those of its fallback,
// which alternative each render path uses, its render queue and its default property values. The
// builder makes one per parse of a shader text; the Shader asset owns it and re-chooses the
// alternatives when the device or a level-of-detail limit changes.
//
// Main thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"

class SubShader;

class IntShader
{
public:
    enum RenderPath
    {
        kPathVertexLit = 0,
        kPathVertexLitLightmap = 1,
        kPathForward = 2,
        kPathPrePass = 3,
        kRenderPathCount = 4,
    };

    IntShader();
    ~IntShader();
    IntShader(const IntShader&) = delete;
    IntShader& operator=(const IntShader&) = delete;

    // Takes ownership.
    void AddSubShader(std::unique_ptr<SubShader> subShader);
    int GetSubShaderCount() const { return static_cast<int>(m_SubShaders.size()); }
    SubShader& GetSubShader(int index) const { return *m_SubShaders[index]; }

    // The index of the subshader a render path uses, or -1 (after ChooseSubShaders).
    int GetSubShaderIndex(int renderPath) const { return m_PathSubShader[renderPath]; }
    // That subshader, or null.
    SubShader* GetSubShaderForPath(int renderPath) const;
    int GetQueue() const { return m_Queue; }
    bool GetIgnoreProjector() const { return m_IgnoreProjector; }

    // -1: the global limit applies.
    int GetLODLimit() const { return m_LODLimit; }
    // Stores a new limit and re-chooses.
    void SetMaximumLOD(int limit);

    PropertySheet& GetDefaultProperties() { return *m_DefaultProperties; }
    const PropertySheet& GetDefaultProperties() const { return *m_DefaultProperties; }
    // A material's starting sheet: a copy of the defaults.
    std::unique_ptr<PropertySheet> MakeProperties() const;

    const std::string& GetFallbackName() const { return m_FallbackName; }
    void SetFallbackName(const std::string& name) { m_FallbackName = name; }

    typedef std::pair<std::string, std::string> Dependency; // (dependency name, shader name)
    void AddDependency(const std::string& name, const std::string& shaderName);
    const std::vector<Dependency>& GetDependencies() const { return m_Dependencies; }
    // The shader name of the dependency called exactly `name`, or null.
    const std::string* FindDependency(const std::string& name) const;

    // Instance IDs of the Shader assets this one uses: fallback, dependencies, "UsePass" shaders.
    const std::vector<int>& GetUsedShaders() const { return m_UsedShaders; }
    void AddUsedShader(int instanceID) { m_UsedShaders.push_back(instanceID); }

    // The value's tag ID for a tag key of the first subshader, or of the first subshader that has
    // the key; -1 when none has.
    int GetTag(int tagID, bool firstSubShaderOnly) const;

    // The builder calls these once, in this order, after all subshaders are built. `shaderName`
    // is the name of the shader being built, for the console messages.
    void ResolveFallback(const std::string& shaderName);
    void ResolveDependencies(const std::string& shaderName);

    // Classifies the subshaders and picks one per render path under the level-of-detail limit;
    // sets the queue (from the first subshader's "Queue" tag) and ignoreProjector.
    void ChooseSubShaders();

private:
    std::vector<std::unique_ptr<SubShader>> m_SubShaders;
    int m_PathSubShader[kRenderPathCount] = {-1, -1, -1, -1};
    int m_Queue = 2000;
    int m_LODLimit = -1;
    bool m_IgnoreProjector = false;
    std::unique_ptr<PropertySheet> m_DefaultProperties;
    std::string m_FallbackName;
    std::vector<Dependency> m_Dependencies;
    std::vector<int> m_UsedShaders;
};

// The level-of-detail limit of shaders without their own; 2147483647 at start.
int GetGlobalMaximumShaderLOD();
// Stores the limit; when it changed, calls the installed hook (the Shader asset re-chooses the
// subshaders of every shader there).
void SetGlobalMaximumShaderLOD(int limit);
typedef void (*GlobalShaderLODChangedFunc)();
void SetGlobalShaderLODChangedCallback(GlobalShaderLODChangedFunc callback);
