// What scripts pay to animate: AnimationCurve.Evaluate called from C# per call, beside the same
// cubic Hermite segments evaluated in C# (the internal call's share over the managed math); and
// Animation.CrossFade called from C#, beside the same cross-fades made from C++ on the same
// component (the binding's share: the receiver's unwrap and the name's conversion). Reported per
// call. The runtime is started once from a data folder laid out as a game's
// (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
using monobench::ReportPerItem;

struct AnimationScriptWorld
{
    bool ready = false;
    MonoClass* loops = nullptr;
    Animation* animation = nullptr;

    AnimationScriptWorld()
    {
        // Before the engine registers its classes.
        if (!ProvideAnimationManagerClass() ||
            !monobench::StartEngineFromDataFolder(QUARN_ANIMATION_SCRIPT_BENCH_DATA_FOLDER))
            return;
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnAnimationScriptBench.dll");
        loops = image != nullptr ? mono_class_from_name(image, "QuarnAnimationScriptBench", "Loops") : nullptr;
        GameObject* target = CreateGameObject("Target", {"Transform"});
        std::string error;
        animation = target != nullptr ? DynamicObjectCast<Animation>(
                                            AddComponent(*target, ClassID::Animation, nullptr, &error))
                                      : nullptr;
        if (loops == nullptr || animation == nullptr)
        {
            std::fprintf(stderr, "The benchmark's script class or component is missing: %s\n", error.c_str());
            return;
        }
        // Two states to cross-fade between, each a clip of one curve.
        for (const char* name : {"a", "b"})
        {
            AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
            if (clip == nullptr)
                return;
            AnimationCurve curve;
            curve.AddKey(Keyframe(0.0f, 0.0f));
            curve.AddKey(Keyframe(1.0f, 1.0f));
            clip->SetCurve("", ClassID::Transform, 0, "m_LocalPosition.x", &curve);
            animation->AddClip(clip, name);
        }
        ready = animation->GetStateCount() == 2;
    }
};

AnimationScriptWorld& ScriptWorld()
{
    static AnimationScriptWorld s_World;
    return s_World;
}

// One iteration runs the named C# loop over `calls` calls; `withAnimation` passes the component.
void BM_AnimationScriptLoop(benchmark::State& state, const char* loopName, bool withAnimation)
{
    AnimationScriptWorld& world = ScriptWorld();
    MonoMethod* loop =
        world.ready ? mono_class_get_method_from_name(world.loops, loopName, withAnimation ? 2 : 1) : nullptr;
    MonoObject* wrapper = world.ready ? GetManagedWrapper(world.animation) : nullptr;
    if (loop == nullptr || (withAnimation && wrapper == nullptr))
    {
        state.SkipWithError("the benchmark's loop or component could not be found");
        return;
    }
    int calls = monobench::BenchObjectCount(10000);
    void* curveArguments[] = {&calls};
    void* animationArguments[] = {wrapper, &calls};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        MonoObject* result =
            mono_runtime_invoke(loop, nullptr, withAnimation ? animationArguments : curveArguments, &exception);
        if (exception != nullptr)
        {
            state.SkipWithError("the loop raised");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    ReportPerItem(state, "per_call", static_cast<double>(calls));
}

BENCHMARK_CAPTURE(BM_AnimationScriptLoop, curve_evaluate_internal_call, "EvaluateCurve", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AnimationScriptLoop, curve_evaluate_hermite_in_csharp, "EvaluateHermite", false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AnimationScriptLoop, crossfade_from_csharp, "CrossFadeBackAndForth", true)
    ->Unit(benchmark::kMicrosecond);

// The yardstick for the script's cross-fades: the same calls on the same component from C++.
void BM_CrossFadeFromCpp(benchmark::State& state)
{
    AnimationScriptWorld& world = ScriptWorld();
    if (!world.ready)
    {
        state.SkipWithError("the benchmark's world could not be made");
        return;
    }
    const int calls = monobench::BenchObjectCount(10000);
    const std::string names[2] = {"a", "b"};
    for (auto _ : state)
    {
        for (int i = 0; i < calls; ++i)
            world.animation->CrossFade(names[i & 1], 0.3f, Animation::kReplaceLayer);
    }
    ReportPerItem(state, "per_call", static_cast<double>(calls));
}
BENCHMARK(BM_CrossFadeFromCpp)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
