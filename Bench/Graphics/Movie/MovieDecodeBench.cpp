// What a movie frame costs the player loop. Decoding: the movie texture's update (packets through
// libtheora, then the Y'CbCr to ARGB32 conversion into the frame buffer with its border copies)
// against libtheora's decode and Y'CbCr output called directly on the same packets. Conversion:
// one frame's Y'CbCr to ARGB32 against memcpy of the frame's ARGB32 bytes. A whole movie with
// sound: 60 s of 320 x 240 pictures at 16 fps and a 44.1 kHz stereo tone played from start to end
// through the movie texture, its clip's queue and a channel on the sound system's manual output,
// against libtheora and libvorbis decoding the same packets directly. The movies are noise
// pictures written at set-up by the test encoder, so every frame is real decoding work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/TestMovieWriter.h"

namespace
{
bool IsSmokeTest()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

// A short loop of small pictures when the benchmarks only run as a smoke test.
int FrameCount()
{
    return IsSmokeTest() ? 2 : 16;
}

int Side(int64_t side)
{
    return IsSmokeTest() ? 16 : static_cast<int>(side);
}

// The movie with sound: a minute, or two seconds as a smoke test.
int SoundMovieSeconds()
{
    return IsSmokeTest() ? 2 : 60;
}

double s_Clock = 0.0;
AudioManager* s_AudioManager = nullptr;
double ReadClock()
{
    return s_Clock;
}

void SetUpEngine()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideGraphicsClasses();
    ProvideMovieClasses();
    ProvideAudioClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    static NullGfxDevice device;
    SetGfxDevice(&device);
    gGraphicsCaps.maxTextureSize = 4096;
    SetMovieRealtimeClock(&ReadClock);
    // The movie's sound plays on the manual output, mixed as the benchmark says.
    AudioManager::SetOutputOverride(kSoundOutputTypeManual);
    s_AudioManager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
    GetGameManagerTable().managers[kAudioManagerSlot] = s_AudioManager;
    s_AudioManager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
}

const std::vector<uint8_t>& SoundMovie()
{
    static std::vector<uint8_t> movie;
    if (movie.empty())
    {
        TestMovieOptions options = FlatColourMovie(Side(320), Side(240), SoundMovieSeconds() * 16);
        options.noisePictures = true;
        options.audioChannels = 2;
        options.audioRate = 44100;
        options.audioSeconds = static_cast<float>(SoundMovieSeconds());
        movie = WriteTestMovie(options);
    }
    return movie;
}

const std::vector<uint8_t>& NoiseMovie(int width, int height)
{
    static std::map<int, std::vector<uint8_t>> movies;
    std::vector<uint8_t>& movie = movies[width * 100000 + height];
    if (movie.empty())
    {
        TestMovieOptions options = FlatColourMovie(width, height, FrameCount());
        options.noisePictures = true;
        movie = WriteTestMovie(options);
    }
    return movie;
}

void BM_MovieTextureDecode(benchmark::State& state)
{
    SetUpEngine();
    const std::vector<uint8_t>& movie = NoiseMovie(Side(state.range(0)), Side(state.range(1)));
    MovieTexture* texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
    texture->SetMovieData(movie.data(), movie.size());
    texture->SetLoop(true);
    texture->AwakeAfterLoad(0);
    texture->Play();
    int64_t frames = 0;
    for (auto _ : state)
    {
        // One frame's time a step: every step is due exactly one frame (the loop's rewind included).
        bool written = false;
        for (int attempt = 0; attempt < 4 && !written; ++attempt)
        {
            s_Clock += 1.0 / 16.0;
            written = texture->GetMoviePlayback().Update();
        }
        frames += written ? 1 : 0;
        benchmark::DoNotOptimize(texture->GetFrameBuffer());
    }
    state.SetItemsProcessed(frames);
    DeleteObject(texture);
}

