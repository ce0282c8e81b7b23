/*
 * Holds the passes of one shader alternative and works out whether the device can run them and
 * which render paths they serve. IsSupported may remove passes, so ComputeRenderPaths and
 * MergeChannelBindings describe the final list only when they run after it. Those two start from
 * cleared results and can be repeated, while IsSupported changes the list and the count for good.
 */
#include "External/korvex/Library/SubShader.h"

#include "External/korvex/Library/ShaderTags.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

SubShader::SubShader() = default;

SubShader::SubShader(const SubShader& other)
    : m_Passes(other.m_Passes), m_PassCount(static_cast<int>(other.m_Passes.size())), m_Tags(other.m_Tags),
      m_Channels(other.m_Channels), m_LOD(other.m_LOD)
{
    // The copied vector holds bare pointers, so each needs its own reference to balance the
    // Release in the destructor.
    for (Pass* pass : m_Passes)
        pass->Retain();
}

SubShader::~SubShader()
{
    for (Pass* pass : m_Passes)
        pass->Release();
}

void SubShader::AddPass(Pass* pass)
{
    pass->Retain();
    m_Passes.push_back(pass);
    ++m_PassCount;
}

void SubShader::InsertPassAtFront(Pass* pass)
{
    pass->Retain();
    m_Passes.insert(m_Passes.begin(), pass);
    ++m_PassCount;
}

int SubShader::GetTag(int key) const
{
    auto found = m_Tags.find(key);
    return found != m_Tags.end() ? found->second : -1;
}

bool SubShader::IsSupported(const PropertySheet* properties)
{
    const int lightModeTag = GetShaderTagID("LIGHTMODE");
    const int shadowCaster = GetShaderTagID("SHADOWCASTER");
    const int shadowCollector = GetShaderTagID("SHADOWCOLLECTOR");
    const int vertexLMRGBM = GetShaderTagID("VertexLMRGBM");
    const auto isShadowPass = [&](const Pass& pass) {
        const int lightMode = pass.GetTag(lightModeTag);
        return lightMode == shadowCaster || lightMode == shadowCollector;
    };

    bool droppedPasses = false;
    // The index moves only when a pass stays: dropping B from A, B, C puts C at index 1, which is
    // tested next.
    for (size_t index = 0; index < m_Passes.size();)
    {
        Pass* pass = m_Passes[index];
        if (pass->IsSupported(properties))
        {
            ++index;
            continue;
        }
        if (isShadowPass(*pass))
        {
            // Shadow passes stay in the list: the shadow code tests them itself.
            --m_PassCount;
            ++index;
            continue;
        }
        // With fixed-function combiners, one unsupported ordinary pass rejects the whole
        // subshader, and only a VertexLMRGBM pass can be dropped. Without them the pass is dropped
        // and the decision waits until the loop ends.
        if (gGraphicsCaps.hasFixedFunctionCombiners)
        {
            if (pass->GetTag(lightModeTag) != vertexLMRGBM)
                return false;
        }
        else
        {
            droppedPasses = true;
        }
        m_Passes.erase(m_Passes.begin() + static_cast<std::ptrdiff_t>(index));
        pass->Release();
        --m_PassCount;
    }

    // Without a fixed-function pipeline, a subshader whose every pass is a shadow pass the device
    // cannot run would count as supported while it can neither draw nor cast: a shader left with
    // only such a subshader would draw nothing and never fall to the default shader's colour.
    if (!droppedPasses)
        return gGraphicsCaps.hasFixedFunctionCombiners || m_Passes.empty() || m_PassCount > 0;
    if (m_Passes.empty())
        return false;
    // After a drop, the rest is accepted only if it consists of shadow passes. A failed colour
    // pass plus a shadow caster is kept and marked, but a failed pass beside a runnable ordinary
    // one rejects the subshader.
    for (Pass* pass : m_Passes)
        if (!isShadowPass(*pass))
            return false;
    m_ShadowPassesOnly = true;
    return true;
}

void SubShader::ComputeRenderPaths()
{
    m_RenderPaths = 0;
    m_HasForwardAdd = false;
    m_ForwardAddUsesShadows = false;
    bool hasAlwaysPass = false;
    for (Pass* pass : m_Passes)
    {
        switch (pass->ComputeLightMode())
        {
        case kLightModeAlways:
            hasAlwaysPass = true;
            break;
        case kLightModeVertex:
            m_RenderPaths |= kRenderPathBitVertexLit;
            break;
        case kLightModeVertexLM:
        case kLightModeVertexLMRGBM:
            m_RenderPaths |= kRenderPathBitVertexLitLightmap;
            break;
        case kLightModeForwardBase:
            m_RenderPaths |= kRenderPathBitForward;
            break;
        case kLightModeForwardAdd:
            // An additive pass sets no render path bit, so it does not prevent the fallback for
            // Always passes below.
            m_HasForwardAdd = true;
            if (pass->UsesShadowKeywords())
                m_ForwardAddUsesShadows = true;
            break;
        case kLightModePrePassBase:
        case kLightModePrePassFinal:
            m_RenderPaths |= kRenderPathBitPrePass;
            break;
        default: // shadow passes serve no render path of their own
            break;
        }
    }
    // Always passes decide the paths only when no other pass set a bit: alone they give 1 | 4 = 5,
    // beside a ForwardBase pass the result stays 4.
    if (m_RenderPaths == 0 && hasAlwaysPass)
        m_RenderPaths = kRenderPathBitVertexLit | kRenderPathBitForward;
}

void SubShader::MergeChannelBindings(ChannelBindings& target, const PropertySheet* properties)
{
    m_Channels.Clear();
    for (Pass* pass : m_Passes)
        pass->MergeChannelBindings(m_Channels, properties);
    target.Merge(m_Channels);
}

void SubShader::CollectPassesByName(const std::string& name, std::vector<Pass*>& outPasses) const
{
    for (Pass* pass : m_Passes)
    {
        if (pass->GetName() == name)
        {
            // The caller receives this reference and has to release it.
            pass->Retain();
            outPasses.push_back(pass);
        }
    }
}
