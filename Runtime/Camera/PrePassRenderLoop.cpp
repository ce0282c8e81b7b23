/*
 * Draws a camera's objects with deferred lighting. Render sorts them, then the base pass writes
 * their normals to a pooled texture and marks their pixels in the stencil of the camera's depth
 * buffer; objects whose shader has no pre-pass subshader go to the caller's leftovers. Lights are
 * then drawn into a light buffer bound to that same depth and stencil, so the marks decide which
 * pixels a light touches. The final pass draws the objects again into the camera's texture with
 * the light buffer bound. The stages share member state (normals buffer, layer map, receiver
 * bounds, fade values, per-object flags) that earlier stages fill, so their order is fixed.
 */
#include "Runtime/Camera/PrePassRenderLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderTexture.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDrawing.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderSetupNames.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/ReplacementRenderLoop.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// White stands for no light: the light buffer is cleared to it, and the final pass reads white
// when no light was drawn.
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Box vertices carry this zero normal, whereas the screen quad in DrawLightGeometry carries a view
// ray in the same slot.
const float kNoNormal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// These bits are combined into one stencil value per object. An object that is not lightmapped and
// lies beyond the shadow distance gets 1 | 2 | 4 = 7, and a lightmapped one within it gets 1, each
// plus the layer's bit if it has one.
const int kStencilDrawn = 1;
const int kStencilNotLightmapped = 2;
const int kStencilBeyondShadowDistance = 4;
// Created on first use and kept for the program's life; made again should something destroy it.
Material* GetEffectMaterial(int32_t& cache, const char* shaderName, const char* resourceName)
{
    // The cache holds an instance ID instead of a pointer, so a destroyed material resolves to
    // null here and the code below builds a new one.
    if (Material* material = PPtr<Material>(cache).ResolveChecked())
        return material;
    // A built-in resource is tried first when the caller names one; the search by shader name is
    // the fallback.
    Shader* shader = resourceName != nullptr ? GetBuiltinResourceTable().GetResource<Shader>(resourceName) : nullptr;
    if (shader == nullptr)
    {
        if (ScriptMapper* mapper = GetScriptMapper())
            shader = mapper->FindShader(shaderName);
    }
    // The cache stays untouched on this path, so a shader that is missing now is looked up again
    // on the next call.
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
    // Zero goes into the cache if creation fails, which makes the next call try again.
    cache = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

Material* GetLightingMaterial()
{
    // Each of these getters has its own static cache, so the three materials never share an ID
    // slot.
    static int32_t s_Material = 0;
    return GetEffectMaterial(s_Material, "Hidden/Internal-PrePassLighting", nullptr);
}

Material* GetCollectShadowsMaterial()
{
    static int32_t s_Material = 0;
    return GetEffectMaterial(s_Material, "Hidden/Internal-PrePassCollectShadows", nullptr);
}

Material* GetCombineDepthNormalsMaterial()
{
    static int32_t s_Material = 0;
    return GetEffectMaterial(s_Material, "Hidden/Internal-CombineDepthNormals", "Internal-CombineDepthNormals.shader");
}

Shader* FindSupportedShader(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    // A missing shader and an unsupported one both come back as null, so callers need a single
    // check before they draw.
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
}

// Queue ascending; static batches together (higher keys first); one material's objects nearer
// first, different materials by instance ID.
bool PrePassObjectLess(const RenderObjectData& a, const RenderObjectData& b)
{
    if (a.queue != b.queue)
        return a.queue < b.queue;
    // Objects with equal keys become neighbours. The passes depend on that, since they compare an
    // object only with the one before it when deciding whether a batch can go on.
    if (a.staticBatchKey != b.staticBatchKey)
        return a.staticBatchKey > b.staticBatchKey;
    // sortDepth is larger for nearer objects, hence the reversed comparison. Drawing near ones
    // first lets the depth test reject hidden pixels behind them.
    if (a.material == b.material)
        return a.sortDepth > b.sortDepth;
    // A null material sorts as ID 0, so the comparison never dereferences it.
    const int32_t idA = a.material != nullptr ? a.material->GetInstanceID() : 0;
    const int32_t idB = b.material != nullptr ? b.material->GetInstanceID() : 0;
    return idA < idB;
}

// Builds one state for both faces. Stencil failure and depth failure both keep the stored value,
// so passOp changes only pixels that pass both tests.
const DeviceStencilState* MakeStencilState(bool enabled, int readMask, int writeMask, int compare, int passOp)
{
    GfxStencilState state;
    state.stencilEnable = enabled ? 1 : 0;
    state.readMask = static_cast<uint8_t>(readMask);
    state.writeMask = static_cast<uint8_t>(writeMask);
    state.stencilFuncFront = state.stencilFuncBack = compare;
    state.stencilFailOpFront = state.stencilFailOpBack = kStencilOpKeep;
    state.depthFailOpFront = state.depthFailOpBack = kStencilOpKeep;
    state.stencilPassOpFront = state.stencilPassOpBack = passOp;
    return GetGfxDevice().CreateStencilState(state);
}

void SetGlobalVector(FastPropertyName name, const Vector4f& value)
{
    if (PropertySheet* global = GetGlobalProperties())
        global->SetVector(name, value);
}

// The camera-space point (looking along -z) of a viewport position at the given depth.
Vector3f ViewportToCameraSpace(const Matrix4x4f& inverseProjection, float x, float y, float depth)
{
    // Maps viewport 0..1 to clip -1..1 and unprojects at clip z = -1, the near plane. If that
    // fails, or the point has no depth to scale by, the point straight ahead is returned, which
    // avoids a division by zero.
    Vector3f onNear;
    if (!inverseProjection.PerspectiveMultiplyPoint3(Vector3f(x * 2.0f - 1.0f, y * 2.0f - 1.0f, -1.0f), onNear) ||
        onNear.z == 0.0f)
        return Vector3f(0, 0, -depth);
    // Slides the point along its ray from the eye until -z equals depth. With onNear.z = -0.3 and
    // depth = 0.6 the factor is 2, and z becomes -0.6.
    return onNear * (depth / -onNear.z);
}

// The six faces of a cube around `center`, each wound clockwise seen from outside (world space
// is left-handed): the front faces of the device's convention.
void DrawBox(GfxDevice& device, const Vector3f& center, float halfSize)
{
    // The bits of a corner number choose its signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner
    // 5 is +x, -y, +z, and the first face, 1 3 7 5, holds the corners with bit 0 set, so it is the
    // +x side. Reordering a face's corners would flip its winding.
    static const int kFaces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                     {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& face : kFaces)
    {
        for (int corner : face)
        {
            device.ImmediateNormal(kNoNormal[0], kNoNormal[1], kNoNormal[2]);
            device.ImmediateVertex(center.x + ((corner & 1) ? halfSize : -halfSize),
                                   center.y + ((corner & 2) ? halfSize : -halfSize),
                                   center.z + ((corner & 4) ? halfSize : -halfSize));
        }
    }
    device.ImmediateEnd();
}
} // namespace

