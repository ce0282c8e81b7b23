#pragma once

// Full screen on an X server that no window manager runs on (a kiosk or cabinet set-up, a bare
// Xvfb). The window system asks for full screen by a message to the window manager; with none
// there, nothing answers it and the window keeps its own place and size. There the window is put
// over the display by the program itself, which a server without a manager lets it do at once.

#include <cstdint>

struct SDL_Window;

enum class UnmanagedPlacement
{
    kManaged,  // a window manager places the window (or it is not an X window): nothing was done
    kPlaced,   // no window manager: the window now covers the rectangle, as the server confirms
    kRefused,  // no window manager, and the server keeps the window elsewhere
};

// Moves and sizes the window to the rectangle (screen coordinates) and raises it, when it is an X
// window and no window manager runs; then asks the server where the window is.
UnmanagedPlacement PlaceOverDisplayWithoutWindowManager(SDL_Window* window, int32_t x, int32_t y, int32_t width,
                                                        int32_t height);
