#include "PlatformDependent/NativeWindow/NativeVideo.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cstdlib>
#include <cstring>

#include "PlatformDependent/NativeWindow/NativeWindowClass.h"

namespace
{
// Drivers that run without showing anything: chosen only when asked for by name.
const char* const kHeadlessDrivers[] = {"offscreen", "dummy", "evdev"};

bool IsHeadlessDriver(const char* name)
{
    for (const char* headless : kHeadlessDrivers)
    {
        if (strcmp(name, headless) == 0)
            return true;
    }
    return false;
}

// The X error handlers ours passes errors on to: the one in place before video started (Xlib's,
// which reports the error and ends the process) and the one the window system put over it while
// video runs (which also restores the desktop's display mode first).
XErrorHandler s_HandlerBeforeVideo = nullptr;
XErrorHandler s_VideoHandler = nullptr;
bool s_PassingOn = false;

// An event sent to a window that is gone meanwhile has nobody left to read it. The window system
// sends itself such events from a connection of its own (the wake-up of a wait, aimed at its newest
// window), so one may still be on its way when the main connection destroys that window (a closed
// prompt, the game window at shut-down), and the server's BadWindow answer may be read as late as
// when video stops. It must not end the player. Every other error goes on as before.
int OnXError(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent)
        return 0;
    // The window system's handler passes errors on to the one it found, which is ours.
    XErrorHandler next = s_PassingOn || s_VideoHandler == nullptr ? s_HandlerBeforeVideo : s_VideoHandler;
    if (next == nullptr)
        return 0;
    s_PassingOn = true;
    const int result = next(display, error);
    s_PassingOn = false;
    return result;
}

// Ours goes in before video starts, so that the window system keeps it as the handler it found and
// puts it back before it closes its connections, and over the handler video installs.
void InstallXErrorHandlerBeforeVideo()
{
    const XErrorHandler previous = XSetErrorHandler(&OnXError);
    if (previous != &OnXError)
        s_HandlerBeforeVideo = previous;
}

void InstallXErrorHandlerOverVideo()
{
    const XErrorHandler previous = XSetErrorHandler(&OnXError);
    s_VideoHandler = previous != &OnXError ? previous : nullptr;
}

std::string DisplayDriverList()
{
    std::string list;
    for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index)
    {
        const char* name = SDL_GetVideoDriver(index);
        if (name == nullptr || IsHeadlessDriver(name))
            continue;
        if (!list.empty())
            list += ",";
        list += name;
    }
    return list;
}
} // namespace

bool StartNativeVideo(const std::string& windowClassName)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return true;
    // The player turns termination signals into its own close request; the window system's
    // handlers would post a quit of their own besides.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Read from the environment when video starts; windows are then found by their class
    // (xdotool search --classname). The caller starts video before it starts threads of its own,
    // so changing the environment here races with no reader.
    setenv("SDL_VIDEO_X11_WMCLASS", windowClassName.c_str(), 1);
    SDL_SetHint(SDL_HINT_APP_NAME, windowClassName.c_str());
    // The window procedure gives the game's own focus handling; a full-screen game stays on
    // screen when it loses the focus, as it does with the system's own windows.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Windows drawn in software (the configuration dialog, its prompt) hand their pixels straight
    // to the window system. Through an accelerated renderer instead, the first draw into a window
    // not made for OpenGL replaces its native window with one that is, under the user's pointer
    // and after it was shown, and input sent to the shown window goes nowhere.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const char* requested = getenv("SDL_VIDEODRIVER");
    if (requested == nullptr || requested[0] == '\0')
    {
        const std::string drivers = DisplayDriverList();
        // Over the environment's empty value too, which would otherwise let every driver be tried.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    }
    InstallXErrorHandlerBeforeVideo();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        SetNativeWindowError(SDL_GetError());
        return false;
    }
    SDL_DisableScreenSaver();
    if (strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        InstallXErrorHandlerOverVideo();
    return true;
}

void StopNativeVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    // The window system has put ours back and is gone.
    s_VideoHandler = nullptr;
}

bool IsNativeVideoStarted()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

std::string GetNativeVideoDriverName()
{
    const char* name = IsNativeVideoStarted() ? SDL_GetCurrentVideoDriver() : nullptr;
    return name != nullptr ? name : "";
}

bool ShowNativeErrorMessageBox(const std::string& title, const std::string& text)
{
    if (!IsNativeVideoStarted())
        return false;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0)
        return true;
    SetNativeWindowError(SDL_GetError());
    return false;
}
