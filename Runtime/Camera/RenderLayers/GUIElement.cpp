/*
 * Tests points against an element's rectangle and keeps the set of registered elements as instance
 * IDs. Enabling and disabling only append to a queue, which ApplyChanges later plays into the set.
 */
#include "Runtime/Camera/RenderLayers/GUIElement.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(GUIElement)

GUIElement::GUIElement(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode)
{
}

bool GUIElement::HitTest(float x, float y, const Camera* camera)
{
    const Rectf rect = GetScreenRect(camera);
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

void GUIElement::RegisterWithManager()
{
    GetGUIElementRegistry().QueueAdd(GetInstanceID());
}

void GUIElement::UnregisterFromManager()
{
    GetGUIElementRegistry().QueueRemove(GetInstanceID());
}

void GUIElementRegistry::ApplyChanges()
{
    // Order decides: an add followed by a remove of the same ID leaves it out.
    for (const Change& change : m_Changes)
    {
        if (change.add)
            m_Elements.insert(change.instanceID);
        else
            m_Elements.erase(change.instanceID);
    }
    m_Changes.clear();
}

GUIElementRegistry& GetGUIElementRegistry()
{
    static GUIElementRegistry s_Registry;
    return s_Registry;
}
