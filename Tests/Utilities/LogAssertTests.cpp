/*
 * Drives the process-wide logging functions and checks what reaches the console stream, the
 * listeners, the cleaned log and the script callback. Logging state is global, so the fixture
 * resets it before and after each of its tests and points QUARN_LOG_FILE at a temporary file,
 * which NewConsoleText reads piece by piece. The console opens with the first text written once
 * the settings are known; until then text is kept in memory. Tests that redirect standard streams
 * fork a child and judge it by its exit status and the files it wrote. The last tests cover
 * logging during static construction and destruction.
 */
#include "Runtime/Utilities/LogAssert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/StaticInitOrder.h"
#include "Tests/TestSupport/TemporaryFile.h"

namespace
{
using testfolder::TemporaryFile;

// Work that redirects or closes this process's standard streams runs in a child, so the test
// runner's own output is untouched. Returns the child's exit status (0 when `body` returned 0).
int RunInChildProcess(const std::function<int()>& body)
{
    fflush(nullptr); // or the child would write out the runner's buffered text a second time
    pid_t child = fork();
    // _exit skips exit handlers, static destructors and stdio flushing, so the child does not
    // repeat the runner's own shutdown.
    if (child == 0)
        _exit(body());
    int status = 0;
    // A failed fork or wait gives -1, which no child can produce, since an exit status lies
    // between 0 and 255.
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    // A child killed by a signal gives 128 plus the signal number, as in a shell: signal 9 gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void PointStandardOutputAt(const std::string& path)
{
    fflush(stdout);
    // Without O_CREAT the file has to exist already; its old contents are cut off.
    int descriptor = open(path.c_str(), O_WRONLY | O_TRUNC);
    // open returns the lowest free descriptor. If that is 1 itself, closing it after the dup2
    // would shut standard output again.
    if (descriptor != STDOUT_FILENO) // it is when descriptor 1 was closed
    {
        dup2(descriptor, STDOUT_FILENO);
        close(descriptor);
    }
}

// Tests change this to steer the console. The logger asks through QueryPlayerLogSetting, so a new
// value counts from the next console text while the stream is not yet open.
PlayerLogSetting s_PlayerLogSetting = kPlayerLogOn;
PlayerLogSetting QueryPlayerLogSetting()
{
    return s_PlayerLogSetting;
}

LogRecord Record(const char* message, int32_t errorNumber = 0, uint32_t mode = kLogModeError)
{
    return LogRecord{message, errorNumber, "Runtime/BaseClasses/BaseObject", 12, mode, 0, 0};
}

struct ListenerCall
{
    LogType type;
    std::string text;
};
std::vector<ListenerCall> s_ListenerCalls;
void RecordingListener(LogType type, const char* format, va_list arguments)
{
    char text[1024];
    // vsnprintf cuts the text at 1023 characters, so only shorter messages can be compared in
    // full.
    vsnprintf(text, sizeof(text), format, arguments);
    s_ListenerCalls.push_back({type, text});
}
std::vector<std::string> s_ListenerOrder;
void FirstListener(LogType, const char*, va_list)
{
    s_ListenerOrder.push_back("first");
}
void SecondListener(LogType, const char*, va_list)
{
    s_ListenerOrder.push_back("second");
}

struct CallbackCall
{
    std::string message;
    std::string stackTrace;
    LogType type;
};
std::vector<CallbackCall> s_CallbackCalls;
void RecordingCallback(const char* message, const char* stackTrace, LogType type)
{
    s_CallbackCalls.push_back({message, stackTrace, type});
}

// The console stream opens on QUARN_LOG_FILE (its own stream, not standard output), so what
// reaches the console can be read back here byte for byte.
class LogAssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset drops the settings query, so it has to come before the query is installed
        // below.
        ResetLoggingForTests();
        // A callback registered with false is called on the main thread only, so the test's own
        // thread has to be recorded as that thread.
        SetCurrentThreadAsMainThread();
        s_ListenerCalls.clear();
        s_ListenerOrder.clear();
        s_CallbackCalls.clear();
        s_PlayerLogSetting = kPlayerLogOn;
        SetPlayerLogSettingQuery(QueryPlayerLogSetting);
        // The variable is read when the stream opens, not here, so a test can still change it
        // before its first console text.
        setenv("QUARN_LOG_FILE", m_Console.CPath(), 1);
    }
    void TearDown() override
    {
        // Closes the console stream while m_Console still exists; the members are destroyed after
        // TearDown.
        ResetLoggingForTests();
        unsetenv("QUARN_LOG_FILE");
    }

