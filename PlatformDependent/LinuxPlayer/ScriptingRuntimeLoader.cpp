#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlatformDependent/Linux/PathConversion.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScriptThreadExceptions.h"
#include "PlatformDependent/Posix/DescriptorWrite.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "PlatformDependent/Posix/StandardStreams.h"
#include "Runtime/ExportGenerated/StandalonePlayer/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/RuntimeBlockingRegions.h"
#include "Runtime/Mono/ScriptingRuntimePaths.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// The runtime got its arguments through a buffer of this many bytes, terminator included.
const size_t kArgumentBufferBytes = 999;
// The assembly search path's separator on this system.
const char* const kSearchPathSeparator = ":";
const char* const kRootDomainName = "Quarn Root Domain";
const char* const kRuntimeVersion = "v2.0.50727";
const char* const kEmbeddingHostName = "Quarn";
const char* const kDebuggerWaitVariable = "QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER";
// The runtime's debug-symbol format: with it, managed stack traces carry file and line.
const int32_t kDebugFormatMono = 1;
// The legacy policy, which asks that an exception nobody handles on a runtime thread not end the
// process. The runtime library keeps the value and goes by its own policy; the unhandled-exception
// hook (ScriptThreadExceptions) is what keeps the player running.
const int32_t kUnhandledExceptionPolicyLegacy = 0;

void* s_Library = nullptr;
ProcessCommandLineSource s_CommandLineSource = nullptr;
DebuggerAttachWait s_DebuggerAttachWait = nullptr;

void ReleaseLibrary()
{
    // The engine's waits must not call into a runtime that is gone.
    UninstallRuntimeBlockingRegions();
    ClearMonoEntryPoints();
    if (s_Library != nullptr)
    {
        dlclose(s_Library);
        s_Library = nullptr;
    }
}

bool ReadProcCommandLine(std::string& commandLine)
{
    commandLine.clear();
    FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (file == nullptr)
        return false;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        commandLine.append(buffer, count);
    const bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

void WaitOnStandardInput(const char* text, const char* caption)
{
    char prompt[512];
    const int length = std::snprintf(prompt, sizeof(prompt), "%s: %s (process %d; press Enter to go on)\n", caption,
                                     text, static_cast<int>(getpid()));
    const size_t size = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof(prompt) - 1);
    std::fflush(stdout);
    std::fwrite(prompt, 1, size, stderr);
    std::fflush(stderr);
    // The log has taken standard error by now; the one waiting at the terminal needs the prompt.
    const int originalError = GetOriginalStandardError();
    if (originalError != STDERR_FILENO)
        WriteFully(originalError, prompt, size);
    int character;
    do
        character = std::fgetc(stdin);
    while (character != '\n' && character != EOF);
}

// Whether the text converts to wide text within the runtime's argument buffer: what the argument
// conversion demanded of each argument.
bool FitsArgumentBuffer(const std::string& argument)
{
    if (argument.size() > kArgumentBufferBytes - 1)
        return false;
    uint16_t wide[kArgumentBufferBytes];
    return Utf8ToWide(argument.c_str(), wide, static_cast<int>(kArgumentBufferBytes)) > 0;
}

bool ClassLibraryIn(const std::string& assemblyRoot)
{
    return FileExists(JoinPaths(JoinPaths(assemblyRoot, kClassLibraryFolder), kClassLibraryFile));
}

// The game brings its own class library when a search folder holds it, or the first folder (the
// root the runtime is given then) holds it below kClassLibraryFolder.
bool GameShipsClassLibrary(const std::vector<std::string>& searchFolders)
{
    for (const std::string& folder : searchFolders)
    {
        if (FileExists(JoinPaths(folder, kClassLibraryFile)))
            return true;
    }
    return ClassLibraryIn(searchFolders.front());
}

// Before the runtime starts: without the assembly folder or a class library the runtime would
// abort the process instead of failing the start.
bool CheckRuntimeFolders(const std::vector<std::string>& searchFolders)
{
    if (searchFolders.empty())
    {
        LogErrorDetail("mono: no assembly folder was given");
        return false;
    }
    if (!DirectoryExists(searchFolders.front()))
    {
        LogErrorDetail("mono: the assembly folder '%s' does not exist", searchFolders.front().c_str());
        return false;
    }
    if (!GameShipsClassLibrary(searchFolders) && !ClassLibraryIn(GetSystemMonoAssemblyRoot()))
    {
        LogErrorDetail("mono: the class library %s was not found", kClassLibraryFile);
        return false;
    }
    return true;
}
} // namespace

std::vector<std::string> SplitProcessCommandLine(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < commandLine.size())
    {
        size_t end = commandLine.find('\0', start);
        if (end == std::string::npos)
            end = commandLine.size();
        std::string argument = commandLine.substr(start, end - start);
        arguments.push_back(FitsArgumentBuffer(argument) ? argument : std::string());
        start = end + 1;
    }
    return arguments;
}

void SetProcessCommandLineSource(ProcessCommandLineSource source)
{
    s_CommandLineSource = source;
}

void SetDebuggerAttachWait(DebuggerAttachWait wait)
{
    s_DebuggerAttachWait = wait;
}

