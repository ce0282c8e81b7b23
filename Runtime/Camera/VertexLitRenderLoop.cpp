/*
 * Draws a list of objects through their vertex-lit passes in two stages. PrepareAndRender picks a
 * subshader and gathers a light block for each object, then turns the accepted passes into small
 * keyed entries and sorts them. PerformRendering walks the sorted entries, compares each one's
 * state with the last one set up, and either reuses that set-up or flushes the batcher and makes a
 * new one. Entries refer to objects by index and to lights by buffer offset, so the object list,
 * m_ObjectData and m_LightBuffer must stay as built until the drawing ends.
 */
#include "Runtime/Camera/VertexLitRenderLoop.h"

#include <algorithm>
#include <cmath>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDrawing.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Always passes suit every object; the three vertex modes exclude one another. A lightmapped
// object with rgbmLightmaps set takes Always and VertexLMRGBM passes, while an object without a
// lightmap takes Always and Vertex.
bool IsPassAccepted(const Pass& pass, int availableOptions, bool hasLightmap, bool rgbmLightmaps)
{
    // Each option bit the pass asks for must be available: a pass that needs soft vegetation is
    // dropped when availableOptions is 0.
    if ((pass.GetOptions() & ~availableOptions) != 0)
        return false;
    switch (pass.GetLightMode())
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
} // namespace

// The inverse scale is compared with a tolerance, so rounding noise doesn't split a batch; the
// other members must match exactly.
bool VertexLitRenderLoop::PassState::EqualsExceptLights(const PassState& other) const
{
    return transformType == other.transformType && material == other.material && shader == other.shader &&
           subShaderIndex == other.subShaderIndex && passIndex == other.passIndex &&
           lightmapIndex == other.lightmapIndex && std::fabs(invScale - other.invScale) < 1e-6f &&
           lightmapScaleOffset.x == other.lightmapScaleOffset.x &&
           lightmapScaleOffset.y == other.lightmapScaleOffset.y &&
           lightmapScaleOffset.z == other.lightmapScaleOffset.z &&
           lightmapScaleOffset.w == other.lightmapScaleOffset.w;
}

// Compares light pointers in their stored order, so blocks {A, B} and {A, B} at different offsets
// match, but {A, B} and {B, A} do not.
bool VertexLitRenderLoop::SameLights(long offsetA, long offsetB) const
{
    if (offsetA == offsetB)
        return true;
    // Only one offset can be negative by now, or both with different values; neither may be used
    // to index the buffer.
    if (offsetA < 0 || offsetB < 0)
        return false;
    const int32_t count = GetVertexLitLightCount(m_LightBuffer, static_cast<size_t>(offsetA));
    // The counts must agree before std::equal runs, because it reads as many pointers from the
    // second block as the first one holds.
    if (count != GetVertexLitLightCount(m_LightBuffer, static_cast<size_t>(offsetB)))
        return false;
    Light* const* a = GetVertexLitLights(m_LightBuffer, static_cast<size_t>(offsetA));
    Light* const* b = GetVertexLitLights(m_LightBuffer, static_cast<size_t>(offsetB));
    return std::equal(a, a + count, b);
}

VertexLitRenderLoop::VertexLitRenderLoop() : m_LightBuffer(8192), m_SelectionScratch(8192), m_Batcher(128)
{
    m_ObjectData.reserve(256);
}

