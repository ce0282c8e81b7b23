/*
 * Turns a camera's visible slots into per-material draw records and runs the chosen rendering
 * path's loop over them. RunRenderLoop copies the camera state first, because BuildObjects
 * computes depths from it, then draws the opaque list, the skybox and the transparent list,
 * setting the queue range before each list. Records the pre-pass hands back go through the forward
 * loop before the skybox. GetActualRenderingPath lowers a camera's wanted path to one the device
 * capabilities allow.
 */
#include "Runtime/Camera/RenderLoop.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/VertexLitRenderLoop.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const int kRenderTextureFormatDepth = kRTFormatDepth;
// The range end is exclusive, so with 2500 as the last opaque queue this is 2501: queue 2500 still
// falls in the opaque range and 2501 starts the transparent one.
const int kOpaqueQueueEnd = kLastOpaqueRenderQueue + 1;
const int kTransparentQueueEnd = 5000;

// Capacity goes 0, 1, 2, 4, 8 and so on. The value must not refer to an element of the same list,
// since reserve may move the storage before the copy is made.
template<class T>
void AppendDoubling(std::vector<T>& list, const T& value)
{
    // Grown by doubling explicitly, so steady frames allocate nothing.
    if (list.size() == list.capacity())
        list.reserve(list.capacity() == 0 ? 1 : list.capacity() * 2);
    list.push_back(value);
}
} // namespace

// The header only forward-declares the three loop types, so constructor and destructor are defined
// here, where the unique_ptr members see complete types.
RenderLoop::RenderLoop()
    : m_PrePassLoop(new PrePassRenderLoop()), m_ForwardLoop(new ForwardShaderRenderLoop()),
      m_VertexLitLoop(new VertexLitRenderLoop())
{
}

RenderLoop::~RenderLoop()
{
    ReleaseTemporaryTextures();
}

// The count is reset without returning anything to the pool, so held temporaries have to be
// released before this call.
void RenderLoop::PrepareForCamera(Camera& camera)
{
    m_Camera = &camera;
    m_WorldToCamera = camera.GetWorldToCameraMatrix();
    m_CameraPosition = camera.GetPosition();
    m_Orthographic = camera.GetOrthographic();
    m_OpaqueObjects.clear();
    m_TransparentObjects.clear();
    m_PrePassLeftovers.clear();
    m_TemporaryTextureCount = 0;
}

void RenderLoop::BuildObjects(const std::vector<SceneSlot*>& visibleSlots)
{
    for (SceneSlot* slot : visibleSlots)
    {
        if (slot == nullptr || slot->node == nullptr || slot->node->renderer == nullptr)
            continue;
        BaseRenderer& renderer = *slot->node->renderer;
        // The depths are computed once per renderer, not per material.
        const Vector3f center = slot->node->worldAABB.m_Center;
        const float z = m_WorldToCamera.Get(2, 0) * center.x + m_WorldToCamera.Get(2, 1) * center.y +
                        m_WorldToCamera.Get(2, 2) * center.z + m_WorldToCamera.Get(2, 3);
        // Both keys are larger for nearer objects in front of the camera. Straight ahead at 10
        // units z is -10, giving -10 for orthographic, -100 for perspective and a cameraDistance
        // of 10; at 20 units the keys fall to -20 and -400.
        const float sortDepth = m_Orthographic ? z : -SqrMagnitude(center - m_CameraPosition);
        const int staticBatchKey = renderer.GetStaticBatchInfo();
        const int materialCount = renderer.GetMaterialCount();
        // One record per material: a renderer whose materials have queues 2000 and 3000 lands in
        // both lists, with the same depths in each.
        for (int i = 0; i < materialCount; ++i)
        {
            Material* material = renderer.GetMaterial(i);
            if (material == nullptr)
                material = GetHiddenDefaultMaterial();
            if (material == nullptr)
                continue;
            RenderObjectData object;
            object.material = material;
            object.queue = material->GetRenderQueue();
            object.subsetIndex = static_cast<int16_t>(renderer.GetSubsetIndex(i));
            object.materialIndex = i;
            object.staticBatchKey = staticBatchKey;
            object.sortDepth = sortDepth;
            object.cameraDistance = -z;
            // The record keeps the raw pointer, so the slot must stay alive until both lists are
            // drawn.
            object.slot = slot;
            object.shader = material->GetShader();
            if (object.shader == nullptr)
                continue;
            AppendDoubling(object.queue > kLastOpaqueRenderQueue ? m_TransparentObjects : m_OpaqueObjects, object);
        }
    }
}

