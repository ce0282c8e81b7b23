/*
 * Checks what the ScreenManager base class does by itself, without a platform behind it. A
 * recording subclass notes the virtual calls that the base's non-virtual operations make, so the
 * tests see which switches result from resolution, full-screen and cursor requests. Requests are
 * held back until ApplyPendingChanges, whereas SetFullScreen acts at once. Two pieces of global
 * state are touched, the graphics capabilities and the installed screen manager, and both are put
 * back after use.
 */
#include "Runtime/Misc/ScreenManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// The base with its switches recorded: what the non-overridable operations make of requests.
class RecordingScreen : public ScreenManager
{
public:
    std::vector<std::string> calls;
    // The window last handed to AttachWindow, with a count beside it so that passing null is also
    // seen as a call.
    NativeWindow* window = nullptr;
    int windowCalls = 0;

    // Notes the request and then forwards it to the base, which switches nothing and returns
    // false. The size set through SetSize therefore stays in force after a recorded switch.
    bool SetResolution(int width, int height, bool fullScreen, int refreshRate) override
    {
        calls.push_back("SetResolution " + std::to_string(width) + "x" + std::to_string(height) +
                        (fullScreen ? " full " : " windowed ") + std::to_string(refreshRate));
        return ScreenManager::SetResolution(width, height, fullScreen, refreshRate);
    }
    // Only recorded, not forwarded, so GetShowCursor and GetLockCursor keep giving the base's
    // answers.
    void SetShowCursor(bool show) override { calls.push_back(show ? "SetShowCursor true" : "SetShowCursor false"); }
    void SetLockCursor(bool lock) override { calls.push_back(lock ? "SetLockCursor true" : "SetLockCursor false"); }
    bool IsFullScreen() const override { return fullScreen; }

    // Set directly by the tests to pretend which mode the screen is in; SetResolution above does
    // not change it.
    bool fullScreen = false;

protected:
    void AttachWindow(NativeWindow* newWindow) override
    {
        window = newWindow;
        ++windowCalls;
    }
};

class ScreenManagerTest : public ::testing::Test
{
protected:
    // The capability flag is global and outlives the fixture. Clearing it here covers every way
    // out of a test, so a forced windowed mode cannot leak into the next one.
    ~ScreenManagerTest() override { gGraphicsCaps.gl.forceWindowed = false; }

    RecordingScreen m_Screen;
};
} // namespace

TEST_F(ScreenManagerTest, TheBaseIsAScreenThatSwitchesNothing)
{
    ScreenManager screen;
    EXPECT_FALSE(screen.SetResolution(800, 600, true, 60));
    EXPECT_TRUE(screen.GetResolutions(0).empty());
    EXPECT_TRUE(screen.GetShowCursor());
    EXPECT_FALSE(screen.GetLockCursor());
    // The base accepts the request but has no cursor to lock, so the state it reports stays false.
    screen.SetLockCursor(true);
    EXPECT_FALSE(screen.GetLockCursor());
    EXPECT_TRUE(screen.IsDisplayAvailable());
    EXPECT_TRUE(screen.HasFocus());
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_EQ(1, screen.GetOrientation());
    EXPECT_TRUE(screen.GetAllowCursorLock());
    EXPECT_FALSE(screen.IsCursorInsideWindow());
    for (int flag : {kAutorotatePortrait, kAutorotatePortraitUpsideDown, kAutorotateLandscapeLeft,
                     kAutorotateLandscapeRight})
        EXPECT_TRUE(screen.GetAutorotationFlag(flag)) << flag;

    ScreenResolution current = screen.GetCurrentResolution();
    EXPECT_EQ(0, current.width);
    screen.SetSize(800, 600);
    screen.SetOrientation(3);
    screen.SetAutorotationFlag(kAutorotatePortraitUpsideDown, false);
    current = screen.GetCurrentResolution();
    // SetSize fills in width and height alone; the refresh rate and the reserved field keep their
    // zeros.
    EXPECT_EQ((std::vector<int32_t>{800, 600, 0, 0}),
              (std::vector<int32_t>{current.width, current.height, current.refreshRate, current.reserved}));
    EXPECT_EQ(3, screen.GetOrientation());
    EXPECT_FALSE(screen.GetAutorotationFlag(kAutorotatePortraitUpsideDown));
    EXPECT_TRUE(screen.GetAutorotationFlag(kAutorotatePortrait));
    // Four 32-bit fields without padding: 4 * 4 = 16 bytes.
    EXPECT_EQ(16u, sizeof(ScreenResolution));
}

TEST_F(ScreenManagerTest, RequestsWaitForTheEndOfTheFrameAndOnlyTheLastIsApplied)
{
    m_Screen.SetSize(640, 480);
    m_Screen.RequestResolution(800, 600, true, 60);
    // Replaces the 800x600 request still waiting from the line above, which therefore never shows
    // up in the calls.
    m_Screen.RequestResolution(1024, 768, false, 0);
    m_Screen.RequestFullScreen(false);
    m_Screen.RequestFullScreen(true);
    EXPECT_TRUE(m_Screen.calls.empty());

    // The two kinds of request wait separately, so one of each is applied: first the resolution,
    // then the full-screen toggle. Of the toggles the last one, true, wins, and it differs from
    // the windowed state the recorder reports.
    m_Screen.ApplyPendingChanges();
    // The toggle keeps the size the screen has (here the base's, which no switch changed).
    EXPECT_EQ((std::vector<std::string>{"SetResolution 1024x768 windowed 0", "SetResolution 640x480 full 0"}),
              m_Screen.calls);

    m_Screen.calls.clear();
    m_Screen.ApplyPendingChanges();
    EXPECT_TRUE(m_Screen.calls.empty()) << "each request is applied once";
}

