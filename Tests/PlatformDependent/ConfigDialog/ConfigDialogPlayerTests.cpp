// The configuration dialog in the real player, under a private Xvfb display whose one screen is
// 768 × 1024 (so its only mode is a portrait one). The test plays the dialog with synthetic X
// events through xdotool, at the places the dialog's own layout gives for the same font, and reads
// what the player stored in its preference store afterwards.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/ConfigDialog/ConfigDialogView.h"
#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "PlatformDependent/RegistryStore/RegistryKey.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/XvfbDisplay.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::kStartTimeout;
using playertest::PlayerProcess;
using playertest::RunResult;

const char kGameAssemblyName[] = "GardenScripts.dll";
const char kGameKey[] = "Software\\Quarn Samples\\Courtyard";
const char kCaption[] = "Courtyard Configuration";

// The window probe of the test assembly, which logs its frames and never quits by itself.
DemoGameDescription ProbeGame(int displayResolutionDialog)
{
    DemoGameDescription description;
    description.displayResolutionDialog = displayResolutionDialog;
    description.defaultQualityLevel = 1;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGameAssemblyName};
    description.scripts.push_back({"WindowProbe", "ScriptGames", kGameAssemblyName});
    SceneGameObject object;
    object.name = "Probe";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    object.behaviours.push_back(behaviour);
    description.firstScene.push_back(object);
    return description;
}

class ConfigDialogPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Display.IsRunning()) << m_Display.GetError();
        ASSERT_FALSE(m_Root.Path().empty());
        ASSERT_TRUE(playertest::StartGameWriterOnce());
        m_Player = m_Root.Join("Game") + "/QuarnPlayer";
        m_DataFolder = m_Root.Join("Game") + "/QuarnPlayer_Data";
        std::filesystem::create_directories(m_Root.Join("config"));
        const std::string placed = playertest::PlacePlayerExecutable(m_Player);
        ASSERT_TRUE(placed.empty()) << placed;
        m_Font = DialogFont::Create(12);
        ASSERT_NE(nullptr, m_Font);
        m_Layout.reset(new ConfigDialogLayout(*m_Font));
    }

    void WriteGame(const DemoGameDescription& description) { ASSERT_TRUE(WriteDemoGame(m_DataFolder, description)); }

    std::string Registry() const { return m_Root.Join("config") + "/quarn/registry"; }

    // What an earlier run stored.
    void StoreEarlierPreferences()
    {
        RegistryStore store(Registry());
        RegistryKey key;
        ASSERT_TRUE(store.CreateKey(kGameKey, key));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Width", 640));
        ASSERT_TRUE(key.SetDword("Screenmanager Resolution Height", 480));
        ASSERT_TRUE(key.SetDword("Screenmanager Is Fullscreen mode", 0));
        ASSERT_TRUE(key.SetDword("QuarnGraphicsQuality", 5));
    }

    int StoredInt(const std::string& name) const
    {
        RegistryKey key;
        std::vector<uint8_t> data;
        RegistryValueType type;
        if (!RegistryStore(Registry()).OpenKey(kGameKey, key) || !key.ReadValue(name, type, data) || data.size() != 4)
            return -1;
        return static_cast<int>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
    }

    std::string StoredString(const std::string& name) const
    {
        RegistryKey key;
        std::string text = "<none>";
        if (RegistryStore(Registry()).OpenKey(kGameKey, key))
            key.ReadString(name, text);
        return text;
    }

    std::unique_ptr<PlayerProcess> Start()
    {
        const std::vector<std::string> environment = {
            "XDG_CONFIG_HOME=" + m_Root.Join("config"), "ASAN_OPTIONS=detect_leaks=0",
            // The OpenGL device (software rendering) switches the window to the chosen size.
            "LIBGL_ALWAYS_SOFTWARE=1",
            "DISPLAY=" + m_Display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="};
        std::unique_ptr<PlayerProcess> process(
            new PlayerProcess(m_Player, {}, environment, m_Root.Join("run.stdout"), m_Root.Join("run.stderr")));
        EXPECT_TRUE(process->Started());
        return process;
    }

    std::string X(const std::string& command) const { return testsupport::RunWithDisplay(m_Display.GetName(), command); }

    // The visible window with exactly this name, once it is there and has settled where it was
    // placed (a click sent while the server still moves it lands beside it).
    std::string WaitForWindow(PlayerProcess& process, const std::string& name)
    {
        std::string window;
        process.WaitUntil(
            [&] {
                window = X("xdotool search --onlyvisible --name '^" + name + "$' | head -n 1");
                return !window.empty();
            },
            kStartTimeout);
        if (window.empty())
            return window;
        std::string placed;
        process.WaitUntil(
            [&] {
                const std::string now = X("xdotool getwindowgeometry " + window);
                const bool settled = now == placed;
                placed = now;
                return settled;
            },
            kStartTimeout);
        return window;
    }

    // The configuration dialog, ready for clicks.
    std::string WaitForDialog(PlayerProcess& process) { return WaitForWindow(process, kCaption); }

    void Click(const std::string& window, int x, int y, bool twice = false)
    {
        X("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
          (twice ? " click --repeat 2 --delay 80 1" : " click 1"));
        // The player takes the click before the next one arrives.
        X("sleep 0.2");
    }
    void ClickCenter(const std::string& window, const DialogRect& rect, bool twice = false)
    {
        Click(window, rect.left + rect.width / 2, rect.top + rect.height / 2, twice);
    }

    // A double-click on a cell of the Input page's list (scrolled down by `scrolled` rows), then a
    // key pressed in the capture prompt it opens.
    void RebindCell(PlayerProcess& process, const std::string& window, int row, int column, int scrolled,
                    const std::string& key)
    {
        const DialogRect& list = m_Layout->inputList;
        const int visible = row - scrolled;
        const int x = list.left + 1 + column * m_Layout->columnWidth + m_Layout->columnWidth / 2;
        const int y = list.top + 1 + (visible + 1) * m_Layout->rowHeight + m_Layout->rowHeight / 2;
        // Apart from the click before it by more than the double-click time, so that only this
        // pair makes the double-click and its second press is no answer to the prompt.
        X("sleep 0.6");
        Click(window, x, y, true);
        const std::string prompt = WaitForWindow(process, "Input Configuration");
        ASSERT_FALSE(prompt.empty()) << Log();
        X("xdotool windowfocus --sync " + prompt + " key " + key);
        process.WaitUntil([&] { return X("xdotool search --onlyvisible --name '^Input Configuration$'").empty(); },
                          kStartTimeout);
        X("sleep 0.2");
    }

    // Keys typed into whichever window has the keyboard focus, in order.
    void Type(const std::string& keys) { X("xdotool key --delay 60 " + keys); }

    // Once the window has the keyboard focus: the dialog takes it by itself when it opens and
    // again when its prompt closes, so no click is needed before the keys.
    bool WaitForFocus(PlayerProcess& process, const std::string& window)
    {
        return process.WaitUntil([&] { return X("xdotool getwindowfocus") == window; }, kStartTimeout);
    }

    // Presses the key in the capture prompt until the prompt takes it and closes: a press that
    // comes while the prompt still waits for the press that opened it to come up is dropped.
    bool AnswerPrompt(PlayerProcess& process, const std::string& key)
    {
        return process.WaitUntil(
            [&] {
                const std::string prompt = X("xdotool search --onlyvisible --name '^Input Configuration$' | head -n 1");
                if (prompt.empty())
                    return true;
                X("xdotool windowfocus --sync " + prompt + " key " + key + " sleep 0.2");
                return false;
            },
            kStartTimeout);
    }

    std::string Log() const { return ReadFile(m_DataFolder + "/output_log.txt"); }

    testsupport::XvfbDisplay m_Display{768, 1024};
    linuxtest::TemporaryFolder m_Root;
    std::string m_Player;
    std::string m_DataFolder;
    std::unique_ptr<DialogFont> m_Font;
    std::unique_ptr<ConfigDialogLayout> m_Layout;
};

