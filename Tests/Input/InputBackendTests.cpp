/*
 * Drives the input entry points with a test back-end in place of real devices and checks what
 * reaches the input manager. A test feeds readings into TestInputBackend, UpdateInput polls it and
 * hands them on, and InputManager is then asked for keys, axes and motion; NextFrame ends the
 * frame where pressed and held must differ. Later tests cover the choice of back-end from a list,
 * window key messages and axis scaling. The installed back-end, its factories, the list reader and
 * the platform source are global, so the fixture's TearDown shuts input down and clears them.
 */
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Input/VirtualKeyCodes.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Input/InputTestSupport.h"
#include "Tests/Input/TestInputBackend.h"

using namespace inputtest;

namespace
{
// Bit 31 of a key message's lParam, which Windows sets on release.
const WindowLParam kKeyUp = WindowLParam(1) << 31;

class InputBackendTest : public ManagerTest
{
protected:
    void TearDown() override
    {
        // The back-end goes first, while the platform source it may call is still the one the test
        // set.
        ShutdownInput();
        GetInputPlatformSource() = InputPlatformSource();
        // Takes out the test's factories and list reader, so that a later test cannot be handed a
        // NamedBackend.
        SetInputBackendFactory("RawInput", nullptr);
        SetInputBackendFactory("DirectInput", nullptr);
        SetInputBackendListReader(nullptr);
        ManagerTest::TearDown();
    }

    // Ownership passes to the input system. The returned reference holds until ShutdownInput or
    // the next Install, which deletes the back-end before it; a flag passed as deleted must
    // outlive the back-end.
    TestInputBackend& Install(bool* deleted = nullptr)
    {
        TestInputBackend* backend = new TestInputBackend(deleted);
        SetInputBackend(std::unique_ptr<InputBackend>(backend));
        return *backend;
    }

    // Returns what body printed to stdout. The player log is switched off for the duration and the
    // setting query is removed again at the end.
    static std::string CaptureConsole(const std::function<void()>& body)
    {
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
        testing::internal::CaptureStdout();
        body();
        // Text still in stdio's buffer would miss the capture, so it is flushed before reading.
        std::fflush(stdout);
        std::string text = testing::internal::GetCapturedStdout();
        SetPlayerLogSettingQuery(nullptr);
        return text;
    }
};

TEST_F(InputBackendTest, UpdateHandsOnTheFramesReadingsInOrderAndClearsThem)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    const int a = KeyCodeFromName("a");
    backend.Key(a, true);
    // The two motions add up to (6, -2) with wheel 1. Halving and turning y upwards gives the (3,
    // 1, 1) expected below.
    backend.MouseMotion(3.0f, -1.0f, 0.0f);
    backend.MouseMotion(3.0f, -1.0f, 1.0f);
    backend.JoystickAxis(2, 1, 0.5f);
    backend.JoystickButton(2, 3, true);
    // Released before the poll, so that both edges of the key fall into one frame.
    backend.Key(a, false);

    UpdateInput(false);

    // Device motion is halved and y turned upwards; the wheel as it is.
    EXPECT_EQ(Vector3f(3.0f, 1.0f, 1.0f), input.GetMouseDelta());
    // Down then up within the frame still counts as pressed this frame.
    EXPECT_TRUE(input.GetKeyDown(a));
    EXPECT_TRUE(input.GetKeyUp(a));
    EXPECT_EQ(0.5f, input.GetJoystickAxis(2, 1));
    // One device button sets two keys: the one named for joystick 2 and the one that stands for
    // any joystick.
    EXPECT_TRUE(input.GetKey(KeyCodeFromName("joystick 2 button 3")));
    EXPECT_TRUE(input.GetKey(KeyCodeFromName("joystick button 3")));

    // The delta is set, not added: the next frame with no motion reads 0.
    UpdateInput(false);
    // Reads 0 although NextFrame was not called: the update itself replaces the delta.
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), input.GetMouseDelta());
    // Axes keep their values between frames.
    EXPECT_EQ(0.5f, input.GetJoystickAxis(2, 1));
}

