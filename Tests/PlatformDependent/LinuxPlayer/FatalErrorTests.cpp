#include "PlatformDependent/LinuxPlayer/FatalError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PlatformDependent/Posix/StandardStreams.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

using linuxtest::ConsoleToStandardOutput;
using linuxtest::ChildResult;
using linuxtest::ReadFile;
using linuxtest::RunInChildProcess;

namespace
{
// A fatal exit runs in a child; its two streams land in files of the test.
class FatalErrorTest : public ::testing::Test
{
protected:
    FatalErrorTest()
    {
        ResetLoggingForTests();
        ResetFatalErrorStateForTests();
        // Console text goes straight to standard output, as it does once the player's settings exist.
        SetPlayerLogSettingQuery(ConsoleToStandardOutput);
    }
    ~FatalErrorTest() override
    {
        ResetFatalErrorStateForTests();
        ResetLoggingForTests();
    }

    ChildResult RunChild(const std::function<void()>& body)
    {
        return RunInChildProcess(body, Output(), Error());
    }
    std::string Output() const { return m_Folder.Join("stdout.txt"); }
    std::string Error() const { return m_Folder.Join("stderr.txt"); }
    std::string Marker() const { return m_Folder.Join("marker.txt"); }

    linuxtest::TemporaryFolder m_Folder;
};

// The presenter and the exit handler report through a file named by the environment, as a
// function pointer carries no state.
void RecordingPresenter(const char* message, const char* details)
{
    linuxtest::WriteFile(getenv("QUARN_TEST_MARKER"), std::string("dialog|") + message + "|" + details);
}

void PresenterThatFailsAgain(const char* message, const char* details)
{
    RecordingPresenter(message, details);
    ShowFatalErrorAndExit("second failure");
}

void MarkNormalExit()
{
    const char* marker = getenv("QUARN_TEST_MARKER");
    const std::string previous = ReadFile(marker);
    linuxtest::WriteFile(marker, previous + "|exit handlers ran");
}
} // namespace

TEST_F(FatalErrorTest, DetailLinesAreJoinedAndPrintedEachOnTheirLine)
{
    const ChildResult result = RunChild([] {
        LogErrorDetail("A");
        LogErrorDetail("%s %d", "B", 2);
        _exit(GetErrorDetailText() == "A\r\nB 2" ? 0 : 1);
    });
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ("A\nB 2\n", ReadFile(Output()));
}

TEST_F(FatalErrorTest, FatalErrorExitsWithCodeOneAndTheDetailsOnStandardError)
{
    const ChildResult result = RunChild([] {
        LogErrorDetail("There should be 'Game_Data'\r\nfolder next to the executable");
        LogErrorDetail("B");
        ShowFatalErrorAndExit("Data folder not found");
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(1, result.exitCode);
    const std::string expected = "Error: Data folder not found\n"
                                 "Details:\n"
                                 "There should be 'Game_Data'\n"
                                 "folder next to the executable\n"
                                 "B\n";
    EXPECT_EQ(expected, ReadFile(Error()));
    // Standard output is another file here, so the console log carries the dialog's text as well,
    // after the detail lines it printed as they came.
    const std::string output = ReadFile(Output());
    EXPECT_NE(std::string::npos, output.find("B\nError: Data folder not found\n")) << output;
}

TEST_F(FatalErrorTest, OneFileForBothStreamsGetsTheTextOnce)
{
    const ChildResult result = RunInChildProcess(
        [] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            ShowFatalErrorAndExit("Failed to initialize player");
        },
        Output());
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("Error: Failed to initialize player\n", ReadFile(Output()));
}

TEST_F(FatalErrorTest, AStartThatFailsBeforeTheSettingsKeepsItsEarlyLinesAndTellsTheUser)
{
    const std::string log = m_Folder.Join("output_log.txt");
    const ChildResult result = RunChild([&] {
        SetPlayerLogSettingQuery(nullptr); // the settings never load
        PrintToConsole("Invalid serialized file\n");
        // As the player's log redirection does: both streams into the log.
        RedirectStandardStreams(log.c_str(), log.c_str(), true);
        LogErrorDetail("Could not preload global game manager #0");
        ShowFatalErrorAndExit("Failed to initialize player");
    });
    EXPECT_EQ(1, result.exitCode);
    const std::string fatal =
        "Error: Failed to initialize player\nDetails:\nCould not preload global game manager #0\n";
    // The log: what was kept, in order, then the fatal text once.
    EXPECT_EQ("Invalid serialized file\nCould not preload global game manager #0\n" + fatal, ReadFile(log));
    // The standard error the process was started with: the fatal text.
    EXPECT_EQ(fatal, ReadFile(Error()));
    EXPECT_EQ("", ReadFile(Output()));
}

TEST_F(FatalErrorTest, DialogShowsUnlessSilencedAndTheExitIsNormal)
{
    linuxtest::ScopedEnvironment marker("QUARN_TEST_MARKER", Marker().c_str());
    struct Case
    {
        bool silenced;
        ErrorDialogPresenter presenter;
        const char* expectedMarker;
    };
    const Case cases[] = {
        {false, RecordingPresenter, "dialog|Failed to load mono|A\r\nB|exit handlers ran"},
        {true, RecordingPresenter, "|exit handlers ran"},
        {false, nullptr, "|exit handlers ran"},
        // The dialog's own failure still ends with code 1, and exit runs once.
        {false, PresenterThatFailsAgain, "dialog|Failed to load mono|A\r\nB"},
    };
    for (const Case& c : cases)
    {
        linuxtest::WriteFile(Marker(), "");
        const ChildResult result = RunChild([&] {
            atexit(MarkNormalExit);
            SetDialogsSilenced(c.silenced);
            SetErrorDialogPresenter(c.presenter);
            LogErrorDetail("A");
            LogErrorDetail("B");
            ShowFatalErrorAndExit("Failed to load mono");
        });
        EXPECT_EQ(1, result.exitCode) << c.expectedMarker;
        EXPECT_EQ(c.expectedMarker, ReadFile(Marker()));
        EXPECT_EQ(0u, ReadFile(Error()).find("Error: Failed to load mono\nDetails:\nA\nB\n"));
    }
}

TEST_F(FatalErrorTest, LongDetailsAreCutTo2047Bytes)
{
    const ChildResult result = RunChild([] {
        const std::string longText(5000, 'x');
        LogErrorDetail("%s", longText.c_str());
        _exit(GetErrorDetailText() == std::string(2047, 'x') ? 0 : 1);
    });
    EXPECT_EQ(0, result.exitCode);
}

TEST(ErrorDialogTextTest, DetailsSectionOnlyWhenThereAreDetails)
{
    EXPECT_EQ("Error: Failed to create window\n", FormatErrorDialogText("Failed to create window", ""));
    EXPECT_EQ("Error: \nDetails:\nA\nB\n", FormatErrorDialogText(nullptr, "A\r\nB"));
    // A lone carriage return is text, not a line break.
    EXPECT_EQ("Error: m\nDetails:\nA\rB\n", FormatErrorDialogText("m", "A\rB"));
}

TEST(DialogsSilencedTest, FlagIsKeptUntilChanged)
{
    ResetFatalErrorStateForTests();
    EXPECT_FALSE(AreDialogsSilenced());
    SetDialogsSilenced(true);
    EXPECT_TRUE(AreDialogsSilenced());
    SetDialogsSilenced(false);
    EXPECT_FALSE(AreDialogsSilenced());
}
