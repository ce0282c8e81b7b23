/*
 * Checks ScreenManagerWin by what it asks of its surroundings when the display mode, the window or
 * the cursor changes. Calls to the graphics and input services land in one shared trace, calls to
 * the display system in m_System.calls, and saved modes in an in-memory preference store; the
 * tests compare these records with the expected order and values. Most tests call Screen() for a
 * manager on a chosen kind of device, then Switch(), or a request followed by
 * ApplyPendingChanges(). The services, the trace and the capability flags are process-wide, so the
 * fixture sets them up and puts them back around each test.
 */
#include "PlatformDependent/LinuxPlayer/ScreenManagerWin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "Runtime/GfxDevice/GfxDeviceResources.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/ScriptedDisplaySystem.h"
#include "Tests/TestSupport/LogCapture.h"

using screentest::GameWindow;
using screentest::ScriptedDisplaySystem;
using screentest::SettingsAt;

namespace
{
// These must match the keys the manager writes, letter for letter; with a different key
// SavedPreferences() would read its -1 default.
const char kWidthPreference[] = "Screenmanager Resolution Width";
const char kHeightPreference[] = "Screenmanager Resolution Height";
const char kFullScreenPreference[] = "Screenmanager Is Fullscreen mode";

// What the renderer, the contexts and the input back-end were told, in order.
std::vector<std::string>& Trace()
{
    // Built on first use and kept until the process ends, so entries of one test would reach the
    // next if the fixture did not clear them.
    static std::vector<std::string> trace;
    return trace;
}
// The results the recording services report. The lambdas read them when called, so a test can
// change them after the services are installed and the manager is built.
bool s_ContextCreated = true;
bool s_DeviceCreated = true;

void InstallRecordingServices()
{
    // Sets members one by one on the shared struct; a member not named here keeps the value the
    // preceding reset gave it.
    ScreenGraphicsServices& services = GetScreenGraphicsServices();
    services.releaseD3D9DynamicResources = [] { Trace().push_back("releaseD3D9DynamicResources"); };
    services.initializeOrResetD3D9Device = [](const ScreenDeviceRequest& request, ScreenBuffers& buffers) {
        Trace().push_back("initializeOrResetD3D9Device " + std::to_string(request.width) + "x" +
                          std::to_string(request.height));
        // Filled in even when the call reports failure. The Direct3D test turns these values into
        // bytes per pixel: (2 + 3) x 2 + 4 = 14.
        buffers = {2, 4, 3, 2};
        return s_DeviceCreated;
    };
    // Both entries share one recorder, so creating a Direct3D 11 swap chain also appears in the
    // trace as initializeOrResetD3D9Device.
    services.createD3D11SwapChain = services.initializeOrResetD3D9Device;
    services.releaseWindowGraphicsContext = [] { Trace().push_back("releaseWindowGraphicsContext"); };
    services.activateMasterGraphicsContext = [] { Trace().push_back("activateMasterGraphicsContext"); };
    services.createWindowGraphicsContext = [](NativeWindow* window, int32_t width, int32_t height,
                                              int32_t antiAliasing, ScreenBuffers& buffers) {
        Trace().push_back("createWindowGraphicsContext " + std::to_string(width) + "x" + std::to_string(height));
        buffers = {4, 4, 4, 0};
        return s_ContextCreated;
    };
    services.setRenderWindowRect = [](float x, float y, float width, float height) {
        // The casts drop fractions, so a rectangle that is off by less than one pixel can look the
        // same in the trace.
        Trace().push_back("setRenderWindowRect " + std::to_string(static_cast<int>(x)) + "," +
                          std::to_string(static_cast<int>(y)) + "," + std::to_string(static_cast<int>(width)) + "," +
                          std::to_string(static_cast<int>(height)));
    };
    services.setInputWindow = [](NativeWindow* window) {
        Trace().push_back(window == GameWindow() ? "setInputWindow game" : "setInputWindow other");
    };
    services.setInputActive = [](bool active) { Trace().push_back(active ? "setInputActive true" : "setInputActive false"); };

    // These write to the same trace as the screen services, which is what lets a test check
    // releases and reloads against the creation of the context or device.
    GfxResourceServices& resources = GetGfxResourceServices();
    resources.releaseAllRenderTextures = [] { Trace().push_back("releaseAllRenderTextures"); };
    resources.reloadAllTextures = [] { Trace().push_back("reloadAllTextures"); };
    resources.reloadAllShaders = [] { Trace().push_back("reloadAllShaders"); };
}

class ScreenManagerWinTest : public ::testing::Test
{
protected:
    // The resets come before InstallRecordingServices(), which they would otherwise undo.
    ScreenManagerWinTest()
    {
        ResetFatalErrorStateForTests();
        ResetScreenGraphicsServices();
        ResetGfxResourceServices();
        Trace().clear();
        s_ContextCreated = true;
        s_DeviceCreated = true;
        InstallRecordingServices();
        // The global preferences now point into this fixture, so the destructor has to detach the
        // store before m_Prefs is destroyed.
        PlayerPrefs::SetStore(&m_Prefs);
        m_System.settings = SettingsAt({{800, 600}, {1024, 768}, {1280, 1024}});
    }
    ~ScreenManagerWinTest() override
    {
        // Individual tests set these flags. Clearing them here also covers a test that a failed
        // ASSERT left early.
        gGraphicsCaps.gl.forceWindowed = false;
        gGraphicsCaps.gl.noFullscreenToggle = false;
        // This body runs before the members are destroyed, so m_Screen's destructor already meets
        // the detached store and the reset services.
        PlayerPrefs::SetStore(nullptr);
        ResetGfxResourceServices();
        ResetScreenGraphicsServices();
        ResetFatalErrorStateForTests();
    }

