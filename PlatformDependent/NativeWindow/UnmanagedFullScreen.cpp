#include "PlatformDependent/NativeWindow/UnmanagedFullScreen.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

// Last: its macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>

UnmanagedPlacement PlaceOverDisplayWithoutWindowManager(SDL_Window* window, int32_t x, int32_t y, int32_t width,
                                                        int32_t height)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || width < 1 || height < 1 || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return UnmanagedPlacement::kManaged;
    Display* display = info.info.x11.display;
    const Window xWindow = info.info.x11.window;

    // A window manager is the one client that redirects what others ask of the root window's
    // children; the server lets only one do so.
    XWindowAttributes root;
    if (XGetWindowAttributes(display, DefaultRootWindow(display), &root) == 0 ||
        (root.all_event_masks & SubstructureRedirectMask) != 0)
        return UnmanagedPlacement::kManaged;

    XMoveResizeWindow(display, xWindow, x, y, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XRaiseWindow(display, xWindow);
    XSync(display, False);

    // Without a manager the window is a child of the root, so its geometry is in screen coordinates.
    Window rootWindow = 0;
    int placedX = 0;
    int placedY = 0;
    unsigned int placedWidth = 0;
    unsigned int placedHeight = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(display, xWindow, &rootWindow, &placedX, &placedY, &placedWidth, &placedHeight, &border,
                     &depth) == 0)
        return UnmanagedPlacement::kRefused;
    const bool covers = placedX == x && placedY == y && placedWidth == static_cast<unsigned int>(width) &&
                        placedHeight == static_cast<unsigned int>(height);
    return covers ? UnmanagedPlacement::kPlaced : UnmanagedPlacement::kRefused;
}
