// What the script binding adds to Graphics.DrawMeshNow: a frame of 1,000 small meshes drawn from a
// script loop, against the same draws issued from C++ with the same pass (the binding's share per
// call is the difference). The player's engine runs on the null device, so the figures are the
// call path's and no driver's. The runtime is started once from a data folder laid out as a
// game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const char kShader[] = "Shader \"Bench/Solid\" {\nSubShader { Pass { Cull Off Lighting Off Color (1, 0, 0, 1) } }\n}\n";

// The runtime, the engine, the small meshes, a material from shader text and the script's loop.
struct DrawWorld
{
    // Turns true only on the constructor's last line, so the benchmarks must test it before they
    // touch any other member: a failed start can leave some of them null.
    bool ready = false;
    int meshCount = 0;
    std::vector<Mesh*> meshes;
    Material* material = nullptr;
    MonoArray* managedMeshes = nullptr;
    uint32_t meshesHandle = 0;
    MonoMethod* drawAll = nullptr;

    // Each step needs the ones before it, and the first failure returns with ready still false.
    // The runtime must run before the assembly loads, and the assembly's MonoManager must be in
    // place before the managed Mesh class is asked for.
    DrawWorld()
    {
        if (!ProvidePlayerGraphicsClasses() || !monobench::StartEngineFromDataFolder(QUARN_DRAW_BENCH_DATA_FOLDER))
            return;
        if (GetGfxDevicePointer() == nullptr)
            SetGfxDevice(CreateNullGfxDevice());
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnDrawBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnDrawBench", "DrawLoops") : nullptr;
        drawAll = loops != nullptr ? mono_class_get_method_from_name(loops, "DrawAll", 2) : nullptr;
        if (drawAll == nullptr)
        {
            std::fprintf(stderr, "QuarnDrawBench.dll lacks QuarnDrawBench.DrawLoops.DrawAll\n");
            return;
        }
        material = Material::CreateMaterialFromText(kShader, 0);
        MonoClass* meshClass = GetMonoManager()->GetCommonClasses().mesh;
        if (material == nullptr || meshClass == nullptr)
        {
            std::fprintf(stderr, "the %s is missing\n", material == nullptr ? "material" : "managed Mesh class");
            return;
        }
        meshCount = monobench::BenchObjectCount(1000);
        const Vector3f vertices[] = {Vector3f(0, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0.5f, 0.5f, 0),
                                     Vector3f(0, 0.5f, 0)};
        const int32_t triangles[] = {0, 2, 1, 0, 3, 2};
        managedMeshes = mono_array_new(mono_domain_get(), meshClass, static_cast<uintptr_t>(meshCount));
        // Pinned before the loop fills the array: the loop asks for managed wrappers, and a
        // collection in that time must neither free nor move the array. The handle also keeps the
        // raw managedMeshes pointer valid for the benchmark.
        meshesHandle = mono_gchandle_new(reinterpret_cast<MonoObject*>(managedMeshes), 1);
        for (int i = 0; i < meshCount; ++i)
        {
            Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
            mesh->ResetToDefaults();
            mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
            mesh->SetVertices(vertices, 4);
            mesh->SetTriangles(triangles, 6, 0, false);
            meshes.push_back(mesh);
            // The elements are object references, so the stride is a pointer's size. The reference
            // is stored through the write barrier, which tells the collector about it, and slot i
            // holds the wrapper of meshes[i].
            void* slot = GetManagedArrayElementAddress(managedMeshes, sizeof(MonoObject*), static_cast<size_t>(i));
            mono_gc_wbarrier_set_arrayref(managedMeshes, slot, GetManagedWrapper(mesh));
        }
        ready = true;
    }
};

DrawWorld& World()
{
    // Built on the first call, before that benchmark's timed loop, and shared by both; a failed
    // start is not tried again, so each benchmark then skips.
    static DrawWorld s_World;
    return s_World;
}

void BM_DrawMeshNowFromScript(benchmark::State& state)
{
    DrawWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the drawing world did not start");
        return;
    }
    // mono_runtime_invoke takes reference arguments as the object pointers themselves, in the
    // order of DrawAll's two parameters.
    void* arguments[] = {GetManagedWrapper(world.material), world.managedMeshes};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* drawn = mono_runtime_invoke(world.drawAll, nullptr, arguments, &exception);
        // The exception is tested first, so the result is unboxed only when there is one. A frame
        // that drew fewer meshes than meshCount would look faster than it is, so a wrong count
        // ends the benchmark with an error.
        if (exception != nullptr || drawn == nullptr ||
            *static_cast<int32_t*>(GetBoxedValueAddress(drawn)) != world.meshCount)
        {
            state.SkipWithError("the managed loop did not draw every mesh");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_draw", world.meshCount);
}
BENCHMARK(BM_DrawMeshNowFromScript)->Unit(benchmark::kMicrosecond);

void BM_DrawMeshNowFromNative(benchmark::State& state)
{
    DrawWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the drawing world did not start");
        return;
    }
    const Quaternionf rotation(0, 0, 0, 1);
    for (auto _ : state)
    {
        // One pass set-up serves every draw of the iteration, so its cost is spread over meshCount
        // draws.
        const ChannelBindings* channels = world.material->SetPass(0);
        if (channels == nullptr)
        {
            state.SkipWithError("the pass did not set up");
            return;
        }
        for (int i = 0; i < world.meshCount; ++i)
        {
            // Places the squares in rows of 32, one unit apart: i = 33 gives x = 1, y = 1, and the
            // last of 1,000, i = 999, gives x = 7, y = 31. Being half a unit wide, they do not
            // overlap.
            const Vector3f position(static_cast<float>(i % 32), static_cast<float>(i / 32), 10);
            DrawMeshNowAtPositionRotation(*channels, *world.meshes[static_cast<size_t>(i)], position, rotation, -1);
        }
    }
    monobench::ReportPerItem(state, "per_draw", world.meshCount);
}
BENCHMARK(BM_DrawMeshNowFromNative)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