    // A screen manager with the game window, on a device of that kind.
    ScreenManagerWin& Screen(GfxDeviceRenderer renderer)
    {
        // Takes the old objects down from user to used: the manager, the current-device scope,
        // then the device. Without these resets, reset(new ...) would build each replacement
        // before deleting its predecessor, and two device scopes would overlap. A second call in
        // one test therefore invalidates the reference the first one returned.
        m_Screen.reset();
        m_CurrentDevice.reset();
        m_Device.reset(new RecordingGfxDevice(renderer));
        m_CurrentDevice.reset(new ScopedCurrentGfxDevice(*m_Device));
        m_Screen.reset(new ScreenManagerWin(&m_System));
        m_Screen->SetWindow(GameWindow());
        return *m_Screen;
    }
    // Switches through m_Screen, so Screen() must have been called first. What the switch prints
    // is swallowed to keep it out of the test output; googletest allows one stdout capture at a
    // time, so this must not be called while another is open.
    bool Switch(int width, int height, bool fullScreen, int refreshRate = 0)
    {
        testing::internal::CaptureStdout();
        const bool switched = m_Screen->SetResolution(width, height, fullScreen, refreshRate);
        testing::internal::GetCapturedStdout();
        return switched;
    }
    std::vector<int> SavedPreferences() const
    {
        // A key that was never written reads as -1, which tells "nothing saved" ({-1, -1, -1})
        // from a saved window, whose last value is 0.
        return {m_Prefs.GetInt(kWidthPreference, -1), m_Prefs.GetInt(kHeightPreference, -1),
                m_Prefs.GetInt(kFullScreenPreference, -1)};
    }

    // Declaration order matters: members are destroyed in reverse, so the manager goes first, then
    // the device scope, the device, and last the store and the display system the manager was
    // given.
    ScriptedDisplaySystem m_System;
    MemoryPlayerPrefsStore m_Prefs;
    std::unique_ptr<RecordingGfxDevice> m_Device;
    std::unique_ptr<ScopedCurrentGfxDevice> m_CurrentDevice;
    std::unique_ptr<ScreenManagerWin> m_Screen;
};
} // namespace

