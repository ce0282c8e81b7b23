#pragma once

// The game window: its class ("QuarnWndClass"), its creation, and the window procedure that turns
// window messages into the player's state: focus, pause, quit, the full-screen toggle, the repaint
// of the last frame while paused, input and input-method text. And the once-only release of the
// window's claim on the screen together with the graphics device.
//
// Input messages go on to the keyboard and mouse handling and to the GUI's event queue through
// GetGameWindowInputSeams; a seam left null is skipped.
//
// Main thread only; the procedure is re-entered from the message loop's dispatch and from window
// calls the player makes.

#include <cstdint>
#include <string>

#include "PlatformDependent/NativeWindow/NativeWindowClass.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"

class NativeWindow;

extern const char* const kGameWindowClassName; // "QuarnWndClass"
// Vertical and horizontal redraw, double-clicks and an own device context: the class style the
// window's handling was written for. The window system here has no use for it beyond keeping it.
const uint32_t kGameWindowClassStyle = 43;
const int32_t kGameWindowInitialWidth = 320;
const int32_t kGameWindowInitialHeight = 240;

// The class's atom; 0 on failure, after printing "Failed to register window class %s: %s\n" with
// the class name and the window system's reason.
uint16_t RegisterPlayerWindowClass(const char* className, WindowProcedure procedure, uint32_t classStyle);
void UnregisterPlayerWindowClass(const char* className);

// The game window of "QuarnWndClass": a 320 × 240 client area, a caption with the system menu and
// the minimise box, not resizable, untitled and hidden. Stored as the shell's main window; null on
// failure, with the window system's reason in GetNativeWindowError.
NativeWindow* CreateGameWindow();

WindowResult GameWindowProc(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam);

// The input-method messages while a GUI text field has the keyboard: the composition is kept in
// the InputManager and committed text goes to the GUI as characters. False lets default
// processing go on; `result` is set when true.
bool HandleImeMessage(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam,
                      WindowResult& result);

// Once only: the screen manager forgets the window and gives the display back its desktop mode,
// the graphics device is destroyed, shut down is set and running cleared.
void ReleaseWindowAndDevice();

// The window title of a product name: the name itself when it is valid UTF-8 and fits 999 UTF-16
// units (the title's buffer of 1000 with its terminating zero), else empty.
std::string MakeGameWindowTitle(const std::string& productName);

struct GameWindowInputSeams
{
    // The keyboard and mouse handling of the input back-ends; sets `handled` when the procedure is
    // to return the result at once.
    WindowResult (*processInputMessage)(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                        WindowLParam lParam, bool& handled) = nullptr;
    // Queues the GUI input event the message makes, if any.
    void (*queueGUIInputEventFromMessage)(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                          WindowLParam lParam) = nullptr;
};

// The process's seams; both null until the input handling installs them.
GameWindowInputSeams& GetGameWindowInputSeams();
