/*
 * Keeps the enabled cameras in two depth-sorted lists and renders them in two passes, one for
 * cameras with a target texture and one for those that draw to the window. Both passes go through
 * RenderCameraList, which culls a camera and hands it to the installed render function. While a
 * pass runs, m_InsideRendering makes AddCamera and RemoveCamera queue their requests, and
 * ApplyDeferredCameraChanges replays them once the flag is down. The player loop and the temporary
 * render textures reach the manager through free functions that look it up on each call, so they
 * cope with there being none.
 */
#include "Runtime/Camera/RenderManager.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSetupNames.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Misc/PlayerLoopServices.h"

QUARN_IMPLEMENT_OBJECT_CLASS(RenderManager)

namespace
{
// Shared by all managers and kept outside the object. While it is null, cameras are still made
// current and culled, but nothing is drawn.
RenderManager::CameraRenderFunction s_CameraRenderFunction = nullptr;
RenderManager::OnRenderObjectFunction s_OnRenderObjectFunction = nullptr;

// Temporary render textures of size -1 take the current camera's pixel size.
bool GetCurrentCameraViewport(Rectf& outViewport)
{
    const RenderManager* manager = GetRenderManagerPointer();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    // On false the caller's rectangle is left untouched, so the result must be tested before it is
    // read.
    if (camera == nullptr)
        return false;
    outViewport = camera->GetScreenViewportRect();
    return true;
}

void RenderOffscreenCamerasOfManager()
{
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->RenderOffscreenCameras();
}

void RenderCamerasOfManager()
{
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->RenderCameras();
}

float GetRenderWindowWidth()
{
    const RenderManager* manager = GetRenderManagerPointer();
    // A width of 0 stands for "no manager".
    return manager != nullptr ? manager->GetWindowRect().width : 0.0f;
}

bool GetRenderWindowRect(Rectf& outRect)
{
    const RenderManager* manager = GetRenderManagerPointer();
    if (manager == nullptr)
        return false;
    outRect = manager->GetWindowRect();
    return true;
}

void RemoveFromList(RenderManager::CameraList& list, int32_t instanceID)
{
    // Compares stored IDs without resolving them, so the entry of a destroyed camera can be
    // removed too. An ID that is not listed changes nothing.
    list.remove_if([instanceID](const PPtr<Camera>& entry) { return entry.GetInstanceID() == instanceID; });
}
} // namespace

RenderManager::RenderManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_WindowRect(0, 0, 128, 128), m_CameraWindowRect(0, 0, 128, 128),
      m_CurrentViewport{0, 0, 128, 128}
{
}

RenderManager::~RenderManager() = default;

void RenderManager::InitializeClass()
{
    InitializeRenderSetupNames();
    RenderBufferManager::SetCurrentCameraViewportFunction(&GetCurrentCameraViewport);
}

void RenderManager::CleanupClass()
{
    RenderBufferManager::SetCurrentCameraViewportFunction(nullptr);
}

void RenderManager::SetCameraRenderFunction(CameraRenderFunction function)
{
    s_CameraRenderFunction = function;
}

void RenderManager::SetOnRenderObjectFunction(OnRenderObjectFunction function)
{
    s_OnRenderObjectFunction = function;
}

void RenderManager::InvokeOnRenderObject()
{
    if (s_OnRenderObjectFunction == nullptr)
        return;
    // A walk over the live list would follow a node that a call unlinked or freed. The pending
    // list only ever loses nodes (each is moved back before its call, a behaviour that leaves
    // unlinks itself), so taking its first node each time is safe whatever the calls do.
    IntrusiveList pending;
    pending.Swap(m_OnRenderObjectBehaviours);
    while (IntrusiveListNode* node = pending.GetFirst())
    {
        m_OnRenderObjectBehaviours.PushBack(*node);
        s_OnRenderObjectFunction(*node);
    }
}

// Call this only outside a pass, because it erases from the two lists that RenderCameraList walks.
void RenderManager::RemoveFromAllLists(int32_t instanceID)
{
    RemoveFromList(m_CamerasToAdd, instanceID);
    RemoveFromList(m_CamerasToRemove, instanceID);
    RemoveFromList(m_OnscreenCameras, instanceID);
    RemoveFromList(m_OffscreenCameras, instanceID);
}