PrePassRenderLoop::PrePassRenderLoop() : m_Batcher(128)
{
}

// Gives a stencil bit to layers that at least one light leaves out; a layer lit by every light
// needs none. StencilValueOf writes these bits and RenderLight tests them, so both must use the
// same map within a frame.
void PrePassRenderLoop::BuildLayerStencilMap(const LightManager& lights, int outMap[32])
{
    // Starts with all layers set, so an empty light list excludes nothing and the whole map
    // becomes -1.
    uint32_t litByAll = ~0u;
    for (const LightListEntry& entry : lights.GetLights())
    {
        if (entry.light != nullptr)
            litByAll &= entry.light->GetCullingMask();
    }
    const uint32_t excluded = ~litByAll;
    int next = 0;
    for (int layer = 0; layer < 32; ++layer)
    {
        outMap[layer] = -1;
        // Bits are handed out from the lowest excluded layer up. If only layers 8 and 10 are
        // excluded, they get kFirstLayerStencilBit and the bit after it. Once kLayerStencilBits
        // are used up, further excluded layers stay at -1 and take no part in the stencil test.
        if ((excluded & (1u << layer)) != 0 && next < kLayerStencilBits)
            outMap[layer] = kFirstLayerStencilBit + next++;
    }
}

// Packs a linear ramp into z and w: d * z + w is 0 at 80% of the shadow distance and 1 at the full
// distance. For farPlane 1000 and shadowDistance 100, y = 10, z = 1 / 20 = 0.05 and w = -80 / 20 =
// -4, so d = 80 gives 0 and d = 100 gives 1.
Vector4f PrePassRenderLoop::ComputeLightFade(float farPlane, float shadowDistance)
{
    // With no shadow distance the ramp is a constant 1, fully faded at any depth, and the
    // divisions below are never reached.
    if (shadowDistance <= 0.0f)
        return Vector4f(0.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f);
    const float fadeStart = 0.8f * shadowDistance;
    const float fadeLength = shadowDistance - fadeStart;
    return Vector4f(0.0f, farPlane / shadowDistance, 1.0f / fadeLength, -fadeStart / fadeLength);
}

bool PrePassRenderLoop::IsWithinShadowDistance(const RenderObjectData& object) const
{
    if (object.cameraDistance <= m_ShadowDistance)
        return true;
    // An object whose centre lies beyond the distance may still reach into it.
    const Matrix4x4f& m = m_RenderLoop->GetWorldToCamera();
    // Projects the box's half-size onto the camera's depth axis using the absolute values of the
    // view matrix's third row. With extents (1, 2, 3) and a camera looking along world z,
    // halfDepth is 3, so an object at distance 102 still counts as within a shadow distance of
    // 100, since 102 - 3 = 99.
    const Vector3f& extent = object.slot->node->worldAABB.m_Extent;
    const float halfDepth =
        std::fabs(m.Get(2, 0)) * extent.x + std::fabs(m.Get(2, 1)) * extent.y + std::fabs(m.Get(2, 2)) * extent.z;
    return object.cameraDistance - halfDepth <= m_ShadowDistance;
}

int PrePassRenderLoop::StencilValueOf(const RenderObjectData& object, bool withinShadowDistance) const
{
    const SceneNode& node = *object.slot->node;
    int value = kStencilDrawn;
    if (!node.renderer->IsLightmapped())
        value |= kStencilNotLightmapped;
    if (!withinShadowDistance)
        value |= kStencilBeyondShadowDistance;
    // The mask keeps the index inside the map's 32 entries. A layer mapped to -1 adds no bit.
    const int bit = m_LayerStencilMap[node.layer & 31];
    if (bit >= 0)
        value |= 1 << bit;
    return value;
}

// Binds a colour texture together with the camera texture's depth and stencil, so that the
// normals, the marks and the lights all work on the same depth buffer. m_CameraTexture must be
// set, which Render ensures before any stage runs.
void PrePassRenderLoop::SetTargetWithCameraDepth(RenderTexture& colorTexture)
{
    // The texture must be created before its colour surface is taken below.
    if (!colorTexture.IsCreated())
        colorTexture.Create();
    GfxDevice& device = GetGfxDevice();
    device.SetRenderTargets(colorTexture.GetColorSurface(), m_CameraTexture->GetDepthSurface(), 0);
    device.SetViewport(0, 0, colorTexture.GetWidth(), colorTexture.GetHeight());
}

// Takes a colour-only texture from the pool, or returns null when the pool has none to give.
RenderTexture* PrePassRenderLoop::GetPooledTexture(int width, int height, bool pointFilter)
{
    RenderTexture* texture =
        GetRenderBufferManager().GetTempBuffer(width, height, kRenderTextureDepthNone, kRTFormatARGB32, false, false);
    if (texture == nullptr)
        return nullptr;
    if (pointFilter)
        texture->SetFilterMode(kTexFilterNearest);
    if (!texture->IsCreated())
        texture->Create();
    // The render loop now tracks the texture as a temporary, so the callers in this class do not
    // release it themselves.
    m_RenderLoop->AddTemporaryTexture(texture);
    return texture;
}

