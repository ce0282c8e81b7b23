// The GUI as a person in front of the screen meets it: the real player runs a game of a draggable
// window, buttons beside and below it, pictures drawn by GUI.DrawTexture, a cube, a slider and a
// text field (Tests/GUI/Managed/OnGUIScreenGame.cs) in its window on a private Xvfb display, drawn
// by Mesa. xdotool clicks, drags and types; what reaches the X screen is read back from it.
//
// A step that must reach the game within one frame (a click shorter than a frame, a jump of the
// mouse and its release) is done while the game holds a frame for a second and a half (its F3).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/TestSupport/DevelopmentMark.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tests/TestSupport/XvfbDisplay.h"
#include "Tools/DefaultResources/BuiltinPictures.h"

// Named, so that the batched build keeps these apart from the other GUI player test's.
namespace onguiscreentest
{
using playertest::Contains;

const int kScreenWidth = 640;
const int kScreenHeight = 480;
// llvmpipe rounds each blend to 8 bits.
const int kChannelTolerance = 4;

struct RGB
{
    int r, g, b;
};

const RGB kBackground = {51, 77, 102}; // the camera's (0.2, 0.3, 0.4)
const RGB kMagenta = {255, 0, 255};

std::string Describe(const uint8_t* pixel)
{
    return std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]);
}

bool IsNear(const uint8_t* pixel, const RGB& want)
{
    return std::abs(pixel[0] - want.r) <= kChannelTolerance && std::abs(pixel[1] - want.g) <= kChannelTolerance &&
           std::abs(pixel[2] - want.b) <= kChannelTolerance;
}

// Every pixel of the rect (GUI pixels, top left (x, y)) but a 2-pixel margin inside its edges has
// the colour; what the first other one shows when not.
std::string RectShows(const testsupport::ScreenArea& screen, int x, int y, int width, int height, const RGB& want)
{
    for (int row = y + 2; row < y + height - 2; ++row)
        for (int column = x + 2; column < x + width - 2; ++column)
        {
            const uint8_t* pixel = screen.PixelFromTop(column, row);
            if (!IsNear(pixel, want))
                return "(" + std::to_string(column) + ", " + std::to_string(row) + ") is " + Describe(pixel);
        }
    return std::string();
}

// The development mark's pixel blended over the background, as the player loop draws it: its
// colour and alpha as stored (the loop's mid grey, doubled by the shader).
RGB ExpectedMarkPixel(const BuiltinPicture& mark, int column, int row)
{
    const ColorRGBA32 c = ComputeBuiltinPicturePixel(mark, column, mark.height - 1 - row);
    const float a = c.a / 255.0f;
    auto blend = [a](int over, int under) { return static_cast<int>(std::lround(over * a + under * (1 - a))); };
    return {blend(c.r, kBackground.r), blend(c.g, kBackground.g), blend(c.b, kBackground.b)};
}

class OnGUIScreenTest : public playertest::PlayerGameTest
{
};

