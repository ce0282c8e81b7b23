// What one script-facing math or random-number call costs, called from C# in a loop as a script
// calls it: the random generator's members, Euler angles, slerp, TRS and inverse matrices and the
// noise, each through its internal call, beside the same loop around a managed-only vector
// addition (the loop's and the call-site's own share). Reported as nanoseconds per call.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
// The runtime, the engine and the benchmark's script assembly, for the whole run.
struct MathWorld
{
    bool ready = false;
    MonoClass* loops = nullptr;

    MathWorld()
    {
        const std::string data = QUARN_MATH_BENCH_DATA_FOLDER;
        if (!monobench::StartEngineFromDataFolder(data))
            return;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnMathBench.dll");
        loops = image != nullptr ? mono_class_from_name(image, "QuarnMathBench", "Loops") : nullptr;
        if (loops == nullptr)
        {
            std::fprintf(stderr, "QuarnMathBench.dll has no class QuarnMathBench.Loops\n");
            return;
        }
        ready = true;
    }
};

MathWorld& World()
{
    static MathWorld s_World;
    return s_World;
}

// One iteration runs the named C# loop over `calls` calls.
void BM_ScriptCallLoop(benchmark::State& state, const char* loopName)
{
    MathWorld& world = World();
    MonoMethod* loop = world.ready ? mono_class_get_method_from_name(world.loops, loopName, 1) : nullptr;
    if (loop == nullptr)
    {
        state.SkipWithError("the benchmark's loop could not be found");
        return;
    }
    int calls = monobench::BenchObjectCount(10000);
    void* arguments[] = {&calls};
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
    monobench::ReportPerItem(state, "per_call", static_cast<double>(calls));
}

BENCHMARK_CAPTURE(BM_ScriptCallLoop, managed_vector_add, "ManagedVectorAdd")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, random_value, "RandomValue")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, random_range_int, "RandomRangeInt")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, random_inside_unit_sphere, "RandomInsideUnitSphere")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, quaternion_euler, "QuaternionEuler")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, quaternion_slerp, "QuaternionSlerp")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, matrix_trs, "MatrixTRS")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, matrix_inverse, "MatrixInverse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScriptCallLoop, perlin_noise, "PerlinNoise")->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
