// What a frame's Update pass costs per script behaviour: 10,000 game objects, each with a script
// behaviour whose Update is empty, added as scripts add components (Awake, OnEnable and the
// update list), then the Update list run once per iteration, as the player loop runs it once per
// frame; the first pass also runs each Start. Beside it, the bare runtime call of the same empty
// method on the same 10,000 instances: what is left is the engine's own share (the list walk,
// the active and instance tests, the exception check). A second set of 10,000 behaviours moves
// its object each Update (`transform.position += v`): the transform lookup and the world position
// read and write from a script; the same move of 10,000 children, each under a parent of its own
// that stands still (the world matrix read from the parent's and its inverse for the write); and
// `transform.localPosition += v`. Only one set is active at a time, so each pass calls only its own.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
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

// The runtime, the engine's classes and a MonoManager with the benchmark's script assembly, once
// per process; null when any of it failed (reported on stderr).
MonoImage* ScriptImage()
{
    static MonoImage* s_Image = monobench::StartEngineFromDataFolder(QUARN_UPDATE_BENCH_DATA_FOLDER)
                                    ? monobench::LoadBenchScriptAssembly("QuarnUpdateBench.dll")
                                    : nullptr;
    return s_Image;
}

// One set of scripted game objects of one script class; for the whole run.
struct BenchWorld
{
    bool ready = false;
    MonoMethod* update = nullptr;
    std::vector<MonoBehaviour*> behaviours;

    // With parented, each scripted object is the child of a game object of its own, turned,
    // raised and scaled so that the world and the local pose differ.
    BenchWorld(const char* className, bool parented)
    {
        MonoImage* image = ScriptImage();
        MonoClass* scriptClass =
            image != nullptr ? mono_class_from_name(image, "QuarnUpdateBench", className) : nullptr;
        update = scriptClass != nullptr ? mono_class_get_method_from_name(scriptClass, "Update", 0) : nullptr;
        MonoScript* script = scriptClass != nullptr ? CreateMonoScriptForClass(scriptClass) : nullptr;
        if (script == nullptr || update == nullptr)
        {
            std::fprintf(stderr, "QuarnUpdateBench.dll has no script QuarnUpdateBench.%s with Update\n", className);
            return;
        }
        for (int i = 0; i < monobench::BenchObjectCount(10000); ++i)
        {
            GameObject* gameObject = CreateGameObject("Updated", {"Transform"});
            std::string error;
            Component* component =
                gameObject != nullptr ? AddComponent(*gameObject, ClassID::MonoBehaviour, script, &error) : nullptr;
            MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(component);
            if (parented && behaviour != nullptr)
            {
                GameObject* parent = CreateGameObject("Parent", {"Transform"});
                Transform* parentTransform =
                    parent != nullptr ? static_cast<Transform*>(parent->GetTransformComponent()) : nullptr;
                Transform* childTransform = static_cast<Transform*>(gameObject->GetTransformComponent());
                if (parentTransform == nullptr || childTransform == nullptr)
                {
                    std::fprintf(stderr, "A parent game object could not be made\n");
                    return;
                }
                parentTransform->SetLocalTRS(Vector3f(static_cast<float>(i % 100), 2.0f, static_cast<float>(i / 100)),
                                             AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.3f),
                                             Vector3f(2.0f, 2.0f, 2.0f));
                childTransform->SetParent(parentTransform, false);
            }
            if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
            {
                std::fprintf(stderr, "A script behaviour could not be added: %s\n", error.c_str());
                return;
            }
            behaviours.push_back(behaviour);
        }
        ready = true;
    }

    // Activating one set deactivates the other, so the update list holds only the set measured.
    void SetActive(bool active)
    {
        for (MonoBehaviour* behaviour : behaviours)
        {
            GameObject& gameObject = *behaviour->GetGameObjectPtr();
            if (active && !gameObject.IsActive())
                gameObject.Activate();
            else if (!active && gameObject.IsActive())
                gameObject.Deactivate(kNormalDeactivate);
        }
    }
};

enum WorldKind
{
    kEmptyUpdates,
    kRootMoves,
    kChildMoves,
    kLocalMoves,
    kWorldKindCount
};

// The set measured next, made on first use and the only one active.
BenchWorld& World(WorldKind kind)
{
    static std::unique_ptr<BenchWorld> s_Worlds[kWorldKindCount];
    for (int i = 0; i < kWorldKindCount; ++i)
    {
        if (i != kind && s_Worlds[i] != nullptr)
            s_Worlds[i]->SetActive(false);
    }
    std::unique_ptr<BenchWorld>& world = s_Worlds[kind];
    if (world == nullptr)
    {
        static const char* const kClassNames[kWorldKindCount] = {"EmptyUpdate", "MoveUpdate", "MoveUpdate",
                                                                 "MoveLocalUpdate"};
        world = std::make_unique<BenchWorld>(kClassNames[kind], kind == kChildMoves);
    }
    world->SetActive(true);
    return *world;
}

void RunUpdatePasses(benchmark::State& state, WorldKind kind)
{
    BenchWorld& world = World(kind);
    if (!world.ready)
    {
        state.SkipWithError("the benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
        GetUpdateBehaviourList().Run();
    ReportPerItem(state, "per_behaviour", static_cast<double>(world.behaviours.size()));
}

void BM_UpdatePassOfEmptyScriptUpdates(benchmark::State& state)
{
    RunUpdatePasses(state, kEmptyUpdates);
}
BENCHMARK(BM_UpdatePassOfEmptyScriptUpdates)->Unit(benchmark::kMicrosecond);

void BM_UpdatePassOfMovingScriptUpdates(benchmark::State& state)
{
    RunUpdatePasses(state, kRootMoves);
}
BENCHMARK(BM_UpdatePassOfMovingScriptUpdates)->Unit(benchmark::kMicrosecond);

void BM_UpdatePassOfMovingChildScriptUpdates(benchmark::State& state)
{
    RunUpdatePasses(state, kChildMoves);
}
BENCHMARK(BM_UpdatePassOfMovingChildScriptUpdates)->Unit(benchmark::kMicrosecond);

void BM_UpdatePassOfLocalMovingScriptUpdates(benchmark::State& state)
{
    RunUpdatePasses(state, kLocalMoves);
}
BENCHMARK(BM_UpdatePassOfLocalMovingScriptUpdates)->Unit(benchmark::kMicrosecond);

// The yardstick: the same method on the same instances through the runtime alone.
void BM_BareRuntimeCallsOfTheEmptyUpdates(benchmark::State& state)
{
    BenchWorld& world = World(kEmptyUpdates);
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
