#pragma once

// GUIElement (class 133, abstract): a component that draws a flat picture or text over a camera's
// image, in pixels of the camera's view. An element draws only through the GUILayer of a camera:
// enabling it queues its instance ID into the one process-wide element registry, disabling or
// destroying it queues its removal; the queued changes are applied at the next layer draw, so a
// hit test sees the set as that draw left it.
//
// Main thread only; the registry has no lock.

#include <cstdint>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Rect.h"

class Camera;

class GUIElement : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(GUIElement, Behaviour)
public:
    GUIElement(ObjectAllocator& allocator, ObjectCreationMode mode);

    // Draws into the current camera's image (the layer sets up nothing for it).
    virtual void Draw() = 0;
    // The rectangle in pixels, origin at the bottom left of the camera's view (or the window's
    // without a camera).
    virtual Rectf GetScreenRect(const Camera* camera) = 0;

    // Whether the point lies in GetScreenRect: x <= px < x + width, y likewise; NaN is outside.
    bool HitTest(float x, float y, const Camera* camera);

    void RegisterWithManager() override;
    void UnregisterFromManager() override;
};

// The registered elements by instance ID, ascending, and the changes not yet applied.
class GUIElementRegistry
{
public:
    void QueueAdd(int32_t instanceID) { m_Changes.push_back({true, instanceID}); }
    void QueueRemove(int32_t instanceID) { m_Changes.push_back({false, instanceID}); }
    // In the order the changes were queued; then none is pending.
    void ApplyChanges();
    const std::set<int32_t>& GetElements() const { return m_Elements; }

private:
    struct Change
    {
        bool add;
        int32_t instanceID;
    };
    std::set<int32_t> m_Elements;
    std::vector<Change> m_Changes;
};

GUIElementRegistry& GetGUIElementRegistry();
