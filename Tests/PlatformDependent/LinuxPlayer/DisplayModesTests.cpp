/*
 * Drives DisplayModes against a scripted display system and scripted Direct3D callbacks, and
 * compares mode lists, chosen modes and recorded calls with literal expectations. A test scripts
 * m_System or the adapter modes first, because the mode list is built once and keeps what it found
 * then. Calls to the display system are read back from m_System.calls, Direct3D attempts from
 * DeviceScript::Requests, and failure messages from the error detail text. The Direct3D script
 * lives in statics that outlast a single test, so the fixture resets it before each one.
 */
#include "PlatformDependent/LinuxPlayer/DisplayModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/PlatformDependent/LinuxPlayer/ScriptedDisplaySystem.h"

using screentest::GameWindow;
using screentest::ScriptedDisplaySystem;
using screentest::SettingsAt;

namespace
{
typedef std::vector<std::pair<int32_t, int32_t>> Sizes;

// Cuts the error detail text at each "\r\n": "A\r\nB" gives "A" and "B". Empty text gives no
// lines, and a separator at the very end adds no empty last line, because start then equals the
// text's size and the loop stops. Two separators in a row do give an empty line.
std::vector<std::string> SplitDetails()
{
    std::vector<std::string> lines;
    const std::string text = GetErrorDetailText();
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return lines;
}

// Leaves the refresh rates out, so one comparison covers both which sizes are listed and their
// order.
Sizes SizesOf(const std::vector<DisplayModes::Mode>& modes)
{
    Sizes sizes;
    for (const DisplayModes::Mode& mode : modes)
        sizes.push_back({mode.width, mode.height});
    return sizes;
}

// Returns what the body writes to standard output. Google Test allows one stdout capture at a
// time, so a body must not call Console again or the fixture's Modes, which captures too.
std::string Console(const std::function<void()>& body)
{
    // The query is process-wide. It goes back to nullptr at the end, not to an earlier value, so a
    // query installed before the call does not survive it.
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    std::string text = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);
    return text;
}

// What the Direct3D seam was asked, as text, and what it answers.
struct DeviceScript
{
    static std::vector<std::string>& Requests()
    {
        static std::vector<std::string> requests;
        return requests;
    }
    // The device accepts only a request of this size in this mode (none: refuses all).
    static int acceptWidth;
    static int acceptHeight;
    static bool acceptFullScreen;

    // Logs the request before judging it, so refused attempts show up in Requests too. The refresh
    // rate is logged but plays no part in the answer, and the buffers are left untouched.
    static bool Switch(const ScreenDeviceRequest& request, ScreenBuffers& buffers)
    {
        // A full-screen request reads "1024x768 fs 75Hz", a windowed one "607x455 window 0Hz".
        Requests().push_back(std::to_string(request.width) + "x" + std::to_string(request.height) +
                             (request.fullScreen ? " fs " : " window ") + std::to_string(request.refreshRate) + "Hz");
        return request.width == acceptWidth && request.height == acceptHeight &&
               request.fullScreen == acceptFullScreen;
    }
};
// No real size equals -1, so Switch refuses each request until a test sets both numbers.
int DeviceScript::acceptWidth = -1;
int DeviceScript::acceptHeight = -1;
bool DeviceScript::acceptFullScreen = false;

// The adapter's modes per format.
std::vector<D3D9AdapterMode>& AdapterModes()
{
    static std::vector<D3D9AdapterMode> modes;
    return modes;
}
// The formats in the order they were asked for, filled by GetAdapterMode.
std::vector<int32_t>& AskedFormats()
{
    static std::vector<int32_t> formats;
    return formats;
}

// Answers like an adapter: index counts only the modes of the given format, in script order, and
// false means that the format has no mode at that index. With one R5G6B5 mode in the script, index
// 0 finds it wherever it stands and index 1 returns false.
bool GetAdapterMode(int32_t format, int32_t index, D3D9AdapterMode& mode)
{
    // Going through a format starts at index 0, so logging only that index gives one entry per
    // pass, even for a format without modes.
    if (index == 0)
        AskedFormats().push_back(format);
    int32_t found = 0;
    for (const D3D9AdapterMode& candidate : AdapterModes())
    {
        // The format is compared first; && then skips found++ for other formats, so they don't use
        // up an index.
        if (candidate.format == format && found++ == index)
        {
            mode = candidate;
            return true;
        }
    }
    return false;
}

