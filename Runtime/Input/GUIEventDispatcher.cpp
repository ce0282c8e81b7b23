/*
 * Holds GUI events in arrival order until they are taken one at a time, and keeps the last event
 * and the time of the last click or key press, in one process-wide instance created on first use.
 */
#include "Runtime/Input/GUIEventDispatcher.h"

#include "Runtime/Input/TimeManager.h"

void GUIEventDispatcher::QueueEvent(const GUIInputEvent& event)
{
    if (event.type == GUIInputEvent::kIgnore)
        return;
    m_LastEvent = event;
    if (event.type == GUIInputEvent::kMouseMove)
        return;
    m_Queue.push_back(event);
    if (event.type == GUIInputEvent::kMouseDown || event.type == GUIInputEvent::kMouseUp ||
        event.type == GUIInputEvent::kKeyDown)
    {
        // Without a time manager the earlier input time stays as it was.
        TimeManager* time = GetTimeManager();
        if (time != nullptr)
            m_LastInputTime = time->GetRealtimeSinceStartup();
    }
}

bool GUIEventDispatcher::TakeFirstEvent(GUIInputEvent& event)
{
    if (m_Queue.empty())
        return false;
    event = m_Queue.front();
    m_Queue.erase(m_Queue.begin());
    return true;
}

void GUIEventDispatcher::Clear()
{
    m_Queue.clear();
    m_LastEvent = GUIInputEvent();
    m_LastInputTime = 0.0;
}

GUIEventDispatcher& GetGUIEventDispatcher()
{
    static GUIEventDispatcher dispatcher;
    return dispatcher;
}
