/*
 * Keeps the screen's size, full-screen state and orientation, and holds resolution and full-screen
 * requests back until ApplyPendingChanges carries them out. The switching, cursor and focus
 * methods here are plain defaults that change nothing and give fixed answers. GetScreenManager
 * hands out the installed manager, or a fallback object with these defaults while none is
 * installed.
 */
#include "Runtime/Misc/ScreenManager.h"

#include <cstdlib>

#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
ScreenManager* s_ScreenManager = nullptr;
}

void ScreenManager::ApplyPendingChanges()
{
    // A width or height of -1 means no request, so a request with -1 for either is never carried
    // out.
    if (m_PendingWidth != -1 && m_PendingHeight != -1)
    {
        // Cleared before the switch: a request made while it runs (the window system's messages
        // reach the scripts during a mode change) is kept for the next frame, not lost.
        const int width = m_PendingWidth;
        const int height = m_PendingHeight;
        m_PendingWidth = -1;
        m_PendingHeight = -1;
        SetResolution(width, height, m_PendingFullScreen, m_PendingRefreshRate);
    }
    // Tested after the resolution switch, so a toggle requested during that switch is still
    // applied in this call, against the state the switch left. -1 is no request, 0 a window, 1
    // full screen.
    if (m_PendingFullScreenToggle != -1)
    {
        const bool fullScreen = m_PendingFullScreenToggle != 0;
        m_PendingFullScreenToggle = -1;
        SetFullScreen(fullScreen);
    }
}

bool ScreenManager::SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate)
{
    return false;
}

std::vector<ScreenResolution> ScreenManager::GetResolutions(int preferredRefreshRate)
{
    return std::vector<ScreenResolution>();
}

ScreenResolution ScreenManager::GetCurrentResolution() const
{
    return ScreenResolution{GetWidth(), GetHeight(), 0, 0};
}

bool ScreenManager::GetShowCursor() const
{
    return true;
}

void ScreenManager::SetShowCursor(bool show)
{
}

bool ScreenManager::GetLockCursor() const
{
    return false;
}

void ScreenManager::SetLockCursor(bool lock)
{
}

bool ScreenManager::IsDisplayAvailable() const
{
    return true;
}

void ScreenManager::UpdateDisplay()
{
}

bool ScreenManager::HasFocus() const
{
    return true;
}

void ScreenManager::ReleaseDisplay()
{
}

int ScreenManager::GetWidth() const
{
    return m_Width;
}

int ScreenManager::GetHeight() const
{
    return m_Height;
}

bool ScreenManager::IsFullScreen() const
{
    return m_FullScreen;
}

int ScreenManager::GetOrientation() const
{
    return m_Orientation;
}

void ScreenManager::SetOrientation(int orientation)
{
    m_Orientation = orientation;
}

void ScreenManager::SetSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

// Only stores the values; a second request before the next ApplyPendingChanges replaces the first.
void ScreenManager::RequestResolution(int width, int height, bool fullScreen, int preferredRefreshRate)
{
    m_PendingWidth = width;
    m_PendingHeight = height;
    m_PendingFullScreen = fullScreen;
    m_PendingRefreshRate = preferredRefreshRate;
}

void ScreenManager::RequestFullScreen(bool fullScreen)
{
    m_PendingFullScreenToggle = fullScreen ? 1 : 0;
}

void ScreenManager::SetFullScreen(bool fullScreen)
{
    // Drivers that lose the context or draw wrongly in full screen get a window instead.
    if (gGraphicsCaps.gl.forceWindowed && fullScreen)
        fullScreen = false;
    // With forceWindowed set, asking for full screen from a window ends here, while asking for it
    // in full screen goes on to switch to a window.
    if (fullScreen == IsFullScreen())
        return;
    SetResolution(GetWidth(), GetHeight(), fullScreen, 0);
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
    m_CursorInsideWindow = inside;
    SetShowCursor(GetShowCursor());
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
    m_AllowCursorLock = allow;
    // Forbidding the lock also releases it at once; allowing it again does not restore it.
    if (!allow)
        SetLockCursor(false);
}

void ScreenManager::SetAutorotationFlag(int flag, bool on)
{
    if (on)
        m_AutorotationFlags |= flag;
    else
        m_AutorotationFlags &= ~flag;
}

// Distance is the width difference plus the height difference. For 1000x700, both 800x600 (200 +
// 100) and 1280x720 (280 + 20) score 300, and the earlier entry wins. An empty list gives -1, so
// check before indexing.
int ScreenManager::FindClosestResolution(const std::vector<ScreenResolution>& resolutions, int width, int height)
{
    // 64 bits: the request may be any int.
    int best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < resolutions.size(); ++i)
    {
        const int64_t distance = std::llabs(static_cast<int64_t>(width) - resolutions[i].width) +
                                 std::llabs(static_cast<int64_t>(height) - resolutions[i].height);
        if (best == -1 || distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

bool ScreenManager::SetWindow(NativeWindow* window)
{
    AttachWindow(window);
    return true;
}

ScreenManager& GetScreenManager()
{
    if (s_ScreenManager != nullptr)
        return *s_ScreenManager;
    // Before the player installs its own, or in a tool without one: a screen that switches
    // nothing, made on first use.
    static ScreenManager headless;
    return headless;
}

// Null while no manager is installed, where GetScreenManager would return the fallback.
ScreenManager* GetScreenManagerPtr()
{
    return s_ScreenManager;
}

// The previous manager is not deleted, and nothing is copied from it or the fallback. Passing null
// brings the fallback back.
void SetScreenManager(ScreenManager* screenManager)
{
    s_ScreenManager = screenManager;
}
