// The player as a user meets it, one row per situation: a damaged "mainData", a game installed in
// a folder whose path holds a space, a crash by a signal another process sent, a missing data
// folder with and without a display, termination signals while the configuration dialog is open
// and while a windowed game runs, the log named by QUARN_LOG_FILE, a device option that cannot be
// met here and a mistyped scripting runtime setting. Each row starts the real player (its standard
// output and standard error on one file, as on a terminal), does what the user does, and checks
// the exit, the terminal and the log.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/XvfbDisplay.h"
#include "Tools/DemoGame/DemoGameWriter.h"

// A namespace of its own: the batched build compiles this file together with the other player tests.
namespace usertable
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::CountOf;
using playertest::ExpectLinesInOrder;
using playertest::kStartTimeout;
using playertest::PlayerProcess;
using playertest::RunResult;

// The sanitized build's own fault handling stays out of the way of the player's crash handling.
const char kAsanOptions[] =
    "ASAN_OPTIONS=detect_leaks=0:use_sigaltstack=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
const char kProductName[] = "Courtyard";

enum class Display
{
    kNone,     // no display of any kind: batch mode, or a windowed start that cannot show anything
    kHeadless, // the window system's headless driver: windows nobody sees
    kX,        // a private X display
};

// What one row's player did, for the row's own checks.
struct Outcome
{
    // The row's own folder, which "{root}" in the row's texts stands for.
    std::string root;
    RunResult result;
    std::string terminal;
    std::string log;
    std::string gameFolder;
    std::string dataFolder;
    // Something the row's action saw (the box's window, for instance).
    std::string seen;
};

