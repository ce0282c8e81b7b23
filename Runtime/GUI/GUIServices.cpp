#include "Runtime/GUI/GUIServices.h"

#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/GUI/GUIIDState.h"
#include "Runtime/GUI/MonoGUIScriptCalls.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Input/InputManager.h"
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

// Whether the last mouse-message pass could have left an object hovered (a camera was there to
// find one under the mouse).
bool s_MouseEventsMayHoldTarget = true;

bool HasAnyCamera()
{
    const RenderManager* cameras = GetRenderManagerPointer();
    return cameras != nullptr && (!cameras->GetOnscreenCameras().empty() || !cameras->GetOffscreenCameras().empty());
}

// The engine assembly's SendMouseEvents, through the method found when the assemblies loaded. A
// pass finds objects under the mouse through the cameras (the ones Camera.allCameras lists): with
// none, after a pass that left nothing hovered, and with the left button neither held nor let go
// (which would still reach the object pressed earlier), a pass would send nothing and change
// nothing, so it is left out.
void SendMouseEvents()
{
    MonoManager* manager = GetMonoManager();
    MonoMethod* method = manager != nullptr ? manager->GetCommonClasses().doSendMouseEvents : nullptr;
    if (method == nullptr)
        return;
    const bool anyCamera = HasAnyCamera();
    const InputManager* input = GetInputManager();
    const bool buttonBusy = input != nullptr && (input->GetMouseButton(0) || input->GetMouseButtonUp(0));
    if (!anyCamera && !s_MouseEventsMayHoldTarget && !buttonBusy)
        return;
    InvokeStaticManagedMethod(method, nullptr);
    s_MouseEventsMayHoldTarget = anyCamera;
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
    loop.sendMouseEvents = install ? &SendMouseEvents : nullptr;
    MonoBehaviourSubsystemHooks hooks = GetMonoBehaviourSubsystemHooks();
    hooks.getGUIScriptList = install ? &GetGUIScriptList : nullptr;
    hooks.copyInputEventToManaged = install ? &CopyGUIInputEventToManaged : nullptr;
    SetMonoBehaviourSubsystemHooks(&hooks);
    ScriptReloadCallbacks reload = GetScriptReloadCallbacks();
    reload.getGUIControlIDList = install ? &GetWindowsControlIDList : nullptr;
    reload.setGUIControlIDListHandle = install ? &SetWindowsControlIDListHandle : nullptr;
    SetScriptReloadCallbacks(&reload);
}
