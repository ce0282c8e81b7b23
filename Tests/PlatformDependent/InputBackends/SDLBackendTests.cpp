// Both back-ends on SDL's own joystick and game-controller subsystems, with no video: virtual
// joysticks and controllers attached, their state set and events pumped, and what the input
// manager reads after each update.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "PlatformDependent/InputBackends/DirectInputBackend.h"
#include "PlatformDependent/InputBackends/DirectInputJoystick.h"
#include "PlatformDependent/InputBackends/RawInputBackend.h"
#include "PlatformDependent/InputBackends/XInputPads.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Input/InputTestSupport.h"

namespace
{
// The log listener is a plain function with no context argument, so the lines live in a static
// that it shares with the fixture. They outlast a test, which is why SetUp clears them.
std::vector<std::string>& Logged()
{
    static std::vector<std::string> lines;
    return lines;
}
// Messages longer than 511 characters are cut, so a search can only match text near the start of a
// line.
void Record(LogType, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, arguments);
    Logged().push_back(text);
}

// Returns a device index, or -1 on failure. An index is not an instance id and can shift when
// devices come or go. Tests of plain joysticks pass SDL_JOYSTICK_TYPE_UNKNOWN instead of the
// default controller type.
int AttachJoystick(int axes, int buttons, int hats, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER)
{
    return SDL_JoystickAttachVirtual(type, axes, buttons, hats);
}

// Makes the virtual device at this index a game controller with its triggers on axes 4 and 5.
void MapAsController(int deviceIndex)
{
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(deviceIndex), guid, sizeof(guid));
    const std::string mapping = std::string(guid) +
        ",Test Pad,a:b0,b:b1,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
    // SDL returns 1 for a new mapping and 0 when it updates one with the same GUID. Several
    // identical pads may share a GUID, so both count as success.
    ASSERT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
}