TEST_F(ScreenManagerTest, FullScreenChangesOnlyWhatDiffersAndDriversMayForbidIt)
{
    m_Screen.SetSize(800, 600);
    struct Case
    {
        bool forceWindowed;
        bool isFullScreen;
        bool request;
        const char* expected; // empty: no switch
    } cases[] = {
        {false, false, true, "SetResolution 800x600 full 0"},
        {false, true, false, "SetResolution 800x600 windowed 0"},
        {false, true, true, ""},
        {false, false, false, ""},
        {true, false, true, ""},
        {true, true, true, "SetResolution 800x600 windowed 0"},
    };
    // A forced windowed mode turns the request into "windowed" before it is compared with the
    // current state. So {true, true, true} leaves full screen although full screen was asked for,
    // and {true, false, true} finds the screen already windowed and does nothing.
    for (const Case& c : cases)
    {
        gGraphicsCaps.gl.forceWindowed = c.forceWindowed;
        m_Screen.fullScreen = c.isFullScreen;
        m_Screen.calls.clear();
        m_Screen.SetFullScreen(c.request);
        // An empty text must become an empty list; a list holding one empty string would not equal
        // a recorder without calls.
        const std::vector<std::string> expected =
            c.expected[0] == '\0' ? std::vector<std::string>() : std::vector<std::string>{c.expected};
        EXPECT_EQ(expected, m_Screen.calls) << c.forceWindowed << c.isFullScreen << c.request;
    }
}

TEST_F(ScreenManagerTest, TheClosestResolutionIsTheNearestInBothSides)
{
    // The distance is the sum of the differences of both sides. For 1024x768 against 800x600 that
    // is 224 + 168 = 392. For 912x650 the first two entries both give 112 + 50 = 162, and the
    // lower index is kept.
    const std::vector<ScreenResolution> resolutions = {{800, 600, 0, 0}, {1024, 700, 0, 0}, {1280, 768, 0, 0}};
    struct Case
    {
        std::vector<ScreenResolution> list;
        int width;
        int height;
        int expected;
    } cases[] = {
        {resolutions, 1024, 768, 1},               // distances 392, 68, 256
        {{}, 1024, 768, -1},                       // nothing to choose from
        {resolutions, 912, 650, 0},                // a tie: 162 both ways, the first wins
        {resolutions, 2000, 2000, 2},
        {{{640, 480, 0, 0}}, -2147483647, 5, 0},   // far outside: still the only one
    };
    // The case with width -2147483647 lies 2147484127 away from 640 in width alone, more than a
    // 32-bit int can hold, yet index 0 must still come back.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ScreenManager::FindClosestResolution(c.list, c.width, c.height))
            << c.width << "x" << c.height;
}

TEST_F(ScreenManagerTest, CursorStateIsReappliedWhenItsConditionsChange)
{
    m_Screen.SetCursorInsideWindow(true);
    EXPECT_TRUE(m_Screen.IsCursorInsideWindow());
    // The request in force (the base's answer: shown) is applied again.
    EXPECT_EQ((std::vector<std::string>{"SetShowCursor true"}), m_Screen.calls);

    m_Screen.calls.clear();
    // Locking is allowed from the start, so allowing it again is no change and must not touch the
    // cursor. Forbidding it is a change and applies the lock state anew.
    m_Screen.SetAllowCursorLock(true);
    EXPECT_TRUE(m_Screen.calls.empty());
    m_Screen.SetAllowCursorLock(false);
    EXPECT_FALSE(m_Screen.GetAllowCursorLock());
    EXPECT_EQ((std::vector<std::string>{"SetLockCursor false"}), m_Screen.calls);
}

TEST_F(ScreenManagerTest, TheWindowIsHandedToThePlatformAndTheScreenIsReachable)
{
    // The address serves only as a recognisable non-null value; the recorder stores the pointer
    // and does not look behind it.
    NativeWindow* window = reinterpret_cast<NativeWindow*>(&m_Screen);
    EXPECT_TRUE(m_Screen.SetWindow(window));
    EXPECT_EQ(window, m_Screen.window);
    EXPECT_TRUE(m_Screen.SetWindow(nullptr));
    EXPECT_EQ(nullptr, m_Screen.window);
    EXPECT_EQ(2, m_Screen.windowCalls);

    // Remembered so that the last line can reinstall it. The fixture's m_Screen is destroyed after
    // the test, and leaving it installed would leave a dangling pointer behind.
    ScreenManager* previous = GetScreenManagerPtr();
    SetScreenManager(nullptr);
    // Without one installed: a headless screen, never a null reference.
    EXPECT_FALSE(GetScreenManager().SetResolution(800, 600, false, 0));
    SetScreenManager(&m_Screen);
    EXPECT_EQ(&m_Screen, &GetScreenManager());
    SetScreenManager(previous);
}
