/*
 * Draws a list of objects in the forward path, with shadows for opaque ones. PrepareAndRender
 * picks a subshader and a block of lights for each object, notes which lights need shadow maps and
 * which bounds receive them, and turns the accepted passes into small sorted entries.
 * PerformRendering then renders the shadow maps, walks the entries and merges neighbours whose
 * PassState matches, running queue callbacks in between. The steps share member lists that
 * PrepareAndRender resets first, and objects, per-object data and shadow candidates all refer to
 * each other by the index in the caller's object list.
 */
#include "Runtime/Camera/ForwardShaderRenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDrawing.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Decides whether two objects are lit alike enough to share a batch. Lights are compared by
// pointer and in order, so the same lights in another order count as different.
bool SameLightBlocks(const ForwardLightsBlock* a, const ForwardLightsBlock* b)
{
    if (a == b)
        return true;
    // Two null blocks were already equal by pointer above, so here exactly one side is null and
    // the fields below can be read without further checks.
    if (a == nullptr || b == nullptr)
        return false;
    if (a->pixelLightCount != b->pixelLightCount || a->vertexLightCount != b->vertexLightCount ||
        a->mainLight != b->mainLight)
        return false;
    // Both kinds of light sit in one array, pixel lights first and vertex lights after them, so a
    // single comparison over the summed count covers both.
    const int count = a->pixelLightCount + a->vertexLightCount;
    if (!std::equal(a->GetLights(), a->GetLights() + count, b->GetLights()))
        return false;
    // A byte comparison: coefficients that differ only in the last bit, or 0.0 against -0.0, split
    // the batch. That costs a draw call but never changes the picture.
    if (std::memcmp(a->sh, b->sh, sizeof(a->sh)) != 0)
        return false;
    // Fades drift a little from object to object, so a difference below 1e-6 still batches.
    // SameInputs asks for exact equality where state is to be reused without being applied again.
    return std::fabs(a->lastPixelFade - b->lastPixelFade) < 1e-6f &&
           std::fabs(a->lastVertexFade - b->lastVertexFade) < 1e-6f;
}

// The result is a bit mask that IsForwardPassUsed holds against the options each pass requires.
int GetAvailablePassOptions()
{
    return IsSoftVegetationOn() ? kPassOptionSoftVegetation : 0;
}

// Lets PrepareAndRender tell light selection when a subshader has no pass that could draw
// additional pixel lights.
bool SubShaderHasForwardAdd(const SubShader& subShader)
{
    const int passCount = subShader.GetValidPassCount();
    for (int p = 0; p < passCount; ++p)
    {
        if (subShader.GetPass(p).GetLightMode() == kLightModeForwardAdd)
            return true;
    }
    return false;
}
} // namespace

// The test for joining the current batch. Everything that feeds the device state of a draw has to
// be compared here; a field left out would let an object be drawn with its neighbour's value.
bool ForwardShaderRenderLoop::PassState::Equals(const PassState& other) const
{
    return transformType == other.transformType && material == other.material && shader == other.shader &&
           subShaderIndex == other.subShaderIndex && lightMode == other.lightMode &&
           passIndex == other.passIndex && receiveShadows == other.receiveShadows &&
           lightmapIndex == other.lightmapIndex && std::fabs(invScale - other.invScale) < 1e-6f &&
           lightmapScaleOffset.x == other.lightmapScaleOffset.x &&
           lightmapScaleOffset.y == other.lightmapScaleOffset.y &&
           lightmapScaleOffset.z == other.lightmapScaleOffset.z &&
           lightmapScaleOffset.w == other.lightmapScaleOffset.w && SameLightBlocks(lights, other.lights);
}

// Stricter than Equals: the values compared there with a tolerance must match exactly, because the
// caller skips applying the state altogether.
bool ForwardShaderRenderLoop::PassState::SameInputs(const PassState& other) const
{
    if (!Equals(other) || invScale != other.invScale)
        return false;
    // Once Equals has passed, the blocks are either the same pointer, null included, or both
    // non-null, so the reads below need no null check.
    if (lights == other.lights)
        return true;
    return lights->lastPixelFade == other.lights->lastPixelFade &&
           lights->lastVertexFade == other.lights->lastVertexFade;
}

ForwardShaderRenderLoop::ForwardShaderRenderLoop() : m_LightBuffer(8192), m_SelectionScratch(8192), m_Batcher(128)
{
}

