#pragma once

// MonoBehaviour (class 114): the component that carries one game script, and also the carrier of
// scriptable objects (script classes derived from ScriptableObject, which have no game object).
// It holds a reference to its MonoScript and the managed instance of the script's class, and
// decides when the script's methods run: Awake, OnEnable, Start, the three updates,
// OnRenderObject, OnRenderImage, OnGUI, OnDisable, OnDestroy, OnValidate and every engine message
// the script declares. It never looks a callback up by name at run time: it reads the script's
// callback slots (MonoScript.h).
//
// The managed instance is the behaviour's managed wrapper (Object's wrapper link). A *live*
// instance is one whose cached native pointer still names this behaviour: a script callback may
// destroy the behaviour, which clears that pointer, so every multi-step operation tests liveness
// between its steps and stops when the instance went.
//
// Timing: Awake runs at once when code adds the behaviour or its game object becomes active, else
// from the next delayed-call pass (time -1000, so before the Starts, queued at -10). Start runs
// from the next delayed-call pass or before the first Update/FixedUpdate/LateUpdate/render/GUI
// call, whichever comes first, and only once.
//
// Coroutines and Invoke (bodies in MonoBehaviourCoroutines.cpp, Coroutine.cpp) and the script
// field transfer (MonoBehaviourTransfer.cpp) use the same data.
//
// Main thread only, except the wrapper link: the destructor unlinks the managed instance under
// the instance-ID map lock, under which LinkManagedWrapper links wrappers.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Coroutine;
class MonoBehaviour;
// The GUI subsystem's native input event; the managed Event mirrors its layout.
struct GUIInputEvent;

// The GUI state of one behaviour: created on its first OnGUI. The GUI code owns the meaning of
// the integer and the control IDs; the managed IDList wraps this record and is held through an
// unpinned GC handle.
struct MonoBehaviourGUIState
{
    int32_t state = 0;
    std::vector<int32_t> controlIDs;
    uint32_t idListHandle = 0;
};

// One image filter of a camera: the behaviour, the function that renders through it and the
// function that gives its order (the behaviour's index among its game object's components).
typedef void (*RenderImageFunction)(Object* behaviour, Object* source, Object* destination);
typedef int (*GetFilterOrderFunction)(Object* behaviour);
struct ScriptImageFilter
{
    Object* behaviour;
    RenderImageFunction renderImage;
    GetFilterOrderFunction getFilterOrder;
};

// The subsystems a behaviour joins besides the update lists: the render manager's OnRenderObject
// list, a camera's image filters and the GUI event dispatcher's script list, plus the GUI code's
// copy of a native input event into a managed Event. They live above the scripting runtime and
// install these when they exist; a null member means the subsystem is not present and its step is
// skipped. Every member is read at the moment of use.
struct MonoBehaviourSubsystemHooks
{
    // The render manager's list of behaviours to call OnRenderObject on.
    IntrusiveList* (*getOnRenderObjectList)();
    // The GUI event dispatcher's list of behaviours with OnGUI.
    IntrusiveList* (*getGUIScriptList)();
    // A camera component's image filters.
    void (*addImageFilter)(Component* camera, const ScriptImageFilter& filter);
    void (*removeImageFilter)(Component* camera, const ScriptImageFilter& filter);
    // Fills a managed Event (already created) from the native event (GUIInputEvent::CopyFrom).
    void (*copyInputEventToManaged)(const GUIInputEvent& event, MonoObject* managedEvent);
    // The physics subsystem's managed Collision for a native contact report (a collision message's
    // argument); without it such messages pass null.
    MonoObject* (*convertCollision)(void* contactReport);
};
// Copies the table; null removes every hook.
void SetMonoBehaviourSubsystemHooks(const MonoBehaviourSubsystemHooks* hooks);
const MonoBehaviourSubsystemHooks& GetMonoBehaviourSubsystemHooks();

class MonoBehaviour : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(MonoBehaviour, Behaviour)
    // Bodies in MonoBehaviourTransfer.cpp: the Behaviour part, "m_Script", "m_Name", then the
    // script instance's fields.
    QUARN_DECLARE_TRANSFER()