TEST_F(InputBackendTest, DiscardingPausedFramesAndFailedPolls)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    const int space = KeyCodeFromName("space");

    // Paused: the devices are read but nothing arrives, then or later.
    backend.Key(space, true);
    // Passing true polls the device and throws the readings away. The second update, with false,
    // shows they were not merely put off.
    UpdateInput(true);
    EXPECT_EQ(1, backend.pollCount);
    UpdateInput(false);
    EXPECT_FALSE(input.GetKey(space));

    // A failing device: the keys the window queued wait for the next good poll.
    BuildKeyCodeTable();
    // This key comes from a window message and not from the device, so a failed poll is no reason
    // to lose it.
    backend.OnKeyMessage(nullptr, WM_KEYDOWN, VK_SPACE, 0);
    backend.FailPolls(true);
    // Called on the back-end directly, because the test needs the result of the poll.
    EXPECT_FALSE(GetInputBackend()->Update(false));
    EXPECT_FALSE(input.GetKey(space));
    backend.FailPolls(false);
    UpdateInput(false);
    // The one key message sent before the failure arrives now; nothing was sent again.
    EXPECT_TRUE(input.GetKey(space));
}

TEST_F(InputBackendTest, AnInactiveBackendIsNotPolled)
{
    CreateInputManager();
    TestInputBackend& backend = Install();
    SetInputActive(false);
    // This motion would show up as a delta if the back-end were polled, so the zero below means
    // something.
    backend.MouseMotion(5.0f, 5.0f, 0.0f);
    UpdateInput(false);
    EXPECT_EQ(0, backend.pollCount);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), GetInputManager()->GetMouseDelta());
}

TEST_F(InputBackendTest, LosingTheFocusReleasesEverythingAtOnce)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    const int w = KeyCodeFromName("w");
    backend.Key(w, true);
    backend.Key(MouseButtonKeyCode(0), true);
    backend.JoystickAxis(1, 0, -1.0f);
    backend.JoystickButton(1, 0, true);
    backend.MouseMotion(4.0f, 0.0f, 0.0f);
    UpdateInput(false);
    // Without this, the checks for released keys further down could pass on input that never
    // arrived.
    ASSERT_TRUE(input.GetKey(w));
    // Ends the frame, so the keys are now held and no longer newly pressed when the focus goes.
    input.NextFrame();

    // A key still queued when the focus goes is dropped with the rest.
    backend.Key(KeyCodeFromName("e"), true);
    // No UpdateInput follows: the release has to happen inside this call, since an inactive
    // back-end is not polled again.
    SetInputActive(false);

    EXPECT_FALSE(input.GetKey(w));
    EXPECT_FALSE(input.GetMouseButton(0));
    EXPECT_EQ(0.0f, input.GetJoystickAxis(1, 0));
    EXPECT_FALSE(input.GetKey(KeyCodeFromName("joystick 1 button 0")));
    EXPECT_FALSE(input.GetKey(KeyCodeFromName("joystick button 0")));
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), input.GetMouseDelta());
}

TEST_F(InputBackendTest, JoysticksReachTheManagerInAscendingNumber)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    // The any-joystick row shows the highest-numbered joystick, even at rest.
    backend.JoystickAxis(1, 0, 0.75f);
    // Row 0 stands for any joystick. Joysticks are handed on in the order 1, 3, so the 0 from
    // joystick 3 overwrites the 0.75 from joystick 1.
    backend.JoystickAxis(3, 0, 0.0f);
    UpdateInput(false);
    EXPECT_EQ(0.75f, input.GetJoystickAxis(1, 0));
    EXPECT_EQ(0.0f, input.GetJoystickAxis(0, 0));

    // The tenth joystick has no button names of its own: its buttons reach only the any-joystick
    // buttons; its axes still arrive.
    backend.JoystickButton(10, 0, true);
    // Number 10 is the highest joystick to report, so its 0.25 is also what row 0 shows.
    backend.JoystickAxis(10, 2, 0.25f);
    // Button indices past the 20 a joystick has are dropped.
    backend.JoystickButton(2, 20, true);
    // Valid indices run from 0 to 19, so 20 and -1 are the nearest ones outside on either side.
    backend.JoystickButton(2, -1, true);
    UpdateInput(false);
    EXPECT_EQ(0.25f, input.GetJoystickAxis(0, 2));
    EXPECT_TRUE(input.GetKey(KeyCodeFromName("joystick button 0")));
    int first = 0;
    // The any-joystick button held above is not reported here. A hit would mean that index 20 or
    // -1 had landed on some other key; the code found is printed.
    EXPECT_FALSE(input.GetFirstKeyDown(first)) << first;
}

