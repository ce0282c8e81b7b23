// The player executable itself, run as a separate process on game folders written by the demo
// game's writer: where it looks for its data, how it fails, its log, batch mode's quit, its
// preferences across runs, the single-instance hand-over, and the scripting runtime and script
// assemblies it loads from the data folder.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/RegistryStore/RegistryKey.h"
#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/DevelopmentMark.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::CountOf;
using playertest::ExpectLinesInOrder;
using playertest::kNullDeviceHook;
using playertest::kStartTimeout;
using playertest::PlayerProcess;
using playertest::RunResult;

const char kLevelLoadedLine[] = "Loaded the first level: 4 game objects";
// The window system's headless video driver, and no display of the developer's.
const std::vector<std::string> kHeadlessDisplay = {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="};

// A game the player can run: the demo game with the runtime library and the engine's assembly.
DemoGameDescription PlayableGame()
{
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE};
    return description;
}

// A game folder in a private temporary folder: a copy of the player (linked when the file system
// allows) and, as the test asks, its data folder; the preferences and the single-instance locks
// live in the same folder, never in the user's own.
class PlayerExecutableTest : public ::testing::Test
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
        std::filesystem::create_directories(m_Root.Join("runtime"));
        chmod(m_Root.Join("runtime").c_str(), 0700);
        const std::string placed = playertest::PlacePlayerExecutable(m_Player);
        ASSERT_TRUE(placed.empty()) << placed;
    }

    void WriteGame(const DemoGameDescription& description = PlayableGame(),
                   const std::string& dataFolderName = "QuarnPlayer_Data")
    {
        ASSERT_TRUE(WriteDemoGame(m_GameFolder + "/" + dataFolderName, description));
    }

    std::unique_ptr<PlayerProcess> Start(const std::vector<std::string>& options, const std::string& name = "run",
                                         const std::vector<std::string>& moreEnvironment = {})
    {
        m_OutputPath = m_Root.Join(name + ".stdout");
        m_ErrorPath = m_Root.Join(name + ".stderr");
        // The scripting runtime does not free everything it allocated when it shuts down; in a
        // sanitized build the leak check at exit would turn every run's exit code into a failure.
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + m_Root.Join("config"),
                                                "XDG_RUNTIME_DIR=" + m_Root.Join("runtime"),
                                                "ASAN_OPTIONS=detect_leaks=0"};
        environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
        std::unique_ptr<PlayerProcess> process(
            new PlayerProcess(m_Player, options, environment, m_OutputPath, m_ErrorPath, m_WorkingFolder));
        EXPECT_TRUE(process->Started());
        return process;
    }

    // Starts the player, waits for the first level, asks it to quit with the signal and waits
    // for the end. The log is read from logPath.
    RunResult RunUntilLevelThenSignal(const std::vector<std::string>& options, const std::string& logPath,
                                      int signalNumber = SIGTERM)
    {
        // An earlier run's log would say the level is loaded before this run has begun.
        std::filesystem::remove(logPath);
        std::unique_ptr<PlayerProcess> process = Start(options);
        const bool loaded =
            process->WaitUntil([&] { return Contains(ReadFile(logPath), kLevelLoadedLine); }, kStartTimeout);
        EXPECT_TRUE(loaded) << "log:\n" << ReadFile(logPath) << "\nstderr:\n" << ReadFile(m_ErrorPath);
        if (loaded)
        {
            EXPECT_TRUE(process->Signal(signalNumber));
        }
        return process->Wait();
    }

    std::string LogPath() const { return m_DataFolder + "/output_log.txt"; }

    linuxtest::TemporaryFolder m_Root;
    std::string m_GameFolder;
    std::string m_Player;
    // Where a relative m_Player is found from (empty: the test's current folder).
    std::string m_WorkingFolder;
    std::string m_DataFolder;
    std::string m_OutputPath;
    std::string m_ErrorPath;
};

