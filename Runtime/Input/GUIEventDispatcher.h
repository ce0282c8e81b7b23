#pragma once

// The queue of GUI events between the window's messages and the GUI's next frame. Moves are not
// queued (only the latest is kept as the last event) and ignored events are dropped.
//
// Main thread only.

#include <vector>

#include "Runtime/Input/GUIInputEvent.h"

class GUIEventDispatcher
{
public:
    // Copies what it keeps. A press, release or key press also notes the real time since start-up.
    void QueueEvent(const GUIInputEvent& event);

    const std::vector<GUIInputEvent>& GetQueuedEvents() const { return m_Queue; }
    // Moves the oldest queued event into `event`; false when none is queued.
    bool TakeFirstEvent(GUIInputEvent& event);
    const GUIInputEvent& GetLastEvent() const { return m_LastEvent; }
    double GetLastInputTime() const { return m_LastInputTime; }
    // Empties the queue and forgets the last event.
    void Clear();

private:
    std::vector<GUIInputEvent> m_Queue;
    GUIInputEvent m_LastEvent;
    double m_LastInputTime = 0.0;
};

GUIEventDispatcher& GetGUIEventDispatcher();
