/*
 * Checks where the player's log ends up by running the set-up in a child process and reading the
 * files it leaves behind. A test fills in the options and any earlier log files, SetUpAndWrite
 * lets the child set up the log and write to standard output, standard error and the console, and
 * the parent then compares the log, the two terminal files and the returned path. All of these
 * files live in the fixture's temporary folder, so parent and child share results only through the
 * disk.
 */
#include "PlatformDependent/LinuxPlayer/LogRedirection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Runtime/Utilities/LogAssert.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

using linuxtest::ConsoleToStandardOutput;
using linuxtest::ReadFile;
using linuxtest::RunInChildProcess;

namespace
{
PlayerLogSetting PlayerLogOn()
{
    return kPlayerLogOn;
}

// The log is set up in a child, whose streams are then gone for good.
class LogRedirectionTest : public ::testing::Test
{
protected:
    LogRedirectionTest() : m_DataFolder(m_Folder.Join("Game_Data"))
    {
        // Tests put an earlier log into this folder before the child runs, so it has to exist from
        // the start.
        std::filesystem::create_directory(m_DataFolder);
        ResetLoggingForTests();
    }
    ~LogRedirectionTest() override { ResetLoggingForTests(); }

    // Sets the log up with the options, reports the path it returned, then writes to everything.
    // The settings ask for the console on standard output, or (playerLog) for the player's log.
    int SetUpAndWrite(const PlayerLogOptions& options, bool playerLog = false)
    {
        // The child's memory is its own, so the path SetUpPlayerLog returns has to travel back
        // through a file.
        const std::string returnedPath = m_Folder.Join("returned.txt");
        const std::string dataFolder = m_DataFolder;
        const int code = RunInChildProcess(
                             [&] {
                                 // Installed before SetUpPlayerLog so that the answer is already
                                 // in place when the set-up runs.
                                 SetPlayerLogSettingQuery(playerLog ? PlayerLogOn : ConsoleToStandardOutput);
                                 linuxtest::WriteFile(returnedPath, SetUpPlayerLog(dataFolder, options));
                                 // Nothing flushes between this line and the next. If standard
                                 // output were fully buffered, the error line could reach the log
                                 // first, and the tests that look for both lines in order would
                                 // fail.
                                 printf("to standard output\n");
                                 fprintf(stderr, "to standard error\n");
                                 ErrorString("logged error");
                             },
                             m_Folder.Join("terminal-out.txt"), m_Folder.Join("terminal-err.txt"))
                             .exitCode;
        // Replaced on each call, so a test that runs the set-up twice sees the latest path.
        m_Returned = ReadFile(returnedPath);
        return code;
    }

    std::string PlayerLog() const { return m_DataFolder + "/output_log.txt"; }

