/*
 * Steps a BindingCapture by hand against the fixture's input manager and checks what ends a key
 * prompt and what ends a joystick prompt. Each test creates a capture, gives it one turn with
 * nothing new, then feeds input and takes another turn. The outcome comes back from that turn, and
 * the bound key, joystick or axis is then read from the capture itself.
 */
#include "PlatformDependent/ConfigDialog/BindingCapture.h"
#include "Runtime/Input/KeyCode.h"
#include "Tests/PlatformDependent/ConfigDialog/ConfigDialogTestSupport.h"

using configdialogtest::InputManagerTest;

namespace
{
const int32_t kEscape = 27;

class BindingCaptureTest : public InputManagerTest
{
protected:
    // One turn of the prompt: what arrived is seen, then the frame's key presses are forgotten.
    BindingCapture::Result Turn(BindingCapture& capture)
    {
        // The step has to come before NextFrame, which forgets the frame's presses; the other way
        // round, a press set by the test would be gone before the capture saw it.
        const BindingCapture::Result result = capture.Step(Input());
        Input().NextFrame();
        return result;
    }
};

TEST_F(BindingCaptureTest, EscapeBindsInAKeyPromptAndCancelsAJoystickPrompt)
{
    BindingCapture keyPrompt(false);
    EXPECT_EQ(BindingCapture::kWaiting, Turn(keyPrompt));
    EXPECT_EQ(BindingCapture::kWaiting, Turn(keyPrompt));
    Input().SetKeyState(kEscape, true);
    EXPECT_EQ(BindingCapture::kCapturedKey, Turn(keyPrompt));
    EXPECT_EQ(kEscape, keyPrompt.GetKey());
    // Escape is let go first, so the press further down is a new one made while the joystick
    // prompt is open.
    Input().SetKeyState(kEscape, false);

    BindingCapture joystickPrompt(true);
    EXPECT_EQ(BindingCapture::kWaiting, Turn(joystickPrompt));
    Input().SetKeyState(kEscape, true);
    EXPECT_EQ(BindingCapture::kCancelled, Turn(joystickPrompt));
    EXPECT_EQ(-1, joystickPrompt.GetJoystick());
}

TEST_F(BindingCaptureTest, AMouseButtonBindsInAKeyPrompt)
{
    BindingCapture keyPrompt(false);
    Turn(keyPrompt);
    Input().SetKeyState(MouseButtonKeyCode(1), true);
    EXPECT_EQ(BindingCapture::kCapturedKey, Turn(keyPrompt));
    EXPECT_EQ(MouseButtonKeyCode(1), keyPrompt.GetKey());
}

TEST_F(BindingCaptureTest, TheLargestJoystickMoveOfAtLeastThreeTenthsIsCaptured)
{
    struct Move
    {
        int joystick;
        int axis;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<Move> moves;
        BindingCapture::Result expected;
        int joystick;
        int axis;
    };
    // Size counts, not sign: -0.9 beats 0.5. The 0.3 limit is inclusive, so 0.29 leaves the
    // capture waiting with joystick and axis at -1.
    const std::vector<Case> cases = {
        {"0.5 and 0.9", {{1, 2, 0.5f}, {3, 4, -0.9f}}, BindingCapture::kCapturedJoystickAxis, 3, 4},
        {"0.9 first", {{2, 0, 0.9f}, {2, 1, 0.5f}}, BindingCapture::kCapturedJoystickAxis, 2, 0},
        {"a tie takes the first", {{4, 7, 0.6f}, {5, 1, 0.6f}}, BindingCapture::kCapturedJoystickAxis, 4, 7},
        {"under 0.3", {{1, 0, 0.29f}, {9, 19, -0.2f}}, BindingCapture::kWaiting, -1, -1},
        {"0.3 exactly", {{9, 19, 0.3f}}, BindingCapture::kCapturedJoystickAxis, 9, 19},
    };
    for (const Case& c : cases)
    {
        // The cases share one input manager, so axes moved by the case before must be cleared.
        Input().ResetInputState();
        Input().SetJoystickAxis(6, 6, 0.95f); // held before the prompt: no move
        BindingCapture capture(true);
        // This turn takes in the resting axes. 0.95 exceeds every value in the table, so if it
        // counted as a move, joystick 6 would win each case.
        EXPECT_EQ(BindingCapture::kWaiting, Turn(capture)) << c.name;
        for (const Move& move : c.moves)
            Input().SetJoystickAxis(move.joystick, move.axis, move.value);
        EXPECT_EQ(c.expected, Turn(capture)) << c.name;
        EXPECT_EQ(c.joystick, capture.GetJoystick()) << c.name;
        EXPECT_EQ(c.axis, capture.GetAxis()) << c.name;
    }
}

TEST_F(BindingCaptureTest, AKeyPromptIgnoresJoystickMoves)
{
    BindingCapture capture(false);
    Turn(capture);
    Input().SetJoystickAxis(1, 1, 1.0f);
    EXPECT_EQ(BindingCapture::kWaiting, Turn(capture));
}
} // namespace