class SDLBackendTest : public inputtest::ManagerTest
{
protected:
    void SetUp() override
    {
        inputtest::ManagerTest::SetUp();
        ASSERT_EQ(0, SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
        Logged().clear();
        AddLogListener(Record);
    }
    void TearDown() override
    {
        // The backend goes first, while SDL is still running, because it holds joysticks opened
        // through SDL. SDL_Quit follows only after the virtual devices are detached.
        SetInputBackend(nullptr);
        ClearLogListeners();
        while (SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(0);
        SDL_Quit();
        inputtest::ManagerTest::TearDown();
    }
    // Carries the virtual state into SDL, then empties the event queue before the backend's Update
    // runs. A backend therefore can't rely on finding events in the queue later; it must read
    // device state or catch events as they are pushed.
    void Pump()
    {
        SDL_JoystickUpdate();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    bool LoggedLine(const std::string& text) const
    {
        for (const std::string& line : Logged())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Tests attach their joysticks before calling this, so the backend has opened them when it
// returns. The reference stays valid after the move because only ownership changes hands; it dies
// when the next SetInputBackend replaces the backend.
template <class Backend>
InputBackend& Install()
{
    std::unique_ptr<InputBackend> backend(new Backend());
    EXPECT_TRUE(backend->Initialize(nullptr));
    InputBackend& result = *backend;
    SetInputBackend(std::move(backend));
    result.SetActive(true);
    return result;
}
} // namespace

TEST_F(SDLBackendTest, RawInputReadsEachJoystickAsAHidDeviceWithoutWaiting)
{
    InputManager& input = CreateInputManager();
    const int device = AttachJoystick(4, 3, 1, SDL_JOYSTICK_TYPE_UNKNOWN);
    InputBackend& backend = Install<RawInputBackend>();
    // SDL finds a joystick by instance id only if it is already open, so a non-null result also
    // shows that the backend opened the device.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_NE(nullptr, joystick);

    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    SDL_JoystickSetVirtualAxis(joystick, 3, -32768);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
    Pump();
    ASSERT_TRUE(backend.Update(false));

    EXPECT_FLOAT_EQ(1.0f, input.GetJoystickAxis(1, 0));
    EXPECT_FLOAT_EQ(-1.0f, input.GetJoystickAxis(1, 3));
    // The hat follows the four real axes, as axes 4 and 5. Right and up are both positive, and a
    // diagonal has length 1, hence 0.7071 on each.
    EXPECT_FLOAT_EQ(0.70710677f, input.GetJoystickAxis(1, 4));
    EXPECT_FLOAT_EQ(0.70710677f, input.GetJoystickAxis(1, 5));
    EXPECT_TRUE(input.GetKey(JoystickButtonKeyCode(1, 2)));
    // Joystick 0 stands for any joystick, so a button on joystick 1 shows up under both numbers.
    EXPECT_TRUE(input.GetKey(JoystickButtonKeyCode(0, 2)));

    // Unplugged: one warning, no more reads, and the axes keep their last values.
    SDL_JoystickDetachVirtual(device);
    Pump();
    // Updating twice after the unplugging shows that the warning is not repeated each frame.
    EXPECT_TRUE(backend.Update(false));
    EXPECT_TRUE(backend.Update(false));
    int warnings = 0;
    for (const std::string& line : Logged())
        warnings += line.find("Joystick disconnected.") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, warnings);
    EXPECT_FLOAT_EQ(1.0f, input.GetJoystickAxis(1, 0));
}

// A button pressed and let go between two frames' reads still reaches the game as a press: down
// and up this frame, not held the next.
TEST_F(SDLBackendTest, RawInputCountsAButtonPressedAndReleasedWithinOneFrame)
{
    InputManager& input = CreateInputManager();
    const int device = AttachJoystick(2, 4, 0, SDL_JOYSTICK_TYPE_UNKNOWN);
    InputBackend& backend = Install<RawInputBackend>();
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_NE(nullptr, joystick);
    const int code = JoystickButtonKeyCode(1, 3);

    SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED);
    // Each state needs its own pump. Setting pressed and released before a single pump would leave
    // SDL with no change to report.
    Pump();
    SDL_JoystickSetVirtualButton(joystick, 3, SDL_RELEASED);
    Pump();
    ASSERT_TRUE(backend.Update(false));
    EXPECT_TRUE(input.GetKeyDown(code));
    EXPECT_TRUE(input.GetKeyDown(JoystickButtonKeyCode(0, 3)));
    EXPECT_TRUE(input.GetKeyUp(code));
    // Down and up last for one frame, so the frame has to advance before their absence can be
    // checked.
    input.NextFrame();
    ASSERT_TRUE(backend.Update(false));
    EXPECT_FALSE(input.GetKeyDown(code));
    EXPECT_FALSE(input.GetKey(code));

    // Held across frames: one press, no repeat.
    SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED);
    Pump();
    ASSERT_TRUE(backend.Update(false));
    EXPECT_TRUE(input.GetKeyDown(code));
    input.NextFrame();
    Pump();
    ASSERT_TRUE(backend.Update(false));
    EXPECT_FALSE(input.GetKeyDown(code));
    EXPECT_TRUE(input.GetKey(code));
}

TEST_F(SDLBackendTest, WheelEventsCountOneStepEachWhateverTheirSize)
{
    struct Case
    {
        float preciseY;
        float expected;
    };
    // A notch (+120 in wheel units), a high-resolution tick (+1 unit), four notches back.
    const Case cases[] = {{1.0f, 1.0f}, {1.0f / 120.0f, 1.0f}, {-4.0f, -1.0f}};
    for (const Case& c : cases)
    {
        InputManager& input = CreateInputManager();
        InputBackend& backend = Install<RawInputBackend>();
        SDL_Event event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.preciseY = c.preciseY;
        // The cast truncates 1/120 to 0, so the middle case passes only if the step is taken from
        // preciseY.
        event.wheel.y = static_cast<Sint32>(c.preciseY);
        SDL_PushEvent(&event);
        Pump();
        ASSERT_TRUE(backend.Update(false));
        EXPECT_FLOAT_EQ(c.expected, input.GetMouseDelta().z) << c.preciseY;
        // Every case gets a fresh manager and backend so that wheel deltas don't add up. The
        // backend is removed before the manager it feeds is deleted.
        SetInputBackend(nullptr);
        DeleteObject(GetInputManager());
    }
}

TEST_F(SDLBackendTest, RawInputTakesRelativeMotionFromTheWindowMessage)
{
    InputManager& input = CreateInputManager();
    InputBackend& backend = Install<RawInputBackend>();
    backend.OnRawInputMessage(nullptr, WM_INPUT, 0, MakeRelativeMotionParam(6, -4));
    backend.OnRawInputMessage(nullptr, WM_INPUT, 0, MakeRelativeMotionParam(2, 0));
    ASSERT_TRUE(backend.Update(false));
    // The two messages add up to 8 and -4. The manager reports half of that with y pointing up: 8
    // * 0.5 = 4 and 4 * 0.5 = 2.
    EXPECT_FLOAT_EQ(4.0f, input.GetMouseDelta().x);
    EXPECT_FLOAT_EQ(2.0f, input.GetMouseDelta().y);
}

TEST_F(SDLBackendTest, DirectInputReadsBufferedItemsAndFlushesThemOnReacquiring)
{
    InputManager& input = CreateInputManager();
    const int device = AttachJoystick(2, 2, 1, SDL_JOYSTICK_TYPE_UNKNOWN);
    InputBackend& backend = Install<DirectInputBackend>();
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_NE(nullptr, joystick);

    SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_LEFT);
    SDL_JoystickSetVirtualButton(joystick, 1, SDL_PRESSED);
    Pump();
    ASSERT_TRUE(backend.Update(false));
    EXPECT_FLOAT_EQ(1.0f, input.GetJoystickAxis(1, 1));
    // With two real axes the hat lands on axes 2 and 3. Left is -1 and 0, compared with a
    // tolerance for rounding.
    EXPECT_NEAR(-1.0f, input.GetJoystickAxis(1, 2), 1e-6f);
    EXPECT_NEAR(0.0f, input.GetJoystickAxis(1, 3), 1e-6f);
    EXPECT_TRUE(input.GetKey(JoystickButtonKeyCode(1, 1)));

