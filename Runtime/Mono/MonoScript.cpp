/*
 * Binds a script asset to its managed class by looking the class up by stored name, namespace and
 * assembly, then indexing its methods for fast calls. Binding starts from the normal wake, the
 * loading thread, an early request by a behaviour, or a manager reload, and each path ends in
 * RebuildMethods. That step classifies the class, maps its instance methods by name, registers its
 * RPC names, and then checks signatures to fill one table with the fixed callbacks first and the
 * engine messages after them. A refused method leaves a null slot. Behaviours borrow these tables,
 * so destroying a script first releases the instances that use it.
 */
#include "Runtime/Mono/MonoScript.h"

#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MonoScript)

namespace
{
// Script assets carry their strings with this meta flag.
const uint32_t kScriptStringMetaFlags = 0x10;
// Tested against mono_class_get_flags. Static classes and interfaces carry the abstract bit in
// their metadata too, so they are classed as abstract as well.
const uint32_t kAbstractClassFlag = 0x80;
// The awake-mode bit of objects that the loading thread read (and woke there first).
const int kAwakeBoundOnLoadingThreadBit = 2;

// The names looked up for the fixed slots, by slot.
const char* const kCallbackSlotNames[kScriptCallbackSlotCount] = {
    "Update",        "LateUpdate",   "FixedUpdate", "Awake",      "Start",
    "Main",          "OnRenderObject", "OnEnable",  "OnDisable",  "OnDisableINTERNAL",
    "Start",         "Main",         "OnRenderImage", "OnDrawGizmos", "OnGUI",
    "OnValidate",    "OnSerializeNetworkView", "OnNetworkInstantiate", "OnDestroy",
};

// Shared by all scripts. While it is null RegisterRPCMethods does nothing, and installing a
// function later does not go back over scripts already bound; they register at their next rebuild.
MonoScript::RPCRegistrationFunction s_RPCRegistration = nullptr;

// The object context and identifier of every binding report.
struct BindingReport
{
    int32_t scriptInstanceID;
    int32_t managerInstanceID;

