/*
 * Builds a small script game in a temporary folder, runs the player on it and keeps its output for
 * the tests to search. SetUp places the executable once per test, and each run then rewrites the
 * data folder beside it and replaces the stored logs. The text helpers cut those logs into
 * sections and lines.
 */
#include "Tests/TestSupport/PlayerGameTest.h"

#include <filesystem>
#include <sstream>

#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tools/DemoGame/DemoGameWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace playertest
{
// The result includes the opening marker line, and is empty when that line is absent. With marker
// "#" and from "a", the log "#a\nx\n#b\n" gives "#a\nx\n".
std::string Between(const std::string& log, const std::string& marker, const std::string& from)
{
    const size_t start = log.find(marker + from + "\n");
    if (start == std::string::npos)
        return std::string();
    // Searching from start + 1 skips the opening marker itself; with no later marker the section
    // runs to the end of the log.
    const size_t end = log.find(marker, start + 1);
    return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> LinesContaining(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
    {
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

void PlayerGameTest::SetUp()
{
    ASSERT_FALSE(m_Root.Path().empty());
    ASSERT_TRUE(StartGameWriterOnce());
    m_Player = m_Root.Join("Game/QuarnPlayer");
    m_DataFolder = m_Root.Join("Game/QuarnPlayer_Data");
    const std::string placed = PlacePlayerExecutable(m_Player);
    ASSERT_TRUE(placed.empty()) << placed;
}

// A failed ASSERT here returns from this function only: the calling test goes on, with the logs of
// any earlier run still stored.
void PlayerGameTest::RunGame(const PlayerGame& game)
{
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, game.assemblyFile};
    description.gameAssemblyNames = {game.assemblyName};
    description.companyName = "Quarn Tests";
    description.productName = game.productName;
    description.displayResolutionDialog = 0;
    for (const std::string& script : game.scripts)
    {
        // Splits at the last dot, so "A.B.C" becomes class "C" in namespace "A.B".
        const size_t dot = script.rfind('.');
        description.scripts.push_back({script.substr(dot + 1), script.substr(0, dot), game.assemblyName});
    }
    SceneGameObject driver;
    driver.name = "Driver";
    SceneBehaviour behaviour;
    // Index of the first listed script, the only one attached to the driver object.
    behaviour.script = 0;
    driver.behaviours.push_back(behaviour);
    description.firstScene.push_back(driver);
    // Clears what an earlier run in this test left, including the output_log.txt read back below.
    std::filesystem::remove_all(m_DataFolder);
    ASSERT_TRUE(WriteDemoGame(m_DataFolder, description));
    if (game.writeSecondLevel)
    {
        // Written after the game, since the data folder was removed above and is filled anew by
        // the game writer.
        ASSERT_TRUE(game.writeSecondLevel(m_DataFolder + "/" + GetLevelFileName(0)));
    }

    // The runtime does not free all it allocated at exit; the leak check would fail every run.
    std::vector<std::string> environment = {"SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME=" + m_Root.Join("config"),
                                            "XDG_DATA_HOME=" + m_Root.Join("data"),
                                            "XDG_CACHE_HOME=" + m_Root.Join("cache"), "ASAN_OPTIONS=detect_leaks=0"};
    if (game.rendered)
        environment.insert(environment.end(),
                           {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY=", "LIBGL_ALWAYS_SOFTWARE=1"});
    // The first of a name wins, so the game's own come first.
    environment.insert(environment.begin(), game.environment.begin(), game.environment.end());
    PlayerProcess process(m_Player, {game.rendered ? "-no-dialogs" : "-batchmode"}, environment,
                          m_Root.Join("run.stdout"), m_Root.Join("run.stderr"));
    // Not an ASSERT, so the logs are still collected and shown when the player fails to start.
    EXPECT_TRUE(process.Started());
    const RunResult result = process.Wait(kStartTimeout);
    // Joins the log file and standard output, so script messages are found in either; standard
    // error stays apart.
    m_Log = linuxtest::ReadFile(m_DataFolder + "/output_log.txt") + linuxtest::ReadFile(m_Root.Join("run.stdout"));
    m_Errors = linuxtest::ReadFile(m_Root.Join("run.stderr"));
    EXPECT_TRUE(result.exited && result.exitCode == 0) << m_Log << m_Errors;
}
} // namespace playertest
