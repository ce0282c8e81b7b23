// What the main thread pays per object read on the loading thread: entering it into the
// instance-ID map and waking it, all at once (a completed level) or a frame's budget at a time
// (shared assets). Reading the same objects on the main thread is the cost this work replaces.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Bench/Serialize/BenchAssetChain.h"
#include "Bench/Serialize/SerializeBenchSupport.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
class BenchAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchAsset, NamedObject, 192)
    QUARN_DECLARE_TRANSFER()
public:
    BenchAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    void AwakeAfterLoad(int mode) override
    {
        m_AwakeMode = mode;
        ++s_AwakeCount;
    }
    static int s_AwakeCount;
    int32_t m_Value = 0;
    std::vector<float> m_Weights;
    PPtr<BenchAsset> m_Other;
    int m_AwakeMode = -1;
};
QUARN_IMPLEMENT_OBJECT_CLASS(BenchAsset)
int BenchAsset::s_AwakeCount = 0;

template<class TransferFunction>
void BenchAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    serializebench::TransferAssetChainFields(*this, transfer);
}
QUARN_IMPLEMENT_TRANSFER(BenchAsset)

const char* const kLevelFile = "level1";

using serializebench::IsSmokeRun;

int ObjectCount()
{
    return IsSmokeRun() ? 20 : 2000;
}

// One registry and one data folder for the whole run: a level of ObjectCount() assets, each with
// a name, 16 weights and a reference to the next.
struct BenchData
{
    std::string folder;
    std::vector<int32_t> localIDs;

    BenchData()
    {
        serializebench::SetUpRegistry({{BenchAsset::kClassID, &BenchAsset::RegisterClass}});

        folder = testfolder::MakeTemporaryFolder("quarn-pmbench");
        SetBaseFolder(folder);

        DataFolderWriter writer;
        std::vector<BenchAsset*> sources;
        serializebench::AddAssetChain(writer.AddFile(kLevelFile), ObjectCount(), sources);
        for (int i = 0; i < ObjectCount(); ++i)
            localIDs.push_back(i + 1);
        writer.Write(folder);
        for (BenchAsset* asset : sources)
            DeleteObject(asset);
    }
    ~BenchData() { testfolder::RemoveFolder(folder); }
};

BenchData& GetBenchData()
{
    static BenchData data;
    return data;
}

// Reads the level into the thread-loaded list. Level numbering gives fresh IDs every time and the
// objects are not persistent, so deleting them afterwards leaves the file as it was.
std::vector<int32_t> ReadLevelIntoList(PersistentManager& manager)
{
    BenchData& data = GetBenchData();
    std::vector<int32_t> ids(data.localIDs.size());
    manager.LoadFileCompletelyThreaded(kLevelFile, data.localIDs.data(), ids.data(), static_cast<int>(ids.size()), true);
    return ids;
}

void DeleteAll(const std::vector<int32_t>& ids)
{
    for (int32_t id : ids)
        DeleteObject(FindObjectByInstanceID(id));
}

void IntegrateAllPerObject(benchmark::State& state)
{
    GetBenchData();
    PathTablePersistentManager manager(2);
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<int32_t> ids = ReadLevelIntoList(manager);
        state.ResumeTiming();
        manager.IntegrateAllThreadedObjects();
        state.PauseTiming();
        DeleteAll(ids);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount());
}
BENCHMARK(IntegrateAllPerObject)->Unit(benchmark::kMicrosecond);

// Frames of a 4 ms budget (the normal loading priority) while the loading thread waits for the
// hand-over; only the time inside the integration calls counts.
void IntegrateWithinBudgetPerObject(benchmark::State& state)
{
    GetBenchData();
    PathTablePersistentManager manager(2);
    int64_t frames = 0;
    for (auto _ : state)
    {
        const std::vector<int32_t> ids = ReadLevelIntoList(manager);
        std::atomic<bool> handedOver{false};
        std::thread loader([&] {
            manager.AllowIntegrationAndWait();
            handedOver = true;
        });
        double seconds = 0.0;
        while (!handedOver)
        {
            const int awokeBefore = BenchAsset::s_AwakeCount;
            const auto start = std::chrono::steady_clock::now();
            manager.IntegrateThreadedObjects(0.004f);
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Calls before the hand-over return at once and are not frames of integration.
            if (BenchAsset::s_AwakeCount != awokeBefore)
            {
                seconds += spent;
                ++frames;
            }
            else
                std::this_thread::yield();
        }
        loader.join();
        state.SetIterationTime(seconds);
        DeleteAll(ids);
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount());
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(IntegrateWithinBudgetPerObject)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

// The same objects read from the file on the main thread, one dereference each.
void ReadOnMainThreadPerObject(benchmark::State& state)
{
    GetBenchData();
    PathTablePersistentManager manager(2);
    const BenchData& data = GetBenchData();
    for (auto _ : state)
    {
        state.PauseTiming();
        // Unloaded objects come back under new IDs.
        std::vector<int32_t> ids;
        for (int32_t localID : data.localIDs)
            ids.push_back(manager.GetInstanceIDForLocalID(kLevelFile, localID));
        state.ResumeTiming();
        for (int32_t id : ids)
            benchmark::DoNotOptimize(LoadObjectForInstanceID(id));
        state.PauseTiming();
        for (int32_t id : ids)
            UnloadObjectByInstanceID(id);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount());
}
BENCHMARK(ReadOnMainThreadPerObject)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
