/*
 * Gives the Mono tests a registered engine, a manager of their own and ways to read the log.
 * SetUpEngineForScripting does the process-wide registration, and both ScopedMonoManager and
 * ConsoleCapture run it before touching any engine object. ScopedMonoManager swaps its manager
 * into the global manager table and later puts the saved pointer back, so nested scopes have to
 * end in reverse order. The captures share process-wide logging state and work one of a kind at a
 * time. RequireClass feeds InvokeStatic, which accepts its null result, so a missing class is
 * reported as a test failure instead of a crash.
 */
#include "Tests/Mono/MonoManagerTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingRuntimeClasses.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Mono/MonoTestEnvironment.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace monomanagertest
{
const char* const kEngineAssembly = "QuarnEngine.dll";
const char* const kTestAssembly = "QuarnTests.dll";
const char* const kReducedEngineAssembly = "QuarnEngineReduced.dll";
const char* const kManagerTestClassesFile = "Tests/Mono/Managed/ManagerTestClasses.cs";
const char* const kNativeLogFile = "NativeLogger.cpp";

namespace
{
// An internal call that raises: nothing with a destructor may live in this frame, so the text is
// copied into a stack buffer and the runtime's copy released before the raise.
void RaiseFromScript(int32_t kind, MonoString* text)
{
    char message[8192];
    char* utf8 = text != nullptr ? mono_string_to_utf8(text) : nullptr;
    // The text goes through "%s" so percent signs in it are not read as format directives. Texts
    // over 8191 bytes are cut, and a null string becomes an empty message.
    std::snprintf(message, sizeof(message), "%s", utf8 != nullptr ? utf8 : "");
    if (utf8 != nullptr)
        g_free(utf8);
    // The cases have no break because a raise leaves this frame through the managed exception and
    // does not come back here.
    switch (kind)
    {
    case kRaiseIndexOutOfRange:
        RaiseIndexOutOfRangeException("%s", message);
    case kRaiseNullReference:
        RaiseNullReferenceException("%s", message);
    case kRaiseSecurity:
        RaiseSecurityException("%s", message);
    case kRaiseNullReferenceForObject:
        RaiseNullReferenceForObject(nullptr);
    case kRaiseQuarn:
        RaiseQuarnException("%s", message);
    case kRaiseArgument:
        RaiseManagedException("System", "ArgumentException", "%s", message);
    case kRaiseUnknownClass:
        RaiseManagedException("System", "NoSuchExceptionClass", "%s", message);
    // A kind outside RaiseKind raises nothing, and the script goes on after the call.
    default:
        return;
    }
}

void LogFromScript(MonoString* message, int32_t mode)
{
    LogMessageFromString(ManagedStringToStdString(message), 0, kNativeLogFile, kNativeLogLine,
                         static_cast<uint32_t>(mode));
}
} // namespace

void SetUpEngineForScripting()
{
    static bool s_Done = false;
    if (!s_Done)
    {
        // Set before the work is done, so a failed expectation below is reported once and the
        // registration is not tried again.
        s_Done = true;
        // Another test of this executable may have built the registry already; the scripting
        // runtime's rows must be provided before it is built.
        if (LookupClassRTTI(ClassID::GameObject) == nullptr)
        {
            EXPECT_TRUE(ProvideScriptingRuntimeClasses());
            EXPECT_TRUE(ProvideEngineClassImplementations());
            // The network's classes too, as the player provides them: script RPCs reach scripts
            // through network managers and views.
            EXPECT_TRUE(ProvideNetworkClasses());
            // Registering has to follow the three Provide calls and precede the build, which works
            // on what has been registered.
            RegisterEngineClasses();
            Object::BuildClassRegistry();
        }
        SetCurrentThreadAsMainThread();
        // The string must match the namespace, class and name of the managed extern method, or the
        // runtime cannot resolve the script's call.
        mono_add_internal_call("QuarnManagerTests.ManagerTestCalls::Raise", reinterpret_cast<const void*>(&RaiseFromScript));
        mono_add_internal_call("QuarnManagerTests.ManagerTestCalls::LogFromScript",
                               reinterpret_cast<const void*>(&LogFromScript));
    }
    // Wrapper links made by a test are dropped through the runtime's handles.
    SetScriptingObjectHooks(&GetManagedScriptingObjectHooks());
    // Done on every call, outside the once-only block, so a base folder changed by an earlier test
    // does not carry over to the next one.
    SetBaseFolder(MonoTestEnvironment::GetDataFolder());
}

// The slot's current manager is saved in the initializer list, before anything can change it. The
// names are set before the load because the available assemblies are worked out from them.
ScopedMonoManager::ScopedMonoManager(const std::vector<std::string>& assemblyNames, bool load)
    : m_Manager(nullptr), m_Previous(GetGameManagerTable().managers[kMonoManagerSlot])
{
    SetUpEngineForScripting();
    m_Manager = DynamicObjectCast<MonoManager>(CreateObjectOfClass(ClassID::MonoManager));
    if (m_Manager == nullptr)
    {
        ADD_FAILURE() << "no MonoManager could be created";
        // Leaves the slot as it was. Get() then returns null, and the destructor still runs
        // correctly because Destroy checks for null.
        return;
    }
    m_Manager->SetAssemblyNames(assemblyNames);
    GetGameManagerTable().managers[kMonoManagerSlot] = m_Manager;
    if (load)
        m_Manager->ReloadAssemblies(m_Manager->GetAvailableAssemblies());
}

ScopedMonoManager::~ScopedMonoManager()
{
    Destroy();
    GetGameManagerTable().managers[kMonoManagerSlot] = m_Previous;
}

void ScopedMonoManager::Destroy()
{
    if (m_Manager != nullptr)
        DeleteObject(m_Manager);
    // Clearing the pointer makes a second call do nothing, so the destructor may follow an
    // explicit Destroy.
    m_Manager = nullptr;
}

MonoClass* RequireClass(MonoImage* image, const char* nameSpace, const char* className)
{
    MonoClass* klass = image != nullptr ? mono_class_from_name(image, nameSpace, className) : nullptr;
    if (klass == nullptr)
        ADD_FAILURE() << "no class " << nameSpace << "." << className;
    return klass;
}

// Picks the method by name and parameter count only, so overloads with equal counts are not told
// apart. Arguments follow the runtime's convention: a reference type is passed as the object
// pointer, a value type as the address of its value. A missing method also returns null, like a
// call without an exception, but the added failure still fails the test.
MonoObject* InvokeStatic(MonoClass* klass, const char* methodName, int parameterCount, void** arguments,
                         MonoObject** result)
{
    MonoMethod* method = klass != nullptr ? mono_class_get_method_from_name(klass, methodName, parameterCount) : nullptr;
    if (method == nullptr)
    {
        ADD_FAILURE() << "no method " << methodName;
        return nullptr;
    }
    MonoObject* exception = nullptr;
    MonoObject* returned = mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (result != nullptr)
        *result = returned;
    return exception;
}

std::string ToStdString(MonoObject* string)
{
    return ManagedStringToStdString(reinterpret_cast<MonoString*>(string));
}

ConsoleCapture::ConsoleCapture() : m_Folder(testfolder::MakeTemporaryFolder("quarn-console"))
{
    m_Path = m_Folder + "/console.txt";
    // Registering the classes installs the player settings' console query, which this replaces.
    SetUpEngineForScripting();
    ResetLoggingForTests();
    // The last argument replaces a value already in the environment. The variable belongs to the
    // whole process, so two captures must not overlap.
    setenv("QUARN_LOG_FILE", m_Path.c_str(), 1);
    SetPlayerLogSettingQuery([]() { return kPlayerLogOn; });
}

ConsoleCapture::~ConsoleCapture()
{
    // Logging is reset before the folder holding its file is removed.
    ResetLoggingForTests();
    unsetenv("QUARN_LOG_FILE");
    testfolder::RemoveFolder(m_Folder);
}

std::string ConsoleCapture::Text() const
{
    // Reads the file from the start each time, so later calls include the earlier text. A file
    // that cannot be opened gives an empty string.
    std::ifstream file(m_Path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace
{
// The log callback is a plain function without a context argument, so the entries live here and
// not in the capture object. The lock lets messages arrive on another thread while a test reads
// them.
std::mutex s_CallbackLock;
std::vector<CallbackCapture::Entry> s_CallbackEntries;

void RecordCallback(const char* message, const char* stackTrace, LogType type)
{
    std::lock_guard<std::mutex> lock(s_CallbackLock);
    // Entry holds strings, so the message and stack trace are copied and need not outlive the
    // callback.
    s_CallbackEntries.push_back(CallbackCapture::Entry{message, stackTrace, type});
}
} // namespace

CallbackCapture::CallbackCapture()
{
    std::lock_guard<std::mutex> lock(s_CallbackLock);
    s_CallbackEntries.clear();
    SetLogCallback(&RecordCallback, true);
}

CallbackCapture::~CallbackCapture()
{
    SetLogCallback(nullptr, false);
}

std::vector<CallbackCapture::Entry> CallbackCapture::GetEntries() const
{
    std::lock_guard<std::mutex> lock(s_CallbackLock);
    // The copy is made under the lock, so the caller can walk it while new entries are still being
    // added.
    return s_CallbackEntries;
}

int FindLineOf(const std::string& path, const char* marker)
{
    std::ifstream file(path);
    std::string line;
    // An unreadable file ends the loop at once and gives 0, the same as a marker that is not
    // found.
    for (int number = 1; std::getline(file, line); ++number)
    {
        if (line.find(marker) != std::string::npos)
            return number;
    }
    return 0;
}

} // namespace monomanagertest