    // The console bytes written since the previous call.
    std::string NewConsoleText()
    {
        std::string all = m_Console.Read();
        // A file shorter than at the last reading was truncated, so all of it is new; substr with
        // the old offset would throw.
        std::string fresh = all.size() >= m_ConsoleRead ? all.substr(m_ConsoleRead) : all;
        m_ConsoleRead = all.size();
        return fresh;
    }

    TemporaryFile m_Console{"quarn-log"};
    size_t m_ConsoleRead = 0;
};

TEST(LogTypeFromModeTest, FirstMatchingBitTestDecides)
{
    struct Case
    {
        uint32_t mode;
        LogType expected;
    };
    // Values with several bits show the order of the tests: 0x20002 holds the assert bit yet is an
    // exception, 0x3 is an error before an assert, 0x1002 an assert before a warning, and 0x804 an
    // error despite the plain log bit. No bit at all gives a plain log.
    const Case cases[] = {
        {0x1, kLogTypeError},        {0x2, kLogTypeAssert},       {0x4, kLogTypeLog},
        {0x200, kLogTypeWarning},    {0x8011, kLogTypeError},     {0x44, kLogTypeError},
        {0x804, kLogTypeError},      {0x4400, kLogTypeLog},       {0x4200, kLogTypeWarning},
        {0x4100, kLogTypeError},     {0x20104, kLogTypeException}, {0x0, kLogTypeLog},
        {0x20002, kLogTypeException}, {0x3, kLogTypeError},        {0x2000, kLogTypeError},
        {0x1002, kLogTypeAssert},    {0x1000, kLogTypeWarning},   {0x80, kLogTypeWarning},
        {0x40000, kLogTypeLog},      {0x4000, kLogTypeLog},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogTypeFromMode(c.mode), c.expected) << "mode 0x" << std::hex << c.mode;
}

TEST_F(LogAssertTest, ConsoleLinesTakeTheFormOfTheirTextAndErrorNumber)
{
    struct Case
    {
        const char* message;
        const char* consoleStackTrace;
        int32_t errorNumber;
        const char* expected;
    };
    // A one-line message with a null stack trace stays on one line with its location. A stack
    // trace, even an empty one, or a newline in the message puts the location on its own line with
    // a blank line after it. The error number appears only when it is not zero, and may be
    // negative.
    const Case cases[] = {
        {"One line", nullptr, 0, "One line (Filename: Runtime/Misc/Player Line: 77)\n"},
        {"One line", nullptr, -5, "One line (Error: -5 Filename: Runtime/Misc/Player Line: 77)\n"},
        {"Traced", "at A\nat B", 0, "Traced\nat A\nat B \n(Filename: Runtime/Misc/Player Line: 77)\n\n"},
        {"Traced", "", 3, "Traced\n \n(Error: 3 Filename: Runtime/Misc/Player Line: 77)\n\n"},
        {"Two\nlines", nullptr, 0, "Two\nlines \n(Filename: Runtime/Misc/Player Line: 77)\n\n"},
        {"Two\nlines", nullptr, 9, "Two\nlines \n(Error: 9 Filename: Runtime/Misc/Player Line: 77)\n\n"},
    };
    for (const Case& c : cases)
    {
        LogMessageWithStackTrace(c.message, "", c.consoleStackTrace, c.errorNumber, "Runtime/Misc/Player", 77,
                                 kLogModeError, 0, 0);
        // Read back at once with no flush by the test, so text must reach the file within the
        // logging call.
        EXPECT_EQ(NewConsoleText(), c.expected) << c.message;
    }
}

TEST_F(LogAssertTest, LogMessageAlwaysUsesTheTwoLineForm)
{
    // The result is that of an empty stack trace rather than a null one: the space before the
    // newline stands on a line of its own even for a one-line message.
    LogMessage(Record("Hello"));
    EXPECT_EQ(NewConsoleText(), "Hello\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");

    LogMessage(Record("Hello", 7));
    EXPECT_EQ(NewConsoleText(), "Hello\n \n(Error: 7 Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");

    LogMessageFromString(std::string("From a string"), 0, "Runtime/Threads/Thread", 5, kLogModeLog);
    EXPECT_EQ(NewConsoleText(), "From a string\n \n(Filename: Runtime/Threads/Thread Line: 5)\n\n");
}

