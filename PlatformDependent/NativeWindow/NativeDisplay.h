#pragma once

// The displays: the primary display's modes and its desktop mode, the screens' rectangles, and
// the mouse cursor's visibility. Sizes in pixels; screen positions have their origin at the
// primary screen's top left.
//
// Main thread only; the video system must be started (NativeVideo.h).

#include <cstdint>

class NativeWindow;

struct NativeDisplayMode
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    // Hz; 0 when the display does not say.
    int32_t refreshRate = 0;
};

struct NativeScreenRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The primary display's modes, in the order the system lists them (largest first).
int GetNativeDisplayModeCount();
bool GetNativeDisplayMode(int index, NativeDisplayMode& mode);
// The mode the primary display is in while no full-screen window has changed it.
bool GetNativeDesktopMode(NativeDisplayMode& mode);
// The primary screen's rectangle, and the rectangle around all screens.
NativeScreenRect GetNativePrimaryScreen();
NativeScreenRect GetNativeVirtualScreen();
// Shows or hides the mouse cursor.
void ShowNativeCursor(bool show);
// The cursor in the window's client pixels, y from the top; false when the cursor is not over
// the window (the position is then unchanged).
bool GetNativeCursorPosition(const NativeWindow* window, int32_t& x, int32_t& y);
// Whether a modifier key is held now (the keyboard's live state, not the message queue's), by its
// virtual key: VK_SHIFT, VK_CONTROL and VK_MENU (either side) and their left and right forms,
// VK_LWIN, VK_RWIN, VK_CAPITAL and VK_NUMLOCK; any other key is not held. Caps Lock and Num Lock
// answer whether the key is held down, not whether the lock is on. Key messages that do not say
// which Shift it was ask for VK_LSHIFT and VK_RSHIFT.
bool IsNativeModifierKeyDown(uint32_t virtualKey);
