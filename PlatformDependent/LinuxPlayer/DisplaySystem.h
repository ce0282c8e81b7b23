#pragma once

// What the screen manager and its display modes ask of the window system: the primary display's
// modes and the desktop's own mode, the geometry of the screens, a full-screen mode switch for the
// game window and the way back to the desktop, the window's frame, place, focus and size, and the
// mouse cursor's visibility and lock. The player installs the one over the real window system;
// tests script one. Nothing here keeps state of its own about the player's choices: the screen
// manager decides, the display system only carries out.
//
// Sizes are in pixels; screen positions have their origin at the primary screen's top left, and
// screens left of or above it have negative coordinates. A window passed in is never null, except
// to LeaveFullScreenMode. Main thread only.

#include <cstdint>

class NativeWindow;

// One mode of a display.
struct DisplaySetting
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    // Hz; 0 when the display does not say (its default).
    int32_t refreshRate = 0;
};

// A rectangle on the screens: left and top inside, right and bottom just outside.
struct ScreenRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A window's frame: with a caption (and the system's border), or none at all (full screen).
enum class WindowFrame
{
    Captioned,
    Borderless,
};

// Where and how a window goes (see DisplaySystem::PlaceWindow).
struct WindowPlacement
{
    WindowFrame frame = WindowFrame::Captioned;
    // Kept above every other window (full screen), or an ordinary window.
    bool topmost = false;
    // The outer rectangle's top left and size, frame included.
    int32_t left = 0;
    int32_t top = 0;
    int32_t outerWidth = 0;
    int32_t outerHeight = 0;
};

class DisplaySystem
{
public:
    virtual ~DisplaySystem() {}

    // The primary display's modes, by index from 0: false past the last one.
    virtual bool GetDisplaySetting(int32_t index, DisplaySetting& setting) = 0;
    // The mode the primary display is in now (the desktop's); false when it cannot be read.
    virtual bool GetCurrentDisplaySetting(DisplaySetting& setting) = 0;
    // Whether the display would accept a switch to `setting`; nothing changes.
    virtual bool TestDisplaySetting(const DisplaySetting& setting) = 0;

    // The rectangle around all screens.
    virtual ScreenRect GetVirtualScreen() = 0;
    // The primary screen's size.
    virtual void GetPrimaryScreenSize(int32_t& width, int32_t& height) = 0;
    // Colour bits per pixel of the primary screen as it is now.
    virtual int32_t GetScreenBitsPerPixel() = 0;

    // Switches the display to `setting` with `window` full screen on it (a refresh rate of 0 asks
    // for the display's default); false when the display refuses, and then nothing changed.
    virtual bool EnterFullScreenMode(NativeWindow* window, const DisplaySetting& setting) = 0;
    // Whether leaving a full-screen mode for the desktop's own mode would be accepted.
    virtual bool TestLeaveFullScreenMode() = 0;
    // Gives the display back its desktop mode and takes `window` (may be null) out of full screen;
    // with `desktop`, that saved mode is applied afterwards as well.
    virtual void LeaveFullScreenMode(NativeWindow* window, const DisplaySetting* desktop) = 0;

    // The outer size of a window whose client area is `clientWidth` × `clientHeight` with `frame`.
    virtual void GetOuterSize(WindowFrame frame, int32_t clientWidth, int32_t clientHeight,
                              int32_t& outerWidth, int32_t& outerHeight) = 0;
    // Gives the window its frame, stacking, position and outer size, and shows it without
    // activating it.
    virtual void PlaceWindow(NativeWindow* window, const WindowPlacement& placement) = 0;
    // Brings the window to the front of the others.
    virtual void BringToForeground(NativeWindow* window) = 0;
    // The client area's size.
    virtual void GetClientSize(NativeWindow* window, int32_t& width, int32_t& height) = 0;
    // The outer rectangle on the screens.
    virtual ScreenRect GetWindowRect(NativeWindow* window) = 0;
    virtual bool HasKeyboardFocus(NativeWindow* window) = 0;
    virtual void SetKeyboardFocus(NativeWindow* window) = 0;

    // One more show (true) or hide (false) of the mouse cursor, counted: the cursor is visible
    // while the shows are at least as many as the hides, starting visible at a count of 0. The
    // screen manager's own visibility and the cursor lock each hide once, so they nest.
    virtual void ShowCursor(bool show) = 0;
    // Moves the cursor to the screen point (x, y) and keeps it there (until UnlockCursor).
    virtual void LockCursor(NativeWindow* window, int32_t x, int32_t y) = 0;
    // Lets the cursor move freely again.
    virtual void UnlockCursor(NativeWindow* window) = 0;
};