void PrePassRenderLoop::Render(RenderLoop& renderLoop, std::vector<RenderObjectData>& objects,
                               std::vector<RenderObjectData>& outLeftovers, PrePassResults& out)
{
    // Resetting first means that the early returns below leave the caller with empty results and
    // not those of an earlier frame.
    out = PrePassResults();
    // The render loop and the object list are kept as plain pointers to the caller's data, which
    // must stay alive and unchanged in order until Render returns.
    m_RenderLoop = &renderLoop;
    m_Objects = &objects;
    Camera& camera = *renderLoop.GetCamera();
    m_CameraTexture = camera.GetCurrentTargetTexture();
    if (m_CameraTexture == nullptr || m_CameraTexture->GetDepthFormat() == kRenderTextureDepthNone)
    {
        // Without a depth buffer to share there is nothing to mark and light: everything goes to
        // the forward loop.
        outLeftovers.insert(outLeftovers.end(), objects.begin(), objects.end());
        return;
    }
    // Sorts the caller's vector in place. The sort must come before the base pass, because
    // m_HasPrePass is filled by index and read by the same index in the final pass. Being stable,
    // it keeps equal objects in their incoming order.
    std::stable_sort(objects.begin(), objects.end(), PrePassObjectLess);

    const QualitySettings* quality = GetQualitySettings();
    // Missing settings count as zero distance and zero quality, and either value switches shadows
    // off in RenderLight.
    m_ShadowDistance = quality != nullptr ? quality->GetCurrentShadowDistance() : 0.0f;
    m_QualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
    const LightmapSettings* lightmaps = GetLightmapSettings();
    m_LightmapsMode = lightmaps != nullptr ? lightmaps->GetLightmapsMode() : 0;
    // Depends on m_ShadowDistance, so it has to follow the lines that read the quality settings.
    m_LightFade = ComputeLightFade(camera.GetFar(), m_ShadowDistance);

    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    params.SetVectorParam(kShaderVecLightmapFade, m_LightFade);
    RenderSettings* settings = GetRenderSettings();
    const ColorRGBAf ambient = settings != nullptr ? settings->GetAmbientLight() : ColorRGBAf(0, 0, 0, 0);
    params.SetVectorParam(kShaderVecAmbient, Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));
    if (!m_CameraTexture->IsCreated())
        m_CameraTexture->Create();

    static const LightManager s_NoLights;
    // Must run before the base pass, which writes each object's layer bit into the stencil.
    BuildLayerStencilMap(settings != nullptr ? settings->GetLightManager() : s_NoLights, m_LayerStencilMap);
    // Starts empty each frame; the base pass grows it, and the shadow maps are later fitted to it.
    m_ReceiverBounds = MinMaxBounds();

    RenderBasePass(outLeftovers);
    // In this case the base pass has already moved every object to the leftovers, so nothing is
    // lost by stopping.
    if (m_NormalsBuffer == nullptr)
        return;
    // The normals buffer is handed out in this role; separateDepth is false because it is used
    // with the camera texture's own depth buffer.
    out.depthTexture = m_NormalsBuffer;
    out.separateDepth = false;

    // The leftovers' depth, so that the main light's collected shadows fall on them too.
    const Light* mainLight = settings != nullptr ? settings->GetLightManager().GetMainLight() : nullptr;
    // Of the lights, only directional ones have their shadows collected into screen space, and
    // that step needs the depth of whatever the shadows fall on.
    const bool mainLightShadows = mainLight != nullptr && mainLight->GetType() == kLightTypeDirectional &&
                                  mainLight->GetShadows() != kShadowTypeNone;
    const bool cameraWantsDepth = (camera.GetDepthTextureMode() & kDepthTextureModeDepth) != 0;
    if (gGraphicsCaps.hasNativeDepthTexture && (mainLightShadows || cameraWantsDepth) && !outLeftovers.empty())
    {
        if (Shader* depthShader = FindSupportedShader("Hidden/Camera-DepthTexture"))
        {
            m_DepthCandidates.clear();
            for (const RenderObjectData& object : outLeftovers)
            {
                // A camera that asks for depth gets all leftovers. Otherwise only those that
                // receive shadows and can be drawn by the forward path matter here.
                if (cameraWantsDepth || (object.slot->node->renderer->GetReceiveShadows() &&
                                         object.shader->GetIntShader().GetSubShaderIndex(IntShader::kPathForward) >= 0))
                    m_DepthCandidates.push_back(object);
            }
            if (!m_DepthCandidates.empty())
            {
                // Depth only: the marks are the pre-pass objects' alone.
                device.SetStencilState(MakeStencilState(false, 0xFF, 0xFF, kFuncAlways, kStencilOpKeep), 0);
                SetTargetWithCameraDepth(*m_NormalsBuffer);
                device.SetViewMatrix(renderLoop.GetWorldToCamera());
                RenderReplacementFromObjects(m_DepthCandidates, depthShader, "RenderType");
            }
        }
    }

    // Runs after the leftovers' depth is in place, so the depth texture it binds includes them.
    // The final pass in turn needs the finished light buffer.
    RenderTexture* lightBuffer = RenderLighting(out.screenShadow);
    RenderFinalPass(lightBuffer);
    if ((camera.GetDepthTextureMode() & kDepthTextureModeDepthNormals) != 0)
    {
        out.depthNormalsTexture = RenderDepthNormals(m_NormalsBuffer);
        // RenderDepthNormals leaves its own texture as the target, so the camera's texture is made
        // active again.
        RenderTexture::SetActive(m_CameraTexture);
    }
    // Leaves the camera's view matrix and the default backface mode on the device for whatever is
    // drawn next.
    device.SetViewMatrix(renderLoop.GetWorldToCamera());
    device.SetNormalizationBackface(0, false);
}