TEST_F(LogAssertTest, ErrorStringNamesTheCallingSourceFromTheCheckoutRoot)
{
    // Gives the line of the ErrorString call, so the two statements must stay on adjacent lines.
    int line = __LINE__ + 1;
    ErrorString("Something broke");
    EXPECT_EQ(NewConsoleText(), "Something broke\n \n(Filename: Tests/Utilities/LogAssertTests.cpp Line: " +
                                    std::to_string(line) + ")\n\n");
}

TEST_F(LogAssertTest, PrintToConsoleWritesTextUnchanged)
{
    PrintToConsole("Loading %s: %d%%", "level1", 50);
    EXPECT_EQ(NewConsoleText(), "Loading level1: 50%");
    // PrintToConsole bypasses the listeners, which hear of messages only.
    EXPECT_TRUE(s_ListenerCalls.empty());
}

TEST_F(LogAssertTest, ListenersGetTheMessageAloneInOrderOfRegistration)
{
    AddLogListener(RecordingListener);
    LogMessage(Record("Plain", 0, kLogModeWarning));
    LogMessageWithStackTrace("Numbered", "script trace", "console trace", 4, "File", 1, kLogModeError, 0, 0);

    // Listeners get no file, line or stack trace, though the second message had all three. A
    // nonzero error number is put into the text, and two newlines end each message.
    ASSERT_EQ(s_ListenerCalls.size(), 2u);
    EXPECT_EQ(s_ListenerCalls[0].type, kLogTypeWarning);
    EXPECT_EQ(s_ListenerCalls[0].text, "Plain\n\n");
    EXPECT_EQ(s_ListenerCalls[1].type, kLogTypeError);
    EXPECT_EQ(s_ListenerCalls[1].text, "Numbered (Error: 4)\n\n");

    AddLogListener(FirstListener);
    AddLogListener(SecondListener);
    LogMessage(Record("Ordered"));
    EXPECT_EQ(s_ListenerOrder, (std::vector<std::string>{"first", "second"}));

    ClearLogListeners();
    s_ListenerCalls.clear();
    LogMessage(Record("Nobody listens"));
    EXPECT_TRUE(s_ListenerCalls.empty());
}

TEST_F(LogAssertTest, CleanedLogHoldsListenerTextOnly)
{
    TemporaryFile cleaned("quarn-log");
    // The stream is handed over and not closed here. The file is read while still in use, so each
    // message has to be flushed as it is written.
    SetCleanedLogFile(fopen(cleaned.CPath(), "w"));
    LogMessage(Record("Broken", 4));
    LogMessage(Record("Fine"));
    EXPECT_EQ(cleaned.Read(), "Broken (Error: 4)\n\nFine\n\n");

    // A second cleaned log replaces the first rather than doubling every line.
    TemporaryFile replacement("quarn-log");
    SetCleanedLogFile(fopen(replacement.CPath(), "w"));
    LogMessage(Record("Once"));
    EXPECT_EQ(replacement.Read(), "Once\n\n");
    EXPECT_EQ(cleaned.Read(), "Broken (Error: 4)\n\nFine\n\n");
}

TEST_F(LogAssertTest, UnopenableCleanedLogAddsNoListener)
{
    // The folder does not exist, so fopen returns null, which SetCleanedLogFile has to accept.
    SetCleanedLogFile(fopen("/nonexistent-folder/cleaned.txt", "w"));
    AddLogListener(RecordingListener);
    LogMessage(Record("Still logged"));
    EXPECT_EQ(s_ListenerCalls.size(), 1u);
    EXPECT_EQ(NewConsoleText(), "Still logged\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");
}

std::string s_ProviderSawFile;
int32_t s_ProviderSawLine = 0;
uint32_t s_ProviderSawMode = 0;
int32_t s_ProviderSawInstanceID = 0;
int32_t s_ProviderSawErrorNumber = 0;
// Plays the script side: it records what it was given, then rewrites file, line and both traces
// through the references, and the logger must use the new values from there on. It expects both
// traces to arrive empty, so it suits only messages logged without one.
void ScriptLocationProvider(const char* message, std::string& scriptStackTrace, std::string& consoleStackTrace,
                            int32_t errorNumber, std::string& file, int32_t& line, uint32_t mode,
                            int32_t contextInstanceID)
{
    s_ProviderSawFile = file;
    s_ProviderSawLine = line;
    s_ProviderSawMode = mode;
    s_ProviderSawInstanceID = contextInstanceID;
    s_ProviderSawErrorNumber = errorNumber;
    EXPECT_TRUE(scriptStackTrace.empty());
    EXPECT_TRUE(consoleStackTrace.empty());
    scriptStackTrace = "Mover.Update ()";
    consoleStackTrace = "Mover:Update() (at Assets/Mover.cs:42)";
    file = "Assets/Mover.cs";
    line = 42;
}

