/*
 * Maps the window system's virtual keys to engine key codes through a 256-entry array.
 * BuildKeyCodeTable has to run before the first look-up, because VirtualKeyToKeyCode does not
 * build the table itself and every entry reads 0 until then.
 */
#include "Runtime/Input/VirtualKeyCodes.h"

#include "PlatformDependent/NativeWindow/WindowMessages.h"

namespace
{
// Zero-initialised, so a virtual key given no entry below reads as no key.
int32_t s_KeyCodes[256];
bool s_KeyCodesBuilt = false;
} // namespace

void BuildKeyCodeTable()
{
    if (s_KeyCodesBuilt)
        return;
    s_KeyCodesBuilt = true;
    int32_t* t = s_KeyCodes;
    t[VK_BACK] = 8;
    t[VK_TAB] = 9;
    t[VK_RETURN] = 13;
    // The side-neutral control key shares 306 with left control.
    t[VK_CONTROL] = 306;
    t[VK_PAUSE] = 19;
    t[VK_CAPITAL] = 301;
    t[VK_ESCAPE] = 27;
    t[VK_SPACE] = 32;
    t[VK_PRIOR] = 280;
    t[VK_NEXT] = 281;
    t[VK_END] = 279;
    t[VK_HOME] = 278;
    t[VK_LEFT] = 276;
    t[VK_UP] = 273;
    t[VK_RIGHT] = 275;
    t[VK_DOWN] = 274;
    t[VK_SNAPSHOT] = 317;
    t[VK_INSERT] = 277;
    t[VK_DELETE] = 127;
    // Digit keys have the same numbers as their characters, so each maps to itself.
    for (int32_t digit = 0x30; digit <= 0x39; ++digit)
        t[digit] = digit;
    // Letters are the lower-case characters.
    for (int32_t letter = 0x41; letter <= 0x5A; ++letter)
        t[letter] = letter + 32;
    t[VK_LWIN] = 310;
    t[VK_RWIN] = 309;
    t[VK_APPS] = 319;
    for (int32_t pad = 0; pad <= 9; ++pad)
        t[VK_NUMPAD0 + pad] = 256 + pad;
    t[VK_MULTIPLY] = 268;
    t[VK_ADD] = 270;
    t[VK_SUBTRACT] = 269;
    t[VK_DECIMAL] = 266;
    t[VK_DIVIDE] = 267;
    // F1 to F15; F16 and above have no key.
    for (int32_t f = 0; f < 15; ++f)
        t[VK_F1 + f] = 282 + f;
    t[VK_NUMLOCK] = 300;
    t[VK_SCROLL] = 302;
    t[VK_LSHIFT] = 304;
    t[VK_RSHIFT] = 303;
    t[VK_LCONTROL] = 306;
    t[VK_RCONTROL] = 305;
    t[VK_LMENU] = 308;
    t[VK_RMENU] = 307;
    t[VK_OEM_1] = 59;
    t[VK_OEM_PLUS] = 61;
    t[VK_OEM_COMMA] = 44;
    t[VK_OEM_MINUS] = 45;
    t[VK_OEM_PERIOD] = 46;
    t[VK_OEM_2] = 47;
    t[VK_OEM_3] = 96;
    t[VK_OEM_4] = 91;
    t[VK_OEM_5] = 92;
    t[VK_OEM_6] = 93;
    t[VK_OEM_7] = 39;
    // Virtual keys may share a code: this one gives 96 like VK_OEM_3, and VK_OEM_102 gives 92 like
    // VK_OEM_5.
    t[VK_OEM_8] = 96;
    t[VK_OEM_102] = 92;
}

int32_t VirtualKeyToKeyCode(uint32_t virtualKey)
{
    if (virtualKey >= 256)
        return 0;
    return s_KeyCodes[virtualKey];
}
