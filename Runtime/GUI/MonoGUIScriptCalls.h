#pragma once

// The player's GUI script calls: the OnGUI list holds script behaviours, each called through
// MonoBehaviour::DoGUI; the windows' turn and the tab search and keyboard calls go to the managed
// GUI statics the MonoManager looked up (a method that was not found is skipped, and its event
// counts as not used).
//
// Main thread only.

#include "Runtime/GUI/GUIEventDelivery.h"

struct MonoObject;

class MonoGUIScriptCalls : public GUIScriptCalls
{
public:
    Object* GetScript(IntrusiveListNode& node) override;
    bool UsesGUILayout(Object& script) override;
    bool DoGUI(Object& script, const GUIInputEvent& event, int layout, int pass, int windows, int skin) override;
    bool RunWindows(const GUIInputEvent& event) override;
    void BeginTabControlSearch() override;
    void EndTabControlSearch(int direction) override;
    void SetKeyboardControl(int controlID) override;
};

// Fills a managed Event with the native record (the record lies inline in the object, in the
// native layout); the layout is checked against the managed class's fields the first time, and a
// managed class laid out otherwise is refused with an error (its events stay empty).
void CopyGUIInputEventToManaged(const GUIInputEvent& event, MonoObject* managedEvent);
// Checks the loaded managed Event class against the native record (an error when it differs);
// false without the class or when it differs.
bool CheckManagedGUIEventLayout();
// The managed Event's type field, or -1 when it cannot be read.
int ReadManagedGUIEventType(MonoObject* managedEvent);
