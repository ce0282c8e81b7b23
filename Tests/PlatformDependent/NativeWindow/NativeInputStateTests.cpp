// The live keyboard state and the mouse capture over a real X server: a private Xvfb, a window of
// the layer given the focus, and keys and pointer driven through the server with xdotool, so the
// state is the one the window system itself keeps.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/NativeWindow/NativeDisplay.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeMouseCapture.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/NativeWindow/NativeWindowClass.h"
#include "Tests/TestSupport/XvfbDisplay.h"

namespace inputstatetest
{
namespace
{
const char kClassName[] = "QuarnInputStateClass";

struct Received
{
    uint32_t message;
    WindowWParam wParam;
    WindowLParam lParam;
};
std::vector<Received> s_Received;

WindowResult RecordingProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    s_Received.push_back({message, wParam, lParam});
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

class NativeInputStateTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Display.reset(new testsupport::XvfbDisplay());
        if (!s_Display->IsRunning())
            return;
        unsetenv("SDL_VIDEODRIVER");
        setenv("DISPLAY", s_Display->GetName().c_str(), 1);
        s_VideoStarted = StartNativeVideo(kClassName);
    }
    static void TearDownTestSuite()
    {
        if (s_VideoStarted)
            StopNativeVideo();
        s_VideoStarted = false;
        unsetenv("DISPLAY");
        s_Display.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_Display->IsRunning()) << s_Display->GetError();
        ASSERT_TRUE(s_VideoStarted) << GetNativeWindowError();
        ASSERT_NE(0, RegisterNativeWindowClass(kClassName, &RecordingProcedure, 0));
        // At the screen's top left, so that a point beyond it is outside the window.
        m_Window = NativeWindow::Create(kClassName, "Input", WS_CAPTION | WS_SYSMENU, 200, 150);
        ASSERT_NE(nullptr, m_Window);
        m_Window->SetClientPosition(0, 0);
        m_Window->Show(true);
        m_XWindow = XUntilFound("xdotool search --onlyvisible --classname " + std::string(kClassName));
        ASSERT_FALSE(m_XWindow.empty());
        X("xdotool windowfocus --sync " + m_XWindow);
        ASSERT_TRUE(PumpUntil([&] { return m_Window->HasKeyboardFocus(); })) << "the window never got the focus";
        s_Received.clear();
    }

    void TearDown() override
    {
        ReleaseNativeMouseCapture();
        if (m_Window != nullptr)
            NativeWindow::Destroy(m_Window);
        m_Window = nullptr;
        PumpUntil([] { return false; }, 50);
        ForgetNativeMessages();
        UnregisterNativeWindowClass(kClassName);
    }

    static std::string X(const std::string& command)
    {
        return testsupport::RunWithDisplay(s_Display->GetName(), command);
    }
    // For a window the test has just shown: polled until the command finds it, then given up.
    static std::string XUntilFound(const std::string& command)
    {
        return testsupport::RunWithDisplayUntilFound(s_Display->GetName(), command, 30000);
    }

    // Dispatches messages until the condition holds; false when it still does not after the time.
    static bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 3000)
    {
        const uint32_t deadline = SDL_GetTicks() + static_cast<uint32_t>(milliseconds);
        for (;;)
        {
            NativeMessage message;
            while (PeekNativeMessage(message))
                DispatchNativeMessage(message);
            if (condition())
                return true;
            if (SDL_TICKS_PASSED(SDL_GetTicks(), deadline))
                return false;
            WaitForNativeMessage(10);
        }
    }

    static bool ReceivedMotionAt(int x, int y)
    {
        for (const Received& r : s_Received)
            if (r.message == WM_MOUSEMOVE && r.lParam == static_cast<WindowLParam>(MakeWordPair(x, y)))
                return true;
        return false;
    }

    static bool ReceivedMessage(uint32_t message)
    {
        for (const Received& r : s_Received)
            if (r.message == message)
                return true;
        return false;
    }

    static std::unique_ptr<testsupport::XvfbDisplay> s_Display;
    static bool s_VideoStarted;
    NativeWindow* m_Window = nullptr;
    std::string m_XWindow;
};
std::unique_ptr<testsupport::XvfbDisplay> NativeInputStateTest::s_Display;
bool NativeInputStateTest::s_VideoStarted = false;

