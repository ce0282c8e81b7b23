/*
 * Holds a shader's alternatives and settles which one each render path draws with. ResolveFallback
 * appends the fallback's subshaders, ResolveDependencies then removes the unsupported ones, and
 * ChooseSubShaders fills one index per path. Those indices point into the subshader list, so the
 * choice must be made again whenever the list changes. The level-of-detail limit is the shader's
 * own or else the global one, whose changes are announced through a callback.
 */
#include "External/korvex/Library/IntShader.h"

#include "External/korvex/Library/ShaderLookup.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/ShaderTextVocabulary.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The largest 32-bit int, so no subshader's level of detail can exceed it.
const int kNoLODLimit = 2147483647;
int s_GlobalMaximumLOD = kNoLODLimit;
GlobalShaderLODChangedFunc s_GlobalLODChanged = nullptr;

// Indexed by IntShader::RenderPath, so the order must follow that enum.
const int kRenderPathBit[IntShader::kRenderPathCount] = {kRenderPathBitVertexLit, kRenderPathBitVertexLitLightmap,
                                                          kRenderPathBitForward, kRenderPathBitPrePass};
} // namespace

int GetGlobalMaximumShaderLOD()
{
    return s_GlobalMaximumLOD;
}

void SetGlobalMaximumShaderLOD(int limit)
{
    if (limit == s_GlobalMaximumLOD)
        return;
    // Stored before the call, so that a hook which runs ChooseSubShaders sees the new limit.
    s_GlobalMaximumLOD = limit;
    if (s_GlobalLODChanged != nullptr)
        s_GlobalLODChanged();
}

void SetGlobalShaderLODChangedCallback(GlobalShaderLODChangedFunc callback)
{
    s_GlobalLODChanged = callback;
}

IntShader::IntShader() : m_DefaultProperties(new PropertySheet())
{
}

// Defined here because the header only declares SubShader, and unique_ptr needs the complete type
// to delete it.
IntShader::~IntShader() = default;

void IntShader::AddSubShader(std::unique_ptr<SubShader> subShader)
{
    m_SubShaders.push_back(std::move(subShader));
}

SubShader* IntShader::GetSubShaderForPath(int renderPath) const
{
    // The range test comes first, since it guards the array read that follows it.
    if (renderPath < 0 || renderPath >= kRenderPathCount || m_PathSubShader[renderPath] == -1)
        return nullptr;
    return m_SubShaders[m_PathSubShader[renderPath]].get();
}

void IntShader::SetMaximumLOD(int limit)
{
    if (limit == m_LODLimit)
        return;
    m_LODLimit = limit;
    ChooseSubShaders();
}

std::unique_ptr<PropertySheet> IntShader::MakeProperties() const
{
    return std::unique_ptr<PropertySheet>(new PropertySheet(*m_DefaultProperties));
}

void IntShader::AddDependency(const std::string& name, const std::string& shaderName)
{
    m_Dependencies.emplace_back(name, shaderName);
}

const std::string* IntShader::FindDependency(const std::string& name) const
{
    for (const Dependency& dependency : m_Dependencies)
        if (dependency.first == name)
            return &dependency.second;
    return nullptr;
}

int IntShader::GetTag(int tagID, bool firstSubShaderOnly) const
{
    const size_t searched = firstSubShaderOnly ? (m_SubShaders.empty() ? 0 : 1) : m_SubShaders.size();
    for (size_t index = 0; index < searched; ++index)
    {
        const int value = m_SubShaders[index]->GetTag(tagID);
        if (value != -1)
            return value;
    }
    return -1;
}

void IntShader::ResolveFallback(const std::string& shaderName)
{
    if (m_FallbackName.empty())
        return;
    const ShaderLookupResult found = FindShaderByName(m_FallbackName);
    if (found.shader == nullptr)
    {
        PrintToConsole("Shader '%s': fallback shader '%s' not found\n", shaderName.c_str(), m_FallbackName.c_str());
        return;
    }
    // Counted before appending: a lookup that answers with this very shader must not make the
    // walk chase its own copies.
    const int count = found.shader->GetSubShaderCount();
    // Appended copies get higher indices than the shader's own subshaders, so the lowest-index
    // search in ChooseSubShaders prefers the shader's own. Removing one here later leaves the
    // fallback's list as it was.
    for (int index = 0; index < count; ++index)
        AddSubShader(std::unique_ptr<SubShader>(new SubShader(found.shader->GetSubShader(index))));
    m_UsedShaders.push_back(found.instanceID);
}