TEST_F(InputBackendTest, ResetAllInputDropsTheGatheredInputAndTheManagersState)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    const int a = KeyCodeFromName("a");
    backend.Key(a, true);
    UpdateInput(false);
    // Gathered but not yet polled, so at the reset "a" is in the manager and "b" is still in the
    // back-end: both places have to be emptied.
    backend.Key(KeyCodeFromName("b"), true);
    ResetAllInput();
    EXPECT_FALSE(input.GetKey(a));
    // Shows that "b" was dropped and does not turn up one frame late.
    UpdateInput(false);
    EXPECT_FALSE(input.GetKey(KeyCodeFromName("b")));
}

// Moving input to another window drops what was pressed, released, moved or typed for the old
// one; a key still held stays held.
TEST_F(InputBackendTest, RebindingTheWindowResetsTheFramesKeysAndTypedText)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    const int held = KeyCodeFromName("a");
    const int pressed = KeyCodeFromName("b");
    backend.Key(held, true);
    UpdateInput(false);
    // Turns "a" from pressed this frame into merely held, the state that has to survive the
    // rebinding.
    input.NextFrame();
    backend.Key(pressed, true);
    backend.MouseMotion(4.0f, 2.0f, 0.0f);
    UpdateInput(false);
    input.SetInputString("typed for the old window");
    // Confirms there is a fresh press to lose before the window changes.
    ASSERT_TRUE(input.GetKeyDown(pressed));

    RebindInputWindow(nullptr);
    EXPECT_FALSE(input.GetKeyDown(pressed));
    EXPECT_TRUE(input.GetKey(held));
    EXPECT_EQ("", input.GetInputString());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), input.GetMouseDelta());
}

std::vector<std::string>& CursorErrorLines()
{
    // Static storage, because the listener is a plain function with nowhere to keep a reference to
    // a test's own list.
    static std::vector<std::string> lines;
    return lines;
}

void RecordCursorError(LogType, const char* format, va_list arguments)
{
    char text[512];
    // Cuts a message at 511 characters plus the terminator, so a longer one is shortened and
    // cannot overrun the buffer.
    std::vsnprintf(text, sizeof(text), format, arguments);
    CursorErrorLines().push_back(text);
}

// A cursor that cannot be read keeps its last position every frame; each of the two failures is
// logged once, with the system's text, and a cursor over another window is no error.
TEST_F(InputBackendTest, CursorFailuresAreLoggedOnceEachAndKeepTheLastPosition)
{
    // Static, so the lambda below can read it without a capture and the loop can change the
    // outcome between frames.
    static InputCursorReading reading = kInputCursorRead;
    InputManager& input = CreateInputManager();
    InputPlatformSource& source = GetInputPlatformSource();
    source.getScreenHeight = []() { return 100; };
    // Fills in the position and the error text whatever it returns, so only the result tells
    // success from failure. Client y 19 at height 100 becomes 100 - 19 - 1 = 80.
    source.getClientCursorPosition = [](NativeWindow*, int32_t& x, int32_t& y, std::string& error) {
        x = 10;
        y = 19;
        error = "The handle is invalid.";
        return reading;
    };
    Install().SetActive(true);
    CursorErrorLines().clear();
    AddLogListener(RecordCursorError);
    UpdateInput(false);
    EXPECT_EQ(Vector3f(10.0f, 80.0f, 0.0f), input.GetMousePosition());
    // A marker unlike the (10, 80) the source keeps writing: if a failed reading were used, the
    // position would move away from it.
    input.SetMousePosition(Vector2f(1.0f, 2.0f));
    // The errors' console copies are kept off the test's output.
    CaptureConsole([]() {
        for (InputCursorReading each : {kInputCursorUnavailable, kInputCursorPositionFailed, kInputCursorConversionFailed})
        {
            reading = each;
            // Three frames for each result: logging per frame would give six lines, logging once
            // per failure gives two. The cursor being unavailable adds none.
            for (int frame = 0; frame < 3; ++frame)
                UpdateInput(false);
        }
    });
    ClearLogListeners();
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 0.0f), input.GetMousePosition());
    // Stops the test here on a wrong count, since the checks below index both lines.
    ASSERT_EQ(2u, CursorErrorLines().size());
    EXPECT_NE(std::string::npos,
              CursorErrorLines()[0].find("<I> Failed to get cursor position:\r\nThe handle is invalid."));
    EXPECT_NE(std::string::npos, CursorErrorLines()[1].find(
                                     "<I.Mouse> Failed to convert screen coordinates to client:\r\nThe handle is invalid."));
}

