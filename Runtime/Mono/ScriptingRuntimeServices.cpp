/*
 * Connects the engine's function-pointer seams to the Mono runtime and disconnects them again. The
 * functions in the unnamed namespace are the adapters: some serve the loading thread and the heap
 * collection, the rest answer questions about script components by casting between the engine's
 * opaque class pointer and the runtime's. InstallScriptingRuntimeServices provides the engine
 * classes first and then sets the hooks. RemoveScriptingRuntimeServices uses the addresses of
 * these functions and of the hook table to recognise what was installed here.
 */
#include "Runtime/Mono/ScriptingRuntimeServices.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ScriptComponentHooks.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/FinalizerReleaseQueue.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRuntimeClasses.h"

namespace
{
// The thread object the runtime gave the loading thread when it joined; that thread alone reads
// and writes it. Leaving the runtime needs the thread's own object, and asking the runtime for it
// (mono_thread_current) on a thread that never joined would join it instead.
thread_local MonoThread* t_AttachedThread = nullptr;

// Taken on the main thread when the loading thread starts: the root domain, where every script
// lives. Null without a started runtime, and the thread then stays outside it.
void* GetScriptDomainForLoadingThread()
{
    // The runtime's entry points are pointers that can be null, so each is tested before the call.
    if (mono_get_root_domain == nullptr)
        return nullptr;
    return mono_get_root_domain();
}

void AttachLoadingThread(void* domain)
{
    if (domain == nullptr || mono_thread_attach == nullptr)
        return;
    // Kept for DetachLoadingThread. When the join is skipped this stays null, and the detach then
    // does nothing.
    t_AttachedThread = mono_thread_attach(static_cast<MonoDomain*>(domain));
}

void DetachLoadingThread()
{
    if (t_AttachedThread == nullptr)
        return;
    if (mono_thread_detach != nullptr)
        mono_thread_detach(t_AttachedThread);
    // Cleared even when the runtime's detach entry is gone, so a stale thread object is not used
    // by a later call.
    t_AttachedThread = nullptr;
}

void CollectScriptingHeap()
{
    if (mono_gc_collect == nullptr || mono_gc_max_generation == nullptr)
        return;
    // Asking for the highest generation makes this a full collection rather than one of the young
    // objects.
    mono_gc_collect(mono_gc_max_generation());
}
// ---- Script components for the game-object utility ----

// The engine's opaque managed class is the runtime's class.
MonoClass* ToMonoClass(ScriptingClass* scriptClass)
{
    return reinterpret_cast<MonoClass*>(scriptClass);
}

ScriptingClass* ToScriptingClass(MonoClass* monoClass)
{
    return reinterpret_cast<ScriptingClass*>(monoClass);
}

// The bit that marks an interface in a type's metadata attributes.
const uint32_t kInterfaceClassFlag = 0x20;

Object* FindScriptByClassName(const char* className)
{
    MonoManager* manager = GetMonoManager();
    // A missing manager, a null name and an unknown script all come back as null, so the answer
    // does not tell them apart.
    return manager != nullptr && className != nullptr ? manager->FindScriptByClassName(className) : nullptr;
}

Object* FindScriptByClass(ScriptingClass* scriptClass)
{
    MonoManager* manager = GetMonoManager();
    return manager != nullptr && scriptClass != nullptr ? manager->FindScriptByClass(ToMonoClass(scriptClass))
                                                        : nullptr;
}

ScriptClassification ClassifyScript(Object* object)
{
    const MonoScript* script = DynamicObjectCast<MonoScript>(object);
    // Anything that is not a MonoScript is classified as not derived and without a class, so the
    // question may be asked of other objects too.
    if (script == nullptr)
        return ScriptClassification{kScriptKindNotDerived, false, nullptr};
    return ScriptClassification{script->GetScriptKind(), script->IsEditorScript(),
                                ToScriptingClass(script->GetClass())};
}

// Callers pass components of class 114 only.
MonoBehaviour& AsBehaviour(Component* behaviour)
{
    return *static_cast<MonoBehaviour*>(behaviour);
}

Object* GetBehaviourScript(Component* behaviour)
{
    return AsBehaviour(behaviour).GetScript();
}

void AssignScript(Component* behaviour, int32_t scriptInstanceID)
{
    AsBehaviour(behaviour).AssignScript(scriptInstanceID);
}

bool IsBehaviourDestructionBegun(Component* behaviour)
{
    return AsBehaviour(behaviour).IsDestroying();
}

ScriptingClass* GetBehaviourInstanceClass(Component* behaviour)
{
    // The class is read from the managed instance, not from the script, so a behaviour that has no
    // instance answers null even if its script has a class.
    MonoObject* instance = AsBehaviour(behaviour).GetInstance();
    return instance != nullptr ? ToScriptingClass(mono_object_get_class(instance)) : nullptr;
}

ScriptingClass* GetManagedClassOfEngineClass(int32_t classID)
{
    MonoClass* const* classes = GetPublishedManagedClassByClassID();
    // The class ID indexes the published table directly. With a map size of 200, IDs 0 to 199 are
    // looked up, while -1 and 200 give null.
    if (classes == nullptr || classID < 0 || classID >= GetPublishedClassIDMapSize())
        return nullptr;
    return ToScriptingClass(classes[classID]);
}

bool IsSubclassOf(ScriptingClass* scriptClass, ScriptingClass* baseClass)
{
    if (scriptClass == nullptr || baseClass == nullptr)
        return false;
    // A class counts as a subclass of itself. The last argument makes the runtime look at
    // interfaces too, so a class that implements baseClass also passes.
    return scriptClass == baseClass || mono_class_is_subclass_of(ToMonoClass(scriptClass), ToMonoClass(baseClass), 1);
}

bool IsInterface(ScriptingClass* scriptClass)
{
    return scriptClass != nullptr && (mono_class_get_flags(ToMonoClass(scriptClass)) & kInterfaceClassFlag) != 0;
}

const char* GetClassNamespace(ScriptingClass* scriptClass)
{
    // A null class gives an empty text here and in GetClassName, so callers can compare or print
    // the result without a null test.
    return scriptClass != nullptr ? mono_class_get_namespace(ToMonoClass(scriptClass)) : "";
}

const char* GetClassName(ScriptingClass* scriptClass)
{
    return scriptClass != nullptr ? mono_class_get_name(ToMonoClass(scriptClass)) : "";
}

// AttributeHelperEngine.GetRequiredComponents of the class's type: the types of its
// RequireComponent attributes, base classes first.
void GetRequiredComponentClasses(ScriptingClass* scriptClass, std::vector<ScriptingClass*>& required)
{
    MonoManager* manager = GetMonoManager();
    MonoMethod* method = manager != nullptr ? manager->GetCommonClasses().getRequiredComponents : nullptr;
    // Without a manager, the managed helper method or a class, the list is left as it was.
    if (method == nullptr || scriptClass == nullptr)
        return;
    MonoReflectionType* type = mono_type_get_object(mono_domain_get(), mono_class_get_type(ToMonoClass(scriptClass)));
    // A managed reference is passed as the object pointer itself, not as the address of a variable
    // holding it.
    void* arguments[1] = {type};
    MonoArray* types = reinterpret_cast<MonoArray*>(InvokeStaticManagedMethod(method, arguments));
    const uintptr_t count = GetManagedArrayLength(types);
    for (uintptr_t i = 0; i < count; ++i)
    {
        MonoReflectionType* element = GetManagedArrayData<MonoReflectionType*>(types)[i];
        // Elements that yield no class are skipped. The others are appended in the array's order,
        // after whatever the caller's list already holds.
        if (MonoClass* requiredClass = GetClassFromManagedType(element))
            required.push_back(ToScriptingClass(requiredClass));
    }
}

// The entries are matched to the members of ScriptComponentHooks by position, so their order must
// follow that struct. GetClassNamespace and GetClassName have the same signature, so swapping them
// would still compile and give wrong names. The table is static because its address is handed out
// at installation and compared at removal.
const ScriptComponentHooks kScriptComponentHooks = {
    &FindScriptByClassName,
    &FindScriptByClass,
    &ClassifyScript,
    &GetBehaviourScript,
    &AssignScript,
    &IsBehaviourDestructionBegun,
    &GetBehaviourInstanceClass,
    &GetManagedClassOfEngineClass,
    &IsSubclassOf,
    &IsInterface,
    &GetClassNamespace,
    &GetClassName,
    &GetRequiredComponentClasses,
};
} // namespace

