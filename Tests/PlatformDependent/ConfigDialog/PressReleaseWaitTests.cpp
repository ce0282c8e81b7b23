/*
 * Checks when the wait for a press to be released is over. Each case feeds its messages to a new
 * wait and then asks it once, with a made-up time and pointer state, so no real time passes. A
 * mouse press ends when the button is up or the pointer leaves the screen, a key press with the
 * key-up message of its own key, and both end at the time bound.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PlatformDependent/ConfigDialog/PressReleaseWait.h"

namespace
{
struct QueuedMessage
{
    uint32_t message;
    uint32_t virtualKey;
};

struct WaitCase
{
    const char* name;
    // 0: a mouse press.
    uint32_t virtualKey;
    uint32_t start;
    std::vector<QueuedMessage> messages;
    uint32_t elapsed;
    bool buttonHeld;
    bool onScreen;
    bool over;
};

TEST(PressReleaseWaitTest, EndsWhenThePressIsUpThePointerLeavesOrTheBoundPasses)
{
    const uint32_t bound = PressReleaseWait::kLongestWaitMilliseconds;
    const WaitCase cases[] = {
        {"button held", 0, 5000, {}, 0, true, true, false},
        {"button held until just before the bound", 0, 5000, {}, bound - 1, true, true, false},
        {"button held past the bound", 0, 5000, {}, bound, true, true, true},
        {"button up", 0, 5000, {}, 0, false, true, true},
        {"pointer on another screen", 0, 5000, {}, 0, true, false, true},
        {"a mouse press does not wait for keys", 0, 5000, {{WM_KEYUP, VK_RETURN}}, 0, true, true, false},
        {"key not yet up", VK_RETURN, 5000, {}, 0, false, true, false},
        {"key repeating", VK_RETURN, 5000, {{WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, VK_RETURN}}, 10, false, true,
         false},
        {"another key up", VK_RETURN, 5000, {{WM_KEYUP, VK_SPACE}}, 10, false, true, false},
        {"key up", VK_SPACE, 5000, {{WM_KEYDOWN, VK_SPACE}, {WM_KEYUP, VK_SPACE}}, 10, true, true, true},
        {"key held past the bound", VK_SPACE, 5000, {}, bound, false, true, true},
        {"key held, pointer elsewhere", VK_SPACE, 5000, {}, 10, false, false, false},
        // The clock wraps during the wait.
        {"wrapped, before the bound", 0, 0xFFFFFF00u, {}, bound - 1, true, true, false},
        {"wrapped, at the bound", 0, 0xFFFFFF00u, {}, bound, true, true, true},
    };
    for (const WaitCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        PressReleaseWait wait(test.virtualKey, test.start);
        for (const QueuedMessage& message : test.messages)
            wait.OnMessage(message.message, message.virtualKey);
        PointerState pointer;
        pointer.buttonHeld = test.buttonHeld;
        pointer.onScreen = test.onScreen;
        // The sum is unsigned and may wrap: 0xFFFFFF00 is 256 below the wrap, so 300 milliseconds
        // later the clock reads 44. Unsigned subtraction of the start gives 300 again, whereas
        // comparing the two times directly would go wrong.
        EXPECT_EQ(test.over, wait.IsOver(test.start + test.elapsed, pointer));
    }
}
} // namespace