TEST_F(ScreenManagerWinTest, AnOpenGLSwitchRebuildsTheContextAndTellsRendererInputDeviceAndPreferences)
{
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    EXPECT_EQ(640, screen.GetWidth()) << "the window's client size until the first switch";
    EXPECT_FALSE(screen.IsModeSet());

    ASSERT_TRUE(Switch(1024, 768, true));

    // The order is the point: render textures are released while the old context still exists, and
    // textures and shaders are reloaded once the new one has been created. Input and the viewport
    // follow when the renderer is ready.
    EXPECT_EQ((std::vector<std::string>{
                  "releaseAllRenderTextures",
                  "releaseWindowGraphicsContext",
                  "activateMasterGraphicsContext",
                  "createWindowGraphicsContext 1024x768",
                  "reloadAllTextures",
                  "reloadAllShaders",
                  "setInputWindow game",
                  "setInputActive true",
                  "setRenderWindowRect 0,0,1024,768",
              }),
              Trace());
    EXPECT_TRUE(screen.IsModeSet());
    EXPECT_TRUE(screen.IsFullScreen());
    // The device was made by Screen(), so these counts cover exactly one switch.
    EXPECT_EQ(1, m_Device->Count(GfxCall::InvalidateState));
    EXPECT_EQ(1, m_Device->Count(GfxCall::SetInvertProjectionMatrix));
    EXPECT_FALSE(m_Device->GetInvertProjectionMatrix());
    EXPECT_EQ(1024, m_Device->GetFrameStats().GetMemory().backBufferWidth);
    EXPECT_EQ(768, m_Device->GetFrameStats().GetMemory().backBufferHeight);
    EXPECT_EQ((std::vector<int>{1024, 768, 1}), SavedPreferences());

    // The same size in a window, with the focus elsewhere: the input back-end follows the window,
    // which takes the focus; the preferences and the viewport are rewritten.
    m_System.focused = false;
    Trace().clear();
    // Width and height do not change in the next switch, so without emptying the store the old
    // values could pass for newly written ones.
    m_Prefs.DeleteAll();
    ASSERT_TRUE(Switch(1024, 768, false));
    // Just the tail is compared. With the focus elsewhere no setInputActive stands between these
    // two entries, unlike in the first switch.
    EXPECT_EQ((std::vector<std::string>{"setInputWindow game", "setRenderWindowRect 0,0,1024,768"}),
              std::vector<std::string>(Trace().end() - 2, Trace().end()));
    // The display system's calls were not cleared in between, so one focus request is the total
    // for both switches.
    EXPECT_EQ(1u, m_System.CallsStartingWith("SetKeyboardFocus").size());
    EXPECT_EQ((std::vector<int>{1024, 768, 0}), SavedPreferences());

    // No change between window and full screen: the input back-end is left alone.
    Trace().clear();
    ASSERT_TRUE(Switch(800, 600, false));
    EXPECT_EQ(0, std::count(Trace().begin(), Trace().end(), "setInputWindow game"));
    EXPECT_EQ((std::vector<int>{800, 600, 0}), SavedPreferences());
}

