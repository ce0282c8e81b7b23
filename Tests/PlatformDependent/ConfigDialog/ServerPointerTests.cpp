/*
 * Asks a private X server with two screens about its pointer while xdotool presses buttons and
 * moves between the screens. Every answer comes from a new query after the xdotool command, so the
 * tests compare the server's present state with what was just done to it. A pointer object without
 * a display must refuse to answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "PlatformDependent/ConfigDialog/ServerPointer.h"
#include "Tests/TestSupport/XvfbDisplay.h"

namespace
{
TEST(ServerPointerTest, TheServerSaysWhetherAButtonIsHeldAndWhetherThePointerIsOnTheScreen)
{
    testsupport::XvfbDisplay display(640, 480, 2);
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    const std::string name = display.GetName();
    ServerPointer pointer(name.c_str());
    ASSERT_TRUE(pointer.IsOpen());
    auto query = [&] {
        // Both fields start as the opposite of what the first two checks expect, so a query that
        // fills in nothing fails them.
        PointerState state;
        state.buttonHeld = true;
        state.onScreen = false;
        EXPECT_TRUE(pointer.Query(state));
        return state;
    };
    EXPECT_FALSE(query().buttonHeld);
    EXPECT_TRUE(query().onScreen);
    for (const char* button : {"1", "2", "3"})
    {
        testsupport::RunWithDisplay(name, std::string("xdotool mousedown ") + button);
        EXPECT_TRUE(query().buttonHeld) << button;
        testsupport::RunWithDisplay(name, std::string("xdotool mouseup ") + button);
        EXPECT_FALSE(query().buttonHeld) << button;
    }
    // Over to the second screen, with the button held there: off the screen, the button still
    // known.
    testsupport::RunWithDisplay(name, "xdotool mousemove --screen 1 30 30 mousedown 1");
    EXPECT_FALSE(query().onScreen);
    EXPECT_TRUE(query().buttonHeld);
    testsupport::RunWithDisplay(name, "xdotool mouseup 1 mousemove --screen 0 40 40");
    EXPECT_TRUE(query().onScreen);
    EXPECT_FALSE(query().buttonHeld);
}

TEST(ServerPointerTest, WithoutADisplayNothingCanBeAsked)
{
    ServerPointer pointer("/nonexistent:0");
    EXPECT_FALSE(pointer.IsOpen());
    PointerState state;
    // A failed query must leave the caller's state as it was, so the value set here has to
    // survive.
    state.buttonHeld = true;
    EXPECT_FALSE(pointer.Query(state));
    EXPECT_TRUE(state.buttonHeld);
}
} // namespace