TEST_F(InputBackendTest, EntryPointsWorkWithoutBackendOrManager)
{
    // Nothing is installed yet, so these calls only have to return without touching a back-end or
    // manager.
    UpdateInput(false);
    SetInputActive(true);
    SetInputWindow(nullptr);
    ResetAllInput();
    RebindInputWindow(nullptr);
    // Starts with an old entry, to show that the list is emptied even when there is no back-end to
    // fill it.
    std::vector<std::string> names{"stale"};
    GetInputJoystickNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(IsInputInitialized());

    TestInputBackend& backend = Install();
    UpdateInput(false);
    // There is still no manager, but the device is polled all the same.
    EXPECT_EQ(1, backend.pollCount);
}

TEST_F(InputBackendTest, ShuttingDownShutsTheBackendDownAndDeletesIt)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    Install(&firstDeleted);
    TestInputBackend& second = Install(&secondDeleted);
    // Installing the second back-end deletes the first, with no shutdown call in between.
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(&second, GetInputBackend());
    ShutdownInput();
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(nullptr, GetInputBackend());
    // Shutting down again with nothing in place has to be harmless, since TearDown does it once
    // more after this test.
    ShutdownInput();
}

// ---- Choosing the back-end from the "Input" list ----

struct Created
{
    // Each NamedBackend adds its name and a space on construction, so the log reads as the order
    // of attempts, for example "RawInput DirectInput ".
    static std::string& Log()
    {
        static std::string s_Log;
        return s_Log;
    }
};

// A back-end that logs its creation and can be told to fail its start, so a test can watch the
// fall through to the next entry.
class NamedBackend : public TestInputBackend
{
public:
    NamedBackend(const char* name, bool works) : m_Name(name), m_Works(works) { Created::Log() += m_Name + " "; }
    bool Initialize(NativeWindow* window) override
    {
        InputBackend::Initialize(window);
        // A back-end that cannot start cleans up after itself before it reports failure.
        if (!m_Works)
            Shutdown();
        return m_Works;
    }

private:
    std::string m_Name;
    bool m_Works;
};

// Static storage lets the list reader, a lambda without captures, return the text of the current
// row.
std::string& ListText()
{
    static std::string s_List;
    return s_List;
}
bool& RawInputWorks()
{
    static bool s_Works = true;
    return s_Works;
}

