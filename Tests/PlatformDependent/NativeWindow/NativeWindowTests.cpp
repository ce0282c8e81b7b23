// Window classes, windows and the message queue on the window system's headless ("offscreen")
// video driver: a window gets its class's procedure, messages reach it in order, and the player's
// own posts (quit, close requests, signals) wake the queue.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>

#include <cstdlib>
#include <vector>

#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeSignalBridge.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"

namespace
{
struct Received
{
    NativeWindow* window;
    uint32_t message;
    WindowWParam wParam;
};

// Global because a window procedure is a plain function with no way to reach the fixture. SetUp
// empties it, and tests that pump messages clear it again once those from the window's creation
// are drained.
std::vector<Received> s_Received;

WindowResult RecordingProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    // Recorded before the default handling runs: for WM_CLOSE that handling destroys the window,
    // which calls back in here with WM_DESTROY, so recording afterwards would reverse the two.
    s_Received.push_back({window, message, wParam});
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

WindowResult OtherProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    // Nothing is recorded or passed on to the default handling, so a result of 42 shows that this
    // procedure answered, and a WM_CLOSE sent here would not destroy the window.
    return 42;
}

class NativeWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Has to come before the video start, because SDL reads the variable when it initialises
        // video. The 1 replaces a driver already named in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(StartNativeVideo("QuarnTestClass")) << GetNativeWindowError();
    }
    static void TearDownTestSuite() { StopNativeVideo(); }

    void SetUp() override
    {
        s_Received.clear();
        ForgetNativeMessages();
    }
    void TearDown() override
    {
        // The results are ignored, since a test may have registered one class, both or neither. A
        // class with a living window is refused, so each test has to get rid of its windows before
        // it ends.
        UnregisterNativeWindowClass("Recording");
        UnregisterNativeWindowClass("Other");
    }

    // Takes and dispatches every message waiting.
    static void DispatchAll()
    {
        NativeMessage message;
        // Peeking returns false on an empty queue, where GetNativeMessage would block. A message
        // posted during a dispatch is still picked up by the next round.
        while (PeekNativeMessage(message))
            DispatchNativeMessage(message);
    }
};

TEST_F(NativeWindowTest, AClassIsRegisteredOnceAndLeavesOnlyWithoutWindows)
{
    const uint16_t atom = RegisterNativeWindowClass("Recording", &RecordingProcedure, 43);
    EXPECT_NE(0, atom);
    ASSERT_NE(nullptr, FindNativeWindowClass("Recording"));
    EXPECT_EQ(43u, FindNativeWindowClass("Recording")->style);

    // Refused: the same name again, no name, no procedure.
    EXPECT_EQ(0, RegisterNativeWindowClass("Recording", &OtherProcedure, 0));
    EXPECT_EQ("Class already exists.", GetNativeWindowError());
    EXPECT_EQ(0, RegisterNativeWindowClass("", &OtherProcedure, 0));
    EXPECT_EQ(0, RegisterNativeWindowClass("Other", nullptr, 0));

    NativeWindow* window = NativeWindow::Create("Recording", "title", WS_CAPTION, 320, 240);
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(UnregisterNativeWindowClass("Recording"));
    NativeWindow::Destroy(window);
    EXPECT_TRUE(UnregisterNativeWindowClass("Recording"));
    EXPECT_FALSE(UnregisterNativeWindowClass("Recording"));
    EXPECT_EQ(nullptr, FindNativeWindowClass("Recording"));

    // Registered again: a new atom.
    EXPECT_NE(atom, RegisterNativeWindowClass("Recording", &RecordingProcedure, 43));
}

