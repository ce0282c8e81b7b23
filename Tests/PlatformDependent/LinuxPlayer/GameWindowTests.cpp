// The game window's procedure and the message loop around it, in this process on the window
// system's headless video driver, with events injected into its queue: pause on deactivation
// after exactly one more frame, the Alt+Enter toggle, swallowed system commands, the title rule.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "PlatformDependent/LinuxPlayer/GameWindow.h"
#include "PlatformDependent/LinuxPlayer/PlayerInputServices.h"
#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/InputMessages.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "PlatformDependent/Posix/RealtimeClock.h"

namespace
{
// The engine's classes with the input and settings-manager classes provided, so that a frame runs
// with no game loaded (no managers, no objects).
void StartHeadlessEngineWithInputAndSettings()
{
    // Google Test runs the suite's setup and its tests on the same thread, so marking it here
    // holds for the tests too.
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideInputClasses();
    ProvideSettingsManagerClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    Object::RunClassInitializers();
}

// Frames are counted where PlayerLoop calls out once per frame and a repaint does not.
std::atomic<int> s_Frames{0};
// A plain function pointer, so the lambdas assigned to it can't capture anything and reach their
// data through statics. It receives the frame's number, starting at 1.
void (*s_OnFrame)(int frame) = nullptr;

// Installed as updateWebStreams in SetUp. It increments first and passes on that same value, so
// the callback sees each number once.
void CountFrame()
{
    const int frame = ++s_Frames;
    if (s_OnFrame != nullptr)
        s_OnFrame(frame);
}

// SDL copies the event into its queue, so a local variable is enough. SDL_PushEvent may be called
// from other threads, which the reactivating thread below relies on.
void PushWindowEvent(uint32_t windowID, SDL_WindowEventID id)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowID;
    event.window.event = id;
    SDL_PushEvent(&event);
}

// Records the full-screen switches the window asks for.
class RecordingScreenManager : public ScreenManager
{
public:
    // Keeps only the flag and the count, and reports success. IsFullScreen then returns the last
    // requested state, which lets a second toggle go the other way.
    bool SetResolution(int width, int height, bool fullScreen, int preferredRefreshRate) override
    {
        ++switches;
        m_FullScreen = fullScreen;
        return true;
    }
    bool IsFullScreen() const override { return m_FullScreen; }

    int switches = 0;

private:
    bool m_FullScreen = false;
};

// Video is started once for the suite, while the window, its class and the two settings managers
// are made anew for each test.
class GameWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        StartHeadlessEngineWithInputAndSettings();
        // SDL reads this variable when video starts, so it is set before StartNativeVideo. The
        // last argument, 1, replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(StartNativeVideo(kGameWindowClassName)) << GetNativeWindowError();
    }
    static void TearDownTestSuite() { StopNativeVideo(); }

    void SetUp() override
    {
        ResetPlayerShellForTests();
        ResetApplicationStateForTests();
        // Messages left over from an earlier test must not reach the new window.
        ForgetNativeMessages();
        s_Frames = 0;
        s_OnFrame = nullptr;
        GetPlayerLoopServices().updateWebStreams = &CountFrame;
        // The class connects GameWindowProc to the window, so it is registered before the window
        // is created; TearDown goes the other way and destroys the window first.
        ASSERT_NE(0, RegisterPlayerWindowClass(kGameWindowClassName, &GameWindowProc, kGameWindowClassStyle));
        m_Window = CreateGameWindow();
        ASSERT_NE(nullptr, m_Window);
        PlayerShellState& shell = GetPlayerShell();
        shell.messagePump = &m_Pump;
        shell.running = true;
        SetScreenManager(&m_Screen);
        // Pausing asks the build and player settings (run in background: off).
        for (int slot : {kBuildSettingsSlot, kPlayerSettingsSlot})
        {
            Object* manager = CreateObjectOfClass(slot == kBuildSettingsSlot ? BuildSettings::kClassID
                                                                             : PlayerSettings::kClassID);
            ASSERT_NE(nullptr, manager);
            GetGameManagerTable().managers[slot] = static_cast<GameManager*>(manager);
            // Instance IDs are kept instead of pointers; TearDown looks the objects up again to
            // delete them.
            m_Managers.push_back(manager->GetInstanceID());
        }
    }

    void TearDown() override
    {
        for (int32_t id : m_Managers)
            DeleteObject(FindObjectByInstanceID(id));
        GetGameManagerTable().managers[kBuildSettingsSlot] = nullptr;
        GetGameManagerTable().managers[kPlayerSettingsSlot] = nullptr;
        // The screen manager is a member of the fixture, so the global pointer to it is cleared
        // before the fixture goes away.
        SetScreenManager(nullptr);
        GetPlayerLoopServices().updateWebStreams = nullptr;
        if (GetPlayerShell().mainWindow != nullptr)
            NativeWindow::Destroy(GetPlayerShell().mainWindow);
        UnregisterPlayerWindowClass(kGameWindowClassName);
        ForgetNativeMessages();
        ResetPlayerShellForTests();
        ResetApplicationStateForTests();
    }

    NativeWindow* m_Window = nullptr;
    std::vector<int32_t> m_Managers;
    WindowMessagePump m_Pump;
    RecordingScreenManager m_Screen;
};