void RenderLoop::AddTemporaryTexture(RenderTexture* texture)
{
    // The eighth texture is accepted at count 7 and a ninth is refused. A refused texture is not
    // held here, so ReleaseTemporaryTextures will not return it.
    if (m_TemporaryTextureCount >= kMaxTemporaryTextures)
    {
        ErrorString("Too many temporary render textures for one camera render");
        return;
    }
    m_TemporaryTextures[m_TemporaryTextureCount++] = texture;
}

void RenderLoop::ReleaseTemporaryTextures()
{
    for (int i = 0; i < m_TemporaryTextureCount; ++i)
    {
        if (m_TemporaryTextures[i] != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(m_TemporaryTextures[i]);
        m_TemporaryTextures[i] = nullptr;
    }
    // With the count at zero a second call does nothing, so the destructor can follow an explicit
    // release without returning a texture twice.
    m_TemporaryTextureCount = 0;
}

void RunRenderLoop(Camera& camera, RenderLoop& loop, int renderingPath, const std::vector<SceneSlot*>& visibleSlots)
{
    loop.PrepareForCamera(camera);
    loop.BuildObjects(visibleSlots);

    const bool vertexLit = renderingPath == kRenderingPathVertexLit;
    // Nothing defines a pre-pass without a texture to draw the buffers against; such a camera
    // draws with the forward loop instead (the pre-pass hands everything back when the texture
    // has no depth buffer to share).
    const bool prePass =
        renderingPath == kRenderingPathLightPrePass && camera.GetCurrentTargetTexture() != nullptr;
    // Declared outside the branches because the depth textures are needed again after the
    // transparent list; it is read only when prePass is true.
    PrePassResults prePassResults;
    loop.SetQueueRange(0, kOpaqueQueueEnd);
    if (vertexLit)
        loop.GetVertexLitLoop().PrepareAndRender(loop, loop.GetOpaqueObjects(), true);
    else if (prePass)
    {
        std::vector<RenderObjectData>& leftovers = loop.GetPrePassLeftovers();
        loop.GetPrePassLoop().Render(loop, loop.GetOpaqueObjects(), leftovers, prePassResults);
        if (!leftovers.empty())
        {
            // The forward loop receives the pre-pass's screen shadow for these records, which then
            // also go to the pre-pass's depth textures.
            loop.GetForwardLoop().PrepareAndRender(loop, leftovers, true, true, prePassResults.screenShadow);
            PrePassRenderLoop::RenderDepthTextures(prePassResults.depthTexture, camera,
                                                   prePassResults.depthNormalsTexture, leftovers,
                                                   prePassResults.separateDepth, true);
        }
    }
    else
        loop.GetForwardLoop().PrepareAndRender(loop, loop.GetOpaqueObjects(), true, false, nullptr);

    camera.RenderSkybox();

    // The range changes only after the opaque draws, since queue callbacks read it from the loop
    // while a list is drawn.
    loop.SetQueueRange(kOpaqueQueueEnd, kTransparentQueueEnd);
    if (vertexLit)
        loop.GetVertexLitLoop().PrepareAndRender(loop, loop.GetTransparentObjects(), false);
    else
        loop.GetForwardLoop().PrepareAndRender(loop, loop.GetTransparentObjects(), false, false, nullptr);
    if (prePass)
        PrePassRenderLoop::RenderDepthTextures(prePassResults.depthTexture, camera, prePassResults.depthNormalsTexture,
                                               loop.GetTransparentObjects(), prePassResults.separateDepth, false);
}

int GetActualRenderingPath(const Camera& camera)
{
    int path = camera.GetRenderingPath();
    if (path == Camera::kRenderingPathUsePlayerSettings)
    {
        const PlayerSettings* settings = GetPlayerSettings();
        path = settings != nullptr ? settings->GetRenderingPath() : kRenderingPathForward;
    }
    const GraphicsCaps& caps = gGraphicsCaps;
    // This test comes before the forward one so that a refused pre-pass can step down twice: an
    // orthographic camera with shaderCaps below 20 goes to forward here and to vertex lit below.
    if (path == kRenderingPathLightPrePass)
    {
        const bool renderTextures = RenderTexture::IsEnabled();
        const bool prePassPossible = !camera.GetOrthographic() && caps.shaderCaps >= 30 &&
                                     caps.hasRenderToTexture && renderTextures &&
                                     caps.SupportsRenderTextureFormat(kRenderTextureFormatDepth, renderTextures) &&
                                     caps.hasStencilInRenderTexture && caps.hasTwoSidedStencil;
        if (!prePassPossible)
            path = kRenderingPathForward;
    }
    if (path == kRenderingPathForward)
        return caps.shaderCaps >= 20 && caps.hasFragmentPrograms ? kRenderingPathForward : kRenderingPathVertexLit;
    return path;
}
