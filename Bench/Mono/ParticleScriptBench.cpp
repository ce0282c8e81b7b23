// ParticleEmitter.particles read and written back from a script for a full emitter of 16,250
// particles (one managed array out, every record converted both ways), against copying a
// Particle[] of that length in C# alone. The runtime is started once from a data folder laid out
// as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer finds this function by its unmangled name at startup and parses the string
    // it returns. Only the leak check is turned off, and a build without the sanitizer has nothing
    // that calls it.
    return "detect_leaks=0";
}

namespace
{
const int kBenchParticleCount = 16250;

// Does all set-up in its constructor and leaves early on failure with ready still false, so the
// other members may only be relied on once ready is true. The two GC handles are kept until the
// process ends.
struct ParticleWorld
{
    bool ready = false;
    // A raw pointer into the managed heap, usable across iterations only because emitterHandle
    // pins the object. The same holds for records and recordsHandle.
    MonoObject* managedEmitter = nullptr;
    uint32_t emitterHandle = 0;
    MonoObject* records = nullptr;
    uint32_t recordsHandle = 0;
    MonoMethod* readAndWrite = nullptr;
    MonoMethod* copyInManagedCode = nullptr;
    int count = 0;

    ParticleWorld()
    {
        if (!ProvideParticleClasses() || !monobench::StartEngineFromDataFolder(QUARN_PARTICLE_BENCH_DATA_FOLDER))
            return;
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        EllipsoidParticleEmitter* emitter =
            static_cast<EllipsoidParticleEmitter*>(CreateObjectOfClass(ClassID::EllipsoidParticleEmitter));
        gameObject->AddComponentInternal(emitter);
        // With emission off, the emitter adds no particles of its own to those the script writes,
        // which the count test at the end of the constructor relies on.
        emitter->SetEmit(false);

        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnParticleBench.dll");
        // Each lookup passes a null on to the next, so one test below covers a missing assembly,
        // class or method. The last argument of the method lookups is the parameter count.
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnParticleBench", "ParticleLoops") : nullptr;
        MonoMethod* make = loops != nullptr ? mono_class_get_method_from_name(loops, "MakeRecords", 1) : nullptr;
        readAndWrite = loops != nullptr ? mono_class_get_method_from_name(loops, "ReadAndWrite", 1) : nullptr;
        copyInManagedCode = loops != nullptr ? mono_class_get_method_from_name(loops, "CopyInManagedCode", 1) : nullptr;
        managedEmitter = GetManagedWrapper(emitter);
        if (make == nullptr || readAndWrite == nullptr || copyInManagedCode == nullptr || managedEmitter == nullptr)
        {
            std::fprintf(stderr, "QuarnParticleBench.dll lacks QuarnParticleBench.ParticleLoops\n");
            return;
        }
        // The 1 asks for a pinned handle: the collector may neither free nor move the object while
        // the handle exists.
        emitterHandle = mono_gchandle_new(managedEmitter, 1);
        count = monobench::BenchObjectCount(kBenchParticleCount);
        // An int argument is handed to mono_runtime_invoke by address, while a reference argument,
        // such as records below, is the object pointer itself.
        void* arguments[] = {&count};
        MonoObject* exception = nullptr;
        records = mono_runtime_invoke(make, nullptr, arguments, &exception);
        if (exception != nullptr || records == nullptr)
            return;
        recordsHandle = mono_gchandle_new(records, 1);
        // The emitter starts full: the script's loop writes back what it read.
        void* write[] = {records};
        // C# compiles a property's setter to a method named with the prefix set_, so the property
        // is assigned by invoking that method on the wrapper.
        MonoMethod* setter = mono_class_get_method_from_name(mono_object_get_class(managedEmitter), "set_particles", 1);
        if (setter == nullptr)
            return;
        mono_runtime_invoke(setter, managedEmitter, write, &exception);
        // Success needs the emitter to hold every record: with a count of 16,250, an emitter that
        // took fewer leaves ready false.
        ready = exception == nullptr && emitter->GetParticleCount() == count;
    }

    // Calls a static method with one reference argument and drops its result. A managed exception
    // comes back as false instead of passing through the native caller.
    bool Invoke(MonoMethod* method, void* argument)
    {
        void* arguments[] = {argument};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(method, nullptr, arguments, &exception);
        return exception == nullptr;
    }
};

ParticleWorld& World()
{
    // Built on the first call and shared by both benchmarks, so the runtime starts once. A failed
    // set-up is not tried again, and each benchmark then reports the error.
    static ParticleWorld s_World;
    return s_World;
}

void BM_ParticlesReadAndWrittenFromScript(benchmark::State& state)
{
    ParticleWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the particle benchmark's emitter could not be made");
        return;
    }
    for (auto _ : state)
    {
        if (!world.Invoke(world.readAndWrite, world.managedEmitter))
        {
            state.SkipWithError("the managed loop threw");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_particle", world.count);
}
BENCHMARK(BM_ParticlesReadAndWrittenFromScript)->Unit(benchmark::kMicrosecond);

void BM_ParticleArrayCopiedInManagedCode(benchmark::State& state)
{
    ParticleWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the particle benchmark's emitter could not be made");
        return;
    }
    for (auto _ : state)
    {
        // The argument is the managed array that filled the emitter, so both benchmarks handle the
        // same number of records.
        if (!world.Invoke(world.copyInManagedCode, world.records))
        {
            state.SkipWithError("the managed loop threw");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_particle", world.count);
}
BENCHMARK(BM_ParticleArrayCopiedInManagedCode)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