    // The file and line passed on are those of this helper, the same for each report, so the two
    // instance IDs and the text are what tell reports apart.
    void Error(const std::string& message) const
    {
        LogMessageFromString(message, 0, __FILE__, __LINE__, kLogModeScriptSignatureError, scriptInstanceID,
                             managerInstanceID);
    }
};

// A method without a signature gives an empty list, which the callers treat like a method with no
// parameters and refuse for its count.
std::vector<MonoClass*> GetParameterClasses(MonoMethod* method)
{
    std::vector<MonoClass*> classes;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return classes;
    void* iterator = nullptr;
    // The iterator must start null. The runtime advances it with each call and returns null after
    // the last parameter, which ends the loop.
    while (MonoType* type = mono_signature_get_params(signature, &iterator))
        classes.push_back(mono_class_from_mono_type(type));
    return classes;
}

uint32_t GetParameterCount(MonoMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    return signature != nullptr ? mono_signature_get_param_count(signature) : 0;
}

// A parameter of the runtime's object class takes anything; otherwise the expected class must be
// the parameter's class or derive from it. A class the engine assembly does not define accepts
// nothing but object.
bool ParameterAccepts(MonoClass* parameterClass, MonoClass* expectedClass)
{
    // Tested before the subclass query, so that query gets a real class on both sides.
    if (parameterClass == nullptr)
        return false;
    if (parameterClass == mono_get_object_class())
        return true;
    // The direction matters: the value handed over is of the expected class, so a parameter typed
    // as one of its bases passes and one typed as a more derived class fails. The last argument,
    // 1, makes the runtime count implemented interfaces too.
    return expectedClass != nullptr && mono_class_is_subclass_of(expectedClass, parameterClass, 1);
}

const char* ClassNameOrEmpty(MonoClass* klass)
{
    return klass != nullptr ? mono_class_get_name(klass) : "";
}

// Checks the count before the type, so parameters[0] is read only when it exists. A failure is
// reported once and returns false, which leaves the slot null.
bool CheckOneParameterMethod(MonoMethod* method, MonoClass* expected, const BindingReport& report)
{
    const char* name = mono_method_get_name(method);
    const std::vector<MonoClass*> parameters = GetParameterClasses(method);
    if (parameters.size() != 1)
    {
        report.Error(FormatString("Script error: %s.\n", name) + "The function must have exactly 1 parameter.\n" +
                     "The function will be ignored.");
        return false;
    }
    if (!ParameterAccepts(parameters[0], expected))
    {
        report.Error(FormatString("Script error: %s.\n", name) + "The function parameter has to be of type: " +
                     ClassNameOrEmpty(expected) + "\n" + "The function will be ignored.");
        return false;
    }
    return true;
}

bool CheckTwoParameterMethod(MonoMethod* method, MonoClass* first, MonoClass* second, const BindingReport& report)
{
    const char* name = mono_method_get_name(method);
    const std::vector<MonoClass*> parameters = GetParameterClasses(method);
    if (parameters.size() != 2)
    {
        report.Error(FormatString("Script error: %s.\n", name) + "The function must have exactly 2 parameters.\n" +
                     "The function will be ignored.");
        return false;
    }
    // The order of the parameters is fixed: the same two types the other way round are refused
    // unless each one also accepts the other's value.
    if (!ParameterAccepts(parameters[0], first) || !ParameterAccepts(parameters[1], second))
    {
        report.Error(FormatString("Script error: %s.\n", name) + "The function parameters have to of type: " +
                     ClassNameOrEmpty(first) + " and " + ClassNameOrEmpty(second) + "\n" +
                     "The function will be ignored.");
        return false;
    }
    return true;
}

// The method for a fixed slot, or null (with its report) when it breaks the slot's rule.
MonoMethod* ValidateCallbackSlot(int slot, MonoMethod* method, const CommonManagedClasses& classes,
                                 const BindingReport& report)
{
    // Three slots take parameters and have rules of their own. The others share the rule below the
    // switch: no parameters, and no coroutine except in the coroutine slots.
    switch (slot)
    {
    case kSlotOnRenderImage:
        return CheckTwoParameterMethod(method, classes.renderTexture, classes.renderTexture, report) ? method : nullptr;
    case kSlotOnSerializeNetworkView:
        // Both forms are allowed, with or without the message info. Any count other than 1 goes to
        // the two-parameter check, so a method with 0 or 3 parameters is reported as needing
        // exactly 2.
        if (GetParameterCount(method) == 1)
            return CheckOneParameterMethod(method, classes.bitStream, report) ? method : nullptr;
        return CheckTwoParameterMethod(method, classes.bitStream, classes.networkMessageInfo, report) ? method
                                                                                                       : nullptr;
    case kSlotOnNetworkInstantiate:
        return CheckOneParameterMethod(method, classes.networkMessageInfo, report) ? method : nullptr;
    default:
        break;
    }

    const char* name = kCallbackSlotNames[slot];
    if (GetParameterCount(method) != 0)
    {
        report.Error(std::string("Script error: ") + name + "() can not take parameters.");
        return nullptr;
    }
    // Start is looked up for slots 4 and 10. A coroutine Start gives null in slot 4, without a
    // report, and is kept in slot 10. A plain Start passes for both, so a filled slot 10 alone
    // does not prove a coroutine.
    if (IsCoroutineMethod(method))
    {
        // Start and Main may be coroutines: their coroutine slots (10, 11) take them instead.
        if (slot == kSlotStart || slot == kSlotMain)
            return nullptr;
        if (slot != kSlotCoroutineStart && slot != kSlotCoroutineMain)
        {
            report.Error(std::string("Script error: ") + name + "() can not be a coroutine.");
            return nullptr;
        }
    }
    return method;
}

// The registered name of the class behind a message's parameter kind, as the mismatch report
// names it.
std::string ExpectedParameterTypeName(const MessageIdentifier& message)
{
    // Tested in the order special kind, script-side name, class ID. A kind outside these cases
    // gives an empty name, and the report then ends without a type.
    if (message.parameterType == MessageArgument::kCollisionParameter)
        return "Collision";
    if (message.parameterType == -1)
        return message.scriptParameterTypeName != nullptr ? message.scriptParameterTypeName : "";
    if (message.parameterType >= 0 && message.parameterType < MessageArgument::kIntParameter)
        return GetClassNameForID(message.parameterType);
    return std::string();
}

bool MessageParameterAccepts(const MessageIdentifier& message, MonoClass* parameterClass, MonoType* parameterType,
                             MonoManager& manager)
{
    const CommonManagedClasses& classes = manager.GetCommonClasses();
    const int32_t kind = message.parameterType;
    // The tests below are alternatives: the first that matches accepts the parameter, and falling
    // through all of them refuses it.
    if (message.scriptParameterTypeName != nullptr)
    {
        MonoImage* engineImage = manager.GetAssemblyImage(0);
        MonoClass* named = engineImage != nullptr
                               ? mono_class_from_name(engineImage, kEngineNamespace, message.scriptParameterTypeName)
                               : nullptr;
        // An exact match of the class pointer, so a base or derived class of the named one does
        // not pass here.
        if (named != nullptr && named == parameterClass)
            return true;
    }
    // Kind -1 describes its parameter only by the script-side name, so a parameter of type object
    // is not accepted for it here.
    if (kind != -1 && parameterClass == mono_get_object_class())
        return true;
    if (kind == MessageArgument::kCollisionParameter && classes.collision != nullptr &&
        parameterClass == classes.collision)
        return true;
    if (kind >= 0 && kind < MessageArgument::kIntParameter)
    {
        // The parameter's class is turned into an engine class ID, and -1 means it has none. The
        // message's class must derive from that ID, so a method may declare a base class of what
        // is sent.
        const int32_t parameterClassID = ManagedClassToClassID(parameterClass);
        if (parameterClassID != -1 && IsDerivedFrom(kind, parameterClassID))
            return true;
    }
    if (kind == MessageArgument::kControllerColliderHitParameter)
        return true;
    // The primitive kinds need the exact type code, with no widening: a double parameter does not
    // match the float kind, nor a long the int kind. A missing type gives 0, which matches none of
    // the three.
    const int32_t typeCode = parameterType != nullptr ? mono_type_get_type(parameterType) : 0;
    if (typeCode == kMonoTypeBoolean && kind == MessageArgument::kBoolParameter)
        return true;
    if (typeCode == kMonoTypeI4 && kind == MessageArgument::kIntParameter)
        return true;
    if (typeCode == kMonoTypeR4 && kind == MessageArgument::kFloatParameter)
        return true;
    return false;
}

bool CheckMessageMethod(const MessageIdentifier& message, MonoMethod* method, MonoManager& manager,
                        const BindingReport& report)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return false;
    const uint32_t count = mono_signature_get_param_count(signature);
    // A method may leave out the argument of any message, so no parameters is accepted before the
    // message's own kind is looked at. Past the next check the count is exactly 1.
    if (count == 0)
        return true;

