#pragma once

// The display system of the real window system, over the native window layer: SDL's mode list of
// the primary display and its desktop mode, the screens' bounds, full screen as a window that
// takes the display at a mode, frames as a bordered or borderless window, and the cursor lock as
// relative mouse motion (hidden, held in the window, motion still reported).
//
// Until the video system is started (batch mode never starts it) every query answers empty or
// false and every change does nothing. Main thread only.

#include "PlatformDependent/LinuxPlayer/DisplaySystem.h"

class SDLDisplaySystem : public DisplaySystem
{
public:
    bool GetDisplaySetting(int32_t index, DisplaySetting& setting) override;
    bool GetCurrentDisplaySetting(DisplaySetting& setting) override;
    // The window system cannot try a mode without switching: a mode it lists counts as accepted.
    bool TestDisplaySetting(const DisplaySetting& setting) override;

    ScreenRect GetVirtualScreen() override;
    void GetPrimaryScreenSize(int32_t& width, int32_t& height) override;
    int32_t GetScreenBitsPerPixel() override;

    bool EnterFullScreenMode(NativeWindow* window, const DisplaySetting& setting) override;
    bool TestLeaveFullScreenMode() override;
    // Leaving full screen gives the display its desktop mode back; there is no other mode to apply.
    void LeaveFullScreenMode(NativeWindow* window, const DisplaySetting* desktop) override;

    // The frame is the one the window manager last gave a captioned window of the player; none
    // without a window manager.
    void GetOuterSize(WindowFrame frame, int32_t clientWidth, int32_t clientHeight, int32_t& outerWidth,
                      int32_t& outerHeight) override;
    void PlaceWindow(NativeWindow* window, const WindowPlacement& placement) override;
    void BringToForeground(NativeWindow* window) override;
    void GetClientSize(NativeWindow* window, int32_t& width, int32_t& height) override;
    ScreenRect GetWindowRect(NativeWindow* window) override;
    bool HasKeyboardFocus(NativeWindow* window) override;
    void SetKeyboardFocus(NativeWindow* window) override;

    void ShowCursor(bool show) override;
    void LockCursor(NativeWindow* window, int32_t x, int32_t y) override;
    void UnlockCursor(NativeWindow* window) override;

private:
    void RememberFrame(NativeWindow* window);

    // The frame borders of the last captioned window seen: top, left, bottom, right.
    int32_t m_Borders[4] = {0, 0, 0, 0};
};