TEST_F(LogAssertTest, StackTraceProviderReplacesFileAndLineAndAddsTraces)
{
    SetScriptLogHandler(ScriptLocationProvider);
    SetLogCallback(RecordingCallback, false);
    LogMessage(LogRecord{"Null reference", 0, "Runtime/Mono/MonoBehaviour", 300, kLogModeScriptError, -1200, 0});

    EXPECT_EQ(s_ProviderSawFile, "Runtime/Mono/MonoBehaviour");
    EXPECT_EQ(s_ProviderSawLine, 300);
    EXPECT_EQ(s_ProviderSawMode, static_cast<uint32_t>(kLogModeScriptError));
    // The instance id has to arrive with its sign intact.
    EXPECT_EQ(s_ProviderSawInstanceID, -1200);
    EXPECT_EQ(s_ProviderSawErrorNumber, 0);
    EXPECT_EQ(NewConsoleText(),
              "Null reference\nMover:Update() (at Assets/Mover.cs:42) \n(Filename: Assets/Mover.cs Line: 42)\n\n");
    // The two traces go to different outputs: the console printed the console trace above, while
    // the callback gets the script trace.
    ASSERT_EQ(s_CallbackCalls.size(), 1u);
    EXPECT_EQ(s_CallbackCalls[0].stackTrace, "Mover.Update ()");

    // Null removes the provider, so the next message shows the file and line of its own record
    // again.
    SetScriptLogHandler(nullptr);
    LogMessage(Record("Native again"));
    EXPECT_EQ(NewConsoleText(), "Native again\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");
}

TEST_F(LogAssertTest, ScriptCallbackGetsMessageTraceAndType)
{
    SetLogCallback(RecordingCallback, false);
    // Only the script trace is given and the console trace is null, so a callback fed from the
    // wrong one would fail here.
    LogMessageWithStackTrace("Thrown", "Player.Jump ()", nullptr, 0, "", 0, kLogModeScriptException, 0, 0);
    LogMessage(Record("Careful", 0, kLogModeScriptWarning));
    ASSERT_EQ(s_CallbackCalls.size(), 2u);
    EXPECT_EQ(s_CallbackCalls[0].message, "Thrown");
    EXPECT_EQ(s_CallbackCalls[0].stackTrace, "Player.Jump ()");
    EXPECT_EQ(s_CallbackCalls[0].type, kLogTypeException);
    EXPECT_EQ(s_CallbackCalls[1].message, "Careful");
    EXPECT_EQ(s_CallbackCalls[1].type, kLogTypeWarning);

    // Null takes the callback away, so the count stays at 2.
    SetLogCallback(nullptr, false);
    LogMessage(Record("Unheard"));
    EXPECT_EQ(s_CallbackCalls.size(), 2u);
}

TEST_F(LogAssertTest, WorkerThreadMessageSkipsMainThreadCallbackButReachesConsoleAndListeners)
{
    AddLogListener(RecordingListener);
    // With false the callback is for the main thread only; the second half passes true, which lets
    // any thread reach it.
    SetLogCallback(RecordingCallback, false);
    std::thread worker([] { LogMessage(Record("From the loading thread")); });
    // After the join the worker's writes to the recording vectors are visible here, so they need
    // no lock.
    worker.join();

    EXPECT_TRUE(s_CallbackCalls.empty());
    ASSERT_EQ(s_ListenerCalls.size(), 1u);
    EXPECT_EQ(s_ListenerCalls[0].text, "From the loading thread\n\n");
    EXPECT_EQ(NewConsoleText(), "From the loading thread\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");

    SetLogCallback(RecordingCallback, true);
    std::thread anyThread([] { LogMessage(Record("Any thread")); });
    anyThread.join();
    ASSERT_EQ(s_CallbackCalls.size(), 1u);
    EXPECT_EQ(s_CallbackCalls[0].message, "Any thread");
}