// The whole movie with sound, from its start to its end, once per iteration: each step moves the
// clock a frame on, runs the audio manager's update, updates the texture (Theora packets decoded,
// the due picture converted into the frame buffer and uploaded; Vorbis packets decoded into the
// clip's queue) and mixes a frame's worth of output, which is what moves the movie's clock on
// while its sound plays.
void BM_MovieWithSoundPlayedThrough(benchmark::State& state)
{
    SetUpEngine();
    const std::vector<uint8_t>& movie = SoundMovie();
    const unsigned int kStepFrames = 48000 / 16;
    std::vector<float> mixed(static_cast<size_t>(kStepFrames) * 2);
    const int maxSteps = SoundMovieSeconds() * 16 * 2 + 64;
    int64_t pictures = 0;
    for (auto _ : state)
    {
        MovieTexture* texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
        AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        clip->ResetToDefaults();
        texture->SetAudioClip(clip);
        texture->SetMovieData(movie.data(), movie.size());
        texture->AwakeAfterLoad(0);
        SoundLayer::Channel* channel = clip->GetSound() != nullptr ? clip->CreateChannel() : nullptr;
        if (channel == nullptr)
        {
            state.SkipWithError("the movie's sound did not load");
            break;
        }
        texture->GetMoviePlayback().SetAudioChannel(channel);
        channel->setPaused(false);
        texture->Play();
        for (int step = 0; step < maxSteps && texture->IsPlaying(); ++step)
        {
            s_Clock += 1.0 / 16.0;
            s_AudioManager->Update();
            pictures += texture->GetMoviePlayback().Update() ? 1 : 0;
            s_AudioManager->GetSoundSystem()->mixManualOutput(mixed.data(), kStepFrames);
        }
        benchmark::DoNotOptimize(texture->GetFrameBuffer());
        texture->Stop();
        channel->stop();
        DeleteObject(texture);
        DeleteObject(clip);
    }
    state.counters["pictures"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
}

// The same movie's packets through the libraries alone: every Theora packet decoded and its
// planes asked for, every Vorbis packet decoded and its samples taken as floats.
void BM_LibrariesDecodeMovieWithSoundDirect(benchmark::State& state)
{
    const std::vector<uint8_t>& movie = SoundMovie();
    std::vector<ogg_packet> theora, vorbis;
    std::vector<std::vector<uint8_t>> bytes;
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(movie.size()));
        std::memcpy(buffer, movie.data(), movie.size());
        ogg_sync_wrote(&sync, static_cast<long>(movie.size()));
        ogg_stream_state streams[2];
        ogg_stream_init(&streams[0], 1);
        ogg_stream_init(&streams[1], 2);
        std::vector<std::pair<int, ogg_packet>> read;
        ogg_page page;
        while (ogg_sync_pageout(&sync, &page) > 0)
        {
            const int serial = ogg_page_serialno(&page);
            if (serial != 1 && serial != 2)
                continue;
            ogg_stream_state& stream = streams[serial - 1];
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&stream, &packet) > 0)
            {
                bytes.emplace_back(packet.packet, packet.packet + packet.bytes);
                read.push_back({serial, packet});
            }
        }
        // The copies hold the bytes once the streams are gone.
        for (size_t i = 0; i < read.size(); ++i)
        {
            read[i].second.packet = bytes[i].data();
            (read[i].first == 1 ? theora : vorbis).push_back(read[i].second);
        }
        ogg_stream_clear(&streams[0]);
        ogg_stream_clear(&streams[1]);
        ogg_sync_clear(&sync);
    }
    int64_t pictures = 0;
    for (auto _ : state)
    {
        th_info info;
        th_comment comment;
        th_setup_info* setup = nullptr;
        th_info_init(&info);
        th_comment_init(&comment);
        size_t next = 0;
        while (next < theora.size() && th_decode_headerin(&info, &comment, &setup, &theora[next]) > 0)
            ++next;
        th_dec_ctx* decoder = th_decode_alloc(&info, setup);
        for (; next < theora.size(); ++next)
        {
            ogg_int64_t granule = 0;
            if (th_decode_packetin(decoder, &theora[next], &granule) == 0)
            {
                th_ycbcr_buffer planes;
                th_decode_ycbcr_out(decoder, planes);
                benchmark::DoNotOptimize(planes[0].data);
                ++pictures;
            }
        }
        th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);

        vorbis_info vinfo;
        vorbis_comment vcomment;
        vorbis_info_init(&vinfo);
        vorbis_comment_init(&vcomment);
        for (size_t header = 0; header < 3 && header < vorbis.size(); ++header)
            vorbis_synthesis_headerin(&vinfo, &vcomment, &vorbis[header]);
        vorbis_dsp_state dsp;
        vorbis_block block;
        vorbis_synthesis_init(&dsp, &vinfo);
        vorbis_block_init(&dsp, &block);
        float sum = 0.0f;
        for (size_t i = 3; i < vorbis.size(); ++i)
        {
            if (vorbis_synthesis(&block, &vorbis[i]) == 0)
                vorbis_synthesis_blockin(&dsp, &block);
            float** pcm = nullptr;
            int samples = 0;
            while ((samples = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0)
            {
                sum += pcm[0][0];
                vorbis_synthesis_read(&dsp, samples);
            }
        }
        benchmark::DoNotOptimize(sum);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&vcomment);
        vorbis_info_clear(&vinfo);
    }
    state.counters["pictures"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
}