TEST_F(InputBackendTest, TheBackendListChoosesTheFirstThatStarts)
{
    // RawInputWorks() is read when a back-end is made, not when the factory is set, so a row can
    // change it without registering again.
    SetInputBackendFactory("RawInput", []() -> InputBackend* { return new NamedBackend("RawInput", RawInputWorks()); });
    SetInputBackendFactory("DirectInput", []() -> InputBackend* { return new NamedBackend("DirectInput", true); });
    // A name that is not one of the known back-ends is refused.
    EXPECT_FALSE(SetInputBackendFactory("XInput", nullptr));

    // A missing list means RawInput first and then DirectInput, while an empty list means no
    // back-end at all. In "Joystick;rawinput;;DirectInput" the unknown name, the name in the wrong
    // case and the empty entry are passed over without a message, so only DirectInput is made.
    const struct
    {
        const char* list; // null: the stored list is missing
        bool rawInputWorks;
        const char* created;
        const char* console;
        bool initialized;
    } cases[] = {
        {nullptr, true, "RawInput ", "<I> Initializing (RawInput).\r\n", true},
        {nullptr, false, "RawInput DirectInput ",
         "<I> Initializing (RawInput).\r\n<I> Initializing (DirectInput).\r\n", true},
        {"DirectInput", true, "DirectInput ", "<I> Initializing (DirectInput).\r\n", true},
        {"Joystick;rawinput;;DirectInput", true, "DirectInput ", "<I> Initializing (DirectInput).\r\n", true},
        {";;;", true, "", "<I> Input initialization failed.\r\n", false},
        {"", true, "", "<I> Input initialization failed.\r\n", false},
        {"RawInput", false, "RawInput ", "<I> Initializing (RawInput).\r\n<I> Input initialization failed.\r\n",
         false},
    };
    for (const auto& c : cases)
    {
        Created::Log().clear();
        RawInputWorks() = c.rawInputWorks;
        if (c.list == nullptr)
            SetInputBackendListReader(nullptr);
        else
        {
            ListText() = c.list;
            SetInputBackendListReader([](const std::string&) { return ListText(); });
        }
        std::string console = CaptureConsole([]() { InitializeInput(nullptr); });
        const char* list = c.list != nullptr ? c.list : "(default)";
        EXPECT_EQ(c.created, Created::Log()) << list;
        EXPECT_EQ(c.console, console) << list;
        EXPECT_EQ(c.initialized, IsInputInitialized()) << list;
        // A second call with a back-end in place does nothing.
        Created::Log().clear();
        InitializeInput(nullptr);
        // After a failed start nothing is in place, so the second call tries the same back-ends
        // again and the log repeats; after a good one it stays empty.
        EXPECT_EQ(c.initialized ? "" : c.created, Created::Log()) << list;
        ShutdownInput();
    }
}

// ---- Keys from window messages ----

struct KeyState
{
    static bool& Left()
    {
        static bool s_Down = false;
        return s_Down;
    }
    static bool& Right()
    {
        static bool s_Down = false;
        return s_Down;
    }
};

TEST_F(InputBackendTest, KeyMessagesQueueTheEnginesKeyCodes)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    BuildKeyCodeTable();
    // VK_CONTROL and VK_MENU need the extended bit to tell right from left, while VK_LCONTROL and
    // VK_RCONTROL name the side themselves. The keypad's Enter is 271 here. VK_F1 is 282, so VK_F1
    // + 14 gives 296, and one further has no code. 256 and 0x10000 lie past the one-byte key
    // codes; 0x10000 would turn into 0 if it were cut to 16 bits.
    const struct
    {
        WindowWParam virtualKey;
        WindowLParam lParam;
        int code; // 0: no key changes
    } cases[] = {
        {VK_CONTROL, 0, 306},           {VK_CONTROL, kExtended, 305}, {VK_MENU, 0, 308},
        {VK_MENU, kExtended, 307},      {VK_RETURN, 0, 13},           {VK_RETURN, kExtended, 271},
        {VK_LCONTROL, 0, 306},          {VK_RCONTROL, 0, 305},        {VK_OEM_3, 0, 96},
        {VK_OEM_8, 0, 96},              {VK_OEM_5, 0, 92},            {VK_OEM_102, 0, 92},
        {'A', 0, 'a'},                  {'7', 0, '7'},                {VK_NUMPAD0 + 9, 0, 265},
        {VK_F1 + 14, 0, 296},           {VK_DELETE, 0, 127},          {VK_F1 + 15, 0, 0},
        {VK_CLEAR, 0, 0},               {256, 0, 0},                  {0x10000, 0, 0},
    };
    for (const auto& c : cases)
    {
        // Clears the state left by the row before, so GetAnyKey answers for this row's key alone.
        input.ResetInputState();
        backend.OnKeyMessage(nullptr, WM_KEYDOWN, c.virtualKey, c.lParam);
        UpdateInput(false);
        if (c.code == 0)
            EXPECT_FALSE(input.GetAnyKey()) << c.virtualKey;
        else
            EXPECT_TRUE(input.GetKey(c.code)) << c.virtualKey;
        // The up message (transition bit set) releases it; auto-repeat downs keep it held.
        backend.OnKeyMessage(nullptr, WM_SYSKEYUP, c.virtualKey, c.lParam | kKeyUp);
        UpdateInput(false);
        input.NextFrame();
        EXPECT_FALSE(input.GetAnyKey()) << c.virtualKey;
    }
}

