// The display modes over the real window system: a private Xvfb screen of 1920 × 1080, the display
// system over the native window layer, and a real X window placed by the screen manager's display
// modes, checked as the X server sees it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PlatformDependent/LinuxPlayer/DisplayModes.h"
#include "PlatformDependent/LinuxPlayer/GameWindow.h"
#include "PlatformDependent/LinuxPlayer/SDLDisplaySystem.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "Tests/TestSupport/XvfbDisplay.h"

namespace
{
// Registering a window class takes a procedure; this one adds nothing, so the window behaves by
// default rules alone.
WindowResult QuietProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

TEST(SDLDisplaySystemTest, AWindowedRequestAsLargeAsTheScreenGivesACentredClientAreaOf95Percent)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    // A driver named in the caller's environment would override the choice of X11, and DISPLAY
    // must point at the private server before the video layer starts. The driver name is checked
    // below so that the test cannot pass on another backend.
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", display.GetName().c_str(), 1);
    ASSERT_TRUE(StartNativeVideo(kGameWindowClassName)) << GetNativeWindowError();
    ASSERT_EQ("x11", GetNativeVideoDriverName());
    // The class must exist before a window of it can be created, and it is unregistered only after
    // that window is destroyed.
    ASSERT_NE(0, RegisterNativeWindowClass(kGameWindowClassName, &QuietProcedure, kGameWindowClassStyle));
    NativeWindow* window = NativeWindow::Create(kGameWindowClassName, "Display", WS_CAPTION | WS_SYSMENU, 320, 240);
    ASSERT_NE(nullptr, window);

    SDLDisplaySystem system;
    ScreenRect screen = system.GetVirtualScreen();
    EXPECT_EQ(1920, screen.right - screen.left);
    EXPECT_EQ(1080, screen.bottom - screen.top);
    DisplaySetting desktop;
    ASSERT_TRUE(system.GetCurrentDisplaySetting(desktop));
    EXPECT_EQ(1920, desktop.width);
    EXPECT_EQ(24, desktop.bitsPerPixel);

    {
        DisplayModes modes(&system);
        modes.SetWindow(window);
        ASSERT_TRUE(modes.SwitchGL(1920, 1080, false, 0));
        EXPECT_FALSE(modes.IsFullScreen());
        // 95 percent of 1920 by 1080 is 1824 by 1026; the expected client area is one pixel less
        // each way.
        EXPECT_EQ(1823, modes.GetCurrentWidth());
        EXPECT_EQ(1025, modes.GetCurrentHeight());
        // Drain what the server answered, then ask the server itself where the window is.
        NativeMessage message;
        while (PeekNativeMessage(message))
            DispatchNativeMessage(message);
        // The search is repeated because the window may become visible to other X clients only
        // some time after the switch, with 30000 as the limit. It goes by the class name that the
        // video layer was started with.
        const std::string id = testsupport::RunWithDisplayUntilFound(
            display.GetName(), "xdotool search --onlyvisible --classname " + std::string(kGameWindowClassName), 30000);
        ASSERT_FALSE(id.empty());
        const std::string geometry = testsupport::RunWithDisplay(display.GetName(), "xdotool getwindowgeometry " + id);
        // The position expected below uses whole halves: 1920 - 1823 leaves 97, which gives 48,
        // and 1080 - 1025 leaves 55, which gives 27.
        EXPECT_NE(std::string::npos, geometry.find("Geometry: 1823x1025")) << geometry;
        // Centred on the primary screen: (1920 - 1823) / 2, (1080 - 1025) / 2.
        EXPECT_NE(std::string::npos, geometry.find("Position: 48,27")) << geometry;
        // The display modes let go of the window before it is destroyed, so they never hold a dead
        // pointer.
        modes.ForgetWindow();
    }
    NativeWindow::Destroy(window);
    UnregisterNativeWindowClass(kGameWindowClassName);
    StopNativeVideo();
    unsetenv("DISPLAY");
}

// On an X server without a window manager nothing carries out a full-screen request; the window
// must still cover the screen at the chosen mode, and go back to a window on request.
TEST(SDLDisplaySystemTest, WithoutAWindowManagerFullScreenCoversTheScreenAndAWindowComesBack)
{
    // The screen is as large as the mode requested below, so a window covering it must sit at 0,0
    // with exactly 1024 by 768.
    testsupport::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", display.GetName().c_str(), 1);
    ASSERT_TRUE(StartNativeVideo(kGameWindowClassName)) << GetNativeWindowError();
    ASSERT_EQ("x11", GetNativeVideoDriverName());
    ASSERT_NE(0, RegisterNativeWindowClass(kGameWindowClassName, &QuietProcedure, kGameWindowClassStyle));
    NativeWindow* window = NativeWindow::Create(kGameWindowClassName, "Display", WS_CAPTION | WS_SYSMENU, 320, 240);
    ASSERT_NE(nullptr, window);
    // Pending messages are dispatched first so that the window layer has handled the server's
    // replies before the server is asked. If no window is found, the text "no window" makes the
    // comparisons fail with a readable message.
    auto geometry = [&]() {
        NativeMessage message;
        while (PeekNativeMessage(message))
            DispatchNativeMessage(message);
        const std::string id = testsupport::RunWithDisplayUntilFound(
            display.GetName(), "xdotool search --onlyvisible --classname " + std::string(kGameWindowClassName), 30000);
        return id.empty() ? std::string("no window")
                          : testsupport::RunWithDisplay(display.GetName(), "xdotool getwindowgeometry " + id);
    };

    SDLDisplaySystem system;
    {
        DisplayModes modes(&system);
        modes.SetWindow(window);
        ASSERT_TRUE(modes.SwitchGL(1024, 768, true, 0));
        EXPECT_TRUE(modes.IsFullScreen());
        // Both the display modes and the window keep a full-screen state, and the two must agree
        // after each change.
        EXPECT_TRUE(window->IsFullScreen());
        EXPECT_EQ(1024, modes.GetCurrentWidth());
        EXPECT_EQ(768, modes.GetCurrentHeight());
        std::string placed = geometry();
        EXPECT_NE(std::string::npos, placed.find("Position: 0,0")) << placed;
        EXPECT_NE(std::string::npos, placed.find("Geometry: 1024x768")) << placed;

        // Leaves full screen for a smaller window, so the size and the position must both change
        // on the server and not only in the recorded state.
        ASSERT_TRUE(modes.SwitchGL(640, 480, false, 0));
        EXPECT_FALSE(modes.IsFullScreen());
        EXPECT_FALSE(window->IsFullScreen());
        placed = geometry();
        EXPECT_NE(std::string::npos, placed.find("Geometry: 640x480")) << placed;
        // Centred: (1024 - 640) / 2, (768 - 480) / 2.
        EXPECT_NE(std::string::npos, placed.find("Position: 192,144")) << placed;

        // And full screen again from a shown window.
        ASSERT_TRUE(modes.SwitchGL(1024, 768, true, 0));
        EXPECT_TRUE(modes.IsFullScreen());
        // Measured afresh, since the earlier text describes the window at 640 by 480.
        placed = geometry();
        EXPECT_NE(std::string::npos, placed.find("Position: 0,0")) << placed;
        EXPECT_NE(std::string::npos, placed.find("Geometry: 1024x768")) << placed;
        modes.ForgetWindow();
    }
    // Teardown runs in the reverse order of the setup: window, class, video layer, and last the
    // DISPLAY variable that the layer was started with.
    NativeWindow::Destroy(window);
    UnregisterNativeWindowClass(kGameWindowClassName);
    StopNativeVideo();
    unsetenv("DISPLAY");
}
} // namespace