    // Must stay declared before m_DataFolder: members are initialized in declaration order, and
    // the constructor joins that path onto this folder.
    linuxtest::TemporaryFolder m_Folder;
    std::string m_DataFolder;
    std::string m_Returned;
};

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST_F(LogRedirectionTest, DefaultLogIsAFreshOutputLogInTheDataFolder)
{
    // Gives the log old contents, so that appending to it would show.
    linuxtest::WriteFile(PlayerLog(), "previous run\n");
    ASSERT_EQ(0, SetUpAndWrite(PlayerLogOptions()));
    const std::string log = ReadFile(PlayerLog());
    EXPECT_FALSE(Contains(log, "previous run"));
    EXPECT_TRUE(Contains(log, "to standard output\nto standard error\n")) << log;
    EXPECT_TRUE(Contains(log, "logged error")) << log;
    EXPECT_EQ(PlayerLog(), m_Returned);
    EXPECT_EQ("", ReadFile(m_Folder.Join("terminal-out.txt")));
}

TEST_F(LogRedirectionTest, NoLogLeavesTheStreamsAndTheDataFolderAlone)
{
    PlayerLogOptions options;
    options.noLog = true;
    ASSERT_EQ(0, SetUpAndWrite(options));
    EXPECT_FALSE(std::filesystem::exists(PlayerLog()));
    // With no log there is no path to report, so the result is empty.
    EXPECT_EQ("", m_Returned);
    EXPECT_TRUE(Contains(ReadFile(m_Folder.Join("terminal-out.txt")), "to standard output"));
    EXPECT_TRUE(Contains(ReadFile(m_Folder.Join("terminal-err.txt")), "to standard error"));
}

TEST_F(LogRedirectionTest, LogFileOptionTakesTheConsoleAndLeavesOutputLogUntouched)
{
    linuxtest::WriteFile(PlayerLog(), "previous run\n");
    PlayerLogOptions options;
    options.logFileGiven = true;
    options.logFilePath = m_Folder.Join("chosen.log");
    ASSERT_EQ(0, SetUpAndWrite(options));
    const std::string log = ReadFile(options.logFilePath);
    EXPECT_TRUE(Contains(log, "to standard output\nto standard error\n")) << log;
    EXPECT_TRUE(Contains(log, "logged error")) << log;
    // Equality rather than a search: the old file may be neither emptied nor added to.
    EXPECT_EQ("previous run\n", ReadFile(PlayerLog()));
    // The crash report still names the data folder's log.
    EXPECT_EQ(PlayerLog(), m_Returned);

    // The log file option stays set here, which shows that noLog alone decides that the returned
    // path is empty.
    options.noLog = true;
    ASSERT_EQ(0, SetUpAndWrite(options));
    EXPECT_EQ("", m_Returned);
}

TEST_F(LogRedirectionTest, CleanedLogGetsEveryMessageWithoutItsSource)
{
    PlayerLogOptions options;
    options.cleanedLogFileGiven = true;
    options.cleanedLogFilePath = m_Folder.Join("cleaned.log");
    ASSERT_EQ(0, SetUpAndWrite(options));
    // An exact match: the message is followed by an empty line, and the two lines written straight
    // to the standard streams stay out of this file.
    EXPECT_EQ("logged error\n\n", ReadFile(options.cleanedLogFilePath));
    EXPECT_TRUE(Contains(ReadFile(PlayerLog()), "logged error"));
}

// "QUARN_LOG_FILE" names the one log: the lines written straight to the standard streams (the
// scripting runtime's first ones) and the console's, in order, and no "output_log.txt".
TEST_F(LogRedirectionTest, TheEnvironmentsLogFileGetsTheWholeLog)
{
    const std::string named = m_Folder.Join("named.log");
    linuxtest::WriteFile(named, "previous run\n");
    // Set in the parent for the child to inherit, and still in force for the "-logfile" part at
    // the end.
    linuxtest::ScopedEnvironment variable("QUARN_LOG_FILE", named.c_str());
    for (bool playerLog : {true, false})
    {
        SCOPED_TRACE(playerLog ? "player log on" : "player log off");
        ASSERT_EQ(0, SetUpAndWrite(PlayerLogOptions(), playerLog));
        const std::string log = ReadFile(named);
        // Position 0 shows that the file was started afresh: on the first pass, appending after
        // the 13 characters of "previous run\n" would give 13.
        EXPECT_EQ(0u, log.find("to standard output\nto standard error\nlogged error")) << log;
        EXPECT_FALSE(std::filesystem::exists(PlayerLog()));
        EXPECT_EQ(named, m_Returned);
        EXPECT_EQ("", ReadFile(m_Folder.Join("terminal-out.txt")));
    }

    // "-logfile" still wins.
    PlayerLogOptions options;
    options.logFileGiven = true;
    options.logFilePath = m_Folder.Join("chosen.log");
    // The loop left a full log in this file, so a known text is put back to make any later write
    // visible.
    linuxtest::WriteFile(named, "untouched\n");
    ASSERT_EQ(0, SetUpAndWrite(options));
    EXPECT_TRUE(Contains(ReadFile(options.logFilePath), "to standard output\nto standard error\n"));
    EXPECT_EQ("untouched\n", ReadFile(named));
}