// Statics, because the frame callbacks can't capture. The paused count is atomic as another thread
// writes it, and -1 means that it was not taken.
std::atomic<uint32_t> s_WindowID{0};
std::atomic<int> s_FramesWhilePaused{-1};
std::thread* s_Reactivator = nullptr;

// Frame 3 queues the focus loss, frame 4 is the one more frame and starts the thread, and the loop
// then blocks. After 150 ms the thread notes the count, 4, and wakes the loop; frames 5 and 6
// follow and frame 6 quits. The wake-up is started from frame 4, so without that frame the loop
// would block with nothing to end it.
TEST_F(GameWindowTest, DeactivationRunsExactlyOneMoreFrameThenNoneUntilReactivated)
{
    s_WindowID = m_Window->GetID();
    s_FramesWhilePaused = -1;
    s_OnFrame = [](int frame) {
        if (frame == 3)
        {
            PushWindowEvent(s_WindowID, SDL_WINDOWEVENT_FOCUS_LOST);
        }
        else if (frame == 4)
        {
            // The loop is about to block: a while later the frames are counted and the window is
            // activated again.
            s_Reactivator = new std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                // Read before the activation is queued, so no resumed frame can slip into the
                // count.
                s_FramesWhilePaused = s_Frames.load();
                PushWindowEvent(s_WindowID, SDL_WINDOWEVENT_FOCUS_GAINED);
            });
        }
        else if (frame == 6)
        {
            // The code given here is what RunMessageLoop returns.
            PostPlayerQuitMessage(7);
        }
    };
    EXPECT_EQ(7, RunMessageLoop(m_Pump, &GetRealtimeSeconds));
    ASSERT_NE(nullptr, s_Reactivator);
    // The thread object must be joined before it is deleted; deleting a joinable std::thread ends
    // the process.
    s_Reactivator->join();
    delete s_Reactivator;
    s_Reactivator = nullptr;

    EXPECT_EQ(4, s_FramesWhilePaused.load()) << "one frame after the deactivation, then none while paused";
    EXPECT_EQ(6, s_Frames.load());
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
    EXPECT_TRUE(GetPlayerShell().windowActive);
}

// The focus is lost at frame 2, yet the loop reaches frame 20. windowActive being false at the end
// proves that the deactivation was handled and not merely missed.
TEST_F(GameWindowTest, RunningInTheBackgroundKeepsTheFramesComingWhenDeactivated)
{
    SetRunInBackground(true);
    ASSERT_TRUE(GetRunInBackground());
    s_WindowID = m_Window->GetID();
    s_OnFrame = [](int frame) {
        if (frame == 2)
            PushWindowEvent(s_WindowID, SDL_WINDOWEVENT_FOCUS_LOST);
        if (frame == 20)
            PostPlayerQuitMessage(0);
    };
    EXPECT_EQ(0, RunMessageLoop(m_Pump, &GetRealtimeSeconds));
    EXPECT_EQ(20, s_Frames.load());
    EXPECT_FALSE(GetPlayerShell().windowActive);
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
}