void PrePassRenderLoop::RenderBasePass(std::vector<RenderObjectData>& outLeftovers)
{
    GfxDevice& device = GetGfxDevice();
    RenderLoop& loop = *m_RenderLoop;
    device.SetNormalizationBackface(0, false);
    // Each pixel that passes the depth test has its mark replaced, so the nearest object's value
    // is the one left. The write mask 0x7F leaves the top stencil bit alone.
    const DeviceStencilState* marking = MakeStencilState(true, 0xFF, 0x7F, kFuncAlways, kStencilOpReplace);

    m_NormalsBuffer = GetPooledTexture(-1, -1, true);
    if (m_NormalsBuffer == nullptr)
    {
        // Without a target for the normals the whole list falls back to the leftovers, and the
        // null m_NormalsBuffer tells Render to stop.
        outLeftovers.insert(outLeftovers.end(), m_Objects->begin(), m_Objects->end());
        return;
    }
    SetTargetWithCameraDepth(*m_NormalsBuffer);
    static const float kClear[4] = {0, 0, 0, 0};
    // A camera that clears nothing keeps the depth already drawn, so only the normals are wiped;
    // otherwise everything is cleared.
    const bool keepDepth = loop.GetCamera()->GetClearFlags() == kCameraClearNothing;
    device.Clear(keepDepth ? kGfxClearColor : kGfxClearAll, kClear, 1.0f, 0);
    device.SetViewMatrix(loop.GetWorldToCamera());

    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    std::vector<RenderObjectData>& objects = *m_Objects;
    // One flag per object, in the order of m_Objects; it stays 0 for the leftovers, which the
    // final pass skips.
    m_HasPrePass.assign(objects.size(), 0);
    PassSetup previous;
    int previousPass = -1;
    int previousStencil = -1;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const RenderObjectData& object = objects[i];
        BaseRenderer* renderer = object.slot->node->renderer;
        const bool within = IsWithinShadowDistance(object);
        const int subShaderIndex = object.shader->GetIntShader().GetSubShaderIndex(IntShader::kPathPrePass);
        if (subShaderIndex < 0)
        {
            // A leftover that receives shadows and lies near enough still widens the receiver
            // bounds, so that the shadow maps cover it too.
            if (within && renderer->GetReceiveShadows())
                m_ReceiverBounds.Encapsulate(object.slot->node->worldAABB);
            outLeftovers.push_back(object);
            continue;
        }
        m_HasPrePass[i] = 1;
        PassSetup current;
        current.transformType = object.slot->transformType;
        current.material = object.material;
        current.shader = object.shader;
        current.subShaderIndex = subShaderIndex;
        current.invScale = object.slot->inverseScale;
        // Only statically batched objects may join the previous one's setup. An object with key 0
        // fails here even if all else matches, and so gets its own flush and pass setup.
        const bool reuse = object.staticBatchKey != 0 && current.transformType == previous.transformType &&
                           current.material == previous.material && current.shader == previous.shader &&
                           current.subShaderIndex == previous.subShaderIndex &&
                           std::fabs(current.invScale - previous.invScale) < 1e-6f;
        if (!reuse)
        {
            // Queued draws must go out before any state changes, or they would be drawn with the
            // next object's material. Setting previousPass to -1 forces the pass to be set again.
            m_Batcher.Flush();
            previous = current;
            previousPass = -1;
        }
        // Set after the flush above, so a batch with another scale has already been drawn.
        params.SetVectorParam(kShaderVecScale, Vector4f(0, 0, 0, current.invScale));
        if (renderer->ApplyCustomProperties(object.materialIndex))
        {
            m_Batcher.Flush();
            // An object with properties of its own cannot share a setup: clearing the material
            // makes the next object fail the reuse test, and resetting previousPass makes this one
            // set its pass again.
            previous.material = nullptr;
            previousPass = -1;
        }
        const SubShader& subShader = object.shader->GetIntShader().GetSubShader(subShaderIndex);
        const int stencil = StencilValueOf(object, within);
        for (int p = 0; p < subShader.GetValidPassCount(); ++p)
        {
            if (subShader.GetPass(p).GetLightMode() != kLightModePrePassBase)
                continue;
            // The stencil reference is device state, so a new value splits a batch just as a new
            // pass does. Two lightmapped objects of one static batch, one near and one beyond the
            // shadow distance, carry 1 and 5 and need separate draws.
            if (p != previousPass || stencil != previousStencil)
            {
                m_Batcher.Flush();
                device.SetStencilState(marking, stencil);
                SetCurrentPassChannels(object.material->SetPassWithShader(p, object.shader, subShaderIndex));
                previousPass = p;
                previousStencil = stencil;
            }
            // Unlike the leftovers, pre-pass objects count towards the bounds whatever their
            // distance or shadow setting.
            m_ReceiverBounds.Encapsulate(object.slot->node->worldAABB);
            // Null channels mean the pass could not be set, so the object is not queued for it.
            if (GetCurrentPassChannels() != nullptr)
                m_Batcher.Add(renderer, object.subsetIndex, object.material, object.slot->worldMatrix,
                              object.slot->transformType);
        }
    }
    // Draws the last batch, which no later state change would flush; only then may the channels be
    // dropped.
    m_Batcher.Flush();
    SetCurrentPassChannels(nullptr);
}

RenderTexture* PrePassRenderLoop::RenderLighting(RenderTexture*& outMainShadow)
{
    GfxDevice& device = GetGfxDevice();
    RenderLoop& loop = *m_RenderLoop;
    Camera& camera = *loop.GetCamera();
    // Filled once here and used for each light's far-plane test, screen rectangle and shadow map.
    InitShadowCameraData(camera, loop.GetCameraPosition(), false, m_ShadowCameraData);
    // Pads the bounds so that a flat receiver still has thickness: a floor with y from 0 to 0
    // becomes -0.01 to 0.01. Bounds without a receiver stay invalid, and RenderLight then skips
    // shadows.
    if (m_ReceiverBounds.IsValid())
        m_ReceiverBounds = MinMaxBounds(m_ReceiverBounds.GetMin() - Vector3f(0.01f, 0.01f, 0.01f),
                                        m_ReceiverBounds.GetMax() + Vector3f(0.01f, 0.01f, 0.01f));

    const RenderSetupNames& names = GetRenderSetupNames();
    if (PropertySheet* global = GetGlobalProperties())
    {
        if (gGraphicsCaps.hasNativeDepthTexture)
        {
            ShaderTexture depth;
            depth.textureID = m_CameraTexture->GetDepthTextureID();
            depth.dimension = kTexDim2D;
            depth.texelSizeX = m_CameraTexture->GetTexelSizeX();
            depth.texelSizeY = m_CameraTexture->GetTexelSizeY();
            depth.deviceWidth = m_NormalsBuffer->GetWidth();
            depth.deviceHeight = m_NormalsBuffer->GetHeight();
            global->SetTexture(names.cameraDepthTexture, &depth)->ResetTextureTransform();
        }
    }
    m_NormalsBuffer->SetGlobalShaderProperty("_CameraNormalsTexture");
    device.SetNormalizationBackface(0, false);
    m_NoStencil = MakeStencilState(false, 0xFF, 0xFF, kFuncAlways, kStencilOpKeep);
    // Shadow maps, the shadow collector and the screen quads all load matrices of their own; these
    // copies are what gets put back afterwards.
    m_SavedView = device.GetViewMatrix();
    m_SavedProjection = device.GetProjectionMatrix();
    // Light geometry is given directly in world or viewport coordinates, so no object transform
    // may remain.
    device.SetWorldMatrix(Matrix4x4f::identity);

    RenderTexture* lightBuffer = nullptr;
    outMainShadow = nullptr;
    RenderSettings* settings = GetRenderSettings();
    // RenderLight uses the lighting material without checking it, so this test must stay ahead of
    // the loop. With no lights drawn, the white fallback below applies.
    if (settings != nullptr && GetLightingMaterial() != nullptr)
    {
        const LightManager& lights = settings->GetLightManager();
        const Light* mainLight = lights.GetMainLight();
        for (const LightListEntry& entry : lights.GetLights())
        {
            // The main light waits until last and is the only one passed with isMain, which lets
            // its collected shadows be handed to the caller.
            if (entry.light != nullptr && entry.light != mainLight)
                RenderLight(*entry.light, false, lightBuffer, outMainShadow);
        }
        if (mainLight != nullptr)
            RenderLight(*mainLight, true, lightBuffer, outMainShadow);
    }

    SetNoShadowKeywords();
    // RenderLight overwrites this parameter for its draws, so the final pass needs it set again.
    // Without lightmaps z = w = 1, which keeps d * z + w at 1 or more at any depth in front of the
    // camera.
    Vector4f fade = m_LightFade;
    if (m_LightmapsMode == 0)
        fade.z = fade.w = 1.0f;
    device.GetBuiltinParamValues().SetVectorParam(kShaderVecLightmapFade, fade);
    device.SetStencilState(m_NoStencil, 0);
    // No light touched the screen, so a small white texture takes the buffer's place. If the pool
    // refuses even that, null is returned and the final pass binds the built-in white texture.
    if (lightBuffer == nullptr)
    {
        lightBuffer = GetPooledTexture(kNoLightBufferSize, kNoLightBufferSize, true);
        if (lightBuffer != nullptr)
        {
            RenderTexture::SetActive(lightBuffer);
            device.Clear(kGfxClearColor, kWhite, 1.0f, 0);
        }
    }
    device.SetViewMatrix(m_SavedView);
    device.SetProjectionMatrix(m_SavedProjection);
    return lightBuffer;
}

