// What TerrainData.SetHeights of a whole 513 × 513 terrain costs a script (the array check and the
// call into the engine included), against the engine's own Heightmap::SetHeights followed by the
// tree repositioning the binding also does, called from C++ on the same sizes and values. The
// runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Terrain/TerrainData.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int kResolution = 513;

struct HeightsWorld
{
    bool ready = false;
    MonoMethod* setHeights = nullptr;
    TerrainData* data = nullptr;
    std::vector<float> heights;

    HeightsWorld()
    {
        if (!ProvidePlayerGraphicsClasses() || !monobench::StartEngineFromDataFolder(QUARN_TERRAIN_BENCH_DATA_FOLDER))
            return;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnTerrainBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnTerrainBench", "HeightLoops") : nullptr;
        MonoMethod* prepare = loops != nullptr ? mono_class_get_method_from_name(loops, "Prepare", 1) : nullptr;
        setHeights = loops != nullptr ? mono_class_get_method_from_name(loops, "SetHeights", 0) : nullptr;
        if (prepare == nullptr || setHeights == nullptr)
        {
            std::fprintf(stderr, "QuarnTerrainBench.dll lacks QuarnTerrainBench.HeightLoops\n");
            return;
        }
        int resolution = kResolution;
        void* arguments[] = {&resolution};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(prepare, nullptr, arguments, &exception);
        if (exception != nullptr)
            return;

        data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
        data->ResetToDefaults();
        data->m_Heightmap.SetResolution(kResolution);
        data->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        const int samples = data->m_Heightmap.GetWidth();
        heights.resize(static_cast<size_t>(samples) * samples);
        for (int j = 0; j < samples; ++j)
            for (int i = 0; i < samples; ++i)
                heights[static_cast<size_t>(j) * samples + i] = ((i * 7 + j * 13) % 101) / 100.0f;
        ready = samples == kResolution;
    }
};

HeightsWorld& World()
{
    static HeightsWorld s_World;
    return s_World;
}

void BM_SetHeights513FromScript(benchmark::State& state)
{
    HeightsWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the terrain world did not start");
        return;
    }
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* width = mono_runtime_invoke(world.setHeights, nullptr, nullptr, &exception);
        if (exception != nullptr)
        {
            state.SkipWithError("SetHeights raised");
            return;
        }
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(BM_SetHeights513FromScript)->Unit(benchmark::kMillisecond);

void BM_SetHeights513FromNative(benchmark::State& state)
{
    HeightsWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the terrain world did not start");
        return;
    }
    for (auto _ : state)
    {
        world.data->m_Heightmap.SetHeights(0, 0, kResolution, kResolution, world.heights.data(), false);
        world.data->m_TreeDatabase.RecalculateTreePositions();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetHeights513FromNative)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
