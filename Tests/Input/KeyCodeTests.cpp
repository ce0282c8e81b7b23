/*
 * Checks the two-way mapping between key codes and key names, and the arithmetic that turns mouse
 * and joystick button numbers into codes. Hand-picked codes are looked up in both directions, then
 * a sweep over the whole code range shows that no two codes share a name and counts the named
 * ones. The last test reads the start-up records, where the building of the name maps must have
 * left its mark.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Input/KeyCode.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
TEST(KeyCode, NamesByCode)
{
    struct Case
    {
        int32_t code;
        const char* name;
    };
    // The samples sit mostly at the edges of ranges: 349 is the last "joystick button", 350 the
    // first button of joystick 1.
    const Case cases[] = {
        {8, "backspace"},
        {9, "tab"},
        {12, "clear"},
        {13, "return"},
        {19, "pause"},
        {27, "escape"},
        {32, "space"},
        {33, "!"},
        {34, "\""},
        {36, "$"},
        {37, ""},
        {38, "&"},
        {39, "'"},
        {48, "0"},
        {57, "9"},
        {64, "@"},
        {65, ""},
        {90, ""},
        {91, "["},
        {92, "\\"},
        {96, "`"},
        {97, "a"},
        {122, "z"},
        {123, ""},
        {127, "delete"},
        {159, ""},
        {160, "world 0"},
        {255, "world 95"},
        {256, "[0]"},
        {265, "[9]"},
        {266, "[.]"},
        {267, "[/]"},
        {268, "[*]"},
        {269, "[-]"},
        {270, "[+]"},
        {271, "enter"},
        {272, "equals"},
        {273, "up"},
        {276, "left"},
        {280, "page up"},
        {281, "page down"},
        {282, "f1"},
        {296, "f15"},
        {297, ""},
        {299, ""},
        {300, "numlock"},
        {309, "right cmd"},
        {310, "left cmd"},
        {311, "left super"},
        {313, "alt gr"},
        {316, "print screen"},
        {322, "undo"},
        {323, "mouse 0"},
        {329, "mouse 6"},
        {330, "joystick button 0"},
        {349, "joystick button 19"},
        {350, "joystick 1 button 0"},
        {369, "joystick 1 button 19"},
        {370, "joystick 2 button 0"},
        {529, "joystick 9 button 19"},
        {0, ""},
        {1, ""},
        {530, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.name, KeyNameFromCode(c.code)) << c.code;
        // Unnamed codes share the empty name, which looks up to kNoKeyCode, so only a named code
        // can be traced back.
        if (c.name[0] != '\0')
        {
            EXPECT_EQ(c.code, KeyCodeFromName(c.name)) << c.name;
        }
    }
}

TEST(KeyCode, EveryNameMapsBackToItsCode)
{
    int named = 0;
    // The sweep runs 5 codes past both ends, so an out-of-range code that returned a name would
    // push the total above 438.
    for (int32_t code = -5; code < kKeyCodeCount + 5; ++code)
    {
        const std::string& name = KeyNameFromCode(code);
        if (name.empty())
            continue;
        ++named;
        // If two codes had the same name, the reverse look-up could return just one of them and
        // the other would fail here.
        EXPECT_EQ(code, KeyCodeFromName(name)) << name;
    }
    // 7 named control keys, 31 + 32 characters, delete, 96 world keys, 17 keypad keys, 9
    // navigation keys, 15 function keys, 23 modifier and system keys, 7 mouse buttons and 200
    // joystick buttons.
    EXPECT_EQ(438, named);
}

TEST(KeyCode, NameLookUpIsExact)
{
    // Some names are one step past a range: "mouse 7" would be 330, which is "joystick button 0",
    // and "world 96" would be 256, which is "[0]".
    const char* const unknown[] = {"", "Space", "SPACE", " space", "space ", "%", "A", "joystick 0 button 0",
                                   "joystick 10 button 0", "joystick button 20", "mouse 7", "f16", "world 96"};
    for (const char* name : unknown)
        EXPECT_EQ(kNoKeyCode, KeyCodeFromName(name)) << name;
}

TEST(KeyCode, ButtonCodes)
{
    EXPECT_EQ(323, MouseButtonKeyCode(0));
    EXPECT_EQ(329, MouseButtonKeyCode(6));
    EXPECT_EQ(kNoKeyCode, MouseButtonKeyCode(7));
    EXPECT_EQ(kNoKeyCode, MouseButtonKeyCode(-1));

    EXPECT_EQ(330, JoystickButtonKeyCode(0, 0));
    EXPECT_EQ(349, JoystickButtonKeyCode(0, 19));
    EXPECT_EQ(350, JoystickButtonKeyCode(1, 0));
    // Joystick 5 starts at 350 + 20 * 4 = 430, so its button 7 is 437.
    EXPECT_EQ(350 + 20 * 4 + 7, JoystickButtonKeyCode(5, 7));
    EXPECT_EQ(529, JoystickButtonKeyCode(9, 19));
    // Both indices need their own range check, because the sum alone can land on a neighbour:
    // joystick 1 button 20 would give 370, which is joystick 2 button 0, and button -1 would give
    // 349.
    const int outOfRange[][2] = {{10, 0}, {-1, 0}, {1, 20}, {1, -1}};
    for (const int* indices : outOfRange)
        EXPECT_EQ(kNoKeyCode, JoystickButtonKeyCode(indices[0], indices[1])) << indices[0] << " " << indices[1];
}

TEST(KeyCode, NameMapsAreAnOrderedStartUpGlobal)
{
    // Stays -1 when the key names left no record, which the final check rejects.
    int position = -1;
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
    {
        if (GetStaticInitRecord(i) == kStaticInitInputKeyNames)
            position = i;
        if (i > 0)
        {
            // The comparison is strict, so a stage recorded twice fails as well as one recorded
            // out of order.
            EXPECT_GT(GetStaticInitRecord(i), GetStaticInitRecord(i - 1)) << "record " << i;
        }
    }
    EXPECT_GE(position, 0);
}
} // namespace