TEST_F(PlayerExecutableTest, WithoutADataFolderItStopsWithDataFolderNotFound)
{
    struct Case
    {
        const char* description;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no folder", [] {}},
        // A folder without "mainData" is no data folder.
        {"folder without mainData",
         [this] {
             DemoGameDescription noMainData = PlayableGame();
             noMainData.writeMainData = false;
             WriteGame(noMainData);
         }},
    };
    for (const Case& c : cases)
    {
        c.prepare();
        std::unique_ptr<PlayerProcess> process = Start({"-batchmode"});
        const RunResult result = process->Wait();
        EXPECT_TRUE(result.exited) << c.description;
        EXPECT_EQ(1, result.exitCode) << c.description;
        const std::string errors = ReadFile(m_ErrorPath);
        EXPECT_TRUE(Contains(errors, "Error: Data folder not found\n")) << c.description << ":\n" << errors;
        EXPECT_TRUE(Contains(errors, "There should be 'QuarnPlayer_Data'\nfolder next to the executable"))
            << c.description << ":\n" << errors;
        EXPECT_FALSE(std::filesystem::exists(LogPath())) << c.description;
    }
}

TEST_F(PlayerExecutableTest, BatchModeRunsTheGameAndQuitsInOrderOnATerminationSignal)
{
    WriteGame();
    for (int signalNumber : {SIGTERM, SIGINT})
    {
        const RunResult result = RunUntilLevelThenSignal({"-batchmode"}, LogPath(), signalNumber);
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(0, result.exitCode);
        const std::string log = ReadFile(LogPath());
        ExpectLinesInOrder(log, {"Data folder: " + m_DataFolder + "\n",
                                 "Started the engine for \"Courtyard\" by \"Quarn Samples\", quality level 3\n",
                                 "Forcing null graphics device\n", "Started the engine's graphics\n",
                                 std::string(kLevelLoadedLine) + "\n",
                                 "Running in batch mode as \"Courtyard\"; quit with SIGTERM or SIGINT\n",
                                 "Quit requested by a termination signal after ", "Player shut down\n"});
        // Both standard streams went into the log.
        EXPECT_EQ("", ReadFile(m_OutputPath));
        EXPECT_EQ("", ReadFile(m_ErrorPath));
    }
}

// Meshes written by the game's writer, plain and compressed, load with the first level in the
// batch-mode player together with the filters and renderers that use them: no object is refused
// and no mesh data is dropped.
TEST_F(PlayerExecutableTest, BatchModeLoadsPlainAndCompressedMeshes)
{
    DemoGameDescription description = PlayableGame();
    description.meshes = {{"Plain Cube", 0}, {"Packed Cube", 2}};
    description.firstScene.resize(kDemoFirstSceneGameObjectCount);
    description.firstScene[0].name = "Courtyard";
    description.firstScene[1].name = "Plain";
    description.firstScene[1].parent = 0;
    description.firstScene[1].mesh = 0;
    description.firstScene[2].name = "Packed";
    description.firstScene[2].x = 2.0f;
    description.firstScene[2].mesh = 1;
    description.firstScene[3].name = "Both";
    description.firstScene[3].mesh = 1;
    WriteGame(description);
    const RunResult result = RunUntilLevelThenSignal({"-batchmode"}, LogPath());
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(0, result.exitCode);
    const std::string log = ReadFile(LogPath());
    ExpectLinesInOrder(log, {std::string(kLevelLoadedLine) + "\n", "Player shut down\n"});
    EXPECT_FALSE(Contains(log, "Could not produce class")) << log;
    EXPECT_FALSE(Contains(log, "Cube")) << "an error names a mesh:\n" << log;
}

TEST_F(PlayerExecutableTest, FindsTheDataFolderNamedData)
{
    WriteGame(PlayableGame(), "Data");
    const std::string log = m_GameFolder + "/Data/output_log.txt";
    const RunResult result = RunUntilLevelThenSignal({"-batchmode"}, log);
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(Contains(ReadFile(log), "Data folder: " + m_GameFolder + "/Data\n"));
}

