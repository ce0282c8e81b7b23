/*
 * Holds one pass's render state, programs, tags and vertex bindings, and puts them on the device.
 * During the build SetProgram installs shared programs, ComputeLightMode packs the tags into a
 * word, and MergeChannelBindings completes the bindings. IsSupported checks the device and creates
 * the texture combiners on the way; ApplyPass sets them when no fragment program is active. The
 * pass is reference counted and holds a reference on each of its programs.
 */
#include "External/korvex/Library/Pass.h"

#include <cstring>

#include "External/korvex/Library/GpuProgramVariants.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The position in this table is the mode's number, so the order must match the light mode
// constants. Names are in upper case because the tag is converted before comparing.
const char* const kLightModeNames[kLightModeCount] = {
    "ALWAYS",      "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD",  "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

std::string UpperASCII(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}
} // namespace

Pass::Pass(int kind) : m_Kind(kind)
{
}

Pass::~Pass()
{
    if (m_Combiners.IsValid())
    {
        // The device can already be gone, in which case there is nothing to ask for the deletion.
        if (GfxDevice* device = GetGfxDevicePointer())
            device->DeleteTextureCombiners(m_Combiners);
    }
    // Released, not deleted: other passes may hold the same set.
    for (GpuProgramVariants*& variants : m_State.programs)
    {
        if (variants != nullptr)
            variants->Release();
        variants = nullptr;
    }
}

void Pass::Release()
{
    if (--m_ReferenceCount == 0)
        delete this;
}

int Pass::GetTag(int key) const
{
    auto found = m_Tags.find(key);
    return found != m_Tags.end() ? found->second : -1;
}

// A null set counts as success and leaves the slot alone. False means the program was refused and
// the slot keeps what it had.
bool Pass::SetProgram(int slot, GpuProgramVariants* variants, ChannelBindings& passBindings)
{
    if (variants == nullptr)
        return true;
    if (slot != kProgramSlotVertex && slot != kProgramSlotFragment)
    {
        ErrorString("Invalid program slot");
        return false;
    }
    if (!variants->IsValid())
    {
        m_State.programFailed = true;
        return false;
    }
    // Retained before the old set is released: if the slot already holds this very set with a
    // count of 1, the other order would delete it.
    variants->Retain();
    if (m_State.programs[slot] != nullptr)
        m_State.programs[slot]->Release();
    m_State.programs[slot] = variants;
    variants->MergeChannelBindings(passBindings);
    return true;
}

int Pass::ComputeLightMode()
{
    int lightMode;
    const int lightModeValue = GetTag(GetShaderTagID("LIGHTMODE"));
    if (lightModeValue == -1)
    {
        // Without a tag, the pass's lighting state decides the mode.
        lightMode = m_State.lighting ? kLightModeVertex : kLightModeAlways;
    }
    else
    {
        const std::string value = UpperASCII(GetShaderTagName(lightModeValue));
        lightMode = -1;
        for (int mode = 0; mode < kLightModeCount; ++mode)
            if (value == kLightModeNames[mode])
                lightMode = mode;
        if (lightMode == -1)
        {
            // An unknown mode is reported but not fatal: the pass goes on as "always".
            ErrorString("Invalid lightMode: " + GetShaderTagName(lightModeValue));
            lightMode = kLightModeAlways;
        }
    }

    int options = 0;
    const int optionsValue = GetTag(GetShaderTagID("REQUIREOPTIONS"));
    // A substring search, so the tag may name several options.
    if (optionsValue != -1 && UpperASCII(GetShaderTagName(optionsValue)).find("SOFTVEGETATION") != std::string::npos)
        options |= kPassOptionSoftVegetation;

    // The mode fills the upper 16 bits and the options the lower: FORWARDADD, entry 5, gives
    // 327680 plus the option bits.
    m_LightModeWord = lightMode * 65536 + options;
    return lightMode;
}

bool Pass::CreateCombiners(const PropertySheet* properties)
{
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr)
        return false;
    // Emptied first, because an earlier attempt that failed leaves its stages behind.
    m_CombinerStages.clear();
    for (const TextureStage& stage : m_TextureStages)
        m_CombinerStages.push_back(stage.MakeCombinerStage(properties));
    // A vertex colour counts as used when lighting, a vertex program, a colour binding or the
    // colour material may supply it.
    const bool usesVertexColor = m_State.lighting || m_State.programs[kProgramSlotVertex] != nullptr ||
                                 m_Channels.GetSourceForTarget(kDrawTargetColor) != -1 ||
                                 m_State.colorMaterial != kColorMatDisabled;
    m_Combiners = device->CreateTextureCombiners(static_cast<int>(m_CombinerStages.size()), m_CombinerStages.data(),
                                                 properties, usesVertexColor, m_State.separateSpecular);
    return m_Combiners.IsValid();
}

// More than a query: for an ordinary pass, success leaves valid combiners in m_Combiners, which
// later calls and ApplyPass reuse.
bool Pass::IsSupported(const PropertySheet* properties)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    if (m_Kind == kPassGrab)
        return caps.hasRenderToTexture && caps.npotSupport > 0;
    if (m_Kind == kPassPlaceholder)
        return false;
    // Without fixed-function combiners, neither half of the pipeline can be left to the device, so
    // both programs must be present.
    if (!caps.hasFixedFunctionCombiners &&
        (m_State.programs[kProgramSlotVertex] == nullptr || m_State.programs[kProgramSlotFragment] == nullptr))
        return false;
    if (!m_State.IsSupported())
        return false;
    if (m_Combiners.IsValid())
        return true;
    return CreateCombiners(properties);
}

