#pragma once

// Draws a list of render objects with shader passes chosen by their light mode: per object a base
// pass with its main directional light, spherical-harmonics ambient and up to four vertex lights,
// one additive pass per further per-pixel light, and for shaders without a forward subshader the
// passes of their vertex-lit subshader. Runs the render-queue callbacks between queues and hands
// consecutive draws with equal state to the draw batcher; additive passes are drawn one at a time.
// One per camera, owned by its RenderLoop; arrays and buffers keep their storage between calls.
//
// Before drawing an opaque list it draws the shadow map of the main directional light its
// receivers share and collects it into a screen-space shadow texture the base passes sample. Each
// further shadowed light of an additive pass whose shader has shadow-receiving variants gets a map
// of its own (a depth map for a spot light, a cube map for a point light), drawn once for all its
// receivers and sampled by their additive passes; lights without one stay unshadowed.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Camera/GrowableByteBuffer.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/Camera/RenderObjectSorting.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/DrawBatcher.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector4.h"

class Light;
class RenderLoop;
class RenderTexture;

class ForwardShaderRenderLoop
{
public:
    // Key bits of this loop's entries: bits 0-7 the pass index, 8-15 the light mode.
    static const uint32_t kFirstPassBit = 1u << 24;
    static const uint32_t kSeveralPassesBit = 1u << 25;

    ForwardShaderRenderLoop();

    // Selects every object's lights, builds one entry per accepted pass, sorts the entries in the
    // list's order and draws them. afterPrePass: the objects the light pre-pass left over.
    void PrepareAndRender(RenderLoop& renderLoop, std::vector<RenderObjectData>& objects, bool isOpaque,
                          bool afterPrePass, RenderTexture* prePassScreenShadow);

    // The entries of the last call in drawing order, and each object's light block.
    const std::vector<RenderPassEntry>& GetPasses() const { return m_Passes; }
    const ForwardLightsBlock& GetLightsOf(int objectIndex) const;

    // Whether a pass of the given light mode draws for an object. Vertex-lit fallback subshaders
    // use ALWAYS and the vertex modes that fit the lightmap; forward ones ALWAYS, FORWARDBASE, and
    // FORWARDADD only with a per-pixel light.
    static bool IsForwardPassUsed(int lightMode, int requiredOptions, int availableOptions, bool hasLightmap,
                                  bool rgbmLightmaps, bool vertexLitFallback, bool hasPixelLights);

private:
    // A shadowed light of the additive passes: its map, sampled through shadowMatrix by the
    // receivers whose bounds it was fitted to; null when the light is drawn unshadowed.
    struct AdditiveShadowLight
    {
        Matrix4x4f shadowMatrix;
        MinMaxBounds receiverBounds;
        const Light* light;
        RenderTexture* shadowTexture;
    };
    struct ObjectData
    {
        float invScale;
        size_t lightsOffset;
        int subShaderIndex;
        bool withinShadowDistance;
    };
    // What a draw depends on; equal consecutive states share one batch.
    struct PassState
    {
        int transformType = -1;
        float invScale = 0.0f;
        const void* material = nullptr;
        const void* shader = nullptr;
        int subShaderIndex = -1;
        int lightMode = 10;
        int passIndex = -1;
        const ForwardLightsBlock* lights = nullptr;
        int receiveShadows = -1;
        int lightmapIndex = -1;
        Vector4f lightmapScaleOffset = Vector4f(0, 0, 0, 0);
        bool Equals(const PassState& other) const;
        // Equal, and every value the pass set-up reads from it the same to the bit: applying
        // one after the other leaves the device as the first left it.
        bool SameInputs(const PassState& other) const;
    };

    void PerformRendering(bool afterPrePass, RenderTexture* prePassScreenShadow);
    void AddAdditiveShadowReceiver(const ForwardLightsBlock& block, const AABB& bounds, float shadowDistance);
    const AdditiveShadowLight* FindAdditiveShadow(const Light& light) const;
    bool IsWithinShadowDistance(const RenderObjectData& object, float shadowDistance) const;
    // A directional light's map comes back collected into screen space; others as drawn.
    RenderTexture* RenderLightShadowMap(const Light& light, Matrix4x4f& outShadowMatrix,
                                        const MinMaxBounds& receiverBounds, bool softShadows, bool dualLightmaps);
    RenderTexture* CollectScreenShadows(RenderTexture* shadowMap, const Light& light, const Matrix4x4f matrices[4],
                                        bool softShadows, bool dualLightmaps);
    const ForwardLightsBlock& BlockAt(size_t offset) const;

    RenderLoop* m_RenderLoop = nullptr;
    std::vector<RenderObjectData>* m_Objects = nullptr;
    std::vector<ObjectData> m_ObjectData;
    GrowableByteBuffer m_LightBuffer;
    GrowableByteBuffer m_SelectionScratch;
    std::vector<RenderPassEntry> m_Passes;
    // The objects within the shadow distance, and the receivers of the main light's shadows.
    std::vector<int32_t> m_ShadowCandidates;
    MinMaxBounds m_ReceiverBounds;
    const Light* m_MainShadowLight = nullptr;
    std::vector<AdditiveShadowLight> m_ShadowLights;
    bool m_ShadowsOn = false;
    ShadowCameraData m_ShadowCameraData;
    DrawBatcher m_Batcher;
};