TEST_F(PlayerExecutableTest, LogOptionsChooseWhereTheLogGoes)
{
    WriteGame();
    // "-nolog": the terminal gets it; no log file.
    RunResult result = RunUntilLevelThenSignal({"-batchmode", "-NOLOG"}, m_Root.Join("run.stdout"));
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(Contains(ReadFile(m_OutputPath), "Player shut down\n"));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));

    // "-logfile": that file, and "output_log.txt" is neither written nor deleted.
    linuxtest::WriteFile(LogPath(), "an earlier run\n");
    const std::string logFile = m_Root.Join("player.log");
    result = RunUntilLevelThenSignal({"-batchmode", "-logfile", logFile}, logFile);
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(Contains(ReadFile(logFile), "Player shut down\n"));
    EXPECT_EQ("an earlier run\n", ReadFile(LogPath()));
    EXPECT_EQ("", ReadFile(m_OutputPath));
}

TEST_F(PlayerExecutableTest, ALongProductNameDoesNotStopBatchMode)
{
    DemoGameDescription description = PlayableGame();
    description.productName = std::string(200, 'N');
    WriteGame(description);
    const RunResult result = RunUntilLevelThenSignal({"-batchmode"}, LogPath());
    EXPECT_EQ(0, result.exitCode);
    const std::string log = ReadFile(LogPath());
    EXPECT_TRUE(Contains(log, "Running in batch mode as \"" + std::string(127, 'N') + "\"; quit")) << log;
    EXPECT_FALSE(Contains(log, "Failed to create batch mode window.")) << log;
}

TEST_F(PlayerExecutableTest, WithoutBatchModeItRendersThroughOpenGLWhateverDeviceIsAskedFor)
{
    WriteGame(PlayableGame());
    struct Case
    {
        std::vector<std::string> options;
        // Direct3D 9 is tried, and refused, unless OpenGL is asked for (Direct3D 11 falls back to it).
        bool triesDirect3D9;
    };
    const Case cases[] = {{{}, true}, {{"-force-opengl"}, false}, {{"-force-d3d11", "-no-dialogs"}, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options.empty() ? std::string("no option") : c.options.front());
        std::filesystem::remove(LogPath());
        // The window system's headless display: contexts are made without any window system.
        std::unique_ptr<PlayerProcess> process = Start(c.options, "run", kHeadlessDisplay);
        const bool loaded =
            process->WaitUntil([&] { return Contains(ReadFile(LogPath()), kLevelLoadedLine); }, kStartTimeout);
        EXPECT_TRUE(loaded) << ReadFile(LogPath());
        if (loaded)
        {
            EXPECT_TRUE(process->Signal(SIGTERM));
        }
        const RunResult result = process->Wait();
        EXPECT_EQ(0, result.exitCode);
        const std::string log = ReadFile(LogPath());
        EXPECT_EQ(c.triesDirect3D9, Contains(log, "d3d: no D3D9 installed\n")) << log;
        EXPECT_TRUE(Contains(log, "OpenGL:\n")) << log;
        EXPECT_FALSE(Contains(log, "Failed to initialize graphics")) << log;
    }
}

