// What a script's PlayerPrefs.SetInt costs, called from C# in a loop as a save routine calls it,
// with 10 and with 1,000 keys in the game's store, beside the same loop around a C# Dictionary
// insert; what a frame that changed all of 1,000 keys costs, its write to disk included; and that
// end-of-frame write alone. The store is the player's own (the registry store in a folder of the
// run's own), so the figures include whatever reaches the disk: wall-clock time, per call or per
// frame.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Bench/Mono/MonoBenchSupport.h"
#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoEntryPoints.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
// The runtime, the engine with a company and product, the game's store in a folder of its own and
// the benchmark's script assembly, for the whole run.
struct PrefsWorld
{
    bool ready = false;
    std::string root;
    std::unique_ptr<RegistryPlayerPrefsStore> store;
    MonoMethod* makeKeys = nullptr;
    MonoMethod* setInts = nullptr;
    MonoMethod* dictionaryInserts = nullptr;

    PrefsWorld()
    {
        char folder[] = "/tmp/quarn-prefs-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        root = folder;
        const std::string data = QUARN_PREFS_BENCH_DATA_FOLDER;
        if (!monobench::StartEngineFromDataFolder(data))
            return;
        PlayerSettings* settings = static_cast<PlayerSettings*>(CreateObjectOfClass(PlayerSettings::kClassID));
        if (settings == nullptr)
        {
            std::fprintf(stderr, "No PlayerSettings could be made\n");
            return;
        }
        settings->SetCompanyName("Bench Maker");
        settings->SetProductName("Bench Game");
        GetGameManagerTable().managers[kPlayerSettingsSlot] = settings;
        store.reset(new RegistryPlayerPrefsStore(root + "/registry"));
        PlayerPrefs::SetStore(store.get());

        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnPrefsBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnPrefsBench", "PrefsLoops") : nullptr;
        makeKeys = loops != nullptr ? mono_class_get_method_from_name(loops, "MakeKeys", 1) : nullptr;
        setInts = loops != nullptr ? mono_class_get_method_from_name(loops, "SetInts", 1) : nullptr;
        dictionaryInserts = loops != nullptr ? mono_class_get_method_from_name(loops, "DictionaryInserts", 1) : nullptr;
        if (makeKeys == nullptr || setInts == nullptr || dictionaryInserts == nullptr)
        {
            std::fprintf(stderr, "QuarnPrefsBench.dll lacks QuarnPrefsBench.PrefsLoops' loops\n");
            return;
        }
        ready = true;
    }

    ~PrefsWorld()
    {
        PlayerPrefs::SetStore(nullptr);
        store.reset();
        if (!root.empty())
            DeleteFolderRecursively(root);
    }

    bool Run(MonoMethod* loop, int count)
    {
        void* arguments[] = {&count};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(loop, nullptr, arguments, &exception);
        return exception == nullptr;
    }

    // The loops cycle over `keyCount` keys, every one of them already in the store.
    bool PrepareKeys(int keyCount)
    {
        PlayerPrefs::DeleteAll();
        return Run(makeKeys, keyCount) && Run(setInts, keyCount) && EndFrame();
    }

    // What the player does with the preferences at the end of a frame.
    bool EndFrame()
    {
        PlayerPrefs::WriteFrameChanges();
        return true;
    }
};

PrefsWorld& World()
{
    static PrefsWorld s_World;
    return s_World;
}

void RunLoop(benchmark::State& state, MonoMethod* PrefsWorld::*loop, int keyCount, int calls)
{
    PrefsWorld& world = World();
    if (!world.ready || !world.PrepareKeys(keyCount))
    {
        state.SkipWithError("the preference benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        if (!world.Run(world.*loop, calls))
        {
            state.SkipWithError("the managed loop threw");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_call", static_cast<double>(calls));
}

// Arg: the number of keys in the store.
void BM_PlayerPrefsSetIntFromScript(benchmark::State& state)
{
    RunLoop(state, &PrefsWorld::setInts, static_cast<int>(state.range(0)), monobench::BenchObjectCount(200));
}
BENCHMARK(BM_PlayerPrefsSetIntFromScript)->Arg(10)->Arg(1000)->UseRealTime();

void BM_DictionaryInsertFromScript(benchmark::State& state)
{
    RunLoop(state, &PrefsWorld::dictionaryInserts, static_cast<int>(state.range(0)),
            monobench::BenchObjectCount(10000));
}
BENCHMARK(BM_DictionaryInsertFromScript)->Arg(10)->Arg(1000)->UseRealTime();

// A script changes every one of 1,000 keys, then the frame ends.
void BM_PlayerPrefsFrameChanging1000Keys(benchmark::State& state)
{
    PrefsWorld& world = World();
    const int keyCount = monobench::BenchObjectCount(1000);
    if (!world.ready || !world.PrepareKeys(keyCount))
    {
        state.SkipWithError("the preference benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        if (!world.Run(world.setInts, keyCount) || !world.EndFrame())
        {
            state.SkipWithError("the frame failed");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_frame", 1.0);
}
BENCHMARK(BM_PlayerPrefsFrameChanging1000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();

// The end of a frame in which a script changed every one of 1,000 keys: the write alone.
void BM_PlayerPrefsFrameWriteOf1000Keys(benchmark::State& state)
{
    PrefsWorld& world = World();
    const int keyCount = monobench::BenchObjectCount(1000);
    if (!world.ready || !world.PrepareKeys(keyCount))
    {
        state.SkipWithError("the preference benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        const bool changed = world.Run(world.setInts, keyCount);
        state.ResumeTiming();
        if (!changed || !world.EndFrame())
        {
            state.SkipWithError("the frame failed");
            return;
        }
    }
    monobench::ReportPerItem(state, "per_frame", 1.0);
}
BENCHMARK(BM_PlayerPrefsFrameWriteOf1000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
