/*
 * Connects the native GUI event loop to managed code: script behaviours are called through
 * MonoBehaviour, while the windows, tab search and keyboard focus go to static managed methods
 * looked up through the MonoManager. An input event crosses over by having its native record
 * copied into a managed Event object, and its type is read back from that object afterwards. Both
 * directions depend on one layout check, whose result is kept for the last Event class seen.
 * Without a manager or a looked-up method, the static calls do nothing.
 */
#include "Runtime/GUI/MonoGUIScriptCalls.h"

#include <cstddef>

#include "Runtime/GUI/GUIIDState.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Where the managed Event's fields lie relative to its first, as the native record has them.
struct ManagedEventField
{
    const char* name;
    size_t offset;
};
// The first entry is the anchor: each offset is compared relative to where the managed m_Type
// lies, so m_Type has to stay first here and at offset 0 in the native record.
const ManagedEventField kManagedEventFields[] = {
    {"m_Type", offsetof(GUIInputEvent, type)},
    {"m_MousePosition", offsetof(GUIInputEvent, mousePosition)},
    {"m_Delta", offsetof(GUIInputEvent, delta)},
    {"m_Button", offsetof(GUIInputEvent, button)},
    {"m_Modifiers", offsetof(GUIInputEvent, modifiers)},
    {"m_Pressure", offsetof(GUIInputEvent, pressure)},
    {"m_ClickCount", offsetof(GUIInputEvent, clickCount)},
    {"m_Character", offsetof(GUIInputEvent, character)},
    {"m_KeyCode", offsetof(GUIInputEvent, keyCode)},
    {"m_CommandName", offsetof(GUIInputEvent, commandName)},
};

// The offset of the record in a managed Event object, checked once per Event class; 0 when the
// class is laid out otherwise (the object header alone is never 0 bytes).
MonoClass* s_CheckedEventClass = nullptr;
size_t s_ManagedRecordOffset = 0;

// Returns the byte distance from the start of a managed Event object to its inline record. Only
// one class is remembered, so another class pointer, such as one from newly loaded assemblies,
// runs the whole check again.
size_t ManagedRecordOffset(MonoClass* eventClass)
{
    if (eventClass == s_CheckedEventClass)
        return s_ManagedRecordOffset;
    // The class and a result of 0 are stored before the checks, so a failing class reports its
    // error once and later calls return 0 quietly.
    s_CheckedEventClass = eventClass;
    s_ManagedRecordOffset = 0;
    MonoClassField* first = mono_class_get_field_from_name(eventClass, kManagedEventFields[0].name);
    if (first == nullptr)
    {
        ErrorString("The managed Event has no m_Type field: GUI events cannot reach scripts");
        return 0;
    }
    const size_t base = mono_field_get_offset(first);
    for (const ManagedEventField& field : kManagedEventFields)
    {
        // With m_Type at 16, for example, a field at native offset 4 must lie at 20 in the managed
        // object. One mismatch refuses the whole class, because the record is copied as a block
        // and not field by field.
        MonoClassField* managed = mono_class_get_field_from_name(eventClass, field.name);
        if (managed == nullptr || mono_field_get_offset(managed) != base + field.offset)
        {
            ErrorString(FormatString("The managed Event's field %s does not lie where the GUI event record has it "
                                     "(offset %u): GUI events cannot reach scripts",
                                     field.name, static_cast<unsigned>(field.offset)));
            return 0;
        }
    }
    s_ManagedRecordOffset = base;
    return base;
}

const CommonManagedClasses* GUICommonClasses()
{
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

// The in-game windows' managed IDList, made when the state has none yet.
MonoObject* WindowsIDListObject()
{
    const CommonManagedClasses* classes = GUICommonClasses();
    GUIIDState& ids = GetGUIIDState();
    MonoBehaviourGUIState& list = ids.GetWindowsIDList();
    // A handle alone is not enough: when its target is gone, control falls through and a new
    // managed object is made for the same native list.
    if (list.idListHandle != 0)
    {
        if (MonoObject* target = mono_gchandle_get_target(list.idListHandle))
            return target;
    }
    if (classes == nullptr || classes->idList == nullptr)
        return nullptr;
    // The list is a reference into the ID state, so the handle stored through the state is visible
    // in it on the next line.
    ids.SetWindowsIDListHandle(CreateObjectWithNativePointer(&list, classes->idList));
    return list.idListHandle != 0 ? mono_gchandle_get_target(list.idListHandle) : nullptr;
}
} // namespace