public:
    MonoBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Under the instance-ID map lock: releases the instance and stops every coroutine; then frees
    // the GUI state and leaves every list.
    ~MonoBehaviour() override;

    // ---- Object ----
    void AwakeAfterLoad(int mode) override;
    // Outside play mode, the script's "Reset".
    void ResetFromOwner() override;
    // The game object's name, else m_Name.
    const char* GetName() const override;
    void SetName(const char* name) override;
    // The stored layout depends on the script.
    bool HasPerInstanceTypeTree() const override { return true; }

    // ---- Component ----
    int GetSupportedMessageMask() override;
    void PrepareDestroy() override;
    // Unless all objects of the scene are deactivated together (mode 1), stops every coroutine.
    void DeactivateComponent(int mode) override;

    // ---- Behaviour ----
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    // Class initialiser: the catch-all message handler for class 114 and the GUISkin field rename.
    static void InitializeClass();

    // ---- Script binding ----
    // Binds the script; `instance` is an existing managed object to adopt, or null to create one.
    // The same script as now changes nothing, so a reader passes the script it read without
    // storing it first. A behaviour that joined its managers leaves and rejoins them around the
    // rebuild; the did-Awake and did-Start flags stay.
    void AssignScript(MonoScript* script, MonoObject* instance = nullptr);
    void AssignScript(int32_t scriptInstanceID, MonoObject* instance = nullptr);
    // Takes class, kind and slots from the script and links `instance` or a new object of the class
    // (kinds 0, 1 and 3 only); in play mode a script that gives no instance is reported as a warning.
    void RebuildMonoInstance(MonoObject* instance);
    // Unlinks the instance (its ID and native pointer cleared) and the GUI state's list; kind -1.
    void ReleaseMonoInstance();

    // The script asset; null when missing or not a MonoScript.
    MonoScript* GetScript() const;
    int32_t GetScriptInstanceID() const { return m_Script.GetInstanceID(); }
    // The script's class name, and "Namespace.ClassName"; empty when the script cannot be resolved.
    std::string GetScriptClassName() const;
    std::string GetScriptFullClassName() const;

    // ---- State the others read ----
    // The managed instance (the wrapper); null without one.
    MonoObject* GetInstance() const;
    // The instance exists and its cached native pointer still names this behaviour.
    bool IsInstanceLive() const;
    MonoClass* GetClass() const { return m_ScriptClass; }
    int GetScriptKind() const { return m_ScriptKind; }
    // Borrowed from the script; null without an instance.
    const ScriptMethodSlots* GetMethodSlots() const { return m_Methods; }
    const ScriptMethodMap* GetMethodMap() const { return m_MethodMap; }
    MonoMethod* GetMethodInSlot(int slot) const
    {
        return m_Methods != nullptr && slot >= 0 && static_cast<size_t>(slot) < m_Methods->size() ? (*m_Methods)[slot]
                                                                                                  : nullptr;
    }
    bool DidAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }
    bool IsDestroying() const { return m_WillDestroy; }
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }
    const std::string& GetNameMember() const { return m_Name; }

    // ---- Calling the script ----
    void CallAwake();
    void CallStartIfNeeded();
    // Invokes on the instance when the game object exists and is active; exceptions logged.
    void CallMethodIfActive(MonoMethod* method);
    void CallSlotIfActive(int slot);
    // Invokes on the instance regardless of the game object.
    void CallMethodInactive(MonoMethod* method);
    void CallSlotInactive(int slot);
    // Calls with no or one argument (converted to the parameter); an enumerator result becomes a
    // coroutine, whose record is returned (null otherwise). The behaviour is held through the call:
    // a script that destroys it there leaves it taken apart, freed afterwards, with no coroutine.
    Coroutine* InvokeMethodOrCoroutineChecked(MonoMethod* method, MonoObject* argument);
    // The script method of that name; null without an instance or method.
    MonoMethod* FindMethodByName(const char* name) const;

    // The catch-all message handler and its per-object test (slot 19 + message present).
    static void HandleNotifyMessage(Object* behaviour, int messageIndex, const MessageArgument& argument);
    static bool CanHandleNotifyMessage(Object* behaviour, int messageIndex, const MessageArgument& argument);

    // Called by the render manager for each behaviour in its OnRenderObject list.
    void CallOnRenderObject();
    // The image-filter pair handed to a camera.
    static void RenderImage(Object* behaviour, Object* source, Object* destination);
    static int GetFilterOrder(Object* behaviour);
    // Called by the GUI event dispatcher; true when the event was consumed (type 12).
    bool DoGUI(const GUIInputEvent& event, int beginFlag, int endFlagA, int endFlagB, int skinMode);
    // Before the collector of unused assets unloads this object: true when it may be unloaded.
    bool PrepareUnload();

    // ---- Coroutines and Invoke (MonoBehaviourCoroutines.cpp) ----
    // The coroutine for a script call's result: only for a method declared to return IEnumerator
    // and a non-null result.
    Coroutine* StartCoroutineFromEnumerator(MonoMethod* method, MonoObject* enumerator);
    // StartCoroutine(IEnumerator): a managed Coroutine or null.
    MonoObject* StartCoroutineManaged(MonoObject* enumerator);
    Coroutine* StartCoroutine(const char* methodName, MonoObject* value);
    // StartCoroutine(string, object): a managed Coroutine or null.
    MonoObject* StartCoroutineByNameManaged(const char* methodName, MonoObject* value);
    void StopCoroutine(const char* methodName);
    void StopAllCoroutines();
    void InvokeDelayed(const char* methodName, float time, float repeatRate);
    void CancelInvoke(const char* methodName);
    void CancelInvokeAll();
    bool IsInvoking(const char* methodName);
    bool IsInvokingAll();
    // The records of the running coroutines (IntrusiveListElement<Coroutine> nodes).
    IntrusiveList& GetActiveCoroutines() { return m_ActiveCoroutines; }

    // The delayed-call callbacks of Awake and Start.
    static void DelayedAwake(Object* behaviour, void* userData);
    static void DelayedStart(Object* behaviour, void* userData);

    // The list nodes (for the subsystems that run them).
    BehaviourListNode& GetUpdateNode() { return m_UpdateNode; }
    BehaviourListNode& GetFixedUpdateNode() { return m_FixedUpdateNode; }
    BehaviourListNode& GetLateUpdateNode() { return m_LateUpdateNode; }
    IntrusiveListElement<MonoBehaviour>& GetGUINode() { return m_GUINode; }
    IntrusiveListElement<MonoBehaviour>& GetOnRenderObjectNode() { return m_OnRenderObjectNode; }
    MonoBehaviourGUIState* GetGUIState() const { return m_GUIState; }

