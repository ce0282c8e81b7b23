#pragma once

// The mouse capture: while a window holds it, the mouse's motion and buttons keep coming to that
// window when the pointer leaves it (a drag that leaves the window still ends in it). Only the
// window with the keyboard focus can capture. The window system takes the capture away when that
// window loses the focus; the message queue then sends the window WM_CAPTURECHANGED.
//
// Main thread only; the video system must be started (NativeVideo.h).

#include <cstdint>

class NativeWindow;

// False, with the reason in GetNativeWindowError, when the window does not have the keyboard
// focus or the window system cannot capture; a capture held by another window is let go first.
bool CaptureNativeMouse(NativeWindow* window);
// Lets the capture go, if any.
void ReleaseNativeMouseCapture();
// The id of the window that holds the capture, 0 when none does.
uint32_t GetNativeMouseCaptureWindowID();
// The window system took the capture away: forget it without letting go.
void ForgetNativeMouseCapture();
