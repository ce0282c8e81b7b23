/*
 * Carries GUI events to the scripts' OnGUI. ProcessQueuedEvents drains the queue and Repaint
 * builds one repaint from the newest event; both go through Deliver, which gathers the layout
 * scripts, learns their depths in a layout pass, sorts them into m_DispatchList, settles the
 * keyboard script and hands over to WalkInput or WalkRepaint. Layout scripts are held by instance
 * ID and resolved again before a call, because one script's code may destroy another. The order
 * inside Deliver matters: depths are known only after the layout calls, and the focus fallback
 * reads the front of the sorted list.
 */
#include "Runtime/GUI/GUIEventDelivery.h"

#include <algorithm>
#include <memory>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Input/InputManager.h"

namespace
{
std::unique_ptr<GUIEventDelivery> s_GUIEventDelivery;

// The live object, else one loaded on demand; null for what no longer exists.
Object* ResolveGUIScript(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<Object>(instanceID).Resolve() : nullptr;
}

bool IsTabCharacter(const GUIInputEvent& event)
{
    return event.type == GUIInputEvent::kKeyDown && (event.character == 9 || event.character == 25);
}
} // namespace

void GUIEventDelivery::ProcessQueuedEvents()
{
    GUIInputEvent event;
    while (m_Queue.TakeFirstEvent(event))
        Deliver(event, false);
}

void GUIEventDelivery::Repaint()
{
    // Scripts that still show a focused text field set the flag again while they repaint.
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(false);
    GUIInputEvent event = m_Queue.GetLastEvent();
    event.type = GUIInputEvent::kRepaint;
    Deliver(event, true);
}

void GUIEventDelivery::SetMouseUsed(bool used)
{
    if (m_Repainting)
        m_MouseUsed = used;
}

float GUIEventDelivery::GetCursorFlashOffset() const
{
    return static_cast<float>(m_Queue.GetLastInputTime());
}

Object* GUIEventDelivery::GetCurrentScript() const
{
    return ResolveGUIScript(m_CurrentScript);
}

bool GUIEventDelivery::CurrentScriptHasKeyboardFocus() const
{
    const Object* current = GetCurrentScript();
    return current != nullptr && current->GetInstanceID() == m_KeyboardScript;
}

bool GUIEventDelivery::RunWindowsPass(const GUIInputEvent& event)
{
    m_WindowsAteLastEvent = false;
    return m_Calls->RunWindows(event);
}

void GUIEventDelivery::Deliver(GUIInputEvent& event, bool repaint)
{
    if (m_Calls == nullptr || m_Scripts.IsEmpty())
    {
        // Returning here skips the repaint walk that would clear the flag, so it is cleared now
        // and no earlier value lingers.
        m_MouseUsed = false;
        return;
    }
    const int32_t type = event.type;
    int tabDirection = 0;
    if (IsTabCharacter(event))
    {
        // The direction comes from the shift modifier alone, not from which of the two characters
        // arrived.
        tabDirection = (event.modifiers & GUIInputEvent::kShift) != 0 ? -1 : 1;
        m_Calls->BeginTabControlSearch();
    }

    // Gathering: each script is put back into the list before it is visited, so scripts that join
    // meanwhile are appended after it and not visited, and scripts that leave are never reached.
    IntrusiveList pending;
    pending.AppendAllFrom(m_Scripts);
    std::vector<int32_t> collected;
    while (IntrusiveListNode* node = pending.GetFirst())
    {
        m_Scripts.PushBack(*node);
        Object* script = m_Calls->GetScript(*node);
        if (script == nullptr)
            continue;
        // Such a script gets the event with its original type, and DoGUI's answer is dropped: even
        // if it uses the event, the scripts after it still receive it. It never enters
        // m_DispatchList, so UpdateKeyboardScript cannot leave the focus with it.
        if (!m_Calls->UsesGUILayout(*script))
        {
            m_Depth = 1;
            CallScript(*script, event, 0, 0, 0);
            continue;
        }
        collected.push_back(script->GetInstanceID());
    }
    if (collected.empty())
        return;

    // Layout: each script states its depth.
    event.type = kLayoutEventType;
    RunWindowsPass(event);
    m_DispatchList.clear();
    int called = 0;
    for (int32_t id : collected)
    {
        Object* script = ResolveGUIScript(id);
        if (script == nullptr)
            continue;
        ++called;
        // Reset before the call and read after it, so a script that sets no depth sorts at 1
        // instead of inheriting its predecessor's. Depths 1, -1, 1 in calling order sort to -1, 1,
        // 1, the two equal ones still in calling order.
        m_Depth = 1;
        CallScript(*script, event, 1, 1, called == static_cast<int>(collected.size()) ? 1 : 0);
        m_DispatchList.push_back(DispatchEntry{m_Depth, id});
    }
    std::stable_sort(m_DispatchList.begin(), m_DispatchList.end(),
                     [](const DispatchEntry& a, const DispatchEntry& b) { return a.depth < b.depth; });
    UpdateKeyboardScript();
    // The layout pass overwrote the type in this same event; the walks need the real one.
    event.type = type;

    bool used = false;
    if (repaint)
    {
        WalkRepaint(event);
    }
    else
    {
        used = WalkInput(event);
        if (type == GUIInputEvent::kMouseDown && !used)
            m_Calls->SetKeyboardControl(0);
        // Used presses and releases accumulate over events: a used press followed by an unused
        // release leaves the flag true until a repaint walk clears it.
        if (type == GUIInputEvent::kMouseDown || type == GUIInputEvent::kMouseUp)
            m_MouseUsed = m_MouseUsed || used;
    }
    if (tabDirection != 0 && !used)
        m_Calls->EndTabControlSearch(tabDirection);
}