TEST_F(GameWindowTest, AltEnterTogglesFullScreenOncePerPress)
{
    // As in Win32, the low bits hold the repeat count (1), the context bit says Alt is down, and
    // the previous-state bit marks an automatic repeat of a key already held. Only a message
    // without that last bit toggles.
    const WindowLParam press = 1 | kKeyContextBit;
    const WindowLParam repeat = press | kKeyPreviousStateBit;
    EXPECT_EQ(0, m_Window->SendMessage(WM_SYSKEYDOWN, VK_RETURN, press));
    EXPECT_TRUE(m_Screen.IsFullScreen());
    EXPECT_EQ(0, m_Window->SendMessage(WM_SYSKEYDOWN, VK_RETURN, repeat));
    EXPECT_EQ(0, m_Window->SendMessage(WM_SYSKEYDOWN, VK_RETURN, repeat));
    EXPECT_EQ(1, m_Screen.switches);
    EXPECT_EQ(0, m_Window->SendMessage(WM_SYSKEYDOWN, VK_RETURN, press));
    EXPECT_FALSE(m_Screen.IsFullScreen());
    EXPECT_EQ(2, m_Screen.switches);
    // Alt with another key is no toggle.
    m_Window->SendMessage(WM_SYSKEYDOWN, 'A', press);
    EXPECT_EQ(2, m_Screen.switches);
}

TEST_F(GameWindowTest, SystemCommandsForTheMenuTheScreenSaverAndPowerAreSwallowed)
{
    struct Case
    {
        WindowWParam command;
        bool swallowed;
    };
    // The low four bits of a system command belong to the system, so SC_MONITORPOWER | 0x2 must
    // still be recognised as the power command.
    const Case cases[] = {{SC_KEYMENU, true}, {SC_SCREENSAVE, true}, {SC_MONITORPOWER | 0x2, true}, {SC_CLOSE, false}};
    for (const Case& c : cases)
    {
        int reached = 0;
        static int* s_Reached = nullptr;
        // The lambda can't capture, so it counts through this static pointer. The counter is a new
        // local in each round and the pointer is set again each time.
        s_Reached = &reached;
        GetGameWindowInputSeams().processInputMessage = [](NativeWindow*, uint32_t message, WindowWParam,
                                                           WindowLParam, bool& handled) -> WindowResult {
            if (message == WM_SYSCOMMAND)
                ++*s_Reached;
            return 0;
        };
        // Both outcomes return 0, so only the count tells a swallowed command from one passed on
        // to input handling.
        EXPECT_EQ(0, m_Window->SendMessage(WM_SYSCOMMAND, c.command, 0));
        EXPECT_EQ(c.swallowed ? 0 : 1, reached) << std::hex << c.command;
        // Removed while the counter still exists, as s_Reached points to a local of this round.
        GetGameWindowInputSeams().processInputMessage = nullptr;
    }
    // A nonzero answer tells the system that the background needs no further erasing.
    EXPECT_EQ(1, m_Window->SendMessage(WM_ERASEBKGND, 0, 0));
}