// Adds one light to the buffer: rejects it early if it cannot matter, loads its shader inputs,
// prepares its shadows, then draws its geometry once or twice under stencil tests. lightBuffer is
// created by the first light that gets that far and reused by the rest.
void PrePassRenderLoop::RenderLight(const Light& light, bool isMain, RenderTexture*& lightBuffer,
                                    RenderTexture*& outMainShadow)
{
    const int mode = light.GetLightmappingForRender();
    if (mode == kLightmappingBakedOnly || light.GetCullingMask() == 0)
        return;
    const int type = light.GetType();
    bool beyond = false;
    if (type != kLightTypeDirectional)
    {
        const Vector3f position = light.GetWorldPosition();
        // The camera looks along -z, so negating gives a positive depth. A light at depth 120 with
        // range 10 and a shadow distance of 100 has its near edge at 110 and counts as beyond.
        const float z = -m_RenderLoop->GetWorldToCamera().MultiplyPoint3(position).z;
        const float range = light.GetRange();
        beyond = z - range > m_ShadowDistance;
        // Even the nearest point in the light's range lies past the far plane, so no visible pixel
        // can be reached.
        if (z - range > m_ShadowCameraData.farPlaneDistance)
            return;
        // An auto light beyond the shadow distance is dropped altogether; a realtime-only one is
        // still drawn, but without shadows.
        if (mode == kLightmappingAuto && beyond)
            return;
    }
    const Rectf screen = CalculateLightScreenRect(light, m_ShadowCameraData);
    // Written as negated comparisons so that a NaN size is rejected along with an empty rectangle.
    if (!(screen.width > 0.00001f) || !(screen.height > 0.00001f))
        return;

    GfxDevice& device = GetGfxDevice();
    if (lightBuffer == nullptr)
    {
        lightBuffer = GetPooledTexture(-1, -1, true);
        if (lightBuffer == nullptr)
            return;
        // The camera's stencil has to be bound with the buffer, since the draws below test the
        // marks left by the base pass.
        SetTargetWithCameraDepth(*lightBuffer);
        device.Clear(kGfxClearColor, kWhite, 1.0f, 0);
    }

    Material& material = *GetLightingMaterial();
    light.SetupShaderKeyword();
    const RenderSetupNames& names = GetRenderSetupNames();
    const Vector3f position = light.GetWorldPosition();
    const float range = light.GetRange();
    // A range of 10 gives 0.01; a zero range gives 0 and avoids the division.
    const float inverseRangeSquared = range > 0.0f ? 1.0f / (range * range) : 0.0f;
    SetGlobalVector(names.lightPos, Vector4f(position.x, position.y, position.z, inverseRangeSquared));
    const Vector3f direction = light.GetForwardDirection();
    SetGlobalVector(names.lightDir, Vector4f(direction.x, direction.y, direction.z, 0.0f));
    const ColorRGBAf& color = light.GetColor();
    const float scale = light.GetIntensity() * 2.0f;
    SetGlobalVector(names.lightColor, Vector4f(color.r * scale, color.g * scale, color.b * scale, color.a * scale));

    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    const Matrix4x4f& worldToLight = light.GetWorldToLightMatrix();
    Texture* cookie = light.GetCookie();
    if (type == kLightTypeSpot)
    {
        // The product reads right to left: into light space, halve and mirror x and y, project,
        // then shift by a half. After the perspective divide the light's axis lands on the
        // cookie's centre at (0.5, 0.5).
        Matrix4x4f translate, projection, flip, tmp, tmp2;
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        projection.SetPerspectiveCotan(light.GetSpotCotangent(), 0.0f, range);
        flip.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
        MatrixProduct4x4(translate, projection, tmp);
        MatrixProduct4x4(tmp, flip, tmp2);
        Matrix4x4f result;
        MatrixProduct4x4(tmp2, worldToLight, result);
        params.SetMatrixParam(kShaderMatLightMatrix0, result);
    }
    else if (cookie != nullptr && type == kLightTypePoint)
        params.SetMatrixParam(kShaderMatLightMatrix0, worldToLight);
    else if (cookie != nullptr && type == kLightTypeDirectional)
    {
        // Scales light space so that one cookie covers GetCookieSize units around the light's
        // axis: with size 10, x = -5 maps to 0 and x = 5 maps to 1. A size of zero or less gives
        // scale 0, and every point then reads the cookie's centre.
        const float inverseSize = light.GetCookieSize() > 0.0f ? 1.0f / light.GetCookieSize() : 0.0f;
        Matrix4x4f translate, scaleMatrix, tmp, result;
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        scaleMatrix.SetScale(Vector3f(inverseSize, inverseSize, 0.0f));
        MatrixProduct4x4(translate, scaleMatrix, tmp);
        MatrixProduct4x4(tmp, worldToLight, result);
        params.SetMatrixParam(kShaderMatLightMatrix0, result);
    }
    // A spot light without a cookie takes the one from the render settings. The spot matrix above
    // is set with or without a cookie, so it suits either texture.
    if (cookie == nullptr && type == kLightTypeSpot)
    {
        RenderSettings* settings = GetRenderSettings();
        cookie = settings != nullptr ? settings->GetSpotCookie() : nullptr;
    }
    if (cookie != nullptr)
    {
        // The negative bias makes sampling favour the sharpest mip level.
        cookie->SetMipMapBias(-8.0f);
        material.SetTexture(names.lightTexture0, cookie);
    }
    material.SetTexture(names.lightTextureB0, GetBuiltinAttenuationTexture());

    // Shadows: a map per light, collected into screen space for the directional one.
    RenderTexture* shadowTexture = nullptr;
    const float strength = light.GetShadowSettings().m_Strength;
    if (!beyond && m_ReceiverBounds.IsValid() && light.GetShadows() != kShadowTypeNone && m_QualityShadows != 0 &&
        m_ShadowDistance > 0.0f)
    {
        SetShadowKeywords(type, light.GetShadows(), false, true);
        device.SetViewMatrix(m_RenderLoop->GetWorldToCamera());
        device.SetStencilState(m_NoStencil, 0);
        Matrix4x4f matrices[4];
        // Null means there is no map for this light, which is then drawn unshadowed.
        RenderTexture* shadowMap = RenderShadowMap(m_ShadowCameraData, m_ReceiverBounds, light, matrices);
        if (shadowMap == nullptr)
            SetNoShadowKeywords();
        else
        {
            if (type == kLightTypeDirectional)
            {
                // A directional light passes all its matrices with their split distances to the
                // collector, while the other types go straight to the receiver setup with only the
                // first.
                SetupShadowCollectorParams(*shadowMap, matrices, m_ShadowCameraData.splitDistances, m_ShadowDistance,
                                           strength, false);
                params.SetVectorParam(kShaderVecLightShadowData, Vector4f(1.0f - strength, 0, 0, 0));
                // Hands over the shadow map: the callee releases it on each of its paths, so only
                // the returned screen-space texture is left to manage here.
                shadowTexture = CollectMainLightShadows(shadowMap, light);
            }
            else
                shadowTexture = shadowMap;
            if (shadowTexture != nullptr)
            {
                SetupShadowReceiverParams(*shadowTexture, matrices[0], m_ShadowDistance, strength, false);
                material.SetTexture(names.shadowMapTexture, shadowTexture);
            }
            else
                SetNoShadowKeywords();
        }
        // Rendering and collecting shadows change the target, the matrices and the backface mode,
        // so all of them are restored before the light itself is drawn.
        SetTargetWithCameraDepth(*lightBuffer);
        device.SetViewMatrix(m_SavedView);
        device.SetProjectionMatrix(m_SavedProjection);
        device.SetNormalizationBackface(0, false);
    }
    else
        SetNoShadowKeywords();

    // The stencil keeps each draw to the pixels the light may light: drawn by the pre-pass,
    // lightmapped or not as the mode asks, on no layer the light leaves out.
    int layerBits = 0;
    const uint32_t mask = light.GetCullingMask();
    for (int layer = 0; layer < 32; ++layer)
    {
        // A left-out layer's bit goes into the read mask but not into the reference, so it must be
        // 0 for a pixel to pass. If layer 8 holds bit 4, a pixel marked 1 | 16 fails against
        // reference 1.
        if ((mask & (1u << layer)) == 0 && m_LayerStencilMap[layer] >= 0)
            layerBits |= 1 << m_LayerStencilMap[layer];
    }
    int references[2] = {kStencilDrawn, 0};
    int drawCount = 1;
    if (mode == kLightmappingAuto)
    {
        // An auto light first draws pixels that are not lightmapped (reference 3 under mask 3). If
        // lightmaps are in use, a second draw takes lightmapped pixels within the shadow distance:
        // reference 1 under mask 7 accepts a mark of 1 and rejects 5.
        references[0] = kStencilDrawn | kStencilNotLightmapped;
        if (m_LightmapsMode != 0)
        {
            references[1] = kStencilDrawn;
            drawCount = 2;
        }
    }
    for (int i = 0; i < drawCount; ++i)
    {
        const bool second = i == 1;
        if (second)
        {
            // The second draw puts the distance ramp into the lightmap fade and leaves it out of
            // the shadow data; the first draw does the reverse.
            params.SetVectorParam(kShaderVecLightShadowData, Vector4f(1.0f - strength, m_LightFade.y, 0, 0));
            params.SetVectorParam(kShaderVecLightmapFade, m_LightFade);
        }
        else
        {
            params.SetVectorParam(kShaderVecLightShadowData,
                                  Vector4f(1.0f - strength, m_LightFade.y, m_LightFade.z, m_LightFade.w));
            params.SetVectorParam(kShaderVecLightmapFade, Vector4f(m_LightFade.x, m_LightFade.y, 0, 0));
        }
        material.SetPass(0);
        // Realtime-only lights test just the drawn bit, so they reach lightmapped and other pixels
        // alike.
        const int modeBits = mode == kLightmappingRealtimeOnly ? kStencilDrawn : kStencilDrawn | kStencilNotLightmapped;
        const int readMask = modeBits | (second ? kStencilBeyondShadowDistance : 0) | layerBits;
        // Every stencil operation is keep, so the base pass's marks survive unchanged for the
        // lights that follow.
        device.SetStencilState(MakeStencilState(true, readMask, 0xFF, kFuncEqual, kStencilOpKeep), references[i]);
        DrawLightGeometry(light);
    }

    if (shadowTexture != nullptr)
    {
        // The main light's collected shadows outlive this call: the caller receives them and the
        // render loop tracks them. Other shadow textures go back to the pool, which must wait
        // until the draws that sample them are done.
        if (isMain && type == kLightTypeDirectional && outMainShadow == nullptr)
        {
            outMainShadow = shadowTexture;
            m_RenderLoop->AddTemporaryTexture(shadowTexture);
        }
        else
            GetRenderBufferManager().ReleaseTempBuffer(shadowTexture);
    }
}

