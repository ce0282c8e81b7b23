// What a script's SendMessage costs: a game object with four script behaviours that have the
// method (and a Transform), sent to by name 1,000 times per iteration from C#. Beside it, the same
// four methods called straight from C#: what is left is the engine's share (the name lookup, the
// walk over the receivers, each held through its call, the argument check).
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
using monobench::ReportPerItem;

const int kReceivers = 4;
const int kMessagesPerIteration = 1000;

struct BenchWorld
{
    bool ready = false;
    MonoBehaviour* sender = nullptr;
    MonoMethod* sendMany = nullptr;
    MonoMethod* callMany = nullptr;

    BenchWorld()
    {
        if (!monobench::StartEngineFromDataFolder(QUARN_MESSAGE_BENCH_DATA_FOLDER))
            return;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnMessageBench.dll");
        MonoClass* receiverClass =
            image != nullptr ? mono_class_from_name(image, "QuarnMessageBench", "Receiver") : nullptr;
        MonoClass* senderClass =
            image != nullptr ? mono_class_from_name(image, "QuarnMessageBench", "Sender") : nullptr;
        MonoScript* receiverScript = receiverClass != nullptr ? CreateMonoScriptForClass(receiverClass) : nullptr;
        MonoScript* senderScript = senderClass != nullptr ? CreateMonoScriptForClass(senderClass) : nullptr;
        GameObject* target = CreateGameObject("Target", {"Transform"});
        GameObject* source = CreateGameObject("Source", {"Transform"});
        if (receiverScript == nullptr || senderScript == nullptr || target == nullptr || source == nullptr)
        {
            std::fprintf(stderr, "QuarnMessageBench.dll lacks its scripts\n");
            return;
        }
        std::string error;
        for (int i = 0; i < kReceivers; ++i)
        {
            if (AddComponent(*target, ClassID::MonoBehaviour, receiverScript, &error) == nullptr)
            {
                std::fprintf(stderr, "A receiver could not be added: %s\n", error.c_str());
                return;
            }
        }
        sender = DynamicObjectCast<MonoBehaviour>(AddComponent(*source, ClassID::MonoBehaviour, senderScript, &error));
        MonoClassField* targetField = mono_class_get_field_from_name(senderClass, "target");
        sendMany = mono_class_get_method_from_name(senderClass, "SendMany", 1);
        callMany = mono_class_get_method_from_name(senderClass, "CallMany", 1);
        if (sender == nullptr || sender->GetInstance() == nullptr || targetField == nullptr || sendMany == nullptr ||
            callMany == nullptr)
        {
            std::fprintf(stderr, "The sender could not be set up: %s\n", error.c_str());
            return;
        }
        mono_field_set_value(sender->GetInstance(), targetField, GetManagedWrapper(target));
        ready = true;
    }
};

BenchWorld& World()
{
    static BenchWorld s_World;
    return s_World;
}

void Run(benchmark::State& state, MonoMethod* method)
{
    BenchWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the benchmark's world could not be made");
        return;
    }
    int count = kMessagesPerIteration;
    void* arguments[] = {&count};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        mono_runtime_invoke(method, world.sender->GetInstance(), arguments, &exception);
        if (exception != nullptr)
        {
            state.SkipWithError("the script threw");
            return;
        }
    }
    ReportPerItem(state, "per_message", kMessagesPerIteration);
}

void BM_SendMessageToFourScriptReceivers(benchmark::State& state)
{
    Run(state, World().sendMany);
}
BENCHMARK(BM_SendMessageToFourScriptReceivers)->Unit(benchmark::kMicrosecond);

// The yardstick: the four methods called straight from C#, as many times.
void BM_DirectCallsOfTheFourReceivers(benchmark::State& state)
{
    Run(state, World().callMany);
}
BENCHMARK(BM_DirectCallsOfTheFourReceivers)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
