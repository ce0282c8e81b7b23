// What a frame's Update pass costs per script behaviour: 10,000 game objects, each with a script
// behaviour whose Update is empty, added as scripts add components (Awake, OnEnable and the
// update list), then the Update list run once per iteration, as the player loop runs it once per
// frame; the first pass also runs each Start. Beside it, the bare runtime call of the same empty
// method on the same 10,000 instances: what is left is the engine's own share (the list walk,
// the active and instance tests, the exception check).
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"
#include "Runtime/Utilities/MainThread.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
int BehaviourCount()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 100 : 10000;
}

std::string DataFolder()
{
    return QUARN_UPDATE_BENCH_DATA_FOLDER;
}

std::string ExecutablePath()
{
    const std::string data = DataFolder();
    return data.substr(0, data.size() - std::string("_Data").size());
}

// The runtime, the engine's classes, a MonoManager with the benchmark's script assembly and the
// scripted game objects; for the whole run.
struct BenchWorld
{
    bool ready = false;
    MonoMethod* update = nullptr;
    std::vector<MonoBehaviour*> behaviours;

    BenchWorld()
    {
        SetCurrentThreadAsMainThread();
        GetPlayerPlatformServices().getExecutablePath = ExecutablePath;
        const std::string data = DataFolder();
        if (!LoadScriptingRuntime({data + "/Managed", data + "/Mono"}, data + "/Mono/etc", data + "/Mono/mono.so"))
        {
            std::fprintf(stderr, "The scripting runtime did not start:\n%s\n", GetErrorDetailText().c_str());
            return;
        }
        // As the player does: the runtime's classes and hooks (the script component hooks among
        // them) before the engine starts; the class initialisers make the update lists.
        InstallScriptingRuntimeServices();
        if (!InitializeEngine() || !InitializeEngineGraphics())
        {
            std::fprintf(stderr, "The engine did not start\n");
            return;
        }
        SetBaseFolder(data);

        MonoManager* manager = DynamicObjectCast<MonoManager>(CreateObjectOfClass(ClassID::MonoManager));
        if (manager == nullptr)
            return;
        manager->SetAssemblyNames({"QuarnEngine.dll", "", "QuarnUpdateBench.dll"});
        GetGameManagerTable().managers[kMonoManagerSlot] = manager;
        manager->ReloadAssemblies(manager->GetAvailableAssemblies());
        MonoImage* image = manager->GetAssemblyImage(2);
        MonoClass* scriptClass =
            image != nullptr ? mono_class_from_name(image, "QuarnUpdateBench", "EmptyUpdate") : nullptr;
        update = scriptClass != nullptr ? mono_class_get_method_from_name(scriptClass, "Update", 0) : nullptr;
        MonoScript* script = scriptClass != nullptr ? CreateMonoScriptForClass(scriptClass) : nullptr;
        if (script == nullptr || update == nullptr)
        {
            std::fprintf(stderr, "QuarnUpdateBench.dll has no script QuarnUpdateBench.EmptyUpdate with Update\n");
            return;
        }
        for (int i = 0; i < BehaviourCount(); ++i)
        {
            GameObject* gameObject = CreateGameObject("Updated", {"Transform"});
            std::string error;
            Component* component =
                gameObject != nullptr ? AddComponent(*gameObject, ClassID::MonoBehaviour, script, &error) : nullptr;
            MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(component);
            if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
            {
                std::fprintf(stderr, "A script behaviour could not be added: %s\n", error.c_str());
                return;
            }
            behaviours.push_back(behaviour);
        }
        ready = true;
    }
};

BenchWorld& World()
{
    static BenchWorld s_World;
    return s_World;
}

// Time per behaviour, from the behaviours updated in each iteration.
void ReportPerBehaviour(benchmark::State& state, size_t behaviourCount)
{
    state.counters["per_behaviour"] =
        benchmark::Counter(static_cast<double>(behaviourCount),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UpdatePassOfEmptyScriptUpdates(benchmark::State& state)
{
    BenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
        GetUpdateBehaviourList().Run();
    ReportPerBehaviour(state, world.behaviours.size());
}
BENCHMARK(BM_UpdatePassOfEmptyScriptUpdates)->Unit(benchmark::kMicrosecond);

// The yardstick: the same method on the same instances through the runtime alone.
void BM_BareRuntimeCallsOfTheEmptyUpdates(benchmark::State& state)
{
    BenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the benchmark's world could not be made");
        return;
    }
    std::vector<MonoObject*> instances;
    for (MonoBehaviour* behaviour : world.behaviours)
        instances.push_back(behaviour->GetInstance());
    for (auto _ : state)
    {
        for (MonoObject* instance : instances)
        {
            MonoObject* exception = nullptr;
            benchmark::DoNotOptimize(mono_runtime_invoke(world.update, instance, nullptr, &exception));
        }
    }
    ReportPerBehaviour(state, instances.size());
}
BENCHMARK(BM_BareRuntimeCallsOfTheEmptyUpdates)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
