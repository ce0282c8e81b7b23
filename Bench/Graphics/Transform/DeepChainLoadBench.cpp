// A chain of transforms 100,000 levels deep (a game object and its transform a level), written to
// one file by the project's writer and registered from memory as a downloaded file is, loaded two
// ways: on demand, by asking for the top game object (its repair follows the children down and
// reads the whole chain one object after another, each repaired before anything wakes), against the
// whole file read on the loading thread and integrated at once, and integrated in frames of a
// 4 ms budget. All must cost time in proportion to the objects read; "objects" counts them. Every
// iteration starts from nothing in memory.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
const int kDepth = std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 1000 : 100000;
const char kPath[] = "CustomAssetBundle-chain";

void StartEngineOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    handler.BuildMessageTables();
    RegisterStandardTransferConversions();
    RegisterDefaultTagsAndLayers();
}

// The chain's file: level i's game object under local ID 1 + 2i, its transform under 2 + 2i; each
// transform one unit along its parent's x. Linked as loaders link (both sides as instance IDs), so
// building it walks nothing.
const std::vector<uint8_t>& ChainFile()
{
    static std::vector<uint8_t> bytes;
    if (!bytes.empty())
        return bytes;
    SerializedFileWriter writer;
    std::vector<Object*> made;
    Transform* father = nullptr;
    for (int level = 0; level < kDepth; ++level)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        gameObject->SetName(level == 0 ? "Top" : "Link");
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        transform->SetLocalPosition(Vector3f(level == 0 ? 0.0f : 1.0f, 0.0f, 0.0f));
        if (father != nullptr)
        {
            transform->SetFatherInstanceID(father->GetInstanceID());
            father->AppendChildInstanceID(transform->GetInstanceID());
        }
        gameObject->SetActiveFlagAsLoaded(true);
        writer.AddObject(*gameObject, 1 + 2 * level);
        writer.AddObject(*transform, 2 + 2 * level);
        made.push_back(gameObject);
        made.push_back(transform);
        father = transform;
    }
    writer.WriteToVector(bytes);
    for (Object* object : made)
        DeleteObject(object);
    return bytes;
}

// The file registered from memory with a manager of its own, as a downloaded bundle's file is.
struct RegisteredChain
{
    std::unique_ptr<PathTablePersistentManager> manager;
    std::vector<const uint8_t*> blocks;

    RegisteredChain()
    {
        const std::vector<uint8_t>& bytes = ChainFile();
        for (size_t start = 0; start < bytes.size(); start += MemoryCacher::kBlockSize)
            blocks.push_back(bytes.data() + start);
        manager.reset(new PathTablePersistentManager(2));
        manager->LoadStreamFromMemory(kPath, blocks, 0, bytes.size());
    }

    // Everything read goes with the file, as an unloaded bundle's objects go.
    ~RegisteredChain()
    {
        std::set<int32_t> loaded;
        manager->CollectLoadedInstanceIDsOfFile(kPath, loaded);
        for (int32_t instanceID : loaded)
            UnloadObjectByInstanceID(instanceID);
        manager->UnloadStream(kPath);
        manager.reset();
    }

    int32_t InstanceID(int32_t localID) { return manager->GetInstanceIDForLocalID(kPath, localID); }
};

// The bottom transform's world position: the chain is whole and every walk up it ends.
void CheckWhole(RegisteredChain& chain, benchmark::State& state)
{
    const Transform* bottom = DynamicObjectCast<Transform>(FindObjectByInstanceID(chain.InstanceID(2 * kDepth)));
    if (bottom == nullptr || bottom->GetPosition().x != static_cast<float>(kDepth - 1))
        state.SkipWithError("the chain did not load whole");
}

// Times one load of the chain a round, each into a fresh registry, and checks it came whole.
template<class Load>
void TimeChainLoads(benchmark::State& state, Load load)
{
    StartEngineOnce();
    ChainFile();
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            RegisteredChain chain;
            state.ResumeTiming();
            load(chain);
            state.PauseTiming();
            CheckWhole(chain, state);
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = 2 * kDepth;
}

void OnDemandLoadOfTheChain(benchmark::State& state)
{
    TimeChainLoads(state, [](RegisteredChain& chain) {
        PPtr<GameObject> top(chain.InstanceID(1));
        benchmark::DoNotOptimize(static_cast<GameObject*>(top));
    });
}

void ThreadedLoadOfTheWholeFile(benchmark::State& state)
{
    TimeChainLoads(state, [](RegisteredChain& chain) {
        chain.manager->LoadFileCompletelyThreaded(kPath, nullptr, nullptr, -1, false);
        chain.manager->IntegrateAllThreadedObjects();
    });
}

// The whole file read on the loading thread and handed over in frames of a 4 ms budget, as a level
// loads in the background: from the start of the read to the last object woken.
void ThreadedLoadIntegratedInFrames(benchmark::State& state)
{
    StartEngineOnce();
    ChainFile();
    int64_t frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            RegisteredChain chain;
            state.ResumeTiming();
            std::atomic<bool> handedOver{false};
            std::thread loader([&] {
                chain.manager->LoadFileCompletelyThreaded(kPath, nullptr, nullptr, -1, false);
                chain.manager->AllowIntegrationAndWait();
                handedOver = true;
            });
            while (!handedOver)
            {
                if (chain.manager->HasIntegrableThreadLoadedObjects())
                {
                    chain.manager->IntegrateThreadedObjects(0.004f);
                    ++frames;
                }
                else
                {
                    // A frame with nothing to integrate yet leaves the processor to the loading thread.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            loader.join();
            state.PauseTiming();
            CheckWhole(chain, state);
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = 2 * kDepth;
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
} // namespace

BENCHMARK(OnDemandLoadOfTheChain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ThreadedLoadOfTheWholeFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ThreadedLoadIntegratedInFrames)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
