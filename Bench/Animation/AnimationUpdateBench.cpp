// The per-frame step of Animation components without sampling: 1,000 components, each with two
// looping states, one playing and one fading in, advanced one 60 Hz frame per iteration, against a
// plain loop that advances the same 2,000 times by the same step (the least any update must do).
// Items are components.

#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const int kUpdatedComponentCount = 1000;
const double kUpdateFrameStep = 1.0 / 60.0;

// Returns a value so that it can initialize a static local, which runs it once however often the
// library calls the benchmark function.
bool RegisterAnimationUpdateClasses()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(GameObject::kClassID, &GameObject::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Component::kClassID, &Component::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(AnimationClip::kClassID, &AnimationClip::RegisterClass,
                                            &AnimationClip::InitializeClass, nullptr);
    Object::RegisterClassLifecycleCallbacks(Animation::kClassID, &Animation::RegisterClass, &Animation::InitializeClass,
                                            nullptr);
    Object::BuildClassRegistry();
    Animation::InitializeClass();
    return true;
}

// The clip gets no curves, which leaves an update nothing to sample.
AnimationClip* MakeLoopingClip(const char* name)
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    clip->SetName(name);
    clip->SetWrapMode(kWrapModeLoop);
    clip->ClipWasModified();
    return clip;
}

void BM_UpdateAnimationOfComponents(benchmark::State& state)
{
    static const bool s_Registered = RegisterAnimationUpdateClasses();
    (void)s_Registered;
    // Both clips are shared by all components, so they are made first and deleted after the last
    // component.
    AnimationClip* walk = MakeLoopingClip("Walk");
    AnimationClip* run = MakeLoopingClip("Run");
    std::vector<Animation*> animations;
    for (int i = 0; i < kUpdatedComponentCount; ++i)
    {
        Animation* animation = static_cast<Animation*>(CreateObjectOfClass(Animation::kClassID));
        // The components are never added to a game object; UpdateAnimation is called on them
        // directly.
        animation->SetClips({PPtr<AnimationClip>(walk), PPtr<AnimationClip>(run)});
        // Walk starts first and Run is then blended in beside it. At a sixtieth of a second per
        // iteration, the fade would need 60 billion iterations to finish.
        animation->Play("Walk", Animation::kReplaceLayer);
        // A fade far too long to end while measured.
        animation->Blend("Run", 1.0f, 1.0e9f);
        animations.push_back(animation);
    }
    double time = 0.0;
    for (auto _ : state)
    {
        // The clock carries on across iterations because UpdateAnimation is given the running
        // time. Passing the same time again would leave nothing to advance.
        time += kUpdateFrameStep;
        for (Animation* animation : animations)
            animation->UpdateAnimation(time);
    }
    state.SetItemsProcessed(state.iterations() * kUpdatedComponentCount);
    for (Animation* animation : animations)
        DeleteObject(animation);
    DeleteObject(run);
    DeleteObject(walk);
}
BENCHMARK(BM_UpdateAnimationOfComponents)->Unit(benchmark::kMicrosecond);

void BM_AdvanceTheSameTimes(benchmark::State& state)
{
    // Two times per component, 2,000 in one contiguous block, with no wrapping, fading or state
    // lookup.
    std::vector<double> times(static_cast<size_t>(kUpdatedComponentCount) * 2, 0.0);
    for (auto _ : state)
    {
        for (double& time : times)
            time += kUpdateFrameStep;
        // Makes the compiler store the times in each iteration; otherwise it could merge the
        // additions of several iterations or drop them.
        benchmark::DoNotOptimize(times.data());
        benchmark::ClobberMemory();
    }
    // Counts components, not times, so that the rate compares directly with
    // BM_UpdateAnimationOfComponents; one item here is two additions.
    state.SetItemsProcessed(state.iterations() * kUpdatedComponentCount);
}
BENCHMARK(BM_AdvanceTheSameTimes)->Unit(benchmark::kMicrosecond);
} // namespace