    // Away: focus loss releases everything; what moves meanwhile is thrown away on return.
    backend.SetActive(false);
    // The release is visible straight after SetActive(false), without an Update in between.
    EXPECT_TRUE(input.GetKeyUp(JoystickButtonKeyCode(1, 1)));
    input.NextFrame();
    EXPECT_FALSE(input.GetKey(JoystickButtonKeyCode(1, 1)));
    SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
    Pump();
    backend.SetActive(true);
    ASSERT_TRUE(backend.Update(false));
    // The axis was moved to its minimum while the backend was inactive, yet it still reads 0
    // because reacquiring drops the buffered change.
    EXPECT_FLOAT_EQ(0.0f, input.GetJoystickAxis(1, 0));

    // Paused frames poll and discard: a press while paused never arrives.
    SDL_JoystickSetVirtualButton(joystick, 0, SDL_PRESSED);
    Pump();
    ASSERT_TRUE(backend.Update(true));
    // The button is still down here, but the paused update already consumed its change, so no
    // press is left to deliver.
    ASSERT_TRUE(backend.Update(false));
    EXPECT_FALSE(input.GetKey(JoystickButtonKeyCode(1, 0)));
}

TEST_F(SDLBackendTest, DirectInputPacksPresentAxesAndKeepsTwentyButtons)
{
    DirectInputJoystick joystick(0);
    // X, Y and Rz present, one hat, 32 buttons; the zero-width Y reads 0.
    DirectInputJoystickCaps caps{32, {{0, -100, 100}, {4, 7, 7}, {20, 0, 65535}}, 1};
    ASSERT_TRUE(joystick.SetUpWithCaps(caps, "stick"));
    // Each item is an offset and a value. Offsets 0, 4 and 20 are the axes declared above, 32 is
    // the hat in hundredths of a degree (9000 is right), and 48 + n is button n, where 0x80 means
    // pressed.
    const DirectInputItem items[] = {{0, 100}, {4, 7}, {20, 0}, {32, 9000}, {48 + 19, 0x80}, {48 + 20, 0x80}, {48 + 31, 0x80}};
    joystick.ProcessItems(items, sizeof(items) / sizeof(items[0]));
    const JoystickState& state = *joystick.GetState();
    EXPECT_FLOAT_EQ(1.0f, state.axes[0]);
    EXPECT_FLOAT_EQ(0.0f, state.axes[1]);
    // Present axes are packed without gaps, so offset 20 becomes axis 2 and the hat follows on 3
    // and 4. The raw value 0 is the minimum of 0 to 65535, hence -1.
    EXPECT_FLOAT_EQ(-1.0f, state.axes[2]);
    EXPECT_NEAR(1.0f, state.axes[3], 1e-6f);
    EXPECT_NEAR(0.0f, state.axes[4], 1e-6f);
    // Button 19 is the last one kept; 20 and 31 were pressed in the same batch and leave no event.
    const std::vector<std::pair<int32_t, bool>> buttons = {{19, true}};
    EXPECT_EQ(buttons, state.buttonEvents);
}