bool GetAdapterDisplayMode(D3D9AdapterMode& mode)
{
    // Differs on purpose-relevant points from the scripted system's default desktop of 1920x1080
    // at 60 Hz, so a test can tell which source was read.
    mode = {1280, 1024, 75, kD3D9FormatX8R8G8B8};
    return true;
}

class DisplayModesTest : public ::testing::Test
{
protected:
    // The logging state, the fatal error state, the graphics services and the script are all
    // process-wide, so each test starts by clearing them. The script is cleared only here; the
    // destructor leaves it alone.
    DisplayModesTest()
    {
        ResetLoggingForTests();
        ResetFatalErrorStateForTests();
        ResetScreenGraphicsServices();
        DeviceScript::Requests().clear();
        DeviceScript::acceptWidth = -1;
        DeviceScript::acceptHeight = -1;
        DeviceScript::acceptFullScreen = false;
        AdapterModes().clear();
        AskedFormats().clear();
    }
    // Runs before the members are destroyed, so the graphics services are already reset when
    // m_Modes goes away.
    ~DisplayModesTest() override
    {
        ResetScreenGraphicsServices();
        ResetFatalErrorStateForTests();
        ResetLoggingForTests();
    }

    // Display modes over the scripted system with the game window, the modes enumerated.
    DisplayModes& Modes(const Sizes& sizes)
    {
        // The settings must be in place before EnumerateModes, which builds the list only once.
        m_System.settings = SettingsAt(sizes);
        m_Modes.reset(new DisplayModes(&m_System));
        m_Modes->SetWindow(GameWindow());
        // Enumeration prints a line about the desktop; the capture takes it and the text is
        // dropped.
        testing::internal::CaptureStdout();
        m_Modes->EnumerateModes();
        testing::internal::GetCapturedStdout();
        // Forgets the calls made during setup, so a test can compare the whole list with what its
        // own switch caused.
        m_System.calls.clear();
        return *m_Modes;
    }

    // Declared before m_Modes so that it is destroyed after it: DisplayModes holds a pointer to
    // this system and may still call it from its destructor to leave full screen.
    ScriptedDisplaySystem m_System;
    std::unique_ptr<DisplayModes> m_Modes;
};
} // namespace

// Twelve settings shrink to six sizes. 511x400 and 640x383 miss the limits by one while 512x384
// stays, and 14 bits per pixel is dropped while 16 stays. Sorting puts portrait sizes last
// whatever their width: 600x800 comes after 1024x768.
TEST_F(DisplayModesTest, EnumerationKeepsUsableModesLandscapeFirstByWidthThenHeight)
{
    m_System.desktop = {1920, 1080, 32, 1};
    // The rectangle holds edges, not a size: left -1280 and right 1920 make the 3200 pixels of
    // width in the printed line.
    m_System.virtualScreen = {-1280, 0, 1920, 1080};
    m_System.settings = {
        {1024, 768, 32, 1},  {640, 480, 32, 60},  {640, 480, 32, 75},  {1024, 768, 16, 60},
        {768, 1024, 32, 60}, {800, 600, 14, 60},  {511, 400, 32, 60},  {640, 383, 32, 60},
        {1280, 1024, 32, 60}, {1024, 600, 32, 60}, {512, 384, 32, 60}, {600, 800, 32, 60},
    };
    // Too narrow, too low, too few colours, or refused by the display's own test.
    m_System.failingTests = {{1280, 1024}};
    DisplayModes modes(&m_System);

    const std::string console = Console([&] { modes.EnumerateModes(); });

    EXPECT_EQ((Sizes{{512, 384}, {640, 480}, {1024, 600}, {1024, 768}, {600, 800}, {768, 1024}}),
              SizesOf(modes.GetModes()));
    // Index 3 is 1024x768 in the sorted list checked above. Its two settings stood apart in the
    // script, so they were merged by size.
    const DisplayModes::Mode& mode1024 = modes.GetModes()[3];
    ASSERT_EQ(2u, mode1024.refreshRates.size());
    // The hardware's default (1) counts as 0; every colour depth of a size is kept, in order.
    EXPECT_EQ(0, mode1024.refreshRates[0].refreshRate);
    EXPECT_EQ(32, mode1024.refreshRates[0].bitsPerPixel);
    EXPECT_EQ(60, mode1024.refreshRates[1].refreshRate);
    EXPECT_EQ(16, mode1024.refreshRates[1].bitsPerPixel);
    EXPECT_EQ(2u, modes.GetModes()[1].refreshRates.size());
    EXPECT_EQ("desktop: 1920x1080 0Hz; virtual: 3200x1080 at -1280,0\n", console);

    // Built once: a later call neither enumerates nor prints again.
    m_System.settings.push_back({1600, 1200, 32, 60});
    EXPECT_EQ("", Console([&] { modes.EnumerateModes(); }));
    EXPECT_EQ(6u, modes.GetModes().size());
    EXPECT_EQ(6u, modes.GetModeSizes().size());
}