struct Row
{
    const char* name;
    // The game folder below the test's own; the data folder is "QuarnPlayer_Data" in it.
    const char* gameFolder;
    // The game's one script ("WindowProbe" logs its frames and runs until asked to quit), or
    // nothing: no data folder at all.
    const char* script;
    int displayResolutionDialog;
    std::function<void(const std::string& dataFolder)> damage;
    std::vector<std::string> options;
    std::vector<std::string> environment; // "{root}" stands for the row's own folder
    Display display;
    // Where the log is: relative to the data folder, or "{root}/..." (empty: none is expected).
    const char* log;
    // What the user does while the player runs; null: nothing, it ends by itself.
    std::function<void(PlayerProcess&, Outcome&, const std::string& display)> act;
    int exitCode; // -1: it ends by a signal
    int signal;
    // The terminal holds exactly this (null: it is checked by `check` alone).
    std::function<std::string(const Outcome&)> terminal;
    std::vector<std::string> logLines; // in order
    std::vector<std::string> notInLog;
    std::function<void(const Outcome&)> check;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// The text with "{root}" replaced by the row's folder.
std::string Resolve(const std::string& text, const Outcome& outcome)
{
    std::string resolved = text;
    const size_t at = resolved.find("{root}");
    if (at != std::string::npos)
        resolved.replace(at, 6, outcome.root);
    return resolved;
}

std::string LogPath(const Outcome& outcome, const std::string& log)
{
    const std::string resolved = Resolve(log, outcome);
    return resolved.find('/') == 0 ? resolved : outcome.dataFolder + "/" + resolved;
}

// Waits until the log holds the text, then sends the signal.
std::function<void(PlayerProcess&, Outcome&, const std::string&)> SignalOnceLogged(const std::string& log,
                                                                                   const std::string& text, int signal)
{
    return [log, text, signal](PlayerProcess& process, Outcome& outcome, const std::string&) {
        const std::string path = LogPath(outcome, log);
        if (process.WaitUntil([&] { return Contains(ReadFile(path), text); }, kStartTimeout))
            process.Signal(signal);
    };
}

// Waits for a window of the title, notes it, then does the rest.
std::function<void(PlayerProcess&, Outcome&, const std::string&)> OnceAWindowShows(
    const std::string& title, const std::function<void(PlayerProcess&, const std::string&, const std::string&)>& then)
{
    return [title, then](PlayerProcess& process, Outcome& outcome, const std::string& display) {
        process.WaitUntil(
            [&] {
                outcome.seen = testsupport::FindVisibleWindowTitled(display, title);
                return !outcome.seen.empty();
            },
            kStartTimeout);
        if (!outcome.seen.empty())
            then(process, display, outcome.seen);
    };
}

const char kDataFolderMissing[] =
    "Error: Data folder not found\nDetails:\nThere should be 'QuarnPlayer_Data'\nfolder next to the executable\n";

std::string Exactly(const std::string& text, const Outcome&)
{
    return text;
}

std::vector<Row> Rows()
{
    using std::placeholders::_1;
    const std::string pid = std::to_string(getpid());
    const std::string uid = std::to_string(getuid());
    std::vector<Row> rows;

    // A "mainData" cut short: which file, where, and that it is damaged or cut short, on the
    // terminal and in the log.
    rows.push_back({"DamagedMainData", "Game", "WindowProbe", 0,
                    [](const std::string& data) { std::filesystem::resize_file(data + "/mainData", 10); },
                    {"-batchmode"}, {}, Display::kNone, "output_log.txt", nullptr, 1, 0,
                    [](const Outcome& o) {
                        return "Error: Failed to initialize player\nDetails:\nCould not preload global game manager "
                               "#0\nInvalid serialized file. File: \"" +
                               o.dataFolder +
                               "/mainData\". The stream is too short for a header. The file is damaged or cut "
                               "short (at byte 0 of 10).\n";
                    },
                    {"Could not preload global game manager #0\n", "Error: Failed to initialize player\n"},
                    {},
                    nullptr});

    // Installed where the path holds a space and a letter outside ASCII: the game reads its own
    // notice through a file:// download.
    rows.push_back({"AGameFolderWithASpace", "My Games/Caf\xc3\xa9 Courtyard", "NoticeProbe", 0,
                    [](const std::string& data) {
                        linuxtest::WriteFile(data + "/notice.txt", "Pigeons are fed at noon");
                    },
                    {"-batchmode"}, {}, Display::kNone, "output_log.txt", nullptr, 0, 0,
                    std::bind(Exactly, "", _1),
                    {"NOTICE reads Pigeons are fed at noon", "Player shut down\n"},
                    {"NOTICE failed"},
                    nullptr});

    // A SIGSEGV sent by kill: the notice with the report folder reaches the terminal, and the
    // report tells the signal as sent by this process, not as an access violation.
    rows.push_back({"ACrashBySignal", "Game", "WindowProbe", 0, nullptr, {"-batchmode"}, {kAsanOptions},
                    Display::kNone, "output_log.txt", SignalOnceLogged("output_log.txt", "WINDOW frame 1\n", SIGSEGV),
                    -1, SIGSEGV, nullptr,
                    {"WINDOW frame 1\n", "Crash!!!\nSignal 11 was sent by process " + pid + " (user " + uid + ")\n",
                     "The game crashed.\nThe crash report folder named \"Crash_"},
                    {},
                    [pid, uid](const Outcome& o) {
                        EXPECT_EQ(0u, o.terminal.find("The game crashed.\nThe crash report folder named \"Crash_"))
                            << o.terminal;
                        EXPECT_EQ(1u, CountOf(o.terminal, "The game crashed.")) << o.terminal;
                        std::string report;
                        for (const auto& entry : std::filesystem::directory_iterator(o.gameFolder))
                            if (entry.path().filename().string().compare(0, 6, "Crash_") == 0)
                                report = entry.path().string();
                        ASSERT_FALSE(report.empty());
                        const std::string name = std::filesystem::path(report).filename().string();
                        EXPECT_TRUE(Contains(o.terminal, "\"" + name + "\"")) << o.terminal;
                        const std::string errorLog = ReadFile(report + "/error.log");
                        EXPECT_TRUE(Contains(errorLog, "caused a Signal sent by another process (0xe0000001)\r\n"))
                            << errorLog;
                        EXPECT_TRUE(Contains(errorLog, "Signal 11 was sent by process " + pid + " (user " + uid +
                                                           "); it was no fault of the program.\r\n"))
                            << errorLog;
                        EXPECT_FALSE(Contains(errorLog, "caused an access violation")) << errorLog;
                        EXPECT_FALSE(Contains(errorLog, "an Access Violation")) << errorLog;
                    }});

    // No data folder: said once, without a stray carriage return; no display, no box.
    rows.push_back({"AMissingDataFolderWithoutADisplay", "Game", nullptr, 0, nullptr, {},
                    {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}, Display::kNone, "", nullptr, 1, 0,
                    std::bind(Exactly, kDataFolderMissing, _1), {}, {}, nullptr});

    // With a display the error comes up in a box too, as other start failures do; the player ends
    // once the user closes it.
    rows.push_back({"AMissingDataFolderWithADisplay", "Game", nullptr, 0, nullptr, {}, {}, Display::kX, "",
                    OnceAWindowShows("Error",
                                     [](PlayerProcess&, const std::string& display, const std::string& box) {
                                         testsupport::RunWithDisplay(display,
                                                                     "xdotool key --window " + box + " Return");
                                     }),
                    1, 0, std::bind(Exactly, kDataFolderMissing, _1), {}, {},
                    [](const Outcome& o) { EXPECT_FALSE(o.seen.empty()) << "no box"; }});
    // Silenced dialogs: no box (it would hold the player until the test gives up).
    rows.push_back({"AMissingDataFolderWithADisplayAndNoDialogs", "Game", nullptr, 0, nullptr, {"-no-dialogs"}, {},
                    Display::kX, "", nullptr, 1, 0, std::bind(Exactly, kDataFolderMissing, _1), {}, {}, nullptr});

    // Termination signals while the configuration dialog is open quit in order, as its "Quit" does.
    for (int signal : {SIGTERM, SIGINT})
        rows.push_back({signal == SIGTERM ? "SIGTERMInTheConfigurationDialog" : "SIGINTInTheConfigurationDialog",
                        "Game", "WindowProbe", 1, nullptr, {}, {"SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="}, Display::kX,
                        "output_log.txt",
                        OnceAWindowShows(std::string(kProductName) + " Configuration",
                                         [signal](PlayerProcess& process, const std::string&, const std::string&) {
                                             process.Signal(signal);
                                         }),
                        0, 0, std::bind(Exactly, "", _1),
                        {"Quit requested by a termination signal in the configuration dialog\n", "Player shut down\n"},
                        {"Showing the window", "Quit chosen in the configuration dialog"},
                        [](const Outcome& o) { EXPECT_FALSE(o.seen.empty()) << "no dialog"; }});

    // In a windowed game they close the window, and the log says what happened.
    for (int signal : {SIGTERM, SIGINT})
        rows.push_back({signal == SIGTERM ? "SIGTERMInAWindowedGame" : "SIGINTInAWindowedGame", "Game", "WindowProbe",
                        0, nullptr, {}, {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY=",
                                         playertest::kNullDeviceHook},
                        Display::kHeadless, "output_log.txt",
                        SignalOnceLogged("output_log.txt", "WINDOW frame 1\n", signal),
                        0, 0, std::bind(Exactly, "", _1),
                        {"Showing the window ", "WINDOW frame 1\n", "Quit requested by a termination signal after ",
                         "WINDOW OnApplicationQuit 1", "Player shut down\n"},
                        {"Quit requested by closing the window"}, nullptr});

    // QUARN_LOG_FILE names the one log: everything from the first line to the last in the named
    // file, and no output_log.txt.
    rows.push_back({"TheLogFileOfTheEnvironment", "Game", "WindowProbe", 0, nullptr, {"-batchmode"},
                    {"QUARN_LOG_FILE={root}/Named Log.txt"}, Display::kNone, "{root}/Named Log.txt",
                    SignalOnceLogged("{root}/Named Log.txt", "WINDOW frame 1\n", SIGTERM), 0, 0,
                    std::bind(Exactly, "", _1),
                    {"Mono path[0] = ", "WINDOW frame 1\n", "Quit requested by a termination signal after ",
                     "Player shut down\n"},
                    {},
                    [](const Outcome& o) {
                        EXPECT_FALSE(std::filesystem::exists(o.dataFolder + "/output_log.txt"));
                        EXPECT_EQ(1u, CountOf(o.log, "Data folder: " + o.dataFolder + "\n")) << o.log;
                    }});

    // Direct3D 9's reference device does not exist here: the start ends, in batch mode too, and
    // says why.
    rows.push_back({"TheReferenceDeviceOption", "Game", "WindowProbe", 0, nullptr, {"-batchmode", "-force-d3d9-ref"},
                    {}, Display::kNone, "output_log.txt", nullptr, 1, 0,
                    std::bind(Exactly,
                              "Error: Failed to initialize graphics\nDetails:\nFailed to initialize Direct3D 9 REF "
                              "device.\nMake sure you have DX9 SDK installed.\n",
                              _1),
                    {"Error: Failed to initialize graphics\n"}, {"WINDOW frame"}, nullptr});

    // A mistyped runtime setting: one line on the terminal naming the variable and its values, exit
    // code 1, no crash and no report.
    rows.push_back({"AMistypedSuspendPolicy", "Game", "WindowProbe", 0, nullptr, {"-batchmode"},
                    {"MONO_THREADS_SUSPEND=bogus"}, Display::kNone, "output_log.txt", nullptr, 1, 0,
                    std::bind(Exactly,
                              "Error: The environment variable MONO_THREADS_SUSPEND is set to 'bogus'; it must be "
                              "one of coop, hybrid, preemptive\n",
                              _1),
                    {"Error: The environment variable MONO_THREADS_SUSPEND is set to 'bogus'; it must be one of coop, "
                     "hybrid, preemptive\n"},
                    {"Crash!!!", "Native stacktrace"},
                    [](const Outcome& o) {
                        for (const auto& entry : std::filesystem::directory_iterator(o.gameFolder))
                            EXPECT_NE(0, entry.path().filename().string().compare(0, 6, "Crash_")) << entry.path();
                    }});
    return rows;
}

class UserMeetsThePlayerTest : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Root.Path().empty());
        ASSERT_TRUE(playertest::StartGameWriterOnce());
        std::filesystem::create_directories(m_Root.Join("config"));
        std::filesystem::create_directories(m_Root.Join("runtime"));
        chmod(m_Root.Join("runtime").c_str(), 0700);
    }

    // The game folder of the row: the player, and the data folder with the row's script.
    void WriteGame(const Row& row, Outcome& outcome)
    {
        outcome.gameFolder = m_Root.Join(row.gameFolder);
        outcome.dataFolder = outcome.gameFolder + "/QuarnPlayer_Data";
        const std::string placed = playertest::PlacePlayerExecutable(outcome.gameFolder + "/QuarnPlayer");
        ASSERT_TRUE(placed.empty()) << placed;
        if (row.script == nullptr)
            return;
        DemoGameDescription game;
        game.productName = kProductName;
        game.displayResolutionDialog = row.displayResolutionDialog;
        game.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        game.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
        game.gameAssemblyNames = {playertest::kGardenScriptsAssemblyName};
        game.scripts.push_back({row.script, "ScriptGames", playertest::kGardenScriptsAssemblyName});
        SceneGameObject probe;
        probe.name = "Probe";
        SceneBehaviour behaviour;
        behaviour.script = 0;
        probe.behaviours.push_back(behaviour);
        game.firstScene.push_back(probe);
        ASSERT_TRUE(WriteDemoGame(outcome.dataFolder, game));
        if (row.damage)
            row.damage(outcome.dataFolder);
    }

    linuxtest::TemporaryFolder m_Root;
};