// Adding a camera that is already listed moves it to where its present target texture and depth
// put it, since its old entry is dropped first.
void RenderManager::AddCamera(Camera& camera)
{
    const int32_t instanceID = camera.GetInstanceID();
    if (m_InsideRendering)
    {
        // The latest request wins: a removal queued earlier in the pass is cancelled. Only the ID
        // is stored, so target and depth are read when the pass has ended.
        RemoveFromList(m_CamerasToRemove, instanceID);
        m_CamerasToAdd.push_back(PPtr<Camera>(instanceID));
        return;
    }
    RemoveFromAllLists(instanceID);
    CameraList& list = camera.GetTargetTexture() != nullptr ? m_OffscreenCameras : m_OnscreenCameras;
    // Before the first deeper camera: among equal depths the newest goes last.
    const float depth = camera.GetDepth();
    // With depths 0, 1, 1, 2 in the list, a new camera of depth 1 stops at the 2 and goes in
    // before it. Entries that no longer resolve are stepped over.
    auto position = std::find_if(list.begin(), list.end(), [depth](const PPtr<Camera>& entry) {
        const Camera* other = entry.ResolveChecked();
        return other != nullptr && other->GetDepth() > depth;
    });
    list.insert(position, PPtr<Camera>(instanceID));
}

void RenderManager::RemoveCamera(Camera& camera)
{
    const int32_t instanceID = camera.GetInstanceID();
    // Clearing both queues first cancels a pending add and keeps a repeated removal from being
    // queued twice.
    RemoveFromList(m_CamerasToAdd, instanceID);
    RemoveFromList(m_CamerasToRemove, instanceID);
    if (m_InsideRendering)
    {
        m_CamerasToRemove.push_back(PPtr<Camera>(instanceID));
    }
    else
    {
        RemoveFromList(m_OnscreenCameras, instanceID);
        RemoveFromList(m_OffscreenCameras, instanceID);
    }
    if (m_CurrentCamera.GetInstanceID() == instanceID)
        m_CurrentCamera = m_OnscreenCameras.empty() ? PPtr<Camera>() : m_OnscreenCameras.front();
}

void RenderManager::RenderCameraList(CameraList& cameras)
{
    // Changes made by the cameras' scripts wait in the deferred lists, so this list stays as it
    // is while it is walked.
    for (const PPtr<Camera>& entry : cameras)
    {
        // Resolved only when its turn comes, because a script of an earlier camera may have
        // destroyed it.
        Camera* camera = entry.ResolveChecked();
        if (camera == nullptr)
            continue;
        m_CurrentCamera = entry;
        if (!camera->GetEnabled())
            continue;
        camera->StandardCull();
        // A script of this or an earlier camera may have disabled it meanwhile.
        if (camera->GetEnabled() && s_CameraRenderFunction != nullptr)
            s_CameraRenderFunction(*camera, kRenderFlagActivateTarget);
    }
}

void RenderManager::RenderOffscreenCameras()
{
    m_InsideRendering = true;
    int savedViewport[4];
    // Cameras that render to textures may set their own viewport through SetCurrentViewport; the
    // copy brings back the one that was valid before the pass.
    std::copy(m_CurrentViewport, m_CurrentViewport + 4, savedViewport);
    RenderCameraList(m_OffscreenCameras);
    std::copy(savedViewport, savedViewport + 4, m_CurrentViewport);
    // The flag has to fall before the queued changes are applied, or AddCamera and RemoveCamera
    // would only queue them again.
    m_InsideRendering = false;
    ApplyDeferredCameraChanges();
}

void RenderManager::RenderCameras()
{
    m_InsideRendering = true;
    RenderCameraList(m_OnscreenCameras);
    m_InsideRendering = false;
    ApplyDeferredCameraChanges();
}