// The single setting, 320x200 with 8 bits, is too small to be kept, so the list would be empty.
// One mode takes its place: the desktop's size, the default rate 0 instead of the desktop's 60,
// and the screen's 24 bits instead of the 32 of the desktop setting.
TEST_F(DisplayModesTest, AnEmptyEnumerationLeavesTheScreensOwnMode)
{
    m_System.desktop = {1366, 768, 32, 60};
    m_System.screenBitsPerPixel = 24;
    m_System.settings = {{320, 200, 8, 70}};
    DisplayModes modes(&m_System);
    Console([&] { modes.EnumerateModes(); });

    ASSERT_EQ((Sizes{{1366, 768}}), SizesOf(modes.GetModes()));
    ASSERT_EQ(1u, modes.GetModes()[0].refreshRates.size());
    EXPECT_EQ(0, modes.GetModes()[0].refreshRates[0].refreshRate);
    EXPECT_EQ(24, modes.GetModes()[0].refreshRates[0].bitsPerPixel);
}

TEST_F(DisplayModesTest, Direct3D9EnumeratesItsAdaptersFormatsAndReadsTheDesktopFromIt)
{
    // The renderer of the current device decides where the modes come from, so the device must be
    // current before EnumerateModes. It is declared before the scope object that refers to it and
    // therefore outlives it.
    RecordingGfxDevice device(kGfxRendererD3D9);
    ScopedCurrentGfxDevice current(device);
    GetScreenGraphicsServices().getD3D9AdapterMode = GetAdapterMode;
    GetScreenGraphicsServices().getD3D9AdapterDisplayMode = GetAdapterDisplayMode;
    AdapterModes() = {
        {1024, 768, 60, kD3D9FormatX8R8G8B8}, {640, 480, 60, kD3D9FormatX8R8G8B8}, {1024, 768, 75, kD3D9FormatX8R8G8B8},
        {320, 240, 60, kD3D9FormatX8R8G8B8},  {1024, 768, 60, kD3D9FormatR5G6B5},  {800, 600, 60, kD3D9FormatX1R5G5B5},
        {512, 383, 60, kD3D9FormatX1R5G5B5},
    };
    // The display system's own modes are not asked while Direct3D 9 runs.
    m_System.settings = SettingsAt({{1600, 1200}});
    DisplayModes modes(&m_System);

    const std::string console = Console([&] { modes.EnumerateModes(); });

    EXPECT_EQ((std::vector<int32_t>{22, 24, 23, 35}), AskedFormats());
    EXPECT_EQ((Sizes{{640, 480}, {800, 600}, {1024, 768}}), SizesOf(modes.GetModes()));
    const std::vector<DisplayModes::RefreshRate>& rates = modes.GetModes()[2].refreshRates;
    // 1024x768 is listed at 60 and 75 Hz in X8R8G8B8 and at 60 Hz in R5G6B5. The equal rates are
    // not merged, as their colour depths differ.
    ASSERT_EQ(3u, rates.size());
    EXPECT_EQ(75, rates[1].refreshRate);
    EXPECT_EQ(32, rates[1].bitsPerPixel);
    EXPECT_EQ(16, rates[2].bitsPerPixel);
    EXPECT_EQ(16, modes.GetModes()[1].refreshRates[0].bitsPerPixel);
    EXPECT_EQ(1280, modes.GetDesktopWidth());
    EXPECT_EQ(75, modes.GetDesktopRefreshRate());
    // Only the desktop part comes from the adapter; the virtual screen is still the display
    // system's.
    EXPECT_EQ("desktop: 1280x1024 75Hz; virtual: 1920x1080 at 0,0\n", console);
}

