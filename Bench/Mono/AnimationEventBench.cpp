// What delivering clip events to a script costs: one Animation whose looping clip of 1 s carries
// 10,000 events, all calling "Ping" on the one script of its game object, stepped one whole pass a
// frame, so every frame delivers the 10,000 events (the state walk, the event cursor, the script
// and method lookups by name, each behaviour held through its call, the invoke). Beside it, the
// same method invoked 10,000 times straight from C++: what is left is the event path's share.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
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

struct EventBenchWorld
{
    bool ready = false;
    int eventCount = 0;
    Animation* animation = nullptr;
    MonoBehaviour* receiver = nullptr;
    MonoMethod* ping = nullptr;
    double time = 0.0;

    EventBenchWorld()
    {
        // Before the engine registers its classes.
        if (!ProvideAnimationManagerClass() ||
            !monobench::StartEngineFromDataFolder(QUARN_ANIMATION_EVENT_BENCH_DATA_FOLDER))
            return;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnAnimationEventBench.dll");
        MonoClass* receiverClass =
            image != nullptr ? mono_class_from_name(image, "QuarnAnimationEventBench", "Receiver") : nullptr;
        MonoScript* script = receiverClass != nullptr ? CreateMonoScriptForClass(receiverClass) : nullptr;
        GameObject* target = CreateGameObject("Target", {"Transform"});
        if (script == nullptr || target == nullptr)
        {
            std::fprintf(stderr, "QuarnAnimationEventBench.dll lacks its script\n");
            return;
        }
        std::string error;
        receiver = DynamicObjectCast<MonoBehaviour>(AddComponent(*target, ClassID::MonoBehaviour, script, &error));
        animation = DynamicObjectCast<Animation>(AddComponent(*target, ClassID::Animation, nullptr, &error));
        ping = mono_class_get_method_from_name(receiverClass, "Ping", 0);
        AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
        if (receiver == nullptr || receiver->GetInstance() == nullptr || animation == nullptr || ping == nullptr ||
            clip == nullptr)
        {
            std::fprintf(stderr, "The benchmark's game object could not be set up: %s\n", error.c_str());
            return;
        }

        // Events at 1/n, 2/n ... 1 s: a step of one whole pass from the start passes each once.
        eventCount = monobench::BenchObjectCount(10000);
        clip->SetName("Pings");
        clip->SetWrapMode(kWrapModeLoop);
        for (int i = 1; i <= eventCount; ++i)
        {
            AnimationEvent event;
            event.time = static_cast<float>(i) / static_cast<float>(eventCount);
            event.functionName = "Ping";
            clip->AddEvent(event);
        }
        animation->AddClip(clip, "Pings");
        ready = animation->Play("Pings", Animation::kReplaceLayer);
    }
};

EventBenchWorld& EventWorld()
{
    static EventBenchWorld s_World;
    return s_World;
}

void BM_AnimationEventsIntoOneScriptMethod(benchmark::State& state)
{
    EventBenchWorld& world = EventWorld();
    if (!world.ready)
    {
        state.SkipWithError("the benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        world.time += 1.0;
        world.animation->UpdateAnimation(world.time);
    }
    ReportPerItem(state, "per_event", world.eventCount);
}
BENCHMARK(BM_AnimationEventsIntoOneScriptMethod)->Unit(benchmark::kMicrosecond);

// The yardstick: the same method invoked as many times from C++.
void BM_DirectInvokesOfTheMethod(benchmark::State& state)
{
    EventBenchWorld& world = EventWorld();
    if (!world.ready)
    {
        state.SkipWithError("the benchmark's world could not be made");
        return;
    }
    MonoObject* instance = world.receiver->GetInstance();
    for (auto _ : state)
    {
        for (int i = 0; i < world.eventCount; ++i)
        {
            MonoObject* exception = nullptr;
            mono_runtime_invoke(world.ping, instance, nullptr, &exception);
            if (exception != nullptr)
            {
                state.SkipWithError("the script threw");
                return;
            }
        }
    }
    ReportPerItem(state, "per_invoke", world.eventCount);
}
BENCHMARK(BM_DirectInvokesOfTheMethod)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
