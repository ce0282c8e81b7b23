// Visibility culling of the Animation component: with m_AnimateOnlyIfVisible it watches the
// renderers of its hierarchy and stays in the manager's lists only while one of them is visible;
// one that comes back into view is posed at once. A renderer serves at most one animation: a
// second one that finds a renderer taken turns its own culling off for good and says so.

#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
void CullingRendererBecameVisible(Animation& animation)
{
    animation.SetVisible(true);
    // The renderer hears this from inside the cull, after its slot took the world matrix and the
    // bounds of the stale pose; the pose just written must be what this frame draws. A renderer of
    // the hierarchy the cull already passed has the same stale slot. Copied (the hierarchy's
    // handlers may have changed the list while the pose was written).
    const std::vector<Renderer*> renderers = animation.GetCullingRenderers();
    for (Renderer* renderer : renderers)
    {
        SceneNode& node = renderer->GetSceneNode();
        if (node.slot != nullptr)
            TouchSceneSlot(node, node.slot->cullStamp);
    }
}

void CullingRecheckVisibility(Animation& animation)
{
    animation.CheckRendererVisibility();
}

void CullingRendererDestroyed(Animation& animation, Renderer& renderer)
{
    animation.RemoveCullingRenderer(renderer);
}
} // namespace

void Animation::InstallCullingHooks()
{
    Renderer::CullingAnimationHooks hooks;
    hooks.rendererBecameVisible = &CullingRendererBecameVisible;
    hooks.recheckVisibility = &CullingRecheckVisibility;
    hooks.rendererDestroyed = &CullingRendererDestroyed;
    Renderer::SetCullingAnimationHooks(hooks);
}

void Animation::SetAnimateOnlyIfVisible(bool value)
{
    m_AnimateOnlyIfVisible = value;
    if (!m_AnimationStates.empty())
        SetupCulling();
}

void Animation::SetupCulling()
{
    ClearCullingRenderers();
    if (!m_AnimateOnlyIfVisible)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* root = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    if (root != nullptr)
        CollectCullingRenderers(*root);
    if (m_AnimateOnlyIfVisible)
    {
        CheckRendererVisibility();
        return;
    }
    ClearCullingRenderers();
    QUARN_LOG_AT(kLogModeLog,
                 FormatString("Multiple visibility culling animations in the same hierarchy, animation culling for "
                              "animation component in %s will be turned off.",
                              GetName()),
                 GetInstanceID());
    RegisterWithManager();
}

void Animation::CollectCullingRenderers(Transform& root)
{
    // Depth first in child order, without recursion; a renderer some other animation watches
    // ends the walk and turns culling off here.
    std::vector<Transform*> pending(1, &root);
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        GameObject* gameObject = transform->GetGameObjectPtr();
        Renderer* renderer =
            gameObject != nullptr ? static_cast<Renderer*>(gameObject->FindComponentOfClass(ClassID::Renderer)) : nullptr;
        if (renderer != nullptr)
        {
            if (renderer->GetCullingAnimation() != nullptr)
            {
                m_AnimateOnlyIfVisible = false;
                return;
            }
            m_CullingRenderers.push_back(renderer);
            renderer->SetCullingAnimation(this);
        }
        for (int i = transform->GetChildrenCount() - 1; i >= 0; --i)
            if (Transform* child = transform->GetChild(i))
                pending.push_back(child);
    }
}

void Animation::ClearCullingRenderers()
{
    for (Renderer* renderer : m_CullingRenderers)
        renderer->SetCullingAnimation(nullptr);
    m_CullingRenderers.clear();
}

void Animation::CheckRendererVisibility()
{
    bool visible = false;
    for (Renderer* renderer : m_CullingRenderers)
        visible |= renderer->IsVisibleInScene();
    m_Visible = visible;
    ReregisterForVisibility();
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    ReregisterForVisibility();
}

void Animation::ReregisterForVisibility()
{
    if (!IsPlayModeActive())
        return;
    const bool wasListed = m_ManagerNode.IsInList();
    RegisterWithManager();
    if (!wasListed && m_ManagerNode.IsInList())
        UpdateAnimation(CurrentTime());
}

void Animation::RemoveCullingRenderer(Renderer& renderer)
{
    for (size_t i = 0; i < m_CullingRenderers.size(); ++i)
    {
        if (m_CullingRenderers[i] != &renderer)
            continue;
        m_CullingRenderers[i] = m_CullingRenderers.back();
        m_CullingRenderers.pop_back();
        return;
    }
}