TEST_F(ScreenManagerWinTest, Direct3DSwitchesReleaseFirstAndReportTheirBuffers)
{
    // An adapter that lists no modes leaves the desktop's.
    ScreenManagerWin& screen = Screen(kGfxRendererD3D9);
    ASSERT_TRUE(Switch(1280, 1024, true));
    // Direct3D 9 cannot reset a device while resources in its default pool are alive, so both
    // releases have to precede the reset. Unlike the OpenGL switch, no reload of textures or
    // shaders follows.
    EXPECT_EQ((std::vector<std::string>{
                  "releaseD3D9DynamicResources",
                  "releaseAllRenderTextures",
                  "initializeOrResetD3D9Device 1920x1080",
                  "setInputWindow game",
                  "setInputActive true",
                  "setRenderWindowRect 0,0,1920,1080",
              }),
              Trace());
    EXPECT_TRUE(screen.IsFullScreen());
    EXPECT_EQ(2, m_Device->GetFrameStats().GetMemory().antialiasingSamples);
    // (colour 2 + depth 3) x 2 samples + front 4 bytes per pixel.
    EXPECT_EQ(int64_t(1920) * 1080 * 14, m_Device->GetFrameStats().GetMemory().backBufferBytes);

    // Direct3D 11 releases nothing itself first.
    Screen(kGfxRendererD3D11);
    Trace().clear();
    ASSERT_TRUE(Switch(800, 600, false));
    EXPECT_EQ("initializeOrResetD3D9Device 800x600", Trace().front());
}

TEST_F(ScreenManagerWinTest, ANullDeviceSwitchesNothingButStillRecordsTheWindow)
{
    ScreenManagerWin& screen = Screen(kGfxRendererNull);
    // The switch reports success although the requested 1024x768 is ignored: the viewport and the
    // preferences get the window's own 640x480, saved as windowed.
    ASSERT_TRUE(Switch(1024, 768, true));
    EXPECT_EQ((std::vector<std::string>{"setRenderWindowRect 0,0,640,480"}), Trace());
    EXPECT_TRUE(m_System.CallsStartingWith("EnterFullScreenMode").empty());
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ((std::vector<int>{640, 480, 0}), SavedPreferences());
}

TEST_F(ScreenManagerWinTest, SwitchesThatFailEverywhereEndThePlayer)
{
    // One renderer, the creation step that is made to fail for it, and the error text that must
    // result.
    struct Case
    {
        GfxDeviceRenderer renderer;
        bool failDevice;
        bool failContext;
        // Pieces of the error output in the order they must appear. A piece may stop before text
        // that varies, as the OpenGL one does after "window=".
        std::vector<std::string> expected;
    } cases[] = {
        // The adapter's only mode is the desktop's; its window is shrunk to fit the screens.
        {kGfxRendererD3D9,
         true,
         false,
         {"Error: Couldn't switch to requested monitor resolution", "Details:",
          "Switching to resolution 1920x1080 failed, trying lower one",
          "Switching to resolution 1823x1025 failed, trying lower one", "All resolution switches have failed",
          "Screen: could not switch resolution (1024x768 fs=1 hz=75)"}},
        {kGfxRendererD3D11,
         true,
         false,
         {"Error: Couldn't switch to requested monitor resolution", "Details:",
          "Switching D3D11 to resolution 1024x768 failed, trying lower one",
          "Switching D3D11 to resolution 800x600 failed, trying lower one",
          "Switching D3D11 to resolution 800x600 failed, trying lower one", "All resolution switches have failed",
          "Screen: DX11 could not switch resolution (1024x768 fs=1 hz=75)"}},
        {kGfxRendererOpenGL,
         false,
         true,
         {"Error: Couldn't setup OpenGL for the requested monitor resolution", "Details:",
          "Screen: could not setup GL for resolution (1024x768 fs=1 hz=75 window="}},
    };
    for (const Case& c : cases)
    {
        Screen(c.renderer);
        s_DeviceCreated = !c.failDevice;
        s_ContextCreated = !c.failContext;
        linuxtest::TemporaryFolder folder;
        // A switch that fails everywhere ends its process with exit code 1, which would take the
        // test runner with it, so it runs in a child and is judged by its exit code and error
        // file.
        const linuxtest::ChildResult result = linuxtest::RunInChildProcess(
            [&] {
                SetDialogsSilenced(true);
                m_Screen->SetResolution(1024, 768, true, 75);
            },
            folder.Join("out.txt"), folder.Join("err.txt"));

        EXPECT_TRUE(result.exited);
        EXPECT_EQ(1, result.exitCode);
        const std::string error = linuxtest::ReadFile(folder.Join("err.txt"));
        size_t previous = 0;
        for (const std::string& line : c.expected)
        {
            // Searching from the end of the last match makes repeated lines count separately: the
            // Direct3D 11 case expects the 800x600 failure twice, and one occurrence cannot
            // satisfy both. A missing line leaves the position alone, so later lines are still
            // checked.
            const size_t at = error.find(line, previous);
            EXPECT_NE(std::string::npos, at) << line << " in order in:\n" << error;
            if (at != std::string::npos)
                previous = at + line.size();
        }
    }
}