namespace
{
Pass::GrabPassFunction s_GrabPassFunction = nullptr;
}

void Pass::SetGrabPassFunction(GrabPassFunction function)
{
    s_GrabPassFunction = function;
}

const ChannelBindings* Pass::ApplyPass(const PropertySheet* properties)
{
    // A grab pass copies the screen into "_GrabTexture" and draws nothing itself.
    if (m_Kind == kPassGrab)
    {
        if (s_GrabPassFunction != nullptr)
            s_GrabPassFunction();
        return nullptr;
    }
    if (m_Kind == kPassPlaceholder)
        return nullptr;
    // The state goes first, because the question below, whether a fragment program is active, is
    // put to the device afterwards.
    m_State.Apply(properties);
    GfxDevice& device = GetGfxDevice();
    if (!device.IsShaderActive(kShaderFragment))
    {
        // A pass applied before it was ever tested still gets its combiners; without them the
        // device would keep the previous pass's texture units.
        if (m_Combiners.IsValid() || CreateCombiners(properties))
            device.SetTextureCombiners(m_Combiners, properties);
    }
    // Points into the pass, so it is valid only while the pass lives.
    return &m_Channels;
}

void Pass::AddTexCoordBindingsForTexGen(ChannelBindings& bindings, FastPropertyName texture, int target,
                                        const PropertySheet* properties) const
{
    int dimension = -1;
    int texGen = -1;
    GetShaderTexEnvInfo(properties, texture, dimension, texGen);
    switch (texGen)
    {
    case kTexGenSphereMap:
    case kTexGenCubeReflect:
    case kTexGenCubeNormal:
        // These modes derive the coordinates from the normal, so the mesh's normals are bound and
        // no texture coordinate is.
        bindings.Bind(kVertexChannelNormal, kDrawTargetNormal);
        break;
    case kTexGenObject:
        // Nothing to add: ComputeChannelBindings has already bound the position.
        break;
    default: // none, eye linear, or a property the sheet does not know
        bindings.Bind(kVertexChannelTexCoord0, target);
        break;
    }
}

// Works out which vertex data the pass needs when its own bindings are empty. Position is bound in
// every case, so the result is never empty.
ChannelBindings Pass::ComputeChannelBindings(const PropertySheet* properties) const
{
    ChannelBindings bindings;
    bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
    if (m_State.lighting)
        bindings.Bind(kVertexChannelNormal, kDrawTargetNormal);
    if (m_State.colorMaterial != kColorMatDisabled)
        bindings.Bind(kVertexChannelColor, kDrawTargetColor);
    for (int stage = 0; stage < GetTextureStageCount(); ++stage)
        AddTexCoordBindingsForTexGen(bindings, m_TextureStages[stage].texture, kDrawTargetTexCoord0 + stage,
                                     properties);

    // With a fragment program but no vertex program, the textures the program reads still need
    // coordinates, as texture stages do.
    GpuProgramVariants* fragment = m_State.programs[kProgramSlotFragment];
    if (fragment != nullptr && m_State.programs[kProgramSlotVertex] == nullptr)
    {
        // All variants are covered, because which one runs is decided later from the global
        // keywords.
        for (int variant = 0; variant < fragment->GetVariantCount(); ++variant)
        {
            const std::vector<GpuProgramParameters::TextureParam>& textures =
                fragment->GetVariant(variant).GetParameters().GetTextureParams();
            for (size_t k = 0; k < textures.size(); ++k)
            {
                FastPropertyName texture;
                // The parameter already carries an interned ID, so it is set directly without a
                // text lookup.
                texture.index = textures[k].propertyID;
                AddTexCoordBindingsForTexGen(bindings, texture, kDrawTargetTexCoord0 + static_cast<int>(k), properties);
            }
        }
    }
    return bindings;
}

void Pass::MergeChannelBindings(ChannelBindings& target, const PropertySheet* properties)
{
    // An empty mask means nothing was bound yet. The computed set includes the position, so a
    // repeated call does not come back here.
    if (m_Channels.GetTargetMask() == 0)
    {
        m_Channels = ComputeChannelBindings(properties);
    }
    else if (m_State.programs[kProgramSlotVertex] != nullptr)
    {
        m_Channels.Unbind(kDrawTargetTexCoord);
    }
    else
    {
        // Fixed function has no unnumbered texture coordinate: give it to every stage that reads
        // plain texture coordinates.
        const int source = m_Channels.GetSourceForTarget(kDrawTargetTexCoord);
        if (source != -1)
        {
            for (int stage = 0; stage < GetTextureStageCount(); ++stage)
            {
                int dimension = -1;
                int texGen = -1;
                GetShaderTexEnvInfo(properties, m_TextureStages[stage].texture, dimension, texGen);
                // With three stages and a sphere map on stage 1, stages 0 and 2 get the source.
                if (texGen == kTexGenDisabled)
                    m_Channels.Bind(source, kDrawTargetTexCoord0 + stage);
            }
        }
        // Removed only now, since the source was read from this binding.
        m_Channels.Unbind(kDrawTargetTexCoord);
    }
    // Merged last, so the target receives the completed bindings.
    target.Merge(m_Channels);
}

// Relies on flags that are computed when SetProgram merges a set's bindings.
bool Pass::UsesShadowKeywords() const
{
    for (const GpuProgramVariants* variants : m_State.programs)
        if (variants != nullptr && variants->UsesShadowKeywords())
            return true;
    return false;
}