// The single filter for passes. PrepareAndRender calls it twice with the same arguments, first to
// count and then to emit, so its answer must depend on the arguments alone.
bool ForwardShaderRenderLoop::IsForwardPassUsed(int lightMode, int requiredOptions, int availableOptions,
                                                bool hasLightmap, bool rgbmLightmaps, bool vertexLitFallback,
                                                bool hasPixelLights)
{
    // Each required bit must be available. With required 1 and available 0, 1 & ~0 is 1 and the
    // pass is refused; a pass that requires nothing gets through.
    if ((requiredOptions & ~availableOptions) != 0)
        return false;
    if (vertexLitFallback)
    {
        // The vertex-lit modes exclude each other: an object without a lightmap takes Vertex, one
        // with a lightmap takes either VertexLM or VertexLMRGBM, depending on the encoding in use.
        // Forward modes are refused here.
        switch (lightMode)
        {
        case kLightModeAlways:
            return true;
        case kLightModeVertex:
            return !hasLightmap;
        case kLightModeVertexLM:
            return hasLightmap && !rgbmLightmaps;
        case kLightModeVertexLMRGBM:
            return hasLightmap && rgbmLightmaps;
        default:
            return false;
        }
    }
    switch (lightMode)
    {
    case kLightModeAlways:
    case kLightModeForwardBase:
        return true;
    // Without pixel lights the additive loop in PerformRendering would draw nothing, so the entry
    // is not even created.
    case kLightModeForwardAdd:
        return hasPixelLights;
    default:
        return false;
    }
}

// Blocks are named by byte offset while the buffer is still being filled. PassState keeps pointers
// to them, but only in PerformRendering, after the last block has been added.
const ForwardLightsBlock& ForwardShaderRenderLoop::BlockAt(size_t offset) const
{
    return *m_LightBuffer.At<ForwardLightsBlock>(offset);
}

const ForwardLightsBlock& ForwardShaderRenderLoop::GetLightsOf(int objectIndex) const
{
    return BlockAt(m_ObjectData[objectIndex].lightsOffset);
}

