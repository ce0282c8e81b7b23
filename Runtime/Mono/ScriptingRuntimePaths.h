#pragma once

// Where the scripting runtime finds what lies outside the runtime library: the assembly search
// folders in their absolute form, the game's native plug-ins in the data folder's "Plugins" folder,
// and the system's Mono install, which supplies the class library and the runtime's configuration
// when a game ships neither.

#include <string>
#include <vector>

// The assembly search folders as MakeFullPath gives them, in search order: filled once by the
// runtime's start-up, read when assemblies are told apart as the platform's or the game's.
// Main thread.
std::vector<std::string>& GetPlatformAssemblyFolders();

// The path made absolute against the current folder with "." and ".." folded away by the text
// alone (no link is followed, the file need not exist), "/" separators, no trailing "/". Empty for
// an empty path or one that does not fit a path buffer.
std::string MakeFullPath(const std::string& path);

// The runtime's lookup of a native plug-in by name: "<data folder>/Plugins/<name>.so" when that
// file exists, else the name itself (the system's library search then goes on). A name that
// already ends in ".so" is looked up as "<data folder>/Plugins/<name>". The text stays valid until
// the calling thread's next call.
const char* FindPluginPath(const char* pluginName);

// The class library's folder below an assembly root: "<root>/mono/4.5/mscorlib.dll" is the runtime's
// own search when a search folder does not hold "mscorlib.dll".
extern const char* const kClassLibraryFolder;
extern const char* const kClassLibraryFile;

// The system's Mono install: the assembly root that holds kClassLibraryFolder, and the folder that
// holds "mono/config". Tests may point them elsewhere; empty texts restore the system's.
const std::string& GetSystemMonoAssemblyRoot();
const std::string& GetSystemMonoConfigFolder();
void SetSystemMonoFoldersForTests(const std::string& assemblyRoot, const std::string& configFolder);