// The node must be the list element embedded in a MonoBehaviour; the cast is unchecked and any
// other node type would give a wrong owner.
Object* MonoGUIScriptCalls::GetScript(IntrusiveListNode& node)
{
    return static_cast<IntrusiveListElement<MonoBehaviour>&>(node).GetOwner();
}

// Unlike DoGUI, this casts without a check, so the object passed in must already be known to be a
// MonoBehaviour.
bool MonoGUIScriptCalls::UsesGUILayout(Object& script)
{
    return static_cast<MonoBehaviour&>(script).GetUseGUILayout();
}

bool MonoGUIScriptCalls::DoGUI(Object& script, const GUIInputEvent& event, int layout, int pass, int windows, int skin)
{
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(&script);
    return behaviour != nullptr && behaviour->DoGUI(event, layout, pass, windows, skin);
}

// Gives both managed methods the same Event object, so changes made to it during the first call
// are seen by the second. The result comes from the event's type after both calls: the event
// counts as used when the managed side has set the used type.
bool MonoGUIScriptCalls::RunWindows(const GUIInputEvent& event)
{
    const CommonManagedClasses* classes = GUICommonClasses();
    if (classes == nullptr || (classes->beginGUI == nullptr && classes->beginWindows == nullptr))
        return false;
    MonoObject* managedEvent = CreateManagedEvent(event);
    MonoObject* list = WindowsIDListObject();
    if (managedEvent == nullptr)
        return false;
    int32_t zero = 0;
    int32_t one = 1;
    if (classes->beginGUI != nullptr)
    {
        // Integers are passed by address and objects as their own pointers, so the locals holding
        // the integers must live until the call returns.
        void* arguments[5] = {managedEvent, &zero, &zero, &one, list};
        InvokeStaticManagedMethod(classes->beginGUI, arguments);
    }
    if (classes->beginWindows != nullptr)
    {
        void* arguments[4] = {managedEvent, &zero, list, &zero};
        InvokeStaticManagedMethod(classes->beginWindows, arguments);
    }
    return ReadManagedGUIEventType(managedEvent) == GUIEventDelivery::kUsedEventType;
}

void MonoGUIScriptCalls::BeginTabControlSearch()
{
    const CommonManagedClasses* classes = GUICommonClasses();
    if (classes != nullptr && classes->beginTabControlSearch != nullptr)
        InvokeStaticManagedMethod(classes->beginTabControlSearch, nullptr);
}

void MonoGUIScriptCalls::EndTabControlSearch(int direction)
{
    const CommonManagedClasses* classes = GUICommonClasses();
    if (classes == nullptr || classes->endTabControlSearch == nullptr)
        return;
    int32_t value = direction;
    void* arguments[1] = {&value};
    InvokeStaticManagedMethod(classes->endTabControlSearch, arguments);
}

void MonoGUIScriptCalls::SetKeyboardControl(int controlID)
{
    const CommonManagedClasses* classes = GUICommonClasses();
    if (classes == nullptr || classes->setKeyboardControl == nullptr)
        return;
    int32_t value = controlID;
    void* arguments[1] = {&value};
    InvokeStaticManagedMethod(classes->setKeyboardControl, arguments);
}

void CopyGUIInputEventToManaged(const GUIInputEvent& event, MonoObject* managedEvent)
{
    if (managedEvent == nullptr)
        return;
    const size_t offset = ManagedRecordOffset(mono_object_get_class(managedEvent));
    if (offset == 0)
        return;
    // The object holds the record itself: copied over it as records are copied, which frees the
    // name the managed record held.
    GUIInputEvent* record = reinterpret_cast<GUIInputEvent*>(reinterpret_cast<char*>(managedEvent) + offset);
    record->CopyFrom(event);
}

// Besides reporting the result, this fills the remembered offset, so later copies and reads of the
// same class skip the field lookups.
bool CheckManagedGUIEventLayout()
{
    const CommonManagedClasses* classes = GUICommonClasses();
    return classes != nullptr && classes->event != nullptr && ManagedRecordOffset(classes->event) != 0;
}

// Reads the type in place through the checked offset. A null object and a refused layout both give
// -1.
int ReadManagedGUIEventType(MonoObject* managedEvent)
{
    if (managedEvent == nullptr)
        return -1;
    const size_t offset = ManagedRecordOffset(mono_object_get_class(managedEvent));
    if (offset == 0)
        return -1;
    return reinterpret_cast<const GUIInputEvent*>(reinterpret_cast<const char*>(managedEvent) + offset)->type;
}
