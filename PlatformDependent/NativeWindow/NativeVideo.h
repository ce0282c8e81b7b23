#pragma once

// Starts and stops the window system's video side, which every window, display and message of
// this layer needs, and shows a message box with it.
//
// Main thread only.

#include <string>

// Starts video once (later calls answer true while it runs); call it before starting threads that
// read the environment. Windows on X11 carry
// `windowClassName` as their class (WM_CLASS), so they can be found by it. Unless a video driver
// is named (SDL_VIDEODRIVER), only drivers that show something to a user are tried: with no display
// the start fails rather than run in an invisible window. The screen saver stays off while video
// runs. Termination signals are left to the program. On X11, an event sent to a window already
// destroyed (BadWindow from SendEvent) is passed over instead of ending the process; every other X
// error is the window system's to report. False, with the window system's reason in
// GetNativeWindowError (NativeWindowClass.h), when no driver starts.
bool StartNativeVideo(const std::string& windowClassName);
// Destroys what is left of the windows' system side and stops video; nothing when not started.
void StopNativeVideo();
bool IsNativeVideoStarted();
// The driver in use ("x11", "offscreen" ...); empty when not started.
std::string GetNativeVideoDriverName();

// A modal message box with an error icon and an "OK" button; returns when it is closed. False when
// the window system cannot show one (no display, or video not started), with the reason in
// GetNativeWindowError.
bool ShowNativeErrorMessageBox(const std::string& title, const std::string& text);