    const std::string header = std::string("Script error: ") + message.messageName + "\n";
    const char* const trailer = "The message will be ignored.";
    if (count > 1)
    {
        report.Error(header + "The message must have 0 or 1 parameters.\n" + trailer);
        return false;
    }
    if (message.parameterType == MessageArgument::kNoParameter)
    {
        report.Error(header + "The message may not have any parameters.\n" + trailer);
        return false;
    }
    void* iterator = nullptr;
    // One step of the iterator is enough, since the count is known to be 1 here.
    MonoType* parameterType = mono_signature_get_params(signature, &iterator);
    MonoClass* parameterClass = parameterType != nullptr ? mono_class_from_mono_type(parameterType) : nullptr;
    if (MessageParameterAccepts(message, parameterClass, parameterType, manager))
        return true;
    report.Error(header + "This message parameter has to be of type: " + ExpectedParameterTypeName(message) + "\n" +
                 trailer);
    return false;
}
} // namespace

// The not-initialized kind is what BindBeforeWake tests to see whether a binding has already been
// made.
MonoScript::MonoScript(ObjectAllocator& allocator, ObjectCreationMode mode)
    : TextAsset(allocator, mode), m_Class(nullptr), m_ScriptKind(kScriptKindNotInitialized),
      m_IsEditorScript(false), m_ExecutionOrder(0)
{
}

MonoScript::~MonoScript()
{
    // Behaviours borrow this script's slots and map: they must not outlive them.
    const int32_t instanceID = GetInstanceID();
    std::vector<Object*> behaviours;
    // Scripts keep no list of their behaviours, so the live ones are all collected and filtered by
    // script ID. An instance ID of 0 stands for no script, so a script with that ID must not match
    // behaviours that have none.
    Object::CollectObjectsOfClass(ClassID::MonoBehaviour, &behaviours);
    for (Object* object : behaviours)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
        if (behaviour->GetScriptInstanceID() != instanceID || instanceID == 0)
            continue;
        // A running coroutine, a pending Awake, Start or Invoke would call into the released
        // instance.
        behaviour->StopAllCoroutines();
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->CancelAllCallsOfObject(behaviour);
        behaviour->ReleaseMonoInstance();
    }
    m_MethodMap.clear();
}

