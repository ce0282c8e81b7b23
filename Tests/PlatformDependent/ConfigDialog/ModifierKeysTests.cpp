/*
 * Asks a virtual X server's keyboard whether a modifier key is down, while xdotool presses and
 * releases the keys.
 */
#include <gtest/gtest.h>

#include "PlatformDependent/ConfigDialog/ModifierKeys.h"
#include "Tests/TestSupport/XvfbDisplay.h"

namespace
{
TEST(ModifierKeysTest, TheServersKeyboardSaysWhetherShiftControlOrAltIsHeld)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    EXPECT_FALSE(IsDialogModifierKeyHeld(display.GetName().c_str()));
    for (const char* key : {"shift", "ctrl", "alt", "Shift_R"})
    {
        testsupport::RunWithDisplay(display.GetName(), std::string("xdotool keydown ") + key);
        EXPECT_TRUE(IsDialogModifierKeyHeld(display.GetName().c_str())) << key;
        // Each key is let go before the next is pressed; one still down would make the next check
        // pass by itself.
        testsupport::RunWithDisplay(display.GetName(), std::string("xdotool keyup ") + key);
        EXPECT_FALSE(IsDialogModifierKeyHeld(display.GetName().c_str())) << key;
    }
    testsupport::RunWithDisplay(display.GetName(), "xdotool keydown a");
    EXPECT_FALSE(IsDialogModifierKeyHeld(display.GetName().c_str()));
    testsupport::RunWithDisplay(display.GetName(), "xdotool keyup a");
}

TEST(ModifierKeysTest, WithoutADisplayNothingIsHeld)
{
    // A display that can't be opened counts as no key held.
    EXPECT_FALSE(IsDialogModifierKeyHeld("/nonexistent:0"));
}
} // namespace
