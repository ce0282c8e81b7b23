// A crash in a native plug-in that a script calls, end to end: the batch-mode player runs a game
// whose script writes through a null pointer in its plug-in, or runs a thread out of stack. The
// player's crash filter prints the stack and hands the fault to the crash reporter, which leaves
// its report folder beside the executable. The sanitizer's own fault handling and its signal
// stacks are switched off, so the player's handlers see the fault as a shipped build would.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/XvfbDisplay.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
// What the sanitized build's own fault handling would change: none of it, so the player's
// handlers meet a fault as in a shipped build, on the signal stacks they make themselves.
const char kAsanOptions[] =
    "ASAN_OPTIONS=detect_leaks=0:use_sigaltstack=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";

using linuxtest::ReadFile;
using playertest::Contains;
using playertest::CountOf;
using playertest::kGameTimeout;
using playertest::PlayerProcess;
using playertest::RunResult;

// The report.ini text as UTF-8, after checking its byte-order mark.
std::string IniText(const std::string& bytes)
{
    EXPECT_EQ(0, bytes.compare(0, 2, "\xFF\xFE")) << "no UTF-16 byte-order mark";
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

// The crash game in a game folder of its own: the player beside a data folder whose one script calls the crashing plug-in.
class CrashGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(playertest::StartGameWriterOnce());
        std::filesystem::create_directories(m_Root.Join("config"));
        const std::string placed = playertest::PlacePlayerExecutable(m_Player);
        ASSERT_TRUE(placed.empty()) << placed;
        WriteGame("CrashProbe", {});
        // The message box program ships beside the player.
        std::filesystem::copy_file(QUARN_CRASH_MESSAGE_EXECUTABLE, m_GameFolder + "/QuarnCrashMessage");
    }

    // The game: one object whose script is the class named, with the fields given, and the
    // plug-in its scripts call.
    void WriteGame(const std::string& script, const std::vector<ScriptField>& fields)
    {
        DemoGameDescription game;
        game.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        game.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
        game.gameAssemblyNames = {"GardenScripts.dll"};
        game.scripts.push_back({script, "ScriptGames", "GardenScripts.dll"});
        SceneGameObject crasher;
        crasher.name = "Crasher";
        SceneBehaviour probe;
        probe.script = 0;
        probe.fields = fields;
        crasher.behaviours.push_back(probe);
        game.firstScene.push_back(crasher);
        std::filesystem::remove_all(m_DataFolder);
        ASSERT_TRUE(WriteDemoGame(m_DataFolder, game));
        std::filesystem::create_directories(m_DataFolder + "/Plugins");
        std::filesystem::copy_file(QUARN_CRASH_PLUGIN_FILE, m_DataFolder + "/Plugins/QuarnCrashPlugin.so");
    }

    // The batch-mode player on the crash game; without a display unless one is given, so that no
    // box waits for a user.
    std::unique_ptr<PlayerProcess> StartPlayer(const std::vector<std::string>& extraOptions,
                                               const std::string& display = std::string())
    {
        std::vector<std::string> options = {"-batchmode"};
        options.insert(options.end(), extraOptions.begin(), extraOptions.end());
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + m_Root.Join("config"), "DISPLAY=" + display,
                                                kAsanOptions};
        return std::make_unique<PlayerProcess>(m_Player, options, environment, m_Root.Join("run.stdout"),
                                               m_Root.Join("run.stderr"));
    }

    // The report folder beside the executable, empty when there is none.
    std::string ReportName() const { return ReportNameIn(m_GameFolder); }

    static std::string ReportNameIn(const std::string& folder)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_directory() && entry.path().filename().string().compare(0, 6, "Crash_") == 0)
                return entry.path().filename().string();
        return std::string();
    }

    void RemoveReports()
    {
        for (std::string name = ReportName(); !name.empty(); name = ReportName())
            std::filesystem::remove_all(m_GameFolder + "/" + name);
    }

    linuxtest::TemporaryFolder m_Root;
    const std::string m_GameFolder = m_Root.Join("Game");
    const std::string m_Player = m_GameFolder + "/QuarnPlayer";
    const std::string m_DataFolder = m_GameFolder + "/QuarnPlayer_Data";
};

