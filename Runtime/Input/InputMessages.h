#pragma once

// Keyboard keys, typed text and mouse buttons from the game window's messages. Key messages go to
// the current back-end's key list (InputBackend::OnKeyMessage); mouse buttons change the input
// manager's key state at once, holding the mouse capture while any button is down; typed
// characters are appended to the manager's input string.
//
// Main thread only.

#include <cstdint>

#include "PlatformDependent/NativeWindow/WindowMessages.h"

class NativeWindow;

// Routes one window message; always 0. Sets `handled` (which the caller starts false) for the
// wheel, so that default window processing never sees it: the back-ends read the wheel themselves.
WindowResult ProcessInputMessage(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam,
                                 bool& handled);

// ---- The counted mouse capture ----

// What the window system does on capture and release. A null entry is skipped (the counting
// still happens).
struct MouseCaptureSource
{
    void (*setCapture)(NativeWindow* window) = nullptr;
    void (*releaseCapture)() = nullptr;
};
MouseCaptureSource& GetMouseCaptureSource();

// Nested presses on the same window only count; a press on another window takes the capture.
void CaptureMouseForWindow(NativeWindow* window);
// The capture is let go when the count comes back to exactly 0. A release without a press takes
// the count below 0 without letting go; the next press captures afresh with a count of 1.
void ReleaseMouseCapture();
// The window system took the capture away: forget it without releasing.
void ForgetMouseCapture();
NativeWindow* GetMouseCaptureWindow();
int32_t GetMouseCaptureCount();