TEST_F(LogAssertTest, OnlyTheRecordedThreadIsTheMainThread)
{
    // Starts as true, so a worker that never stored its answer would fail the test.
    bool workerIsMain = true;
    std::thread worker([&] { workerIsMain = CurrentThreadIsMainThread(); });
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(CurrentThreadIsMainThread());
}

int s_NestedCallbackCalls = 0;
// Logs again from inside the logger. Were the nested message not dropped, it would call this
// function again without end.
void CallbackThatLogs(const char* message, const char*, LogType)
{
    ++s_NestedCallbackCalls;
    LogMessage(Record("Logged by the callback"));
    // The text is empty, so this tries the second way into the logger without adding to the
    // expected console output.
    PrintToConsole("%s", "");
}
void ListenerThatLogs(LogType, const char*, va_list)
{
    LogMessage(Record("Logged by a listener"));
}
int s_NestedProviderCalls = 0;
// Leaves the file, line and traces as they came, so the console still shows the location of the
// outer record.
void ProviderThatLogs(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t)
{
    ++s_NestedProviderCalls;
    LogMessage(Record("Logged by the provider"));
}

TEST_F(LogAssertTest, MessagesLoggedFromInsideLoggingAreDropped)
{
    s_NestedCallbackCalls = 0;
    s_NestedProviderCalls = 0;
    SetLogCallback(CallbackThatLogs, false);
    // Registered ahead of RecordingListener, so a nested message that got through would appear
    // there as an extra call.
    AddLogListener(ListenerThatLogs);
    AddLogListener(RecordingListener);
    SetScriptLogHandler(ProviderThatLogs);

    LogMessage(Record("Outer"));
    EXPECT_EQ(s_NestedCallbackCalls, 1);
    EXPECT_EQ(s_NestedProviderCalls, 1);
    ASSERT_EQ(s_ListenerCalls.size(), 1u);
    EXPECT_EQ(s_ListenerCalls[0].text, "Outer\n\n");
    EXPECT_EQ(NewConsoleText(), "Outer\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");

    // The flag is down again once the outer message is through.
    LogMessage(Record("Next"));
    EXPECT_EQ(s_NestedCallbackCalls, 2);
    EXPECT_EQ(NewConsoleText(), "Next\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");
}

TEST_F(LogAssertTest, ConsoleTextBeforeSettingsIsKeptAndWrittenFirstInOrder)
{
    AddLogListener(RecordingListener);
    // Until the settings are known the logger cannot choose between the log file and standard
    // output, so it keeps the text.
    s_PlayerLogSetting = kPlayerSettingsMissing;
    PrintToConsole("Initialize engine version: %s\n", "3.3.0f4");
    LogMessage(Record("No mainData yet"));
    EXPECT_EQ(m_Console.Read(), "");
    EXPECT_EQ(s_ListenerCalls.size(), 1u); // listeners do not wait for the stream

    s_PlayerLogSetting = kPlayerLogOn;
    // The change of setting does nothing by itself; this next text opens the stream, and the kept
    // text has to go out ahead of it.
    PrintToConsole("Settings loaded\n");
    EXPECT_EQ(NewConsoleText(), "Initialize engine version: 3.3.0f4\n"
                                "No mainData yet\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n"
                                "Settings loaded\n");
}

TEST_F(LogAssertTest, NoSettingsQueryMeansSettingsAreMissing)
{
    // Having no query must act like kPlayerSettingsMissing: the text is held back, not lost or
    // sent to standard output.
    SetPlayerLogSettingQuery(nullptr);
    PrintToConsole("early\n");
    EXPECT_EQ(m_Console.Read(), "");
    SetPlayerLogSettingQuery(QueryPlayerLogSetting);
    PrintToConsole("late\n");
    EXPECT_EQ(NewConsoleText(), "early\nlate\n");
}