// Draws a shape covering the light's pixels: a world-space box when the camera is clear of it,
// otherwise a quad over the light's screen rectangle. The caller sets the pass and stencil state
// first.
void PrePassRenderLoop::DrawLightGeometry(const Light& light)
{
    GfxDevice& device = GetGfxDevice();
    Camera& camera = *m_RenderLoop->GetCamera();
    // Slightly past the near plane, so that geometry placed there is not clipped: 0.3 becomes
    // 0.3003.
    const float nearPlane = camera.GetNear() * 1.001f;
    const int type = light.GetType();
    if (type != kLightTypeDirectional)
    {
        const Vector3f position = light.GetWorldPosition();
        const float z = -m_RenderLoop->GetWorldToCamera().MultiplyPoint3(position).z;
        // 1.7321 is about the square root of 3, the distance from a cube's centre to its corner
        // for half-size 1. With range 10 and near plane 0.3 the box is used only when the light's
        // depth exceeds 17.321 + 0.3003 = 17.6213.
        if (z > light.GetRange() * 1.7321f + nearPlane)
        {
            // The camera stays outside the box: its front faces cover every pixel the light reaches.
            device.SetViewMatrix(m_SavedView);
            device.SetProjectionMatrix(m_SavedProjection);
            DrawBox(device, position, light.GetRange());
            return;
        }
    }
    const Rectf screen = CalculateLightScreenRect(light, m_ShadowCameraData);
    Matrix4x4f inverseProjection;
    if (!InvertMatrix4x4General(m_SavedProjection, inverseProjection))
        inverseProjection.SetIdentity();
    Matrix4x4f ortho;
    // Maps 0..1 to the whole viewport, so the screen rectangle can be used as vertex positions
    // unchanged.
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, camera.GetFar());
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f::identity);
    // Clockwise, as the device's front faces are.
    const float corners[4][2] = {{screen.x, screen.y},
                                 {screen.x, screen.y + screen.height},
                                 {screen.x + screen.width, screen.y + screen.height},
                                 {screen.x + screen.width, screen.y}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& corner : corners)
    {
        // The normal slot carries the camera-space ray through each corner, which interpolation
        // spreads over the quad's pixels.
        const Vector3f ray = ViewportToCameraSpace(inverseProjection, corner[0], corner[1], nearPlane);
        device.ImmediateNormal(ray.x, ray.y, ray.z);
        device.ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    device.ImmediateEnd();
    // The next draw or light expects the camera's matrices, not the quad's.
    device.SetViewMatrix(m_SavedView);
    device.SetProjectionMatrix(m_SavedProjection);
}