void IntShader::ResolveDependencies(const std::string& shaderName)
{
    // A missing dependency is reported and skipped; the build goes on.
    for (const Dependency& dependency : m_Dependencies)
    {
        const ShaderLookupResult found = FindShaderByName(dependency.second);
        if (found.shader != nullptr)
            m_UsedShaders.push_back(found.instanceID);
        else
            PrintToConsole("Shader '%s': dependency '%s' shader '%s' not found\n", shaderName.c_str(),
                           dependency.first.c_str(), dependency.second.c_str());
    }

    // Runs after the fallback's subshaders were appended, so they are tested too. Walking
    // backwards means that an erase shifts only entries already visited.
    for (size_t index = m_SubShaders.size(); index-- > 0;)
        if (!m_SubShaders[index]->IsSupported(m_DefaultProperties.get()))
            m_SubShaders.erase(m_SubShaders.begin() + static_cast<std::ptrdiff_t>(index));

    ChannelBindings scratch;
    for (const std::unique_ptr<SubShader>& subShader : m_SubShaders)
        subShader->MergeChannelBindings(scratch, m_DefaultProperties.get());
}

void IntShader::ChooseSubShaders()
{
    // The path bits tested below come from this step, so it must run first.
    for (const std::unique_ptr<SubShader>& subShader : m_SubShaders)
        subShader->ComputeRenderPaths();

    const int limit = m_LODLimit == -1 ? s_GlobalMaximumLOD : m_LODLimit;
    for (int path = 0; path < kRenderPathCount; ++path)
    {
        m_PathSubShader[path] = -1;
        // The first match wins, without sorting: levels 600, 300 and 100 under a limit of 400 give
        // index 1, provided that subshader supports the path.
        for (size_t index = 0; index < m_SubShaders.size(); ++index)
        {
            const SubShader& subShader = *m_SubShaders[index];
            if (subShader.GetLOD() <= limit && (subShader.GetRenderPaths() & kRenderPathBit[path]) != 0)
            {
                m_PathSubShader[path] = static_cast<int>(index);
                break;
            }
        }
        // A path is used only when no cheaper path found an earlier (better) alternative; the
        // lightmapped vertex-lit path stands on its own.
        if (path == kPathVertexLitLightmap || m_PathSubShader[path] == -1)
            continue;
        // Lower-numbered paths are already settled, and one that was reset to -1 no longer counts.
        // If vertex-lit chose 0 and forward found 2, forward is reset; if both found 0, forward
        // stays.
        for (int cheaper = 0; cheaper < path; ++cheaper)
        {
            if (m_PathSubShader[cheaper] != -1 && m_PathSubShader[cheaper] < m_PathSubShader[path])
            {
                m_PathSubShader[path] = -1;
                break;
            }
        }
    }

    // Reset first, so that values from an earlier choice do not survive when the tags or all
    // subshaders are gone.
    m_Queue = kQueueGeometry;
    m_IgnoreProjector = false;
    if (m_SubShaders.empty())
        return;
    const SubShader& first = *m_SubShaders[0];
    // Read from subshader 0 even when the render paths chose others. An unknown queue name is
    // reported and leaves the geometry queue.
    const int queueValue = first.GetTag(GetShaderTagID("QUEUE"));
    if (queueValue != -1)
    {
        const std::string& text = GetShaderTagName(queueValue);
        int queue = kQueueGeometry;
        if (ParseRenderQueue(text.c_str(), queue))
            m_Queue = queue;
        else
            ErrorString("Undefined Queue: '" + text + "'");
    }
    const int ignoreProjector = first.GetTag(GetShaderTagID("IGNOREPROJECTOR"));
    // Tag values are compared as IDs; a missing tag counts as false.
    m_IgnoreProjector = ignoreProjector != -1 && ignoreProjector == GetShaderTagID("true");
}
