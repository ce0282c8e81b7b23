#pragma once

// The player's screen manager: it switches resolutions on the graphics device in use through its
// display modes, keeps the window's size and full-screen state, shows, hides and locks the cursor
// through the display system, and saves the resolution in force to the player preferences.
//
// One exists for the life of the player (InitScreenManager, ReleaseScreenManager). Main thread only.

#include "PlatformDependent/LinuxPlayer/DisplayModes.h"
#include "Runtime/Misc/ScreenManager.h"

class ScreenManagerWin : public ScreenManager
{
public:
    // `displaySystem` must outlive this object.
    explicit ScreenManagerWin(DisplaySystem* displaySystem);
    ~ScreenManagerWin() override;

    // Switches on the current device: Direct3D 9 and 11 through their device, OpenGL through the
    // display system and a new window context, the null device not at all; then the renderer,
    // the input back-end, the cursor and the saved preferences follow. A size below 1, and with
    // drivers that cannot switch twice any switch after the first, are refused (false). A switch
    // that fails on every fall-back ends the player with a fatal error.
    bool SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate) override;
    std::vector<ScreenResolution> GetResolutions(int preferredRefreshRate) override;
    // Full screen: the window's size at the desktop's refresh rate; a window: the desktop's mode.
    ScreenResolution GetCurrentResolution() const override;
    bool GetShowCursor() const override { return m_CursorShownRequested; }
    // In a window a hidden cursor is hidden only while it is over the window.
    void SetShowCursor(bool show) override;
    bool GetLockCursor() const override { return m_CursorLocked; }
    // Only while locking is allowed; a locked cursor is hidden and kept at the window's centre.
    void SetLockCursor(bool lock) override;
    bool HasFocus() const override;
    int GetWidth() const override { return m_DisplayModes.GetCurrentWidth(); }
    int GetHeight() const override { return m_DisplayModes.GetCurrentHeight(); }
    bool IsFullScreen() const override { return m_DisplayModes.IsFullScreen(); }

    DisplayModes& GetDisplayModes() { return m_DisplayModes; }
    // A resolution has been applied at least once.
    bool IsModeSet() const { return m_ModeSet; }

protected:
    // A window: the display modes take it and its size. None (the window is going): the desktop
    // gets its mode back and the window is forgotten.
    void AttachWindow(NativeWindow* window) override;

private:
    DisplaySystem& System() const { return *m_DisplayModes.GetDisplaySystem(); }

    DisplayModes m_DisplayModes;
    bool m_ModeSet = false;
    bool m_CursorShownRequested = true;
    // What the display system was last told.
    bool m_CursorShownNow = true;
    bool m_CursorLocked = false;
};

// Makes the player's screen manager over `displaySystem` (the window system's; it must stay until
// ReleaseScreenManager) and installs it (GetScreenManager). A second call does nothing.
void InitScreenManager(DisplaySystem* displaySystem);
// Gives the desktop its mode back, deletes the screen manager and uninstalls it.
void ReleaseScreenManager();
