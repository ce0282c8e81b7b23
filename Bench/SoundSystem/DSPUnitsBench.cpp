// Each built-in DSP unit on a stereo 48 kHz stream against a plain copy of the same buffer, and the
// 3D reverb with 16 zones morphing as the listener walks through them against the SFX reverb unit
// alone. "realtime" is seconds of 48 kHz stereo processed per second of work: the real-time factor
// of one core.
#include "External/SoundSystem/DSPEffect.h"
#include "External/SoundSystem/SoundReverbPresets.h"
#include "External/SoundSystem/SoundSystem.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace SoundFixtures;

namespace
{
const uint32_t kFrames = 48000;
const uint32_t kBlock = 512;
const SoundDspType kTypes[] = {kSoundDspTypeLowPass, kSoundDspTypeHighPass, kSoundDspTypeEcho,
                               kSoundDspTypeChorus,  kSoundDspTypeDistortion, kSoundDspTypeSfxReverb};
const char* const kNames[] = {"low-pass", "high-pass", "echo", "chorus", "distortion", "sfx-reverb"};

void SetRealtime(benchmark::State& state)
{
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / 48000.0, benchmark::Counter::kIsRate);
}

// One second of a stereo tone through the unit, in the mixer's blocks.
void BM_Unit(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(kNames[which]);
    std::unique_ptr<DSPEffect> effect = CreateDSPEffect(kTypes[which]);
    float parameters[DSPEffect::kMaxParameters];
    for (int i = 0; i < DSPEffect::kMaxParameters; ++i)
        parameters[i] = effect->DefaultParameter(i);
    if (kTypes[which] == kSoundDspTypeSfxReverb)
        parameters[1] = -1000.0f; // a room that is heard
    const std::vector<float> tone = ToFloat(MakeSine16(440.0, 48000, 2, kFrames));
    std::vector<float> buffer(tone.size());
    for (auto _ : state)
    {
        std::memcpy(buffer.data(), tone.data(), buffer.size() * sizeof(float));
        for (uint32_t at = 0; at < kFrames; at += kBlock)
            effect->Process(buffer.data() + at * 2, std::min(kBlock, kFrames - at), parameters);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetRealtime(state);
}
BENCHMARK(BM_Unit)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// The floor: the same second copied block by block with a gain.
void BM_PlainCopy(benchmark::State& state)
{
    const std::vector<float> tone = ToFloat(MakeSine16(440.0, 48000, 2, kFrames));
    std::vector<float> buffer(tone.size());
    for (auto _ : state)
    {
        std::memcpy(buffer.data(), tone.data(), buffer.size() * sizeof(float));
        for (uint32_t i = 0; i < kFrames * 2; ++i)
            buffer[i] *= 0.999f;
        benchmark::DoNotOptimize(buffer.data());
    }
    SetRealtime(state);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

// A tone on the manual output, with either an SFX reverb unit on the master group (0) or 16 3D
// reverbs of different presets in a row that the listener walks along, the system updated every
// block so the weights and the morph change all the time (1).
void BM_ReverbMix(benchmark::State& state)
{
    const bool zones = state.range(0) != 0;
    state.SetLabel(zones ? "16 zones morphing" : "sfx reverb unit alone");
    ManualSystem system;
    SoundLayer::Sound* sound = nullptr;
    CreateFromMemory(system.Get(), MakeWav16(MakeSine16(440.0, 48000, 1, 48000), 1, 48000), kSound2D | kSoundLoopNormal,
                     &sound);
    SoundLayer::Channel* channel = nullptr;
    system->playSound(kSoundChannelFree, sound, false, &channel);
    if (zones)
    {
        for (int i = 0; i < 16; ++i)
        {
            SoundLayer::Reverb* reverb = nullptr;
            system->createReverb(&reverb);
            const SoundVector position = {static_cast<float>(i) * 10.0f, 0.0f, 0.0f};
            reverb->set3DAttributes(&position, 5.0f, 15.0f);
            reverb->setProperties(GetSoundReverbPreset(1 + i));
        }
    }
    else
    {
        SoundLayer::ChannelGroup* master = nullptr;
        system->getMasterChannelGroup(&master);
        SoundLayer::DSP* unit = nullptr;
        system->createDSPByType(kSoundDspTypeSfxReverb, &unit);
        unit->setParameter(1, -1000.0f);
        master->addDSP(unit, nullptr);
    }
    std::vector<float> out(kBlock * 2);
    float walked = 0.0f;
    for (auto _ : state)
    {
        for (uint32_t at = 0; at < kFrames; at += kBlock)
        {
            if (zones)
            {
                walked = std::fmod(walked + 0.05f, 160.0f);
                const SoundVector listener = {walked, 0.0f, 0.0f};
                system->set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr);
                system->update();
            }
            system->mixManualOutput(out.data(), kBlock);
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetRealtime(state);
}
BENCHMARK(BM_ReverbMix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