TEST_F(PlayerExecutableTest, WindowedItShowsTheTitledGameWindowAndASignalClosesIt)
{
    struct Case
    {
        const char* description;
        std::string productName;
        std::string title;
    };
    const Case cases[] = {
        {"a product name", "Courtyard", "Courtyard"},
        // Latin-1 bytes are no UTF-8: the title stays empty, the game runs.
        {"a name that is no UTF-8", "Caf\xe9", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        std::filesystem::remove_all(m_DataFolder);
        DemoGameDescription description = PlayableGame();
        description.productName = c.productName;
        WriteGame(description);
        std::vector<std::string> environment = kHeadlessDisplay;
        environment.push_back(kNullDeviceHook);
        std::unique_ptr<PlayerProcess> process = Start({}, "run", environment);
        const bool loaded =
            process->WaitUntil([&] { return Contains(ReadFile(LogPath()), "Showing the window"); }, kStartTimeout);
        EXPECT_TRUE(loaded) << ReadFile(LogPath());
        if (loaded)
        {
            EXPECT_TRUE(process->Signal(SIGTERM));
        }
        const RunResult result = process->Wait();
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(0, result.exitCode);
        const std::string log = ReadFile(LogPath());
        ExpectLinesInOrder(log, {"Video driver: offscreen\n", std::string(kLevelLoadedLine) + "\n",
                                 "Showing the window \"" + c.title + "\" of 320x240\n",
                                 "Quit requested by a termination signal after ", "Player shut down\n"});
        EXPECT_FALSE(Contains(log, "Forcing null graphics device")) << log;
    }
}

TEST_F(PlayerExecutableTest, WindowedWithoutADisplayItStopsWithTheWindowSystemsReason)
{
    WriteGame();
    // No display of any kind, and no headless driver asked for.
    const RunResult result =
        Start({}, "run", {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", kNullDeviceHook})->Wait();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(1, result.exitCode);
    const std::string log = ReadFile(LogPath());
    ExpectLinesInOrder(log, {"Error: Failed to create window\n", "Details:\n",
                             "The window system could not start: "});
    EXPECT_TRUE(Contains(log, "not available")) << log;
    EXPECT_FALSE(Contains(log, "Started the engine")) << log;
}

TEST_F(PlayerExecutableTest, PreferencesPersistPerCompanyAndProductAcrossRuns)
{
    // What a previous run of the game stored: the quality level chosen in its settings. The
    // player reads it while the engine starts (QualitySettings), through the file-backed store.
    RegistryStore store(m_Root.Join("config") + "/quarn/registry");
    RegistryKey key;
    ASSERT_TRUE(store.CreateKey("Software\\Quarn Samples\\Courtyard", key));
    ASSERT_TRUE(key.SetDword("QuarnGraphicsQuality", 1));
    WriteGame();

    for (int run = 0; run < 2; ++run)
    {
        const RunResult result = RunUntilLevelThenSignal({"-batchmode"}, LogPath());
        EXPECT_EQ(0, result.exitCode);
        EXPECT_TRUE(Contains(ReadFile(LogPath()), "by \"Quarn Samples\", quality level 1\n")) << "run " << run;
    }
    // The stored value is still there, unchanged, after both runs.
    std::vector<uint8_t> data;
    RegistryValueType type;
    ASSERT_TRUE(key.ReadValue("QuarnGraphicsQuality", type, data));
    EXPECT_EQ(kRegistryDword, type);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), data);

    // Another product of the same company has preferences of its own.
    DemoGameDescription other = PlayableGame();
    other.productName = "Orchard";
    std::filesystem::remove_all(m_DataFolder);
    WriteGame(other);
    const RunResult result = RunUntilLevelThenSignal({"-batchmode"}, LogPath());
    EXPECT_EQ(0, result.exitCode);
    EXPECT_TRUE(Contains(ReadFile(LogPath()), "for \"Orchard\" by \"Quarn Samples\", quality level 3\n"));
}

TEST_F(PlayerExecutableTest, ASecondSingleInstanceHandsOverAndExitsWithoutTouchingTheLog)
{
    WriteGame();
    std::unique_ptr<PlayerProcess> first = Start({"-batchmode", "-single-instance"}, "first");
    ASSERT_TRUE(first->WaitUntil([&] { return Contains(ReadFile(LogPath()), kLevelLoadedLine); }, kStartTimeout))
        << ReadFile(LogPath());

    // Neither the shared "output_log.txt" nor a log file of its own is touched by an instance that
    // hands over.
    const std::string firstLog = ReadFile(LogPath());
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-batchmode", "-single-instance"},
          std::vector<std::string>{"-batchmode", "-single-instance", "-logfile", m_Root.Join("second.log")}})
    {
        const RunResult second = Start(options, "second")->Wait();
        EXPECT_TRUE(second.exited);
        EXPECT_EQ(0, second.exitCode);
        EXPECT_EQ("", ReadFile(m_ErrorPath));
        EXPECT_EQ("", ReadFile(m_OutputPath));
        EXPECT_EQ(0u, ReadFile(LogPath()).find(firstLog));
    }
    EXPECT_FALSE(std::filesystem::exists(m_Root.Join("second.log")));

    // The first one took the hand-over and runs on with its log intact.
    EXPECT_TRUE(first->WaitUntil(
        [&] { return Contains(ReadFile(LogPath()), "Another instance of the player was started"); }, kStartTimeout));
    EXPECT_TRUE(first->Signal(SIGTERM));
    const RunResult firstResult = first->Wait();
    EXPECT_EQ(0, firstResult.exitCode);
    ExpectLinesInOrder(ReadFile(LogPath()), {kLevelLoadedLine, "Another instance of the player was started",
                                             "Player shut down\n"});
}

