/*
 * Checks how exceptions and log entries cross between engine and scripts: locations parsed from
 * stack traces, exceptions raised by internal calls, and what reaches the log. The parsing tests
 * work on literal traces and need only a base folder. The others invoke static methods of a
 * managed test class, which either catch what the engine raised and return it as "class|message",
 * or let an exception escape for LogManagedException to report. Console and callback captures must
 * be open before the logging call, as their contents are the result. Base folder and script log
 * handler are global, so whoever sets them puts them back.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/Mono/MonoTestEnvironment.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace monomanagertest;

namespace
{
const char kBaseFolder[] = "/games/Game_Data";

class StackTraceParsing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The base folder decides which absolute paths count as the game's own, so it is fixed for
        // these tests and the former value is kept for TearDown.
        m_Previous = GetBaseFolder();
        SetBaseFolder(kBaseFolder);
    }
    void TearDown() override { SetBaseFolder(m_Previous); }

    std::string m_Previous;
};

TEST_F(StackTraceParsing, TheScriptLocationIsTheFirstFrameUnlessItLiesOutsideTheGame)
{
    struct Case
    {
        const char* trace;
        // The expected return value. When it is false, `file` and `line` hold the values the
        // variables had before the call.
        bool found;
        const char* file;
        int32_t line;
    };
    const Case cases[] = {
        {"Game.Player:Update () (at Scripts/Player.cs:42)\n", true, "Scripts/Player.cs", 42},
        // An absolute file outside the data folder gives way to the first relative frame after it.
        {"Lib.Helper:Run () (at /usr/src/lib/Helper.cs:10)\nGame.Player:Update () (at Scripts/Player.cs:7)\n", true,
         "Scripts/Player.cs", 7},
        // ... and stays when no relative frame follows.
        {"Lib.Helper:Run () (at /usr/src/lib/Helper.cs:10)\nGame.Other:Run () (at /usr/src/Other.cs:3)\n", true,
         "/usr/src/lib/Helper.cs", 10},
        // An absolute file inside the data folder is the game's own.
        {"Game.Player:Update () (at /games/Game_Data/Scripts/Player.cs:5)\nGame.B:C () (at Scripts/B.cs:9)\n", true,
         "/games/Game_Data/Scripts/Player.cs", 5},
        // Frames without a location are passed over; backslashes become slashes.
        {"Game.Native:Call ()\nGame.Player:Update () (at Scripts\\Sub\\Player.cs:12)\n", true, "Scripts/Sub/Player.cs",
         12},
        // The number is read as the C run-time reads it.
        {"Game.Player:Update () (at Scripts/Player.cs:x)\n", true, "Scripts/Player.cs", 0},
        // No location at all, or no colon after it: nothing changes.
        {"Game.Player:Update ()\nGame.Other:Run ()\n", false, "unchanged", -1},
        {"Game.Player:Update () (at Scripts/Player.cs)\n", false, "unchanged", -1},
        {"", false, "unchanged", -1},
    };
    for (const Case& c : cases)
    {
        // Both variables are reset for each case to values that none of the traces contains, so a
        // case without a location also shows that nothing was written.
        std::string file = "unchanged";
        int32_t line = -1;
        EXPECT_EQ(c.found, ExtractFileAndLine(c.trace, line, file)) << c.trace;
        EXPECT_EQ(c.file, file) << c.trace;
        EXPECT_EQ(c.line, line) << c.trace;
    }
}

TEST_F(StackTraceParsing, FramesAreParsedOneAfterTheOther)
{
    // `position` is the only state carried between calls: each call searches from where the last
    // one stopped.
    const char trace[] = "A:B () (at a.cs:1)\nC:D ()\nE:F () (at e.cs:33)\n";
    size_t position = 0;
    int32_t line = 0;
    std::string file;
    ASSERT_TRUE(ParseStackFrameLocation(trace, position, line, file));
    EXPECT_EQ("a.cs", file);
    EXPECT_EQ(1, line);
    // The position stays on the colon behind the file name, index 15 in this trace, and not behind
    // the line number.
    EXPECT_EQ(':', trace[position]);
    // Starting at that colon, the search passes over "C:D ()", which has no location, and stops at
    // the third frame.
    ASSERT_TRUE(ParseStackFrameLocation(trace, position, line, file));
    EXPECT_EQ("e.cs", file);
    EXPECT_EQ(33, line);
    // With no frame left the call fails and leaves file and line as the previous call set them.
    EXPECT_FALSE(ParseStackFrameLocation(trace, position, line, file));
    EXPECT_EQ("e.cs", file);
    EXPECT_EQ(33, line);
}

// The exception that reached the script when the internal call raised.
std::string RaiseInScript(MonoClass* calls, int kind, const std::string& text)
{
    // The runtime takes a value-type argument by address, so the number needs a variable that
    // lives through the call, while a string is passed as the object itself.
    int32_t managedKind = kind;
    void* arguments[] = {&managedKind, mono_string_new_wrapper(text.c_str())};
    MonoObject* result = nullptr;
    // InvokeStatic returns the exception that left the method. Null is right here, because the
    // script catches what the engine raised and returns its description in `result`.
    EXPECT_EQ(nullptr, InvokeStatic(calls, "RaiseAndCatch", 2, arguments, &result));
    return ToStdString(result);
}

TEST(ManagedExceptions, AnInternalCallRaisesTheNamedExceptionInTheCallingScript)
{
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    // Index 2 is the third name in the manager's list, the test assembly.
    MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
    struct Case
    {
        int kind;
        // Full class name, a bar and the message. For kRaiseNullReferenceForObject nothing follows
        // the bar, although the script passes "index 7" there as well.
        const char* caught;
    };
    const Case cases[] = {
        {kRaiseIndexOutOfRange, "System.IndexOutOfRangeException|index 7"},
        {kRaiseNullReference, "System.NullReferenceException|index 7"},
        {kRaiseSecurity, "System.Security.SecurityException|index 7"},
        {kRaiseNullReferenceForObject, "System.NullReferenceException|"},
        {kRaiseQuarn, "QuarnEngine.QuarnException|index 7"},
        {kRaiseArgument, "System.ArgumentException|index 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.caught, RaiseInScript(calls, c.kind, "index 7")) << c.kind;
}

TEST(ManagedExceptions, AnUnknownExceptionClassRaisesAPlainExceptionInstead)
{
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
    // Opened after the manager has started, so the count below covers only the raise.
    LogCapture log;
    // The fallback changes the class but keeps the message, so the text still reaches the script.
    EXPECT_EQ("System.Exception|text", RaiseInScript(calls, kRaiseUnknownClass, "text"));
    EXPECT_EQ(1, log.CountOf("The exception class System.NoSuchExceptionClass couldn't be found; raising "
                             "System.Exception instead"))
        << log.Dump();
}

TEST(ManagedExceptions, WithoutTheEngineAssemblyTheEngineExceptionBecomesAPlainOne)
{
    // The script class comes from an assembly loaded by hand before the manager exists, so `calls`
    // does not depend on the manager's own images.
    SetUpEngineForScripting();
    MonoAssembly* tests = LoadAssemblyFromFile(std::string("Managed/") + kTestAssembly);
    ASSERT_NE(nullptr, tests);
    MonoClass* calls = RequireClass(mono_assembly_get_image(tests), "QuarnManagerTests", "ManagerTestCalls");
    // The first name leads to no assembly, so image 0 is null and there is nowhere to find
    // QuarnEngine.QuarnException.
    ScopedMonoManager manager({"NoEngine.dll", "", kTestAssembly});
    ASSERT_EQ(nullptr, manager->GetAssemblyImage(0));
    LogCapture log;
    EXPECT_EQ("System.Exception|text", RaiseInScript(calls, kRaiseQuarn, "text"));
    EXPECT_EQ(1, log.CountOf("The exception class QuarnEngine.QuarnException couldn't be found; raising "
                             "System.Exception instead"));
}

TEST(ManagedExceptions, ALongMessageIsCutToTheBuffer)
{
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
    const std::string text(6000, 'x');
    const std::string caught = RaiseInScript(calls, kRaiseIndexOutOfRange, text);
    const std::string prefix = "System.IndexOutOfRangeException|";
    // The find must succeed at offset 0, because the substring below is cut by the length of the
    // prefix.
    ASSERT_EQ(0u, caught.find(prefix));
    // One character of the buffer goes to the terminating zero, so one fewer than its size
    // survives. The text of 6000 has to be longer than that; if the constant grows past 6001, this
    // comparison fails and the text must grow with it.
    EXPECT_EQ(std::string(kManagedExceptionMessageBufferSize - 1, 'x'), caught.substr(prefix.size()));
}

// The exception Throw(message) throws.
MonoObject* ThrowInScript(MonoClass* calls, const char* method, const char* message)
{
    // A null message selects a method without parameters: the count passed below is then 0 and the
    // argument array is null.
    void* arguments[] = {message != nullptr ? mono_string_new_wrapper(message) : nullptr};
    // Unlike in RaiseInScript, the exception is meant to escape, so InvokeStatic's return value is
    // the result. Null only records a failure here; callers assert before they use it.
    MonoObject* exception =
        InvokeStatic(calls, method, message != nullptr ? 1 : 0, message != nullptr ? arguments : nullptr);
    EXPECT_NE(nullptr, exception) << method;
    return exception;
}

TEST(ManagedExceptions, AnExceptionIsLoggedWithItsMessageAndTheScriptsFileAndLine)
{
    ConsoleCapture console;
    CallbackCapture callback;
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
    MonoObject* exception = ThrowInScript(calls, "Throw", "the script failed");
    ASSERT_NE(nullptr, exception);

    LogManagedException(exception, 0, "While testing: ");

    const std::vector<CallbackCapture::Entry> entries = callback.GetEntries();
    ASSERT_EQ(1u, entries.size());
    // The caller's prefix comes first, then the class name without its namespace, then the
    // message.
    EXPECT_EQ("While testing: InvalidOperationException: the script failed", entries[0].message);
    EXPECT_EQ(kLogTypeException, entries[0].type);
    EXPECT_NE(std::string::npos, entries[0].stackTrace.find("QuarnManagerTests.ManagerTestCalls:Throw (String)"))
        << entries[0].stackTrace;

    const std::string text = console.Text();
    // The slash in the search text demands an absolute path. "(Filename: " is 11 characters long,
    // so adding 11 starts the file name at that slash, and it runs up to " Line: ".
    const size_t fileStart = text.find("(Filename: /");
    ASSERT_NE(std::string::npos, fileStart) << text;
    const size_t fileEnd = text.find(" Line: ", fileStart);
    const std::string file = text.substr(fileStart + 11, fileEnd - fileStart - 11);
    EXPECT_NE(std::string::npos, file.find(kManagerTestClassesFile)) << text;
    // The expected line is looked up in the script source through a marker text, so the script can
    // be edited without touching this test. The source must be readable at the path the trace
    // names; 0 is treated as not found.
    const int line = FindLineOf(file, "marker: throw");
    ASSERT_NE(0, line);
    EXPECT_NE(std::string::npos, text.find(" Line: " + std::to_string(line) + ")")) << text;
}

TEST(ManagedExceptions, AnExceptionWhoseTextCannotBeReadIsReportedOnce)
{
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
    MonoObject* exception = ThrowInScript(calls, "ThrowUnreadable", nullptr);
    ASSERT_NE(nullptr, exception);

    // The captures open after the throw, so they hold only what LogManagedException reports.
    LogCapture log;
    CallbackCapture callback;
    LogManagedException(exception);

    // The whole list is compared, so any further message would fail the test. The class named is
    // that of the second exception, thrown while the first was being read.
    EXPECT_EQ(std::vector<std::string>{"Couldn't extract exception string from exception (another exception of "
                                       "class 'InvalidOperationException' was thrown while processing the stack "
                                       "trace)"},
              log.GetMessages());
    ASSERT_EQ(1u, callback.GetEntries().size());
    // The entry has the type of an ordinary error, not kLogTypeException, because what is reported
    // is the failed reading.
    EXPECT_EQ(kLogTypeError, callback.GetEntries()[0].type);
}

TEST(ManagedExceptions, WithoutAManagerAnExceptionIsStillLoggedWithoutText)
{
    MonoObject* exception = nullptr;
    {
        // The manager lives only in this block, while the exception pointer is carried out of it.
        ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
        MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
        exception = ThrowInScript(calls, "Throw", "lost text");
    }
    ASSERT_EQ(nullptr, GetMonoManager());
    ASSERT_NE(nullptr, exception);
    ConsoleCapture console;
    CallbackCapture callback;
    LogManagedException(exception, 5);
    ASSERT_EQ(1u, callback.GetEntries().size());
    // The callback is still told of the exception, but message and trace are empty, so "lost text"
    // does not appear.
    EXPECT_EQ("", callback.GetEntries()[0].message);
    EXPECT_EQ("", callback.GetEntries()[0].stackTrace);
    // The two spaces enclose an empty file name, and -1 stands where no line was extracted.
    EXPECT_NE(std::string::npos, console.Text().find("(Filename:  Line: -1)")) << console.Text();
}

// The handler as the log entry point runs it, from inside a script's call into the engine.
struct LoggedEntry
{
    // The console text shows the printed location; the callback entries carry the stack trace.
    // Both are copied, as the captures end with LogFromScript.
    std::string console;
    std::vector<CallbackCapture::Entry> entries;
};

LoggedEntry LogFromScript(MonoClass* calls, uint32_t mode)
{
    LoggedEntry logged;
    ConsoleCapture console;
    CallbackCapture callback;
    // The handler is installed only around the call and removed right after it, since it is global
    // and would alter the entries of later tests.
    SetScriptLogHandler(&ScriptLogHandler);
    int32_t managedMode = static_cast<int32_t>(mode);
    void* arguments[] = {mono_string_new_wrapper("from the engine"), &managedMode};
    // The script calls back into the engine, which logs while a managed method is on the stack;
    // the handler takes its trace from there.
    EXPECT_EQ(nullptr, InvokeStatic(calls, "CallLogFromScript", 2, arguments));
    SetScriptLogHandler(nullptr);
    logged.console = console.Text();
    logged.entries = callback.GetEntries();
    return logged;
}

TEST(ManagedExceptions, AMessageLoggedWhileAScriptRunsCarriesTheScriptsStackTrace)
{
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    MonoClass* calls = RequireClass(manager->GetAssemblyImage(2), "QuarnManagerTests", "ManagerTestCalls");
    // The native location in the form the handler appends to an engine message, "[file line
    // number]".
    const std::string nativeSuffix = "[" + std::string(kNativeLogFile) + " line " + std::to_string(kNativeLogLine) + "]";

    {
        const LoggedEntry logged = LogFromScript(calls, kLogModeError);
        ASSERT_EQ(1u, logged.entries.size());
        EXPECT_NE(std::string::npos,
                  logged.entries[0].stackTrace.find("QuarnManagerTests.ManagerTestCalls:CallLogFromScript"))
            << logged.entries[0].stackTrace;
        EXPECT_NE(std::string::npos, logged.console.find(nativeSuffix)) << logged.console;
        EXPECT_NE(std::string::npos, logged.console.find(std::string(kManagerTestClassesFile) + " Line: "))
            << logged.console;
        // The script's location replaces the native one in the Filename line, so the native file
        // shows up only in the bracketed suffix.
        EXPECT_EQ(std::string::npos, logged.console.find("(Filename: NativeLogger.cpp")) << logged.console;
    }
    {
        // Logged as the script's own message: the trace, but no native location after it.
        const LoggedEntry logged = LogFromScript(calls, kLogModeScriptError);
        ASSERT_EQ(1u, logged.entries.size());
        EXPECT_FALSE(logged.entries[0].stackTrace.empty());
        EXPECT_EQ(std::string::npos, logged.console.find(nativeSuffix)) << logged.console;
        EXPECT_NE(std::string::npos, logged.console.find(std::string(kManagerTestClassesFile) + " Line: "));
    }
    {
        // No stack trace asked for: the entry stays as the engine wrote it.
        const LoggedEntry logged = LogFromScript(calls, kLogModeError | kLogModeNoStackTrace);
        ASSERT_EQ(1u, logged.entries.size());
        EXPECT_EQ("", logged.entries[0].stackTrace);
        // Without a trace there is no script location to take over, so file and line remain those
        // of the engine's call.
        EXPECT_NE(std::string::npos, logged.console.find("(Filename: NativeLogger.cpp Line: 7)")) << logged.console;
    }
}

TEST(ManagedExceptions, TheLogHandlerLeavesEntriesAloneOutsideScriptsAndOffTheMainThread)
{
    // The manager is present so that its absence cannot be why the handler leaves the entry alone.
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    struct Outcome
    {
        std::string stripped, full, file;
        int32_t line;
    };
    auto run = []() {
        // The outputs start with the engine's own location, and whatever differs afterwards was
        // written by the handler.
        Outcome outcome{"", "", "engine.cpp", 3};
        ScriptLogHandler("message", outcome.stripped, outcome.full, 0, outcome.file, outcome.line, kLogModeError, 0);
        return outcome;
    };
    // No managed method on the stack.
    const Outcome native = run();
    EXPECT_EQ("", native.full);
    EXPECT_EQ("engine.cpp", native.file);
    EXPECT_EQ(3, native.line);
    // Another thread, which the runtime does not even know.
    Outcome other;
    // The thread is deliberately not attached, unlike a loading thread, so the handler has to
    // return without relying on a managed stack here. `other` is read only after the join.
    std::thread thread([&other, &run]() { other = run(); });
    thread.join();
    EXPECT_EQ("", other.full);
    EXPECT_EQ("engine.cpp", other.file);
}
} // namespace
