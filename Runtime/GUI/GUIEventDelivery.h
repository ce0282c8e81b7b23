#pragma once

// Delivery of the GUI's input events to the scripts' OnGUI, over the queue the window's messages
// fill (GUIEventDispatcher): once a frame every queued event, oldest first, and after the cameras
// one repaint carrying the newest event's position. Each delivery first gathers the scripts (those
// without layout are called at once), lets the layout scripts state their depth in a layout pass,
// sorts them by depth (equal depths keep their order), keeps or moves the keyboard focus, and
// then walks them: input from the smallest depth up, stopping at the first script that uses the
// event; repaint from the greatest depth down, calling every script. The in-game windows take
// their turn between the scripts of depth 0 or less and those above 0.
//
// Scripts and the managed GUI are reached through GUIScriptCalls only: MonoBehaviour::DoGUI and
// the managed GUI statics in the player, a recording caller in tests. Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Input/GUIInputEvent.h"
#include "Runtime/Utilities/IntrusiveList.h"

class GUIEventDispatcher;
class Object;

// What the delivery asks of the scripting side.
class GUIScriptCalls
{
public:
    virtual ~GUIScriptCalls() = default;
    // The script a node of the OnGUI script list belongs to.
    virtual Object* GetScript(IntrusiveListNode& node) = 0;
    // Whether the script takes part in the layout pass (its useGUILayout flag).
    virtual bool UsesGUILayout(Object& script) = 0;
    // Calls the script's OnGUI between the managed GUI's begin and end; true when the event came
    // back used.
    virtual bool DoGUI(Object& script, const GUIInputEvent& event, int layout, int pass, int windows, int skin) = 0;
    // The in-game windows' turn ("BeginGUI", then "BeginWindows"); true when the event came back
    // used.
    virtual bool RunWindows(const GUIInputEvent& event) = 0;
    virtual void BeginTabControlSearch() = 0;
    virtual void EndTabControlSearch(int direction) = 0;
    // "Internal_SetKeyboardControl".
    virtual void SetKeyboardControl(int controlID) = 0;
};

class GUIEventDelivery
{
public:
    static const int32_t kLayoutEventType = 8;
    static const int32_t kUsedEventType = 12;

    explicit GUIEventDelivery(GUIEventDispatcher& queue) : m_Queue(queue) {}
    GUIEventDelivery(const GUIEventDelivery&) = delete;
    GUIEventDelivery& operator=(const GUIEventDelivery&) = delete;

    // Scripts with OnGUI link their node here while they are enabled and active.
    IntrusiveList& GetScriptList() { return m_Scripts; }
    // Null: nothing is delivered (the queue still empties).
    void SetScriptCalls(GUIScriptCalls* calls) { m_Calls = calls; }

    // Every queued event as input, oldest first.
    void ProcessQueuedEvents();
    // The newest event as a repaint; clears the input manager's text-field flag first.
    void Repaint();

    // ---- What scripts read and set while they run ----
    int GetDepth() const { return m_Depth; }
    void SetDepth(int depth) { m_Depth = depth; }
    bool GetMouseUsed() const { return m_MouseUsed; }
    // Only a repainting script can mark the mouse used.
    void SetMouseUsed(bool used);
    bool GetWindowsAteLastEvent() const { return m_WindowsAteLastEvent; }
    void SetWindowsAteLastEvent(bool ate) { m_WindowsAteLastEvent = ate; }
    int GetKeyboardDirection() const { return m_KeyboardDirection; }
    void SetKeyboardDirection(int direction) { m_KeyboardDirection = direction; }
    int32_t GetKeyboardScript() const { return m_KeyboardScript; }
    void SetKeyboardScript(int32_t instanceID) { m_KeyboardScript = instanceID; }
    bool IsRepainting() const { return m_Repainting; }
    // Cleared before each script's OnGUI; a script that keeps a control with keyboard focus sets it.
    bool GetHasKeyboardControl() const { return m_HasKeyboardControl; }
    void SetHasKeyboardControl() { m_HasKeyboardControl = true; }
    // The time the text cursor's blinking counts from: the last press of a mouse button or a key
    // (real time since start-up), so typing and clicking restart the blink with the caret shown.
    float GetCursorFlashOffset() const;
    // The script the last input or repaint walk called; null once it is destroyed.
    Object* GetCurrentScript() const;
    bool CurrentScriptHasKeyboardFocus() const;

private:
    struct DispatchEntry
    {
        int depth;
        int32_t script;
    };

    void Deliver(GUIInputEvent& event, bool repaint);
    bool RunWindowsPass(const GUIInputEvent& event);
    void UpdateKeyboardScript();
    bool WalkInput(const GUIInputEvent& event);
    void WalkRepaint(const GUIInputEvent& event);
    bool CallScript(Object& script, const GUIInputEvent& event, int layout, int pass, int windows);

    GUIEventDispatcher& m_Queue;
    GUIScriptCalls* m_Calls = nullptr;
    IntrusiveList m_Scripts;
    std::vector<DispatchEntry> m_DispatchList;
    int m_Depth = 1;
    bool m_MouseUsed = false;
    bool m_WindowsAteLastEvent = false;
    bool m_Repainting = false;
    bool m_HasKeyboardControl = false;
    int m_KeyboardDirection = 0;
    int32_t m_KeyboardScript = 0;
    int32_t m_CurrentScript = 0;
};

// The process's delivery over GetGUIEventDispatcher(): made at engine start-up, deleted at
// shut-down; null outside.
GUIEventDelivery* GetGUIEventDelivery();
void CreateGUIEventDelivery();
void DeleteGUIEventDelivery();
