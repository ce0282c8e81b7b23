// A game of OnGUI controls (Tests/GUI/Managed/OnGUIPlayGame.cs) in the real player, its window on a
// private Xvfb display and drawn by Mesa: xdotool clicks the button and the toggle, types into a
// text field, moves the focus with the tab key, drags the window by its title bar, and clicks and
// drags the cube and the GUI texture. The log tells what the controls and the mouse messages saw;
// the game's picture of its screen shows the two scripts' depths, the moved window and the bordered
// picture drawn into a rect of fractional edges, where the test computes what each pixel must be.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tests/TestSupport/XvfbDisplay.h"

namespace
{
using playertest::Contains;

// The lines of the log that hold `part`, in order, with only that part kept.
std::vector<std::string> Sequence(const std::string& log, const std::string& prefix, const std::string& suffix)
{
    std::vector<std::string> found;
    for (const std::string& line : playertest::LinesContaining(log, prefix))
    {
        if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        {
            const size_t at = line.find(prefix) + prefix.size();
            found.push_back(line.substr(at, line.size() - suffix.size() - at));
        }
    }
    return found;
}

struct Expected
{
    const char* what;
    int x;
    int y;
    // Each channel within 60 of these.
    int r, g, b;
};

class OnGUIPlayGameTest : public playertest::PlayerGameTest
{
};
} // namespace

