#include "Runtime/Mono/ScriptingRuntimeServices.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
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
    if (mono_get_root_domain == nullptr)
        return nullptr;
    return mono_get_root_domain();
}

void AttachLoadingThread(void* domain)
{
    if (domain == nullptr || mono_thread_attach == nullptr)
        return;
    t_AttachedThread = mono_thread_attach(static_cast<MonoDomain*>(domain));
}

void DetachLoadingThread()
{
    if (t_AttachedThread == nullptr)
        return;
    if (mono_thread_detach != nullptr)
        mono_thread_detach(t_AttachedThread);
    t_AttachedThread = nullptr;
}

void CollectScriptingHeap()
{
    if (mono_gc_collect == nullptr || mono_gc_max_generation == nullptr)
        return;
    mono_gc_collect(mono_gc_max_generation());
}
} // namespace

bool InstallScriptingRuntimeServices()
{
    // Before the engine registers its classes, which happens once per process.
    const bool provided = ProvideScriptingRuntimeClasses();

    SetScriptingObjectHooks(&GetManagedScriptingObjectHooks());

    PreloadScriptingHooks preloadHooks;
    preloadHooks.getDomain = &GetScriptDomainForLoadingThread;
    preloadHooks.attachThread = &AttachLoadingThread;
    preloadHooks.detachThread = &DetachLoadingThread;
    GetPreloadManager().SetScriptingHooks(preloadHooks);

    GetLevelLoadServices().collectScriptingHeap = &CollectScriptingHeap;
    GetEngineServices().cleanupScriptingRuntime = &CleanupScriptingRuntime;
    return provided;
}

void RemoveScriptingRuntimeServices()
{
    EngineServices& engineServices = GetEngineServices();
    if (engineServices.cleanupScriptingRuntime == &CleanupScriptingRuntime)
        engineServices.cleanupScriptingRuntime = nullptr;
    LevelLoadServices& levelServices = GetLevelLoadServices();
    if (levelServices.collectScriptingHeap == &CollectScriptingHeap)
        levelServices.collectScriptingHeap = nullptr;
    SetScriptingObjectHooks(nullptr);
}
