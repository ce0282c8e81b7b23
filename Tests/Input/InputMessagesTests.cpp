#include <memory>
#include <string>
#include <vector>

#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputMessages.h"
#include "Tests/Input/InputTestSupport.h"
#include "Tests/Input/TestInputBackend.h"

using namespace inputtest;

namespace
{
NativeWindow* const kWindowA = reinterpret_cast<NativeWindow*>(0x10);
NativeWindow* const kWindowB = reinterpret_cast<NativeWindow*>(0x20);

// What the window system was asked, in order: "set A", "set B", "release".
std::vector<std::string>& CaptureCalls()
{
    static std::vector<std::string> s_Calls;
    return s_Calls;
}

class InputMessagesTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        ForgetMouseCapture();
        CaptureCalls().clear();
        MouseCaptureSource& source = GetMouseCaptureSource();
        source.setCapture = [](NativeWindow* w) { CaptureCalls().push_back(w == kWindowA ? "set A" : "set B"); };
        source.releaseCapture = []() { CaptureCalls().push_back("release"); };
    }
    void TearDown() override
    {
        // Close any pending half of a character pair so that the next test starts clean.
        bool handled = false;
        ProcessInputMessage(kWindowA, WM_CHAR, 'x', 0, handled);
        ShutdownInput();
        GetInputPlatformSource() = InputPlatformSource();
        GetMouseCaptureSource() = MouseCaptureSource();
        ForgetMouseCapture();
        ManagerTest::TearDown();
    }

    static bool Send(uint32_t message, WindowWParam wParam = 0, WindowLParam lParam = 0,
                     NativeWindow* window = kWindowA)
    {
        bool handled = false;
        EXPECT_EQ(0, ProcessInputMessage(window, message, wParam, lParam, handled));
        return handled;
    }
};

TEST_F(InputMessagesTest, ShiftKeyMessageReachesTheBackEndAsBothShiftKeys)
{
    InputManager& input = CreateInputManager();
    SetInputBackend(std::unique_ptr<InputBackend>(new TestInputBackend()));
    GetInputPlatformSource().isVirtualKeyDown = [](uint32_t vk) { return vk == VK_RSHIFT; };

    Send(WM_KEYDOWN, VK_SHIFT);
    // Keys wait for the back-end's update.
    EXPECT_FALSE(input.GetKey(303));
    UpdateInput(false);
    EXPECT_TRUE(input.GetKey(303));
    EXPECT_FALSE(input.GetKey(304));

    // Without a back-end a key message is dropped, not a crash.
    ShutdownInput();
    Send(WM_KEYDOWN, 'A');
    EXPECT_FALSE(input.GetKey(97));
}

TEST_F(InputMessagesTest, TypedUnitsBecomeTheInputString)
{
    struct Case
    {
        std::vector<uint16_t> units;
        std::string text;
    };
    const Case cases[] = {
        {{'a', 'b'}, "ab"},
        {{9}, ""},                 // tab moves focus, it is not text
        {{8}, "\x08"},             // backspace is kept for text fields
        {{10, 13}, "\n\r"},
        {{31, 1}, ""},
        {{0x00E9}, "\xC3\xA9"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"}, // one character outside the basic plane
        {{0xDE00}, ""},                         // a low half alone
        {{0xD83D, 'a'}, "a"},                   // a high half whose partner never came
        {{0xD83D, 0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    };
    InputManager& input = CreateInputManager();
    for (const Case& c : cases)
    {
        input.SetInputString("");
        for (uint16_t unit : c.units)
            EXPECT_FALSE(Send(WM_CHAR, unit));
        EXPECT_EQ(c.text, input.GetInputString()) << "first unit " << c.units[0];
    }
}

TEST_F(InputMessagesTest, MouseButtonsChangeKeyStateAtOnce)
{
    struct Case
    {
        uint32_t down;
        uint32_t up;
        WindowWParam wParam;
        int code;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, 0, 323},
        {WM_LBUTTONDBLCLK, WM_LBUTTONUP, 0, 323},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, 0, 324},
        {WM_RBUTTONDBLCLK, WM_RBUTTONUP, 0, 324},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, 0, 325},
        {WM_XBUTTONDOWN, WM_XBUTTONUP, WindowWParam(XBUTTON1) << 16, 326},
        {WM_XBUTTONDBLCLK, WM_XBUTTONUP, WindowWParam(XBUTTON2) << 16, 327},
    };
    InputManager& input = CreateInputManager();
    for (const Case& c : cases)
    {
        input.NextFrame();
        Send(c.down, c.wParam);
        EXPECT_TRUE(input.GetKeyDown(c.code)) << c.code;
        EXPECT_EQ(1, GetMouseCaptureCount());
        Send(c.up, c.wParam);
        EXPECT_TRUE(input.GetKeyUp(c.code)) << c.code;
        EXPECT_EQ(0, GetMouseCaptureCount());
    }

    // An extra button the message does not name changes nothing.
    input.NextFrame();
    Send(WM_XBUTTONDOWN, WindowWParam(3) << 16);
    EXPECT_FALSE(input.GetAnyKeyDown());
    EXPECT_EQ(0, GetMouseCaptureCount());
}

TEST_F(InputMessagesTest, CaptureIsCountedAndReleasedOnlyAtZero)
{
    CreateInputManager();
    // A release without a press goes below 0 without a release call.
    Send(WM_LBUTTONUP);
    EXPECT_EQ(-1, GetMouseCaptureCount());
    EXPECT_TRUE(CaptureCalls().empty());

    // The next press captures afresh.
    Send(WM_LBUTTONDOWN);
    EXPECT_EQ(1, GetMouseCaptureCount());
    Send(WM_RBUTTONDOWN);
    EXPECT_EQ(2, GetMouseCaptureCount());
    Send(WM_RBUTTONUP);
    Send(WM_LBUTTONUP);
    EXPECT_EQ(0, GetMouseCaptureCount());
    EXPECT_EQ(nullptr, GetMouseCaptureWindow());
    // Taking the capture always lets go of whatever held it first.
    EXPECT_EQ((std::vector<std::string>{"release", "set A", "release"}), CaptureCalls());

    // Another window takes the capture over.
    CaptureCalls().clear();
    Send(WM_LBUTTONDOWN, 0, 0, kWindowA);
    Send(WM_MBUTTONDOWN, 0, 0, kWindowB);
    EXPECT_EQ(kWindowB, GetMouseCaptureWindow());
    EXPECT_EQ(1, GetMouseCaptureCount());
    EXPECT_EQ((std::vector<std::string>{"release", "set A", "release", "set B"}), CaptureCalls());

    // Losing the capture forgets it without a release.
    CaptureCalls().clear();
    Send(WM_CAPTURECHANGED);
    EXPECT_EQ(nullptr, GetMouseCaptureWindow());
    EXPECT_EQ(0, GetMouseCaptureCount());
    EXPECT_TRUE(CaptureCalls().empty());
}

TEST_F(InputMessagesTest, OnlyTheWheelIsMarkedHandled)
{
    CreateInputManager();
    EXPECT_TRUE(Send(WM_MOUSEWHEEL, WindowWParam(120) << 16));
    const uint32_t others[] = {WM_MOUSEMOVE, WM_KEYDOWN, WM_CHAR, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEHWHEEL, WM_PAINT};
    for (uint32_t message : others)
        EXPECT_FALSE(Send(message, 'a')) << message;
}
} // namespace
