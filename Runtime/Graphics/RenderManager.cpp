/*
 * Holds the window and camera rectangles and the current viewport, which start at 128 x 128 until
 * they are set. Both SetWindowRect forms end in the two-argument one.
 */
#include "Runtime/Graphics/RenderManager.h"

#include "Runtime/Graphics/CurrentWindowRect.h"

#include "Runtime/BaseClasses/ClassRegistration.h"

QUARN_IMPLEMENT_OBJECT_CLASS(RenderManager)

RenderManager::RenderManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_WindowRect(0, 0, 128, 128), m_CameraWindowRect(0, 0, 128, 128),
      m_CurrentViewport{0, 0, 128, 128}
{
}

void RenderManager::SetWindowRect(const Rectf& rect)
{
    SetWindowRect(rect, rect);
}

void RenderManager::SetWindowRect(const Rectf& rect, const Rectf& cameraRect)
{
    m_WindowRect = rect;
    m_CameraWindowRect = cameraRect;
    // Publishes the window area through CurrentWindowRect, where render textures read it when the
    // device goes back to the screen; the camera rectangle is not passed on.
    SetCurrentWindowRect(rect);
}

Rectf RenderManager::GetWindowRectAtOrigin() const
{
    return Rectf(0.0f, 0.0f, m_WindowRect.width, m_WindowRect.height);
}

void RenderManager::SetCurrentViewport(const int viewport[4])
{
    for (int i = 0; i < 4; ++i)
        m_CurrentViewport[i] = viewport[i];
}

RenderManager* GetRenderManagerPointer()
{
    return DynamicObjectCast<RenderManager>(GetGameManager(kRenderManagerSlot));
}

bool ProvideRenderManagerClass()
{
    return ProvideEngineClassImplementation(ClassID::RenderManager, &RenderManager::RegisterClass, nullptr, nullptr);
}
