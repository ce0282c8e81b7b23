#pragma once

// Shared by the tests that need the MonoManager: the engine's classes registered once per process,
// a MonoManager in manager-table slot 5 for the length of a test with the assemblies it names loaded
// from the test data folder's "Managed" folder, and two ways to read what was logged where the
// script log handler is not the test's (console text and the log callback).

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LogAssert.h"

namespace monomanagertest
{
// The file names of the test data folder's assemblies.
extern const char* const kEngineAssembly;        // "QuarnEngine.dll"
extern const char* const kTestAssembly;          // "QuarnTests.dll", the classes of Managed/*.cs
extern const char* const kReducedEngineAssembly; // "QuarnEngineReduced.dll", Managed/ReducedEngine

// Once per process: the engine classes (the scripting runtime's and those of the libraries below
// it) registered and the class registry built, this thread recorded as the main thread, the
// internal calls of QuarnManagerTests.ManagerTestCalls registered, and the test data folder made
// the base folder of relative paths.
void SetUpEngineForScripting();

// What ManagerTestCalls.Raise(kind, text) raises in the calling script, with the text as message.
enum RaiseKind
{
    kRaiseIndexOutOfRange = 0,
    kRaiseNullReference = 1,
    kRaiseSecurity = 2,
    kRaiseNullReferenceForObject = 3, // the text is not used
    kRaiseQuarn = 4,
    kRaiseArgument = 5,               // RaiseManagedException("System", "ArgumentException", ...)
    kRaiseUnknownClass = 6,           // RaiseManagedException of a class the core library lacks
};
// ManagerTestCalls.LogFromScript(message, mode) logs the message with that mode word from this
// native file and line.
extern const char* const kNativeLogFile; // "NativeLogger.cpp"
const int32_t kNativeLogLine = 7;

// A MonoManager made through the class registry, holding `assemblyNames`, in slot 5 until the end
// of the scope (the slot's previous manager comes back then). With `load` its available assemblies
// are loaded (ReloadAssemblies, without installing the script log handler, so LogCapture keeps
// working); without it nothing is loaded yet.
class ScopedMonoManager
{
public:
    explicit ScopedMonoManager(const std::vector<std::string>& assemblyNames, bool load = true);
    ~ScopedMonoManager();
    ScopedMonoManager(const ScopedMonoManager&) = delete;
    ScopedMonoManager& operator=(const ScopedMonoManager&) = delete;

    MonoManager& operator*() const { return *m_Manager; }
    MonoManager* operator->() const { return m_Manager; }
    MonoManager* Get() const { return m_Manager; }
    // Destroys the manager before the end of the scope.
    void Destroy();

private:
    MonoManager* m_Manager;
    class GameManager* m_Previous;
};

// The class of that namespace and name in the image; a test failure when it is missing.
MonoClass* RequireClass(MonoImage* image, const char* nameSpace, const char* className);
// Invokes a static method with the arguments; the exception it threw (null when none).
MonoObject* InvokeStatic(MonoClass* klass, const char* methodName, int parameterCount, void** arguments,
                         MonoObject** result = nullptr);
// UTF-8 of a managed string ("" for null).
std::string ToStdString(MonoObject* string);

// The console (log stream) goes to a fresh file for the life of the object; Text() reads it back.
// Logging is reset on both ends. Sets the engine up first (SetUpEngineForScripting).
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    std::string Text() const;

private:
    std::string m_Folder;
    std::string m_Path;
};

// Every entry written while it lives, from the log callback (message, script stack trace, type).
// Entries reach it whether or not the script log handler ran for them. Install it after a
// ConsoleCapture when both are wanted (each resets logging when made).
class CallbackCapture
{
public:
    struct Entry
    {
        std::string message;
        std::string stackTrace;
        LogType type;
    };
    CallbackCapture();
    ~CallbackCapture();
    CallbackCapture(const CallbackCapture&) = delete;
    CallbackCapture& operator=(const CallbackCapture&) = delete;
    std::vector<Entry> GetEntries() const;
};

// The 1-based number of the first line of the file that contains `marker`; 0 when none does.
int FindLineOf(const std::string& path, const char* marker);
// The file the test classes were compiled from ends so (the stack traces name it absolutely).
extern const char* const kManagerTestClassesFile; // "Tests/Mono/Managed/ManagerTestClasses.cs"
} // namespace monomanagertest
