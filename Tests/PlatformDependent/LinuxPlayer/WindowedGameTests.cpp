// The player with its game window, run as a process of its own: under a private Xvfb display (a
// real X window, found by its class with xdotool) and on the window system's headless driver. The
// null device stands in for the graphics device (the player's test hook). A termination signal is
// the window's close request: scripts hear "OnApplicationQuit" and may cancel it.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/RegistryStore/RegistryKey.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/XvfbDisplay.h"
#include "Tests/TestSupport/DevelopmentMark.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::ExpectLinesInOrder;
using playertest::kGardenScriptsAssemblyName;
using playertest::kNullDeviceHook;
using playertest::kStartTimeout;
using playertest::PlayerProcess;
using playertest::RunResult;

// One object with the window probe of the test assembly, which never quits by itself.
DemoGameDescription ProbeGame(bool cancelFirstQuit)
{
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGardenScriptsAssemblyName};
    description.scripts.push_back({"WindowProbe", "ScriptGames", kGardenScriptsAssemblyName});
    SceneGameObject object;
    object.name = "Probe";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    behaviour.fields = {{"cancelFirstQuit", MakeBool(cancelFirstQuit)}};
    object.behaviours.push_back(behaviour);
    description.firstScene.push_back(object);
    return description;
}

// One object with the input probe of the test assembly, which logs what Input reports.
DemoGameDescription InputGame()
{
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGardenScriptsAssemblyName};
    description.scripts.push_back({"InputProbe", "ScriptGames", kGardenScriptsAssemblyName});
    SceneGameObject object;
    object.name = "Input";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    object.behaviours.push_back(behaviour);
    description.firstScene.push_back(object);
    return description;
}

// A camera that clears the window to the colour its script chooses.
DemoGameDescription PresentGame()
{
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGardenScriptsAssemblyName};
    description.scripts.push_back({"PresentProbe", "ScriptGames", kGardenScriptsAssemblyName});
    SceneGameObject object;
    object.name = "Camera";
    object.camera.present = true;
    SceneBehaviour behaviour;
    behaviour.script = 0;
    object.behaviours.push_back(behaviour);
    description.firstScene.push_back(object);
    return description;
}

// The whole lines of `log` (ended by a line break) that begin with `line`.
size_t CountLines(const std::string& log, const std::string& line)
{
    const std::string start = "\n" + line;
    size_t count = 0;
    for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1))
    {
        if (log.find('\n', at + start.size()) != std::string::npos)
            ++count;
    }
    return count;
}

class WindowedGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Root.Path().empty());
        ASSERT_TRUE(playertest::StartGameWriterOnce());
        m_GameFolder = m_Root.Join("Game");
        m_Player = m_GameFolder + "/QuarnPlayer";
        m_DataFolder = m_GameFolder + "/QuarnPlayer_Data";
        std::filesystem::create_directories(m_Root.Join("config"));
        const std::string placed = playertest::PlacePlayerExecutable(m_Player);
        ASSERT_TRUE(placed.empty()) << placed;
    }

    void WriteGame(const DemoGameDescription& description)
    {
        std::filesystem::remove_all(m_DataFolder);
        ASSERT_TRUE(WriteDemoGame(m_DataFolder, description));
    }

    // The player without "-batchmode" on the given display settings. The games here play rather
    // than configure: on X they run with "-no-dialogs", so no configuration dialog waits for a user.
    std::unique_ptr<PlayerProcess> Start(const std::vector<std::string>& display,
                                         const std::vector<std::string>& options = {}, bool nullDevice = true)
    {
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + m_Root.Join("config"),
                                                "ASAN_OPTIONS=detect_leaks=0",
                                                nullDevice ? kNullDeviceHook : "LIBGL_ALWAYS_SOFTWARE=1"};
        environment.insert(environment.end(), display.begin(), display.end());
        std::unique_ptr<PlayerProcess> process(
            new PlayerProcess(m_Player, options, environment, m_Root.Join("run.stdout"), m_Root.Join("run.stderr")));
        EXPECT_TRUE(process->Started());
        return process;
    }

    bool WaitForLog(PlayerProcess& process, const std::string& text)
    {
        const bool found = process.WaitUntil([&] { return Contains(Log(), text); }, kStartTimeout);
        EXPECT_TRUE(found) << "\"" << text << "\" not in the log:\n" << Log();
        return found;
    }

    std::string Log() const { return ReadFile(m_DataFolder + "/output_log.txt"); }

    // Waits until the log holds more than `before` whole lines that begin with `line`. What an
    // action outside the player caused is told by the count of its lines, not by a byte offset
    // measured before the action: a message may still be half written when the log is read.
    bool WaitForMoreLines(PlayerProcess& process, const std::string& line, size_t before)
    {
        const bool found = process.WaitUntil([&] { return CountLines(Log(), line) > before; }, kStartTimeout);
        EXPECT_TRUE(found) << "no more than " << before << " lines \"" << line << "\" in the log:\n" << Log();
        return found;
    }

    size_t CountLogLines(const std::string& line) const { return CountLines(Log(), line); }

    linuxtest::TemporaryFolder m_Root;
    std::string m_GameFolder;
    std::string m_Player;
    std::string m_DataFolder;
};

