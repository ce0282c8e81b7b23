#pragma once

// One alternative of a shader: its passes in order, its tags, its level of detail and the vertex
// channels its passes need. IntShader chooses among its subshaders per render path. Passes are
// shared by reference count, so a subshader copied for a fallback holds the same passes.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "External/korvex/Library/Pass.h"
#include "Runtime/GfxDevice/ChannelBindings.h"

class PropertySheet;

// Bits of SubShader::GetRenderPaths, one per render path (IntShader::RenderPath).
enum RenderPathBits
{
    kRenderPathBitVertexLit = 1 << 0,
    kRenderPathBitVertexLitLightmap = 1 << 1,
    kRenderPathBitForward = 1 << 2,
    kRenderPathBitPrePass = 1 << 3,
};

class SubShader
{
public:
    // No passes, lod 0, masks and flags clear.
    SubShader();
    // For fallbacks: the passes are shared, tags, channels and lod copied; every pass counts as
    // runnable again, and the render paths and flags wait for the next classification.
    SubShader(const SubShader& other);
    SubShader& operator=(const SubShader&) = delete;
    // Releases the passes.
    ~SubShader();

    // Takes one more reference to the pass.
    void AddPass(Pass* pass);
    // The same, in front of every other pass: it becomes pass 0 and counts as runnable.
    void InsertPassAtFront(Pass* pass);
    int GetTotalPassCount() const { return static_cast<int>(m_Passes.size()); }
    // The passes that can run (shadow passes the device cannot run stay in the list but are not
    // counted).
    int GetValidPassCount() const { return m_PassCount; }
    Pass& GetPass(int index) const { return *m_Passes[index]; }

    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    void SetTag(int key, int value) { m_Tags[key] = value; }
    // The value's tag ID, or -1.
    int GetTag(int key) const;

    int GetLOD() const { return m_LOD; }
    void SetLOD(int lod) { m_LOD = lod; }
    const ChannelBindings& GetChannels() const { return m_Channels; }

    // Whether the device can run this alternative; drops the passes it can do without (see the
    // definition). Called once, with the shader's default properties.
    bool IsSupported(const PropertySheet* properties);
    // Classifies the passes by light mode into render paths and the forward-add flags.
    void ComputeRenderPaths();
    // Rebuilds the subshader's channels from its passes and merges them into `target`.
    void MergeChannelBindings(ChannelBindings& target, const PropertySheet* properties);
    // Appends, with one more reference each, the passes named exactly `name`.
    void CollectPassesByName(const std::string& name, std::vector<Pass*>& outPasses) const;

    uint32_t GetRenderPaths() const { return m_RenderPaths; }
    bool HasForwardAdd() const { return m_HasForwardAdd; }
    bool ForwardAddUsesShadows() const { return m_ForwardAddUsesShadows; }
    // Only shadow caster or collector passes could stay.
    bool IsShadowPassesOnly() const { return m_ShadowPassesOnly; }

private:
    std::vector<Pass*> m_Passes; // one reference each
    int m_PassCount = 0;
    ShaderTagMap m_Tags;
    ChannelBindings m_Channels;
    int m_LOD = 0;
    uint32_t m_RenderPaths = 0;
    bool m_HasForwardAdd = false;
    bool m_ForwardAddUsesShadows = false;
    bool m_ShadowPassesOnly = false;
};