void MonoScript::SetRPCRegistrationFunction(RPCRegistrationFunction function)
{
    s_RPCRegistration = function;
}

MonoScript::RPCRegistrationFunction MonoScript::GetRPCRegistrationFunction()
{
    return s_RPCRegistration;
}

template<class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
    // A script asset stores its name, not TextAsset's text.
    NamedObject::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.Transfer(m_ClassName, "m_ClassName", kScriptStringMetaFlags);
    // Strings vary in length, so the stream is aligned after each one before the next field. The
    // order of fields and alignments is the stored layout and must stay the same for reading and
    // writing.
    transfer.AlignStream();
    transfer.Transfer(m_Namespace, "m_Namespace", kScriptStringMetaFlags);
    transfer.AlignStream();
    transfer.Transfer(m_AssemblyName, "m_AssemblyName", kScriptStringMetaFlags);
    transfer.AlignStream();
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kHideInEditorMask);

    // Only the converting reader meets version 1, which named the assembly by an identifier.
    if (transfer.IsStoredVersionAtMost(1))
    {
        // The old identifier is read into m_AssemblyName and then rewritten in place as a file
        // name. The two special names also set the namespace; any other is wrapped, so "CSharp"
        // becomes "Assembly - CSharp.dll" and the namespace stays as it was read.
        transfer.Transfer(m_AssemblyName, "m_AssemblyIdentifier");
        if (m_AssemblyName == "Quarn Engine Special")
        {
            m_AssemblyName = "QuarnEngine.dll";
            m_Namespace = "QuarnEngine";
        }
        else if (m_AssemblyName == "Quarn Editor Special")
        {
            m_AssemblyName = "QuarnEditor.dll";
            m_Namespace = "QuarnEditor";
        }
        else
        {
            m_AssemblyName = "Assembly - " + m_AssemblyName + ".dll";
        }
    }
}

QUARN_IMPLEMENT_TRANSFER(MonoScript)

void MonoScript::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // A script read by the loading thread was bound there (AwakeOnLoadingThread), one a behaviour
    // needed before this wake by BindBeforeWake.
    const bool boundBeforeWake = m_BoundBeforeWake;
    // The flag counts for one wake only, so a later wake binds again. Skipping the repeated bind
    // avoids rebuilding the tables and sending the same reports and RPC names twice.
    m_BoundBeforeWake = false;
    if ((mode & kAwakeBoundOnLoadingThreadBit) != 0 || boundBeforeWake)
        return;
    BindToManagedClass();
}

void MonoScript::BindBeforeWake()
{
    // Does nothing for a script that has been bound, even one whose class was not found, nor for
    // one that is not persistent.
    if (m_ScriptKind != kScriptKindNotInitialized || !IsPersistent())
        return;
    BindToManagedClass();
    // Without a manager or runtime the bind returns early and the kind stays not initialized. The
    // flag then stays false, so the coming wake tries again.
    m_BoundBeforeWake = m_ScriptKind != kScriptKindNotInitialized;
}

void MonoScript::AwakeOnLoadingThread()
{
    Super::AwakeOnLoadingThread();
    // Runs away from the main thread. MonoManager::ReloadAssemblies waits for the loading
    // operations to finish before it changes classes, which keeps this lookup from overlapping a
    // reload.
    BindToManagedClass();
}

void MonoScript::BindToManagedClass()
{
    MonoManager* manager = GetMonoManager();
    // Leaves the earlier state untouched, unlike a failed class lookup, which goes through
    // RebuildMethods and records the class as not found.
    if (manager == nullptr || !AreMonoEntryPointsLoaded())
        return;
    MonoClass* scriptClass = manager->GetScriptClass(m_ClassName, m_Namespace, m_AssemblyName);
    RebuildMethods(scriptClass, mono_domain_get(), *manager);
}

std::string MonoScript::GetScriptFullClassName() const
{
    // Without this a class outside any namespace would get a leading dot. Otherwise "Game" and
    // "Player" give "Game.Player".
    if (m_Namespace.empty())
        return m_ClassName;
    return m_Namespace + "." + m_ClassName;
}

