// The player on the Direct3D 11 device over the recording layer (RecordedD3D11PlayerMain.cpp), run
// with "-force-d3d11" as a process of its own on the demo game under a private Xvfb display: it
// logs the Direct3D 11 caps, makes the swap chain for the window at the first resolution switch,
// binds the default shader's programs, clears and presents frame after frame, and exits with code
// 0 when the game quits.

#include <gtest/gtest.h>

#include <filesystem>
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

int Count(const std::vector<std::string>& lines, const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : lines)
        count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

TEST(RecordedD3D11Player, ForcedDirect3D11RunsFramesAndQuits)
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
    PlayerProcess process(player, {"-force-d3d11", "-no-dialogs"},
                          {"XDG_CONFIG_HOME=" + root.Join("config"), "ASAN_OPTIONS=detect_leaks=0",
                           "DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=",
                           "QUARN_D3D11_RECORD_FILE=" + record},
                          root.Join("run.stdout"), root.Join("run.stderr"));
    ASSERT_TRUE(process.Started());
    const RunResult result = process.Wait(playertest::kStartTimeout);
    const std::string log = ReadFile(dataFolder + "/output_log.txt");
    EXPECT_TRUE(result.exited) << log;
    EXPECT_EQ(0, result.exitCode) << log;

    playertest::ExpectLinesInOrder(log, {"Forcing Direct3D 11 graphics device", "Direct3D:",
                                         "    Version:  Direct3D 11.0 [level 10.0 TODO.dll]",
                                         "    Renderer: Recorded Adapter", "    Vendor:   NVIDIA",
                                         "    VRAM:     512 MB", "Demo: "});
    EXPECT_EQ(std::string::npos, log.find("D3D9")) << "no fallback";
    EXPECT_EQ(std::string::npos, log.find("OpenGL:")) << "no fallback";

    const std::vector<std::string> calls = Lines(ReadFile(record));
    ASSERT_FALSE(calls.empty()) << log;
    EXPECT_EQ(0u, calls[0].find("D3D11CreateDevice(null,1,0x1,null,0,7)"));
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(0u, calls[1].find("CreateSwapChain(sc#1,dev#1,")) << calls[1];
    EXPECT_EQ("OMSetRenderTargets(1,rtv#1,dsv#1)", calls[2]);
    // The demo quits after its 150 frames; every one of them is presented without waiting.
    EXPECT_GE(Count(calls, "Present(0,0)"), 150) << log;
    EXPECT_EQ(Count(calls, "Present("), Count(calls, "Present(0,0)"));
    EXPECT_GT(Count(calls, "ClearRenderTargetView(rtv#1,"), 0);
    // The default shader's Direct3D 11 programs are built once and bound in the frames.
    EXPECT_EQ(1, Count(calls, "CreateVertexShader(vs#1,"));
    EXPECT_EQ(1, Count(calls, "CreatePixelShader(ps#1,"));
    EXPECT_GT(Count(calls, "VSSetShader(vs#1)"), 0);
    EXPECT_GT(Count(calls, "PSSetShader(ps#1)"), 0);
}
} // namespace
