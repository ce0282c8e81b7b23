// What reading a script behaviour's fields costs: 10,000 behaviours of a script with ten fields
// (int, float, bool, string, Vector3, Color, enum, double, a reference, an int array) written with
// the engine's file writer, then
//   - loaded from the file through the persistent manager, per object: creation, script binding
//     with the script's constructor, and the field read. A file with type trees (the converting
//     read every script behaviour takes there, its layout being per instance) and one without
//     (the direct read);
//   - their data read again into behaviours that exist (the envelope and the field walk alone),
//     direct and converting.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRuntimeClasses.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int32_t kScriptLocalID = 1;

int ObjectCount()
{
    return monobench::BenchObjectCount(10000);
}

// The runtime, the engine's classes, a MonoManager with the bench's script assembly, a
// persistent manager, and the two files; for the whole run.
struct BenchWorld
{
    bool ready = false;
    std::string folder;
    std::string fileWithTypeTrees;
    std::string fileWithoutTypeTrees;
    PathTablePersistentManager* persistentManager = nullptr;
    // The written objects, kept for the benchmarks that read into existing behaviours.
    MonoScript* script = nullptr;
    std::vector<MonoBehaviour*> behaviours;
    std::vector<std::vector<uint8_t>> data;
    TypeTree tree;

    BenchWorld()
    {
        const std::string data = QUARN_FIELD_BENCH_DATA_FOLDER;
        if (!monobench::StartRuntimeFromDataFolder(data))
            return;
        ProvideScriptingRuntimeClasses();
        ProvideEngineClassImplementations();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        RegisterStandardTransferConversions();
        SetScriptingObjectHooks(&GetManagedScriptingObjectHooks());
        SetBaseFolder(data);

        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnFieldBench.dll");
        MonoClass* scriptClass =
            image != nullptr ? mono_class_from_name(image, "QuarnFieldBench", "TenFields") : nullptr;
        if (scriptClass == nullptr)
        {
            std::fprintf(stderr, "QuarnFieldBench.dll has no class QuarnFieldBench.TenFields\n");
            return;
        }
        persistentManager = new PathTablePersistentManager(16);
        ready = WriteFiles(scriptClass);
    }

    bool WriteFiles(MonoClass* scriptClass)
    {
        script = CreateMonoScriptForClass(scriptClass);
        MonoMethod* fill = mono_class_get_method_from_name(scriptClass, "Fill", 1);
        if (script == nullptr || fill == nullptr)
            return false;
        SerializedFileWriter withTypeTrees;
        SerializedFileWriter withoutTypeTrees;
        withoutTypeTrees.SetWriteTypeTrees(false);
        withTypeTrees.AddObject(*script, kScriptLocalID);
        withoutTypeTrees.AddObject(*script, kScriptLocalID);
        for (int32_t i = 0; i < ObjectCount(); ++i)
        {
            MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
            if (behaviour == nullptr)
                return false;
            behaviour->AssignScript(script);
            void* arguments[] = {&i};
            MonoObject* exception = nullptr;
            mono_runtime_invoke(fill, behaviour->GetInstance(), arguments, &exception);
            if (exception != nullptr)
                return false;
            behaviours.push_back(behaviour);
            withTypeTrees.AddObject(*behaviour, kScriptLocalID + 1 + i);
            withoutTypeTrees.AddObject(*behaviour, kScriptLocalID + 1 + i);
        }
        folder = testfolder::MakeTemporaryFolder("quarn-fieldbench");
        fileWithTypeTrees = folder + "/withtypetrees.assets";
        fileWithoutTypeTrees = folder + "/withouttypetrees.assets";
        if (!withTypeTrees.WriteToFile(fileWithTypeTrees) || !withoutTypeTrees.WriteToFile(fileWithoutTypeTrees))
            return false;

        // Each behaviour's own data in memory form, and the layout they share.
        for (MonoBehaviour* behaviour : behaviours)
        {
            std::vector<uint8_t> bytes;
            MemoryStreamCacher cacher(bytes);
            BinaryWriteTransfer transfer(kNoTransferOptions);
            transfer.GetCache().Init(cacher);
            behaviour->TransferBinaryWrite(transfer);
            transfer.GetCache().CompleteWriting();
            data.push_back(std::move(bytes));
        }
        TypeTreeBuildTransfer builder(tree, kNoTransferOptions, nullptr, 0);
        behaviours.front()->TransferTypeTreeBuild(builder);
        return true;
    }