bool LoadScriptingRuntime(const std::vector<std::string>& searchFolders, const std::string& configFolder,
                          const std::string& libraryPath)
{
    // RTLD_GLOBAL: the engine reaches every name through this handle, but the class library's own
    // native helper (opened later by the runtime, e.g. for formatting numbers) resolves the
    // runtime's functions from the process's global scope and fails to load without them.
    s_Library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (s_Library == nullptr)
    {
        LogErrorDetail("mono: failed to load dll");
        return false;
    }

    // Every name is tried, so every missing one is reported.
    bool allFound = true;
    for (int index = 0; index < kMonoResolvedEntryPointCount; ++index)
    {
        void* function = dlsym(s_Library, kMonoEntryPointNames[index]);
        if (function == nullptr)
        {
            LogErrorDetail("mono: function %s not found", kMonoEntryPointNames[index]);
            allFound = false;
        }
        *GetMonoEntryPointSlot(index) = function;
    }
    // The optional names are taken when the library has them; a missing one fails nothing.
    for (int index = 0; index < kMonoOptionalEntryPointCount; ++index)
        *GetMonoOptionalEntryPointSlot(index) = dlsym(s_Library, kMonoOptionalEntryPointNames[index]);
    if (!allFound || !CheckRuntimeFolders(searchFolders))
    {
        ReleaseLibrary();
        return false;
    }

    std::string commandLine;
    const ProcessCommandLineSource source = s_CommandLineSource != nullptr ? s_CommandLineSource : ReadProcCommandLine;
    std::vector<std::string> arguments;
    if (source(commandLine))
        arguments = SplitProcessCommandLine(commandLine);
    std::vector<const char*> argumentVector;
    for (const std::string& argument : arguments)
        argumentVector.push_back(argument.c_str());
    argumentVector.push_back(nullptr);

    if (!StartScriptingRuntime(searchFolders, configFolder, static_cast<int>(arguments.size()), argumentVector.data()))
    {
        LogErrorDetail("mono: initialization failed");
        ReleaseLibrary();
        return false;
    }
    return true;
}

std::string CheckScriptingRuntimeEnvironment()
{
    const char* suspend = getenv("MONO_THREADS_SUSPEND");
    if (suspend == nullptr)
        return std::string();
    for (const char* valid : {"coop", "hybrid", "preemptive"})
    {
        if (strcmp(suspend, valid) == 0)
            return std::string();
    }
    return std::string("The environment variable MONO_THREADS_SUSPEND is set to '") + suspend +
           "'; it must be one of coop, hybrid, preemptive";
}

void UnloadScriptingRuntime()
{
    ReleaseLibrary();
}

namespace
{
const char* const kThreadSuspendVariable = "MONO_THREADS_SUSPEND";
const char* const kThreadSuspendPreemptive = "preemptive";
} // namespace

bool StartScriptingRuntime(const std::vector<std::string>& searchFolders, const std::string& configFolder,
                           int argumentCount, const char** arguments)
{
    if (getenv(kDebuggerWaitVariable) != nullptr)
    {
        const DebuggerAttachWait wait = s_DebuggerAttachWait != nullptr ? s_DebuggerAttachWait : WaitOnStandardInput;
        wait("You can attach a debugger now if you want", "Debug");
    }

    for (size_t index = 0; index < searchFolders.size(); ++index)
        PrintToConsole("Mono path[%d] = '%s'\n", static_cast<int>(index), searchFolders[index].c_str());

    // The class library and the runtime's configuration come from the game when it ships them,
    // else from the system's Mono install.
    const std::string assemblyRoot = !searchFolders.empty() && GameShipsClassLibrary(searchFolders)
                                         ? searchFolders.front()
                                         : GetSystemMonoAssemblyRoot();
    const std::string runtimeConfigFolder = DirectoryExists(configFolder) ? configFolder : GetSystemMonoConfigFolder();
    mono_set_dirs(assemblyRoot.c_str(), runtimeConfigFolder.c_str());

    std::string searchPath;
    for (size_t index = 0; index < searchFolders.size(); ++index)
        searchPath += (index == 0 ? "" : kSearchPathSeparator) + searchFolders[index];
    mono_set_assemblies_path(searchPath.c_str());
    mono_set_signal_chaining(1);

    std::vector<std::string>& platformFolders = GetPlatformAssemblyFolders();
    platformFolders.clear();
    for (const std::string& folder : searchFolders)
        platformFolders.push_back(MakeFullPath(folder));

    mono_set_defaults(0, mono_parse_default_optimizations(nullptr));
    static const char* s_NoArguments[] = {nullptr};
    mono_set_commandline_arguments(argumentCount, arguments != nullptr ? arguments : s_NoArguments, nullptr);

    // Symbols must be on before the first image opens, so scripts' stack traces name file and line.
    mono_debug_init(kDebugFormatMono);
    // Preemptive suspension stops a thread for a collection wherever it is. A cooperative mode the
    // user set is kept: the engine's waits then let collections run (RuntimeBlockingRegions).
    setenv(kThreadSuspendVariable, kThreadSuspendPreemptive, 0);
    MonoDomain* domain = mono_jit_init_version(kRootDomainName, kRuntimeVersion);
    if (domain == nullptr)
        return false;
    // Before any internal call is bound and before the engine's threads start: both depend on it.
    if (InstallRuntimeBlockingRegions())
        PrintToConsole("The scripting runtime suspends threads cooperatively\n");

    mono_thread_set_main(mono_thread_current());
    mono_quarn_set_embeddinghostname(kEmbeddingHostName);
    mono_runtime_unhandled_exception_policy_set(kUnhandledExceptionPolicyLegacy);
    if (!InstallScriptThreadExceptionHook())
        PrintToConsole("The scripting runtime has no unhandled-exception hook: an exception that nothing handles on a "
                       "script's own thread ends the player\n");
    RegisterAllInternalCalls();

    // The engine reads managed strings, arrays and boxes in place; with another layout it must not.
    return MeasureManagedObjectLayout();
}