// The movie's Theora packets, in order, and the headers' decoder set-up.
struct TheoraPackets
{
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    std::vector<std::vector<uint8_t>> data;
    std::vector<ogg_int64_t> granules;
};

void ReadTheoraPackets(const std::vector<uint8_t>& movie, TheoraPackets& out)
{
    th_info_init(&out.info);
    th_comment_init(&out.comment);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(movie.size()));
    std::memcpy(buffer, movie.data(), movie.size());
    ogg_sync_wrote(&sync, static_cast<long>(movie.size()));
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_page page;
    ogg_packet packet;
    while (ogg_sync_pageout(&sync, &page) > 0)
    {
        if (ogg_page_serialno(&page) != 1)
            continue;
        ogg_stream_pagein(&stream, &page);
        while (ogg_stream_packetout(&stream, &packet) > 0)
        {
            if (th_packet_isheader(&packet))
            {
                th_decode_headerin(&out.info, &out.comment, &out.setup, &packet);
                continue;
            }
            out.data.emplace_back(packet.packet, packet.packet + packet.bytes);
            out.granules.push_back(packet.granulepos);
        }
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
}

void BM_LibtheoraDecodeDirect(benchmark::State& state)
{
    const std::vector<uint8_t>& movie = NoiseMovie(Side(state.range(0)), Side(state.range(1)));
    TheoraPackets packets;
    ReadTheoraPackets(movie, packets);
    th_dec_ctx* decoder = th_decode_alloc(&packets.info, packets.setup);
    size_t next = 0;
    for (auto _ : state)
    {
        if (next == packets.data.size())
        {
            // Back to the key frame at the start, as the looping movie does.
            th_decode_free(decoder);
            decoder = th_decode_alloc(&packets.info, packets.setup);
            next = 0;
        }
        ogg_packet packet = {};
        packet.packet = packets.data[next].data();
        packet.bytes = static_cast<long>(packets.data[next].size());
        packet.granulepos = packets.granules[next];
        packet.packetno = static_cast<ogg_int64_t>(next + 3);
        ++next;
        ogg_int64_t granule = 0;
        th_decode_packetin(decoder, &packet, &granule);
        th_ycbcr_buffer planes;
        th_decode_ycbcr_out(decoder, planes);
        benchmark::DoNotOptimize(planes[0].data);
    }
    state.SetItemsProcessed(state.iterations());
    th_decode_free(decoder);
    th_setup_free(packets.setup);
    th_comment_clear(&packets.comment);
    th_info_clear(&packets.info);
}

// A decoded-looking frame: noise luma, smooth chroma, in planes of 4:2:0.
struct Planes
{
    std::vector<uint8_t> y, u, v;
    th_ycbcr_buffer buffer;

    Planes(int width, int height) : y(static_cast<size_t>(width) * height), u(y.size() / 4), v(y.size() / 4)
    {
        uint32_t noise = 99;
        for (uint8_t& value : y)
        {
            noise = noise * 1664525u + 1013904223u;
            value = static_cast<uint8_t>(noise >> 24);
        }
        for (size_t i = 0; i < u.size(); ++i)
        {
            u[i] = static_cast<uint8_t>(i);
            v[i] = static_cast<uint8_t>(i * 3);
        }
        buffer[0] = {width, height, width, y.data()};
        buffer[1] = {width / 2, height / 2, width / 2, u.data()};
        buffer[2] = {width / 2, height / 2, width / 2, v.data()};
    }
};

void BM_ConvertYCbCrToARGB32(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Planes planes(width, height);
    std::vector<uint32_t> out(static_cast<size_t>(width + 1) * (height + 1));
    for (auto _ : state)
    {
        ConvertYCbCrToARGB32(planes.buffer, 0, 0, width, height, out.data(), width + 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(width) * height * 4);
}

void BM_MemcpyARGB32Frame(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * 4;
    std::vector<uint8_t> source(bytes, 7);
    std::vector<uint8_t> destination(bytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
} // namespace

BENCHMARK(BM_MovieTextureDecode)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtheoraDecodeDirect)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertYCbCrToARGB32)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyARGB32Frame)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieWithSoundPlayedThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrariesDecodeMovieWithSoundDirect)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