TEST_P(UserMeetsThePlayerTest, ExitTerminalAndLogAreWhatTheUserShouldSee)
{
    const Row& row = GetParam();
    Outcome outcome;
    outcome.root = m_Root.Path();
    WriteGame(row, outcome);

    std::unique_ptr<testsupport::XvfbDisplay> display;
    std::vector<std::string> environment;
    for (const std::string& variable : row.environment)
        environment.push_back(Resolve(variable, outcome));
    if (row.display == Display::kX)
    {
        display.reset(new testsupport::XvfbDisplay());
        ASSERT_TRUE(display->IsRunning()) << display->GetError();
        environment.insert(environment.end(), {"DISPLAY=" + display->GetName(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="});
    }
    else if (row.display == Display::kNone)
    {
        environment.insert(environment.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    }
    environment.insert(environment.end(), {"XDG_CONFIG_HOME=" + m_Root.Join("config"),
                                           "XDG_RUNTIME_DIR=" + m_Root.Join("runtime"), "ASAN_OPTIONS=detect_leaks=0"});

    const std::string terminal = m_Root.Join("terminal.txt");
    PlayerProcess process(outcome.gameFolder + "/QuarnPlayer", row.options, environment, terminal, terminal);
    ASSERT_TRUE(process.Started());
    if (row.act)
        row.act(process, outcome, display != nullptr ? display->GetName() : std::string());
    outcome.result = process.Wait(playertest::kGameTimeout);
    outcome.terminal = ReadFile(terminal);
    outcome.log = row.log[0] != '\0' ? ReadFile(LogPath(outcome, row.log)) : std::string();

    if (row.exitCode >= 0)
    {
        EXPECT_TRUE(outcome.result.exited) << "signal " << outcome.result.signal << "\n" << outcome.log;
        EXPECT_EQ(row.exitCode, outcome.result.exitCode) << outcome.terminal << "\n" << outcome.log;
    }
    else
    {
        EXPECT_EQ(row.signal, outcome.result.signal) << "exit " << outcome.result.exitCode << "\n" << outcome.log;
    }
    if (row.terminal)
        EXPECT_EQ(row.terminal(outcome), outcome.terminal);
    ExpectLinesInOrder(outcome.log, row.logLines);
    for (const std::string& text : row.notInLog)
        EXPECT_FALSE(Contains(outcome.log, text)) << text << " in:\n" << outcome.log;
    // Without a data folder there is no log either.
    if (row.script == nullptr)
        EXPECT_FALSE(std::filesystem::exists(outcome.dataFolder));
    if (row.check)
        row.check(outcome);
}

INSTANTIATE_TEST_SUITE_P(Rows, UserMeetsThePlayerTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
} // namespace usertable
