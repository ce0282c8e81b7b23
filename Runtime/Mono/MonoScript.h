#pragma once

// MonoScript (class 115): the asset that names one managed script class by class name, namespace
// and assembly. Once the assemblies are loaded the script is bound to its managed class, classified
// (ScriptKind) and given its callback slots: the fixed engine callbacks by name, then one slot per
// engine message that scripts may receive. Script behaviours read these slots instead of looking
// callbacks up by name at run time, and a callback with a wrong signature is reported once, when
// the script is bound, instead of at every call.
//
// Serialized form (class version 3): the NamedObject part ("m_Name"; the text of TextAsset is not
// part of a script asset), "m_ClassName", "m_Namespace", "m_AssemblyName" (strings, each followed
// by alignment to 4) and "m_IsEditorScript" (bool). Data stored with version 1 or less names the
// assembly by "m_AssemblyIdentifier", converted on the converting read.
//
// Binding runs on the main thread or, for scripts read by the loading thread, on that thread
// (which has joined the runtime); everything else runs on the main thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Mono/ManagedMethodThunk.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class MonoManager;

// What the bound class is. Only kinds 0, 1 and 3 get callback slots and script instances.
enum ScriptKind
{
    kScriptKindNotInitialized = -1,
    kScriptKindBehaviour = 0,             // derived from MonoBehaviour
    kScriptKindScriptableObject = 1,      // derived from ScriptableObject
    kScriptKindNotDerived = 2,            // neither, or an editor script that is no ScriptableObject
    kScriptKindEditorScriptableObject = 3,
    kScriptKindClassNotFound = 4,
    kScriptKindAbstract = 5,
};

// The fixed callback slots; message n of the message registry has slot kScriptCallbackSlotCount + n.
enum ScriptCallbackSlot
{
    kSlotUpdate = 0,
    kSlotLateUpdate = 1,
    kSlotFixedUpdate = 2,
    kSlotAwake = 3,
    kSlotStart = 4,             // empty when Start is a coroutine
    kSlotMain = 5,              // empty when Main is a coroutine
    kSlotOnRenderObject = 6,
    kSlotOnEnable = 7,
    kSlotOnDisable = 8,
    kSlotOnDisableInternal = 9,
    kSlotCoroutineStart = 10,   // Start of any return type
    kSlotCoroutineMain = 11,    // Main of any return type
    kSlotOnRenderImage = 12,
    kSlotOnDrawGizmos = 13,
    kSlotOnGUI = 14,
    kSlotOnValidate = 15,
    kSlotOnSerializeNetworkView = 16,
    kSlotOnNetworkInstantiate = 17,
    kSlotOnDestroy = 18,
    kScriptCallbackSlotCount = 19,
};

// Method name to method; ordered byte-wise by name.
struct ScriptMethodNameLess
{
    bool operator()(const std::string& a, const std::string& b) const { return a.compare(b) < 0; }
};
typedef std::map<std::string, MonoMethod*, ScriptMethodNameLess> ScriptMethodMap;
typedef std::vector<MonoMethod*> ScriptMethodSlots;

class MonoScript : public TextAsset
{
    QUARN_DECLARE_OBJECT_CLASS(MonoScript, TextAsset)
    QUARN_DECLARE_TRANSFER()
public:
    // The version this class writes.
    static const int kSerializedVersion = 3;

