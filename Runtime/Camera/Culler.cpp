#include "Runtime/Camera/Culler.h"

#include <set>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kFlushWhileRenderingError =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";

int s_RenderDepth = 0;

std::set<Culler*>& GetLiveCullers()
{
    static std::set<Culler*> cullers;
    return cullers;
}
} // namespace

Culler::Culler() : m_Output(nullptr), m_Culling(false)
{
    GetLiveCullers().insert(this);
}

Culler::~Culler()
{
    Flush();
    GetLiveCullers().erase(this);
}

void Culler::Cull(const Vector3f& position, const Matrix4x4f& worldToClip, uint32_t cullingMask,
                  const float relativeLayerDistances[Scene::kLayerCount], const IntermediateRendererList* intermediates,
                  VisibleSlotList& output, bool usePVS, int stamp)
{
    FreeParkedSceneSlots();
    ++s_RenderDepth;
    // A handler of "OnBecameVisible" or "OnWillRenderObject" that this cull sent asked for the
    // same camera again: the inner cull would clobber the lists the outer one is filling.
    if (m_Culling)
    {
        ErrorString("Recursive culling with the same camera is not possible");
        --s_RenderDepth;
        return;
    }
    m_Output = &output;
    m_Culling = true;
    m_WillRender.clear();
    const size_t firstEntry = output.size();

    Scene* scene = GetScenePtr();
    if (cullingMask != 0 && scene != nullptr)
    {
        Plane planes[kFrustumPlaneCount];
        ExtractProjectionPlanes(worldToClip, planes);
        float layerFar[Scene::kLayerCount];
        for (int layer = 0; layer < Scene::kLayerCount; ++layer)
            layerFar[layer] = planes[kFrustumPlaneFar].m_Distance + relativeLayerDistances[layer];
        scene->Cull(position, &CullCallback, this, planes, cullingMask, layerFar, intermediates, usePVS, stamp);
    }

    // Sent after the walk: the handlers may change the scene's lists. A renderer that an earlier
    // handler destroyed or took out of sight is not asked.
    for (size_t i = 0; i < m_WillRender.size(); ++i)
    {
        Renderer* renderer = dynamic_cast<Renderer*>(FindObjectByInstanceID(m_WillRender[i]));
        if (renderer != nullptr && renderer->IsVisibleInScene())
            renderer->DispatchMessageToGameObject(kWillRenderObject, MessageArgument());
    }
    // A renderer disabled or destroyed by those handlers is not drawn this frame.
    if (!m_WillRender.empty())
        RemoveReleasedSlots(output, firstEntry);

    --s_RenderDepth;
    m_WillRender.clear();
    m_Culling = false;
}

void Culler::CullCallback(void* userData, SceneNode& node, const Plane* planes, int stamp, bool isIntermediate)
{
    Culler& culler = *static_cast<Culler*>(userData);
    if (!isIntermediate)
    {
        if (node.slot != nullptr)
            TouchSceneSlot(node, stamp);
        else
            AcquireSceneSlot(node, stamp);
        // The "OnBecameVisible" handlers may have taken the renderer out of the scene again.
        if (node.slot != nullptr && node.slot->willRender)
            culler.m_WillRender.push_back(static_cast<Renderer*>(node.renderer)->GetInstanceID());
    }
    if (node.slot != nullptr)
        culler.m_Output->push_back(node.slot);
}

void Culler::Flush()
{
    if (m_Output == nullptr)
        return;
    if (s_RenderDepth != 0 && !m_Output->empty())
        ErrorString(kFlushWhileRenderingError);
    m_Output->clear();
}

void FlushAllCullers()
{
    if (s_RenderDepth != 0)
        ErrorString(kFlushWhileRenderingError);
    for (Culler* culler : GetLiveCullers())
        culler->Flush();
    if (Scene* scene = GetScenePtr())
        scene->ReleaseAllSlots();
}

void SetInsideRendering(bool inside)
{
    s_RenderDepth += inside ? 1 : -1;
}

int GetRenderDepth()
{
    return s_RenderDepth;
}
