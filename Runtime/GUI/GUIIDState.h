#pragma once

// Control IDs of the immediate-mode GUI. Every script behaviour keeps a control-ID list (its GUI
// state, wrapped by the managed IDList): a cursor and (hint, control ID) pairs in the order its
// controls asked for them, so that a control keeps its ID from one event to the next while the
// same controls are drawn in the same order. New IDs come from one process-wide counter, never
// reused. The in-game windows keep a list of their own here.
//
// Main thread only.

#include <cstdint>

#include "Runtime/Mono/MonoBehaviour.h"

class GUIIDState
{
public:
    GUIIDState() = default;
    GUIIDState(const GUIIDState&) = delete;
    GUIIDState& operator=(const GUIIDState&) = delete;

    // The next control ID, which is then used up (past 2^31 − 1 the count wraps, as a 32-bit ID
    // must).
    int32_t TakeNextControlID() { return static_cast<int32_t>(m_NextControlID++); }
    int32_t PeekNextControlID() const { return static_cast<int32_t>(m_NextControlID); }

    // The in-game windows' list and the GC handle of the managed IDList made for it (0: none);
    // a new handle replaces and frees the old one.
    MonoBehaviourGUIState& GetWindowsIDList() { return m_WindowsIDList; }
    void SetWindowsIDListHandle(uint32_t handle);
    // Frees the managed list's handle (engine shut-down, while the runtime is still there).
    void ReleaseWindowsIDList() { SetWindowsIDListHandle(0); }

private:
    uint32_t m_NextControlID = 1;
    MonoBehaviourGUIState m_WindowsIDList;
};

GUIIDState& GetGUIIDState();

// The list's cursor back to its first pair.
void ResetIDListIndex(MonoBehaviourGUIState& list);
// From the cursor on, the first pair with this control ID becomes the cursor; nothing otherwise.
void SkipToControlID(MonoBehaviourGUIState& list, int32_t controlID);
// From the cursor on, the first pair with this hint: the cursor moves past it and its ID, when not
// 0, is the answer. Otherwise a new ID from the state is appended with the hint, and the cursor
// moves to the end.
int32_t CalculateNextFromHintList(MonoBehaviourGUIState& list, int32_t hint, GUIIDState& ids);
