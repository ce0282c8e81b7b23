// The player on the Direct3D 9 device over the recording layer (RecordedD3D9PlayerMain.cpp), run
// as a process of its own on the demo game under a private Xvfb display: it starts on the device,
// draws frames, survives the scripted device loss (rendering skipped, then release, reset and
// invalidation, then frames again) and exits with code 0 when the game quits.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/XvfbDisplay.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::PlayerProcess;
using playertest::RunResult;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

int IndexOf(const std::vector<std::string>& lines, const std::string& prefix, int from = 0)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
    {
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    }
    return -1;
}

TEST(RecordedD3D9Player, RunsOnTheDeviceSurvivesADeviceLossAndQuits)
{
    linuxtest::TemporaryFolder root;
    ASSERT_TRUE(playertest::StartGameWriterOnce());
    const std::string gameFolder = root.Join("Game");
    const std::string player = gameFolder + "/QuarnPlayer";
    const std::string dataFolder = gameFolder + "/QuarnPlayer_Data";
    std::filesystem::create_directories(root.Join("config"));
    ASSERT_EQ("", playertest::PlacePlayerExecutable(player));
    DemoGameDescription game;
    game.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    game.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_DEMO_ASSEMBLY_FILE};
    game.gameAssemblyNames = {"Assembly-CSharp.dll"};
    DescribePlayableDemo(game, "Assembly-CSharp.dll");
    ASSERT_TRUE(WriteDemoGame(dataFolder, game));

    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    const std::string record = root.Join("calls.txt");
    PlayerProcess process(player, {"-no-dialogs"},
                          {"XDG_CONFIG_HOME=" + root.Join("config"), "ASAN_OPTIONS=detect_leaks=0",
                           "DISPLAY=" + display.GetName(),
                           "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=", "QUARN_D3D9_RECORD_FILE=" + record},
                          root.Join("run.stdout"), root.Join("run.stderr"));
    ASSERT_TRUE(process.Started());
    const RunResult result = process.Wait(playertest::kStartTimeout);
    const std::string log = ReadFile(dataFolder + "/output_log.txt");
    EXPECT_TRUE(result.exited) << log;
    EXPECT_EQ(0, result.exitCode) << log;

    playertest::ExpectLinesInOrder(
        log, {"Direct3D:", "    Version:  Direct3D 9.0c [recorded.dll 0.0.0.0]", "    Renderer: Recorded Adapter",
              "Demo: ", "Skipped rendering frame because GfxDevice is in invalid state (device lost)"});
    const std::vector<std::string> calls = Lines(ReadFile(record));
    ASSERT_FALSE(calls.empty()) << log;
    EXPECT_EQ(0, IndexOf(calls, "CreateDevice(")) << "the first resolution switch creates the device";
    const int firstPresent = IndexOf(calls, "Present()");
    ASSERT_GT(firstPresent, 0);
    EXPECT_EQ("EndScene()", calls[firstPresent - 1]);
    const int notReset = IndexOf(calls, "TestCooperativeLevel()");
    ASSERT_GT(notReset, 0);
    // Lost twice, then not reset: release, reset; the next begin frame finds the device working.
    EXPECT_EQ("TestCooperativeLevel()", calls[notReset + 1]);
    EXPECT_EQ("TestCooperativeLevel()", calls[notReset + 2]);
    const int reset = IndexOf(calls, "Reset(", notReset);
    ASSERT_GT(reset, notReset + 2);
    EXPECT_EQ("TestCooperativeLevel()", calls[reset + 1]);
    EXPECT_EQ("BeginScene()", calls[reset + 2]) << "rendering resumes";
    EXPECT_GT(IndexOf(calls, "Present()", reset), reset);
    // The adapter has vertex shaders 2.0: fixed-function passes draw through generated shaders.
    const int created = IndexOf(calls, "CreateVertexShader(0xfffe0200)");
    EXPECT_GE(created, 0);
    EXPECT_GT(IndexOf(calls, "SetVertexShader(vs#", created), created);
}
} // namespace
