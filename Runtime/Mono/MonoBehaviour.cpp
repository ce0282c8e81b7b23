/*
 * Ties a native behaviour to one managed object of its script class and calls that object's
 * methods through the behaviour's life. Binding a script creates or adopts the object and borrows
 * the script's method tables, in which the fixed callbacks come first and one slot per message
 * follows. Awake and Start are guarded by flags and run either directly or from the delayed call
 * queue. A script call may destroy the behaviour or replace its instance, so sequences of calls
 * hold an ObjectInUseScope and test the instance again between steps.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include <cstring>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MonoBehaviour)

namespace
{
// Starts with every hook null. Each use below tests its hook first, so a subsystem that isn't
// connected is simply left out.
MonoBehaviourSubsystemHooks s_SubsystemHooks = {};

// Awakes queued at one moment run before the Starts queued at that moment, and both before the
// coroutine steps that are due at once.
const float kDelayedAwakeTime = -1000.0f;
const float kDelayedStartTime = -10.0f;
// The frame start, the fixed steps and after the Update and LateUpdate lists.
const int kAwakeAndStartPhases = kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame;

// The event type the GUI code gives an event that a control consumed.
const int32_t kUsedEventType = 12;

// The supported-message bits a script adds to its game object's mask.
const int kCollisionEnterOrExitMessageBit = 2;
const int kCollisionStayMessageBit = 1;
const int kWillRenderObjectMessageBit = 0x10;

// The missing-script warning goes on with the game object, so that a user can find it in the
// scene: by its name when the object is there to ask (one still being read on the loading thread is
// not), else by its instance ID.
std::string MissingScriptMessage(const MonoBehaviour& behaviour)
{
    std::string text = "The referenced script on this Behaviour is missing!";
    const int32_t gameObjectID = behaviour.GetGameObjectInstanceID();
    // With no game object to name, the message goes out without a suffix.
    if (gameObjectID == 0)
        return text;
    const GameObject* gameObject = DynamicObjectCast<GameObject>(InstanceIDToObjectThreadSafe(gameObjectID));
    if (gameObject != nullptr)
        return text + " (game object \"" + gameObject->GetName() + "\")";
    return text + " (game object with instance ID " + std::to_string(gameObjectID) + ")";
}

bool IsScriptableObjectKind(int kind)
{
    return kind == kScriptKindScriptableObject || kind == kScriptKindEditorScriptableObject;
}

// The kinds for which RebuildMonoInstance makes or adopts a managed object. Any other kind leaves
// the behaviour without an instance.
bool IsInstanceKind(int kind)
{
    return kind == kScriptKindBehaviour || IsScriptableObjectKind(kind);
}

// Mono numbers these type codes in one run, 0x02 for Boolean to 0x0d for R8, with char and the
// sized integers in between. String, 0x0e, is just outside.
bool IsPrimitiveTypeCode(int32_t typeCode)
{
    return typeCode >= kMonoTypeBoolean && typeCode <= kMonoTypeR8;
}

// The value type an int message argument stands for: NetworkPlayer, a player ID and nothing else.
bool IsIntRecordType(MonoType* type)
{
    MonoClass* klass = type != nullptr ? mono_class_from_mono_type(type) : nullptr;
    if (klass == nullptr)
        return false;
    // An enum over int (NetworkDisconnection, MasterServerEvent ...) is read as its int as well.
    if (mono_class_is_enum(klass))
    {
        // The base type must be a 32-bit int, because the caller supplies exactly an int's bits.
        // An enum over byte or long is refused.
        MonoType* base = mono_class_enum_basetype(klass);
        return base != nullptr && mono_type_get_type(base) == kMonoTypeI4;
    }
    MonoManager* manager = GetMonoManager();
    return manager != nullptr && klass == manager->GetCommonClasses().networkPlayer;
}

// Hands the behaviour over by instance ID rather than by address. Without a call manager nothing
// is queued and nobody is told.
void ScheduleCall(DelayedCallFunction* callback, MonoBehaviour& behaviour, float time)
{
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->ScheduleCall(callback, behaviour.GetInstanceID(), time, nullptr, 0.0f, nullptr, kAwakeAndStartPhases);
}

// Room for any primitive value a script method's parameter takes.
union PrimitiveValue
{
    // All members start at the union's own address, so one pointer to it can be given to the
    // runtime whichever member was set.
    int32_t int32Value;
    float floatValue;
    double doubleValue;
};

// Truncation toward zero has an int result only for numbers an int can hold; NaN and numbers out
// of range are declined, so the managed conversion decides what to do with them.
bool TruncateToInt32(double number, int32_t& result)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is declined too.
    // The lower bound lies one below the smallest int because -2147483648.9 still truncates to
    // -2147483648, while 2147483648.0 no longer fits.
    if (!(number > -2147483649.0 && number < 2147483648.0))
        return false;
    result = static_cast<int32_t>(number);
    return true;
}

// Converts a boxed number to a primitive parameter kind. Only Int32, Single and Double convert
// among each other: the same kind passes as it is, floating point to int truncates toward zero,
// int to floating point and double to float convert by value. False for every other pair.
bool ConvertBoxedNumber(MonoObject* boxed, int32_t targetTypeCode, PrimitiveValue& value)
{
    MonoClass* sourceClass = mono_object_get_class(boxed);
    const void* source = GetBoxedValueAddress(boxed);
    // Classes are compared by identity, so a boxed enum over int isn't taken for an Int32 and is
    // declined.
    int32_t sourceTypeCode = 0;
    if (sourceClass == mono_get_int32_class())
        sourceTypeCode = kMonoTypeI4;
    else if (sourceClass == mono_get_single_class())
        sourceTypeCode = kMonoTypeR4;
    else if (sourceClass == mono_get_double_class())
        sourceTypeCode = kMonoTypeR8;
    else
        return false;

    // Only the box's own value is read: a 4-byte box ends where its value does.
    int32_t intValue = 0;
    float floatValue = 0.0f;
    double doubleValue = 0.0;
    if (sourceTypeCode == kMonoTypeI4)
        std::memcpy(&intValue, source, sizeof(intValue));
    else if (sourceTypeCode == kMonoTypeR4)
        std::memcpy(&floatValue, source, sizeof(floatValue));
    else
        std::memcpy(&doubleValue, source, sizeof(doubleValue));

    switch (targetTypeCode)
    {
    case kMonoTypeI4:
        if (sourceTypeCode == kMonoTypeI4)
        {
            value.int32Value = intValue;
            return true;
        }
        // Widening a float to double is exact, so one range test serves both sources. A boxed 3.9
        // becomes 3 and -3.9 becomes -3.
        return TruncateToInt32(sourceTypeCode == kMonoTypeR4 ? static_cast<double>(floatValue) : doubleValue,
                               value.int32Value);
    case kMonoTypeR4:
        if (sourceTypeCode == kMonoTypeR4)
            value.floatValue = floatValue;
        else if (sourceTypeCode == kMonoTypeI4)
            value.floatValue = static_cast<float>(intValue);
        else
            value.floatValue = static_cast<float>(doubleValue);
        return true;
    case kMonoTypeR8:
        // A boxed Single is not widened for a double parameter: false is returned, and
        // InvokeMethodOrCoroutineChecked then leaves the conversion to the managed helper.
        if (sourceTypeCode == kMonoTypeR8)
            value.doubleValue = doubleValue;
        else if (sourceTypeCode == kMonoTypeI4)
            value.doubleValue = static_cast<double>(intValue);
        else
            return false;
        return true;
    // Other primitive parameters, such as bool or long, are declined even for a boxed number.
    default:
        return false;
    }
}

MonoType* GetFirstParameterType(MonoMethodSignature* signature)
{
    // Mono takes a null iterator as a request for the first parameter, so a single step is enough.
    void* iterator = nullptr;
    return mono_signature_get_params(signature, &iterator);
}

// The managed Event's "m_Type", the type of the event.
int32_t GetManagedEventType(MonoObject* managedEvent)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(managedEvent), "m_Type");
    // Stays 0 when the field isn't found. That differs from kUsedEventType, so DoGUI then reports
    // the event as not consumed.
    int32_t type = 0;
    if (field != nullptr)
        mono_field_get_value(managedEvent, field, &type);
    return type;
}
} // namespace

void SetMonoBehaviourSubsystemHooks(const MonoBehaviourSubsystemHooks* hooks)
{
    // The table is copied, so the caller's own need not stay alive. Null clears all hooks at once.
    s_SubsystemHooks = hooks != nullptr ? *hooks : MonoBehaviourSubsystemHooks{};
}

const MonoBehaviourSubsystemHooks& GetMonoBehaviourSubsystemHooks()
{
    return s_SubsystemHooks;
}

// Makes no managed object and runs no script. RebuildMonoInstance does both once the script is
// known, and until then the method tables are null.
MonoBehaviour::MonoBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_ScriptClass(nullptr), m_Methods(nullptr), m_Thunks(nullptr),
      m_ScriptKind(kScriptKindNotInitialized), m_DidAwake(false), m_DidStart(false), m_UseGUILayout(true),
      m_WillDestroy(false), m_GUIState(nullptr), m_MethodMap(nullptr), m_UpdateNode(this), m_FixedUpdateNode(this),
      m_LateUpdateNode(this), m_GUINode(this), m_OnRenderObjectNode(this)
{
}

MonoBehaviour::~MonoBehaviour()
{
    // The loading thread links wrappers under this lock; the instance must not be linked again
    // while it is let go.
    LockInstanceIDMap();
    // Clears the native pointer in the wrapper, so managed code that still holds the wrapper finds
    // null there and not a freed address. It also needs m_GUIState to release the ID list's
    // handle, which is why the state is deleted only afterwards.
    ReleaseMonoInstance();
    StopAllCoroutines();
    UnlockInstanceIDMap();

    delete m_GUIState;
    m_GUIState = nullptr;
    // The nodes are members of this object; one left in a list would leave that list pointing into
    // freed memory.
    UnlinkAllNodes();
    m_ActiveCoroutines.Clear();
}

void MonoBehaviour::InitializeClass()
{
    // One handler pair serves all messages. Which of them a behaviour takes depends on its script,
    // so CanHandleNotifyMessage decides for each instance.
    GameObject::RegisterAllMessagesHandler(ClassID::MonoBehaviour, &MonoBehaviour::HandleNotifyMessage,
                                           &MonoBehaviour::CanHandleNotifyMessage);
    SafeBinaryRead::RegisterFieldRename("GUISkin", "customStyles", "m_CustomStyles");
}

// ---- Object ----

void MonoBehaviour::AwakeAfterLoad(int mode)
{
    // Keeps the behaviour allocated while scripts run, so the tests below may still read its
    // members after a script has destroyed it.
    ObjectInUseScope inUse(*this);
    // The script decides which messages the game object takes.
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->SetSupportedMessagesDirty();

    // May already run OnEnable (and the Awake it needs).
    Behaviour::AwakeAfterLoad(mode);
    if (inUse.IsDestroyed())
        return;

    // A script with OnEnable may have had its Awake already, through RegisterWithManager, and the
    // flag then skips this part. What remains are scripts without OnEnable, inactive game objects
    // and scriptable objects.
    if (IsInstanceLive() && !m_DidAwake)
    {
        GameObject* gameObject = GetGameObjectPtr();
        if (gameObject != nullptr && gameObject->IsActive())
        {
            // Objects created or activated at run time wake at once. Those from a load are queued
            // at -1000, ahead of the Starts queued at -10.
            if ((mode & (kAwakeCreatedAtRunTime | kAwakeActivation)) != 0)
                CallAwake();
            else
                ScheduleCall(&MonoBehaviour::DelayedAwake, *this, kDelayedAwakeTime);
        }
        else if (IsScriptableObjectKind(m_ScriptKind))
        {
            // Scriptable objects have no game object to wait for.
            m_DidAwake = true;
            // The flag is already set, so PrepareDestroy will later send this object its closing
            // callbacks. OnEnable may destroy the object, hence the second test before Awake.
            CallSlotInactive(kSlotOnEnable);
            if (IsInstanceLive())
                CallSlotInactive(kSlotAwake);
        }
    }

    if ((mode & kAwakeLoadedOnMainThread) == 0 && IsInstanceLive())
    {
        // OnValidate ignores the active state, so it goes through CallMethodInactive. A behaviour
        // needs a game object for it; a scriptable object does not.
        MonoMethod* onValidate = GetMethodInSlot(kSlotOnValidate);
        if (onValidate != nullptr && (m_ScriptKind != kScriptKindBehaviour || GetGameObjectPtr() != nullptr))
            CallMethodInactive(onValidate);
    }
}

void MonoBehaviour::ResetFromOwner()
{
    // Does nothing in play mode or without an instance. Reset is searched for by name in the class
    // on each call, not read from a slot.
    if (IsPlayModeActive() || GetInstance() == nullptr || m_ScriptClass == nullptr)
        return;
    if (MonoMethod* reset = FindParameterlessInstanceMethod(m_ScriptClass, "Reset"))
        CallMethodInactive(reset);
}

const char* MonoBehaviour::GetName() const
{
    // An attached behaviour has no name of its own and shows the game object's. m_Name serves only
    // when there is no game object, as with scriptable objects.
    if (GameObject* gameObject = GetGameObjectPtr())
        return gameObject->GetName();
    return m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
    // Renames the whole game object when there is one. Otherwise the name is stored here, with
    // null kept as an empty string.
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->SetName(name);
    else
        m_Name = name != nullptr ? name : "";
}

// ---- Component ----

int MonoBehaviour::GetSupportedMessageMask()
{
    if (GetInstance() == nullptr)
        return 0;
    const auto has = [this](const MessageIdentifier& message) {
        // Message slots come after the fixed callbacks, so message 3 is in slot
        // kScriptCallbackSlotCount + 3. A negative ID would land among the fixed callbacks and is
        // therefore ruled out first.
        return message.messageID >= 0 && GetMethodInSlot(kScriptCallbackSlotCount + message.messageID) != nullptr;
    };
    // Enter and exit share one bit. A script that handles collision exit and collision stay gives
    // 2 | 1 = 3, and handling kWillRenderObject as well makes it 0x13.
    int mask = 0;
    if (has(kCollisionEnter) || has(kCollisionExit))
        mask |= kCollisionEnterOrExitMessageBit;
    if (has(kCollisionStay))
        mask |= kCollisionStayMessageBit;
    if (has(kWillRenderObject))
        mask |= kWillRenderObjectMessageBit;
    return mask;
}

void MonoBehaviour::PrepareDestroy()
{
    // True when a callback sent from here asks for the destruction of the same behaviour again.
    // The second request is reported and otherwise ignored, so no callback is sent twice.
    if (m_WillDestroy)
    {
        ErrorStringObject(
            "DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour",
            GetInstanceID());
        return;
    }
    // Must be set before any script runs, or a nested request would not be recognised. A behaviour
    // that never had its Awake gets no closing callbacks.
    m_WillDestroy = true;
    if (GetInstance() == nullptr || !m_DidAwake)
        return;

    ObjectInUseScope inUse(*this);
    // Behaviours get their OnDisable when they leave their managers, in UnregisterFromManager.
    // Scriptable objects join none, so theirs is sent here, ahead of OnDestroy.
    if (IsScriptableObjectKind(m_ScriptKind))
    {
        if (IsInstanceLive())
            CallSlotInactive(kSlotOnDisable);
        if (IsInstanceLive())
            CallSlotInactive(kSlotOnDisableInternal);
    }
    if (IsInstanceLive())
        CallSlotInactive(kSlotOnDestroy);
}

void MonoBehaviour::DeactivateComponent(int mode)
{
    // Levels deactivate their surviving objects while they load; those keep their coroutines.
    if (mode != kWillUnloadLevelDeactivate)
        StopAllCoroutines();
    Behaviour::DeactivateComponent(mode);
}

// ---- Behaviour ----

void MonoBehaviour::Update()
{
    CallUpdateSlot(kSlotUpdate);
}

void MonoBehaviour::FixedUpdate()
{
    CallUpdateSlot(kSlotFixedUpdate);
}

void MonoBehaviour::LateUpdate()
{
    CallUpdateSlot(kSlotLateUpdate);
}

// Serves all three update kinds. After Start has run it takes a short path with no scope object;
// before that it runs Start first and then tests everything again.
void MonoBehaviour::CallUpdateSlot(int slot)
{
    if (GetInstance() == nullptr)
        return;
    if (m_DidStart)
    {
        // The common case: one call, after which nothing here touches the behaviour. A behaviour
        // added to its managers has an active game object (deactivation takes it out before any
        // script runs again), so only one that is not needs its game object read.
        if (GetMethodInSlot(slot) != nullptr && (IsAddedToManager() || IsGameObjectActive()))
            InvokeSlotOnInstance(slot);
        return;
    }
    // Start may destroy the behaviour; it stays allocated until the update call is over.
    ObjectInUseScope inUse(*this);
    // The first update may come before the queued DelayedStart. Start then runs here, and its flag
    // turns the queued call into a no-op.
    CallStartIfNeeded();
    // Start may have deactivated the game object, so the active state is tested again before the
    // update callback.
    if (!inUse.IsDestroyed())
        CallSlotIfActive(slot);
}

// Joins the update and render lists, then wakes and enables the script, and only then joins the
// image filters and the GUI list. Script code runs in the middle, so everything after it depends
// on the instance still being live.
void MonoBehaviour::RegisterWithManager()
{
    if (GetInstance() == nullptr)
        return;
    ObjectInUseScope inUse(*this);
    MonoScript* script = GetScript();
    // A lower or higher order comes from the script asset; without a script the behaviour is added
    // with 0.
    const int32_t order = script != nullptr ? script->GetExecutionOrder() : 0;

    // Only queued here, so that Start still follows the Awake and OnEnable calls further down.
    if (IsInstanceLive() && HasStartOrMain())
        ScheduleCall(&MonoBehaviour::DelayedStart, *this, kDelayedStartTime);
    if (!IsInstanceLive())
        return;
    // The behaviour joins a list only for a callback its script has, so a script without Update
    // costs nothing in the update pass.
    if (GetMethodInSlot(kSlotUpdate) != nullptr)
        GetUpdateBehaviourList().Add(m_UpdateNode, order);
    if (GetMethodInSlot(kSlotFixedUpdate) != nullptr)
        GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, order);
    if (GetMethodInSlot(kSlotLateUpdate) != nullptr)
        GetLateUpdateBehaviourList().Add(m_LateUpdateNode, order);
    if (GetMethodInSlot(kSlotOnRenderObject) != nullptr && s_SubsystemHooks.getOnRenderObjectList != nullptr)
    {
        if (IntrusiveList* list = s_SubsystemHooks.getOnRenderObjectList())
            list->PushBack(m_OnRenderObjectNode);
    }

    // OnEnable needs Awake first; a script without OnEnable gets its Awake from AwakeAfterLoad.
    if (GetMethodInSlot(kSlotOnEnable) != nullptr)
    {
        CallAwake();
        // Awake may have destroyed or disabled the behaviour, and in either case OnEnable must not
        // follow.
        if (IsInstanceLive() && GetEnabled())
            CallSlotIfActive(kSlotOnEnable);
    }
    // A behaviour that its own Awake or OnEnable ended must not be handed to the camera or to the
    // GUI list, which would go on calling it.
    if (!IsInstanceLive() || inUse.IsDestroyed())
        return;

    if (GetMethodInSlot(kSlotOnRenderImage) != nullptr && s_SubsystemHooks.addImageFilter != nullptr)
    {
        // The filter consists of the behaviour's address and two static functions.
        // UnregisterFromManager builds the same three values again to name the filter it removes.
        if (Component* camera = FindCameraForImageFilter())
            s_SubsystemHooks.addImageFilter(camera, ScriptImageFilter{this, &RenderImage, &GetFilterOrder});
    }
    if (GetMethodInSlot(kSlotOnGUI) != nullptr && s_SubsystemHooks.getGUIScriptList != nullptr)
    {
        if (IntrusiveList* list = s_SubsystemHooks.getGUIScriptList())
            list->PushBack(m_GUINode);
    }
}

void MonoBehaviour::UnregisterFromManager()
{
    // Comes before the instance test, so a behaviour whose managed object is gone still leaves the
    // lists.
    UnlinkAllNodes();
    if (GetInstance() == nullptr)
        return;
    ObjectInUseScope inUse(*this);

    if (GetMethodInSlot(kSlotOnRenderImage) != nullptr && s_SubsystemHooks.removeImageFilter != nullptr)
    {
        if (Component* camera = FindCameraForImageFilter())
            s_SubsystemHooks.removeImageFilter(camera, ScriptImageFilter{this, &RenderImage, &GetFilterOrder});
    }
    // OnEnable is sent only after CallAwake, so a behaviour that never woke has no OnEnable to
    // balance. The test is repeated for the second call because the first may destroy the
    // instance.
    if (IsInstanceLive() && m_DidAwake)
        CallSlotInactive(kSlotOnDisable);
    if (IsInstanceLive() && m_DidAwake)
        CallSlotInactive(kSlotOnDisableInternal);
    // A later enable schedules Start again; the did-Start flag keeps it from running twice.
    if (IsInstanceLive() && HasStartOrMain())
    {
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->CancelCalls(this, &MonoBehaviour::DelayedStart);
    }
}

// ---- Script binding ----

void MonoBehaviour::AssignScript(MonoScript* script, MonoObject* instance)
{
    // A null script becomes instance ID 0, which stands for no script.
    AssignScript(script != nullptr ? script->GetInstanceID() : 0, instance);
}

void MonoBehaviour::AssignScript(int32_t scriptInstanceID, MonoObject* instance)
{
    // With an unchanged ID the current instance stays bound and the instance argument is not used.
    // In play mode an ID of 0 still gives the missing-script warning.
    if (scriptInstanceID == m_Script.GetInstanceID())
    {
        if (IsPlayModeActive() && scriptInstanceID == 0)
            WarningStringObject(MissingScriptMessage(*this), GetInstanceID());
        return;
    }

    m_Script.SetInstanceID(scriptInstanceID);
    // Readers on the loading thread bind behaviours that joined nothing yet: no script runs then.
    if (!IsAddedToManager())
    {
        RebuildMonoInstance(instance);
        return;
    }
    ObjectInUseScope inUse(*this);
    // m_Script already names the new script, but the instance and method tables are still the old
    // one's, so OnDisable reaches the old script. Rebuilding first would send it to an object that
    // was never enabled.
    UnregisterFromManager();
    if (inUse.IsDestroyed())
        return;
    RebuildMonoInstance(instance);
    // Rebuilding may run the new object's constructor, which is script code, so both conditions
    // are tested afresh.
    if (IsAddedToManager() && !inUse.IsDestroyed())
        RegisterWithManager();
}

// Cuts the link between the behaviour and its managed object from both sides. m_DidAwake and
// m_DidStart are left as they are, so a script bound later to the same behaviour doesn't get Awake
// or Start again.
void MonoBehaviour::ReleaseMonoInstance()
{
    if (MonoObject* instance = GetInstance())
    {
        // The managed object may live on in script variables. With ID 0 and a null pointer it no
        // longer leads back to this behaviour.
        SetWrapperInstanceID(instance, 0);
        SetWrapperCachedPointer(instance, nullptr);
        SetCachedScriptingObject(nullptr);
    }
    // Only the handle of the managed ID list is let go here. The native GUI state stays allocated
    // for the next instance or until the destructor deletes it.
    if (m_GUIState != nullptr)
        ReleaseManagedIDList(m_GUIState->idListHandle);
    // These point into tables that belong to the script asset, so they are dropped and not
    // deleted.
    m_ScriptClass = nullptr;
    m_Methods = nullptr;
    m_Thunks = nullptr;
    m_MethodMap = nullptr;
    m_ScriptKind = kScriptKindNotInitialized;
}

// Replaces the managed object with one for the script m_Script names now. Without a usable script
// the behaviour ends up with no instance and null method tables, and the callback paths then
// return early.
void MonoBehaviour::RebuildMonoInstance(MonoObject* instance)
{
    ReleaseMonoInstance();

    MonoScript* script = DynamicObjectCast<MonoScript>(InstanceIDToObjectThreadSafe(m_Script.GetInstanceID()));
    // Read in the same load as this behaviour, the script asset may not be woken yet.
    if (script != nullptr)
        script->BindBeforeWake();
    const int kind = script != nullptr ? script->GetScriptKind() : kScriptKindNotInitialized;
    MonoClass* scriptClass = script != nullptr ? script->GetClass() : nullptr;

    // The warnings only explain what is wrong; they don't end the method. The test of class and
    // kind further down decides whether an instance is made.
    if (IsPlayModeActive())
    {
        const int32_t instanceID = GetInstanceID();
        if (script == nullptr)
            WarningStringObject(MissingScriptMessage(*this), instanceID);
        else if (kind == kScriptKindClassNotFound)
            WarningStringObject(
                FormatString("The class defined in script file named '%s' does not match the file name!",
                             script->GetName()),
                instanceID);
        else if (kind == kScriptKindNotDerived)
            WarningStringObject(
                "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!", instanceID);
        else if (kind == kScriptKindAbstract)
            WarningStringObject(FormatString("The class in script file named '%s' is abstract. Change script to be not "
                                             "abstract!",
                                             script->GetScriptClassName().c_str()),
                                instanceID);
        else if (kind == kScriptKindNotInitialized)
            WarningStringObject(FormatString("The class in script file named '%s' is not yet initialized!",
                                             script->GetScriptClassName().c_str()),
                                instanceID);
    }

    // Recorded even when no instance follows, so a non-null m_ScriptClass alone doesn't prove that
    // there is a managed object.
    m_ScriptKind = kind;
    m_ScriptClass = scriptClass;
    // The kind is tested as well as the class, because an abstract or unrelated class may exist
    // and still must not be instantiated here.
    if (script == nullptr || scriptClass == nullptr || !IsInstanceKind(kind) || !AreMonoEntryPointsLoaded())
        return;

    // An object handed in is only linked and its constructor isn't called, whereas one made here
    // needs both steps.
    if (instance != nullptr)
    {
        LinkManagedWrapper(instance, this);
    }
    else
    {
        MonoObject* created = mono_object_new(mono_domain_get(), scriptClass);
        if (created == nullptr)
            return;
        // Linked first, so the constructor already sees an engine object (ScriptableObject's
        // constructor tells a script's own `new` from the engine's creation by that).
        LinkManagedWrapper(created, this);
        // mono_object_new only allocates zeroed memory, so the constructor has to be run
        // explicitly.
        InvokeDefaultConstructor(created);
    }
    // Set only after the constructor has returned, and as addresses of the script's own tables
    // rather than copies.
    m_Methods = &script->GetMethodSlots();
    m_Thunks = &script->GetMethodThunks();
    m_MethodMap = &script->GetMethodMap();
}

MonoScript* MonoBehaviour::GetScript() const
{
    return m_Script.ResolveChecked();
}

std::string MonoBehaviour::GetScriptClassName() const
{
    MonoScript* script = GetScript();
    return script != nullptr ? script->GetScriptClassName() : std::string();
}

std::string MonoBehaviour::GetScriptFullClassName() const
{
    MonoScript* script = GetScript();
    return script != nullptr ? script->GetScriptFullClassName() : std::string();
}

MonoObject* MonoBehaviour::GetInstance() const
{
    return ToManagedObject(GetCachedScriptingObject());
}

bool MonoBehaviour::IsInstanceLive() const
{
    MonoObject* instance = GetInstance();
    // A cached object is not enough: its wrapper must also point back to this behaviour.
    // Destruction or release clears that link, which is why this is the test to use after script
    // code has run.
    return instance != nullptr && GetWrapperCachedPointer(instance) == this;
}

// ---- Calling the script ----

void MonoBehaviour::CallAwake()
{
    // On an inactive game object the flag stays false, so Awake is still to come when the object
    // is activated.
    if (m_DidAwake || GetInstance() == nullptr || !IsGameObjectActive())
        return;
    // Set before the call, so a script whose Awake leads back here doesn't start a second one.
    m_DidAwake = true;
    CallSlotIfActive(kSlotAwake);
}

// Runs the script's Main and Start once, whichever caller comes first: the queued call, an update,
// rendering or GUI. Either method may be a coroutine, so both go through the path that starts one
// from the returned enumerator.
void MonoBehaviour::CallStartIfNeeded()
{
    if (m_DidStart)
        return;
    // Set before the calls, so a nested update or GUI call from within Start doesn't run it again.
    m_DidStart = true;
    if (MonoMethod* main = GetMethodInSlot(kSlotCoroutineMain); main != nullptr && IsInstanceLive())
        InvokeMethodOrCoroutineChecked(main, nullptr);
    if (MonoMethod* start = GetMethodInSlot(kSlotCoroutineStart); start != nullptr && IsInstanceLive())
        InvokeMethodOrCoroutineChecked(start, nullptr);
}

void MonoBehaviour::DelayedAwake(Object* behaviour, void* userData)
{
    MonoBehaviour& self = *static_cast<MonoBehaviour*>(behaviour);
    ObjectInUseScope inUse(self);
    // Awake may have run since this was queued, for example through RegisterWithManager; its flag
    // then makes this do nothing.
    self.CallAwake();
}

void MonoBehaviour::DelayedStart(Object* behaviour, void* userData)
{
    MonoBehaviour& self = *static_cast<MonoBehaviour*>(behaviour);
    if (self.GetInstance() == nullptr)
        return;
    ObjectInUseScope inUse(self);
    // Does nothing if an earlier update, render or GUI call has already run Start.
    self.CallStartIfNeeded();
}

void MonoBehaviour::CallMethodIfActive(MonoMethod* method)
{
    // Adds the active test to CallMethodInactive, which calls the method whatever state the game
    // object is in.
    if (method == nullptr || !IsGameObjectActive())
        return;
    CallMethodInactive(method);
}

void MonoBehaviour::CallSlotIfActive(int slot)
{
    if (GetMethodInSlot(slot) != nullptr && IsGameObjectActive())
        CallSlotInactive(slot);
}

// The name means that the game object may be inactive, not that it must be. Teardown callbacks
// need this, since they are sent while the object is going down.
void MonoBehaviour::CallSlotInactive(int slot)
{
    if (GetMethodInSlot(slot) != nullptr && GetInstance() != nullptr)
        InvokeSlotOnInstance(slot);
}

void MonoBehaviour::CallMethodInactive(MonoMethod* method)
{
    if (method == nullptr || GetInstance() == nullptr)
        return;
    InvokeOnInstance(method, nullptr);
}

// The caller must have checked that the slot has a method and that there is an instance. A null
// result may mean a void method, a null return or an exception that was already logged.
MonoObject* MonoBehaviour::InvokeSlotOnInstance(int slot)
{
    MonoMethod* method = GetMethodInSlot(slot);
    // A slot beyond the thunk table falls back to the general invoke. The cast also turns a
    // negative slot into a huge number, which takes the same way.
    if (m_Thunks == nullptr || static_cast<size_t>(slot) >= m_Thunks->size())
        return InvokeOnInstance(method, nullptr);
    // Read before the call: the script may destroy this behaviour, or bind its script anew. The
    // thunk itself is not touched once the script runs.
    const int32_t instanceID = GetInstanceID();
    MonoObject* exception = nullptr;
    MonoObject* result = (*m_Thunks)[slot].Invoke(method, GetInstance(), &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, instanceID);
        return nullptr;
    }
    return result;
}

// Calls the method through the general runtime invoke and logs an exception against this
// behaviour. Null comes back both for an exception and for a method that returns nothing, so
// callers can't tell the two apart.
MonoObject* MonoBehaviour::InvokeOnInstance(MonoMethod* method, void** arguments)
{
    // Read before the call: the script may destroy this behaviour.
    const int32_t instanceID = GetInstanceID();
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, GetInstance(), arguments, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, instanceID);
        return nullptr;
    }
    return result;
}

// Calls a method with no argument or one, fitting the argument to the parameter's type, and starts
// a coroutine if an object comes back. The argument goes directly when the types fit, through the
// managed helper when they don't, and an error is logged when the count is wrong. Null is returned
// whenever no coroutine was started.
Coroutine* MonoBehaviour::InvokeMethodOrCoroutineChecked(MonoMethod* method, MonoObject* argument)
{
    MonoObject* instance = GetInstance();
    MonoMethodSignature* signature = method != nullptr ? mono_method_signature(method) : nullptr;
    if (instance == nullptr || signature == nullptr)
        return nullptr;
    const uint32_t parameterCount = mono_signature_get_param_count(signature);
    // The script may destroy this behaviour and then throw or return an enumerator: it stays
    // allocated until the result is dealt with.
    ObjectInUseScope inUse(*this);

    MonoObject* result = nullptr;
    MonoObject* exception = nullptr;
    if (parameterCount == 0)
    {
        result = mono_runtime_invoke(method, instance, nullptr, &exception);
    }
    else if (parameterCount == 1 && argument != nullptr)
    {
        MonoType* parameterType = GetFirstParameterType(signature);
        const int32_t typeCode = parameterType != nullptr ? mono_type_get_type(parameterType) : 0;
        MonoClass* parameterClass = parameterType != nullptr ? mono_class_from_mono_type(parameterType) : nullptr;
        MonoClass* argumentClass = mono_object_get_class(argument);

        // Declared outside the branches because value may point into it until the invoke below has
        // returned.
        PrimitiveValue converted = {};
        void* value = nullptr;
        // Each branch sets value only when the argument fits the parameter directly; if it stays
        // null, the managed helper is tried instead. Parameter kinds without a branch, such as
        // arrays and generic types, always take the helper.
        if (IsPrimitiveTypeCode(typeCode))
        {
            if (ConvertBoxedNumber(argument, typeCode, converted))
                value = &converted;
        }
        else if (typeCode == kMonoTypeValueType)
        {
            // Only the exact type passes. The runtime expects the address of a value type's data,
            // and unboxing gives that address inside the box.
            if (argumentClass == parameterClass)
                value = mono_object_unbox(argument);
        }
        else if (typeCode == kMonoTypeClass)
        {
            // The last argument asks Mono to consider interfaces as well, so a parameter of an
            // interface type accepts any object that implements it.
            if (parameterClass != nullptr && mono_class_is_subclass_of(argumentClass, parameterClass, 1))
                value = argument;
        }
        else if (typeCode == kMonoTypeString)
        {
            if (argumentClass == mono_get_string_class())
                value = argument;
        }
        else if (typeCode == kMonoTypeObject)
        {
            value = argument;
        }

        if (value != nullptr)
        {
            void* arguments[1] = {value};
            result = mono_runtime_invoke(method, instance, arguments, &exception);
        }
        else
        {
            // The engine assembly converts what the engine cannot, by reflection.
            MonoManager* manager = GetMonoManager();
            MonoMethod* invokeMember =
                manager != nullptr ? manager->GetCommonClasses().setupCoroutineInvokeMember : nullptr;
            // Without the helper the call is dropped and null returned, with nothing logged.
            if (invokeMember == nullptr)
                return nullptr;
            // The helper is static, so it is invoked without a target and receives the instance,
            // the method's name and the argument. Its result is treated like that of a direct
            // call.
            void* arguments[3] = {instance, CreateManagedStringFromCString(mono_method_get_name(method)), argument};
            result = mono_runtime_invoke(invokeMember, nullptr, arguments, &exception);
        }
    }
    else
    {
        const char* methodName = mono_method_get_name(method);
        std::string message = FormatString("Failed to call function %s of class %s\n", methodName,
                                           GetScriptClassName().c_str());
        // A null argument counts as no argument, so a method with one parameter called with null
        // is reported as "no parameters but the function requires 1". With an argument, this is
        // reached for methods of two or more parameters.
        if (argument == nullptr)
            message += FormatString("Calling function %s with no parameters but the function requires %d.", methodName,
                                    static_cast<int>(parameterCount));
        else
            message += FormatString("Calling function %s with 1 parameter but the function requires %d.", methodName,
                                    static_cast<int>(parameterCount));
        ErrorStringObject(message, GetInstanceID());
        return nullptr;
    }

    if (exception != nullptr)
    {
        LogManagedException(exception, GetInstanceID());
        return nullptr;
    }
    // A destroyed behaviour runs no coroutine: nothing would ever stop it.
    if (result == nullptr || inUse.IsDestroyed())
        return nullptr;
    // A void method gave a null result and has left above, so only a returned object gets here.
    return StartCoroutineFromEnumerator(method, result);
}

MonoMethod* MonoBehaviour::FindMethodByName(const char* name) const
{
    // Gives null without an instance even if the script has such a method, because there would be
    // nothing to call it on.
    if (GetInstance() == nullptr || m_MethodMap == nullptr || name == nullptr)
        return nullptr;
    const ScriptMethodMap::const_iterator found = m_MethodMap->find(name);
    return found != m_MethodMap->end() ? found->second : nullptr;
}

// ---- Messages ----

bool MonoBehaviour::CanHandleNotifyMessage(Object* behaviour, int messageIndex, const MessageArgument& argument)
{
    // Asks only whether the script has the method. Whether a disabled behaviour may receive it is
    // settled later, in HandleNotifyMessage.
    const MonoBehaviour& self = *static_cast<MonoBehaviour*>(behaviour);
    return self.GetInstance() != nullptr && self.GetMethodInSlot(kScriptCallbackSlotCount + messageIndex) != nullptr;
}

void MonoBehaviour::HandleNotifyMessage(Object* behaviour, int messageIndex, const MessageArgument& argument)
{
    MonoBehaviour& self = *static_cast<MonoBehaviour*>(behaviour);
    if (self.GetInstance() == nullptr)
        return;
    MonoMethod* method = self.GetMethodInSlot(kScriptCallbackSlotCount + messageIndex);
    if (method == nullptr)
        return;
    const MessageIdentifier message = GetMessageHandler().GetMessageIdentifier(messageIndex);
    // A disabled behaviour still receives every message that doesn't carry this option.
    if (!self.GetEnabled() && message.HasOption(MessageIdentifier::kDontSendToDisabled))
        return;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return;

    ObjectInUseScope inUse(self);
    MonoObject* result = nullptr;
    if (mono_signature_get_param_count(signature) == 0)
    {
        // A method without parameters may still answer a message that has an argument; the
        // argument is dropped and the slot's thunk can be used.
        result = self.InvokeSlotOnInstance(kScriptCallbackSlotCount + messageIndex);
    }
    else
    {
        // The argument's form depends on both sides: the parameter's type code says whether the
        // runtime expects a bare value or an object, and the message's kind says what there is to
        // pass.
        MonoType* parameterType = GetFirstParameterType(signature);
        const int32_t typeCode = parameterType != nullptr ? mono_type_get_type(parameterType) : 0;
        const int32_t kind = argument.GetType();
        // The data word as the runtime reads a primitive argument: the value itself.
        PrimitiveValue data = {};
        void* value = nullptr;
        if (IsPrimitiveTypeCode(typeCode))
        {
            if (kind == MessageArgument::kFloatParameter)
                data.floatValue = argument.GetFloat();
            else
                data.int32Value = argument.GetInt();
            value = &data;
        }
        else if (kind == MessageArgument::kIntParameter && typeCode == kMonoTypeValueType &&
                 IsIntRecordType(parameterType))
        {
            // A record of one int is read in place from the value's bits, as a primitive is.
            data.int32Value = argument.GetInt();
            value = &data;
        }
        else if (kind == MessageArgument::kIntParameter || kind == MessageArgument::kBoolParameter ||
                 kind == MessageArgument::kFloatParameter)
        {
            // A value for an `object` parameter: a pointer to the bare word would be read as an
            // object reference, so the value is boxed.
            MonoClass* boxClass = kind == MessageArgument::kIntParameter    ? mono_get_int32_class()
                                  : kind == MessageArgument::kBoolParameter ? mono_get_boolean_class()
                                                                            : mono_get_single_class();
            // Boxing copies as many bytes as the class's value has: four for Int32 and Single, one
            // for Boolean. A bool is therefore stored as exactly 1 or 0, so that its lowest byte
            // holds the whole answer.
            if (kind == MessageArgument::kFloatParameter)
                data.floatValue = argument.GetFloat();
            else if (kind == MessageArgument::kBoolParameter)
                data.int32Value = argument.GetBool() ? 1 : 0;
            else
                data.int32Value = argument.GetInt();
            value = mono_value_box(mono_domain_get(), boxClass, &data);
        }
        else if (kind == MessageArgument::kCollisionParameter)
        {
            // Without the hook the script is still called, with null as its collision.
            if (s_SubsystemHooks.convertCollision != nullptr)
                value = s_SubsystemHooks.convertCollision(argument.GetRecord());
        }
        else if (kind == MessageArgument::kControllerColliderHitParameter)
        {
            // The record of this kind is already a managed object, so it is passed on without
            // conversion.
            MonoObject* hit = static_cast<MonoObject*>(argument.GetRecord());
            MonoClass* parameterClass = parameterType != nullptr ? mono_class_from_mono_type(parameterType) : nullptr;
            MonoClass* hitClass = hit != nullptr ? mono_object_get_class(hit) : nullptr;
            // Passing an object of the wrong class would let the script read it with another
            // class's layout, so a mismatch is logged and the call is dropped. A null hit has no
            // class to compare and goes through as null.
            if (hit != nullptr &&
                (parameterClass == nullptr || !mono_class_is_subclass_of(hitClass, parameterClass, 1)))
            {
                ErrorStringObject(
                    FormatString("%s couldn't be called because the expected parameter %s doesn't match %s.",
                                 mono_method_get_name(method), mono_class_get_name(hitClass),
                                 parameterClass != nullptr ? mono_class_get_name(parameterClass) : ""),
                    self.GetInstanceID());
                return;
            }
            value = hit;
        }
        else
        {
            // The remaining kinds are taken to carry an engine object, and the script receives its
            // managed wrapper.
            value = GetManagedWrapper(argument.GetObject());
        }
        void* arguments[1] = {value};
        result = self.InvokeOnInstance(method, arguments);
    }
    // A message method may be a coroutine too, and its enumerator is started here. A behaviour
    // destroyed by its own handler starts none.
    if (result != nullptr && !inUse.IsDestroyed())
        self.StartCoroutineFromEnumerator(method, result);
}

// ---- Rendering and GUI ----

void MonoBehaviour::CallOnRenderObject()
{
    if (GetInstance() == nullptr)
        return;
    ObjectInUseScope inUse(*this);
    // Rendering can reach the behaviour before its first update, so Start is made up for here.
    CallStartIfNeeded();
    CallSlotIfActive(kSlotOnRenderObject);
}

// Static, with the behaviour as first argument, so that its address can be stored in a
// ScriptImageFilter.
void MonoBehaviour::RenderImage(Object* behaviour, Object* source, Object* destination)
{
    MonoBehaviour& self = *static_cast<MonoBehaviour*>(behaviour);
    if (self.GetInstance() == nullptr)
        return;
    ObjectInUseScope inUse(self);
    self.CallStartIfNeeded();
    // Read only after Start, which may destroy the behaviour or bind another script.
    MonoMethod* method = self.GetMethodInSlot(kSlotOnRenderImage);
    if (method == nullptr || !self.IsInstanceLive())
        return;
    void* arguments[2] = {GetManagedWrapper(source), GetManagedWrapper(destination)};
    self.InvokeOnInstance(method, arguments);
}

int MonoBehaviour::GetFilterOrder(Object* behaviour)
{
    MonoBehaviour& self = *static_cast<MonoBehaviour*>(behaviour);
    GameObject* gameObject = self.GetGameObjectPtr();
    // The component's position on its game object decides the order of several filters; -1 means
    // that there is no game object.
    return gameObject != nullptr ? gameObject->GetComponentIndex(&self) : -1;
}

Component* MonoBehaviour::FindCameraForImageFilter()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->FindComponentOfClass(ClassID::Camera) : nullptr;
}

// Returns the managed ID list that belongs to the native GUI state, making either one when it is
// missing. The list holds the address of m_GUIState and the state holds a handle to the list, and
// both directions must agree before the list is reused.
MonoObject* MonoBehaviour::GetOrCreateGUIState()
{
    if (m_GUIState == nullptr)
        m_GUIState = new MonoBehaviourGUIState();
    if (m_GUIState->idListHandle != 0)
    {
        MonoObject* target = mono_gchandle_get_target(m_GUIState->idListHandle);
        if (target != nullptr && GetTrackedReferencePointer(target) == m_GUIState)
            return target;
        // The handle must be freed before its field is overwritten, or the runtime would keep a
        // handle that nobody can release.
        mono_gchandle_free(m_GUIState->idListHandle);
        m_GUIState->idListHandle = 0;
        // Only adds a message about the ID leading to another object; the list is made anew in
        // either case.
        if (CastInstanceIDToMonoBehaviour(GetInstanceID()) != this)
            ErrorStringObject("dynamic_instanceID_cast<MonoBehaviour*> (GetInstanceID()) != this", GetInstanceID());
        ErrorStringObject(FormatString("GUI ID List is invalid. Recreating GUI ID List: %s class: %s", GetName(),
                                       GetScriptClassName().c_str()),
                          GetInstanceID());
    }
    if (!IsInstanceLive())
        return nullptr;
    MonoManager* manager = GetMonoManager();
    MonoClass* idListClass = manager != nullptr ? manager->GetCommonClasses().idList : nullptr;
    // Stores the address of m_GUIState in the new object, which is the pointer the test above
    // compares on the next call. A handle of 0 means failure and gives null.
    m_GUIState->idListHandle = CreateObjectWithNativePointer(m_GUIState, idListClass);
    return m_GUIState->idListHandle != 0 ? mono_gchandle_get_target(m_GUIState->idListHandle) : nullptr;
}

// Runs the script's OnGUI for one event, between the managed begin and end calls, and tells
// whether the script consumed the event. Any missing piece, be it instance, method, ID list or
// managed event, gives false before the begin call.
bool MonoBehaviour::DoGUI(const GUIInputEvent& event, int beginFlag, int endFlagA, int endFlagB, int skinMode)
{
    MonoMethod* onGUI = GetMethodInSlot(kSlotOnGUI);
    if (GetInstance() == nullptr || onGUI == nullptr)
        return false;
    ObjectInUseScope inUse(*this);
    CallStartIfNeeded();

    // Asked for only after Start, which may have destroyed the behaviour.
    MonoObject* idList = GetOrCreateGUIState();
    if (idList == nullptr || !IsInstanceLive())
        return false;
    MonoObject* managedEvent = CreateManagedEvent(event);
    MonoManager* manager = GetMonoManager();
    if (managedEvent == nullptr || manager == nullptr)
        return false;
    const CommonManagedClasses& classes = manager->GetCommonClasses();

    int32_t instanceID = GetInstanceID();
    if (classes.beginGUI != nullptr)
    {
        // Ints are passed by address and managed objects as themselves, as the runtime's invoke
        // expects; this is why the ID needs a local variable.
        void* beginArguments[5] = {managedEvent, &skinMode, &instanceID, &beginFlag, idList};
        InvokeStaticManagedMethod(classes.beginGUI, beginArguments);
    }

    MonoObject* exception = nullptr;
    mono_runtime_invoke(onGUI, GetInstance(), nullptr, &exception);
    if (exception != nullptr)
    {
        void* arguments[1] = {exception};
        // The managed side ends the GUI pass in this case, so the normal end call is left out. If
        // it answers true, the exception counts as dealt with, is not logged, and the event is
        // still examined below.
        MonoObject* handled = CallStaticMethodByName("GUIUtility", "EndGUIFromException", arguments);
        if (!ManagedObjectToBool(handled))
        {
            LogManagedException(exception, instanceID);
            return false;
        }
    }
    else if (classes.endGUI != nullptr)
    {
        void* endArguments[3] = {&endFlagA, &endFlagB, idList};
        InvokeStaticManagedMethod(classes.endGUI, endArguments);
    }
    // The script worked on this same managed event, so a type changed to 12 during the call shows
    // that a control took it.
    return GetManagedEventType(managedEvent) == kUsedEventType;
}

// Sends a scriptable object its two disable callbacks and returns whether the instance survived
// them. With no instance or no script there is nothing to call and the answer is true; other kinds
// only have their instance checked.
bool MonoBehaviour::PrepareUnload()
{
    if (GetInstance() == nullptr || GetScript() == nullptr)
        return true;
    ObjectInUseScope inUse(*this);
    if (IsScriptableObjectKind(m_ScriptKind))
    {
        if (IsInstanceLive())
            CallSlotInactive(kSlotOnDisable);
        if (IsInstanceLive())
            CallSlotInactive(kSlotOnDisableInternal);
    }
    return IsInstanceLive();
}

// ---- Helpers ----

bool MonoBehaviour::HasStartOrMain() const
{
    return GetMethodInSlot(kSlotCoroutineStart) != nullptr || GetMethodInSlot(kSlotCoroutineMain) != nullptr;
}

// RegisterWithManager links only the nodes whose callbacks exist, so this is routinely called with
// nodes that are in no list.
void MonoBehaviour::UnlinkAllNodes()
{
    m_UpdateNode.Unlink();
    m_FixedUpdateNode.Unlink();
    m_LateUpdateNode.Unlink();
    m_GUINode.Unlink();
    m_OnRenderObjectNode.Unlink();
}

MonoBehaviour* CastInstanceIDToMonoBehaviour(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // Objects already in memory are preferred; only a failed lookup leads to a load. An object of
    // another class gives null.
    Object* object = FindObjectByInstanceID(instanceID);
    if (object == nullptr)
        object = LoadObjectForInstanceID(instanceID);
    return DynamicObjectCast<MonoBehaviour>(object);
}

// Makes the managed copy of an input event that DoGUI hands to the script. It needs both the
// managed class and the copy hook, and gives null without either.
MonoObject* CreateManagedEvent(const GUIInputEvent& event)
{
    MonoManager* manager = GetMonoManager();
    MonoClass* eventClass = manager != nullptr ? manager->GetCommonClasses().event : nullptr;
    if (eventClass == nullptr || s_SubsystemHooks.copyInputEventToManaged == nullptr)
        return nullptr;
    MonoObject* managedEvent = mono_object_new(mono_domain_get(), eventClass);
    if (managedEvent == nullptr)
        return nullptr;
    // No constructor was run, so the object holds zeros until the hook fills it from the native
    // event.
    s_SubsystemHooks.copyInputEventToManaged(event, managedEvent);
    return managedEvent;
}
