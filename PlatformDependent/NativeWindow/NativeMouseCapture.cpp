/*
 * Records which window holds the mouse capture, by id, beside the window system's own capture; 0
 * stands for no holder. A new request releases the earlier holder before it is checked, so even a
 * refused request ends the old capture.
 */
#include "PlatformDependent/NativeWindow/NativeMouseCapture.h"

#include <SDL2/SDL.h>

#include <string>

#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/NativeWindow/NativeWindowClass.h"

namespace
{
uint32_t s_CaptureWindowID = 0;
} // namespace

bool CaptureNativeMouse(NativeWindow* window)
{
    if (s_CaptureWindowID != 0)
        ReleaseNativeMouseCapture();
    if (window == nullptr || !window->HasKeyboardFocus())
    {
        SetNativeWindowError("Only the window with the keyboard focus can capture the mouse.");
        return false;
    }
    if (SDL_CaptureMouse(SDL_TRUE) != 0)
    {
        SetNativeWindowError(std::string("The mouse cannot be captured: ") + SDL_GetError());
        return false;
    }
    // Only the id is kept, so no pointer outlives the window.
    s_CaptureWindowID = window->GetID();
    return true;
}

void ReleaseNativeMouseCapture()
{
    if (s_CaptureWindowID == 0)
        return;
    s_CaptureWindowID = 0;
    SDL_CaptureMouse(SDL_FALSE);
}

uint32_t GetNativeMouseCaptureWindowID()
{
    return s_CaptureWindowID;
}

void ForgetNativeMouseCapture()
{
    s_CaptureWindowID = 0;
}
