// How fast the main thread takes in a level's shared assets while the loading thread waits for
// them: an additive level load through the PreloadManager whose shared-assets file holds N plain
// assets (a name, a value, 16 weights and a reference to the next). Each frame the manager
// integrates for the budget of the loading priority (2, 4, 10 or 50 ms); only the frames that
// integrated something count, and only the time spent inside them. Reported per budget: objects
// per frame, and objects per millisecond of integration, by the wall clock the budget is measured
// with and by the main thread's CPU time.
//
// And how long a game waits for a level of 10,000 game objects (each with its Transform): the
// synchronous level change a script asks for, from the request to the end of the frame that sends
// "OnLevelWasLoaded", through the player's own steps (the level resolved from the build settings,
// the operation queued, the PreloadManager's per-frame call, the loading thread, the main-thread
// step that replaces the scene). Reported: milliseconds per load.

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
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/TextUtility.h"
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

// The engine as the player starts it (its messages among it), with the benchmark's asset class
// joined: both benchmarks share one registry, built once per run.
void SetUpEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(BenchAsset::kClassID, &BenchAsset::RegisterClass, nullptr, nullptr);
    InitializeEngine();
    InitializeEngineGraphics();
    RegisterStandardTransferConversions();
}

// One data folder for the whole run: the shared-assets file of SharedAssetCount() assets and a
// level of one asset (value -1) that refers to the first.
struct BenchData
{
    std::string folder;

    BenchData()
    {
        SetUpEngine();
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
            // Frames before the shared assets are ready integrate nothing. The loading thread is
            // woken as soon as the last shared asset is in, so the level's own step (one asset
            // here) can run in the frame that integrated it: that frame counts too.
            if (BenchAsset::s_SharedAwakeCount != before)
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

int LevelGameObjectCount()
{
    return IsSmokeRun() ? 100 : 10000;
}

// A game of three levels: 0 "mainData" (the global managers, with the build settings that list
// the levels, and no scene objects), 1 "Empty" (level0) and 2 "Big" (level1, LevelGameObjectCount()
// game objects each with its Transform), each with its shared-assets file (a PreloadData with
// nothing to preload).
struct GameData
{
    std::string folder;

    GameData()
    {
        SetUpEngine();
        folder = testfolder::MakeTemporaryFolder("quarn-levelloadbench");
        const char* const levelNames[] = {"Assets/Start.scene", "Assets/Empty.scene", "Assets/Big.scene"};
        std::vector<int32_t> written;
        DataFolderWriter writer;
        SerializedFileWriter& mainData = writer.AddFile("mainData");
        for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        {
            const ClassRTTI* rtti = LookupClassRTTI(GetGameManagerClassID(slot));
            if (rtti == nullptr || rtti->factory == nullptr)
                continue;
            Object* manager = CreateObjectOfClass(rtti->classID);
            manager->ResetToDefaults();
            if (slot == kBuildSettingsSlot)
                static_cast<BuildSettings*>(manager)->SetLevels(std::vector<std::string>(levelNames, levelNames + 3));
            mainData.AddObject(*manager, slot + 1);
            written.push_back(manager->GetInstanceID());
        }
        for (int index = 0; index < 3; ++index)
        {
            Object* preload = CreateObjectOfClass(ClassID::PreloadData);
            writer.AddFile(FormatString("sharedassets%d.assets", index)).AddObject(*preload, 1);
            written.push_back(preload->GetInstanceID());
        }
        writer.AddFile("level0");
        SerializedFileWriter& big = writer.AddFile("level1");
        std::vector<int32_t> gameObjects;
        for (int i = 0; i < LevelGameObjectCount(); ++i)
        {
            GameObject* gameObject = CreateGameObject(FormatString("Object %d", i), {"Transform"});
            big.AddObject(*gameObject, 1 + 2 * i);
            big.AddObject(*gameObject->GetComponentAtIndex(0), 2 + 2 * i);
            gameObjects.push_back(gameObject->GetInstanceID());
        }
        writer.Write(folder);
        for (int32_t instanceID : gameObjects)
            DestroyObjectImmediate(FindObjectByInstanceID(instanceID));
        for (int32_t instanceID : written)
            DeleteObject(FindObjectByInstanceID(instanceID));
    }
    ~GameData() { testfolder::RemoveFolder(folder); }
};

// The level change Application.LoadLevel asks for: resolved, queued to complete in the next frame,
// and that frame's PreloadManager call. False when the level did not load.
bool LoadLevelSynchronously(const std::string& name)
{
    std::string levelPath;
    std::string assetsPath;
    int levelIndex = -1;
    if (!ResolveLevel(name, -1, levelPath, assetsPath, levelIndex))
        return false;
    LevelLoadOperation* operation =
        QueueLoadLevelOperation(levelPath, assetsPath, levelIndex, LevelLoadOperation::kLoadLevel, true);
    GetPreloadManager().UpdatePreloadingOrWait();
    const bool loaded = operation->IsDone() && !operation->HasFailed();
    operation->Release();
    return loaded;
}

void LoadLevelOfGameObjects(benchmark::State& state)
{
    static GameData data;
    SetBaseFolder(data.folder);
    std::unique_ptr<PersistentManager> manager(new PathTablePersistentManager(2));
    if (!PlayerLoadGlobalManagers("mainData").empty())
    {
        state.SkipWithError("the global managers did not load");
        return;
    }
    for (auto _ : state)
    {
        // From a small scene, as a game changes level; the big one from the previous iteration
        // goes outside the timed part.
        state.PauseTiming();
        const bool emptied = LoadLevelSynchronously("Empty");
        state.ResumeTiming();
        if (!emptied || !LoadLevelSynchronously("Big"))
        {
            state.SkipWithError("a level did not load");
            break;
        }
    }
    std::vector<Object*> gameObjects;
    Object::CollectObjectsOfClass(ClassID::GameObject, &gameObjects);
    if (static_cast<int>(gameObjects.size()) != LevelGameObjectCount() && !state.error_occurred())
        state.SkipWithError("the level's game objects are not all in memory");
    state.counters["game_objects"] = static_cast<double>(gameObjects.size());
    DeletePreloadManager();
    DestroyAllObjects();
    manager.reset();
    SetBaseFolder(std::string());
}
BENCHMARK(LoadLevelOfGameObjects)->Iterations(10)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