TEST_F(OnGUIPlayGameTest, ClicksTypingTabAndDragsReachTheControlsTheWindowAndTheObjectsUnderTheMouse)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();

    playertest::PlayerGame game;
    game.assemblyFile = QUARN_ONGUI_PLAY_GAME_ASSEMBLY_FILE;
    game.assemblyName = "OnGUIPlayGames.dll";
    game.productName = "OnGUI Play";
    game.scripts = {"OnGUIPlayGames.OnGUIPlayDriver"};
    game.rendered = true;
    game.environment = {"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="};

    std::string window;
    std::thread person([&] {
        auto x = [&](const std::string& command) { return testsupport::RunWithDisplay(display.GetName(), command); };
        auto log = [&] {
            return linuxtest::ReadFile(m_DataFolder + "/progress.txt");
        };
        // Waits (at most 20 s, and not once the game has ended) until the log holds `line` more
        // often than `before` times.
        auto waitFor = [&](const std::string& line, size_t before) {
            for (int wait = 0; wait < 200; ++wait)
            {
                const std::string text = log();
                if (playertest::LinesContaining(text, line).size() > before)
                    return true;
                if (Contains(text, "GUI play: done"))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return false;
        };
        auto count = [&](const std::string& line) { return playertest::LinesContaining(log(), line).size(); };
        window = testsupport::RunWithDisplayUntilFound(
            display.GetName(), "xdotool search --onlyvisible --classname QuarnWndClass", 30000);
        if (window.empty())
            return;
        x("xdotool windowfocus --sync " + window);
        // The game says when its window has its size and the focus, and its first frames are done.
        if (!waitFor("GUI play: ready", 0))
            return;
        // Each step waits until the game has seen it: the pointer where it was put, the button
        // going down and up; a GUI event takes the pointer's place from the frame before.
        auto moveTo = [&](int px, int py) {
            const std::string seen = "GUI play: at " + std::to_string(px) + " " + std::to_string(py);
            const size_t before = count(seen);
            x("xdotool mousemove --sync --window " + window + " " + std::to_string(px) + " " + std::to_string(py));
            waitFor(seen, before);
        };
        auto press = [&](const char* what) {
            const std::string seen = std::string("GUI play: button went ") + what;
            const size_t before = count(seen);
            x(std::string("xdotool mouse") + what + " 1");
            waitFor(seen, before);
        };
        auto click = [&](int px, int py) {
            moveTo(px, py);
            press("down");
            press("up");
        };
        click(80, 55);   // the button
        click(40, 90);   // the toggle
        click(60, 122);  // field A
        x("xdotool type --delay 80 hi");
        waitFor("GUI play: text \"hi\"", 0);
        x("xdotool key Tab");
        waitFor("GUI play: focus field A -> field B", 0);
        x("xdotool key F2");
        waitFor("GUI play: focus field B -> none", 0);
        // The window by its title bar, 150 right and 40 down.
        moveTo(160, 270);
        press("down");
        for (int step = 1; step <= 5; ++step)
            moveTo(160 + 30 * step, 270 + 8 * step);
        press("up");
        // The cube: onto it, pressed, dragged a little, released on it, and away.
        moveTo(560, 120);
        press("down");
        moveTo(565, 125);
        press("up");
        moveTo(630, 20);
        // The GUI texture: pressed, dragged off it, released outside.
        moveTo(560, 225);
        press("down");
        moveTo(630, 225);
        press("up");
        moveTo(630, 20);
        x("xdotool key F5");
    });
    RunGame(game);
    person.join();
    ASSERT_FALSE(window.empty()) << "the game's window never showed\n" << m_Log;

    EXPECT_TRUE(Contains(m_Log, "GUI play: matrix identity True, group corner on the screen (330.0, 10.0)")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: button clicked 1\n")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "GUI play: button clicked 2")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: toggle True")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: text \"h\"")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: text \"hi\"")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: focus none -> field A")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: focus field A -> field B")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: focus field B -> none")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI play: window moved to (210, 300)")) << m_Log;
    EXPECT_EQ((std::vector<std::string>{"Enter", "Over", "Down", "Drag", "Up", "Exit"}),
              Sequence(m_Log, "GUI play: mouse ", " Cube"))
        << m_Log;
    EXPECT_EQ((std::vector<std::string>{"Enter", "Over", "Down", "Drag", "Exit", "Up"}),
              Sequence(m_Log, "GUI play: mouse ", " Element"))
        << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Exception")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    DecodedPNG picture;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(m_DataFolder + "/ongui.png", picture, error)) << error << m_Log;
    ASSERT_GE(picture.channels, 3);
    // The picture (16 x 16, a 4-pixel red frame round blue) in (500.5, 300.25, 100.5, 60.75) with
    // 4-pixel borders: the frame keeps 4 pixels on every side whatever the rect's size; the black
    // of the camera's clear lies round it.
    const Expected expected[] = {
        {"red square of the script behind", 220, 220, 255, 0, 0},
        {"green square in front where they overlap", 270, 220, 0, 255, 0},
        {"green square alone", 320, 250, 0, 255, 0},
        {"moved window's title bar", 310, 310, 0, 0, 255},
        {"where the window was", 70, 370, 0, 0, 0},
        {"picture's centre", 550, 330, 0, 0, 255},
        {"picture's left frame", 502, 330, 255, 0, 0},
        {"picture's right frame", 599, 330, 255, 0, 0},
        {"picture's top frame", 550, 302, 255, 0, 0},
        {"picture's bottom frame", 550, 359, 255, 0, 0},
        {"left of the picture", 498, 330, 0, 0, 0},
        {"above the picture", 550, 298, 0, 0, 0},
        {"right of the picture", 603, 330, 0, 0, 0},
        {"below the picture", 550, 363, 0, 0, 0},
    };
    for (const Expected& e : expected)
    {
        ASSERT_LT(e.x, picture.width);
        ASSERT_LT(e.y, picture.height);
        const uint8_t* p = picture.PixelFromTop(e.x, e.y);
        EXPECT_TRUE(std::abs(p[0] - e.r) <= 60 && std::abs(p[1] - e.g) <= 60 && std::abs(p[2] - e.b) <= 60)
            << e.what << " at (" << e.x << ", " << e.y << "): " << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]);
    }
    // The label's text: pixels of the text colour stand out from the panel behind it.
    int standing = 0;
    const uint8_t* behind = picture.PixelFromTop(148, 38);
    for (int y = 40; y < 70; ++y)
        for (int x = 150; x < 300; ++x)
        {
            const uint8_t* p = picture.PixelFromTop(x, y);
            if (std::abs(p[0] - behind[0]) + std::abs(p[1] - behind[1]) + std::abs(p[2] - behind[2]) > 120)
                ++standing;
        }
    EXPECT_GE(standing, 30) << "the label's rect shows no text";
}