// Entry point for one range of queues. The render loop and the object list are kept by pointer and
// must stay alive and unchanged until the call returns.
void ForwardShaderRenderLoop::PrepareAndRender(RenderLoop& renderLoop, std::vector<RenderObjectData>& objects,
                                               bool isOpaque, bool afterPrePass, RenderTexture* prePassScreenShadow)
{
    // Without quality settings, four pixel lights are allowed and the shadow distance of 0
    // switches shadows off.
    const QualitySettings* quality = GetQualitySettings();
    const int pixelLightCount = quality != nullptr ? quality->GetCurrent().pixelLightCount : 4;
    const float shadowDistance = quality != nullptr ? quality->GetCurrentShadowDistance() : 0.0f;
    // When this is false no object counts as within shadow distance, so the candidate and shadow
    // light lists stay empty and PerformRendering skips the whole shadow stage.
    m_ShadowsOn = isOpaque && ShadowsSupported() && quality != nullptr && quality->GetCurrent().shadows != 0 &&
                  shadowDistance > 0.0f;
    m_ShadowCandidates.clear();
    m_ReceiverBounds = MinMaxBounds();
    m_MainShadowLight = nullptr;
    m_ShadowLights.clear();

    m_RenderLoop = &renderLoop;
    m_Objects = &objects;
    m_ObjectData.clear();
    m_Passes.clear();
    m_LightBuffer.Clear();
    m_SelectionScratch.Clear();
    const int availableOptions = GetAvailablePassOptions();
    RenderSettings* settings = GetRenderSettings();
    const ColorRGBAf ambient = settings != nullptr ? settings->GetAmbientLight() : ColorRGBAf(0, 0, 0, 0);
    // Static, so that the reference below has something lasting to bind to when there are no
    // render settings.
    static const LightManager s_NoLights;
    const LightManager& lights = settings != nullptr ? settings->GetLightManager() : s_NoLights;
    const bool rgbmLightmaps = gGraphicsCaps.maxTexUnits >= 3 && gGraphicsCaps.hasThreeUnitPath;

    for (size_t i = 0; i < objects.size(); ++i)
    {
        const RenderObjectData& object = objects[i];
        const SceneNode& node = *object.slot->node;
        BaseRenderer& renderer = *node.renderer;
        const bool hasLightmap = renderer.IsLightmapped();
        IntShader& shader = object.shader->GetIntShader();
        // The forward subshader is preferred. A negative index means the shader has none, and the
        // vertex-lit path matching the object's lightmap state is tried instead.
        int subShaderIndex = shader.GetSubShaderIndex(IntShader::kPathForward);
        bool vertexLitFallback = false;
        if (subShaderIndex < 0)
        {
            subShaderIndex = shader.GetSubShaderIndex(hasLightmap ? IntShader::kPathVertexLitLightmap
                                                                  : IntShader::kPathVertexLit);
            vertexLitFallback = true;
        }
        // Read before anything is appended for this object, so it is the place where its block
        // will begin.
        const size_t lightsOffset = m_LightBuffer.GetSize();
        const bool withinShadowDistance = m_ShadowsOn && IsWithinShadowDistance(object, shadowDistance);
        // Pushed for each object, also for those not drawn, so that m_ObjectData has the same
        // indices as the object list.
        m_ObjectData.push_back(
            ObjectData{object.slot->inverseScale, lightsOffset, subShaderIndex, withinShadowDistance});
        if (subShaderIndex < 0)
        {
            // Not drawn; an empty block keeps every object's offset meaningful.
            ForwardLightsBlock empty = {};
            empty.lastPixelFade = 1.0f;
            empty.lastVertexFade = 1.0f;
            m_LightBuffer.Append(&empty, sizeof(empty));
            continue;
        }
        const SubShader& subShader = shader.GetSubShader(subShaderIndex);
        // Applies only to forward subshaders; the vertex-lit fallback is reported to the selection
        // by its own flag.
        const bool noPixelLights = !vertexLitFallback && !SubShaderHasForwardAdd(subShader);
        SelectLightsForObject(lights, node, hasLightmap, vertexLitFallback, pixelLightCount, noPixelLights, ambient,
                              m_LightBuffer, m_SelectionScratch);
        const bool hasPixelLights = BlockAt(lightsOffset).pixelLightCount > 0;
        if (withinShadowDistance)
        {
            // Objects that do not receive shadows are listed too: this list feeds the collector in
            // CollectScreenShadows, while the receiver bounds below decide what the map has to
            // cover.
            m_ShadowCandidates.push_back(static_cast<int32_t>(i));
            const Light* mainLight = BlockAt(lightsOffset).mainLight;
            if (renderer.GetReceiveShadows() && mainLight != nullptr && mainLight->GetShadows() != kShadowTypeNone)
            {
                // The first receiver whose main light casts shadows decides which light gets the
                // main shadow map. Objects with another main light neither widen the bounds nor
                // receive this map; their base pass is drawn unshadowed.
                if (m_MainShadowLight == nullptr)
                    m_MainShadowLight = mainLight;
                if (m_MainShadowLight == mainLight)
                    m_ReceiverBounds.Encapsulate(node.worldAABB);
            }
            if (renderer.GetReceiveShadows() && !vertexLitFallback && subShader.ForwardAddUsesShadows())
                AddAdditiveShadowReceiver(BlockAt(lightsOffset), node.worldAABB, shadowDistance);
        }

        const int passCount = subShader.GetValidPassCount();
        int accepted = 0;
        // Counting stops at two, because only the difference between one pass and several matters
        // for the flag below.
        for (int p = 0; p < passCount && accepted < 2; ++p)
        {
            const Pass& pass = subShader.GetPass(p);
            if (IsForwardPassUsed(pass.GetLightMode(), pass.GetOptions(), availableOptions, hasLightmap,
                                  rgbmLightmaps, vertexLitFallback, hasPixelLights))
                ++accepted;
        }
        const uint32_t several = accepted >= 2 ? kSeveralPassesBit : 0u;
        bool first = true;
        for (int p = 0; p < passCount; ++p)
        {
            const Pass& pass = subShader.GetPass(p);
            if (!IsForwardPassUsed(pass.GetLightMode(), pass.GetOptions(), availableOptions, hasLightmap,
                                   rgbmLightmaps, vertexLitFallback, hasPixelLights))
                continue;
            // Bits 0 to 7 hold the pass index and bits 8 to 15 the light mode, with the flags
            // above them. Pass 2 with light mode 4 gives 2 | 4 << 8 = 1026, which PerformRendering
            // splits again with & 0xFF and >> 8. An index or mode above 255 would not fit.
            const uint32_t key = static_cast<uint32_t>(p) | (static_cast<uint32_t>(pass.GetLightMode()) << 8) |
                                 several | (first ? kFirstPassBit : 0u);
            m_Passes.push_back(RenderPassEntry{static_cast<int32_t>(i), key});
            // Cleared only after a pass was accepted, so the flag marks the first pass that is
            // drawn, not pass 0 of the subshader.
            first = false;
        }
    }

    // Only the entries move. The objects stay where they are, which keeps the indices in the
    // entries, m_ObjectData and m_ShadowCandidates valid.
    if (isOpaque)
        std::sort(m_Passes.begin(), m_Passes.end(), OpaquePassLess(objects.data(), kFirstPassBit));
    else
        std::sort(m_Passes.begin(), m_Passes.end(), TransparentPassLess(objects.data(), kFirstPassBit));
    PerformRendering(afterPrePass, prePassScreenShadow);
}