TEST_F(ScreenManagerWinTest, ForcedWindowsGetACaptionAndAreSavedAsWindows)
{
    gGraphicsCaps.gl.forceWindowed = true;
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    ASSERT_TRUE(Switch(1024, 768, true));
    EXPECT_TRUE(m_System.CallsStartingWith("EnterFullScreenMode").empty());
    // The frame adds 16 to the width and 39 to the height, so 1024x768 becomes 1040x807. Centred
    // on the 1920x1080 desktop, that gives (1920 - 1040) / 2 = 440 and (1080 - 807) / 2 = 136.5,
    // cut to 136.
    EXPECT_EQ((std::vector<std::string>{"PlaceWindow captioned at 440,136 outer 1040x807"}),
              m_System.CallsStartingWith("PlaceWindow"));
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ((std::vector<int>{1024, 768, 0}), SavedPreferences());

    // A toggle to full screen stays a window: nothing to change.
    m_System.calls.clear();
    screen.RequestFullScreen(true);
    // RequestFullScreen() leaves the work to this call. The forced window makes the requested mode
    // equal to the current one, so the display system is not touched.
    screen.ApplyPendingChanges();
    EXPECT_TRUE(m_System.calls.empty());
}

TEST_F(ScreenManagerWinTest, DriversThatCannotToggleKeepTheirFirstMode)
{
    gGraphicsCaps.gl.noFullscreenToggle = true;
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    // The first switch is let through even with the flag set; later ones are turned down.
    ASSERT_TRUE(Switch(1024, 768, true));
    m_System.calls.clear();
    Trace().clear();

    // The refusal comes before any call to the display system or the services, so the full-screen
    // mode and its saved preferences stay as they were.
    EXPECT_FALSE(Switch(800, 600, false));
    EXPECT_TRUE(m_System.calls.empty());
    EXPECT_TRUE(Trace().empty());
    EXPECT_TRUE(screen.IsFullScreen());
    EXPECT_EQ((std::vector<int>{1024, 768, 1}), SavedPreferences());
}

TEST_F(ScreenManagerWinTest, SizesBelowOneAreRefusedBeforeReachingTheWindowOrThePreferences)
{
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    // Covers zero in either dimension, negatives, and the smallest 32-bit int. That one is written
    // as a subtraction because 2147483648 does not fit an int.
    const struct
    {
        int width;
        int height;
    } cases[] = {{0, 768}, {1024, 0}, {-1, -1}, {-2147483647 - 1, 600}};
    for (const auto& c : cases)
    {
        // A new capture for each case keeps the count at one message per refused switch.
        LogCapture log;
        EXPECT_FALSE(Switch(c.width, c.height, false)) << c.width << "x" << c.height;
        EXPECT_EQ(1u, log.GetMessages().size());
    }
    // A script's request is refused the same way when it is applied.
    LogCapture log;
    screen.RequestResolution(0, 0, true, 0);
    // There is no result to look at on this path, so the single log message is what shows the
    // refusal.
    screen.ApplyPendingChanges();
    EXPECT_EQ(1u, log.GetMessages().size());

    EXPECT_TRUE(m_System.calls.empty());
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(0, m_Device->Count(GfxCall::InvalidateState));
    EXPECT_EQ((std::vector<int>{-1, -1, -1}), SavedPreferences());
    EXPECT_FALSE(screen.IsModeSet());
}