bool GUIEventDelivery::CallScript(Object& script, const GUIInputEvent& event, int layout, int pass, int windows)
{
    m_HasKeyboardControl = false;
    return m_Calls->DoGUI(script, event, layout, pass, windows, 0);
}

// The focus stays with a script that is still alive and took part in this event's layout pass.
// Otherwise it moves to the entry with the smallest depth, which is why the list must be sorted
// first, or to 0 when the list is empty.
void GUIEventDelivery::UpdateKeyboardScript()
{
    if (m_KeyboardScript != 0 && ResolveGUIScript(m_KeyboardScript) != nullptr)
    {
        for (const DispatchEntry& entry : m_DispatchList)
            if (entry.script == m_KeyboardScript)
                return;
    }
    m_KeyboardScript = m_DispatchList.empty() ? 0 : m_DispatchList.front().script;
}

bool GUIEventDelivery::WalkInput(const GUIInputEvent& event)
{
    // A script destroyed since its layout call keeps its place (for the windows' turn) but is not
    // called.
    const size_t count = m_DispatchList.size();
    bool windowsRan = false;
    for (size_t k = 1; k <= count; ++k)
    {
        const DispatchEntry entry = m_DispatchList[k - 1];
        bool windowsJustBefore = false;
        // The windows go before the first entry above depth 0, or before the last entry if there
        // is none. Depths -1, 0, 2 put them before the 2; depths -2, -1 put them before the -1.
        if (!windowsRan && (k == count || entry.depth > 0))
        {
            windowsRan = true;
            if (RunWindowsPass(event))
                return true;
            windowsJustBefore = true;
        }
        Object* script = ResolveGUIScript(entry.script);
        if (script == nullptr)
            continue;
        m_CurrentScript = entry.script;
        if (CallScript(*script, event, 1, 1, windowsJustBefore ? 1 : 0))
            return true;
    }
    return false;
}

void GUIEventDelivery::WalkRepaint(const GUIInputEvent& event)
{
    m_MouseUsed = false;
    // Set before the windows' turn, so that SetMouseUsed takes effect there as well as in the
    // scripts.
    m_Repainting = true;
    RunWindowsPass(event);
    const size_t count = m_DispatchList.size();
    bool windowsGiven = false;
    for (size_t k = 1; k <= count; ++k)
    {
        const size_t index = count - k;
        const DispatchEntry entry = m_DispatchList[index];
        // The windows draw just above the first script (from the top) that the next one to visit
        // does not cover: the next has depth 0 or less, or there is none.
        bool windows = false;
        // Picks the same entry as WalkInput: for depths -1, 0, 2 the script at 2 gets the flag.
        // Testing k == count first keeps index - 1 from being evaluated at index 0.
        if (!windowsGiven && (k == count || m_DispatchList[index - 1].depth <= 0))
            windows = windowsGiven = true;
        Object* script = ResolveGUIScript(entry.script);
        if (script == nullptr)
            continue;
        m_CurrentScript = entry.script;
        CallScript(*script, event, 1, 1, windows ? 1 : 0);
    }
    m_Repainting = false;
}

GUIEventDelivery* GetGUIEventDelivery()
{
    return s_GUIEventDelivery.get();
}

void CreateGUIEventDelivery()
{
    // A second call keeps the existing delivery, and with it the scripts already linked into its
    // list.
    if (s_GUIEventDelivery == nullptr)
        s_GUIEventDelivery.reset(new GUIEventDelivery(GetGUIEventDispatcher()));
}

void DeleteGUIEventDelivery()
{
    s_GUIEventDelivery.reset();
}
