// What a frame's Update pass costs per script behaviour: 10,000 game objects, each with a script
// behaviour whose Update is empty, added as scripts add components (Awake, OnEnable and the
// update list), then the Update list run once per iteration, as the player loop runs it once per
// frame; the first pass also runs each Start. Beside it, the bare runtime call of the same empty
// method on the same 10,000 instances: what is left is the engine's own share (the list walk,
// the active and instance tests, the exception check).
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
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
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
using monobench::ReportPerItem;

// The runtime, the engine's classes, a MonoManager with the benchmark's script assembly and the
// scripted game objects; for the whole run.
struct BenchWorld
{
    bool ready = false;
    MonoMethod* update = nullptr;
    std::vector<MonoBehaviour*> behaviours;

    BenchWorld()
    {
        const std::string data = QUARN_UPDATE_BENCH_DATA_FOLDER;
        if (!monobench::StartEngineFromDataFolder(data))
            return;

        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnUpdateBench.dll");
        MonoClass* scriptClass =
            image != nullptr ? mono_class_from_name(image, "QuarnUpdateBench", "EmptyUpdate") : nullptr;
        update = scriptClass != nullptr ? mono_class_get_method_from_name(scriptClass, "Update", 0) : nullptr;
        MonoScript* script = scriptClass != nullptr ? CreateMonoScriptForClass(scriptClass) : nullptr;
        if (script == nullptr || update == nullptr)
        {
            std::fprintf(stderr, "QuarnUpdateBench.dll has no script QuarnUpdateBench.EmptyUpdate with Update\n");
            return;
        }
        for (int i = 0; i < monobench::BenchObjectCount(10000); ++i)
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
    ReportPerItem(state, "per_behaviour", static_cast<double>(world.behaviours.size()));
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
    ReportPerItem(state, "per_behaviour", static_cast<double>(instances.size()));
}
BENCHMARK(BM_BareRuntimeCallsOfTheEmptyUpdates)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
