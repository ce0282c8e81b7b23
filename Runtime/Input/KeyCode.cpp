/*
 * Translates between key codes and names through two maps, filled together on first use and only
 * read afterwards. The look-ups build the maps themselves, so callers need no set-up call. The
 * joystick names are entered under the codes that JoystickButtonKeyCode computes, so names and
 * computed codes agree.
 */
#include "Runtime/Input/KeyCode.h"

#include <map>

#include "Runtime/Utilities/StaticInitOrder.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Empty until first use: filling the maps allocates, which must not happen before main.
struct KeyNameMaps
{
    KeyNameMaps() { RecordStaticInit(kStaticInitInputKeyNames); }

    std::map<int32_t, std::string> nameByCode;
    std::map<std::string, int32_t> codeByName;
    // KeyNameFromCode returns a reference, so its answer for an unnamed code must be an object
    // that outlives the call.
    const std::string noName;
};

QUARN_STATIC_INIT(kStaticInitInputKeyNames) KeyNameMaps s_KeyNames;

void AddName(int32_t code, const std::string& name)
{
    s_KeyNames.nameByCode[code] = name;
}

void FillNameByCode()
{
    AddName(8, "backspace");
    AddName(9, "tab");
    AddName(12, "clear");
    AddName(13, "return");
    AddName(19, "pause");
    AddName(27, "escape");
    AddName(32, "space");
    // Printable characters name themselves, all but the percent sign, which has no name.
    for (int32_t code = 33; code <= 64; ++code)
    {
        if (code != '%')
            AddName(code, std::string(1, static_cast<char>(code)));
    }
    // Runs from '[' to 'z'. Codes 65 to 90, the upper-case letters, get no name; letter keys use
    // the lower-case codes.
    for (int32_t code = 91; code <= 122; ++code)
        AddName(code, std::string(1, static_cast<char>(code)));
    AddName(127, "delete");
    for (int32_t i = 0; i <= 95; ++i)
        AddName(160 + i, FormatString("world %d", i));
    for (int32_t i = 0; i <= 9; ++i)
        AddName(256 + i, FormatString("[%d]", i));
    // Position sets the code: "[.]" is 266, "up" is 273 and "page down" is 281, just below f1 at
    // 282. Inserting a name would shift those after it away from the numbers in
    // VirtualKeyCodes.cpp.
    const char* const keypadAndNavigation[] = {"[.]", "[/]",  "[*]",    "[-]",  "[+]",    "enter",   "equals",
                                               "up",  "down", "right",  "left", "insert", "home",    "end",
                                               "page up", "page down"};
    for (size_t i = 0; i < sizeof(keypadAndNavigation) / sizeof(keypadAndNavigation[0]); ++i)
        AddName(266 + static_cast<int32_t>(i), keypadAndNavigation[i]);
    for (int32_t i = 1; i <= 15; ++i)
        AddName(281 + i, FormatString("f%d", i));
    // Also placed by position, from "numlock" at 300 to "undo" at 322, right below the first mouse
    // button at 323.
    const char* const modifiersAndSystem[] = {
        "numlock",    "caps lock",  "scroll lock", "right shift", "left shift",   "right ctrl",
        "left ctrl",  "right alt",  "left alt",    "right cmd",   "left cmd",     "left super",
        "right super", "alt gr",    "compose",     "help",        "print screen", "sys req",
        "break",      "menu",       "power",       "euro",        "undo"};
    for (size_t i = 0; i < sizeof(modifiersAndSystem) / sizeof(modifiersAndSystem[0]); ++i)
        AddName(300 + static_cast<int32_t>(i), modifiersAndSystem[i]);
    for (int32_t i = 0; i < kMouseButtonCount; ++i)
        AddName(kMouseButtonKeyCode0 + i, FormatString("mouse %d", i));
    for (int32_t button = 0; button < kJoystickButtonCount; ++button)
        AddName(kAnyJoystickButtonKeyCode0 + button, FormatString("joystick button %d", button));
    // Starts at 1 because joystick 0 means any joystick, whose names the loop above has entered.
    for (int32_t joystick = 1; joystick <= kJoystickCount; ++joystick)
    {
        for (int32_t button = 0; button < kJoystickButtonCount; ++button)
            AddName(JoystickButtonKeyCode(joystick, button), FormatString("joystick %d button %d", joystick, button));
    }
}
} // namespace

void BuildKeyNameTable()
{
    // A non-empty map marks the table as built, so repeated calls cost only this test.
    if (!s_KeyNames.nameByCode.empty())
        return;
    // Must come before the inverse, which is derived from it. Should two codes ever share a name,
    // the name would lead to the higher code, written last.
    FillNameByCode();
    // The inverse is filled in ascending code order.
    for (std::map<int32_t, std::string>::const_iterator i = s_KeyNames.nameByCode.begin();
         i != s_KeyNames.nameByCode.end(); ++i)
        s_KeyNames.codeByName[i->second] = i->first;
}

int32_t MouseButtonKeyCode(int button)
{
    return button >= 0 && button < kMouseButtonCount ? kMouseButtonKeyCode0 + button : kNoKeyCode;
}

int32_t JoystickButtonKeyCode(int joystick, int button)
{
    if (button < 0 || button >= kJoystickButtonCount || joystick < 0 || joystick > kJoystickCount)
        return kNoKeyCode;
    if (joystick == 0)
        return kAnyJoystickButtonKeyCode0 + button;
    // Joystick 2, button 3 is 350 + 20 * 1 + 3 = 373. The highest, joystick 9 button 19, is 529,
    // one below kKeyCodeCount.
    return kJoystickButtonKeyCode0 + kJoystickButtonCount * (joystick - 1) + button;
}

int32_t KeyCodeFromName(const std::string& name)
{
    BuildKeyNameTable();
    std::map<std::string, int32_t>::const_iterator found = s_KeyNames.codeByName.find(name);
    return found != s_KeyNames.codeByName.end() ? found->second : kNoKeyCode;
}

const std::string& KeyNameFromCode(int32_t code)
{
    BuildKeyNameTable();
    std::map<int32_t, std::string>::const_iterator found = s_KeyNames.nameByCode.find(code);
    // The reference stays valid because the built maps are not changed again.
    return found != s_KeyNames.nameByCode.end() ? found->second : s_KeyNames.noName;
}
