#include "Runtime/GUI/GUIServices.h"

#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/GUI/GUIIDState.h"
#include "Runtime/GUI/MonoGUIScriptCalls.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptReloadCallbacks.h"

namespace
{
MonoGUIScriptCalls s_MonoGUIScriptCalls;

void CreatePlayerGUIEventDelivery()
{
    CreateGUIEventDelivery();
    GetGUIEventDelivery()->SetScriptCalls(&s_MonoGUIScriptCalls);
}

void DeletePlayerGUIEventDelivery()
{
    DeleteGUIEventDelivery();
    GetGUIIDState().ReleaseWindowsIDList();
}

void GarbageCollectTextMeshes()
{
    TextMeshGenerator2::GarbageCollect();
}

void ClearTextMeshCache()
{
    TextMeshGenerator2::ClearCache();
}

void DispatchQueuedGUIEvents()
{
    if (GUIEventDelivery* delivery = GetGUIEventDelivery())
        delivery->ProcessQueuedEvents();
}

void RepaintGUI()
{
    if (GUIEventDelivery* delivery = GetGUIEventDelivery())
        delivery->Repaint();
}

// The player loop's calls of the engine assembly's static methods (the mouse messages), once the
// scripting runtime is up.
void CallStaticScriptMethod(const char* className, const char* methodName)
{
    if (GetMonoManager() != nullptr)
        CallStaticMethodByName(className, methodName, nullptr, nullptr);
}

IntrusiveList* GetGUIScriptList()
{
    GUIEventDelivery* delivery = GetGUIEventDelivery();
    return delivery != nullptr ? &delivery->GetScriptList() : nullptr;
}

// Asked after every assembly load, start-up included: the managed Event's layout is checked
// then, so that one laid out otherwise is reported before any event needs it.
void* GetWindowsControlIDList()
{
    CheckManagedGUIEventLayout();
    return &GetGUIIDState().GetWindowsIDList();
}

void SetWindowsControlIDListHandle(uint32_t handle)
{
    GetGUIIDState().SetWindowsIDListHandle(handle);
}
} // namespace

void InstallGUIServices(bool install)
{
    EngineServices& engine = GetEngineServices();
    engine.createGUIEventDispatcher = install ? &CreatePlayerGUIEventDelivery : nullptr;
    engine.deleteGUIEventDispatcher = install ? &DeletePlayerGUIEventDelivery : nullptr;
    engine.clearTextMeshCache = install ? &ClearTextMeshCache : nullptr;
    SetFontTextureResetCallback(install ? &ClearTextMeshCache : nullptr);
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.dispatchQueuedGUIEvents = install ? &DispatchQueuedGUIEvents : nullptr;
    loop.repaintGUI = install ? &RepaintGUI : nullptr;
    loop.garbageCollectTextMeshes = install ? &GarbageCollectTextMeshes : nullptr;
    loop.callStaticScriptMethod = install ? &CallStaticScriptMethod : nullptr;
    MonoBehaviourSubsystemHooks hooks = GetMonoBehaviourSubsystemHooks();
    hooks.getGUIScriptList = install ? &GetGUIScriptList : nullptr;
    hooks.copyInputEventToManaged = install ? &CopyGUIInputEventToManaged : nullptr;
    SetMonoBehaviourSubsystemHooks(&hooks);
    ScriptReloadCallbacks reload = GetScriptReloadCallbacks();
    reload.getGUIControlIDList = install ? &GetWindowsControlIDList : nullptr;
    reload.setGUIControlIDListHandle = install ? &SetWindowsControlIDListHandle : nullptr;
    SetScriptReloadCallbacks(&reload);
}