TEST_F(ScreenManagerWinTest, TwoRequestsInOneFrameApplyOnlyTheLast)
{
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    screen.RequestResolution(800, 600, true, 0);
    // Replaces the whole pending request, the full-screen flag included: what gets applied is a
    // 1024x768 window.
    screen.RequestResolution(1024, 768, false, 0);
    EXPECT_TRUE(m_System.calls.empty()) << "nothing before the frame is presented";

    testing::internal::CaptureStdout();
    screen.ApplyPendingChanges();
    testing::internal::GetCapturedStdout();
    // Comparing the whole list also rules out a placement for the first request's 800x600.
    EXPECT_EQ((std::vector<std::string>{"PlaceWindow captioned at 440,136 outer 1040x807"}),
              m_System.CallsStartingWith("PlaceWindow"));
    EXPECT_EQ((std::vector<int>{1024, 768, 0}), SavedPreferences());

    m_System.calls.clear();
    screen.ApplyPendingChanges();
    EXPECT_TRUE(m_System.calls.empty()) << "applied once";
}

TEST_F(ScreenManagerWinTest, AHiddenCursorReappearsOutsideAWindowButNotInFullScreen)
{
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    ASSERT_TRUE(Switch(800, 600, false));
    m_System.calls.clear();

    // Windowed: hidden only while over the window.
    screen.SetShowCursor(false);
    EXPECT_TRUE(m_System.IsCursorVisible()) << "outside the window";
    // Reports what was asked for, not what is on screen: the cursor is still visible here because
    // it is outside the window.
    EXPECT_FALSE(screen.GetShowCursor());
    screen.SetCursorInsideWindow(true);
    EXPECT_FALSE(m_System.IsCursorVisible());
    // Repeats the state already set, so it must not add a second ShowCursor call to the list
    // below.
    screen.SetCursorInsideWindow(true);
    screen.SetCursorInsideWindow(false);
    EXPECT_TRUE(m_System.IsCursorVisible());
    EXPECT_EQ((std::vector<std::string>{"ShowCursor false", "ShowCursor true"}), m_System.calls)
        << "one call per change of visibility";

    // Full screen: the request alone decides, inside or not; the switch re-applies it.
    ASSERT_TRUE(Switch(800, 600, true));
    EXPECT_FALSE(m_System.IsCursorVisible());
    screen.SetCursorInsideWindow(false);
    EXPECT_FALSE(m_System.IsCursorVisible());
    screen.SetShowCursor(true);
    EXPECT_TRUE(m_System.IsCursorVisible());
}

TEST_F(ScreenManagerWinTest, TheCursorLocksOnlyWhileAllowedAndAtTheWindowsCentre)
{
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    screen.SetAllowCursorLock(false);
    // Without permission the request has no effect on the display system, and the lock state stays
    // false.
    screen.SetLockCursor(true);
    EXPECT_FALSE(screen.GetLockCursor());
    EXPECT_TRUE(m_System.calls.empty());

    screen.SetAllowCursorLock(true);
    screen.SetLockCursor(true);
    EXPECT_TRUE(screen.GetLockCursor());
    // The window spans 100..757 and 50..569.
    EXPECT_EQ((std::vector<std::string>{"LockCursor 428,309", "ShowCursor false"}), m_System.calls);
    EXPECT_FALSE(m_System.IsCursorVisible());

    // Losing the permission (the window went inactive) releases it.
    m_System.calls.clear();
    screen.SetAllowCursorLock(false);
    EXPECT_FALSE(screen.GetLockCursor());
    EXPECT_EQ((std::vector<std::string>{"UnlockCursor", "ShowCursor true"}), m_System.calls);
    EXPECT_TRUE(m_System.IsCursorVisible());
}

