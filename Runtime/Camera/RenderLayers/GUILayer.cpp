/*
 * Draws the registered GUI elements over a camera's image and finds the one under a screen point.
 * InitializeClass hands the camera a function that runs the enabled GUILayer beside it, which
 * leads to RenderAfterScene. That call applies the registry's queue, sorts by depth and draws,
 * while HitTest walks the same registry without applying anything. Both work from instance IDs and
 * resolve them at the moment of use.
 */
#include "Runtime/Camera/RenderLayers/GUILayer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Transform/Transform.h"

QUARN_IMPLEMENT_OBJECT_CLASS(GUILayer)

namespace
{
// Layer 2 ("Ignore Raycast" by default) is drawn but never hit.
const uint32_t kIgnoreRaycastLayerBit = 1u << 2;

GUIElement* ResolveGUIElement(int32_t instanceID)
{
    return PPtr<GUIElement>(instanceID).ResolveChecked();
}

float LocalDepthOf(const GUIElement& element)
{
    // Only the local z counts, so moving a parent does not reorder its children; an element
    // without a Transform sits at depth 0.
    const Transform* transform = element.QueryComponent<Transform>();
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

bool IsOnLayerOf(const GUIElement& element, uint32_t mask)
{
    const GameObject* gameObject = element.GetGameObjectPtr();
    return gameObject != nullptr && (mask & gameObject->GetLayerMask()) != 0;
}

void RenderCameraGUILayer(Camera& camera)
{
    // The camera calls this for itself, so the lookup and the enabled test have to happen here:
    // GUILayer's registration overrides are empty and no list tells the camera about it.
    GUILayer* layer = camera.QueryComponent<GUILayer>();
    if (layer != nullptr && layer->GetEnabled())
        layer->RenderAfterScene();
}
} // namespace

void GUILayer::InitializeClass()
{
    Camera::SetGUILayerRenderFunction(&RenderCameraGUILayer);
    InstallGUITextureLoopServices(true);
}

void GUILayer::CleanupClass()
{
    Camera::SetGUILayerRenderFunction(nullptr);
    InstallGUITextureLoopServices(false);
}

void GUILayer::RenderAfterScene()
{
    Camera* camera = QueryComponent<Camera>();
    if (camera == nullptr)
        return;
    const uint32_t mask = camera->GetCullingMask();
    GUIElementRegistry& registry = GetGUIElementRegistry();
    // From here on, elements enabled or disabled inside a Draw only queue, and take effect at the
    // next layer draw.
    registry.ApplyChanges();

    struct Entry
    {
        float z;
        int32_t instanceID;
    };
    // Depths are read once, before anything is drawn, so an element moved by another one's Draw
    // keeps its place in this pass.
    std::vector<Entry> entries;
    entries.reserve(registry.GetElements().size());
    for (int32_t instanceID : registry.GetElements())
    {
        if (GUIElement* element = ResolveGUIElement(instanceID))
            entries.push_back({LocalDepthOf(*element), instanceID});
    }
    // NaN depths would break the ordering the sort needs; they sort as the smallest.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const float za = a.z == a.z ? a.z : -std::numeric_limits<float>::infinity();
        const float zb = b.z == b.z ? b.z : -std::numeric_limits<float>::infinity();
        return za < zb;
    });
    for (const Entry& entry : entries)
    {
        // Resolved again: an element's draw may destroy another one (nothing else may).
        GUIElement* element = ResolveGUIElement(entry.instanceID);
        if (element != nullptr && IsOnLayerOf(*element, mask))
            element->Draw();
    }
}

GUIElement* GUILayer::HitTest(float x, float y)
{
    Camera* camera = QueryComponent<Camera>();
    RenderManager* manager = GetRenderManagerPointer();
    if (camera == nullptr || manager == nullptr)
        return nullptr;
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(x, y, camera->GetNear()));
    // Written as a negated "inside" test so that NaN coordinates are rejected too; 1.0 already
    // lies outside.
    if (!(viewport.x >= 0.0f && viewport.x < 1.0f && viewport.y >= 0.0f && viewport.y < 1.0f))
        return nullptr;
    // The elements' rectangles are in the camera's pixels; so is the point, measured from the
    // viewport's corner.
    const Rectf view = camera->GetScreenViewportRect();
    // In a view 800 by 600 pixels, the viewport point (0.25, 0.5) becomes (200, 300).
    const float px = viewport.x * view.width;
    const float py = viewport.y * view.height;
    // Clears bit value 4 only: a mask of 0xFFFFFFFF becomes 0xFFFFFFFB.
    const uint32_t mask = camera->GetCullingMask() & ~kIgnoreRaycastLayerBit;

    GUIElement* best = nullptr;
    float bestZ = -std::numeric_limits<float>::infinity();
    for (int32_t instanceID : GetGUIElementRegistry().GetElements())
    {
        GUIElement* element = ResolveGUIElement(instanceID);
        if (element == nullptr || !IsOnLayerOf(*element, mask) || !element->HitTest(px, py, camera))
            continue;
        const float z = LocalDepthOf(*element);
        // Strictly greater, so among equal depths the lowest instance ID wins, as the set is
        // walked in ascending order. A NaN depth never passes.
        if (z > bestZ)
        {
            best = element;
            bestZ = z;
        }
    }
    return best;
}

bool ProvideGUILayerClasses()
{
    bool provided = ProvideEngineClassImplementation(ClassID::GUILayer, &GUILayer::RegisterClass,
                                                     &GUILayer::InitializeClass, &GUILayer::CleanupClass);
    // "&=" does not short-circuit, so the remaining classes are still offered after one is
    // refused.
    provided &= ProvideEngineClassImplementation(ClassID::GUIElement, &GUIElement::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::GUITexture, &GUITexture::RegisterClass, nullptr,
                                                 &GUITexture::CleanupClass);
    provided &= ProvideEngineClassImplementation(ClassID::GUIText, &GUIText::RegisterClass, nullptr, nullptr);
    return provided;
}
