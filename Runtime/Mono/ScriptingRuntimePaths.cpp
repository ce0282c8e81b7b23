/*
 * Builds absolute paths by text, looks for native plug-ins in the data folder and keeps the two
 * system Mono folders. The folder list and both system folders are function-local statics, so each
 * is made on first use. Accessors return references to them, so a later change shows through a
 * reference taken earlier.
 */
#include "Runtime/Mono/ScriptingRuntimePaths.h"

#include <filesystem>

#include "PlatformDependent/Linux/PathConversion.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char* const kClassLibraryFolder = "mono/4.5";
const char* const kClassLibraryFile = "mscorlib.dll";

namespace
{
const char* const kPluginExtension = "so";

std::string& SystemAssemblyRoot()
{
    static std::string root = QUARN_SYSTEM_MONO_ASSEMBLY_ROOT;
    return root;
}

std::string& SystemConfigFolder()
{
    static std::string folder = QUARN_SYSTEM_MONO_CONFIG_FOLDER;
    return folder;
}

bool EndsWith(const std::string& text, const std::string& ending)
{
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // ending: "so" against ".so" is 2 >= 3, so false.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}
} // namespace

std::vector<std::string>& GetPlatformAssemblyFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

std::string MakeFullPath(const std::string& path)
{
    // The length is tested here and again at the end, since joining the current folder can make a
    // short relative path too long.
    if (path.empty() || !FitsWidePathBuffer(path))
        return std::string();
    std::filesystem::path full(path);
    if (full.is_relative())
    {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error)
            return std::string();
        full = current / full;
    }
    // In the folder "/games", "x/../data/" is joined to "/games/x/../data/", folds to
    // "/games/data/" and loses its last slash below. The root "/" keeps its slash.
    std::string text = full.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return FitsWidePathBuffer(text) ? text : std::string();
}

const char* FindPluginPath(const char* pluginName)
{
    if (pluginName == nullptr)
        return nullptr;
    // One text per thread: the runtime may resolve plug-ins on any of its threads.
    static thread_local std::string result;
    const std::string name = pluginName;
    result = JoinPaths(JoinPaths(GetPlayerDataFolder(), "Plugins"), name);
    // "name.so" is a file name already; a second ".so" would never match it.
    if (!EndsWith(name, std::string(".") + kPluginExtension))
        result = AddPathExtension(result, kPluginExtension);
    if (FileExists(result))
        return result.c_str();
    // This is the caller's own pointer, not the thread's text.
    return pluginName;
}

const std::string& GetSystemMonoAssemblyRoot()
{
    return SystemAssemblyRoot();
}

const std::string& GetSystemMonoConfigFolder()
{
    return SystemConfigFolder();
}

void SetSystemMonoFoldersForTests(const std::string& assemblyRoot, const std::string& configFolder)
{
    SystemAssemblyRoot() = assemblyRoot.empty() ? QUARN_SYSTEM_MONO_ASSEMBLY_ROOT : assemblyRoot;
    SystemConfigFolder() = configFolder.empty() ? QUARN_SYSTEM_MONO_CONFIG_FOLDER : configFolder;
}
