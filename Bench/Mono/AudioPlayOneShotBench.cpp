// What the script binding adds to AudioSource.PlayOneShot: a frame of 100 one-shots fired from a
// script loop, against the same 100 calls from C++, each frame ended as the player ends one (the
// audio manager's update) and the one-shots stopped so every frame starts from the same voices.
// The sound system mixes into memory (its manual output), so no device paces the run.
// The runtime is started once from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Bench/Mono/MonoBenchSupport.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int kCallsPerFrame = 100;
const int kRate = 48000;

// The runtime, the engine, an audio manager on the manual output, a source with a tenth of a
// second of tone, and the script's loop, for the whole run.
struct OneShotWorld
{
    bool ready = false;
    AudioManager* manager = nullptr;
    AudioSource* source = nullptr;
    AudioClip* clip = nullptr;
    MonoMethod* playOneShots = nullptr;

    OneShotWorld()
    {
        if (!ProvideAudioClasses() || !monobench::StartEngineFromDataFolder(QUARN_AUDIO_BENCH_DATA_FOLDER))
            return;
        AudioManager::SetOutputOverride(kSoundOutputTypeManual);
        manager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
        GetGameManagerTable().managers[kAudioManagerSlot] = manager;
        manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        if (manager->GetSoundSystem() == nullptr)
        {
            std::fprintf(stderr, "The sound system did not start\n");
            return;
        }
        clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        const std::vector<uint8_t> wav = SoundFixtures::MakeWav16(SoundFixtures::MakeSine16(440.0, kRate, 1, kRate / 10), 1, kRate);
        clip->SetAudioData(wav.data(), wav.size(), true, false, AudioClip::kDecompressOnLoad, kSoundTypeWav,
                           kSoundFormatPcm16);
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        gameObject->AddComponentInternal(static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform)));
        source = static_cast<AudioSource*>(CreateObjectOfClass(ClassID::AudioSource));
        gameObject->AddComponentInternal(source);
        source->SetPlayOnAwake(false);
        gameObject->Activate();

        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnAudioBench.dll");
        MonoClass* loops = image != nullptr ? mono_class_from_name(image, "QuarnAudioBench", "OneShotLoops") : nullptr;
        playOneShots = loops != nullptr ? mono_class_get_method_from_name(loops, "PlayOneShots", 3) : nullptr;
        if (playOneShots == nullptr)
        {
            std::fprintf(stderr, "QuarnAudioBench.dll lacks QuarnAudioBench.OneShotLoops.PlayOneShots\n");
            return;
        }
        ready = true;
    }

    bool RunScript(int calls)
    {
        void* arguments[] = {GetManagedWrapper(source), GetManagedWrapper(clip), &calls};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(playOneShots, nullptr, arguments, &exception);
        return exception == nullptr;
    }

    void EndFrame()
    {
        manager->Update();
        source->Stop();
    }
};

OneShotWorld& World()
{
    static OneShotWorld s_World;
    return s_World;
}

void BM_PlayOneShotFromScript(benchmark::State& state)
{
    OneShotWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the one-shot benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        if (!world.RunScript(kCallsPerFrame))
        {
            state.SkipWithError("the managed loop threw");
            return;
        }
        world.EndFrame();
    }
    monobench::ReportPerItem(state, "per_call", kCallsPerFrame);
}
BENCHMARK(BM_PlayOneShotFromScript)->UseRealTime();

void BM_PlayOneShotFromNative(benchmark::State& state)
{
    OneShotWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the one-shot benchmark's world could not be made");
        return;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerFrame; ++i)
            world.source->PlayOneShot(*world.clip, 0.5f);
        world.EndFrame();
    }
    monobench::ReportPerItem(state, "per_call", kCallsPerFrame);
}
BENCHMARK(BM_PlayOneShotFromNative)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