TEST_F(NativeInputStateTest, EachModifierKeyReadsHeldExactlyWhileItIsDown)
{
    struct Case
    {
        const char* key;
        std::vector<uint32_t> held;
        std::vector<uint32_t> notHeld;
    };
    const Case cases[] = {
        {"Control_L", {VK_CONTROL, VK_LCONTROL}, {VK_RCONTROL, VK_MENU, VK_SHIFT}},
        {"Alt_L", {VK_MENU, VK_LMENU}, {VK_RMENU, VK_CONTROL}},
        {"Shift_L", {VK_SHIFT, VK_LSHIFT}, {VK_RSHIFT}},
        {"Super_L", {VK_LWIN}, {VK_RWIN, VK_CONTROL}},
        {"Num_Lock", {VK_NUMLOCK}, {VK_CAPITAL}},
    };
    auto allHeld = [](const std::vector<uint32_t>& keys, bool held) {
        for (uint32_t key : keys)
            if (IsNativeModifierKeyDown(key) != held)
                return false;
        return true;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        X(std::string("xdotool keydown ") + c.key);
        EXPECT_TRUE(PumpUntil([&] { return allHeld(c.held, true); }));
        EXPECT_TRUE(allHeld(c.notHeld, false));
        X(std::string("xdotool keyup ") + c.key);
        EXPECT_TRUE(PumpUntil([&] { return allHeld(c.held, false); }));
    }
    // xdotool presses the left key of a modifier with any right one, so the right keys are told
    // apart through the modifier state the window system keeps.
    const struct
    {
        SDL_Keymod state;
        uint32_t held;
        uint32_t notHeld;
    } sides[] = {{KMOD_RCTRL, VK_RCONTROL, VK_LCONTROL}, {KMOD_RSHIFT, VK_RSHIFT, VK_LSHIFT},
                 {KMOD_RALT, VK_RMENU, VK_LMENU}, {KMOD_RGUI, VK_RWIN, VK_LWIN}};
    for (const auto& side : sides)
    {
        SDL_SetModState(side.state);
        EXPECT_TRUE(IsNativeModifierKeyDown(side.held)) << side.held;
        EXPECT_FALSE(IsNativeModifierKeyDown(side.notHeld)) << side.notHeld;
    }
    SDL_SetModState(KMOD_NONE);

    // A key that is no modifier is never reported held.
    X("xdotool keydown a");
    PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(IsNativeModifierKeyDown('A'));
    X("xdotool keyup a");
}

TEST_F(NativeInputStateTest, CapsLockReadsHeldWhileDownNotWhileItsLockIsOn)
{
    X("xdotool keydown Caps_Lock");
    EXPECT_TRUE(PumpUntil([] { return IsNativeModifierKeyDown(VK_CAPITAL); }));
    X("xdotool keyup Caps_Lock");
    EXPECT_TRUE(PumpUntil([] { return !IsNativeModifierKeyDown(VK_CAPITAL); }));
    // The lock stays on after the key is let go; the key does not read held for it.
    EXPECT_NE(0, SDL_GetModState() & KMOD_CAPS);
    EXPECT_FALSE(IsNativeModifierKeyDown(VK_CAPITAL));
    X("xdotool key Caps_Lock");
    PumpUntil([] { return (SDL_GetModState() & KMOD_CAPS) == 0; });
}

TEST_F(NativeInputStateTest, ACapturedMouseKeepsReportingToTheWindowOutsideItUntilReleased)
{
    // Inside the window its motion arrives; outside it, uncaptured, it does not.
    X("xdotool mousemove 20 30");
    ASSERT_TRUE(PumpUntil([] { return ReceivedMotionAt(20, 30); }));
    X("xdotool mousemove 400 300");
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(ReceivedMotionAt(400, 300));

    ASSERT_TRUE(CaptureNativeMouse(m_Window)) << GetNativeWindowError();
    EXPECT_EQ(m_Window->GetID(), GetNativeMouseCaptureWindowID());
    X("xdotool mousemove 410 320");
    EXPECT_TRUE(PumpUntil([] { return ReceivedMotionAt(410, 320); }));

    ReleaseNativeMouseCapture();
    EXPECT_EQ(0u, GetNativeMouseCaptureWindowID());
    EXPECT_EQ(0u, SDL_GetWindowFlags(m_Window->GetSDLWindow()) & SDL_WINDOW_MOUSE_CAPTURE);
    s_Received.clear();
    X("xdotool mousemove 420 330");
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(ReceivedMotionAt(420, 330));
}