TEST_F(PlayerExecutableTest, EveryWayOfStartingTheSameGameFindsTheRunningInstance)
{
    WriteGame();
    const std::string link = m_Root.Join("Shortcut");
    std::filesystem::create_symlink(m_Player, link);
    const std::string firstPlayer = m_Player;
    std::unique_ptr<PlayerProcess> first = Start({"-batchmode", "-single-instance"}, "first");
    ASSERT_TRUE(first->WaitUntil([&] { return Contains(ReadFile(LogPath()), kLevelLoadedLine); }, kStartTimeout))
        << ReadFile(LogPath());

    struct Case
    {
        const char* description;
        std::string program;
        std::string workingFolder;
    };
    const Case cases[] = {
        {"./QuarnPlayer in its own folder", "./QuarnPlayer", m_GameFolder},
        {"another spelling of its absolute path", m_GameFolder + "/../Game/./QuarnPlayer", ""},
        {"a link to it", link, ""},
    };
    size_t handOvers = 0;
    for (const Case& c : cases)
    {
        m_Player = c.program;
        m_WorkingFolder = c.workingFolder;
        const RunResult second = Start({"-batchmode", "-single-instance"}, "second")->Wait();
        EXPECT_TRUE(second.exited) << c.description;
        EXPECT_EQ(0, second.exitCode) << c.description;
        ++handOvers;
        EXPECT_TRUE(first->WaitUntil(
            [&] { return CountOf(ReadFile(LogPath()), "Another instance of the player was started") == handOvers; },
            kStartTimeout))
            << c.description << ":\n"
            << ReadFile(LogPath());
    }
    m_Player = firstPlayer;
    m_WorkingFolder.clear();
    EXPECT_TRUE(first->Signal(SIGTERM));
    EXPECT_EQ(0, first->Wait().exitCode);
}