TEST_F(ScreenManagerWinTest, ResolutionsAndTheCurrentOneComeFromTheDisplayModes)
{
    m_System.desktop = {1280, 1024, 32, 75};
    ScreenManagerWin& screen = Screen(kGfxRendererOpenGL);
    testing::internal::CaptureStdout();
    // The rate passed in is the one the returned entries carry; sizes come from the three modes
    // the fixture lists, in the same order.
    const std::vector<ScreenResolution> resolutions = screen.GetResolutions(85);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(3u, resolutions.size());
    EXPECT_EQ(800, resolutions[0].width);
    EXPECT_EQ(85, resolutions[0].refreshRate);
    EXPECT_EQ(0, resolutions[0].reserved);
    EXPECT_EQ(1280, resolutions[2].width);
    EXPECT_EQ(85, resolutions[2].refreshRate);
    // Index 1 is 1024x768, off by 24 and 68. The neighbours are further away in both dimensions:
    // 800x600 by 200 and 100, 1280x1024 by 280 and 324.
    EXPECT_EQ(1, ScreenManager::FindClosestResolution(resolutions, 1000, 700));

    // A window answers the desktop's mode; full screen its own size.
    ASSERT_TRUE(Switch(800, 600, false));
    ScreenResolution current = screen.GetCurrentResolution();
    EXPECT_EQ((std::vector<int>{1280, 1024, 75}), (std::vector<int>{current.width, current.height, current.refreshRate}));
    // No refresh rate is requested, and the 75 reported below equals the desktop's.
    ASSERT_TRUE(Switch(1024, 768, true));
    current = screen.GetCurrentResolution();
    EXPECT_EQ((std::vector<int>{1024, 768, 75}), (std::vector<int>{current.width, current.height, current.refreshRate}));
    EXPECT_TRUE(screen.HasFocus());
    // The answer follows the display system at once, with no switch or other call needed in
    // between.
    m_System.focused = false;
    EXPECT_FALSE(screen.HasFocus());
}

TEST_F(ScreenManagerWinTest, ThePlayersScreenManagerGivesTheDesktopBackWhenReleased)
{
    m_Device.reset(new RecordingGfxDevice(kGfxRendererOpenGL));
    // This test uses the global manager and leaves m_Screen empty, so it sets up its own device
    // scope and cannot use Switch().
    ScopedCurrentGfxDevice current(*m_Device);
    InitScreenManager(&m_System);
    ASSERT_NE(nullptr, GetScreenManagerPtr());
    ScreenManager& screen = GetScreenManager();
    EXPECT_EQ(&screen, GetScreenManagerPtr());
    EXPECT_TRUE(screen.SetWindow(GameWindow()));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(screen.SetResolution(1024, 768, true, 0));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(screen.IsFullScreen());

    // The window goes first: the desktop's mode comes back then, and not a second time.
    m_System.calls.clear();
    EXPECT_TRUE(screen.SetWindow(nullptr));
    EXPECT_EQ((std::vector<std::string>{"LeaveFullScreenMode to 1920x1080 60Hz"}), m_System.calls);
    ReleaseScreenManager();
    EXPECT_EQ(nullptr, GetScreenManagerPtr());
    // The list was not cleared after the window was taken away, so a size of one shows that the
    // release added no second mode change. The screen reference is no longer valid here.
    EXPECT_EQ(1u, m_System.calls.size());

    // Released while still in full screen: the desktop's mode comes back with it.
    InitScreenManager(&m_System);
    GetScreenManager().SetWindow(GameWindow());
    testing::internal::CaptureStdout();
    GetScreenManager().SetResolution(1024, 768, true, 0);
    testing::internal::GetCapturedStdout();
    // Drops the calls of the switch itself, leaving those made by the release.
    m_System.calls.clear();
    ReleaseScreenManager();
    EXPECT_EQ((std::vector<std::string>{"LeaveFullScreenMode to 1920x1080 60Hz"}), m_System.calls);
}