TEST_F(NativeInputStateTest, LosingTheFocusTakesTheCaptureAwayAndTheWindowHearsItFirst)
{
    ASSERT_TRUE(CaptureNativeMouse(m_Window)) << GetNativeWindowError();
    const std::string root = X("xdotool search --maxdepth 0 --name ''");
    ASSERT_FALSE(root.empty());
    X("xdotool windowfocus " + root);
    ASSERT_TRUE(PumpUntil([] { return ReceivedMessage(WM_KILLFOCUS); }));
    EXPECT_EQ(0u, GetNativeMouseCaptureWindowID());
    std::vector<uint32_t> order;
    for (const Received& r : s_Received)
        if (r.message == WM_CAPTURECHANGED || r.message == WM_ACTIVATE || r.message == WM_KILLFOCUS)
            order.push_back(r.message);
    EXPECT_EQ((std::vector<uint32_t>{WM_CAPTURECHANGED, WM_ACTIVATE, WM_KILLFOCUS}), order);

    // Without the focus the window cannot take the capture back.
    EXPECT_FALSE(CaptureNativeMouse(m_Window));
    EXPECT_EQ(0u, GetNativeMouseCaptureWindowID());
}

// A window drawn in software (the configuration dialog, its prompt) keeps the native window it was
// shown with: a click sent to that window after the first draw reaches the window procedure.
TEST_F(NativeInputStateTest, ASoftwareDrawnWindowKeepsItsNativeWindowAndHearsClicks)
{
    NativeWindow* drawn = NativeWindow::Create(kClassName, "Drawn", WS_CAPTION | WS_SYSMENU, 120, 80);
    ASSERT_NE(nullptr, drawn);
    drawn->SetClientPosition(300, 300);
    drawn->Show(true);
    const std::string shown = XUntilFound("xdotool search --onlyvisible --name '^Drawn$' | head -n 1");
    ASSERT_FALSE(shown.empty());

    SDL_Surface* surface = SDL_GetWindowSurface(drawn->GetSDLWindow());
    ASSERT_NE(nullptr, surface) << SDL_GetError();
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 128, 255));
    EXPECT_EQ(0, SDL_UpdateWindowSurface(drawn->GetSDLWindow())) << SDL_GetError();
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(shown, X("xdotool search --onlyvisible --name '^Drawn$' | head -n 1"));

    s_Received.clear();
    X("xdotool mousemove --sync --window " + shown + " 40 30 click 1");
    EXPECT_TRUE(PumpUntil([] { return ReceivedMessage(WM_LBUTTONDOWN); })) << "the click went nowhere";
    NativeWindow::Destroy(drawn);
}

// The window system wakes its own waits with an event sent from a second connection to its newest
// window; when that window is destroyed meanwhile (a closed prompt), the server answers BadWindow,
// and the process carries on. The event is sent from a child process, which exits by itself only
// when the answer did not end it.
TEST_F(NativeInputStateTest, AnEventSentToAWindowAlreadyDestroyedDoesNotEndTheProcess)
{
    NativeWindow* prompt = NativeWindow::Create(kClassName, "Gone", WS_CAPTION, 120, 80);
    ASSERT_NE(nullptr, prompt);
    prompt->Show(true);
    const std::string shown = XUntilFound("xdotool search --onlyvisible --name '^Gone$' | head -n 1");
    ASSERT_FALSE(shown.empty());
    const unsigned long gone = std::stoul(shown);
    NativeWindow::Destroy(prompt);
    ASSERT_TRUE(PumpUntil([&] { return X("xdotool search --name '^Gone$'").empty(); }));

    EXPECT_EXIT(
        {
            if (!testsupport::SendClientMessage(s_Display->GetName(), gone))
                std::_Exit(2);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
} // namespace inputstatetest
