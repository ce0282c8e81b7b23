#pragma once

// One draw set-up of a shader: the render state it sets (ShaderState), the vertex channels it
// needs, its GPU program slots, its fixed-function texture stages with the device combiners made
// from them, its name and tags. Passes are shared between subshaders ("UsePass", fallbacks) by
// reference count and die with their last holder.
//
// Two special kinds: a grab pass copies the screen into a texture instead of drawing, and a
// placeholder is never supported and applies nothing.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "External/korvex/Library/ShaderState.h"
#include "External/korvex/Library/TextureStage.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"

class GpuProgramVariants;
class PropertySheet;

enum PassKind
{
    kPassNormal = 0,
    kPassPlaceholder = 1,
    kPassGrab = 2,
};

// Light modes of passes, as the "LightMode" tag names them.
enum ShaderLightMode
{
    kLightModeAlways = 0,
    kLightModeVertex = 1,
    kLightModeVertexLM = 2,
    kLightModeVertexLMRGBM = 3,
    kLightModeForwardBase = 4,
    kLightModeForwardAdd = 5,
    kLightModePrePassBase = 6,
    kLightModePrePassFinal = 7,
    kLightModeShadowCaster = 8,
    kLightModeShadowCollector = 9,
    kLightModeCount = 10,
};

// Bits of the options half of a pass's light-mode word ("RequireOptions").
enum PassOptions
{
    kPassOptionSoftVegetation = 1,
};

// Keys and values are tag IDs (ShaderTags.h).
typedef std::map<int, int> ShaderTagMap;

class Pass
{
public:
    // Default state, nothing bound, no name, no stages, reference count 1.
    explicit Pass(int kind = kPassNormal);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void Retain() { ++m_ReferenceCount; }
    // The last reference deletes the pass: its combiners on the device, its program slots.
    void Release();
    int GetReferenceCount() const { return m_ReferenceCount; }

    int GetKind() const { return m_Kind; }
    ShaderState& GetState() { return m_State; }
    const ShaderState& GetState() const { return m_State; }
    ChannelBindings& GetChannels() { return m_Channels; }
    const ChannelBindings& GetChannels() const { return m_Channels; }

    // Upper-cased by the grammar; "UsePass" compares it exactly.
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }

    void AddTextureStage(const TextureStage& stage) { m_TextureStages.push_back(stage); }
    int GetTextureStageCount() const { return static_cast<int>(m_TextureStages.size()); }
    const TextureStage& GetTextureStage(int index) const { return m_TextureStages[index]; }

    ShaderTagMap& GetTags() { return m_Tags; }
    const ShaderTagMap& GetTags() const { return m_Tags; }
    void SetTag(int key, int value) { m_Tags[key] = value; }
    // The value's tag ID, or -1.
    int GetTag(int key) const;

    // Puts a variant set into program slot 1 (vertex) or 2 (fragment). Null does nothing and
    // succeeds. A valid set is stored with one more reference and its bindings are merged into
    // `passBindings`; an invalid one (nothing in it for this device, or something it cannot run)
    // marks the pass failed and returns false.
    bool SetProgram(int slot, GpuProgramVariants* variants, ChannelBindings& passBindings);
    GpuProgramVariants* GetProgram(int slot) const { return m_State.programs[slot]; }

    // Reads the "LightMode" and "RequireOptions" tags into the light-mode word and returns the
    // light mode. An unknown light mode is logged and taken as Always.
    int ComputeLightMode();
    int GetLightMode() const { return m_LightModeWord >> 16; }
    int GetLightModeWord() const { return m_LightModeWord; }
    int GetOptions() const { return m_LightModeWord & 0xFFFF; }

    // Whether the device can run the pass with these (the shader's default) properties. The first
    // call on a normal pass makes its texture combiners.
    bool IsSupported(const PropertySheet* properties);

    // Sets the pass's state, programs and (without a fragment program) texture combiners. The
    // bindings to draw with; null for grab passes and placeholders, which draw nothing.
    const ChannelBindings* ApplyPass(const PropertySheet* properties);

    // The bindings the fixed-function pipeline reads for this pass's state and stages.
    ChannelBindings ComputeChannelBindings(const PropertySheet* properties) const;
    // Completes the pass's own bindings (fixed-function ones when nothing is bound; the
    // unnumbered texture coordinate spread over the stages) and merges them into `target`.
    void MergeChannelBindings(ChannelBindings& target, const PropertySheet* properties);

    // A program slot holds a variant compiled for a shadow-receiving keyword.
    bool UsesShadowKeywords() const;

    TextureCombinersHandle GetCombiners() const { return m_Combiners; }

    // Copying the screen for a grab pass needs cameras and render textures, which live above this
    // library; the camera code installs the grab here (null: a grab pass copies nothing).
    typedef void (*GrabPassFunction)();
    static void SetGrabPassFunction(GrabPassFunction function);

private:
    ~Pass();

    // Makes the device combiners of the stages; false when the device cannot express them.
    bool CreateCombiners(const PropertySheet* properties);
    void AddTexCoordBindingsForTexGen(ChannelBindings& bindings, FastPropertyName texture, int target,
                                      const PropertySheet* properties) const;

    int m_Kind;
    ShaderState m_State;
    ChannelBindings m_Channels;
    std::string m_Name;
    std::vector<TextureStage> m_TextureStages;
    // What the combiners were made from; the device keeps a pointer to it while they live.
    std::vector<ShaderCombinerStage> m_CombinerStages;
    TextureCombinersHandle m_Combiners;
    int m_ReferenceCount = 1;
    int m_LightModeWord = 0;
    ShaderTagMap m_Tags;
};