TEST_F(CrashGameTest, APlugInWritingThroughNullLeavesACrashReportBesideTheExecutable)
{
    const std::string gameFolder = m_GameFolder;
    const std::string dataFolder = m_DataFolder;
    const std::unique_ptr<PlayerProcess> started = StartPlayer({});
    PlayerProcess& process = *started;
    ASSERT_TRUE(process.Started());
    const RunResult result = process.Wait(kGameTimeout);
    const std::string log = ReadFile(dataFolder + "/output_log.txt");
    ASSERT_TRUE(Contains(log, "EVENT Crash calling the plug-in")) << log;
    EXPECT_FALSE(Contains(log, "EVENT Crash survived")) << log;
    EXPECT_TRUE(Contains(log, "Crash!!!")) << log;
    // The crash ends the player by the signal, report written or not.
    EXPECT_EQ(SIGSEGV, result.signal) << "exit " << result.exitCode;
    // Without a display the message goes to standard error (the player's log) only.
    EXPECT_TRUE(Contains(log, "The game crashed.\nThe crash report folder named \"Crash_")) << log;

    const std::string reportName = ReportName();
    ASSERT_TRUE(std::regex_match(reportName, std::regex("Crash_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{5}[02468]")))
        << "no report folder beside the executable: " << reportName << "\n" << log;
    const std::string report = gameFolder + "/" + reportName + "/";

    const std::string errorLog = ReadFile(report + "error.log");
    EXPECT_EQ(0u, errorLog.find("Quarn Player [version: Quarn 3.3.0f4_63135]\r\n\r\n")) << errorLog;
    EXPECT_TRUE(Contains(errorLog, "QuarnCrashPlugin.so caused an Access Violation (0xc0000005)\r\n"
                                   "  in module QuarnCrashPlugin.so at "))
        << errorLog;
    EXPECT_TRUE(Contains(errorLog, "Write to location 0000000000000008 caused an access violation.\r\n")) << errorLog;
    EXPECT_TRUE(Contains(errorLog, "Context:\r\nRDI:    0x")) << errorLog;
    EXPECT_TRUE(Contains(errorLog, "\r\n\r\nStack:\r\n")) << errorLog;
    EXPECT_TRUE(Contains(errorLog, "/Plugins/QuarnCrashPlugin.so\r\nImage Base: 0x")) << errorLog;
    EXPECT_TRUE(Contains(errorLog, "mono.so\r\n")) << errorLog;
    const std::string endLine = "\r\n== [end of error.log] ==\r\n";
    EXPECT_EQ(errorLog.size() - endLine.size(), errorLog.rfind(endLine)) << errorLog;

    const std::string ini = IniText(ReadFile(report + "report.ini"));
    EXPECT_TRUE(std::regex_match(ini, std::regex("\\[QuarnCrashHandler\\]\r\nAppName=Quarn Player\r\n"
                                                 "Info=Quarn 3\\.3\\.0f4_63135\r\nFilesPath=[^\r]*/" + reportName +
                                                 "/\r\nFile01=[^\r]*/error\\.log\\|Error log\r\n"
                                                 "Time=[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{5}[02468]\r\n"
                                                 "File02=[^\r]*/QuarnPlayer_Data/output_log\\.txt\\|Output log file\r\n")))
        << ini;
    // The copied log holds what the player wrote up to the crash.
    EXPECT_TRUE(Contains(ReadFile(report + "output_log.txt"), "EVENT Crash calling the plug-in"));
}

