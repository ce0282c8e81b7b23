#pragma once

// Per-object light selection: for every object a render loop draws with lights, which of the
// level's lights reach it and how: as per-pixel lights (one additive pass each), up to four
// per-vertex lights evaluated in the base pass, folded into spherical-harmonics (SH) ambient, or
// as the object's main directional light; then the device state that decision needs (the
// forward base pass's built-in values, or fixed-function device lights for vertex-lit drawing).
//
// The object is the scene node of a renderer that a camera saw: its cached world bounds and
// layer, and its slot's world matrix, inverse scale and local bounds.
//
// Results go into caller-owned buffers that are reused between objects; the scratch buffer's
// used size is restored before each call returns. Main thread only.

#include <cstdint>
#include <cstring>

#include "Runtime/Camera/GrowableByteBuffer.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Light;
class LightManager;
struct SceneNode;

// One object's lights. Written to the output buffer followed directly by pixelLightCount
// per-pixel light pointers and then vertexLightCount per-vertex light pointers.
struct ForwardLightsBlock
{
    // L0..L8, each red, green, blue.
    float sh[27];
    const Light* mainLight;
    int32_t pixelLightCount;
    int32_t vertexLightCount;
    float lastPixelFade;  // 1: no fade
    float lastVertexFade; // 1: no fade

    const Light* const* GetLights() const { return reinterpret_cast<const Light* const*>(this + 1); }
    // The size of the block with its light list.
    size_t GetTotalSize() const { return sizeof(ForwardLightsBlock) + (pixelLightCount + vertexLightCount) * sizeof(Light*); }
};

// A candidate light with its sort key; the scratch buffer holds these during selection.
struct LightCandidate
{
    const Light* light;
    float key;
};

// Every light that can reach the object, appended to the scratch buffer sorted by decreasing key
// (importance, +1000 for important lights, −1000 for not-important ones). Returns the count.
int CollectLightsForObject(const LightManager& manager, const SceneNode& object, bool isLightmapped,
                           GrowableByteBuffer& scratch);
// Luminance × intensity; directional ×16 with shadows, others × the approximate attenuation at
// the object's centre.
float GetLightImportance(const Light& light, const Vector3f& objectCenter);
// Appends one ForwardLightsBlock with its light list to `output`.
void SelectLightsForObject(const LightManager& manager, const SceneNode& object, bool isLightmapped,
                           bool vertexLitOnly, int maxPixelLights, bool noPixelLights, const ColorRGBAf& ambient,
                           GrowableByteBuffer& output, GrowableByteBuffer& scratch);
// Adds the light's contribution at the object to the block's SH coefficients.
void AddLightToSH(const Light& light, const SceneNode& object, ForwardLightsBlock& block, float weight);
// SH constants, the four vertex lights (and "VERTEXLIGHT_ON"), and the main light's values.
void SetupForwardBaseLights(const ForwardLightsBlock& block);
// The built-in values of one per-pixel light.
void SetupPixelLightShaderValues(const Light& light, float fade);

// Appends a vertex-light block: an int32 count n (and 4 bytes of padding), then the n most
// important lights' pointers (n at most 8 and the device's fixed-function light count). Blocks
// are multiples of 8 bytes, so in a buffer that holds only such blocks each one is aligned.
void CollectVertexLitLights(const LightManager& manager, const SceneNode& object, bool isLightmapped,
                            GrowableByteBuffer& output, GrowableByteBuffer& scratch);
// Reads back a block written by CollectVertexLitLights.
inline int32_t GetVertexLitLightCount(const GrowableByteBuffer& buffer, size_t offset)
{
    int32_t count;
    std::memcpy(&count, buffer.GetData() + offset, sizeof(count));
    return count;
}
inline Light* const* GetVertexLitLights(const GrowableByteBuffer& buffer, size_t offset)
{
    return reinterpret_cast<Light* const*>(buffer.GetData() + offset + sizeof(int32_t) * 2);
}
// Puts min(device light count, count) lights on the device from index 0, the rest switched off.
void SetupObjectDeviceLights(int count, Light* const* lights);