bool InstallScriptingRuntimeServices()
{
    // Before the engine registers its classes, which happens once per process.
    const bool provided = ProvideScriptingRuntimeClasses();

    SetScriptingObjectHooks(&GetManagedScriptingObjectHooks());

    // The three functions work as a set: the domain taken by the first is what the second needs to
    // join, and the third undoes that join.
    PreloadScriptingHooks preloadHooks;
    preloadHooks.getDomain = &GetScriptDomainForLoadingThread;
    preloadHooks.attachThread = &AttachLoadingThread;
    preloadHooks.detachThread = &DetachLoadingThread;
    GetPreloadManager().SetScriptingHooks(preloadHooks);

    GetLevelLoadServices().collectScriptingHeap = &CollectScriptingHeap;
    GetEngineServices().cleanupScriptingRuntime = &CleanupScriptingRuntime;
    GetPlayerLoopServices().runQueuedFinalizerReleases = &RunQueuedFinalizerReleases;
    SetScriptComponentHooks(&kScriptComponentHooks);
    return provided;
}

void RemoveScriptingRuntimeServices()
{
    EngineServices& engineServices = GetEngineServices();
    // Each service entry is cleared only while it still holds this file's function, so one that
    // was replaced since the installation keeps its new owner. This also makes a second removal
    // harmless to those entries.
    if (engineServices.cleanupScriptingRuntime == &CleanupScriptingRuntime)
        engineServices.cleanupScriptingRuntime = nullptr;
    LevelLoadServices& levelServices = GetLevelLoadServices();
    if (levelServices.collectScriptingHeap == &CollectScriptingHeap)
        levelServices.collectScriptingHeap = nullptr;
    PlayerLoopServices& loopServices = GetPlayerLoopServices();
    if (loopServices.runQueuedFinalizerReleases == &RunQueuedFinalizerReleases)
        loopServices.runQueuedFinalizerReleases = nullptr;
    // The table's address is the test here, by the same rule as for the single functions above.
    if (GetScriptComponentHooks() == &kScriptComponentHooks)
        SetScriptComponentHooks(nullptr);
    // The object hooks are cleared without a comparison, whichever are set at this point.
    SetScriptingObjectHooks(nullptr);
}