TEST_F(PlayerExecutableTest, TwoGamesWithSingleInstanceRunSideBySide)
{
    WriteGame();
    // The same game in a second folder: its executable path differs, and so does its name.
    const std::string otherFolder = m_Root.Join("Other");
    std::filesystem::create_directories(otherFolder);
    std::filesystem::copy_file(m_Player, otherFolder + "/QuarnPlayer");
    ASSERT_TRUE(WriteDemoGame(otherFolder + "/QuarnPlayer_Data", PlayableGame()));

    std::unique_ptr<PlayerProcess> first = Start({"-batchmode", "-single-instance"}, "first");
    ASSERT_TRUE(first->WaitUntil([&] { return Contains(ReadFile(LogPath()), kLevelLoadedLine); }, kStartTimeout));
    m_Player = otherFolder + "/QuarnPlayer";
    const RunResult second = RunUntilLevelThenSignal({"-batchmode", "-single-instance"},
                                                     otherFolder + "/QuarnPlayer_Data/output_log.txt");
    EXPECT_EQ(0, second.exitCode);
    EXPECT_TRUE(first->Signal(SIGTERM));
    EXPECT_EQ(0, first->Wait().exitCode);
}
TEST_F(PlayerExecutableTest, TheScriptingRuntimeStartsFromTheDataFolderAndLoadsTheScriptAssemblies)
{
    // Files that are there but hold no assembly, under a game's and under the engine's name.
    const std::string broken = m_Root.Join("Broken.dll");
    const std::string brokenEngine = m_Root.Join("Damaged/QuarnEngine.dll");
    std::filesystem::create_directories(m_Root.Join("Damaged"));
    linuxtest::WriteFile(broken, "not an assembly\n");
    linuxtest::WriteFile(brokenEngine, "not an assembly\n");
    struct Case
    {
        const char* description;
        std::vector<std::string> assemblyNames;
        std::vector<std::string> assemblyFiles;
        // The MonoManager's complaint, or null when it must have none.
        const char* failedAssembly;
    };
    const Case cases[] = {
        {"the game's assembly", {"GardenScripts.dll"}, {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE},
         nullptr},
        // A listed assembly whose file is not there is not asked for.
        {"a listed assembly without its file", {"GardenScripts.dll", "Missing.dll"},
         {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE}, nullptr},
        // One that is there but is no assembly fails alone; the game still runs.
        {"a damaged game assembly", {"Broken.dll", "GardenScripts.dll"},
         {QUARN_ENGINE_ASSEMBLY_FILE, broken, QUARN_TEST_GAME_ASSEMBLY_FILE}, "Managed/Broken.dll"},
        {"a damaged engine assembly", {"GardenScripts.dll"}, {brokenEngine, QUARN_TEST_GAME_ASSEMBLY_FILE},
         "Managed/QuarnEngine.dll"},
    };
    for (const Case& c : cases)
    {
        DemoGameDescription description = PlayableGame();
        description.gameAssemblyNames = c.assemblyNames;
        description.managedAssemblyFiles = c.assemblyFiles;
        std::filesystem::remove_all(m_DataFolder);
        WriteGame(description);

        const RunResult result = RunUntilLevelThenSignal({"-batchmode"}, LogPath());
        EXPECT_TRUE(result.exited) << c.description;
        EXPECT_EQ(0, result.exitCode) << c.description;
        const std::string log = ReadFile(LogPath());
        // The runtime starts before the engine, with the assemblies looked up in "Managed", then "Mono".
        ExpectLinesInOrder(log, {"Data folder: " + m_DataFolder + "\n",
                                 "Mono path[0] = '" + m_DataFolder + "/Managed'\n",
                                 "Mono path[1] = '" + m_DataFolder + "/Mono'\n", "Started the engine for ",
                                 std::string(kLevelLoadedLine) + "\n", "Player shut down\n"});
        if (c.failedAssembly == nullptr)
        {
            EXPECT_FALSE(Contains(log, "Loading script assembly")) << c.description << ":\n" << log;
            EXPECT_FALSE(Contains(log, "Failed loading assembly")) << c.description << ":\n" << log;
        }
        else
        {
            EXPECT_TRUE(Contains(log, "Loading script assembly \"" + std::string(c.failedAssembly) + "\" failed!"))
                << c.description << ":\n" << log;
        }
        // No crash, no sanitizer report, no runtime abort went by.
        EXPECT_FALSE(Contains(log, "ERROR: AddressSanitizer")) << c.description;
        EXPECT_FALSE(Contains(log, "Native stacktrace")) << c.description;
    }
}