// Sets only the names; the caller binds afterwards. A null class changes nothing.
void MonoScript::InitFromClass(MonoClass* scriptClass)
{
    if (scriptClass == nullptr)
        return;
    m_ClassName = mono_class_get_name(scriptClass);
    m_Namespace = mono_class_get_namespace(scriptClass);
    // The runtime's assembly-name record is opaque; it writes at most this many bytes.
    struct alignas(8) AssemblyNameStorage
    {
        unsigned char bytes[256];
    } storage = {};
    MonoAssemblyName* assemblyName = reinterpret_cast<MonoAssemblyName*>(&storage);
    if (mono_assembly_fill_assembly_name(mono_class_get_image(scriptClass), assemblyName))
    {
        if (char* text = mono_stringify_assembly_name(assemblyName))
        {
            // This is the full assembly name, not a file name such as the stored assets carry.
            // GetScriptClass does not find it in the assembly list, so it parses it and asks the
            // runtime for the loaded assembly. If the name cannot be filled in, the old value
            // stays.
            m_AssemblyName = text;
            // The runtime allocates the text and the caller owns it, so it is freed with the
            // runtime's own allocator once copied.
            g_free(text);
        }
    }
    m_IsEditorScript = false;
}

// Returns true only when the class can be used as a script. On false m_ScriptKind holds the reason
// and the method and thunk tables are empty, so a slot index must not be used without checking.
// For an abstract or unrelated class m_Class is still set.
bool MonoScript::RebuildMethods(MonoClass* scriptClass, MonoDomain* domain, MonoManager& manager)
{
    m_Class = nullptr;
    m_Methods.clear();
    m_Thunks.clear();
    // The map names methods of the previous binding, whose assembly may be gone.
    m_MethodMap.clear();

    if (scriptClass == nullptr)
    {
        m_ScriptKind = kScriptKindClassNotFound;
        return false;
    }
    m_Class = scriptClass;
    if ((mono_class_get_flags(scriptClass) & kAbstractClassFlag) != 0)
    {
        m_ScriptKind = kScriptKindAbstract;
        return false;
    }

    const CommonManagedClasses& classes = manager.GetCommonClasses();
    // A base class missing from the common classes skips its test, so when both are missing each
    // concrete class ends up as not derived.
    if (classes.monoBehaviour != nullptr && mono_class_is_subclass_of(scriptClass, classes.monoBehaviour, 1))
    {
        m_ScriptKind = kScriptKindBehaviour;
    }
    else if (classes.scriptableObject != nullptr && mono_class_is_subclass_of(scriptClass, classes.scriptableObject, 1))
    {
        m_ScriptKind = kScriptKindScriptableObject;
    }
    else
    {
        m_ScriptKind = kScriptKindNotDerived;
        return false;
    }

    // An editor script may only be a scriptable object. One deriving from MonoBehaviour is put
    // back to not derived and gets no methods.
    if (m_IsEditorScript)
    {
        if (m_ScriptKind != kScriptKindScriptableObject)
        {
            m_ScriptKind = kScriptKindNotDerived;
            return false;
        }
        m_ScriptKind = kScriptKindEditorScriptableObject;
    }

    // The map comes first because the RPC registration and both fill steps read it.
    RebuildMethodMap(scriptClass, classes.monoBehaviour);
    RegisterRPCMethods(manager);

    // The fixed callbacks come first and the message with ID n sits at kScriptCallbackSlotCount +
    // n: after 19 callbacks, message 3 is at index 22. The table must have its full size before
    // the fill steps write to it by index, and null marks a slot without a method.
    m_Methods.assign(kScriptCallbackSlotCount + GetMessageHandler().GetMessageCount(), nullptr);
    // Made on each slot's first call, on the main thread, which is the only one that calls scripts.
    m_Thunks.assign(m_Methods.size(), ManagedMethodThunk());
    FillCallbackSlots(manager);
    FillMessageSlots(manager);
    return true;
}

void MonoScript::RebuildMethodMap(MonoClass* scriptClass, MonoClass* monoBehaviourClass)
{
    m_MethodMap.clear();
    // Stops before MonoBehaviour, so its own methods do not enter the map. A scriptable object
    // never meets that class, so its walk runs up to the root and includes the methods of the
    // engine bases.
    for (MonoClass* klass = scriptClass; klass != nullptr && klass != monoBehaviourClass;
         klass = mono_class_get_parent(klass))
    {
        void* iterator = nullptr;
        // The runtime lists methods of every visibility, so a private Update is found as well as a
        // public one.
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            MonoMethodSignature* signature = mono_method_signature(method);
            // Static methods are skipped because the slots are called on an instance. One
            // therefore does not hide an instance method of the same name in a base class.
            if (signature == nullptr || !mono_signature_is_instance(signature))
                continue;
            // The walk goes from the class to its bases, so the first entry of a name is the most
            // derived method.
            m_MethodMap.emplace(mono_method_get_name(method), method);
        }
    }
}