// Keeps a pointer to the caller's list for PerformRendering, so the list must not be resized
// during the call, which includes the queue callbacks run while drawing.
void VertexLitRenderLoop::PrepareAndRender(RenderLoop& renderLoop, std::vector<RenderObjectData>& objects,
                                           bool isOpaque)
{
    m_RenderLoop = &renderLoop;
    m_Objects = &objects;
    m_ObjectData.clear();
    m_Passes.clear();
    m_LightBuffer.Clear();
    const int availableOptions = IsSoftVegetationOn() ? kPassOptionSoftVegetation : 0;
    RenderSettings* settings = GetRenderSettings();
    const LightmapSettings* lightmaps = GetLightmapSettings();
    // Without three texture units and the three-unit path, lightmapped objects fall back to the
    // VertexLM passes.
    const bool rgbmLightmaps = gGraphicsCaps.maxTexUnits >= 3 && gGraphicsCaps.hasThreeUnitPath;

    for (size_t i = 0; i < objects.size(); ++i)
    {
        const RenderObjectData& object = objects[i];
        BaseRenderer* renderer = object.slot->node->renderer;
        const int lightmapIndex = renderer->GetLightmapIndexInt();
        const bool hasLightmap = lightmaps != nullptr && lightmapIndex >= 0 && lightmaps->HasLightmap(lightmapIndex);
        IntShader& shader = object.shader->GetIntShader();
        const int subShaderIndex =
            shader.GetSubShaderIndex(hasLightmap ? IntShader::kPathVertexLitLightmap : IntShader::kPathVertexLit);
        // Taken before anything is appended, so it marks where this object's block will begin.
        const size_t lightsOffset = m_LightBuffer.GetSize();
        if (settings != nullptr)
            CollectVertexLitLights(settings->GetLightManager(), *object.slot->node, hasLightmap, m_LightBuffer,
                                   m_SelectionScratch);
        else
        {
            // PerformRendering reads a light count at every drawn object's offset, so a block has
            // to exist even without render settings.
            const int32_t none[2] = {0, 0};
            m_LightBuffer.Append(none, sizeof(none));
        }
        // Pushed before the subshader check below, so that m_ObjectData[i] belongs to objects[i]
        // even for objects that yield no entries.
        m_ObjectData.push_back(ObjectData{object.slot->inverseScale, subShaderIndex, lightsOffset, hasLightmap});
        if (subShaderIndex < 0)
            continue;
        const SubShader& subShader = shader.GetSubShader(subShaderIndex);
        const int passCount = subShader.GetValidPassCount();
        int accepted = 0;
        // Only one or several matters here, so the count stops at two. It has to be known before
        // the first entry is written, since every entry of the object carries the bit.
        for (int p = 0; p < passCount && accepted < 2; ++p)
        {
            if (IsPassAccepted(subShader.GetPass(p), availableOptions, hasLightmap, rgbmLightmaps))
                ++accepted;
        }
        const uint32_t several = accepted >= 2 ? kSeveralPassesBit : 0u;
        bool first = true;
        for (int p = 0; p < passCount; ++p)
        {
            if (!IsPassAccepted(subShader.GetPass(p), availableOptions, hasLightmap, rgbmLightmaps))
                continue;
            // The low eight bits hold the pass index, which must therefore stay below 256. Pass 2
            // as the first accepted of several gives 2 | 0x20000 | 0x10000 = 0x30002.
            const uint32_t key = static_cast<uint32_t>(p) | several | (first ? kFirstPassBit : 0u);
            m_Passes.push_back(RenderPassEntry{static_cast<int32_t>(i), key});
            first = false;
        }
    }

    // The comparators read the objects through a raw pointer, so only the entries move; the
    // objects and their data keep their places.
    if (isOpaque)
        std::sort(m_Passes.begin(), m_Passes.end(), OpaquePassLess(objects.data(), kFirstPassBit));
    else
        std::sort(m_Passes.begin(), m_Passes.end(), TransparentPassLess(objects.data(), kFirstPassBit));
    PerformRendering();
}

