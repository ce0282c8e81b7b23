#include "PlatformDependent/NativeWindow/NativeDisplay.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "PlatformDependent/NativeWindow/NativeWindow.h"

namespace
{
const int kPrimaryDisplay = 0;

void ToNativeMode(const SDL_DisplayMode& source, NativeDisplayMode& mode)
{
    mode.width = source.w;
    mode.height = source.h;
    mode.bitsPerPixel = static_cast<int32_t>(SDL_BITSPERPIXEL(source.format));
    mode.refreshRate = source.refresh_rate;
}

NativeScreenRect ToScreenRect(const SDL_Rect& bounds)
{
    NativeScreenRect rect;
    rect.left = bounds.x;
    rect.top = bounds.y;
    rect.right = bounds.x + bounds.w;
    rect.bottom = bounds.y + bounds.h;
    return rect;
}
} // namespace

int GetNativeDisplayModeCount()
{
    const int count = SDL_GetNumDisplayModes(kPrimaryDisplay);
    return count > 0 ? count : 0;
}

bool GetNativeDisplayMode(int index, NativeDisplayMode& mode)
{
    SDL_DisplayMode source;
    if (index < 0 || SDL_GetDisplayMode(kPrimaryDisplay, index, &source) != 0)
        return false;
    ToNativeMode(source, mode);
    return true;
}

bool GetNativeDesktopMode(NativeDisplayMode& mode)
{
    SDL_DisplayMode source;
    if (SDL_GetDesktopDisplayMode(kPrimaryDisplay, &source) != 0)
        return false;
    ToNativeMode(source, mode);
    return true;
}

NativeScreenRect GetNativePrimaryScreen()
{
    SDL_Rect bounds = {0, 0, 0, 0};
    SDL_GetDisplayBounds(kPrimaryDisplay, &bounds);
    return ToScreenRect(bounds);
}

NativeScreenRect GetNativeVirtualScreen()
{
    const int displays = SDL_GetNumVideoDisplays();
    NativeScreenRect all = GetNativePrimaryScreen();
    for (int display = 1; display < displays; ++display)
    {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(display, &bounds) != 0)
            continue;
        const NativeScreenRect rect = ToScreenRect(bounds);
        all.left = std::min(all.left, rect.left);
        all.top = std::min(all.top, rect.top);
        all.right = std::max(all.right, rect.right);
        all.bottom = std::max(all.bottom, rect.bottom);
    }
    return all;
}

void ShowNativeCursor(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool GetNativeCursorPosition(const NativeWindow* window, int32_t& x, int32_t& y)
{
    if (window == nullptr || SDL_GetMouseFocus() != window->GetSDLWindow())
        return false;
    int mouseX = 0;
    int mouseY = 0;
    SDL_GetMouseState(&mouseX, &mouseY);
    x = mouseX;
    y = mouseY;
    return true;
}

bool IsNativeShiftDown(bool right)
{
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    return keys != nullptr && keys[right ? SDL_SCANCODE_RSHIFT : SDL_SCANCODE_LSHIFT] != 0;
}
