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
// The log is set up in a child, whose streams are then gone for good.
class LogRedirectionTest : public ::testing::Test
{
protected:
    LogRedirectionTest() : m_DataFolder(m_Folder.Join("Game_Data"))
    {
        std::filesystem::create_directory(m_DataFolder);
        ResetLoggingForTests();
    }
    ~LogRedirectionTest() override { ResetLoggingForTests(); }

    // Sets the log up with the options, reports the path it returned, then writes to everything.
    int SetUpAndWrite(const PlayerLogOptions& options)
    {
        const std::string returnedPath = m_Folder.Join("returned.txt");
        const std::string dataFolder = m_DataFolder;
        const int code = RunInChildProcess(
                             [&] {
                                 SetPlayerLogSettingQuery(ConsoleToStandardOutput);
                                 linuxtest::WriteFile(returnedPath, SetUpPlayerLog(dataFolder, options));
                                 printf("to standard output\n");
                                 fprintf(stderr, "to standard error\n");
                                 ErrorString("logged error");
                             },
                             m_Folder.Join("terminal-out.txt"), m_Folder.Join("terminal-err.txt"))
                             .exitCode;
        m_Returned = ReadFile(returnedPath);
        return code;
    }

    std::string PlayerLog() const { return m_DataFolder + "/output_log.txt"; }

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
    EXPECT_EQ("previous run\n", ReadFile(PlayerLog()));
    // The crash report still names the data folder's log.
    EXPECT_EQ(PlayerLog(), m_Returned);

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
    EXPECT_EQ("logged error\n\n", ReadFile(options.cleanedLogFilePath));
    EXPECT_TRUE(Contains(ReadFile(PlayerLog()), "logged error"));
}