// A mode costs the width difference plus the height difference, times 8 beyond the desktop and
// times 16 for portrait. For 1550x1150, 1600x1200 costs (50 + 50) x 8 = 800 and 1280x1024 costs
// 270 + 126 = 396, so the latter wins. For a 1280x1024 window the exact mode carries the extra
// 2^20, and 1024x768 wins with 256 + 256 = 512.
TEST_F(DisplayModesTest, TheClosestModePrefersWhatFitsTheDesktopAndLandscape)
{
    m_System.desktop = {1280, 1024, 32, 60};
    DisplayModes& modes = Modes({{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {768, 1024}});
    struct Case
    {
        int width;
        int height;
        bool fullScreen;
        std::pair<int32_t, int32_t> expected;
        const char* why;
    } cases[] = {
        {1024, 768, true, {1024, 768}, "an exact fit costs 0"},
        {1550, 1150, true, {1280, 1024}, "beyond the desktop costs 8 times: 100 x 8 loses to 396"},
        {1280, 1024, false, {1024, 768}, "a window as large as the desktop costs 2^20 more"},
        {1700, 1300, false, {1024, 768}, "a window larger than the desktop gets the largest smaller mode"},
        {760, 1000, true, {800, 600}, "portrait costs 16 times: 32 x 16 loses to 440"},
        {768, 1024, true, {768, 1024}, "an exact portrait fit still costs 0"},
        {2147483647, 2147483647, true, {1280, 1024}, "no overflow on any int"},
    };
    for (const Case& c : cases)
    {
        const int index = modes.FindClosestMode(c.width, c.height, c.fullScreen);
        // Stops before a negative index would be used as a subscript in the next check.
        ASSERT_GE(index, 0) << c.why;
        EXPECT_EQ(c.expected, std::make_pair(modes.GetModes()[index].width, modes.GetModes()[index].height)) << c.why;
    }

    // Never enumerated, so its list is empty: the search answers -1 and does not enumerate by
    // itself.
    DisplayModes empty(&m_System);
    EXPECT_EQ(-1, empty.FindClosestMode(1024, 768, true));
}

// A listed rate that was requested wins, even above the desktop's 75 Hz. Otherwise a mode that
// fits the desktop gets its fastest rate up to 75, and a larger mode gets 0, the default. So 100
// at 1024x768 becomes 75, while 640x480, listed at 85 and 100 only, gets 0.
TEST_F(DisplayModesTest, ThePreferredRefreshRateIsTheRequestedOneOrTheFastestUpToTheDesktops)
{
    m_System.desktop = {1280, 1024, 32, 75};
    m_System.settings = {
        {1024, 768, 32, 60}, {1024, 768, 32, 75}, {1024, 768, 32, 85}, {1600, 1200, 32, 60},
        {1600, 1200, 32, 85}, {800, 600, 32, 0},  {640, 480, 32, 85},  {640, 480, 32, 100},
    };
    DisplayModes modes(&m_System);
    Console([&] { modes.EnumerateModes(); });
    // The cases below use indices into this sorted list, so its order is settled first.
    ASSERT_EQ((Sizes{{640, 480}, {800, 600}, {1024, 768}, {1600, 1200}}), SizesOf(modes.GetModes()));
    struct Case
    {
        int index;
        int requested;
        int expected;
        const char* why;
    } cases[] = {
        {2, 85, 85, "listed: as requested"},
        {2, 0, 75, "none requested: the desktop's"},
        {2, 100, 75, "not listed: the fastest up to the desktop's"},
        {2, 60, 60, "listed below the desktop's"},
        {3, 0, 0, "larger than the desktop: the default"},
        {3, 75, 0, "larger than the desktop and not listed"},
        {3, 85, 85, "larger than the desktop but listed"},
        {1, 0, 0, "only the default listed"},
        {0, 0, 0, "every listed rate above the desktop's"},
        {-1, 60, 0, "no such mode"},
        {4, 60, 0, "no such mode"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, modes.PreferredRefreshRate(c.index, c.requested)) << c.why;
}

// The search goes down from the requested mode and never tries 1280x1024. The window that follows
// has the requested 1024x768, not the last size tried, and counts as success. Its frame adds 16
// and 39 pixels, giving 1040x807, centred at (1920 - 1040) / 2 = 440 and (1080 - 807) / 2 = 136.
TEST_F(DisplayModesTest, OpenGLFullScreenTriesLowerModesThenFallsBackToAWindow)
{
    DisplayModes& modes = Modes({{800, 600}, {1024, 768}, {1280, 1024}});
    m_System.refusedSwitches = {{1024, 768}, {800, 600}};

    EXPECT_TRUE(modes.SwitchGL(1024, 768, true, 0));

    EXPECT_EQ((std::vector<std::string>{
                  "EnterFullScreenMode 1024x768 32bpp 60Hz refused",
                  "EnterFullScreenMode 800x600 32bpp 60Hz refused",
                  "PlaceWindow captioned at 440,136 outer 1040x807",
                  "BringToForeground",
              }),
              m_System.calls);
    EXPECT_EQ((std::vector<std::string>{"Switching to resolution 1024x768 failed, trying lower one",
                                        "Switching to resolution 800x600 failed, trying lower one"}),
              SplitDetails());
    EXPECT_FALSE(modes.IsFullScreen());
    EXPECT_EQ(1024, modes.GetCurrentWidth());
    EXPECT_EQ(768, modes.GetCurrentHeight());
}

// The requested 75 Hz is kept for the lower mode as well. Full screen has no frame, so the outer
// size is the mode's own, centred at (1920 - 1024) / 2 = 448 and (1080 - 768) / 2 = 156.
TEST_F(DisplayModesTest, OpenGLFullScreenTakesTheFirstAcceptedModeAndGivesTheDesktopBack)
{
    DisplayModes& modes = Modes({{800, 600}, {1024, 768}, {1280, 1024}});
    m_System.refusedSwitches = {{1280, 1024}};

    EXPECT_TRUE(modes.SwitchGL(1280, 1024, true, 75));
    EXPECT_EQ((std::vector<std::string>{
                  "EnterFullScreenMode 1280x1024 32bpp 75Hz refused",
                  "EnterFullScreenMode 1024x768 32bpp 75Hz",
                  "PlaceWindow borderless topmost at 448,156 outer 1024x768",
                  "BringToForeground",
              }),
              m_System.calls);
    EXPECT_TRUE(modes.IsFullScreen());
    // Tells a mode set through the display system, which has to be undone later, from full screen
    // made by Direct3D.
    EXPECT_TRUE(modes.IsSwitchedByDisplaySettings());
    EXPECT_EQ(1024, modes.GetCurrentWidth());

    // A window: the desktop's saved mode first.
    m_System.calls.clear();
    EXPECT_TRUE(modes.SwitchGL(800, 600, false, 0));
    EXPECT_EQ((std::vector<std::string>{
                  "LeaveFullScreenMode to 1920x1080 60Hz",
                  "PlaceWindow captioned at 552,220 outer 816x639",
                  "BringToForeground",
              }),
              m_System.calls);
    EXPECT_FALSE(modes.IsFullScreen());
    EXPECT_FALSE(modes.IsSwitchedByDisplaySettings());

    // Back to full screen; the system will not leave it cleanly, so only its own mode is restored,
    // at the end of the display modes' life.
    EXPECT_TRUE(modes.SwitchGL(800, 600, true, 0));
    m_System.leaveFullScreenTestSucceeds = false;
    m_System.calls.clear();
    // Destroying the object is what triggers the restore; m_System is still alive to record it.
    m_Modes.reset();
    EXPECT_EQ((std::vector<std::string>{"LeaveFullScreenMode"}), m_System.calls);
}

TEST_F(DisplayModesTest, WindowsAreFramedShrunkToTheScreensAndCentred)
{
    struct Case
    {
        ScreenRect virtualScreen;
        bool fullScreen;
        int width;
        int height;
        // When true, a window too large for the virtual screen is cut to 0.95 of it. The last case
        // shows that full screen ignores this and stays at 1920x1080.
        bool clamp;
        const char* expectedPlacement;
        int expectedWidth;
        int expectedHeight;
    } cases[] = {
        // 0.95 in single precision, truncated: 1920 gives 1823 and 1080 gives 1025.
        {{0, 0, 1920, 1080}, false, 1920, 1080, true, "PlaceWindow captioned at 40,8 outer 1839x1064", 1823, 1025},
        // Larger than the desktop: centred on all screens, halves truncated toward zero.
        {{0, 0, 1920, 1080}, false, 1920, 1080, false, "PlaceWindow captioned at -8,-19 outer 1936x1119", 1920, 1080},
        {{-1920, 0, 1920, 1200}, false, 1900, 1070, true, "PlaceWindow captioned at -958,45 outer 1916x1109", 1900, 1070},
        {{0, 0, 1920, 1080}, true, 1280, 720, true, "PlaceWindow borderless topmost at 320,180 outer 1280x720", 1280, 720},
        {{0, 0, 1920, 1080}, true, 1920, 1080, true, "PlaceWindow borderless topmost at 0,0 outer 1920x1080", 1920, 1080},
    };
    for (const Case& c : cases)
    {
        // In the third case the screens span 3840x1200. The framed height, 1070 + 39 = 1109,
        // exceeds the desktop's 1080, so x is -1920 + (3840 - 1916) / 2 = -958 and y is (1200 -
        // 1109) / 2 = 45.
        m_System.virtualScreen = c.virtualScreen;
        DisplayModes modes(&m_System);
        modes.SetWindow(GameWindow());
        m_System.calls.clear();

        modes.PlaceWindow(c.fullScreen, c.width, c.height, c.clamp);

        EXPECT_EQ((std::vector<std::string>{c.expectedPlacement, "BringToForeground"}), m_System.calls);
        // The current size is the client area without the frame: 1823 where the outer width is
        // 1839.
        EXPECT_EQ(c.expectedWidth, modes.GetCurrentWidth()) << c.expectedPlacement;
        EXPECT_EQ(c.expectedHeight, modes.GetCurrentHeight()) << c.expectedPlacement;
    }
}

TEST_F(DisplayModesTest, Direct3DTriesEveryLowerModeThenOneWindowThenGivesUp)
{
    RecordingGfxDevice device(kGfxRendererD3D9);
    ScopedCurrentGfxDevice current(device);
    GetScreenGraphicsServices().getD3D9AdapterMode = GetAdapterMode;
    GetScreenGraphicsServices().getD3D9AdapterDisplayMode = GetAdapterDisplayMode;
    AdapterModes() = {{640, 480, 60, kD3D9FormatX8R8G8B8},
                      {800, 600, 60, kD3D9FormatX8R8G8B8},
                      {1024, 768, 60, kD3D9FormatX8R8G8B8},
                      {1024, 768, 75, kD3D9FormatX8R8G8B8}};
    m_System.virtualScreen = {0, 0, 640, 480};
    GetScreenGraphicsServices().initializeOrResetD3D9Device = DeviceScript::Switch;
    // Both Direct3D versions share one script, so Requests does not tell them apart; the detail
    // lines do.
    GetScreenGraphicsServices().createD3D11SwapChain = DeviceScript::Switch;
    DisplayModes modes(&m_System);
    modes.SetWindow(GameWindow());
    ScreenBuffers buffers;

    // Direct3D 9: down to the lowest mode, then a window of its size, shrunk to the 640 x 480
    // screens (0.95 in single precision, truncated: 607 x 455).
    bool switched = true;
    // The modes have not been enumerated yet, so this switch does it, and Console keeps the
    // printed text out of the test's output. Starting from true, the false checked next can only
    // come from the call.
    Console([&] { switched = modes.SwitchD3D9(1024, 768, true, 0, buffers); });
    EXPECT_FALSE(switched);
    // With no rate requested, 1024x768 gets the adapter desktop's 75 Hz, the others their only
    // rate of 60. The window is asked for with 0.
    EXPECT_EQ((std::vector<std::string>{"1024x768 fs 75Hz", "800x600 fs 60Hz", "640x480 fs 60Hz", "607x455 window 0Hz"}),
              DeviceScript::Requests());
    EXPECT_EQ((std::vector<std::string>{
                  "Switching to resolution 1024x768 failed, trying lower one",
                  "Switching to resolution 800x600 failed, trying lower one",
                  "Switching to resolution 640x480 failed, trying lower one",
                  "Switching to resolution 607x455 failed, trying lower one",
                  "All resolution switches have failed",
              }),
              SplitDetails());
    EXPECT_TRUE(m_System.calls.empty()) << "no window is placed after a failure";

    // Direct3D 11 says so in its lines; a window that works ends the search.
    ResetFatalErrorStateForTests();
    DeviceScript::Requests().clear();
    // acceptFullScreen is still false, so 640x480 full screen is refused once and the 607x455
    // window is accepted.
    DeviceScript::acceptWidth = 607;
    DeviceScript::acceptHeight = 455;
    EXPECT_TRUE(modes.SwitchD3D11(640, 480, true, 0, buffers));
    EXPECT_EQ((std::vector<std::string>{"Switching D3D11 to resolution 640x480 failed, trying lower one"}),
              SplitDetails());
    EXPECT_FALSE(modes.IsFullScreen());
    EXPECT_FALSE(modes.IsSwitchedByDisplaySettings());
    // The frame makes 623x494. It is centred on the display system's 1920x1080, not on the
    // adapter's 1280x1024: (1920 - 623) / 2 = 648 and (1080 - 494) / 2 = 293.
    EXPECT_EQ((std::vector<std::string>{"PlaceWindow captioned at 648,293 outer 623x494", "BringToForeground"}),
              m_System.calls);

    // Full screen that works: no display-system switch is involved, so none is undone later.
    m_System.calls.clear();
    DeviceScript::acceptWidth = 800;
    DeviceScript::acceptHeight = 600;
    DeviceScript::acceptFullScreen = true;
    EXPECT_TRUE(modes.SwitchD3D9(800, 600, true, 0, buffers));
    EXPECT_TRUE(modes.IsFullScreen());
    EXPECT_FALSE(modes.IsSwitchedByDisplaySettings());
    // Must add no call: the list below ends with the placement of the switch itself.
    modes.RestoreDisplayMode();
    EXPECT_EQ((std::vector<std::string>{"PlaceWindow borderless topmost at 560,240 outer 800x600", "BringToForeground"}),
              m_System.calls);
    DeviceScript::acceptFullScreen = false;
}

TEST_F(DisplayModesTest, WithoutADirect3DDriverEverySwitchFails)
{
    DisplayModes& modes = Modes({{640, 480}});
    ScreenBuffers buffers;
    EXPECT_FALSE(modes.SwitchD3D9(640, 480, true, 0, buffers));
    EXPECT_FALSE(modes.SwitchD3D11(640, 480, false, 0, buffers));
    const std::vector<std::string> details = SplitDetails();
    ASSERT_FALSE(details.empty());
    // One line per failed switch, full screen and windowed alike, because the details add up over
    // both calls.
    EXPECT_EQ(2, std::count(details.begin(), details.end(), "All resolution switches have failed"));
}
