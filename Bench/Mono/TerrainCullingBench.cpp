// What a camera's terrain culling costs when the terrain script class runs it (Terrain.CullAllTerrains
// over four Terrain components: step 1 on each, then step 2, then step 3), against the same three
// steps called from C++ on four patch renderers of the same terrain data, linked as neighbours the
// same way. The runtime is started once from a data folder laid out as a game's
// (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int kResolution = 129;
const int kTerrains = 4;
const float kSize = 64.0f;
// What the Terrain component passes by default.
const float kPixelError = 5.0f;
const float kBasemapDistance = 1000.0f;

struct CullingWorld
{
    bool ready = false;
    MonoMethod* cullAllTerrains = nullptr;
    Camera* camera = nullptr;
    // Kept until the process ends, like the runtime's objects: freeing them after the engine's
    // object tables are gone at exit would touch freed meshes.
    std::vector<TerrainRenderer*> renderers;

    CullingWorld()
    {
        if (!ProvidePlayerGraphicsClasses() || !monobench::StartEngineFromDataFolder(QUARN_TERRAIN_CULLING_BENCH_DATA_FOLDER))
            return;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnTerrainCullingBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnTerrainBench", "CullLoops") : nullptr;
        MonoMethod* prepare = loops != nullptr ? mono_class_get_method_from_name(loops, "Prepare", 1) : nullptr;
        MonoMethod* dataAt = loops != nullptr ? mono_class_get_method_from_name(loops, "Data", 1) : nullptr;
        MonoMethod* benchCamera = loops != nullptr ? mono_class_get_method_from_name(loops, "BenchCamera", 0) : nullptr;
        MonoManager* manager = GetMonoManager();
        cullAllTerrains = manager != nullptr ? manager->GetCommonClasses().cullAllTerrains : nullptr;
        if (prepare == nullptr || dataAt == nullptr || benchCamera == nullptr || cullAllTerrains == nullptr)
        {
            std::fprintf(stderr, "QuarnTerrainCullingBench.dll lacks QuarnTerrainBench.CullLoops or Terrain.CullAllTerrains\n");
            return;
        }
        int resolution = kResolution;
        void* arguments[] = {&resolution};
        MonoObject* exception = nullptr;
        MonoObject* count = mono_runtime_invoke(prepare, nullptr, arguments, &exception);
        if (exception != nullptr || count == nullptr || *static_cast<int*>(mono_object_unbox(count)) != kTerrains)
        {
            std::fprintf(stderr, "CullLoops.Prepare did not make %d terrains\n", kTerrains);
            return;
        }
        camera = dynamic_cast<Camera*>(ResolveWrapper(mono_runtime_invoke(benchCamera, nullptr, nullptr, &exception)));
        for (int k = 0; k < kTerrains && camera != nullptr; ++k)
        {
            void* index[] = {&k};
            TerrainData* data = dynamic_cast<TerrainData*>(ResolveWrapper(mono_runtime_invoke(dataAt, nullptr, index, &exception)));
            if (data == nullptr)
                return;
            Vector3f position(kSize * (k % 2), 0.0f, kSize * (k / 2));
            renderers.push_back(new TerrainRenderer(PPtr<TerrainData>(data), position, -1));
        }
        if (camera == nullptr)
            return;
        // Camera.current answers from the render manager, which a game's scene would load.
        if (GetRenderManagerPointer() == nullptr)
            GetGameManagerTable().managers[kRenderManagerSlot] =
                static_cast<GameManager*>(CreateObjectOfClass(ClassID::RenderManager));
        if (GetRenderManagerPointer() == nullptr)
            return;
        // The component links a terrain to the one a terrain size away on each side (left, top, right, bottom).
        TerrainRenderer* r[kTerrains] = {renderers[0], renderers[1], renderers[2], renderers[3]};
        r[0]->SetNeighbors(nullptr, r[2], r[1], nullptr);
        r[1]->SetNeighbors(r[0], r[3], nullptr, nullptr);
        r[2]->SetNeighbors(nullptr, nullptr, r[3], r[0]);
        r[3]->SetNeighbors(r[2], nullptr, nullptr, r[1]);
        ready = true;
    }
};

CullingWorld& World()
{
    static CullingWorld s_World;
    return s_World;
}

void BM_CullAllTerrainsFromScript(benchmark::State& state)
{
    CullingWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the terrain world did not start");
        return;
    }
    GetRenderManagerPointer()->SetCurrentCamera(world.camera);
    int32_t mask = -1;
    void* arguments[] = {&mask};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(world.cullAllTerrains, nullptr, arguments, &exception);
        if (exception != nullptr)
        {
            state.SkipWithError("CullAllTerrains raised");
            return;
        }
    }
    GetRenderManagerPointer()->SetCurrentCamera(nullptr);
}
BENCHMARK(BM_CullAllTerrainsFromScript)->Unit(benchmark::kMicrosecond);

void BM_CullAllTerrainsFromNative(benchmark::State& state)
{
    CullingWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the terrain world did not start");
        return;
    }
    for (auto _ : state)
    {
        for (TerrainRenderer* renderer : world.renderers)
            renderer->RenderStep1(world.camera, 0, kPixelError, kBasemapDistance);
        for (TerrainRenderer* renderer : world.renderers)
            renderer->RenderStep2();
        for (TerrainRenderer* renderer : world.renderers)
            renderer->RenderStep3(world.camera, 0, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CullAllTerrainsFromNative)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
