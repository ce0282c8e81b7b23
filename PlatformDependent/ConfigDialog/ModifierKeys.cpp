/*
 * Asks the X server, over a short-lived connection of its own, whether any of eight modifier keys
 * is down.
 */
#include "PlatformDependent/ConfigDialog/ModifierKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

bool IsDialogModifierKeyHeld(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr)
        return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const KeySym modifiers[] = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Meta_L,
                                XK_Meta_R};
    bool held = false;
    for (KeySym symbol : modifiers)
    {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        // The keymap has one bit per key code: code 50 is byte 6, bit 2. Code 0 means no key
        // carries the symbol.
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
            held = true;
    }
    XCloseDisplay(display);
    return held;
}
