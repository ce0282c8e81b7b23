/*
 * Starts a real player process on a freshly written demo game and turns the call file it leaves
 * behind into one string per line. RunDemoGame fills m_Log and m_Calls, so it has to finish before
 * IndexOfCall and CountCalls have something to search. Both match a call by its leading text,
 * which lets a test check the order and number of calls without spelling out their arguments.
 */
#include "Tests/GfxDevice/player/RecordedPlayerTest.h"

#include <filesystem>
#include <sstream>

#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/XvfbDisplay.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace playertest
{
void RecordedPlayerTest::RunDemoGame(const std::vector<std::string>& arguments, const std::string& recordVariable)
{
    ASSERT_TRUE(StartGameWriterOnce());
    const std::string gameFolder = m_Root.Join("Game");
    const std::string player = gameFolder + "/QuarnPlayer";
    const std::string dataFolder = gameFolder + "/QuarnPlayer_Data";
    std::filesystem::create_directories(m_Root.Join("config"));
    ASSERT_EQ("", PlacePlayerExecutable(player));
    DemoGameDescription game;
    game.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    game.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_DEMO_ASSEMBLY_FILE};
    game.gameAssemblyNames = {"Assembly-CSharp.dll"};
    DescribePlayableDemo(game, "Assembly-CSharp.dll");
    ASSERT_TRUE(WriteDemoGame(dataFolder, game));

    // Declared before the process and so destroyed after it: the player draws to this display
    // through DISPLAY.
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    const std::string record = m_Root.Join("calls.txt");
    PlayerProcess process(player, arguments,
                          {"XDG_CONFIG_HOME=" + m_Root.Join("config"), "ASAN_OPTIONS=detect_leaks=0",
                           "DISPLAY=" + display.GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=",
                           recordVariable + "=" + record},
                          m_Root.Join("run.stdout"), m_Root.Join("run.stderr"));
    ASSERT_TRUE(process.Started());
    const RunResult result = process.Wait(kStartTimeout);
    // Read ahead of the exit checks, so that a failed run is reported together with the player's
    // own log.
    m_Log = linuxtest::ReadFile(dataFolder + "/output_log.txt");
    EXPECT_TRUE(result.exited) << m_Log;
    EXPECT_EQ(0, result.exitCode) << m_Log;

    std::istringstream calls(linuxtest::ReadFile(record));
    for (std::string line; std::getline(calls, line);)
        m_Calls.push_back(line);
    ASSERT_FALSE(m_Calls.empty()) << m_Log;
}

int RecordedPlayerTest::IndexOfCall(const std::string& prefix, int from) const
{
    for (int i = from; i < static_cast<int>(m_Calls.size()); ++i)
    {
        // compare() stops at the end of the call, so a call shorter than the prefix is a plain
        // mismatch.
        if (m_Calls[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    }
    return -1;
}

int RecordedPlayerTest::CountCalls(const std::string& prefix) const
{
    int count = 0;
    for (const std::string& call : m_Calls)
        count += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}
} // namespace playertest