TEST_F(PlayerExecutableTest, AFailedStartSaysWhyOnTheTerminalAndKeepsTheEarlyLogLines)
{
    const std::string logFile = m_Root.Join("player.log");
    struct Case
    {
        const char* description;
        std::vector<std::string> options;
        // What of the data folder is damaged: "mainData" is cut short, a folder is removed.
        const char* damage;
        // Where the console log goes: the default log, the "-logfile" file, or standard output.
        std::string log;
        // The fatal text, and the line logged before the player settings existed that says why.
        std::string fatal;
        std::string reason;
    };
    const std::string noMono = "Error: Failed to load mono\nDetails:\nmono: failed to load dll\n";
    const std::string damaged =
        "Error: Failed to initialize player\nDetails:\nCould not preload global game manager #0\n";
    const std::string invalid = "Invalid serialized file. File: \"" + m_DataFolder + "/mainData\"";
    const Case cases[] = {
        {"no Mono folder", {"-batchmode"}, "Mono", LogPath(), noMono, "Data folder: " + m_DataFolder + "\n"},
        {"damaged mainData", {"-batchmode"}, "mainData", LogPath(), damaged, invalid},
        {"damaged mainData, -logfile", {"-batchmode", "-logfile", logFile}, "mainData", logFile, damaged, invalid},
        // Nothing redirected: standard error gets the text once, standard output the early lines.
        {"damaged mainData, -nolog", {"-batchmode", "-nolog"}, "mainData", m_Root.Join("run.stdout"), damaged,
         invalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        std::filesystem::remove_all(m_DataFolder);
        std::filesystem::remove(logFile);
        WriteGame();
        if (std::string(c.damage) == "mainData")
            std::filesystem::resize_file(m_DataFolder + "/mainData", 10);
        else
            std::filesystem::remove_all(m_DataFolder + "/" + c.damage);

        const RunResult result = Start(c.options)->Wait();
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(1, result.exitCode);
        const std::string errors = ReadFile(m_ErrorPath);
        EXPECT_EQ(0u, errors.find(c.fatal)) << errors;
        EXPECT_EQ(1u, CountOf(errors, "Error: ")) << errors;
        ExpectLinesInOrder(ReadFile(c.log), {c.reason, c.fatal});
    }
}

TEST_F(PlayerExecutableTest, TheDebuggerWaitAsksOnTheTerminalWhileTheLogHasStandardError)
{
    WriteGame();
    std::filesystem::remove(LogPath());
    // Standard input is empty: the wait ends at once.
    std::unique_ptr<PlayerProcess> process =
        Start({"-batchmode"}, "run", {"QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER=1"});
    ASSERT_TRUE(process->WaitUntil([&] { return Contains(ReadFile(LogPath()), kLevelLoadedLine); }, kStartTimeout))
        << ReadFile(LogPath());
    EXPECT_TRUE(process->Signal(SIGTERM));
    EXPECT_EQ(0, process->Wait().exitCode);
    const std::string prompt = "Debug: You can attach a debugger now if you want (process ";
    EXPECT_EQ(0u, ReadFile(m_ErrorPath).find(prompt)) << ReadFile(m_ErrorPath);
    ExpectLinesInOrder(ReadFile(LogPath()), {prompt, "Mono path[0] = ", std::string(kLevelLoadedLine)});
}

TEST_F(PlayerExecutableTest, WithoutItsScriptingRuntimeTheGameStopsWithFailedToLoadMono)
{
    struct Case
    {
        const char* description;
        const char* removedFolder;
        // The detail line that says why, or null.
        const char* detail;
    };
    const Case cases[] = {
        {"no Mono folder", "Mono", "mono: failed to load dll"},
        {"no Managed folder", "Managed", "/Managed' does not exist"},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove_all(m_DataFolder);
        WriteGame();
        std::filesystem::remove_all(m_DataFolder + "/" + c.removedFolder);

        const RunResult result = Start({"-batchmode"})->Wait();
        EXPECT_TRUE(result.exited) << c.description;
        EXPECT_EQ(1, result.exitCode) << c.description;
        const std::string log = ReadFile(LogPath());
        EXPECT_TRUE(Contains(log, "Error: Failed to load mono\n")) << c.description << ":\n" << log;
        EXPECT_TRUE(Contains(log, c.detail)) << c.description << ":\n" << log;
        // Nothing of the engine started.
        EXPECT_FALSE(Contains(log, "Started the engine for")) << c.description << ":\n" << log;
    }
}
} // namespace