TEST_F(ConfigDialogPlayerTest, PlayStoresTheChoicesAndTheGameOpensAtTheChosenSize)
{
    WriteGame(ProbeGame(1));
    StoreEarlierPreferences();
    std::unique_ptr<PlayerProcess> process = Start();
    const std::string dialog = WaitForDialog(*process);
    ASSERT_FALSE(dialog.empty()) << Log();

    // Graphics: the portrait mode is the one listed; "Good" from the quality list; "Windowed" off.
    const ConfigDialogLayout& layout = *m_Layout;
    ClickCenter(dialog, layout.resolutionList);
    const DialogRect firstItem = {layout.resolutionList.left, layout.resolutionList.top + layout.resolutionList.height + 1,
                                  layout.resolutionList.width, layout.itemHeight};
    ClickCenter(dialog, firstItem);
    ClickCenter(dialog, layout.qualityList);
    ClickCenter(dialog, {layout.qualityList.left, layout.qualityList.top + layout.qualityList.height + 1 + 3 * layout.itemHeight,
                         layout.qualityList.width, layout.itemHeight});
    Click(dialog, layout.windowedCheckBox.left + 5, layout.windowedCheckBox.top + layout.windowedCheckBox.height / 2);

    // Input: the "Left" row's Secondary takes "q"; the "Right" row's Primary takes Escape; the
    // joystick "Horizontal" row (the ninth) is cancelled by Escape.
    ClickCenter(dialog, layout.tabs[1]);
    RebindCell(*process, dialog, 1, 2, 0, "q");
    RebindCell(*process, dialog, 0, 1, 0, "Escape");
    const int visibleRows = (layout.inputList.height - 2) / layout.rowHeight - 1;
    const int scrolled = std::max(0, 8 - visibleRows + 1);
    if (scrolled > 0)
        X("xdotool mousemove --sync --window " + dialog + " " + std::to_string(layout.inputList.left + 20) + " " +
          std::to_string(layout.inputList.top + layout.inputList.height / 2) + " click --repeat " +
          std::to_string(scrolled) + " --delay 50 5");
    RebindCell(*process, dialog, 8, 1, scrolled, "Escape");

    ClickCenter(dialog, layout.playButton);
    ASSERT_TRUE(process->WaitUntil([&] { return Contains(Log(), "WINDOW frame 10\n"); }, kStartTimeout)) << Log();
    EXPECT_TRUE(Contains(Log(), "Showing the window \"Courtyard\" of 768x1024\n")) << Log();
    EXPECT_TRUE(process->Signal(SIGTERM));
    const RunResult result = process->Wait();
    EXPECT_EQ(0, result.exitCode) << Log();

    EXPECT_EQ(768, StoredInt("Screenmanager Resolution Width"));
    EXPECT_EQ(1024, StoredInt("Screenmanager Resolution Height"));
    EXPECT_EQ(1, StoredInt("Screenmanager Is Fullscreen mode"));
    EXPECT_EQ(3, StoredInt("QuarnGraphicsQuality"));
    EXPECT_EQ("escape", StoredString("__Input Key PosHorizontal"));
    EXPECT_EQ("left", StoredString("__Input Key NegHorizontal"));
    EXPECT_EQ("d", StoredString("__Input Key Alt PosHorizontal"));
    EXPECT_EQ("q", StoredString("__Input Key Alt NegHorizontal"));
    EXPECT_EQ("<none>", StoredString("__Input Joystick Number Horizontal"));
}