// With a display the report's message comes up in a box titled "Oops!" from a program of ours, and
// the crashed player waits until the user dismisses it; silent crashes show none.
TEST_F(CrashGameTest, TheMessageBoxWaitsForTheUserUnlessCrashesAreSilent)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    {
        const std::unique_ptr<PlayerProcess> process = StartPlayer({}, display.GetName());
        ASSERT_TRUE(process->Started());
        // Polled: a window that goes away while xdotool inspects it (the box's toolkit makes and
        // drops windows as it starts) ends that search empty, and the next one finds the box. A
        // player that ends without a box ends the wait.
        std::string box;
        process->WaitUntil(
            [&] {
                box = testsupport::FindVisibleWindowTitled(display.GetName(), "Oops!");
                return !box.empty();
            },
            playertest::kStartTimeout);
        ASSERT_FALSE(box.empty()) << "no message box\n" << ReadFile(m_DataFolder + "/output_log.txt");
        EXPECT_FALSE(ReportName().empty()) << "the box came before the report";
        testsupport::RunWithDisplay(display.GetName(), "xdotool key --window " + box + " Return");
        const RunResult result = process->Wait(kGameTimeout);
        EXPECT_EQ(SIGSEGV, result.signal) << "exit " << result.exitCode;
    }
    std::filesystem::remove_all(m_GameFolder + "/" + ReportName());
    {
        const std::unique_ptr<PlayerProcess> process = StartPlayer({"-silent-crashes"}, display.GetName());
        ASSERT_TRUE(process->Started());
        const RunResult result = process->Wait(kGameTimeout);
        EXPECT_EQ(SIGSEGV, result.signal) << "exit " << result.exitCode;
        EXPECT_FALSE(ReportName().empty());
        EXPECT_EQ("", testsupport::FindVisibleWindowTitled(display.GetName(), "Oops!"));
    }
}
} // namespace


namespace
{
// The address of the first stack line of error.log, 0 when there is none.
uintptr_t FirstStackAddress(const std::string& errorLog)
{
    std::smatch match;
    if (!std::regex_search(errorLog, match, std::regex("\r\n\r\nStack:\r\n0x([0-9a-f]+): ")))
        return 0;
    return static_cast<uintptr_t>(std::stoull(match[1].str(), nullptr, 16));
}

// The address the recursing thread printed before it began, 0 when it printed none.
uintptr_t PrintedStackTop(const std::string& console)
{
    std::smatch match;
    if (!std::regex_search(console, match, std::regex("stack top (0x[0-9a-f]+)\n")))
        return 0;
    return static_cast<uintptr_t>(std::stoull(match[1].str(), nullptr, 16));
}

// The process ran one thread out of stack and the crash path took it: "Crash!!!" and the stack
// printed from the faulting thread (the recursion's frames in it), a report whose fault lies in
// the recursing module and whose stack dump begins below the top of that same thread's stack
// (another thread's stack lies megabytes away), and the end by the signal.
void ExpectStackOverflowReport(const RunResult& result, const std::string& console, const std::string& reportFolder,
                               const std::string& module, const std::string& recursingFrame)
{
    EXPECT_EQ(SIGSEGV, result.signal) << "exit " << result.exitCode << "\n" << console;
    const size_t header = console.find("Crash!!!\n\n========== Outputing stack ==================\n\n");
    const size_t footer = console.find("\n========== End of Outputing stack ===========\n\n");
    ASSERT_NE(std::string::npos, header) << console;
    ASSERT_NE(std::string::npos, footer) << console;
    EXPECT_GE(CountOf(console.substr(header, footer - header), recursingFrame), 16u) << console.substr(header);

    ASSERT_FALSE(reportFolder.empty()) << "no report folder\n" << console;
    const std::string errorLog = ReadFile(reportFolder + "/error.log");
    // Whether the fault lands on the guard page or past it decides which of the two the filter
    // names; either is a report of this overflow in this module.
    EXPECT_TRUE(Contains(errorLog, module + " caused an Access Violation (0xc0000005)\r\n  in module " + module + " at ") ||
                Contains(errorLog, module + " caused a Stack Overflow (0xc00000fd)\r\n  in module " + module + " at "))
        << errorLog;
    const uintptr_t top = PrintedStackTop(console);
    const uintptr_t dumped = FirstStackAddress(errorLog);
    ASSERT_NE(0u, top) << console;
    ASSERT_NE(0u, dumped) << errorLog;
    EXPECT_LT(dumped, top);
    EXPECT_LT(top - dumped, uintptr_t(64) << 20) << std::hex << "dump at 0x" << dumped << ", thread's top 0x" << top;
    const std::string endLine = "\r\n== [end of error.log] ==\r\n";
    EXPECT_EQ(errorLog.size() - endLine.size(), errorLog.rfind(endLine)) << errorLog;
}
} // namespace