TEST_F(NativeWindowTest, AWindowGetsItsClassProcedureAndIsMadeHiddenAtItsSize)
{
    ASSERT_NE(0, RegisterNativeWindowClass("Recording", &RecordingProcedure, 0));
    ASSERT_NE(0, RegisterNativeWindowClass("Other", &OtherProcedure, 0));
    EXPECT_EQ(nullptr, NativeWindow::Create("Missing", "", WS_CAPTION, 320, 240));
    EXPECT_EQ("Cannot find window class.", GetNativeWindowError());

    NativeWindow* recording = NativeWindow::Create("Recording", "R\xc3\xa9", WS_CAPTION, 320, 240);
    NativeWindow* other = NativeWindow::Create("Other", "", WS_POPUP, 100, 50);
    ASSERT_NE(nullptr, recording);
    ASSERT_NE(nullptr, other);
    EXPECT_FALSE(recording->IsVisible());
    int32_t width = 0;
    int32_t height = 0;
    recording->GetClientSize(width, height);
    EXPECT_EQ(320, width);
    EXPECT_EQ(240, height);
    EXPECT_EQ("R\xc3\xa9", recording->GetTitle());
    // A title that is no UTF-8 is refused and the old one stays.
    EXPECT_FALSE(recording->SetTitle("bad \xff name"));
    EXPECT_EQ("R\xc3\xa9", recording->GetTitle());

    EXPECT_EQ(42, other->SendMessage(WM_PAINT, 0, 0));
    EXPECT_EQ(0, recording->SendMessage(WM_PAINT, 0, 0));
    EXPECT_EQ(1, recording->SendMessage(WM_ERASEBKGND, 0, 0));
    // SendMessage calls the procedure directly, with no pumping in between. Exactly two entries
    // also show that creating the window sent nothing through its procedure and that the other
    // window's WM_PAINT did not land here.
    ASSERT_EQ(2u, s_Received.size());
    EXPECT_EQ(recording, s_Received[0].window);

    // The default handling of a close destroys the window, which hears WM_DESTROY first.
    s_Received.clear();
    // Taken while the window exists, because the pointer may not be used after the close.
    const uint32_t id = recording->GetID();
    recording->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_EQ(2u, s_Received.size());
    EXPECT_EQ(static_cast<uint32_t>(WM_CLOSE), s_Received[0].message);
    EXPECT_EQ(static_cast<uint32_t>(WM_DESTROY), s_Received[1].message);
    EXPECT_EQ(nullptr, NativeWindow::FromID(id));
    NativeWindow::Destroy(other);
}

TEST_F(NativeWindowTest, InjectedEventsAndPostedMessagesArriveInOrder)
{
    ASSERT_NE(0, RegisterNativeWindowClass("Recording", &RecordingProcedure, 0));
    NativeWindow* window = NativeWindow::Create("Recording", "", WS_CAPTION, 320, 240);
    ASSERT_NE(nullptr, window);
    DispatchAll();
    s_Received.clear();

    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = window->GetID();
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // One event, but two messages: the loss of focus becomes WM_ACTIVATE and then WM_KILLFOCUS, so
    // the loop below takes three messages from two posts.
    ASSERT_EQ(1, SDL_PushEvent(&focus));
    PostNativeCloseRequest(window->GetID());
    // GetNativeMessage returns false for the quit, which ends the loop below, yet it still fills
    // in the message, so the exit code 3 can be read from wParam afterwards.
    PostNativeQuitMessage(3);

    std::vector<uint32_t> taken;
    NativeMessage message;
    while (GetNativeMessage(message))
    {
        taken.push_back(message.message);
        DispatchNativeMessage(message);
    }
    EXPECT_EQ(static_cast<uint32_t>(WM_QUIT), message.message);
    EXPECT_EQ(3u, message.wParam);
    EXPECT_EQ((std::vector<uint32_t>{WM_ACTIVATE, WM_KILLFOCUS, WM_CLOSE}), taken);
    // The close request's default handling destroyed the window.
    EXPECT_EQ(nullptr, NativeWindow::FromID(focus.window.windowID));
}

TEST_F(NativeWindowTest, ASignalBecomesTheWindowsCloseRequestAndWakesAWait)
{
    ASSERT_NE(0, RegisterNativeWindowClass("Recording", &RecordingProcedure, 0));
    NativeWindow* window = NativeWindow::Create("Recording", "", WS_CAPTION, 320, 240);
    ASSERT_NE(nullptr, window);
    DispatchAll();
    s_Received.clear();
    ASSERT_TRUE(StartNativeSignalBridge(window->GetID()));

    struct sigaction action = {};
    action.sa_handler = [](int) { PostCloseRequestFromSignal(); };
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));
    // Returns only after the handler has run on this thread, so the previous action can be put
    // back at once.
    raise(SIGUSR1);
    sigaction(SIGUSR1, &previous, nullptr);

    // Blocks until the bridge's thread has put the request in the queue.
    NativeMessage message;
    ASSERT_TRUE(GetNativeMessage(message));
    EXPECT_EQ(static_cast<uint32_t>(WM_CLOSE), message.message);
    // The message is taken but not dispatched, so its default handling does not destroy the
    // window. The test does that itself, after stopping the bridge that posts to this window.
    EXPECT_EQ(window->GetID(), message.windowID);
    StopNativeSignalBridge();
    EXPECT_FALSE(IsNativeSignalBridgeRunning());
    NativeWindow::Destroy(window);
}
} // namespace