TEST_F(ConfigDialogPlayerTest, KeysAloneChooseRebindAndPlay)
{
    WriteGame(ProbeGame(1));
    StoreEarlierPreferences();
    // The pointer away from where the dialog opens: with no window manager the keys would
    // otherwise follow the pointer into the dialog whether or not it took the focus.
    X("xdotool mousemove 0 0");
    std::unique_ptr<PlayerProcess> process = Start();
    const std::string dialog = WaitForDialog(*process);
    ASSERT_FALSE(dialog.empty()) << Log();
    ASSERT_TRUE(WaitForFocus(*process, dialog)) << Log();

    // From "Play!": round to the resolution list, open it, move, pick; past "Windowed" to the
    // quality list, opened, one up ("Beautiful"), and closed by Escape, which leaves the dialog
    // open.
    Type("Tab Tab Tab space Down Return Tab Tab space Up Escape");
    // Back to "Windowed", turned off (Tab without Shift would press "Play!" here); back to the
    // tabs, the Input page, its "Left" row's Secondary, rebound.
    Type("shift+Tab space shift+Tab shift+Tab Right Tab Down Right Return");
    ASSERT_FALSE(WaitForWindow(*process, "Input Configuration").empty()) << Log();
    ASSERT_TRUE(AnswerPrompt(*process, "q")) << Log();
    ASSERT_TRUE(WaitForFocus(*process, dialog)) << Log();
    Type("Tab Return");

    ASSERT_TRUE(process->WaitUntil([&] { return Contains(Log(), "WINDOW frame 10\n"); }, kStartTimeout)) << Log();
    EXPECT_TRUE(Contains(Log(), "Showing the window \"Courtyard\" of 768x1024\n")) << Log();
    EXPECT_TRUE(process->Signal(SIGTERM));
    EXPECT_EQ(0, process->Wait().exitCode) << Log();
    EXPECT_EQ(768, StoredInt("Screenmanager Resolution Width"));
    EXPECT_EQ(1024, StoredInt("Screenmanager Resolution Height"));
    EXPECT_EQ(1, StoredInt("Screenmanager Is Fullscreen mode"));
    EXPECT_EQ(4, StoredInt("QuarnGraphicsQuality"));
    EXPECT_EQ("q", StoredString("__Input Key Alt NegHorizontal"));
    EXPECT_EQ("d", StoredString("__Input Key Alt PosHorizontal"));
}