// Makes one entry for each shadow-casting pixel light in the block, or widens the bounds of the
// entry that is already there, so a light shared by many receivers gets a single map covering them
// all.
void ForwardShaderRenderLoop::AddAdditiveShadowReceiver(const ForwardLightsBlock& block, const AABB& bounds,
                                                        float shadowDistance)
{
    const Matrix4x4f& worldToCamera = m_RenderLoop->GetWorldToCamera();
    for (int j = 0; j < block.pixelLightCount; ++j)
    {
        const Light* light = block.GetLights()[j];
        if (light->GetShadows() == kShadowTypeNone)
            continue;
        auto known = std::find_if(m_ShadowLights.begin(), m_ShadowLights.end(),
                                  [light](const AdditiveShadowLight& entry) { return entry.light == light; });
        if (known != m_ShadowLights.end())
        {
            known->receiverBounds.Encapsulate(bounds);
            continue;
        }
        // A light whose whole range lies beyond the shadow distance throws no shadow worth a map.
        if (light->GetType() != kLightTypeDirectional)
        {
            // The camera looks along negative z, hence the sign. With a shadow distance of 40, a
            // light at depth 60 with range 10 starts at 50 and is skipped; with range 25 it starts
            // at 35 and is kept.
            const float depth = -worldToCamera.MultiplyPoint3(light->GetWorldPosition()).z;
            if (shadowDistance < depth - light->GetRange())
                continue;
        }
        AdditiveShadowLight entry;
        entry.shadowMatrix.SetIdentity();
        entry.receiverBounds = MinMaxBounds();
        entry.receiverBounds.Encapsulate(bounds);
        entry.light = light;
        // Stays null until PerformRendering has rendered the map; FindAdditiveShadow ignores the
        // entry until then.
        entry.shadowTexture = nullptr;
        m_ShadowLights.push_back(entry);
    }
}

// Returns null both for a light that was never registered and for one whose map could not be made;
// the caller then draws that light unshadowed. The pointer leads into m_ShadowLights and is valid
// only while that list is unchanged.
const ForwardShaderRenderLoop::AdditiveShadowLight* ForwardShaderRenderLoop::FindAdditiveShadow(
    const Light& light) const
{
    for (const AdditiveShadowLight& entry : m_ShadowLights)
    {
        if (entry.light == &light && entry.shadowTexture != nullptr)
            return &entry;
    }
    return nullptr;
}

bool ForwardShaderRenderLoop::IsWithinShadowDistance(const RenderObjectData& object, float shadowDistance) const
{
    if (object.cameraDistance <= shadowDistance)
        return true;
    // An object whose centre lies beyond the distance may still reach into it.
    const Matrix4x4f& m = m_RenderLoop->GetWorldToCamera();
    const Vector3f& extent = object.slot->node->worldAABB.m_Extent;
    // Projects the box onto the camera's depth axis: the absolute values of the matrix row add up
    // the extents whichever way the box is turned. With row (0, 0, 1) and extent (2, 1, 3) this is
    // 3, so an object at distance 42 still counts for a shadow distance of 40, since 39 <= 40.
    const float halfDepth =
        std::fabs(m.Get(2, 0)) * extent.x + std::fabs(m.Get(2, 1)) * extent.y + std::fabs(m.Get(2, 2)) * extent.z;
    return object.cameraDistance - halfDepth <= shadowDistance;
}

// Returns a pooled texture that the caller must release, or null when no map could be made. For
// directional lights it is the collected screen-space texture, for others the shadow map itself.
RenderTexture* ForwardShaderRenderLoop::RenderLightShadowMap(const Light& light, Matrix4x4f& outShadowMatrix,
                                                             const MinMaxBounds& receiverBounds, bool softShadows,
                                                             bool dualLightmaps)
{
    GfxDevice& device = GetGfxDevice();
    SetShadowKeywords(light.GetType(), light.GetShadows(), false, softShadows);
    device.SetViewMatrix(m_RenderLoop->GetWorldToCamera());
    Matrix4x4f matrices[4];
    RenderTexture* shadowMap = RenderShadowMap(m_ShadowCameraData, receiverBounds, light, matrices);
    // Receivers get only the first matrix. The collector for directional lights is given all four,
    // together with the split distances.
    outShadowMatrix = matrices[0];
    if (shadowMap != nullptr && light.GetType() == kLightTypeDirectional)
    {
        SetShadowKeywords(kLightTypeDirectional, light.GetShadows(), false, softShadows);
        // This branch returns with the shadow keywords still set. PerformRendering clears them
        // before it draws any object.
        return CollectScreenShadows(shadowMap, light, matrices, softShadows, dualLightmaps);
    }
    SetNoShadowKeywords();
    return shadowMap;
}