TEST_F(LogAssertTest, KeptTextIsBoundedByDroppingTheOldestWholeLines)
{
    s_PlayerLogSetting = kPlayerSettingsMissing;
    // 16000 lines of 100 bytes make 1,600,000 bytes, more than the 1,048,576 that may be kept, so
    // the oldest lines have to go.
    const int kLines = 16000;
    const size_t kLineBytes = 100;
    // With its newline each line has 5 + 6 + 1 + 87 + 1 = 100 bytes. The checks below turn byte
    // counts into line numbers, so this width has to match kLineBytes.
    for (int i = 0; i < kLines; ++i)
        PrintToConsole("line %06d %87s\n", i, "x"); // 100 bytes each
    s_PlayerLogSetting = kPlayerLogOn;
    PrintToConsole("opened\n");

    std::string console = NewConsoleText();
    // The opened log begins with a note of how many bytes were dropped; the kept lines follow it.
    size_t noteEnd = console.find('\n');
    ASSERT_NE(noteEnd, std::string::npos);
    std::string note = console.substr(0, noteEnd + 1);
    unsigned long long dropped = 0;
    ASSERT_EQ(sscanf(note.c_str(), "(%llu bytes of console text logged before the log opened were dropped)",
                     &dropped),
              1)
        << note;
    // Takes away the note in front and the closing line behind, which leaves just the text kept
    // from before the opening.
    std::string kept = console.substr(noteEnd + 1, console.size() - noteEnd - 1 - strlen("opened\n"));
    EXPECT_LE(kept.size(), 1024u * 1024u);
    // Dropped and kept bytes must add up to all that was written, so no loss goes unreported.
    EXPECT_EQ(dropped + kept.size(), kLines * kLineBytes);
    EXPECT_EQ(dropped % kLineBytes, 0u); // whole lines only
    char firstKept[32];
    snprintf(firstKept, sizeof(firstKept), "line %06llu ", dropped / kLineBytes);
    EXPECT_EQ(kept.compare(0, strlen(firstKept), firstKept), 0) << kept.substr(0, 20);
    EXPECT_EQ(kept.substr(kept.size() - kLineBytes, 12), "line 015999 ");
    EXPECT_EQ(console.substr(console.size() - 7), "opened\n");
}

TEST_F(LogAssertTest, LineLongerThanTheBoundIsDroppedWhole)
{
    s_PlayerLogSetting = kPlayerSettingsMissing;
    std::string huge(2 * 1024 * 1024, 'y');
    // 2 MiB and the newline make 2,097,153 bytes, the number in the expected note. Since only
    // whole lines are dropped, not even the end of this one may stay.
    PrintToConsole("%s\n", huge.c_str());
    PrintToConsole("small\n");
    s_PlayerLogSetting = kPlayerLogOn;
    PrintToConsole("opened\n");
    EXPECT_EQ(NewConsoleText(), "(2097153 bytes of console text logged before the log opened were dropped)\n"
                                "small\nopened\n");
}

TEST_F(LogAssertTest, UnopenableLogFileDropsTextAndTriesAgainWithTheNext)
{
    // The process id keeps apart the folders of test runs going on at the same time. The folder is
    // not created yet, so the first attempt to open the file fails.
    std::string folder = testfolder::TemporaryBase() + "/quarn-log-folder-" + std::to_string(getpid());
    std::string path = folder + "/console.txt";
    setenv("QUARN_LOG_FILE", path.c_str(), 1);
    AddLogListener(RecordingListener);

    LogMessage(Record("Nowhere to go"));
    // A console that cannot open must not keep the message from the listeners.
    EXPECT_EQ(s_ListenerCalls.size(), 1u);

    // Now the path can be opened, and the next text has to try it again. The first message was
    // dropped rather than kept, so the file holds the second text alone.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    PrintToConsole("Second try\n");
    ResetLoggingForTests(); // closes the stream before the file goes
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The array is zeroed and the read leaves its last byte alone, so the text ends in a null for
    // the string comparison.
    char contents[64] = {};
    fread(contents, 1, sizeof(contents) - 1, file);
    fclose(file);
    EXPECT_STREQ(contents, "Second try\n");
    unlink(path.c_str());
    rmdir(folder.c_str());
}

TEST_F(LogAssertTest, EmptyEnvironmentVariableMeansNoLogFile)
{
    EXPECT_EQ(GetLogFileFromEnvironment(), m_Console.Path());
    setenv("QUARN_LOG_FILE", "", 1);
    EXPECT_EQ(GetLogFileFromEnvironment(), "");
    unsetenv("QUARN_LOG_FILE");
    EXPECT_EQ(GetLogFileFromEnvironment(), "");
}

TEST_F(LogAssertTest, LogFileFromEnvironmentIsCreatedEmpty)
{
    // SetUp has only set the variable, so this text is in the file before the logger opens and
    // truncates it.
    m_Console.Write("left from the previous run\n");
    PrintToConsole("new run\n");
    EXPECT_EQ(m_Console.Read(), "new run\n");
}

