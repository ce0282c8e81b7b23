#pragma once

// The main thread's message queue: the window system's events, turned into window messages by the
// translation table (SDLEventTranslation.h), and the messages the player posts itself (the quit
// message, close requests). Taking a message does not dispatch it: DispatchNativeMessage hands it
// to its window's procedure, as the player's loop does with each message it takes.
//
// Main thread only, except PostNativeQuitMessage and PostNativeCloseRequest, which any thread may
// call (a signal handler may not: NativeSignalBridge.h carries signals over).

#include <cstdint>
#include <string>

#include "PlatformDependent/NativeWindow/WindowMessages.h"

class NativeWindow;

struct NativeMessage
{
    // The window system's id of the window the message is for; 0 for WM_QUIT.
    uint32_t windowID = 0;
    uint32_t message = WM_NULL;
    WindowWParam wParam = 0;
    WindowLParam lParam = 0;
    // WM_IME_COMPOSITION: the string it carries into the window's input-method context.
    std::u16string text;
};

// Takes the next message without waiting; false when none is waiting.
bool PeekNativeMessage(NativeMessage& message);
// Takes the next message, waiting for one as long as it takes; false when it is WM_QUIT (its exit
// code in wParam).
bool GetNativeMessage(NativeMessage& message);
// Returns when a message is waiting, or after `milliseconds`, without taking it: input cuts the
// wait short.
void WaitForNativeMessage(int milliseconds);
// Hands the message to its window's procedure and returns the result; 0 when the window is gone.
// WM_QUIT goes to no window.
WindowResult DispatchNativeMessage(const NativeMessage& message);

// WM_QUIT with the exit code, taken after the messages already waiting.
void PostNativeQuitMessage(int exitCode);
// WM_CLOSE for the window with that id, as if its close button was pressed.
void PostNativeCloseRequest(uint32_t windowID);

// Drops every message waiting, translated or not (tests, and video stopping).
void ForgetNativeMessages();