TEST_F(ConfigDialogPlayerTest, EscapeQuitsOnceNoListIsOpen)
{
    WriteGame(ProbeGame(1));
    StoreEarlierPreferences();
    std::unique_ptr<PlayerProcess> process = Start();
    const std::string dialog = WaitForDialog(*process);
    ASSERT_FALSE(dialog.empty()) << Log();
    ASSERT_TRUE(WaitForFocus(*process, dialog)) << Log();
    // The quality list opened and moved; the first Escape closes it, the second quits.
    Type("shift+Tab space Down Escape Escape");
    const RunResult result = process->Wait();
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(Contains(Log(), "Quit chosen in the configuration dialog\n")) << Log();
    EXPECT_EQ(5, StoredInt("QuarnGraphicsQuality"));
}

TEST_F(ConfigDialogPlayerTest, AButtonHeldAfterTheRebindingDoubleClickDoesNotHangThePrompt)
{
    WriteGame(ProbeGame(1));
    std::unique_ptr<PlayerProcess> process = Start();
    const std::string dialog = WaitForDialog(*process);
    ASSERT_FALSE(dialog.empty()) << Log();
    const ConfigDialogLayout& layout = *m_Layout;
    ClickCenter(dialog, layout.tabs[1]);
    // A double-click on the "Left" row's Secondary whose second press is never released.
    const int x = layout.inputList.left + 1 + 2 * layout.columnWidth + layout.columnWidth / 2;
    const int y = layout.inputList.top + 1 + 2 * layout.rowHeight + layout.rowHeight / 2;
    X("sleep 0.6");
    X("xdotool mousemove --sync --window " + dialog + " " + std::to_string(x) + " " + std::to_string(y) +
      " click 1 sleep 0.08 mousedown 1");
    ASSERT_FALSE(WaitForWindow(*process, "Input Configuration").empty()) << Log();
    // The prompt stops waiting for the release after its bound and takes the key.
    EXPECT_TRUE(AnswerPrompt(*process, "q")) << Log();
    X("xdotool mouseup 1");
    ClickCenter(dialog, layout.playButton);
    ASSERT_TRUE(process->WaitUntil([&] { return Contains(Log(), "WINDOW frame 1\n"); }, kStartTimeout)) << Log();
    EXPECT_TRUE(process->Signal(SIGTERM));
    EXPECT_EQ(0, process->Wait().exitCode) << Log();
    EXPECT_EQ("q", StoredString("__Input Key Alt NegHorizontal"));
}

TEST_F(ConfigDialogPlayerTest, QuitExitsWithoutAWindowKeepingTheEarlierPreferences)
{
    WriteGame(ProbeGame(1));
    StoreEarlierPreferences();
    std::unique_ptr<PlayerProcess> process = Start();
    const std::string dialog = WaitForDialog(*process);
    ASSERT_FALSE(dialog.empty()) << Log();
    ClickCenter(dialog, m_Layout->qualityList);
    ClickCenter(dialog, {m_Layout->qualityList.left, m_Layout->qualityList.top + m_Layout->qualityList.height + 1,
                         m_Layout->qualityList.width, m_Layout->itemHeight});
    ClickCenter(dialog, m_Layout->quitButton);
    const RunResult result = process->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, "Quit chosen in the configuration dialog\n")) << log;
    EXPECT_TRUE(Contains(log, "Player shut down\n")) << log;
    EXPECT_FALSE(Contains(log, "Showing the window")) << log;
    EXPECT_EQ(640, StoredInt("Screenmanager Resolution Width"));
    EXPECT_EQ(480, StoredInt("Screenmanager Resolution Height"));
    EXPECT_EQ(0, StoredInt("Screenmanager Is Fullscreen mode"));
    EXPECT_EQ(5, StoredInt("QuarnGraphicsQuality"));
}

TEST_F(ConfigDialogPlayerTest, WithoutAModifierHeldSettingTwoShowsNoDialogAndStoresTheDefaults)
{
    WriteGame(ProbeGame(2));
    StoreEarlierPreferences();
    std::unique_ptr<PlayerProcess> process = Start();
    ASSERT_TRUE(process->WaitUntil([&] { return Contains(Log(), "WINDOW frame 1\n"); }, kStartTimeout)) << Log();
    EXPECT_EQ("", X("xdotool search --name '^" + std::string(kCaption) + "$'"));
    // The defaults (1024 x 768 in a window), not the earlier 640 x 480: a window as wide as this
    // portrait screen loses 5%.
    EXPECT_TRUE(Contains(Log(), "Showing the window \"Courtyard\" of 729x768\n")) << Log();
    EXPECT_TRUE(process->Signal(SIGTERM));
    EXPECT_EQ(0, process->Wait().exitCode);
    // The game's defaults: in a window, quality 1 (the size kept is the window's own).
    EXPECT_EQ(0, StoredInt("Screenmanager Is Fullscreen mode"));
    EXPECT_EQ(1, StoredInt("QuarnGraphicsQuality"));
}
} // namespace
