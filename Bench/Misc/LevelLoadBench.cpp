// How fast the main thread takes in a level's shared assets while the loading thread waits for
// them: an additive level load through the PreloadManager whose shared-assets file holds N plain
// assets (a name, a value, 16 weights and a reference to the next). Each frame the manager
// integrates for the budget of the loading priority (2, 4, 10 or 50 ms); only the frames that
// integrated something count, and only the time spent inside them. Reported per budget: objects
// per frame, and objects per millisecond of integration, by the wall clock the budget is measured
// with and by the main thread's CPU time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Bench/Serialize/BenchAssetChain.h"
#include "Bench/Serialize/SerializeBenchSupport.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
class BenchAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchAsset, NamedObject, 186)
    QUARN_DECLARE_TRANSFER()
public:
    BenchAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    void AwakeAfterLoad(int mode) override
    {
        if (mode == kAwakeLoadedOnLoadingThreadAndIntegrated && m_Value >= 0)
            ++s_SharedAwakeCount;
    }
    // Shared assets woken after a read on the loading thread.
    static int s_SharedAwakeCount;
    int32_t m_Value = 0;
    std::vector<float> m_Weights;
    PPtr<BenchAsset> m_Other;
};
QUARN_IMPLEMENT_OBJECT_CLASS(BenchAsset)
int BenchAsset::s_SharedAwakeCount = 0;

template<class TransferFunction>
void BenchAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    serializebench::TransferAssetChainFields(*this, transfer);
}
QUARN_IMPLEMENT_TRANSFER(BenchAsset)

// CPU time of the calling thread: the figure a loaded machine does not inflate by preempting the
// main thread inside a long budget.
double ThreadCPUSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const char* const kLevelFile = "level1";
const char* const kAssetsFile = "sharedassets1.assets";

using serializebench::IsSmokeRun;

int SharedAssetCount()
{
    return IsSmokeRun() ? 200 : 100000;
}

// One registry and one data folder for the whole run: the shared-assets file of
// SharedAssetCount() assets and a level of one asset (value -1) that refers to the first.
struct BenchData
{
    std::string folder;

    BenchData()
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        ProvideEngineClassImplementations();
        RegisterEngineClasses();
        Object::RegisterClassLifecycleCallbacks(BenchAsset::kClassID, &BenchAsset::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        RegisterStandardTransferConversions();

        folder = testfolder::MakeTemporaryFolder("quarn-levelbench");
        SetBaseFolder(folder);

        DataFolderWriter writer;
        std::vector<BenchAsset*> sources;
        serializebench::AddAssetChain(writer.AddFile(kAssetsFile), SharedAssetCount(), sources);
        BenchAsset* levelAsset = static_cast<BenchAsset*>(CreateObjectOfClass(BenchAsset::kClassID));
        levelAsset->m_Value = -1;
        levelAsset->m_Other = sources.front();
        writer.AddFile(kLevelFile).AddObject(*levelAsset, 1);
        sources.push_back(levelAsset);
        writer.Write(folder);
        for (BenchAsset* asset : sources)
            DeleteObject(asset);
    }
    ~BenchData()
    {
        SetBaseFolder(std::string());
        testfolder::RemoveFolder(folder);
    }
};

BenchData& GetBenchData()
{
    static BenchData data;
    return data;
}

// Deletes the manager first, so deleting the file objects does not mark them destroyed in their
// files, then every object the load made.
void DeleteLoadedObjects(std::unique_ptr<PersistentManager>& manager)
{
    manager.reset();
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(ClassID::Object, &objects);
    for (Object* object : objects)
        DeleteObject(object);
}

// state.range(0): the loading priority set after the thread has started (0, 1, 2 or 4).
void IntegrateSharedAssetsWithinFrameBudget(benchmark::State& state)
{
    GetBenchData();
    const int priority = static_cast<int>(state.range(0));
    int64_t frames = 0;
    double totalSeconds = 0.0;
    double totalCPUSeconds = 0.0;
    for (auto _ : state)
    {
        std::unique_ptr<PersistentManager> manager(new PathTablePersistentManager(2));
        PreloadManager preload;
        LevelLoadOperation* operation =
            new LevelLoadOperation(kLevelFile, kAssetsFile, 1, LevelLoadOperation::kLoadLevelAdditive, false);
        preload.QueueOperation(operation);
        BenchAsset::s_SharedAwakeCount = 0;
        double seconds = 0.0;
        for (int frame = 0; !operation->IsDone(); ++frame)
        {
            const int before = BenchAsset::s_SharedAwakeCount;
            const double cpuStart = ThreadCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            preload.UpdatePreloading();
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpuSpent = ThreadCPUSeconds() - cpuStart;
            // The thread starts in the first frame at priority 1; the budget under test holds
            // from then on.
            if (frame == 0)
                preload.SetThreadPriority(priority);
            // Frames before the shared assets are ready integrate nothing, and the frame that runs
            // the level's own step is not a budgeted one.
            if (BenchAsset::s_SharedAwakeCount != before && !operation->IsDone())
            {
                seconds += spent;
                totalCPUSeconds += cpuSpent;
                ++frames;
            }
        }
        preload.Stop();
        if (BenchAsset::s_SharedAwakeCount != SharedAssetCount())
            state.SkipWithError("not every shared asset was integrated");
        operation->Release();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        DeleteLoadedObjects(manager);
    }
    const double objects = static_cast<double>(state.iterations()) * SharedAssetCount();
    state.SetItemsProcessed(static_cast<int64_t>(objects));
    state.counters["budget_ms"] = PreloadManager::GetIntegrationBudgetMilliseconds(priority);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["objects_per_frame"] = frames != 0 ? objects / static_cast<double>(frames) : 0.0;
    state.counters["objects_per_ms"] = totalSeconds > 0.0 ? objects / (totalSeconds * 1000.0) : 0.0;
    state.counters["objects_per_cpu_ms"] = totalCPUSeconds > 0.0 ? objects / (totalCPUSeconds * 1000.0) : 0.0;
}
BENCHMARK(IntegrateSharedAssetsWithinFrameBudget)
    ->Arg(Thread::kLowestPriority)
    ->Arg(Thread::kBelowNormalPriority)
    ->Arg(Thread::kNormalPriority)
    ->Arg(Thread::kHighestPriority)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