// The main thread runs scripts, a script's own thread and a thread-pool item are threads the
// scripting runtime started: a plug-in's recursion without end on each. The runtime's fault
// handler, which sees the fault first, would end the player on its own ("Stack overflow", exit
// code 1, no report); the crash filter stands in front of it for stack overflows outside managed
// code.
TEST_F(CrashGameTest, AStackOverflowInAPlugInOnTheMainOrARuntimeThreadLeavesAReportOfThatThreadsStack)
{
    for (const char* where : {"main", "thread", "pool"})
    {
        SCOPED_TRACE(where);
        RemoveReports();
        WriteGame("StackOverflowProbe", {{"where", MakeString(where)}});
        const std::unique_ptr<PlayerProcess> process = StartPlayer({});
        ASSERT_TRUE(process->Started());
        const RunResult result = process->Wait(kGameTimeout);
        const std::string log = ReadFile(m_DataFolder + "/output_log.txt");
        EXPECT_TRUE(Contains(log, std::string("EVENT Overflow on ") + where)) << log;
        EXPECT_FALSE(Contains(log, "EVENT Overflow survived")) << log;
        const std::string report = ReportName();
        ExpectStackOverflowReport(result, log, report.empty() ? report : m_GameFolder + "/" + report,
                                  "QuarnCrashPlugin.so", "QuarnCrashPlugin.so(");
    }
}

// The engine's own threads, without the runtime: a job worker, and the loading thread inside an
// operation, in a process that installs the player's crash handling as the player does.
TEST_F(CrashGameTest, AStackOverflowOnAJobWorkerOrTheLoadingThreadLeavesAReportOfThatThreadsStack)
{
    for (const char* where : {"worker", "loading"})
    {
        SCOPED_TRACE(where);
        const std::string folder = m_Root.Join(where);
        std::filesystem::create_directories(folder);
        const std::string console = folder + "/console.txt";
        PlayerProcess process(QUARN_CRASHING_THREAD_EXECUTABLE, {where, folder}, {kAsanOptions}, console,
                              folder + "/errors.txt");
        ASSERT_TRUE(process.Started());
        const RunResult result = process.Wait(kGameTimeout);
        const std::string report = ReportNameIn(folder);
        ExpectStackOverflowReport(result, ReadFile(console), report.empty() ? report : folder + "/" + report,
                                  "QuarnCrashingThread", "RecurseOnThisThread");
    }
}

// Running out of stack in managed code stays the runtime's: the script gets its exception, which
// is logged, and the game runs on and quits itself; no crash, no report.
TEST_F(CrashGameTest, AStackOverflowInManagedCodeIsTheScriptsExceptionAndTheGameRunsOn)
{
    WriteGame("StackOverflowProbe", {{"where", MakeString("managed")}});
    const std::unique_ptr<PlayerProcess> process = StartPlayer({});
    ASSERT_TRUE(process->Started());
    const RunResult result = process->Wait(kGameTimeout);
    const std::string log = ReadFile(m_DataFolder + "/output_log.txt");
    EXPECT_TRUE(result.exited && result.exitCode == 0) << "signal " << result.signal << "\n" << log;
    EXPECT_TRUE(Contains(log, "StackOverflowException")) << log;
    EXPECT_TRUE(Contains(log, "EVENT Overflow game runs on")) << log;
    EXPECT_FALSE(Contains(log, "Crash!!!")) << log;
    EXPECT_EQ("", ReportName());
}