namespace
{
// The game of the frame test: two cameras on the window and a probe that captures the first
// frame's screenshot and quits. The left camera (depth -1) clears its half to red; the right one
// (depth 0) covers everything from a quarter across and clears with the level's six-pass skybox,
// looking along +z at the front face.
DemoGameDescription TwoCameraSkyboxGame(const float front[4])
{
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {"GardenScripts.dll"};
    description.displayResolutionDialog = 0;
    description.scripts.push_back({"ScreenshotProbe", "ScriptGames", "GardenScripts.dll"});
    SceneGameObject probe;
    probe.name = "Probe";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    probe.behaviours.push_back(behaviour);
    SceneGameObject left;
    left.name = "Left";
    left.camera.present = true;
    left.camera.depth = -1;
    const float leftRect[4] = {0, 0, 0.5f, 1};
    std::copy(leftRect, leftRect + 4, left.camera.rect);
    left.camera.clearFlags = 2;
    const float red[4] = {1, 0, 0, 1};
    std::copy(red, red + 4, left.camera.background);
    SceneGameObject right;
    right.name = "Right";
    right.camera.present = true;
    right.camera.depth = 0;
    const float rightRect[4] = {0.25f, 0, 0.75f, 1};
    std::copy(rightRect, rightRect + 4, right.camera.rect);
    right.camera.clearFlags = 1;
    description.firstScene = {probe, left, right};
    // Front (+z) as asked, the other faces another colour each.
    description.skyboxFaceColors = {front[0], front[1], front[2], front[3], 0, 1, 0, 1, 1, 1, 0, 1,
                                    0, 1, 1, 1,  1,  0, 1, 1, 1, 1, 1, 1};
    return description;
}
} // namespace

// The real player on the OpenGL device, headless: cameras render in depth order into their rects,
// and the right one's skybox clear shows the level skybox's front face. The frame reaches the
// screenshot the script asked for.
TEST_F(PlayerExecutableTest, TwoCamerasAndTheLevelSkyboxReachTheScreenshot)
{
    const float front[4] = {0, 0, 1, 1};
    WriteGame(TwoCameraSkyboxGame(front));
    std::unique_ptr<PlayerProcess> process = Start({"-force-opengl", "-logfile", LogPath()}, "run", kHeadlessDisplay);
    const RunResult result = process->Wait();
    const std::string log = ReadFile(LogPath());
    EXPECT_EQ(0, result.exitCode) << log;
    EXPECT_TRUE(Contains(log, "GAME PASSED Screenshot")) << log;
    DecodedPNG shot;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(m_DataFolder + "/screenshot.png", shot, error)) << error << "\n" << log;
    ASSERT_GT(shot.width, 8);
    ASSERT_GT(shot.height, 8);
    const int split = shot.width / 4;
    // The screenshot is taken at the frame's end, the development build's mark drawn over it.
    const testsupport::DevelopmentMarkArea mark = testsupport::GetDevelopmentMarkArea(shot.width, shot.height);
    int wrong = 0;
    for (int y = 0; y < shot.height; ++y)
    {
        for (int x = 0; x < shot.width; ++x)
        {
            // A column on the split may round either way.
            if (x == split || x == split - 1 || mark.Contains(x, y))
                continue;
            const uint8_t* p = &shot.pixels[(static_cast<size_t>(y) * shot.width + x) * shot.channels];
            const bool isRed = p[0] > 250 && p[1] < 5 && p[2] < 5;
            const bool isFront = p[0] < 5 && p[1] < 5 && p[2] > 250;
            wrong += x < split ? !isRed : !isFront;
        }
    }
    EXPECT_EQ(0, wrong) << "of " << shot.width << " x " << shot.height << "\n" << log;
}