// Turns a directional shadow map into a screen-space shadow texture. It takes over shadowMap and
// releases it whether or not it succeeds; a returned texture becomes the caller's to release.
RenderTexture* PrePassRenderLoop::CollectMainLightShadows(RenderTexture* shadowMap, const Light& light)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    Material* material = GetCollectShadowsMaterial();
    RenderTexture* collected =
        material != nullptr ? pool.GetTempBuffer(-1, -1, kRenderTextureDepthNone, kRTFormatARGB32, false, false)
                            : nullptr;
    if (collected == nullptr)
    {
        pool.ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    // These keywords serve the collecting draw only; the set for the light's own draw is loaded
    // once the quad is done.
    SetShadowKeywords(kLightTypeDirectional, kShadowTypeSoft, false, false);
    RenderTexture::SetActive(collected);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, false);
    material->SetTexture(GetRenderSetupNames().shadowMapTexture, shadowMap);
    material->SetPass(0);

    Camera& camera = *m_RenderLoop->GetCamera();
    GfxDevice& device = GetGfxDevice();
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& corner : kCorners)
    {
        // The world-space point on the far plane behind each corner travels in the normal slot, so
        // each pixel gets an interpolated far-plane position.
        const Vector3f farPoint = camera.ViewportToWorldPoint(Vector3f(corner[0], corner[1], camera.GetFar()));
        device.ImmediateTexCoordAll(corner[0], corner[1], 0.0f);
        device.ImmediateNormal(farPoint.x, farPoint.y, farPoint.z);
        device.ImmediateVertex(corner[0], corner[1], 0.1f);
    }
    device.ImmediateEnd();
    // The map may return to the pool only now, after the quad that samples it has been issued.
    pool.ReleaseTempBuffer(shadowMap);
    SetShadowKeywords(kLightTypeDirectional, kShadowTypeSoft, true, true);
    // Hard shadows are returned as collected; soft ones go through a blur, and its result is what
    // the caller gets.
    if (light.GetShadows() == kShadowTypeSoft)
        return BlurScreenSpaceShadows(collected, camera.GetFar(), light.GetShadowSettings().m_Softness,
                                      light.GetShadowSettings().m_SoftnessFade);
    return collected;
}