void MonoScript::RegisterRPCMethods(MonoManager& manager)
{
    MonoClass* rpcAttribute = manager.GetCommonClasses().rpc;
    if (s_RPCRegistration == nullptr || rpcAttribute == nullptr)
        return;
    // Works from the map, so a name counts once and only its most derived method is asked for the
    // attribute. An override without it is not registered even if the base method has it.
    for (const ScriptMethodMap::value_type& entry : m_MethodMap)
    {
        MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(entry.second);
        if (attributes == nullptr)
            continue;
        if (mono_custom_attrs_has_attr(attributes, rpcAttribute))
            s_RPCRegistration(entry.first.c_str());
        // The attribute record belongs to the caller, so it is freed whether or not the attribute
        // was there; methods without attributes gave null and were skipped above.
        mono_custom_attrs_free(attributes);
    }
}

void MonoScript::FillCallbackSlots(MonoManager& manager)
{
    const BindingReport report{GetInstanceID(), manager.GetInstanceID()};
    const CommonManagedClasses& classes = manager.GetCommonClasses();
    for (int slot = 0; slot < kScriptCallbackSlotCount; ++slot)
    {
        // Start, Main and their coroutine slots share names, so one method can be looked up and
        // checked for two slots.
        const ScriptMethodMap::const_iterator found = m_MethodMap.find(kCallbackSlotNames[slot]);
        if (found == m_MethodMap.end())
            continue;
        m_Methods[slot] = ValidateCallbackSlot(slot, found->second, classes, report);
    }
}

void MonoScript::FillMessageSlots(MonoManager& manager)
{
    const BindingReport report{GetInstanceID(), manager.GetInstanceID()};
    const MessageHandler& handler = GetMessageHandler();
    const int messageCount = handler.GetMessageCount();
    for (int messageID = 0; messageID < messageCount; ++messageID)
    {
        const MessageIdentifier message = handler.GetMessageIdentifier(messageID);
        // Messages not meant for scripts keep a null slot even if the class has a method of that
        // name, and that method's signature is not checked.
        if (!message.HasOption(MessageIdentifier::kSendToScripts) || message.messageName == nullptr)
            continue;
        const ScriptMethodMap::const_iterator found = m_MethodMap.find(message.messageName);
        if (found == m_MethodMap.end())
            continue;
        // The slot is written only on success; a refused method leaves the null that
        // RebuildMethods assigned.
        if (CheckMessageMethod(message, found->second, manager, report))
            m_Methods[kScriptCallbackSlotCount + messageID] = found->second;
    }
}

// Makes a script asset for a class that has none. The script is returned even when binding fails,
// for instance for an abstract class, so a caller must look at its kind before using it.
MonoScript* CreateMonoScriptForClass(MonoClass* scriptClass)
{
    if (scriptClass == nullptr)
        return nullptr;
    MonoScript* script = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
    if (script == nullptr)
        return nullptr;
    // The reset comes before the names are set, so it cannot overwrite them.
    script->ResetToDefaults();
    script->InitFromClass(scriptClass);
    // A script asset is named after its file, which is named after its class; refusals that name
    // the script (AddComponent of a class that is no behaviour) would otherwise name nothing.
    script->SetName(mono_class_get_name(scriptClass));
    // Registering puts the script in the manager's set, where FindScriptByClass can find it for
    // the same class later.
    if (MonoManager* manager = GetMonoManager())
        manager->RegisterScript(script);
    // Binds the script through the names InitFromClass gave it.
    script->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return script;
}

bool IsCoroutineMethod(MonoMethod* method)
{
    MonoManager* manager = GetMonoManager();
    if (method == nullptr || manager == nullptr)
        return false;
    MonoClass* enumeratorClass = manager->GetCommonClasses().iEnumerator;
    MonoMethodSignature* signature = mono_method_signature(method);
    // When the enumerator class is unknown each method counts as a plain one, so the coroutine
    // rules of the callback slots do not apply.
    if (enumeratorClass == nullptr || signature == nullptr)
        return false;
    MonoType* returnType = mono_signature_get_return_type(signature);
    // The declared return type must be exactly that class. A method declared to return the generic
    // enumerator, or a class that implements the interface, is not a coroutine here.
    return returnType != nullptr && mono_class_from_mono_type(returnType) == enumeratorClass;
}