TEST_F(WindowedGameTest, UnderXItShowsA320By240WindowOfItsClassTitledWithTheProductAndRunsTheGame)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    DemoGameDescription game = ProbeGame(false);
    game.productName = "Window Garden";
    WriteGame(game);
    std::unique_ptr<PlayerProcess> process =
        Start({"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, {"-no-dialogs"});
    ASSERT_TRUE(WaitForLog(*process, "Showing the window"));

    const std::string window =
        testsupport::RunWithDisplay(display.GetName(), "xdotool search --onlyvisible --classname QuarnWndClass");
    ASSERT_FALSE(window.empty()) << Log();
    EXPECT_EQ("Window Garden", testsupport::RunWithDisplay(display.GetName(), "xdotool getwindowname " + window));
    EXPECT_TRUE(Contains(testsupport::RunWithDisplay(display.GetName(), "xdotool getwindowgeometry " + window),
                         "Geometry: 320x240"));

    // The scripts' frames run in the window; its close request ends them in order.
    ASSERT_TRUE(WaitForLog(*process, "WINDOW frame 10\n"));
    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    ExpectLinesInOrder(Log(), {"Video driver: x11\n", "Showing the window \"Window Garden\" of 320x240\n",
                               "WINDOW frame 1\n", "WINDOW frame 10\n", "Quit requested by a termination signal after ",
                               "WINDOW OnApplicationQuit 1", "Player shut down\n"});
    // The window went with the player.
    EXPECT_EQ("", testsupport::RunWithDisplay(display.GetName(), "xdotool search --classname QuarnWndClass"));
}

TEST_F(WindowedGameTest, UnderXItRendersThroughOpenGLInItsWindowAndQuitsInOrder)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    WriteGame(ProbeGame(false));
    std::unique_ptr<PlayerProcess> process =
        Start({"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, {"-no-dialogs"}, false);
    ASSERT_TRUE(WaitForLog(*process, "WINDOW frame 10\n"));
    EXPECT_FALSE(testsupport::RunWithDisplay(display.GetName(),
                                             "xdotool search --onlyvisible --classname QuarnWndClass")
                     .empty());
    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    // The window's own context, made by the resolution switch, presents the frames.
    ExpectLinesInOrder(Log(), {"Video driver: x11\n", "D3D9 initialization failed, using OpenGL\n", "OpenGL:\n",
                               "desktop: ", "Showing the window ", "WINDOW frame 10\n",
                               "Quit requested by a termination signal after ", "Player shut down\n"});
    EXPECT_FALSE(Contains(Log(), "GLContext:")) << Log();
}

// Whether every pixel of the screen under the window has the colour, but for the development
// build's mark drawn over every frame; `shows` says what it has.
bool ScreenUnderWindowIs(const std::string& display, const std::string& window, const uint8_t rgb[3],
                         std::string& shows)
{
    testsupport::ScreenArea area;
    std::string error;
    if (!testsupport::ReadScreenUnderWindow(display, std::stoul(window), area, error))
    {
        shows = error;
        return false;
    }
    const testsupport::DevelopmentMarkArea mark = testsupport::GetDevelopmentMarkArea(area.width, area.height);
    int others = 0;
    const uint8_t* other = nullptr;
    for (int row = 0; row < area.height; ++row)
    {
        for (int column = 0; column < area.width; ++column)
        {
            if (mark.Contains(column, row))
                continue;
            const uint8_t* pixel = area.PixelFromTop(column, row);
            if (pixel[0] != rgb[0] || pixel[1] != rgb[1] || pixel[2] != rgb[2])
            {
                other = other != nullptr ? other : pixel;
                ++others;
            }
        }
    }
    shows = std::to_string(area.width) + "x" + std::to_string(area.height) + " pixels, " + std::to_string(others) +
            " of another colour" +
            (other != nullptr ? " (the first " + std::to_string(other[0]) + " " + std::to_string(other[1]) + " " +
                                    std::to_string(other[2]) + ")"
                              : std::string());
    return area.width > 0 && others == 0;
}

TEST_F(WindowedGameTest, UnderXEveryFrameReachesTheScreenAndAPausedPlayerPaintsItsWindowAgainWhenExposed)
{
    const char kPresentGameKey[] = "Software\\Quarn Samples\\Courtyard";
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    // A small window, whose screen is quick to read.
    {
        RegistryStore store(m_Root.Join("config") + "/quarn/registry");
        RegistryKey key;
        ASSERT_TRUE(store.CreateKey(kPresentGameKey, key));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Width", 160));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Height", 120));
        ASSERT_TRUE(key.SetDword("Screenmanager Is Fullscreen mode", 0));
    }
    WriteGame(PresentGame());
    std::unique_ptr<PlayerProcess> process =
        Start({"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, {"-no-dialogs"}, false);
    ASSERT_TRUE(WaitForLog(*process, "PRESENT colour 0\n"));
    const std::string window =
        testsupport::RunWithDisplay(display.GetName(), "xdotool search --onlyvisible --classname QuarnWndClass");
    ASSERT_FALSE(window.empty()) << Log();
    auto x = [&](const std::string& command) { return testsupport::RunWithDisplay(display.GetName(), command); };

    // What the X server shows where the window is, read from its screen: each colour the scripts
    // choose, frame after frame.
    const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::string shows;
    for (int colour = 0; colour < 3; ++colour)
    {
        SCOPED_TRACE("colour " + std::to_string(colour));
        if (colour > 0)
        {
            const std::string line = "PRESENT colour " + std::to_string(colour);
            const size_t before = CountLogLines(line);
            x("xdotool windowfocus --sync " + window + " key space");
            ASSERT_TRUE(WaitForMoreLines(*process, line, before));
        }
        EXPECT_TRUE(process->WaitUntil(
            [&] { return ScreenUnderWindowIs(display.GetName(), window, colours[colour], shows); }, kStartTimeout))
            << shows;
    }

    // Without the focus the player pauses and draws no frames. Painted over from outside and then
    // exposed, its window shows the last frame again, drawn and presented by the repaint.
    const std::string root = x("xdotool search --maxdepth 0 --name ''");
    ASSERT_FALSE(root.empty());
    const size_t pauses = CountLogLines("PRESENT pause True");
    x("xdotool windowfocus " + root);
    ASSERT_TRUE(WaitForMoreLines(*process, "PRESENT pause True", pauses));
    // The frame the pause came in still presents; what its script stored reaches the preferences
    // after that. Only then is the window's picture the player's last until a repaint.
    auto pausedFrameStored = [&]() {
        RegistryKey key;
        std::vector<RegistryValue> values;
        if (!RegistryStore(m_Root.Join("config") + "/quarn/registry").OpenKey(kPresentGameKey, key) ||
            !key.ReadAllValues(values))
            return false;
        for (const RegistryValue& value : values)
        {
            if (value.name.rfind("PresentPausedFrames", 0) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(process->WaitUntil(pausedFrameStored, kStartTimeout)) << Log();
    const uint8_t black[3] = {0, 0, 0};
    ASSERT_TRUE(testsupport::FillWindow(display.GetName(), std::stoul(window), 0x000000));
    EXPECT_TRUE(ScreenUnderWindowIs(display.GetName(), window, black, shows)) << shows;
    ASSERT_TRUE(testsupport::ExposeWindow(display.GetName(), std::stoul(window)));
    EXPECT_TRUE(process->WaitUntil(
        [&] { return ScreenUnderWindowIs(display.GetName(), window, colours[2], shows); }, kStartTimeout))
        << shows;

    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    ExpectLinesInOrder(Log(), {"PRESENT colour 0\n", "PRESENT colour 1\n", "PRESENT colour 2\n",
                               "PRESENT pause True\n", "Player shut down\n"});
}

// A kiosk or cabinet runs its X server without a window manager, where nobody carries out a
// full-screen request: the player puts its window over the screen itself, every frame it draws
// there is what the screen shows, and the full screen it really had is what it saves.
TEST_F(WindowedGameTest, UnderXWithoutAWindowManagerFullScreenFillsTheScreenAndEveryFrameReachesIt)
{
    const char kGameKey[] = "Software\\Quarn Samples\\Courtyard";
    const std::string preferences = m_Root.Join("config") + "/quarn/registry";
    testsupport::XvfbDisplay display(800, 600);
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    {
        RegistryStore store(preferences);
        RegistryKey key;
        ASSERT_TRUE(store.CreateKey(kGameKey, key));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Width", 800));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Height", 600));
        ASSERT_TRUE(key.SetDword("Screenmanager Is Fullscreen mode", 1));
    }
    WriteGame(PresentGame());
    std::unique_ptr<PlayerProcess> process =
        Start({"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, {"-no-dialogs"}, false);
    ASSERT_TRUE(WaitForLog(*process, "PRESENT colour 0\n"));
    auto x = [&](const std::string& command) { return testsupport::RunWithDisplay(display.GetName(), command); };
    const std::string window = x("xdotool search --onlyvisible --classname QuarnWndClass");
    ASSERT_FALSE(window.empty()) << Log();
    const std::string geometry = x("xdotool getwindowgeometry " + window);
    EXPECT_TRUE(Contains(geometry, "Position: 0,0")) << geometry;
    EXPECT_TRUE(Contains(geometry, "Geometry: 800x600")) << geometry;

    // The whole screen, read from the X server, in each colour the scripts choose in turn.
    const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::string shows;
    for (int colour = 0; colour < 3; ++colour)
    {
        SCOPED_TRACE("colour " + std::to_string(colour));
        if (colour > 0)
        {
            const std::string line = "PRESENT colour " + std::to_string(colour);
            const size_t before = CountLogLines(line);
            x("xdotool windowfocus --sync " + window + " key space");
            ASSERT_TRUE(WaitForMoreLines(*process, line, before));
        }
        EXPECT_TRUE(process->WaitUntil(
            [&] { return ScreenUnderWindowIs(display.GetName(), window, colours[colour], shows); }, kStartTimeout))
            << shows;
        EXPECT_TRUE(Contains(shows, "800x600 pixels")) << shows;
    }

    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(Contains(Log(), "Showing the window \"Courtyard\" of 800x600\n")) << Log();
    RegistryKey key;
    std::vector<uint8_t> data;
    RegistryValueType type;
    ASSERT_TRUE(RegistryStore(preferences).OpenKey(kGameKey, key));
    ASSERT_TRUE(key.ReadValue("Screenmanager Is Fullscreen mode", type, data));
    ASSERT_EQ(4u, data.size());
    EXPECT_EQ(1, data[0]) << "the full screen that took effect is saved";
}

// With dialogs silenced and nothing stored, the player starts in the game's default mode (here
// a 1024 x 768 window), the one its configuration dialog would offer, and saves it.
TEST_F(WindowedGameTest, WithoutTheDialogAFirstStartTakesTheModeTheDialogWouldOffer)
{
    const char kGameKey[] = "Software\\Quarn Samples\\Courtyard";
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    WriteGame(ProbeGame(false));
    std::unique_ptr<PlayerProcess> process =
        Start({"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, {"-no-dialogs"}, false);
    ASSERT_TRUE(WaitForLog(*process, "WINDOW frame 10\n"));
    EXPECT_TRUE(process->Signal(SIGTERM));
    EXPECT_EQ(0, process->Wait().exitCode);
    EXPECT_TRUE(Contains(Log(), "Showing the window \"Courtyard\" of 1024x768\n")) << Log();
    RegistryKey key;
    ASSERT_TRUE(RegistryStore(m_Root.Join("config") + "/quarn/registry").OpenKey(kGameKey, key));
    std::vector<uint8_t> data;
    RegistryValueType type;
    ASSERT_TRUE(key.ReadValue("Screenmanager Is Fullscreen mode", type, data));
    ASSERT_EQ(4u, data.size());
    EXPECT_EQ(0, data[0]);
}

TEST_F(WindowedGameTest, OnTheHeadlessDriverWithOpenGLItOpensAtTheSavedResolutionAndQuitsOnATerminationSignal)
{
    // What a previous run stored when it quit: an 800 x 600 window. Without it the player would
    // start at the game's default size.
    RegistryStore store(m_Root.Join("config") + "/quarn/registry");
    RegistryKey key;
    ASSERT_TRUE(store.CreateKey("Software\\Quarn Samples\\Courtyard", key));
    ASSERT_TRUE(key.SetDword("Screenmanager Resolution Width", 800));
    ASSERT_TRUE(key.SetDword("Screenmanager Resolution Height", 600));
    ASSERT_TRUE(key.SetDword("Screenmanager Is Fullscreen mode", 0));
    WriteGame(ProbeGame(false));

    std::unique_ptr<PlayerProcess> process =
        Start({"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="}, {}, false);
    ASSERT_TRUE(WaitForLog(*process, "WINDOW frame 10\n"));
    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    ExpectLinesInOrder(Log(), {"Video driver: offscreen\n", "D3D9 initialization failed, using OpenGL\n", "OpenGL:\n",
                               "Showing the window \"Courtyard\" of 800x600\n", "WINDOW frame 10\n",
                               "Quit requested by a termination signal after ", "Player shut down\n"});
}

TEST_F(WindowedGameTest, AltEnterUnderXTogglesFullScreenBothWaysAndTheChoiceIsSaved)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    const std::string preferences = m_Root.Join("config") + "/quarn/registry";
    const char kGameKey[] = "Software\\Quarn Samples\\Courtyard";
    {
        RegistryStore store(preferences);
        RegistryKey key;
        ASSERT_TRUE(store.CreateKey(kGameKey, key));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Width", 800));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Height", 600));
        ASSERT_TRUE(key.SetDword("Screenmanager Is Fullscreen mode", 0));
    }
    WriteGame(ProbeGame(false));
    std::unique_ptr<PlayerProcess> process =
        Start({"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, {"-no-dialogs"}, false);
    ASSERT_TRUE(WaitForLog(*process, "WINDOW frame 10\n"));
    const std::string window =
        testsupport::RunWithDisplay(display.GetName(), "xdotool search --onlyvisible --classname QuarnWndClass");
    ASSERT_FALSE(window.empty()) << Log();

    // The player stores the screen's mode after every switch and writes its preferences at the
    // end of the frame: what the next run would start with, and what the test can see from outside.
    auto savedFullScreen = [&]() {
        RegistryKey key;
        std::vector<uint8_t> data;
        RegistryValueType type;
        if (!RegistryStore(preferences).OpenKey(kGameKey, key) ||
            !key.ReadValue("Screenmanager Is Fullscreen mode", type, data) || data.size() != 4)
            return -1;
        return static_cast<int>(data[0]);
    };

    // A real key press through the X server, to the focused game window.
    for (int expected : {1, 0})
    {
        SCOPED_TRACE(expected == 1 ? "into full screen" : "back to a window");
        testsupport::RunWithDisplay(display.GetName(), "xdotool windowfocus --sync " + window + " key alt+Return");
        EXPECT_TRUE(process->WaitUntil([&] { return savedFullScreen() == expected; }, kStartTimeout))
            << "saved: " << savedFullScreen() << "\n" << Log();
    }
    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    ExpectLinesInOrder(Log(), {"Showing the window \"Courtyard\" of 800x600\n", "WINDOW frame 10\n",
                               "Quit requested by a termination signal after ", "Player shut down\n"});
}

// The text of every whole "INPUT text <text>" line, joined.
std::string TypedText(const std::string& log)
{
    const std::string tag = "\nINPUT text ";
    std::string text;
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
    {
        const size_t start = at + tag.size();
        const size_t end = log.find('\n', start);
        if (end != std::string::npos)
            text += log.substr(start, end - start);
    }
    return text;
}

TEST_F(WindowedGameTest, UnderXScriptsSeeTypedKeysAndTextPointerMotionAndTheWheelAndFocusLossReleasesAHeldKey)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    WriteGame(InputGame());
    std::unique_ptr<PlayerProcess> process =
        Start({"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, {"-no-dialogs"});
    ASSERT_TRUE(WaitForLog(*process, "INPUT frame 1\n"));
    const std::string window =
        testsupport::RunWithDisplay(display.GetName(), "xdotool search --onlyvisible --classname QuarnWndClass");
    ASSERT_FALSE(window.empty()) << Log();
    auto x = [&](const std::string& command) { return testsupport::RunWithDisplay(display.GetName(), command); };
    x("xdotool windowfocus --sync " + window + " mousemove --sync --window " + window + " 100 100");

    // Typed keys: each a key down, and together the text, the only text of the run.
    x("xdotool type --delay 40 qaz");
    ASSERT_TRUE(WaitForMoreLines(*process, "INPUT down z\n", 0));
    ASSERT_TRUE(process->WaitUntil([&] { return TypedText(Log()) == "qaz"; }, kStartTimeout))
        << "typed: \"" << TypedText(Log()) << "\"\n" << Log();
    // A slow frame may see several of the keys go down; the script logs a frame's keys in
    // alphabetical order, so only the typed text keeps the typing order.
    for (const char* line : {"INPUT down q\n", "INPUT down a\n", "INPUT down z\n"})
        EXPECT_LT(0u, CountLogLines(line)) << line << Log();

    // The pointer: right is +x, down the screen is -y.
    struct Motion
    {
        const char* command;
        const char* line;
    };
    const Motion motions[] = {{"mousemove_relative --sync 40 0", "INPUT mouse x +"},
                              {"mousemove_relative --sync -- -40 0", "INPUT mouse x -"},
                              {"mousemove_relative --sync 0 40", "INPUT mouse y -"},
                              {"mousemove_relative --sync -- 0 -40", "INPUT mouse y +"},
                              // Wheel buttons 4 and 5: a notch away from the user and one towards.
                              {"click 4", "INPUT wheel +"},
                              {"click 5", "INPUT wheel -"}};
    for (const Motion& motion : motions)
    {
        SCOPED_TRACE(motion.command);
        const size_t before = CountLogLines(motion.line);
        x(std::string("xdotool ") + motion.command);
        WaitForMoreLines(*process, motion.line, before);
    }
    // A notch is one step of the wheel, in one frame: none counted twice, none the other way.
    for (const char* line : {"INPUT wheel +\n", "INPUT wheel -\n"})
        EXPECT_EQ(1u, CountLogLines(line)) << line << Log();

    // A key held when the window loses the focus (to the screen's root window): the scripts hear
    // of the focus loss while it still reads held, then input is released and it reads up in the
    // frame that follows, while the key is still down; then the inactive player pauses.
    x("xdotool keydown x");
    ASSERT_TRUE(WaitForMoreLines(*process, "INPUT held x\n", 0));
    const std::string root = x("xdotool search --maxdepth 0 --name ''");
    ASSERT_FALSE(root.empty());
    x("xdotool windowfocus " + root);
    EXPECT_TRUE(WaitForMoreLines(*process, "INPUT up x\n", 0));
    x("xdotool keyup x");
    // x goes up once, released by the focus loss: after the scripts heard of the loss.
    ExpectLinesInOrder(Log(), {"INPUT held x\n", "INPUT focus False holding x\n", "INPUT up x\n"});

    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
}

TEST_F(WindowedGameTest, ACloseRequestAsksTheScriptsWhichMayCancelItOnce)
{
    struct Case
    {
        const char* description;
        bool cancelFirstQuit;
    };
    const Case cases[] = {{"accepted", false}, {"cancelled once", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        WriteGame(ProbeGame(c.cancelFirstQuit));
        std::unique_ptr<PlayerProcess> process = Start({"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="});
        if (!WaitForLog(*process, "WINDOW frame 1\n"))
            continue;
        EXPECT_TRUE(process->Signal(SIGTERM));
        if (c.cancelFirstQuit)
        {
            // Refused: the window stays and the frames go on.
            ASSERT_TRUE(WaitForLog(*process, "Quit cancelled by a script\n"));
            const size_t frames = CountLogLines("WINDOW frame");
            ASSERT_TRUE(WaitForMoreLines(*process, "WINDOW frame", frames));
            EXPECT_TRUE(process->Signal(SIGTERM));
        }
        const RunResult result = process->Wait();
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(0, result.exitCode);
        const std::string log = Log();
        std::vector<std::string> expected = {"Quit requested by a termination signal after ", "WINDOW OnApplicationQuit 1"};
        if (c.cancelFirstQuit)
            expected.insert(expected.end(), {"WINDOW cancelled the quit", "Quit cancelled by a script\n", "WINDOW frame",
                                             "Quit requested by a termination signal after ",
                                             "WINDOW OnApplicationQuit 2"});
        expected.push_back("Player shut down\n");
        ExpectLinesInOrder(log, expected);
    }
}

TEST_F(WindowedGameTest, AFailedStartShowsTheErrorDialogUnlessDialogsAreSilenced)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    WriteGame(ProbeGame(false));
    std::filesystem::remove_all(m_DataFolder + "/Mono");
    const std::vector<std::string> onX = {"DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="};
    const std::string notShown = "The error dialog could not be shown: ";

    // Silenced: no dialog is tried, the exit comes at once.
    RunResult result = Start(onX, {"-no-dialogs"})->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_TRUE(Contains(Log(), "Error: Failed to load mono\n")) << Log();
    EXPECT_FALSE(Contains(Log(), notShown)) << Log();

    // Otherwise the "Error" message box waits for the user, and its OK ends the player. Whether the
    // window system can show it depends on the machine: SDL draws its box with the server's core
    // fonts (Tools/install-deps.sh installs them) and falls back to a dialog program; a bare Xvfb
    // has neither, and then the reason is in the log and the player ends all the same.
    std::unique_ptr<PlayerProcess> process = Start(onX);
    std::vector<testsupport::VisibleWindow> shown;
    auto titled = [&]() {
        shown = testsupport::ListVisibleWindows(display.GetName());
        for (const testsupport::VisibleWindow& window : shown)
            if (!window.title.empty())
                return true;
        return false;
    };
    // Whatever window comes first is the box: the player fails before it opens its own.
    process->WaitUntil([&] { return titled() || Contains(Log(), notShown); }, kStartTimeout);
    std::string dialog;
    std::string titles;
    for (const testsupport::VisibleWindow& window : shown)
    {
        titles += " \"" + window.title + "\"";
        if (window.title == "Error")
            dialog = window.id;
    }
    if (!Contains(Log(), notShown))
    {
        ASSERT_FALSE(dialog.empty()) << "no window titled \"Error\" among the shown ones:" << titles << "\n" << Log();
        testsupport::RunWithDisplay(display.GetName(), "xdotool windowfocus --sync " + dialog + " key Return");
    }
    result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(1, result.exitCode);
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "Error: Failed to load mono\n")) << log;
    if (dialog.empty())
        return;
    EXPECT_FALSE(Contains(log, notShown)) << log;
    EXPECT_EQ("", testsupport::FindVisibleWindowTitled(display.GetName(), "Error")) << "the box outlived its OK";
}
} // namespace
