#pragma once

// RenderManager (class 30, global manager slot 6): the window rectangles that render targets and
// camera viewports are measured against. Render textures ask it what the screen is when they hand
// the target back to it, so it lives beside them rather than above them with the cameras; the
// camera lists and the per-frame camera rendering join it with the scene.
//
// The platform layer calls SetWindowRect with (0, 0, screen width, screen height) on every
// resolution change. Nothing of it is stored in a file.
//
// Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Rect.h"

class RenderManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(RenderManager, GlobalGameManager)
public:
    RenderManager(ObjectAllocator& allocator, ObjectCreationMode mode);

    // The window area, and the area window cameras place their viewports in (the window area
    // itself when no camera rectangle is given).
    void SetWindowRect(const Rectf& rect);
    void SetWindowRect(const Rectf& rect, const Rectf& cameraRect);
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    const Rectf& GetCameraWindowRect() const { return m_CameraWindowRect; }
    // The window area moved to the origin (GUI coordinates).
    Rectf GetWindowRectAtOrigin() const;

    // The integer viewport of what is being rendered (x, y, width, height).
    const int* GetCurrentViewport() const { return m_CurrentViewport; }
    void SetCurrentViewport(const int viewport[4]);

private:
    Rectf m_WindowRect;
    Rectf m_CameraWindowRect;
    int m_CurrentViewport[4];
};

// Manager-table slot 6; null while no render manager is loaded.
RenderManager* GetRenderManagerPointer();

// Hands RenderManager to the engine class list. False with an error when the list refuses it.
bool ProvideRenderManagerClass();