void VertexLitRenderLoop::PerformRendering()
{
    GfxDevice& device = GetGfxDevice();
    RenderLoop& loop = *m_RenderLoop;
    device.SetViewMatrix(loop.GetWorldToCamera());

    static const RenderManager::QueueCallbacks s_NoCallbacks;
    RenderManager* manager = GetRenderManagerPointer();
    const RenderManager::QueueCallbacks& callbacks =
        manager != nullptr ? manager->GetRenderQueueCallbacks() : s_NoCallbacks;
    RenderManager::QueueCallbacks::const_iterator cursor = callbacks.begin();
    const int queueStart = loop.GetQueueStart();
    int lastQueue = queueStart;
    // The default subShaderIndex of -1 matches no entry, because objects with a negative index got
    // none. The first entry thus always makes a full set-up.
    PassState previous;
    int reuseCount = 0;
    const ChannelBindings* channels = nullptr;
    RenderSettings* settings = GetRenderSettings();
    const LightmapSettings* lightmaps = GetLightmapSettings();

    for (const RenderPassEntry& entry : m_Passes)
    {
        const RenderObjectData& object = (*m_Objects)[entry.objectIndex];
        const ObjectData& data = m_ObjectData[entry.objectIndex];
        BaseRenderer* renderer = object.slot->node->renderer;
        if (object.queue > lastQueue)
        {
            // Draws gathered so far belong to the lower queue and must go out before the callbacks
            // that run between the queues.
            m_Batcher.Flush();
            reuseCount = 0;
            RunQueueCallbacks(cursor, callbacks.end(), queueStart, object.queue);
            lastQueue = object.queue;
        }

        PassState current;
        current.transformType = object.slot->transformType;
        current.invScale = data.invScale;
        current.material = object.material;
        current.shader = object.shader;
        current.subShaderIndex = data.subShaderIndex;
        // Drops the first-pass and several-passes bits, leaving the index within the subshader.
        current.passIndex = static_cast<int>(entry.key & 0xFFu);
        current.lightmapIndex = renderer->GetLightmapIndexInt();
        const bool staticBatched = object.staticBatchKey != 0;
        // Static-batched objects share one fixed value, so their renderers' own tiling cannot keep
        // them from sharing a set-up.
        current.lightmapScaleOffset = staticBatched ? Vector4f(1, 1, 0, 0) : renderer->GetLightmapTilingOffset();
        current.lightsOffset = static_cast<long>(data.lightsOffset);

        // A multi-pass object outside a static batch never shares a set-up: its passes are apart
        // in the order and each needs its own state.
        if ((staticBatched || (entry.key & kSeveralPassesBit) == 0) && current.EqualsExceptLights(previous) &&
            SameLights(current.lightsOffset, previous.lightsOffset))
            ++reuseCount;
        else
        {
            // The gathered draws were meant for the previous state, so they are issued before any
            // of the new state is set.
            m_Batcher.Flush();
            previous = current;
            reuseCount = 0;
        }

        device.SetWorldMatrix(Matrix4x4f::identity);
        if (settings != nullptr)
            settings->SetupAmbient();
        device.GetBuiltinParamValues().SetVectorParam(kShaderVecScale, Vector4f(0, 0, 0, data.invScale));

        // Custom properties belong to this one renderer. The flush keeps them off earlier draws,
        // and the zero count below forces a set-up for this entry.
        if (renderer->ApplyCustomProperties(object.materialIndex))
        {
            m_Batcher.Flush();
            // With no material recorded, the next object cannot match this state and won't inherit
            // the custom properties.
            previous.material = nullptr;
            reuseCount = 0;
        }

        // Three consecutive entries with equal state count 0, 1, 2: only the first sets lightmap,
        // lights and pass, and the others are just added to the batch.
        if (reuseCount == 0)
        {
            // Also for objects without a lightmap: the keywords then say so.
            if (lightmaps != nullptr)
                lightmaps->SetupRendererLightmap(current.lightmapIndex, current.lightmapScaleOffset, true);
            SetupObjectDeviceLights(GetVertexLitLightCount(m_LightBuffer, data.lightsOffset),
                                    GetVertexLitLights(m_LightBuffer, data.lightsOffset));
            // The channels outlive this iteration, because entries that reuse the set-up draw with
            // them too. When they are null, this entry and those reusing it are skipped.
            channels = object.material->SetPassWithShader(current.passIndex, object.shader, data.subShaderIndex);
            SetCurrentPassChannels(channels);
        }
        if (channels != nullptr)
            m_Batcher.Add(renderer, object.subsetIndex, object.material, object.slot->worldMatrix,
                          object.slot->transformType);
    }
    m_Batcher.Flush();
    SetCurrentPassChannels(nullptr);
    device.SetViewMatrix(loop.GetWorldToCamera());
    // Runs the callbacks left over after the last drawn queue, also when the list was empty. It
    // stops at the first key at or past the queue end, so it relies on ascending keys; with a
    // range of 10 to 20, keys 5, 12 and 20 run only 12.
    for (; cursor != callbacks.end() && cursor->first < loop.GetQueueEnd(); ++cursor)
    {
        if (cursor->first >= queueStart)
            cursor->second->Render();
    }
}
