// The mixer's cost per voice, and decoding through createSound against the codec libraries called
// directly on the same bytes. "realtime" is seconds of 48 kHz stereo mixed per second of work: the
// real-time factor of one core; times the voice count, the voices one core keeps up with.
#include "External/SoundSystem/SoundReverbPresets.h"
#include "External/SoundSystem/SoundSystem.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>

using namespace SoundFixtures;

namespace
{
const uint32_t kMixFrames = 48000;

// Times mixing one second at 48 kHz on the system as set up, counting seconds mixed per second.
void MeasureMixing(benchmark::State& state, ManualSystem& system)
{
    system->update();
    std::vector<float> out(kMixFrames * 2);
    for (auto _ : state)
    {
        system->mixManualOutput(out.data(), kMixFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMixFrames / 48000.0, benchmark::Counter::kIsRate);
}

// voices playing a looping 44.1 kHz tone each (so every voice resamples), placed around the
// listener in 3D with a Doppler shift.
void BM_MixVoicesResampled3D(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    ManualSystem system(voices);
    SoundLayer::Sound* sound = nullptr;
    CreateFromMemory(system.Get(), MakeWav16(MakeSine16(440.0, 44100, 1, 44100), 1, 44100),
                     kSound3D | kSoundLoopNormal, &sound);
    for (int i = 0; i < voices; ++i)
    {
        SoundLayer::Channel* channel = nullptr;
        system->playSound(kSoundChannelFree, sound, false, &channel);
        float angle = 6.2831853f * i / voices;
        SoundVector position = {5.0f * std::cos(angle), 0.0f, 5.0f * std::sin(angle)};
        SoundVector velocity = {1.0f, 0.0f, 2.0f};
        channel->set3DAttributes(&position, &velocity);
        channel->set3DMinMaxDistance(1.0f, 100.0f);
    }
    MeasureMixing(state, system);
}
BENCHMARK(BM_MixVoicesResampled3D)->Arg(1)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);

// The floor: the same count of buffers, already at 48 kHz and panned, summed with a gain each.
void BM_SumPreResampledBuffers(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    std::vector<std::vector<float>> buffers(voices, ToFloat(MakeSine16(440.0, 48000, 2, kMixFrames)));
    std::vector<float> gains(voices * 2);
    for (int i = 0; i < voices * 2; ++i)
        gains[i] = 0.5f + 0.001f * i;
    std::vector<float> out(kMixFrames * 2);
    for (auto _ : state)
    {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < voices; ++v)
        {
            const float* in = buffers[v].data();
            float left = gains[v * 2], right = gains[v * 2 + 1];
            for (uint32_t i = 0; i < kMixFrames; ++i)
            {
                out[i * 2] += in[i * 2] * left;
                out[i * 2 + 1] += in[i * 2 + 1] * right;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMixFrames / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SumPreResampledBuffers)->Arg(1)->Arg(16)->Arg(64)->Arg(100)->Unit(benchmark::kMillisecond);

// 64 voices of a looping 48 kHz tone, panned across the field, mixed for one second of sound (the
// time per iteration is the cost of a second): plain (0), or through a low-pass unit on the master
// group at 1 kHz, as the listener's filter is, and inside a 3D reverb zone (1). The floor is
// BM_SumPreResampledBuffers/64, the same voices summed with a gain each.
void BM_MixVoicesThroughListenerLowPassAndReverbZone(benchmark::State& state)
{
    const bool filtered = state.range(0) != 0;
    state.SetLabel(filtered ? "low-pass and reverb zone" : "plain");
    const int kVoices = 64;
    ManualSystem system(kVoices);
    SoundLayer::Sound* sound = nullptr;
    CreateFromMemory(system.Get(), MakeWav16(MakeSine16(440.0, 48000, 1, 48000), 1, 48000), kSound2D | kSoundLoopNormal,
                     &sound);
    for (int i = 0; i < kVoices; ++i)
    {
        SoundLayer::Channel* channel = nullptr;
        system->playSound(kSoundChannelFree, sound, false, &channel);
        channel->setPan(-1.0f + 2.0f * i / (kVoices - 1));
    }
    if (filtered)
    {
        SoundLayer::ChannelGroup* master = nullptr;
        system->getMasterChannelGroup(&master);
        SoundLayer::DSP* lowPass = nullptr;
        system->createDSPByType(kSoundDspTypeLowPass, &lowPass);
        lowPass->setParameter(0, 1000.0f);
        master->addDSP(lowPass, nullptr);
        SoundLayer::Reverb* zone = nullptr;
        system->createReverb(&zone);
        const SoundVector centre = {0.0f, 0.0f, 0.0f};
        zone->set3DAttributes(&centre, 10.0f, 20.0f);
        zone->setProperties(GetSoundReverbPreset(1));
        const SoundVector listener = {0.0f, 0.0f, 0.0f};
        system->set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr);
    }
    MeasureMixing(state, system);
}
BENCHMARK(BM_MixVoicesThroughListenerLowPassAndReverbZone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Five seconds of stereo tone, encoded once for every decoding benchmark.
const std::vector<int16_t>& Tone()
{
    static const std::vector<int16_t> tone = MakeSine16(440.0, 48000, 2, 48000 * 5);
    return tone;
}
const std::vector<uint8_t>& OggBytes()
{
    static const std::vector<uint8_t> bytes = EncodeOggVorbis(ToFloat(Tone()), 2, 48000);
    return bytes;
}
const std::vector<uint8_t>& Mp3Bytes()
{
    static const std::vector<uint8_t> bytes = EncodeMp3(Tone(), 2, 48000);
    return bytes;
}

void DecodeThroughCreateSound(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    ManualSystem system;
    for (auto _ : state)
    {
        SoundLayer::Sound* sound = nullptr;
        if (CreateFromMemory(system.Get(), bytes, kSound2D, &sound) != kSoundOK)
        {
            state.SkipWithError("createSound failed");
            return;
        }
        sound->release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeOggThroughCreateSound(benchmark::State& state) { DecodeThroughCreateSound(state, OggBytes()); }
void BM_DecodeMp3ThroughCreateSound(benchmark::State& state) { DecodeThroughCreateSound(state, Mp3Bytes()); }

struct MemoryFile
{
    const std::vector<uint8_t>* bytes;
    size_t position;
};
size_t ReadMemory(void* destination, size_t size, size_t count, void* user)
{
    MemoryFile* file = static_cast<MemoryFile*>(user);
    size_t n = std::min(size * count, file->bytes->size() - file->position);
    std::memcpy(destination, file->bytes->data() + file->position, n);
    file->position += n;
    return size == 0 ? 0 : n / size;
}
int SeekMemory(void* user, ogg_int64_t offset, int whence)
{
    MemoryFile* file = static_cast<MemoryFile*>(user);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->bytes->size();
    if (base + offset < 0 || base + offset > static_cast<int64_t>(file->bytes->size()))
        return -1;
    file->position = static_cast<size_t>(base + offset);
    return 0;
}
long TellMemory(void* user) { return static_cast<long>(static_cast<MemoryFile*>(user)->position); }

// The library alone: every frame decoded to floats into a buffer of its own, as a decoded sample
// holds them.
void BM_DecodeOggWithVorbisfileDirectly(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = OggBytes();
    for (auto _ : state)
    {
        std::vector<float> pcm;
        MemoryFile file = {&bytes, 0};
        OggVorbis_File vorbis;
        ov_callbacks callbacks = {ReadMemory, SeekMemory, nullptr, TellMemory};
        ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks);
        int channels = ov_info(&vorbis, -1)->channels;
        for (;;)
        {
            float** channelData = nullptr;
            int section = 0;
            long frames = ov_read_float(&vorbis, &channelData, 4096, &section);
            if (frames <= 0)
                break;
            for (long f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    pcm.push_back(channelData[c][f]);
        }
        ov_clear(&vorbis);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeMp3WithMpg123Directly(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = Mp3Bytes();
    mpg123_init();
    std::vector<unsigned char> chunk(16384);
    for (auto _ : state)
    {
        std::vector<float> pcm;
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
        mpg123_open_feed(handle);
        mpg123_feed(handle, bytes.data(), bytes.size());
        for (;;)
        {
            size_t got = 0;
            int status = mpg123_read(handle, chunk.data(), chunk.size(), &got);
            const float* samples = reinterpret_cast<const float*>(chunk.data());
            pcm.insert(pcm.end(), samples, samples + got / sizeof(float));
            if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(handle);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_DecodeOggThroughCreateSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOggWithVorbisfileDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3ThroughCreateSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3WithMpg123Directly)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
