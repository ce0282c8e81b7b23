/*
 * Starts the scripting runtime and then the engine from a game-shaped data folder, loads a script
 * assembly and turns item counts into time-per-item counters. The start-up calls build on each
 * other: the runtime comes first, then the engine's script hooks, then the engine and its
 * graphics, and an assembly is loaded after that through a new MonoManager. The executable path is
 * kept in one file-wide string that the player's platform hook reads back, so the process has one
 * data folder at a time.
 */
#include "Bench/Mono/MonoBenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "Runtime/Animation/Playback/AnimationPlaybackServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Export/TerrainCullingServices.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"
#include "Runtime/Utilities/MainThread.h"

namespace monobench
{
namespace
{
// The assembly slots a game's MonoManager lists: the engine's first, the scripts' third.
const int kScriptAssemblyIndex = 2;

std::string s_ExecutablePath;

std::string BenchExecutablePath()
{
    return s_ExecutablePath;
}
} // namespace

int BenchObjectCount(int fullCount)
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 100 : fullCount;
}

bool StartRuntimeFromDataFolder(const std::string& dataFolder)
{
    SetCurrentThreadAsMainThread();
    const std::string dataSuffix = "_Data";
    // The folder must end in exactly "_Data", with no trailing slash, since five characters are
    // cut unchecked: "/b/Draw_Data" gives "/b/Draw".
    s_ExecutablePath = dataFolder.substr(0, dataFolder.size() - dataSuffix.size());
    GetPlayerPlatformServices().getExecutablePath = BenchExecutablePath;
    const std::vector<std::string> searchFolders = {dataFolder + "/Managed", dataFolder + "/Mono"};
    if (!LoadScriptingRuntime(searchFolders, dataFolder + "/Mono/etc", dataFolder + "/Mono/mono.so"))
    {
        std::fprintf(stderr, "The scripting runtime did not start:\n%s\n", GetErrorDetailText().c_str());
        return false;
    }
    return true;
}

bool StartEngineFromDataFolder(const std::string& dataFolder)
{
    if (!StartRuntimeFromDataFolder(dataFolder))
        return false;
    const bool servicesInstalled = InstallScriptingRuntimeServices();
    InstallAnimationPlaybackServices();
    InstallTerrainCullingServices();
    if (!servicesInstalled || !InitializeEngine() || !InitializeEngineGraphics())
    {
        std::fprintf(stderr, "The engine did not start\n");
        return false;
    }
    SetBaseFolder(dataFolder);
    return true;
}

MonoImage* LoadBenchScriptAssembly(const std::string& assemblyName)
{
    MonoManager* manager = DynamicObjectCast<MonoManager>(CreateObjectOfClass(ClassID::MonoManager));
    if (manager == nullptr)
    {
        std::fprintf(stderr, "No MonoManager could be made\n");
        return nullptr;
    }
    // The place in this list is the assembly's index, so the benchmark's name must stay third to
    // match kScriptAssemblyIndex.
    manager->SetAssemblyNames({"QuarnEngine.dll", "", assemblyName});
    GetGameManagerTable().managers[kMonoManagerSlot] = manager;
    manager->ReloadAssemblies(manager->GetAvailableAssemblies());
    MonoImage* image = manager->GetAssemblyImage(kScriptAssemblyIndex);
    if (image == nullptr)
        std::fprintf(stderr, "The script assembly %s did not load\n", assemblyName.c_str());
    return image;
}

void ReportPerItem(benchmark::State& state, const char* name, double itemsPerIteration)
{
    // The rate is items times iterations over the elapsed time, and kInvert turns it into seconds
    // per item: 1,000 items in an iteration of 2 ms give 2 microseconds.
    state.counters[name] = benchmark::Counter(
        itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace monobench