    ~BenchWorld()
    {
        if (!folder.empty())
            testfolder::RemoveFolder(folder);
    }
};

BenchWorld& GetWorld()
{
    static BenchWorld world;
    return world;
}

// The behaviour was read with the fields TenFields.Fill(index) gave it.
bool HasFieldsOfIndex(int32_t instanceID, int32_t index)
{
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(instanceID));
    MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
    if (instance == nullptr)
        return false;
    MonoClass* scriptClass = mono_object_get_class(instance);
    int32_t count = -1;
    mono_field_get_value(instance, mono_class_get_field_from_name(scriptClass, "count"), &count);
    MonoString* label = nullptr;
    mono_field_get_value(instance, mono_class_get_field_from_name(scriptClass, "label"), &label);
    return count == index && ManagedStringToStdString(label) == "object " + std::to_string(index);
}

void ReportPerObject(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * ObjectCount());
    monobench::ReportPerItem(state, "per_object", ObjectCount());
}

// Loads every behaviour of the file through the persistent manager; the script asset stays loaded
// between iterations, the behaviours are unloaded (outside the timing).
void LoadFromFile(benchmark::State& state, const std::string& path)
{
    BenchWorld& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the bench world could not be set up");
        return;
    }
    PersistentManager& manager = *world.persistentManager;
    if (LoadObjectForInstanceID(manager.GetInstanceIDForLocalID(path, kScriptLocalID)) == nullptr)
    {
        state.SkipWithError("the script asset did not load");
        return;
    }
    std::vector<int32_t> ids(static_cast<size_t>(ObjectCount()));
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int32_t i = 0; i < ObjectCount(); ++i)
            ids[i] = manager.GetInstanceIDForLocalID(path, kScriptLocalID + 1 + i);
        state.ResumeTiming();
        for (int32_t id : ids)
            benchmark::DoNotOptimize(LoadObjectForInstanceID(id));
        state.PauseTiming();
        if (!HasFieldsOfIndex(ids.back(), ObjectCount() - 1))
        {
            state.SkipWithError("the last behaviour was loaded without its fields");
            break;
        }
        for (int32_t id : ids)
            UnloadObjectByInstanceID(id);
        state.ResumeTiming();
    }
    ReportPerObject(state);
}

void BM_LoadScriptBehavioursConverting(benchmark::State& state)
{
    LoadFromFile(state, GetWorld().fileWithTypeTrees);
}
BENCHMARK(BM_LoadScriptBehavioursConverting)->Unit(benchmark::kMillisecond);

void BM_LoadScriptBehavioursDirect(benchmark::State& state)
{
    LoadFromFile(state, GetWorld().fileWithoutTypeTrees);
}
BENCHMARK(BM_LoadScriptBehavioursDirect)->Unit(benchmark::kMillisecond);

// The envelope and the field walk alone, into behaviours that exist.
void BM_ReadScriptFieldsDirect(benchmark::State& state)
{
    BenchWorld& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the bench world could not be set up");
        return;
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < world.behaviours.size(); ++i)
        {
            MemoryStreamCacher cacher(world.data[i]);
            BinaryReadTransfer transfer(kNoTransferOptions);
            transfer.GetCache().Init(cacher, 0, world.data[i].size());
            world.behaviours[i]->TransferBinaryRead(transfer);
            transfer.GetCache().End();
        }
    }
    ReportPerObject(state);
}
BENCHMARK(BM_ReadScriptFieldsDirect)->Unit(benchmark::kMillisecond);

void BM_ReadScriptFieldsConverting(benchmark::State& state)
{
    BenchWorld& world = GetWorld();
    if (!world.ready)
    {
        state.SkipWithError("the bench world could not be set up");
        return;
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < world.behaviours.size(); ++i)
        {
            MemoryStreamCacher cacher(world.data[i]);
            SafeBinaryRead transfer(world.tree, 0, world.data[i].size(), kNoTransferOptions);
            transfer.Init(cacher);
            world.behaviours[i]->TransferSafeBinaryRead(transfer);
            transfer.GetCache().End();
        }
    }
    ReportPerObject(state);
}
BENCHMARK(BM_ReadScriptFieldsConverting)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