    MonoScript(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Every behaviour that uses this script lets go of its managed instance first.
    ~MonoScript() override;

    // The TextAsset part, then, unless the mode has bit value 4 (created by code), binds the script.
    void AwakeAfterLoad(int mode) override;
    // Binds the script on the loading thread.
    void AwakeOnLoadingThread() override;
    // A script asset read on the main thread in the same load as a behaviour that uses it wakes
    // only after the whole load is repaired, later than the behaviour builds its instance: the
    // behaviour binds it then (a script asset read from a file and not yet bound), and its wake
    // leaves it bound as the loading thread's binding does.
    void BindBeforeWake();

    // Binds the script to `scriptClass` (null: not found): kind, method map and callback slots.
    // True when the slots were built (kinds 0, 1 and 3).
    bool RebuildMethods(MonoClass* scriptClass, MonoDomain* domain, MonoManager& manager);
    // Names the class: class name and namespace from the runtime, the assembly's display name
    // when the runtime can name it; not an editor script.
    void InitFromClass(MonoClass* scriptClass);

    std::string GetScriptClassName() const override { return m_ClassName; }
    // "Namespace.ClassName", or the class name alone without a namespace.
    std::string GetScriptFullClassName() const;
    const std::string& GetClassNameString() const { return m_ClassName; }
    const std::string& GetNameSpace() const { return m_Namespace; }
    const std::string& GetAssemblyName() const { return m_AssemblyName; }
    bool IsEditorScript() const { return m_IsEditorScript; }
    void SetClassName(const std::string& name) { m_ClassName = name; }
    void SetNameSpace(const std::string& nameSpace) { m_Namespace = nameSpace; }
    void SetAssemblyName(const std::string& assemblyName) { m_AssemblyName = assemblyName; }
    void SetEditorScript(bool isEditorScript) { m_IsEditorScript = isEditorScript; }

    // The bound class; null before binding or when no class was found.
    MonoClass* GetClass() const { return m_Class; }
    int GetScriptKind() const { return m_ScriptKind; }
    // kScriptCallbackSlotCount fixed slots, then one per engine message; empty before binding.
    const ScriptMethodSlots& GetMethodSlots() const { return m_Methods; }
    MonoMethod* GetMethodInSlot(int slot) const
    {
        return slot >= 0 && static_cast<size_t>(slot) < m_Methods.size() ? m_Methods[slot] : nullptr;
    }
    // One thunk per slot, beside the slots: what script behaviours call the slots' methods through.
    ManagedMethodThunks& GetMethodThunks() { return m_Thunks; }
    // Every instance method of the class and its bases below MonoBehaviour, the most derived per name.
    const ScriptMethodMap& GetMethodMap() const { return m_MethodMap; }

    // The key under which behaviours of this script join the update lists (lower first). Not
    // serialized: 0 unless set at run time.
    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }

    // The networking subsystem's registration of remote procedure calls: receives the name of every
    // method marked with the RPC attribute when a script is bound. Null (the default): no networking.
    typedef void (*RPCRegistrationFunction)(const char* methodName);
    static void SetRPCRegistrationFunction(RPCRegistrationFunction function);
    static RPCRegistrationFunction GetRPCRegistrationFunction();

private:
    // Looks the class up with the MonoManager and rebuilds the methods.
    void BindToManagedClass();
    void RebuildMethodMap(MonoClass* scriptClass, MonoClass* monoBehaviourClass);
    void RegisterRPCMethods(MonoManager& manager);
    void FillCallbackSlots(MonoManager& manager);
    void FillMessageSlots(MonoManager& manager);

    MonoClass* m_Class;
    ScriptMethodSlots m_Methods;
    ManagedMethodThunks m_Thunks;
    ScriptMethodMap m_MethodMap;
    std::string m_ClassName;
    std::string m_Namespace;
    std::string m_AssemblyName;
    int32_t m_ScriptKind;
    bool m_IsEditorScript;
    // Bound by BindBeforeWake; the next wake binds nothing.
    bool m_BoundBeforeWake = false;
    int32_t m_ExecutionOrder;
};

// A new script asset for the class, created by code: a new run-time instance ID, defaults, named
// after the class, registered with the MonoManager and woken with mode 4. Null for a null class.
MonoScript* CreateMonoScriptForClass(MonoClass* scriptClass);

// Whether the method's return type is the runtime's IEnumerator class.
bool IsCoroutineMethod(MonoMethod* method);
