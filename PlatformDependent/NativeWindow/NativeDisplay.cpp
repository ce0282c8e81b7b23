/*
 * Answers questions about displays, the cursor and modifier keys by asking SDL afresh, and keeps
 * no state between calls. Mode queries go to the primary display and share one converter;
 * rectangle queries turn SDL's position and size into edges, and the virtual screen is grown
 * outward from the primary one. A failed SDL query comes back as false, a zero count or an empty
 * rectangle.
 */
#include "PlatformDependent/NativeWindow/NativeDisplay.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"

namespace
{
const int kPrimaryDisplay = 0;

void ToNativeMode(const SDL_DisplayMode& source, NativeDisplayMode& mode)
{
    mode.width = source.w;
    mode.height = source.h;
    // Counts the bits that carry colour, not the storage: SDL's RGB888 format gives 24 although
    // each pixel takes four bytes.
    mode.bitsPerPixel = static_cast<int32_t>(SDL_BITSPERPIXEL(source.format));
    mode.refreshRate = source.refresh_rate;
}

NativeScreenRect ToScreenRect(const SDL_Rect& bounds)
{
    NativeScreenRect rect;
    rect.left = bounds.x;
    rect.top = bounds.y;
    // Right and bottom lie one past the last pixel: x 1920 with width 1280 gives right 3200.
    rect.right = bounds.x + bounds.w;
    rect.bottom = bounds.y + bounds.h;
    return rect;
}
} // namespace

int GetNativeDisplayModeCount()
{
    const int count = SDL_GetNumDisplayModes(kPrimaryDisplay);
    // SDL reports failure as a negative number; as 0 it simply makes a caller's loop run no times.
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
    // Zeroed first, so a failed query yields an empty rectangle instead of leftover stack values.
    SDL_Rect bounds = {0, 0, 0, 0};
    SDL_GetDisplayBounds(kPrimaryDisplay, &bounds);
    return ToScreenRect(bounds);
}

NativeScreenRect GetNativeVirtualScreen()
{
    const int displays = SDL_GetNumVideoDisplays();
    NativeScreenRect all = GetNativePrimaryScreen();
    // Display 0 is already in the result. A 1280 wide screen left of a 1920 wide primary gives
    // left -1280 and right 1920.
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
    // SDL gives the mouse position relative to the focused window, so the numbers belong to this
    // window only when it has that focus.
    if (window == nullptr || SDL_GetMouseFocus() != window->GetSDLWindow())
        return false;
    int mouseX = 0;
    int mouseY = 0;
    SDL_GetMouseState(&mouseX, &mouseY);
    x = mouseX;
    y = mouseY;
    return true;
}

bool IsNativeModifierKeyDown(uint32_t virtualKey)
{
    // SDL's modifier state follows the held modifier keys of the focused window; its Caps and Num
    // bits are the locks' toggles, so those two keys are read from the keyboard's key state.
    const uint16_t held = static_cast<uint16_t>(SDL_GetModState());
    switch (virtualKey)
    {
    case VK_SHIFT:
        // The mask holds both the left and right bits, so either key is enough.
        return (held & KMOD_SHIFT) != 0;
    case VK_LSHIFT:
        return (held & KMOD_LSHIFT) != 0;
    case VK_RSHIFT:
        return (held & KMOD_RSHIFT) != 0;
    case VK_CONTROL:
        return (held & KMOD_CTRL) != 0;
    case VK_LCONTROL:
        return (held & KMOD_LCTRL) != 0;
    case VK_RCONTROL:
        return (held & KMOD_RCTRL) != 0;
    case VK_MENU:
        return (held & KMOD_ALT) != 0;
    case VK_LMENU:
        return (held & KMOD_LALT) != 0;
    case VK_RMENU:
        return (held & KMOD_RALT) != 0;
    case VK_LWIN:
        return (held & KMOD_LGUI) != 0;
    case VK_RWIN:
        return (held & KMOD_RGUI) != 0;
    default:
        break;
    }
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    if (virtualKey == VK_CAPITAL)
        scancode = SDL_SCANCODE_CAPSLOCK;
    else if (virtualKey == VK_NUMLOCK)
        scancode = SDL_SCANCODE_NUMLOCKCLEAR;
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return false;
    // SDL owns this array, which is indexed by scancode and changes as events are pumped.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    return keys != nullptr && keys[scancode] != 0;
}