TEST_F(LogAssertTest, WithPlayerLogOffTheEnvironmentFileIsIgnored)
{
    TemporaryFile standardOutput("quarn-log");
    m_Console.Write("untouched");
    int status = RunInChildProcess([&] {
        PointStandardOutputAt(standardOutput.Path());
        // Changes the child's copy only. With the log off, standard output is chosen although
        // QUARN_LOG_FILE is still set, so the file must not even be truncated.
        s_PlayerLogSetting = kPlayerLogOff;
        LogMessage(Record("To standard output"));
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_Console.Read(), "untouched");
    EXPECT_EQ(standardOutput.Read(),
              "To standard output\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n");
}

TEST_F(LogAssertTest, WithoutEnvironmentFileTheConsoleIsStandardOutput)
{
    TemporaryFile standardOutput("quarn-log");
    int status = RunInChildProcess([&] {
        PointStandardOutputAt(standardOutput.Path());
        // The child has its own copy of the environment, so the parent's variable stays set.
        unsetenv("QUARN_LOG_FILE");
        PrintToConsole("plain\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(standardOutput.Read(), "plain\n");
}

TEST_F(LogAssertTest, StandardOutputWithoutDescriptorDropsTextUntilItHasOne)
{
    TemporaryFile standardOutput("quarn-log");
    int status = RunInChildProcess([&] {
        s_PlayerLogSetting = kPlayerLogOff;
        fflush(stdout);
        close(STDOUT_FILENO);
        // This text has to be dropped outright. If it stayed in the buffer of stdout, it would
        // come out along with the next text once descriptor 1 is back.
        PrintToConsole("lost\n");
        // With descriptor 0 in use, open returns 1 itself here, the case PointStandardOutputAt
        // leaves as it is.
        PointStandardOutputAt(standardOutput.Path());
        PrintToConsole("found\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(standardOutput.Read(), "found\n");
}

TEST_F(LogAssertTest, AProcessEndingBeforeItsSettingsWritesTheKeptTextToStandardOutput)
{
    TemporaryFile standardOutput("quarn-log");
    int status = RunInChildProcess([&] {
        PointStandardOutputAt(standardOutput.Path());
        SetPlayerLogSettingQuery(nullptr); // the settings never load
        PrintToConsole("Invalid serialized file\n");
        // Without settings no stream has been chosen, so this settles on standard output and
        // writes the kept text there. Later text then goes straight out.
        FlushKeptConsoleText();
        PrintToConsole("the end\n");
        // Once open, the stream stays where it is.
        FlushKeptConsoleText();
        PrintToConsole("after that\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(standardOutput.Read(), "Invalid serialized file\nthe end\nafter that\n");
    // The environment's log file, which only the settings could choose, is not created.
    EXPECT_EQ(m_Console.Read(), "");
}

TEST_F(LogAssertTest, SetLogFileOpensTheStreamAtOnceWithKeptTextFirst)
{
    TemporaryFile logFile("quarn-log");
    // The expected text below lacks this line, so SetLogFile has to truncate the file.
    logFile.Write("stale text from an earlier run\n");
    int status = RunInChildProcess([&]() -> int {
        SetPlayerLogSettingQuery(nullptr); // settings never appear
        PrintToConsole("kept before the log file\n");
        SetLogFile(logFile.CPath());
        // A failed expectation inside the child would not reach the parent's test result, so a
        // wrong path is reported through the exit status.
        if (GetLogFilePath() != logFile.Path())
            return 1;
        LogMessage(Record("After SetLogFile"));
        // This line is expected in the log file between the two console texts, so SetLogFile has
        // to redirect standard error as well and keep the order of writing.
        fprintf(stderr, "standard error\n");
        PrintToConsole("unbuffered"); // _exit below flushes nothing
        _exit(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(logFile.Read(), "kept before the log file\n"
                              "After SetLogFile\n \n(Filename: Runtime/BaseClasses/BaseObject Line: 12)\n\n"
                              "standard error\n"
                              "unbuffered");
}

TEST_F(LogAssertTest, SetLogFileReplacesTheEnvironmentFile)
{
    TemporaryFile logFile("quarn-log");
    int status = RunInChildProcess([&] {
        // Opens the environment's file first, so SetLogFile has to replace a stream already in
        // use.
        PrintToConsole("to the environment file\n");
        SetLogFile(logFile.CPath());
        PrintToConsole("to the log file\n");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_Console.Read(), "to the environment file\n");
    EXPECT_EQ(logFile.Read(), "to the log file\n");
}

TEST_F(LogAssertTest, ResetRestoresTheStartState)
{
    TemporaryFile cleaned("quarn-log");
    SetCleanedLogFile(fopen(cleaned.CPath(), "w"));
    AddLogListener(RecordingListener);
    // With true the callback may run on any thread, so its silence after the reset shows that it
    // is gone and not merely held back by the thread check.
    SetLogCallback(RecordingCallback, true);
    // Opens the console stream, so the reset has one to close. It adds nothing to the cleaned log,
    // which is why that file is expected to be empty at the end.
    PrintToConsole("before reset\n");

    ResetLoggingForTests();
    LogMessage(Record("after reset"));
    EXPECT_TRUE(s_ListenerCalls.empty());
    EXPECT_TRUE(s_CallbackCalls.empty());
    EXPECT_EQ(cleaned.Read(), "");
    EXPECT_EQ(GetLogFilePath(), "");
    // No settings query any more: the text is kept, the old stream is closed.
    EXPECT_EQ(m_Console.Read(), "before reset\n");
}

// Logging must work from other globals' constructors and destructors, before the re-entrancy flag
// is constructed and after it is destroyed. This global is constructed earlier than the flag and
// therefore destroyed after it.
int s_EarlyListenerCalls = 0;
// The counter has a constant initialiser, which takes effect before any constructor runs, so the
// count made by the early global is not set back to zero.
void EarlyListener(LogType, const char*, va_list)
{
    ++s_EarlyListenerCalls;
}
// A pointer to a literal has no destructor, so the text can still be read while globals are being
// destroyed.
const char* const kLoggedAtExit = "Logged after the re-entrancy flag is gone\n";
struct LogsAroundStaticInitialisation
{
    LogsAroundStaticInitialisation()
    {
        // The listener is there for this one message only; removing it below keeps it out of the
        // tests that follow.
        AddLogListener(EarlyListener);
        LogMessage(Record("Logged before the re-entrancy flag exists"));
        ClearLogListeners();
    }
    // Runs when a process ends through exit or a return from main. Children that end in _exit skip
    // it, so their expected output lacks these lines.
    ~LogsAroundStaticInitialisation()
    {
        LogMessage(Record("Logged after the re-entrancy flag is gone"));
        // Written last, because the test looks for this text at the very end of the console file.
        PrintToConsole("%s", kLoggedAtExit);
    }
};
// The slot decides the order of construction. In a slot after that of the flag, both messages
// would be logged while the flag exists, and the tests below would prove nothing.
QUARN_STATIC_INIT(kStaticInitRandom) LogsAroundStaticInitialisation s_LogsAroundStaticInitialisation;

TEST(LogStaticInitialisationTest, ReentrancyFlagIsConstructedInItsSlot)
{
    // Each comparison adds 0 or 1, so a sum of 1 means the slot was recorded once, neither left
    // out nor repeated.
    int found = 0;
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
        found += GetStaticInitRecord(i) == kStaticInitLogReentrancy;
    EXPECT_EQ(found, 1);
}

TEST(LogStaticInitialisationTest, LoggingBeforeTheFlagExistsGoesThrough)
{
    // Counted before main began. A message dropped for want of the flag would leave 0.
    EXPECT_EQ(s_EarlyListenerCalls, 1);
}

TEST_F(LogAssertTest, LoggingAfterTheFlagIsDestroyedGoesThrough)
{
    int status = RunInChildProcess([]() -> int {
        // Opens the console while the settings query is in place, so the text from the destructors
        // has an open stream to go to.
        PrintToConsole("open\n");
        // Unlike the _exit in RunInChildProcess, which is never reached here, since exit does not
        // return.
        exit(0); // runs the globals' destructors
    });
    EXPECT_EQ(status, 0);
    std::string console = m_Console.Read();
    EXPECT_NE(console.find("Logged after the re-entrancy flag is gone\n \n(Filename:"), std::string::npos) << console;
    // The end of the file must be the destructor's PrintToConsole text, which shows that this
    // route works without the flag as well as LogMessage does.
    EXPECT_EQ(console.substr(console.size() - strlen(kLoggedAtExit)), kLoggedAtExit);
}
} // namespace