private:
    // The managed IDList of the GUI state, created (with the state) when missing; null when the
    // instance is not live.
    MonoObject* GetOrCreateGUIState();
    // Invokes with an argument array; exceptions logged with this behaviour's ID. The result, or
    // null after an exception.
    MonoObject* InvokeOnInstance(MonoMethod* method, void** arguments);
    // The same for the method in a slot without arguments, through the slot's thunk.
    MonoObject* InvokeSlotOnInstance(int slot);
    // Update, FixedUpdate or LateUpdate, with Start first when it has not run.
    void CallUpdateSlot(int slot);
    // Slot 10 or 11 present (Start or Main of any return type).
    bool HasStartOrMain() const;
    void UnlinkAllNodes();
    // The Camera component of the game object, when the camera hooks exist.
    Component* FindCameraForImageFilter();

    // What every update call reads comes first, next to the base's flags, so a frame's call of
    // a behaviour touches as few cache lines of it as it can.
    MonoClass* m_ScriptClass;
    const ScriptMethodSlots* m_Methods;
    // Borrowed from the script with the slots, one per slot.
    ManagedMethodThunks* m_Thunks;
    int32_t m_ScriptKind;
    bool m_DidAwake;
    bool m_DidStart;
    bool m_UseGUILayout;
    bool m_WillDestroy;
    MonoBehaviourGUIState* m_GUIState;
    PPtr<MonoScript> m_Script;
    std::string m_Name;
    const ScriptMethodMap* m_MethodMap;
    IntrusiveList m_ActiveCoroutines;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    IntrusiveListElement<MonoBehaviour> m_GUINode;
    IntrusiveListElement<MonoBehaviour> m_OnRenderObjectNode;
};

// The object with that ID (loaded on demand) when it is a MonoBehaviour, else null.
MonoBehaviour* CastInstanceIDToMonoBehaviour(int32_t instanceID);

// A new managed Event holding a copy of the native event (through the GUI code's copy hook); null
// without the Event class or the hook.
MonoObject* CreateManagedEvent(const GUIInputEvent& event);
