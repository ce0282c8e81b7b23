#pragma once

// RenderManager (class 30, global manager slot 6, one for the life of the player): knows every
// enabled camera and renders them once per frame, first the cameras that render into textures,
// then those that render to the window, each list in ascending depth (equal depths in the order
// the cameras were added). It also holds the window rectangles that camera viewports are
// measured against, the current camera and viewport, the behaviours that want "OnRenderObject"
// after each camera, and the callbacks that render loops run at fixed render-queue positions.
//
// Cameras may be enabled, disabled or re-targeted by scripts while a pass walks its list; such
// changes are collected and applied when the pass ends. The lists hold instance IDs, so a
// camera destroyed elsewhere is simply skipped.
//
// The window rectangle is also published to the textures below (CurrentWindowRect.h), which
// hand the screen back to it and read pixels from it. Nothing of the manager is stored in a file.
//
// Main thread only.

#include <cstdint>
#include <list>
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Camera;

// Something a render loop runs when it reaches a render queue (halos, projectors).
class RenderQueueCallback
{
public:
    virtual ~RenderQueueCallback() = default;
    virtual void Render() = 0;
};

class RenderManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(RenderManager, GlobalGameManager)
public:
    typedef std::list<PPtr<Camera>> CameraList;
    typedef std::multimap<int, RenderQueueCallback*> QueueCallbacks;
    // Renders one culled camera. The device, matrices, clear and render loop of a camera render
    // belong to the camera-rendering code, which installs itself here; flags as the camera's
    // render takes them (2: make its target current and set the viewport).
    typedef void (*CameraRenderFunction)(Camera& camera, int flags);
    static const int kRenderFlagActivateTarget = 2;
    // Calls "OnRenderObject" on the behaviour that owns a node of the OnRenderObject list. The
    // behaviours are script behaviours, which live above this library: the scripting runtime
    // installs the call that knows their type.
    typedef void (*OnRenderObjectFunction)(IntrusiveListNode& node);

    RenderManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~RenderManager() override;

    // Lets the temporary render textures size themselves after the current camera, and interns the
    // pipeline's property names and keywords (RenderSetupNames.h).
    static void InitializeClass();
    static void CleanupClass();

    // Outside a pass: the camera leaves every list and enters the texture list (target texture
    // set) or the window list before the first camera of greater depth. Inside a pass it waits
    // for the pass's end.
    void AddCamera(Camera& camera);
    // Inside a pass the removal waits for its end. When it was the current camera, the first
    // window camera becomes current.
    void RemoveCamera(Camera& camera);

    // For each listed camera in order: it becomes current; when enabled it is culled, and when it
    // is still enabled afterwards it is rendered. The off-screen pass keeps the current viewport.
    void RenderOffscreenCameras();
    void RenderCameras();

    const CameraList& GetOnscreenCameras() const { return m_OnscreenCameras; }
    const CameraList& GetOffscreenCameras() const { return m_OffscreenCameras; }
    // Whether a pass is walking its list.
    bool IsInsideRendering() const { return m_InsideRendering; }

    Camera* GetCurrentCamera() const;
    void SetCurrentCamera(Camera* camera);

    // The window area, and the area window cameras place their viewports in (the window area
    // itself when no camera rectangle is given). Window cameras with an implicit aspect follow.
    void SetWindowRect(const Rectf& rect);
    void SetWindowRect(const Rectf& rect, const Rectf& cameraRect);
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    const Rectf& GetCameraWindowRect() const { return m_CameraWindowRect; }
    // The window area moved to the origin (GUI coordinates, camera viewports).
    Rectf GetWindowRectAtOrigin() const;

    // The integer viewport of what is being rendered (x, y, width, height).
    const int* GetCurrentViewport() const { return m_CurrentViewport; }
    void SetCurrentViewport(const int viewport[4]);

    // Equal queues keep the order of registration. The manager does not own the callbacks.
    void AddRenderQueueCallback(RenderQueueCallback* callback, int queue);
    void RemoveRenderQueueCallbacks(RenderQueueCallback* callback);
    const QueueCallbacks& GetRenderQueueCallbacks() const { return m_QueueCallbacks; }

    static void SetCameraRenderFunction(CameraRenderFunction function);

    // The behaviours that get "OnRenderObject" after each camera's render layers; a behaviour
    // links its own node while it is active and enabled and unlinks it when it leaves. The
    // manager never owns them.
    IntrusiveList& GetOnRenderObjectBehaviours() { return m_OnRenderObjectBehaviours; }
    // Calls each listed behaviour once, in list order. The list is set aside first and each
    // behaviour goes back to the end of the manager's list just before its call, so a call may
    // link, unlink or destroy any behaviour: one that left before its turn is not called, one
    // that joined during the walk waits for the next. Nothing without an installed function.
    void InvokeOnRenderObject();
    static void SetOnRenderObjectFunction(OnRenderObjectFunction function);

private:
    void RenderCameraList(CameraList& cameras);
    void ApplyDeferredCameraChanges();
    void RemoveFromAllLists(int32_t instanceID);

    PPtr<Camera> m_CurrentCamera;
    CameraList m_OnscreenCameras;
    CameraList m_OffscreenCameras;
    CameraList m_CamerasToAdd;
    CameraList m_CamerasToRemove;
    bool m_InsideRendering = false;
    Rectf m_WindowRect;
    Rectf m_CameraWindowRect;
    int m_CurrentViewport[4];
    QueueCallbacks m_QueueCallbacks;
    IntrusiveList m_OnRenderObjectBehaviours;
};

// Manager-table slot 6; null while no render manager is loaded.
RenderManager* GetRenderManagerPointer();

// Runs the queue callbacks of the queues [from, to] that the cursor has not passed yet: a render
// loop walks the callbacks once while it draws its queues in order.
void RunQueueCallbacks(RenderManager::QueueCallbacks::const_iterator& cursor,
                       RenderManager::QueueCallbacks::const_iterator end, int from, int to);

// The player loop's camera passes and the render window's width, through the render manager of the
// manager table (nothing while there is none); removing puts the seams back to null.
void InstallRenderManagerServices();
void RemoveRenderManagerServices();