TEST_F(SDLBackendTest, AtMostFourControllersAreXInputPadsWithTriggersOnAxesEightAndNine)
{
    InputManager& input = CreateInputManager();
    std::vector<int> devices;
    for (int pad = 0; pad < 5; ++pad)
    {
        // Six axes are needed because the mapping puts the triggers on axes 4 and 5.
        devices.push_back(AttachJoystick(6, 2, 0));
        MapAsController(devices.back());
    }
    InputBackend& backend = Install<RawInputBackend>();
    for (int device : devices)
    {
        SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
        ASSERT_NE(nullptr, joystick);
        SDL_JoystickSetVirtualAxis(joystick, 4, 32767);
        // The lowest axis position is a trigger at rest, which reads 0 rather than -1, while 32767
        // is fully pulled and reads 1.
        SDL_JoystickSetVirtualAxis(joystick, 5, -32768);
    }
    Pump();
    ASSERT_TRUE(backend.Update(false));
    for (int pad = 1; pad <= 4; ++pad)
    {
        EXPECT_FLOAT_EQ(1.0f, input.GetJoystickAxis(pad, 8)) << pad;
        EXPECT_FLOAT_EQ(0.0f, input.GetJoystickAxis(pad, 9)) << pad;
    }
    // The fifth pad's axis 4 is its own trigger axis, read as an ordinary axis: 8 and 9 stay 0.
    EXPECT_FLOAT_EQ(0.0f, input.GetJoystickAxis(5, 8));
    EXPECT_FLOAT_EQ(1.0f, input.GetJoystickAxis(5, 4));
}

TEST_F(SDLBackendTest, WithoutTheControllerSubsystemTriggersReadZero)
{
    UnloadXInput();
    // Starting from 9 shows that the failed read overwrites both triggers with 0 instead of
    // leaving them alone.
    XInputTriggers triggers{9, 9};
    EXPECT_EQ(kXInputNotConnected, GetXInputState(0, triggers));
    EXPECT_EQ(0, triggers.left);
    EXPECT_EQ(0, triggers.right);
    JoystickState state(0);
    state.isXInput = true;
    // A leftover half-pulled trigger has to be reset to 0, not kept, when the pad can't be read.
    state.axes[8] = 0.5f;
    ApplyXInputTriggers(state);
    EXPECT_EQ(0.0f, state.axes[8]);
}