TEST_F(InputBackendTest, ShiftReportsBothShiftKeysLiveState)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    BuildKeyCodeTable();
    // Answers for the two Shift keys from KeyState, which the test changes between messages as a
    // real keyboard would.
    GetInputPlatformSource().isVirtualKeyDown = [](uint32_t key) {
        return key == VK_LSHIFT ? KeyState::Left() : key == VK_RSHIFT && KeyState::Right();
    };
    const int left = KeyCodeFromName("left shift");
    const int right = KeyCodeFromName("right shift");

    KeyState::Left() = false;
    KeyState::Right() = true;
    // The message says only VK_SHIFT, without a side; the right key is found by asking for the
    // live state of both.
    backend.OnKeyMessage(nullptr, WM_KEYDOWN, VK_SHIFT, 0);
    UpdateInput(false);
    EXPECT_FALSE(input.GetKey(left));
    EXPECT_TRUE(input.GetKey(right));

    // Left goes down while right is held: one message, both keys read again.
    KeyState::Left() = true;
    backend.OnKeyMessage(nullptr, WM_KEYDOWN, VK_SHIFT, 0);
    UpdateInput(false);
    EXPECT_TRUE(input.GetKey(left));
    EXPECT_TRUE(input.GetKey(right));

    input.NextFrame();
    KeyState::Left() = false;
    KeyState::Right() = false;
    // One up message releases both keys, because both are read again and both now read as up.
    backend.OnKeyMessage(nullptr, WM_KEYUP, VK_SHIFT, kKeyUp);
    UpdateInput(false);
    EXPECT_FALSE(input.GetKey(left));
    EXPECT_FALSE(input.GetKey(right));
}

// ---- Axis scaling ----

TEST(InputAxisScaling, MapsTheRangeOntoMinusOneToOne)
{
    // Apart from ranges of zero width, the values follow 2 * (value - minimum) / (maximum -
    // minimum) - 1. For 128 in 0..255 that is 256 / 255 - 1 = 1 / 255, so such a range has no
    // whole number that reads exactly 0. The width of the full 32-bit range, 4294967295, does not
    // fit in an int32_t, so the subtraction needs a wider type.
    const struct
    {
        int32_t value, minimum, maximum;
        float expected;
    } cases[] = {
        {-32768, -32768, 32767, -1.0f},
        {32767, -32768, 32767, 1.0f},
        {0, 0, 255, -1.0f},
        {255, 0, 255, 1.0f},
        {128, 0, 255, 1.0f / 255.0f},
        {0, 0, 65535, -1.0f},
        // A range of zero width reads at rest instead of dividing by zero.
        {7, 7, 7, 0.0f},
        {0, 0, 0, 0.0f},
        // The full 32-bit range does not overflow.
        {INT32_MAX, INT32_MIN, INT32_MAX, 1.0f},
        {INT32_MIN, INT32_MIN, INT32_MAX, -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.expected, ScaleInputAxis(c.value, c.minimum, c.maximum))
            << c.value << " in " << c.minimum << ".." << c.maximum;
    // Values outside the range are passed on unclamped, as the device reported them.
    EXPECT_FLOAT_EQ(3.0f, ScaleInputAxis(510, 0, 255));
}
} // namespace