// Draws the objects flagged by the base pass a second time, now into the camera's texture with the
// light buffer bound. It must see the object list in the same order as the base pass did.
void PrePassRenderLoop::RenderFinalPass(RenderTexture* lightBuffer)
{
    GfxDevice& device = GetGfxDevice();
    device.SetNormalizationBackface(0, false);
    RenderTexture::SetActive(m_CameraTexture);
    device.SetViewport(0, 0, m_CameraTexture->GetWidth(), m_CameraTexture->GetHeight());
    device.SetViewMatrix(m_RenderLoop->GetWorldToCamera());
    // A null buffer means that not even the small white one could be had, so the built-in white
    // texture stands in for no light.
    if (lightBuffer != nullptr)
        lightBuffer->SetGlobalShaderProperty("_LightBuffer");
    else if (Texture2D* white = GetBuiltinWhiteTexture())
        white->SetGlobalShaderProperty("_LightBuffer");

    const LightmapSettings* lightmaps = GetLightmapSettings();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    std::vector<RenderObjectData>& objects = *m_Objects;
    PassSetup previous;
    int previousPass = -1;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (!m_HasPrePass[i])
            continue;
        const RenderObjectData& object = objects[i];
        BaseRenderer* renderer = object.slot->node->renderer;
        const int subShaderIndex = object.shader->GetIntShader().GetSubShaderIndex(IntShader::kPathPrePass);
        PassSetup current;
        current.transformType = object.slot->transformType;
        current.material = object.material;
        current.shader = object.shader;
        current.subShaderIndex = subShaderIndex;
        current.invScale = object.slot->inverseScale;
        current.lightmapIndex = renderer->GetLightmapIndexInt();
        const bool staticBatched = object.staticBatchKey != 0;
        // Statically batched objects use the identity scale and offset, so differing renderer
        // values cannot break up their batch.
        current.lightmapScaleOffset = staticBatched ? Vector4f(1, 1, 0, 0) : renderer->GetLightmapTilingOffset();
        // The base pass's test plus the lightmap index and transform: lightmaps are bound only
        // when a pass is set up, so an object with another lightmap must not join the batch.
        const bool reuse = staticBatched && current.transformType == previous.transformType &&
                           current.material == previous.material && current.shader == previous.shader &&
                           current.subShaderIndex == previous.subShaderIndex &&
                           std::fabs(current.invScale - previous.invScale) < 1e-6f &&
                           current.lightmapIndex == previous.lightmapIndex &&
                           current.lightmapScaleOffset.x == previous.lightmapScaleOffset.x &&
                           current.lightmapScaleOffset.y == previous.lightmapScaleOffset.y &&
                           current.lightmapScaleOffset.z == previous.lightmapScaleOffset.z &&
                           current.lightmapScaleOffset.w == previous.lightmapScaleOffset.w;
        if (!reuse)
        {
            m_Batcher.Flush();
            previous = current;
            previousPass = -1;
        }
        params.SetVectorParam(kShaderVecScale, Vector4f(0, 0, 0, current.invScale));
        if (renderer->ApplyCustomProperties(object.materialIndex))
        {
            m_Batcher.Flush();
            // As in the base pass, this keeps the next object from inheriting the properties just
            // applied.
            previous.material = nullptr;
            previousPass = -1;
        }
        const SubShader& subShader = object.shader->GetIntShader().GetSubShader(subShaderIndex);
        for (int p = 0; p < subShader.GetValidPassCount(); ++p)
        {
            if (subShader.GetPass(p).GetLightMode() != kLightModePrePassFinal)
                continue;
            // This pass sets no stencil reference, so a change of pass is the only thing left to
            // check here.
            if (p != previousPass)
            {
                m_Batcher.Flush();
                if (lightmaps != nullptr)
                    lightmaps->SetupRendererLightmap(current.lightmapIndex, current.lightmapScaleOffset, false);
                SetCurrentPassChannels(object.material->SetPassWithShader(p, object.shader, subShaderIndex));
                previousPass = p;
            }
            if (GetCurrentPassChannels() != nullptr)
                m_Batcher.Add(renderer, object.subsetIndex, object.material, object.slot->worldMatrix,
                              object.slot->transformType);
        }
    }
    m_Batcher.Flush();
    SetCurrentPassChannels(nullptr);
}

// Combines the buffer it is given, which Render passes as the normals buffer, into a pooled
// depth-normals texture and publishes that globally. Returns null if the material, the source or
// the target is missing, and leaves its own texture as the active target on success.
RenderTexture* PrePassRenderLoop::RenderDepthNormals(RenderTexture* depthTexture)
{
    Material* combine = GetCombineDepthNormalsMaterial();
    if (combine == nullptr || depthTexture == nullptr)
        return nullptr;
    RenderTexture* texture = GetPooledTexture(-1, -1, false);
    if (texture == nullptr)
        return nullptr;
    RenderTexture::SetActive(texture);
    static const float kClear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    GetGfxDevice().Clear(kGfxClearColor, kClear, 1.0f, 0);
    ImageFilters::BlitMaterial(depthTexture, texture, combine, -1);
    texture->SetGlobalShaderProperty("_CameraDepthNormalsTexture");
    return texture;
}

// Adds further objects to depth textures that already exist, by drawing them with replacement
// shaders. It uses only its arguments and none of the state that Render leaves in the members.
void PrePassRenderLoop::RenderDepthTextures(RenderTexture* depthTexture, Camera& camera,
                                            RenderTexture* depthNormalsTexture,
                                            const std::vector<RenderObjectData>& objects, bool separateDepth,
                                            bool afterOpaque)
{
    if (depthTexture == nullptr || objects.empty())
        return;
    RenderTexture* cameraTexture = camera.GetCurrentTargetTexture();
    GfxDevice& device = GetGfxDevice();
    // The depth part is skipped after the opaque stage and on devices without native depth
    // textures; the depth-normals part below has neither limit.
    if (!afterOpaque && gGraphicsCaps.hasNativeDepthTexture &&
        (camera.GetDepthTextureMode() & kDepthTextureModeDepth) != 0)
    {
        if (Shader* shader = FindSupportedShader("Hidden/Camera-DepthTexture"))
        {
            // With separate depth the texture is bound by itself. Otherwise its colour is paired
            // with the camera's depth buffer, so these objects are tested against, and added to,
            // the depth already there.
            if (separateDepth || cameraTexture == nullptr)
                RenderTexture::SetActive(depthTexture);
            else
                device.SetRenderTargets(depthTexture->GetColorSurface(), cameraTexture->GetDepthSurface(), 0);
            RenderReplacementFromObjects(objects, shader, "RenderType");
            // The replacement draws went to another target, so the camera's own is activated again
            // before going on.
            camera.PrepareRenderState(Camera::kRenderActivateTarget);
        }
    }
    if (depthNormalsTexture != nullptr && cameraTexture != nullptr &&
        (camera.GetDepthTextureMode() & kDepthTextureModeDepthNormals) != 0)
    {
        if (Shader* shader = FindSupportedShader("Hidden/Camera-DepthNormalTexture"))
        {
            // Uses the camera's depth buffer, so objects hidden behind what is already drawn do
            // not overwrite its normals.
            device.SetRenderTargets(depthNormalsTexture->GetColorSurface(), cameraTexture->GetDepthSurface(), 0);
            RenderReplacementFromObjects(objects, shader, "RenderType");
            camera.PrepareRenderState(Camera::kRenderActivateTarget);
        }
    }
}