void RenderManager::ApplyDeferredCameraChanges()
{
    CameraList toRemove;
    // Works on a swapped-out copy because RemoveCamera itself erases from m_CamerasToRemove, which
    // would invalidate the iterator of a loop over the member.
    toRemove.swap(m_CamerasToRemove);
    for (const PPtr<Camera>& entry : toRemove)
    {
        // A destroyed camera gives no reference to pass to RemoveCamera, so its entries are erased
        // by ID.
        if (Camera* camera = entry.ResolveChecked())
            RemoveCamera(*camera);
        else
            RemoveFromAllLists(entry.GetInstanceID());
    }
    CameraList toAdd;
    toAdd.swap(m_CamerasToAdd);
    // Replayed in the order of the requests, which keeps cameras of equal depth in the order they
    // were added. Cameras destroyed in the meantime are dropped.
    for (const PPtr<Camera>& entry : toAdd)
    {
        if (Camera* camera = entry.ResolveChecked())
            AddCamera(*camera);
    }
}

Camera* RenderManager::GetCurrentCamera() const
{
    return m_CurrentCamera.ResolveChecked();
}

void RenderManager::SetCurrentCamera(Camera* camera)
{
    m_CurrentCamera = camera;
}

void RenderManager::SetWindowRect(const Rectf& rect)
{
    SetWindowRect(rect, rect);
}

void RenderManager::SetWindowRect(const Rectf& rect, const Rectf& cameraRect)
{
    // Both rectangles are stored before any aspect is reset, so code that runs during the reset
    // reads the new values.
    m_WindowRect = rect;
    m_CameraWindowRect = cameraRect;
    SetCurrentWindowRect(rect);
    for (const PPtr<Camera>& entry : m_OnscreenCameras)
    {
        Camera* camera = entry.ResolveChecked();
        if (camera != nullptr && camera->IsImplicitAspect())
            camera->ResetAspect();
    }
}

Rectf RenderManager::GetWindowRectAtOrigin() const
{
    // A window at (10, 20) of 800 by 600 gives (0, 0, 800, 600).
    return Rectf(0.0f, 0.0f, m_WindowRect.width, m_WindowRect.height);
}

void RenderManager::SetCurrentViewport(const int viewport[4])
{
    std::copy(viewport, viewport + 4, m_CurrentViewport);
}

void RenderManager::AddRenderQueueCallback(RenderQueueCallback* callback, int queue)
{
    // A multimap inserts equal keys after the ones already there.
    m_QueueCallbacks.insert(std::make_pair(queue, callback));
}

// Removes the callback from every queue it was registered for. The map holds plain pointers, so an
// owner must call this before it destroys the callback.
void RenderManager::RemoveRenderQueueCallbacks(RenderQueueCallback* callback)
{
    for (auto entry = m_QueueCallbacks.begin(); entry != m_QueueCallbacks.end();)
    {
        if (entry->second == callback)
            entry = m_QueueCallbacks.erase(entry);
        else
            ++entry;
    }
}

void RunQueueCallbacks(RenderManager::QueueCallbacks::const_iterator& cursor,
                       RenderManager::QueueCallbacks::const_iterator end, int from, int to)
{
    // Callbacks below the range are passed without being run. With callbacks at 1000, 2500 and
    // 3000 and the range 2000 to 2500, the first is skipped, the second runs and the cursor stops
    // at the third, ready for the next range. The cursor still stands on an entry while it
    // renders, so Render must not unregister its own callback.
    for (; cursor != end && cursor->first <= to; ++cursor)
    {
        if (cursor->first >= from)
            cursor->second->Render();
    }
}

RenderManager* GetRenderManagerPointer()
{
    return DynamicObjectCast<RenderManager>(GetGameManager(kRenderManagerSlot));
}

void InstallRenderManagerServices()
{
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.renderOffscreenCameras = &RenderOffscreenCamerasOfManager;
    loop.renderCameras = &RenderCamerasOfManager;
    loop.getRenderWindowWidth = &GetRenderWindowWidth;
    loop.getRenderWindowRect = &GetRenderWindowRect;
}

void RemoveRenderManagerServices()
{
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.renderOffscreenCameras = nullptr;
    loop.renderCameras = nullptr;
    loop.getRenderWindowWidth = nullptr;
    loop.getRenderWindowRect = nullptr;
}
