// What one Camera.WorldToScreenPoint costs a script: a loop of calls from C# through the internal
// call, against the same projection written as Vector3 arithmetic in C# (no call into the engine),
// and the engine's own Camera::WorldToScreenPoint called from C++ (the binding's share is the
// difference). Reported as nanoseconds per point. The runtime is started once from a data folder
// laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
// The runtime, the engine, a camera at the origin looking along +z, and the script's loops.
struct CameraWorld
{
    bool ready = false;
    Camera* camera = nullptr;
    MonoMethod* worldToScreen = nullptr;
    MonoMethod* managedProjection = nullptr;

    CameraWorld()
    {
        // The camera's classes join the engine as the player's graphics start-up hands them over.
        if (!ProvidePlayerGraphicsClasses() || !monobench::StartEngineFromDataFolder(QUARN_CAMERA_BENCH_DATA_FOLDER))
            return;
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        camera = static_cast<Camera*>(CreateObjectOfClass(ClassID::Camera));
        camera->ResetToDefaults();
        gameObject->AddComponentInternal(camera);
        gameObject->Activate();

        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnCameraBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnCameraBench", "PointLoops") : nullptr;
        worldToScreen = loops != nullptr ? mono_class_get_method_from_name(loops, "WorldToScreenPoint", 2) : nullptr;
        managedProjection = loops != nullptr ? mono_class_get_method_from_name(loops, "ManagedProjection", 1) : nullptr;
        if (worldToScreen == nullptr || managedProjection == nullptr)
        {
            std::fprintf(stderr, "QuarnCameraBench.dll lacks QuarnCameraBench.PointLoops\n");
            return;
        }
        ready = true;
    }
};

CameraWorld& World()
{
    static CameraWorld s_World;
    return s_World;
}

void RunLoop(benchmark::State& state, MonoMethod* loop, void** arguments, int calls)
{
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* sum = mono_runtime_invoke(loop, nullptr, arguments, &exception);
        if (exception != nullptr)
        {
            state.SkipWithError("the loop raised");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    monobench::ReportPerItem(state, "per_point", static_cast<double>(calls));
}

void BM_WorldToScreenPointFromScript(benchmark::State& state)
{
    CameraWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the camera world did not start");
        return;
    }
    MonoObject* camera = GetManagedWrapper(world.camera);
    if (camera == nullptr)
    {
        state.SkipWithError("the camera has no managed wrapper");
        return;
    }
    int calls = monobench::BenchObjectCount(10000);
    void* arguments[] = {camera, &calls};
    RunLoop(state, world.worldToScreen, arguments, calls);
}
BENCHMARK(BM_WorldToScreenPointFromScript)->Unit(benchmark::kMicrosecond);

void BM_Vector3ProjectionInScript(benchmark::State& state)
{
    CameraWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the camera world did not start");
        return;
    }
    int calls = monobench::BenchObjectCount(10000);
    void* arguments[] = {&calls};
    RunLoop(state, world.managedProjection, arguments, calls);
}
BENCHMARK(BM_Vector3ProjectionInScript)->Unit(benchmark::kMicrosecond);

void BM_WorldToScreenPointFromNative(benchmark::State& state)
{
    CameraWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the camera world did not start");
        return;
    }
    const int calls = monobench::BenchObjectCount(10000);
    for (auto _ : state)
    {
        float sum = 0.0f;
        Vector3f point(0.5f, 0.25f, 4.0f);
        for (int i = 0; i < calls; ++i)
        {
            point.x = i * 0.0001f;
            sum += world.camera->WorldToScreenPoint(point).x;
        }
        benchmark::DoNotOptimize(sum);
    }
    monobench::ReportPerItem(state, "per_point", static_cast<double>(calls));
}
BENCHMARK(BM_WorldToScreenPointFromNative)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