// Turns a directional light's shadow map into a screen-space texture by drawing the candidates
// with their collector pass. It takes over shadowMap and releases it on each path, so the caller
// must not use it afterwards.
RenderTexture* ForwardShaderRenderLoop::CollectScreenShadows(RenderTexture* shadowMap, const Light& light,
                                                             const Matrix4x4f matrices[4], bool softShadows,
                                                             bool dualLightmaps)
{
    std::vector<RenderObjectData>& objects = *m_Objects;
    std::sort(m_ShadowCandidates.begin(), m_ShadowCandidates.end(),
              [&objects](int32_t a, int32_t b) { return objects[a].sortDepth > objects[b].sortDepth; });
    Camera& camera = *m_RenderLoop->GetCamera();
    GfxDevice& device = GetGfxDevice();
    RenderBufferManager& pool = GetRenderBufferManager();

    // Sharing the camera's depth lets the collector test against what the scene drew.
    RenderTexture* target = camera.GetCurrentTargetTexture();
    // The depth surface is checked for validity just below, so a target that has not been created
    // yet is created first.
    if (target != nullptr && target->GetDepthFormat() != kRenderTextureDepthNone && !target->IsCreated())
        target->Create();
    const bool shareDepth = target != nullptr && target->GetDepthFormat() != kRenderTextureDepthNone &&
                            target->GetDepthSurface().IsValid();
    // Gets a depth buffer of its own only when the camera's cannot be shared.
    RenderTexture* screenShadow = pool.GetTempBuffer(
        -1, -1, shareDepth ? kRenderTextureDepthNone : kRenderTextureDepth24, kRTFormatARGB32, false, false);
    if (screenShadow == nullptr)
    {
        pool.ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    // The value of pixels that no collector pass covers: they count as unshadowed.
    static const float kNoShadow[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    if (shareDepth)
    {
        if (!screenShadow->IsCreated())
            screenShadow->Create();
        device.SetRenderTargets(screenShadow->GetColorSurface(), target->GetDepthSurface(), 0);
        device.SetViewport(0, 0, screenShadow->GetWidth(), screenShadow->GetHeight());
        // Clears colour only. The depth belongs to the camera's target, and clearing it would
        // throw away what the scene has drawn.
        device.Clear(kGfxClearColor, kNoShadow, 1.0f, 0);
    }
    else
    {
        RenderTexture::SetActive(screenShadow);
        device.Clear(kGfxClearAll, kNoShadow, 1.0f, 0);
    }
    // Without kRenderActivateTarget, because the draws below go to the screen shadow texture and
    // not to the camera's target.
    camera.PrepareRenderState(0);
    SetupShadowCollectorParams(*shadowMap, matrices, m_ShadowCameraData.splitDistances,
                               m_ShadowCameraData.shadowDistance, light.GetShadowSettings().m_Strength, dualLightmaps);
    SetupPixelLightShaderValues(light, 1.0f);
    device.SetViewMatrix(m_RenderLoop->GetWorldToCamera());
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    for (int32_t index : m_ShadowCandidates)
    {
        const RenderObjectData& object = objects[index];
        // An object whose shader has no collector pass draws nothing here and leaves the pixels as
        // they are.
        if (object.shader->GetShadowCollectorPass() == nullptr)
            continue;
        BaseRenderer* renderer = object.slot->node->renderer;
        params.SetVectorParam(kShaderVecScale, Vector4f(0, 0, 0, m_ObjectData[index].invScale));
        renderer->ApplyCustomProperties(object.materialIndex);
        const ChannelBindings* channels = object.shader->ApplyShadowCollectorPass(&object.material->GetProperties());
        if (channels == nullptr)
            continue;
        SetupObjectMatrix(object.slot->worldMatrix, object.slot->transformType);
        renderer->Render(object.subsetIndex, *channels);
    }
    // The collector passes read the map, so it goes back to the pool only after the last of them.
    pool.ReleaseTempBuffer(shadowMap);
    // Blurred only when both the light and the quality settings ask for soft shadows. The blur's
    // result then takes the place of screenShadow for the caller.
    if (light.GetShadows() == kShadowTypeSoft && softShadows)
        return BlurScreenSpaceShadows(screenShadow, camera.GetFar(), light.GetShadowSettings().m_Softness,
                                      light.GetShadowSettings().m_SoftnessFade);
    return screenShadow;
}

// Renders all shadow maps first, since they change target, view and keywords, then restores the
// camera's state and draws the sorted entries. Textures taken for shadows are released after the
// last batch is flushed.
void ForwardShaderRenderLoop::PerformRendering(bool afterPrePass, RenderTexture* prePassScreenShadow)
{
    GfxDevice& device = GetGfxDevice();
    RenderLoop& loop = *m_RenderLoop;
    const QualitySettings* quality = GetQualitySettings();
    // A setting of 1 still gives shadows, as PrepareAndRender only tests for non-zero, but from 2
    // upwards they may be soft.
    const bool softShadows = quality != nullptr && quality->GetCurrent().shadows >= 2 &&
                             quality->GetCurrentShadowDistance() > 0.0f;
    const LightmapSettings* lightmapSettings = GetLightmapSettings();
    const bool dualLightmaps = lightmapSettings != nullptr && lightmapSettings->GetUseDualLightmapsInForward();
    RenderTexture* mainShadowTexture = nullptr;
    Matrix4x4f mainShadowMatrix;
    mainShadowMatrix.SetIdentity();
    // Gives flat receivers some volume: a ground plane with y from 0 to 0 becomes -0.01 to 0.01.
    const Vector3f kBoundsMargin(0.01f, 0.01f, 0.01f);
    const bool anyShadows = m_MainShadowLight != nullptr || !m_ShadowLights.empty();
    if (anyShadows && loop.GetCamera() != nullptr)
    {
        InitShadowCameraData(*loop.GetCamera(), loop.GetCameraPosition(), !dualLightmaps, m_ShadowCameraData);
        if (m_MainShadowLight != nullptr)
        {
            // A screen shadow from the pre-pass is used as it is, so no map is rendered and the
            // matrix stays identity. It remains the caller's and is not released here.
            if (prePassScreenShadow != nullptr)
                mainShadowTexture = prePassScreenShadow;
            else
            {
                MinMaxBounds grown(m_ReceiverBounds.GetMin() - kBoundsMargin,
                                   m_ReceiverBounds.GetMax() + kBoundsMargin);
                mainShadowTexture = RenderLightShadowMap(*m_MainShadowLight, mainShadowMatrix, grown, softShadows,
                                                         dualLightmaps);
            }
            // From here on a non-null m_MainShadowLight implies a texture; the base pass relies on
            // this when it dereferences mainShadowTexture.
            if (mainShadowTexture == nullptr)
                m_MainShadowLight = nullptr;
        }
        for (AdditiveShadowLight& shadowLight : m_ShadowLights)
        {
            shadowLight.receiverBounds = MinMaxBounds(shadowLight.receiverBounds.GetMin() - kBoundsMargin,
                                                      shadowLight.receiverBounds.GetMax() + kBoundsMargin);
            // A null result stays in the entry, and FindAdditiveShadow passes over it.
            shadowLight.shadowTexture = RenderLightShadowMap(*shadowLight.light, shadowLight.shadowMatrix,
                                                             shadowLight.receiverBounds, softShadows, false);
        }
        // Rendering the maps bound other targets, so the camera's has to be activated again before
        // anything is drawn.
        loop.GetCamera()->PrepareRenderState(Camera::kRenderActivateTarget);
    }
    else
    {
        m_MainShadowLight = nullptr;
        m_ShadowLights.clear();
    }
    // Receivers pick their unshadowed variants unless a draw below says otherwise.
    SetNoShadowKeywords();
    device.SetViewMatrix(loop.GetWorldToCamera());

    static const RenderManager::QueueCallbacks s_NoCallbacks;
    RenderManager* manager = GetRenderManagerPointer();
    const RenderManager::QueueCallbacks& callbacks =
        manager != nullptr ? manager->GetRenderQueueCallbacks() : s_NoCallbacks;
    RenderManager::QueueCallbacks::const_iterator cursor = callbacks.begin();
    const int queueStart = loop.GetQueueStart();
    int lastQueue = queueStart;
    // Two states are tracked: previous is the one the waiting batch was started with, applied the
    // one last sent to the device. They may differ within the tolerance of Equals.
    PassState previous;
    // Set while the device still holds the state the last object applied and that object waits
    // in the batcher: nothing was drawn or changed since, so an object whose inputs are the same
    // to the bit joins the batch without applying the same pass, uniforms and lights again.
    bool appliedStateKept = false;
    PassState applied;
    RenderSettings* settings = GetRenderSettings();
    const LightmapSettings* lightmaps = GetLightmapSettings();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();

    for (const RenderPassEntry& entry : m_Passes)
    {
        const RenderObjectData& object = (*m_Objects)[entry.objectIndex];
        const ObjectData& data = m_ObjectData[entry.objectIndex];
        const ForwardLightsBlock& block = BlockAt(data.lightsOffset);
        BaseRenderer* renderer = object.slot->node->renderer;
        // Waiting objects belong to an earlier queue and must be drawn before the callbacks for
        // the queues in between. A callback may change device state, so the next object applies
        // its own again.
        if (object.queue > lastQueue)
        {
            m_Batcher.Flush();
            RunQueueCallbacks(cursor, callbacks.end(), queueStart, object.queue);
            lastQueue = object.queue;
            appliedStateKept = false;
        }

        PassState current;
        current.transformType = object.slot->transformType;
        current.invScale = data.invScale;
        current.material = object.material;
        current.shader = object.shader;
        current.subShaderIndex = data.subShaderIndex;
        current.lightMode = static_cast<int>((entry.key >> 8) & 0xFFu);
        current.passIndex = static_cast<int>(entry.key & 0xFFu);
        current.lights = &block;
        // 1 only when the renderer receives shadows and also lies within the shadow distance.
        current.receiveShadows = renderer->GetReceiveShadows() && data.withinShadowDistance ? 1 : 0;
        current.lightmapIndex = renderer->GetLightmapIndexInt();
        const bool staticBatched = object.staticBatchKey != 0;
        // The neutral tiling lets members of a static batch compare equal even if their renderers
        // carry different tilings.
        current.lightmapScaleOffset = staticBatched ? Vector4f(1, 1, 0, 0) : renderer->GetLightmapTilingOffset();

        // Static batches are exempt from both this and the caster rule below; their members may
        // merge even with several passes.
        const bool separate = !staticBatched && ((entry.key & kSeveralPassesBit) != 0 || afterPrePass);
        // A caster of the main light's shadow may also receive it; never batch across that.
        const bool shadowCaster = !staticBatched && m_MainShadowLight != nullptr && renderer->GetCastShadows();
        // Additive passes flush as well, because they draw directly and change the light values
        // that waiting objects still depend on.
        if (separate || shadowCaster || current.lightMode == kLightModeForwardAdd || !current.Equals(previous))
        {
            m_Batcher.Flush();
            previous = current;
            appliedStateKept = false;
        }
        else if (appliedStateKept && !renderer->HasCustomProperties() && current.SameInputs(applied))
        {
            m_Batcher.Add(renderer, object.subsetIndex, object.material, object.slot->worldMatrix,
                          object.slot->transformType);
            continue;
        }

        if (settings != nullptr)
            settings->SetupAmbient();
        // Objects may still be waiting in the batcher at this point. Equals has made sure that
        // their inverse scale differs by less than 1e-6, so the value set here serves them too.
        params.SetVectorParam(kShaderVecScale, Vector4f(0, 0, 0, data.invScale));
        if (renderer->ApplyCustomProperties(object.materialIndex))
        {
            m_Batcher.Flush();
            // No drawn object has a null material, so the next one cannot match and will not be
            // drawn with these custom properties.
            previous.material = nullptr;
        }

        const ChannelBindings* channels = nullptr;
        switch (current.lightMode)
        {
        case kLightModeAlways:
            device.DisableLights(0);
            if (lightmaps != nullptr)
                lightmaps->SetupRendererLightmap(current.lightmapIndex, current.lightmapScaleOffset, false);
            channels = object.material->SetPassWithShader(current.passIndex, object.shader, data.subShaderIndex);
            break;
        case kLightModeVertex:
        case kLightModeVertexLM:
        case kLightModeVertexLMRGBM:
            device.SetWorldMatrix(Matrix4x4f::identity);
            if (lightmaps != nullptr)
                lightmaps->SetupRendererLightmap(current.lightmapIndex, current.lightmapScaleOffset, true);
            // Vertex lights start behind the pixel lights: with 1 pixel light and 3 vertex lights,
            // the array passed begins at index 1 and has 3 entries.
            SetupObjectDeviceLights(block.vertexLightCount,
                                    const_cast<Light* const*>(block.GetLights() + block.pixelLightCount));
            channels = object.material->SetPassWithShader(current.passIndex, object.shader, data.subShaderIndex);
            break;
        case kLightModeForwardBase:
            device.SetWorldMatrix(Matrix4x4f::identity);
            SetupForwardBaseLights(block);
            // The order of the conditions matters: SetupRendererLightmap must run for each base
            // pass, also for objects without a main light, so only missing settings may come
            // before it.
            if (lightmaps != nullptr &&
                lightmaps->SetupRendererLightmap(current.lightmapIndex, current.lightmapScaleOffset, false) &&
                block.mainLight != nullptr && block.mainLight->GetLightmappingForRender() == kLightmappingAuto)
            {
                // The main light is baked into this object's lightmap: it must not add its light a
                // second time. Only its real-time shadow counts, darkening the lightmap (a negative
                // alpha tells the base pass so).
                params.SetVectorParam(kShaderVecLightColor0, Vector4f(0, 0, 0, -1));
            }
            // The map was made for one light only, so an object with a different main light falls
            // to the unshadowed branch.
            if (m_MainShadowLight != nullptr && block.mainLight == m_MainShadowLight && current.receiveShadows)
            {
                SetupShadowReceiverParams(*mainShadowTexture, mainShadowMatrix, m_ShadowCameraData.shadowDistance,
                                          m_MainShadowLight->GetShadowSettings().m_Strength, false);
                // Keywords have to be set before the pass, which picks its variant by them, and
                // cleared right after it so that the next object starts unshadowed.
                SetShadowKeywords(m_MainShadowLight->GetType(), m_MainShadowLight->GetShadows(), true, softShadows);
                channels = object.material->SetPassWithShader(current.passIndex, object.shader, data.subShaderIndex);
                SetNoShadowKeywords();
            }
            else
                channels = object.material->SetPassWithShader(current.passIndex, object.shader, data.subShaderIndex);
            break;
        case kLightModeForwardAdd:
            for (int j = 0; j < block.pixelLightCount; ++j)
            {
                const Light& light = *block.GetLights()[j];
                // Only the last pixel light fades. With three lights and a lastPixelFade of 0.4
                // the factors are 1, 1 and 0.4.
                const float fade = j == block.pixelLightCount - 1 ? block.lastPixelFade : 1.0f;
                SetupPixelLightShaderValues(light, fade);
                const AdditiveShadowLight* shadow = nullptr;
                if (current.receiveShadows && light.GetShadows() != kShadowTypeNone)
                    shadow = FindAdditiveShadow(light);
                if (shadow != nullptr)
                {
                    SetupShadowReceiverParams(*shadow->shadowTexture, shadow->shadowMatrix,
                                              m_ShadowCameraData.shadowDistance, light.GetShadowSettings().m_Strength,
                                              false);
                    // Directional lights alone pass true, because RenderLightShadowMap has
                    // collected their map into screen space; other lights are read from the shadow
                    // map directly.
                    SetShadowKeywords(light.GetType(), light.GetShadows(), light.GetType() == kLightTypeDirectional,
                                      softShadows);
                }
                const ChannelBindings* addChannels =
                    object.material->SetPassWithShader(current.passIndex, object.shader, data.subShaderIndex);
                if (addChannels != nullptr)
                {
                    // Each light's draw needs its own values, so it never waits in the batcher.
                    SetupObjectMatrix(object.slot->worldMatrix, object.slot->transformType);
                    renderer->Render(object.subsetIndex, *addChannels);
                }
                if (shadow != nullptr)
                    SetNoShadowKeywords();
            }
            break;
        default:
            break;
        }
        // The lights were drawn one by one above, so nothing goes to the batcher. The next base
        // pass differs in light mode and therefore starts a new batch.
        if (current.lightMode == kLightModeForwardAdd)
            continue;
        SetCurrentPassChannels(channels);
        appliedStateKept = false;
        if (channels != nullptr)
        {
            // Add may draw instead of queueing. With 3 entries waiting, a count of 4 afterwards
            // means the object was queued; any other count means something was drawn and the state
            // can no longer be relied on.
            const size_t pending = m_Batcher.GetEntryCount();
            m_Batcher.Add(renderer, object.subsetIndex, object.material, object.slot->worldMatrix,
                          object.slot->transformType);
            // Queued rather than drawn at once: the device state is still this object's.
            appliedStateKept = m_Batcher.GetEntryCount() == pending + 1;
            applied = current;
        }
    }
    // Comes before the textures are released, since waiting objects may still read the shadow
    // maps.
    m_Batcher.Flush();
    SetCurrentPassChannels(nullptr);
    SetNoShadowKeywords();
    if (mainShadowTexture != nullptr && mainShadowTexture != prePassScreenShadow)
        GetRenderBufferManager().ReleaseTempBuffer(mainShadowTexture);
    for (AdditiveShadowLight& shadowLight : m_ShadowLights)
    {
        if (shadowLight.shadowTexture != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(shadowLight.shadowTexture);
        // The entries stay in the list until the next PrepareAndRender, so the pointer is cleared
        // to keep a released texture from being found.
        shadowLight.shadowTexture = nullptr;
    }

    // Runs the callbacks left over after the last object. The end is exclusive: for a range from
    // 2000 to 3000, a callback at 2900 runs and one at 3000 does not. Stopping at the first one
    // past the end relies on ascending order.
    for (; cursor != callbacks.end() && cursor->first < loop.GetQueueEnd(); ++cursor)
    {
        if (cursor->first >= queueStart)
            cursor->second->Render();
    }
    // A callback may have left another view matrix behind.
    device.SetViewMatrix(loop.GetWorldToCamera());
}