TEST_F(GameWindowTest, InstalledInputServicesRouteMouseMessagesToTheCaptureAndTheGUIQueue)
{
    InstallPlayerInputServices();
    GetGUIEventDispatcher().Clear();
    ForgetMouseCapture();

    // The second press of a double click arrives as its own message. It takes the capture like a
    // normal press and is queued as a mouse-down with a click count of 2.
    GameWindowProc(m_Window, WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    EXPECT_EQ(1, GetMouseCaptureCount());
    EXPECT_EQ(m_Window, GetMouseCaptureWindow());
    GameWindowProc(m_Window, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(0, GetMouseCaptureCount());
    // The wheel is answered by the input handling and never reaches default processing.
    EXPECT_EQ(0, GameWindowProc(m_Window, WM_MOUSEWHEEL, WindowWParam(kWheelDelta) << 16, 0));

    const std::vector<GUIInputEvent>& queued = GetGUIEventDispatcher().GetQueuedEvents();
    ASSERT_EQ(3u, queued.size());
    EXPECT_EQ(GUIInputEvent::kMouseDown, queued[0].type);
    EXPECT_EQ(2, queued[0].clickCount);
    EXPECT_EQ(GUIInputEvent::kMouseUp, queued[1].type);
    EXPECT_EQ(GUIInputEvent::kScrollWheel, queued[2].type);
    // One notch, kWheelDelta in the high word, becomes -3: the sign is turned and a notch counts
    // as three.
    EXPECT_EQ(-3.0f, queued[2].delta[1]);

    // TearDown does not touch these process-wide hooks, so the test empties them itself; otherwise
    // later tests would run with the input services still installed.
    GetGameWindowInputSeams() = GameWindowInputSeams();
    GetInputPlatformSource() = InputPlatformSource();
    SetInputBackendListReader(nullptr);
    SetInputBackendFactory("RawInput", nullptr);
    SetInputBackendFactory("DirectInput", nullptr);
    SetGUIScreenHeightSource(nullptr);
    GetMouseCaptureSource() = MouseCaptureSource();
    GetGUIEventDispatcher().Clear();
    ForgetMouseCapture();
}

// Either side's key sets the same flag, and the Windows keys count as the command modifier.
TEST_F(GameWindowTest, InstalledInputServicesGiveGUIEventsEveryHeldModifierKey)
{
    InstallPlayerInputServices();
    struct Case
    {
        const char* description;
        uint16_t held;
        int32_t modifiers;
    };
    const Case cases[] = {
        {"none", KMOD_NONE, 0},
        {"left control", KMOD_LCTRL, GUIInputEvent::kControl},
        {"right control and left shift", KMOD_RCTRL | KMOD_LSHIFT, GUIInputEvent::kControl | GUIInputEvent::kShift},
        {"right alt", KMOD_RALT, GUIInputEvent::kAlt},
        {"left windows key", KMOD_LGUI, GUIInputEvent::kCommand},
        {"right windows key", KMOD_RGUI, GUIInputEvent::kCommand},
        {"all four", KMOD_LCTRL | KMOD_RSHIFT | KMOD_LALT | KMOD_RGUI,
         GUIInputEvent::kControl | GUIInputEvent::kShift | GUIInputEvent::kAlt | GUIInputEvent::kCommand},
        // The locks being on is not their keys being held.
        {"caps and num lock on", KMOD_CAPS | KMOD_NUM, 0},
    };
    for (const Case& c : cases)
    {
        // Emptied in each round, so the single event checked below belongs to this case.
        GetGUIEventDispatcher().Clear();
        SDL_SetModState(static_cast<SDL_Keymod>(c.held));
        // The low word of the message holds no key flags, so the modifiers can only come from the
        // keyboard state set just before.
        GameWindowProc(m_Window, WM_MOUSEWHEEL, WindowWParam(kWheelDelta) << 16, 0);
        const std::vector<GUIInputEvent>& queued = GetGUIEventDispatcher().GetQueuedEvents();
        ASSERT_EQ(1u, queued.size()) << c.description;
        EXPECT_EQ(c.modifiers, queued[0].modifiers) << c.description;
    }
    // SDL keeps this state for the whole process, so it is cleared for the tests that follow.
    SDL_SetModState(KMOD_NONE);

    GetGameWindowInputSeams() = GameWindowInputSeams();
    GetInputPlatformSource() = InputPlatformSource();
    SetInputBackendListReader(nullptr);
    SetInputBackendFactory("RawInput", nullptr);
    SetInputBackendFactory("DirectInput", nullptr);
    SetGUIScreenHeightSource(nullptr);
    GetMouseCaptureSource() = MouseCaptureSource();
    GetGUIEventDispatcher().Clear();
}

TEST(GameWindowTitleTest, ANameThatIsNoUTF8OrTooLongGivesAnEmptyTitle)
{
    struct Case
    {
        std::string name;
        std::string title;
    };
    // 999 characters still pass. One more gives an empty title, not a shortened one.
    const std::string longest(999, 'n');
    const Case cases[] = {
        {"Courtyard", "Courtyard"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"Caf\xe9", ""},        // Latin-1, not UTF-8
        {"\xed\xa0\x80", ""},   // an encoded surrogate
        {longest, longest},
        {longest + "n", ""},
        // 500 characters outside the basic plane: 1000 UTF-16 units, one too many.
        {[] { std::string s; for (int i = 0; i < 500; ++i) s += "\xf0\x9f\x98\x80"; return s; }(), ""},
    };
    // Names here reach 2000 bytes (500 x 4), so a failure prints only the first 20.
    for (const Case& c : cases)
        EXPECT_EQ(c.title, MakeGameWindowTitle(c.name)) << c.name.substr(0, 20);
}
} // namespace