TEST_F(OnGUIScreenTest, WindowsKeepToThemselvesPicturesKeepTheirColoursAndEveryClickIsHeld)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();

    playertest::PlayerGame game;
    game.assemblyFile = QUARN_ONGUI_PLAY_GAME_ASSEMBLY_FILE;
    game.assemblyName = "OnGUIPlayGames.dll";
    game.productName = "OnGUI Screen";
    game.scripts = {"OnGUIScreenGames.OnGUIScreenDriver"};
    game.rendered = true;
    game.environment = {"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=", "GALLIVM_PERF=nopt"};

    std::string window;
    testsupport::ScreenArea screen;
    std::string screenError = "the steps never reached the end";
    std::vector<std::string> steps;
    std::thread person([&] {
        // Every xdotool call ends within its own time limit.
        auto x = [&](const std::string& command) {
            return testsupport::RunWithDisplay(display.GetName(), "timeout 10 xdotool " + command);
        };
        auto log = [&] { return linuxtest::ReadFile(m_DataFolder + "/progress.txt"); };
        auto count = [&](const std::string& line) { return playertest::LinesContaining(log(), line).size(); };
        // Waits (at most `seconds`, and not once the game has ended) until the log holds `line`
        // more often than `before` times.
        auto waitFor = [&](const std::string& line, size_t before, int seconds = 20) {
            for (int wait = 0; wait < 100 * seconds; ++wait)
            {
                const std::string text = log();
                if (playertest::LinesContaining(text, line).size() > before)
                    return true;
                if (Contains(text, "GUI screen: done"))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            steps.push_back("never saw \"" + line + "\"");
            return false;
        };
        window = testsupport::RunWithDisplayUntilFound(
            display.GetName(), "timeout 10 xdotool search --onlyvisible --classname QuarnWndClass", 30000);
        if (window.empty())
            return;
        x("windowfocus " + window);
        if (!waitFor("GUI screen: ready", 0, 60))
            return;
        auto moveTo = [&](int px, int py) {
            const std::string seen = "GUI screen: at " + std::to_string(px) + " " + std::to_string(py);
            const size_t before = count(seen);
            x("mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py));
            waitFor(seen, before);
        };
        auto press = [&](const char* what) {
            const std::string seen = std::string("GUI screen: button went ") + what;
            const size_t before = count(seen);
            x(std::string("mouse") + what + " 1");
            waitFor(seen, before);
        };
        auto click = [&](int px, int py) {
            moveTo(px, py);
            press("down");
            press("up");
        };
        // Holds the game's next frame, then does what `command` says within it.
        auto withinOneFrame = [&](const std::string& command) {
            const size_t before = count("GUI screen: sleeping");
            x("key F3");
            if (waitFor("GUI screen: sleeping", before))
                x(command);
        };

        // The buttons right of the window and below its top left corner, and below it.
        click(280, 75);
        click(110, 185);
        // The window by its top, 380 right and 290 down: its corner goes to (420, 330).
        moveTo(120, 50);
        press("down");
        for (int step = 1; step <= 4; ++step)
            moveTo(120 + 380 * step / 4, 50 + 290 * step / 4);
        press("up");
        // A click on the cube within one frame (once more if the two halves still fell apart).
        moveTo(560, 120);
        for (int attempt = 0; attempt < 3 && count("GUI screen: button went down and up in one frame") == 0;
             ++attempt)
        {
            const size_t before = count("GUI screen: mouse Up Cube");
            withinOneFrame("click 1");
            waitFor("GUI screen: mouse Up Cube", before);
        }
        // The slider's thumb (at 0, its centre 5 pixels in from the track's start at 39) pressed,
        // then the mouse jumps to 190 and is let go there within one frame: the slider ends at
        // (190 - 5 - 39) / 292, a half.
        moveTo(44, 310);
        press("down");
        {
            const size_t before = count("GUI screen: button went up");
            withinOneFrame("mousemove --window " + window + " 190 310 mouseup 1");
            waitFor("GUI screen: button went up", before);
        }
        // The text field focused by a click, then a key typed a moment later. From the press on,
        // the input manager keeps the mouse to the field: the game does not see the button go up.
        moveTo(100, 362);
        press("down");
        x("mouseup 1");
        waitFor("GUI screen: field focused True", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x("key a");
        waitFor("GUI screen: key caret offset", 0);
        x("key F2");
        waitFor("GUI screen: field focused False", 0);
        moveTo(630, 250);
        x("key F5");
        if (!waitFor("GUI screen: showing", 0))
            return;
        // A few frames more, then the screen as it shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        screenError.clear();
        if (!testsupport::ReadScreenUnderWindow(display.GetName(), std::stoul(window), screen, screenError) &&
            screenError.empty())
            screenError = "the screen could not be read";
        x("key F6");
    });
    RunGame(game);
    person.join();
    ASSERT_FALSE(window.empty()) << "the game's window never showed\n" << m_Log;
    for (const std::string& step : steps)
        ADD_FAILURE() << step;

    // No error in the whole run: not the missing development mark's every frame, nor anything else.
    EXPECT_TRUE(Contains(m_Log, "GUI screen: 0 errors logged")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "could not be loaded")) << m_Log;
    // Beside the game's count, the driver's extension names ("..._no_error").
    for (const std::string& line : playertest::LinesContaining(m_Log, "rror"))
        EXPECT_TRUE(Contains(line, "xtensions:") || Contains(line, "GUI screen: 0 errors logged")) << line;
    EXPECT_FALSE(Contains(m_Log, "Exception")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    // A window takes the clicks inside itself only; it still drags by its top; a press on the cube
    // leaves it where it was dropped.
    EXPECT_TRUE(Contains(m_Log, "GUI screen: beside clicked")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "GUI screen: below clicked")) << m_Log;
    const std::vector<std::string> moves = playertest::LinesContaining(m_Log, "GUI screen: window at");
    ASSERT_FALSE(moves.empty()) << m_Log;
    EXPECT_EQ("GUI screen: window at (420, 330)", moves.back()) << m_Log;
    EXPECT_LT(m_Log.rfind("GUI screen: window at"), m_Log.find("GUI screen: mouse Down Cube")) << m_Log;

    // The click within one frame: the cube heard both halves, in order, and no drag.
    EXPECT_TRUE(Contains(m_Log, "GUI screen: button went down and up in one frame")) << m_Log;
    std::vector<std::string> cube;
    for (const std::string& line : playertest::LinesContaining(m_Log, "GUI screen: mouse "))
        cube.push_back(line.substr(line.find("GUI screen: mouse ")));
    cube.insert(cube.begin(), 2, std::string());
    EXPECT_EQ("GUI screen: mouse Down Cube", cube[cube.size() - 2]) << m_Log;
    EXPECT_EQ("GUI screen: mouse Up Cube", cube.back()) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "GUI screen: mouse Drag Cube")) << m_Log;

    // The slider where it was let go.
    const std::vector<std::string> slider = playertest::LinesContaining(m_Log, "GUI screen: slider ");
    const float value =
        slider.empty() ? 0.0f : std::strtof(slider.back().substr(slider.back().find("slider ") + 7).c_str(), nullptr);
    EXPECT_NEAR(0.5f, value, 1.0f / 292) << "the slider never moved when empty: " << slider.size();

    // The caret's blink restarts at the key: the offset is the key's time, after the press's.
    const std::vector<std::string> pressLine = playertest::LinesContaining(m_Log, "GUI screen: press caret offset ");
    const std::vector<std::string> keyLine = playertest::LinesContaining(m_Log, "GUI screen: key caret offset ");
    if (!pressLine.empty() && !keyLine.empty())
    {
        float pressOffset = 0, pressNow = 0, keyOffset = 0, keyNow = 0;
        std::istringstream(pressLine.back().substr(pressLine.back().find("offset ") + 7)) >> pressOffset;
        std::istringstream(pressLine.back().substr(pressLine.back().find(" now ") + 5)) >> pressNow;
        std::istringstream(keyLine.back().substr(keyLine.back().find("offset ") + 7)) >> keyOffset;
        std::istringstream(keyLine.back().substr(keyLine.back().find(" now ") + 5)) >> keyNow;
        EXPECT_GT(pressOffset, 0.0f) << pressLine.back();
        EXPECT_LE(pressOffset, pressNow) << pressLine.back();
        EXPECT_GT(keyOffset, pressOffset + 0.2f) << keyLine.back();
        EXPECT_LE(keyOffset, keyNow) << keyLine.back();
        EXPECT_LT(keyNow - keyOffset, 2.0f) << keyLine.back();
    }
    else
        ADD_FAILURE() << "the caret's offset was not logged at the press or the key\n" << m_Log;

    // The X screen.
    ASSERT_TRUE(screenError.empty()) << screenError;
    ASSERT_EQ(kScreenWidth, screen.width);
    ASSERT_EQ(kScreenHeight, screen.height);
    struct Patch
    {
        const char* what;
        int x, y, width, height;
        RGB color;
    };
    const Patch patches[] = {
        {"the plain picture", 360, 20, 40, 30, kMagenta},
        {"the picture in the group", 430, 30, 40, 30, kMagenta},
        {"the picture under the scaled matrix", 360, 60, 40, 30, kMagenta},
        {"the picture without blending", 360, 100, 40, 30, kMagenta},
        {"the white picture under the GUI colour", 430, 100, 40, 30, {255, 128, 0}},
        {"the window where it was dropped", 420, 330, 160, 100, {0, 0, 255}},
        {"the window's first place", 40, 40, 160, 100, kBackground},
    };
    for (const Patch& patch : patches)
        EXPECT_EQ("", RectShows(screen, patch.x, patch.y, patch.width, patch.height, patch.color)) << patch.what;

    // The development mark, 1 pixel in from the right edge and 3 up from the bottom.
    const BuiltinPicture* mark = FindBuiltinPicture("QuarnWaterMark-dev.png");
    ASSERT_NE(nullptr, mark);
    const testsupport::DevelopmentMarkArea area = testsupport::GetDevelopmentMarkArea(kScreenWidth, kScreenHeight);
    const int left = area.x, top = area.y;
    int differing = 0;
    std::string first;
    for (int row = 0; row < mark->height; ++row)
        for (int column = 0; column < mark->width; ++column)
        {
            const uint8_t* pixel = screen.PixelFromTop(left + column, top + row);
            const RGB want = ExpectedMarkPixel(*mark, column, row);
            if (!IsNear(pixel, want) && differing++ == 0)
                first = "(" + std::to_string(column) + ", " + std::to_string(row) + ") is " + Describe(pixel) +
                        " not " + std::to_string(want.r) + ", " + std::to_string(want.g) + ", " +
                        std::to_string(want.b);
        }
    EXPECT_EQ(0, differing) << "pixels of the development mark differ, the first " << first;
}
} // namespace onguiscreentest
