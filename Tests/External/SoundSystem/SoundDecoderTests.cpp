// Each decoder through createSound and the manual output, against the PCM it was made from: the
// containers of plain PCM exactly, Ogg Vorbis and MP3 within their codecs' error; the kinds of
// sound (decoded, compressed, streamed, caller-fed); and outside bytes that must be refused.

#include "External/SoundSystem/SoundDecoder.h"
#include "External/SoundSystem/SoundSystem.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <random>

using namespace SoundFixtures;

// The largest single allocation, so a test can tell a header's claim from the bytes behind it. The
// replacement pair takes its memory from malloc, which the compiler cannot see matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace
{
// Atomic because operator new can be called from any thread while a test is measuring.
std::atomic<size_t> g_LargestAllocation{0};
// Off except around the call being measured, so the test's own buffers do not count.
std::atomic<bool> g_TrackAllocations{false};
} // namespace

// Replaces the allocator of the whole test program, not just of this file. The standard new[]
// calls it too, so vectors and arrays are measured, while direct calls to malloc are not. It must
// not allocate through new itself, or it would call itself without end.
void* operator new(size_t size)
{
    if (g_TrackAllocations.load(std::memory_order_relaxed))
    {
        size_t seen = g_LargestAllocation.load();
        // Raises the maximum without a lock. A failed exchange puts the current maximum into seen,
        // so the loop ends once this size is stored or another thread has stored one at least as
        // large.
        while (size > seen && !g_LargestAllocation.compare_exchange_weak(seen, size))
        {
        }
    }
    // malloc(0) may return null, which would look like running out of memory, while new must give
    // a real pointer even for size zero.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}
// Memory from the replaced new came from malloc, so both forms of delete must hand it to free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace
{
// Panned hard left, a mono sound reaches the left output whole: sample for sample what it decoded.
std::vector<float> PlayToEnd(ManualSystem& system, SoundLayer::Sound* sound, uint32_t frames, float frequency = 0.0f)
{
    SoundLayer::Channel* channel = nullptr;
    // Started paused, so that the pan and the rate are in place before the first frame is mixed.
    // Otherwise the first samples could come out at the centre gain.
    EXPECT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, true, &channel));
    // Zero means the sound keeps its own rate.
    if (frequency != 0.0f)
        channel->setFrequency(frequency);
    channel->setPan(-1.0f);
    channel->setPaused(false);
    // The result is interleaved stereo: frame i has its left sample at i * 2 and its right one at
    // i * 2 + 1.
    return system.Mix(frames);
}

// Signal-to-error ratio in dB of decoded against source, at the lag (0..maxLag) that fits best.
double SignalToErrorDecibels(const std::vector<float>& source, const std::vector<float>& decoded, size_t count,
                             size_t maxLag)
{
    // Starts below any ratio a real signal gives, so the first lag tried replaces it.
    double best = -1e9;
    for (size_t lag = 0; lag <= maxLag; ++lag)
    {
        double signal = 0, error = 0;
        // The source must hold at least count samples. The decoded side may be shorter, in which
        // case the sums cover just the part where both exist.
        for (size_t i = 0; i < count && i + lag < decoded.size(); ++i)
        {
            signal += source[i] * source[i];
            double e = decoded[i + lag] - source[i];
            error += e * e;
        }
        // A ratio of 100 to 1 in energy is 20 dB. The floor of 1e-20 keeps an exact match from
        // dividing by zero and turns it into a very high ratio instead.
        best = std::max(best, 10.0 * std::log10(signal / std::max(error, 1e-20)));
    }
    return best;
}
} // namespace

TEST(SoundDecoders, PlainPCMContainersPlayExactly)
{
    const int frames = 2000;
    std::vector<int16_t> tone = MakeSine16(440.0, 48000, 1, frames, 0.7);
    std::vector<float> expected = ToFloat(tone);
    // The same tone in every width the readers take; 8-bit keeps only the top byte.
    std::vector<uint8_t> pcm8(frames), pcm24(frames * 3), pcm32(frames * 4), pcmFloat(frames * 4);
    std::vector<float> expected8(frames);
    for (int i = 0; i < frames; ++i)
    {
        // A sample of 0x1234 keeps 0x12, which is 18: it is stored as 146 and expected back as 18
        // / 128.
        int8_t top = static_cast<int8_t>(tone[i] >> 8);
        pcm8[i] = static_cast<uint8_t>(top + 128);
        expected8[i] = top / 128.0f;
        // The 16-bit sample fills the upper two of three bytes, so it stands for the same fraction
        // of full scale and must decode to the same float. Multiplying works for negative samples
        // too. Copying the first three bytes of the integer relies on a little-endian machine.
        int32_t v24 = tone[i] * 256;
        std::memcpy(&pcm24[i * 3], &v24, 3);
        int32_t v32 = tone[i] * 65536;
        std::memcpy(&pcm32[i * 4], &v32, 4);
        std::memcpy(&pcmFloat[i * 4], &expected[i], 4);
    }
    std::vector<uint8_t> rawBytes(reinterpret_cast<const uint8_t*>(tone.data()),
                                  reinterpret_cast<const uint8_t*>(tone.data()) + frames * 2);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        // Points at the two vectors above, which outlive the table.
        const std::vector<float>* expected;
        SoundType type;
    } cases[] = {
        {"WAV 16", MakeWav16(tone, 1, 48000), &expected, kSoundTypeWav},
        {"WAV 8", WrapWav(pcm8.data(), frames, 1, 48000, 8), &expected8, kSoundTypeWav},
        {"WAV 24", WrapWav(pcm24.data(), frames * 3, 1, 48000, 24), &expected, kSoundTypeWav},
        {"WAV 32", WrapWav(pcm32.data(), frames * 4, 1, 48000, 32), &expected, kSoundTypeWav},
        {"WAV float", WrapWav(pcmFloat.data(), frames * 4, 1, 48000, 32, 3), &expected, kSoundTypeWav},
        {"AIFF 16", MakeAiff16(tone, 1, 48000), &expected, kSoundTypeAiff},
        {"raw 16", rawBytes, &expected, kSoundTypeRaw},
    };
    for (const Case& c : cases)
    {
        ManualSystem system;
        SoundLayer::Sound* sound = nullptr;
        SoundCreateInfo exinfo;
        std::memset(&exinfo, 0, sizeof(exinfo));
        exinfo.cbsize = kSoundCreateInfoSize;
        exinfo.length = static_cast<unsigned int>(c.bytes.size());
        exinfo.numchannels = 1;
        exinfo.defaultfrequency = 48000;
        // Each row is handed this 16-bit format, the 8-bit, 24-bit and float files included. Just
        // the raw row depends on it; the others must go by their own headers, or their samples
        // would come out wrong.
        exinfo.format = kSoundFormatPcm16;
        SoundMode mode = kSoundOpenMemory | kSound2D | (c.type == kSoundTypeRaw ? kSoundOpenRaw : 0);
        ASSERT_EQ(kSoundOK, system->createSound(reinterpret_cast<const char*>(c.bytes.data()), mode, &exinfo, &sound))
            << c.name;
        SoundType type;
        int channels = 0;
        ASSERT_EQ(kSoundOK, sound->getFormat(&type, nullptr, &channels, nullptr));
        EXPECT_EQ(c.type, type) << c.name;
        unsigned int length = 0;
        ASSERT_EQ(kSoundOK, sound->getLength(&length, kSoundTimeUnitPcm));
        EXPECT_EQ(static_cast<unsigned int>(frames), length) << c.name;
        // The extra 100 frames run past the end, where the left output must be exactly zero.
        std::vector<float> out = PlayToEnd(system, sound, frames + 100);
        // Equality can be exact: dividing 8-bit or 16-bit samples by a power of two loses nothing
        // in a float, and full left pan leaves them at full gain.
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ((*c.expected)[i], out[i * 2]) << c.name << " frame " << i;
        EXPECT_EQ(0.0f, out[frames * 2]) << c.name << ": plays past its end";
    }
}

TEST(SoundDecoders, PitchResamplesAtTheSignedRate)
{
    ManualSystem system;
    std::vector<int16_t> tone = MakeSine16(500.0, 48000, 1, 48000, 0.5);
    SoundLayer::Sound* sound = nullptr;
    ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(tone, 1, 48000), kSound2D, &sound));
    struct Case
    {
        float frequency;
        double expectedTone;
    } cases[] = {{48000.0f, 500.0}, {96000.0f, 1000.0}, {24000.0f, 250.0}, {36000.0f, 375.0}};
    // The tone scales with the rate: 36000 / 48000 of 500 Hz is 375 Hz.
    for (const Case& c : cases)
    {
        std::vector<float> out = Left(PlayToEnd(system, sound, 12000, c.frequency));
        EXPECT_NEAR(c.expectedTone, EstimateFrequency(out, 48000), 1.0) << c.frequency;
        // At 24000 Hz the 12000 frames just mixed use up 6000 of the 48000 source frames. The
        // 42000 left need 84000 more output frames, so 96000 is enough, and the next case does not
        // hear this one underneath.
        system.Mix(96000); // let it end
    }

    // A negative rate on a looping sound plays it backwards from where it stands.
    SoundLayer::Channel* channel = nullptr;
    // Paused until mode, position and rate are set, so that the first frame mixed is source frame
    // 1000.
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, true, &channel));
    ASSERT_EQ(kSoundOK, channel->setMode(kSoundLoopNormal));
    ASSERT_EQ(kSoundOK, channel->setPosition(1000, kSoundTimeUnitPcm));
    ASSERT_EQ(kSoundOK, channel->setFrequency(-48000.0f));
    ASSERT_EQ(kSoundOK, channel->setPan(-1.0f));
    ASSERT_EQ(kSoundOK, channel->setPaused(false));
    std::vector<float> out = system.Mix(8);
    // The source frames heard are 1000, 999 and so on down to 993.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tone[1000 - i] / 32768.0f, out[i * 2]) << i;
}

TEST(SoundDecoders, OggVorbisAndMpegMatchTheirSourceWithinCodecError)
{
    const int frames = 48000;
    // One cycle is 1200 frames. With no lag allowed in the comparison, a shift of about 19 frames
    // would alone bring the ratio down to 20 dB, so a decoder that leaves the encoder's delay in
    // front would show up here.
    std::vector<int16_t> tone = MakeSine16(40.0, 48000, 1, frames, 0.5);
    std::vector<float> source = ToFloat(tone);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        SoundType type;
        double minimumDecibels;
        size_t maxLag;
    } cases[] = {
        {"Ogg Vorbis", EncodeOggVorbis(source, 1, 48000), kSoundTypeOggVorbis, 25.0, 0},
        {"MP3", EncodeMp3(tone, 1, 48000), kSoundTypeMpeg, 20.0, 0},
    };
    for (const Case& c : cases)
    {
        // The three kinds of sound decode the same bytes the same way.
        const SoundMode modes[] = {kSound2D, kSound2D | kSoundCreateCompressedSample, kSound2D | kSoundCreateStream};
        // Holds what the first mode gave. The other two must match it sample for sample, a
        // stricter test than the one against the source.
        std::vector<float> first;
        for (SoundMode mode : modes)
        {
            ManualSystem system;
            SoundLayer::Sound* sound = nullptr;
            ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), c.bytes, mode, &sound)) << c.name;
            SoundType type;
            int channels = 0;
            ASSERT_EQ(kSoundOK, sound->getFormat(&type, nullptr, &channels, nullptr));
            EXPECT_EQ(c.type, type);
            EXPECT_EQ(1, channels);
            float frequency = 0;
            ASSERT_EQ(kSoundOK, sound->getDefaults(&frequency, nullptr, nullptr, nullptr));
            EXPECT_EQ(48000.0f, frequency);
            unsigned int length = 0;
            ASSERT_EQ(kSoundOK, sound->getLength(&length, kSoundTimeUnitPcm));
            // One MPEG-1 Layer III frame is 1152 samples, so the length may be off by that much.
            EXPECT_NEAR(frames, static_cast<double>(length), 1152.0) << c.name;
            std::vector<float> out = Left(PlayToEnd(system, sound, frames));
            // The last 2000 frames are left out, so a difference in how the codecs finish the
            // sound does not count against them.
            double decibels = SignalToErrorDecibels(source, out, frames - 2000, c.maxLag);
            EXPECT_GT(decibels, c.minimumDecibels) << c.name << " mode " << mode;
            if (first.empty())
                first = out;
            else
                EXPECT_EQ(first, out) << c.name << " mode " << mode;
        }
    }
}

TEST(SoundDecoders, TrackerModuleRendersAtTheMixRate)
{
    ManualSystem system;
    SoundLayer::Sound* sound = nullptr;
    ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), WriteTrackerModule(), kSound2D, &sound));
    SoundType type;
    int channels = 0;
    ASSERT_EQ(kSoundOK, sound->getFormat(&type, nullptr, &channels, nullptr));
    EXPECT_EQ(kSoundTypeMod, type);
    EXPECT_EQ(2, channels);
    unsigned int milliseconds = 0;
    ASSERT_EQ(kSoundOK, sound->getLength(&milliseconds, kSoundTimeUnitMs));
    EXPECT_NEAR(1920.0, milliseconds, 30.0);
    std::vector<float> out = Left(PlayToEnd(system, sound, 24000));
    // Skips the first 4800 frames, a tenth of a second, and requires sound after that, since a
    // silent module would make the frequency estimate below worthless.
    EXPECT_GT(RootMeanSquare(out, 4800, 9600), 0.01);
    // One 32-byte cycle at period 428: the Amiga clock over twice the period, over 32.
    EXPECT_NEAR(7093789.2 / (2 * 428) / 32, EstimateFrequency(std::vector<float>(out.begin() + 4800, out.end()), 48000),
                3.0);
}

namespace
{
// What FeedPCM keeps between calls. The test owns it, so it must outlive the sound that points to
// it.
struct FeedState
{
    int notReadyAnswers = 0;
    int calls = 0;
    // Starts at 100 rather than 0, so the first sample fed can be told from silence.
    int16_t next = 100;
};

// Hands out a rising count of samples. While refusals remain it writes nothing and leaves the
// count alone, so the mixer gets the same next sample however often it had to ask.
SoundResult FeedPCM(SoundObject* sound, void* data, unsigned int datalen)
{
    void* user = nullptr;
    // The callback receives the plain object type, so it is cast back to the class before it can
    // give up the state set as userdata.
    reinterpret_cast<SoundLayer::Sound*>(sound)->getUserData(&user);
    FeedState* state = static_cast<FeedState*>(user);
    ++state->calls;
    if (state->notReadyAnswers > 0)
    {
        --state->notReadyAnswers;
        return kSoundErrNotReady;
    }
    int16_t* samples = static_cast<int16_t*>(data);
    // The length is in bytes and a sample takes two, so 512 bytes are 256 samples.
    for (unsigned int i = 0; i < datalen / 2; ++i)
        samples[i] = state->next++;
    return kSoundOK;
}
} // namespace

TEST(SoundDecoders, CallerFedStreamWaitsSilentlyWhileItsCallbackIsNotReady)
{
    ManualSystem system;
    FeedState state;
    // Three refusals for the three silent blocks below: creating the sound must not use one up,
    // and each block must use one.
    state.notReadyAnswers = 3;
    SoundCreateInfo exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = kSoundCreateInfoSize;
    // The largest length stands for a stream without an end, and getLength must give it back
    // unchanged.
    exinfo.length = 0xFFFFFFFFu;
    exinfo.decodebuffersize = 256;
    exinfo.format = kSoundFormatPcm16;
    exinfo.defaultfrequency = 48000;
    exinfo.numchannels = 1;
    exinfo.pcmreadcallback = FeedPCM;
    exinfo.userdata = &state;
    SoundLayer::Sound* sound = nullptr;
    ASSERT_EQ(kSoundOK, system->createSound(nullptr, kSoundOpenUser | kSoundCreateStream | kSound2D, &exinfo, &sound));
    unsigned int length = 0;
    ASSERT_EQ(kSoundOK, sound->getLength(&length, kSoundTimeUnitPcm));
    EXPECT_EQ(0xFFFFFFFFu, length);
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    for (int block = 0; block < 3; ++block)
    {
        std::vector<float> out = system.Mix(64);
        // The 128 floats are the block's 64 frames for both ears.
        EXPECT_EQ(0.0, RootMeanSquare(out, 0, 128)) << "block " << block;
        // Starts at 1, so a getPosition that reported success without writing would fail the check
        // for zero.
        unsigned int position = 1;
        ASSERT_EQ(kSoundOK, channel->getPosition(&position, kSoundTimeUnitPcm));
        EXPECT_EQ(0u, position) << "a stream that is not ready does not move on";
    }
    std::vector<float> out = system.Mix(64);
    // The first sample fed is 100 and the next 101. The stream is not panned, so each arrives at
    // the centre gain; the left ear's samples stand at 0 and 2.
    EXPECT_EQ(100.0f / 32768.0f * kMonoCentreGain, out[0]) << "nothing fed before was lost";
    EXPECT_EQ(101.0f / 32768.0f * kMonoCentreGain, out[2]);
}

namespace
{
// Stands for a file still being fetched. The test raises available by hand, and the callbacks
// below share this one object, read position included, so it serves one open sound at a time.
struct Download
{
    std::vector<uint8_t> bytes;
    // How many of the bytes have arrived, counted from the start. At zero, opening answers that it
    // is not ready.
    uint32_t available = 0;
    uint32_t position = 0;
};

SoundResult OpenDownload(const char* name, int, unsigned int* filesize, void** handle, void** userdata)
{
    // The name is no path but the address of the Download, passed through createSound as text.
    // Opening hands the same address on as the handle, and reports the full size rather than the
    // part that has arrived.
    Download* download = reinterpret_cast<Download*>(const_cast<char*>(name));
    if (download->available == 0)
        return kSoundErrNotReady;
    *filesize = static_cast<unsigned int>(download->bytes.size());
    *handle = download;
    *userdata = nullptr;
    return kSoundOK;
}
// Nothing to free, as the test owns the Download.
SoundResult CloseDownload(void*, void*) { return kSoundOK; }
SoundResult ReadDownload(void* handle, void* buffer, unsigned int size, unsigned int* read, void*)
{
    Download* download = static_cast<Download*>(handle);
    // A seek may go beyond what has arrived. Answering here also keeps the unsigned subtraction
    // below from wrapping round to a huge count.
    if (download->position > download->available)
        return kSoundErrNotReady;
    // With 100 bytes available and the position at 90, a request for 64 copies 10, moves to 100
    // and answers end of file. The next request copies none and answers the same.
    unsigned int n = std::min(size, download->available - download->position);
    std::memcpy(buffer, download->bytes.data() + download->position, n);
    download->position += n;
    *read = n;
    return n < size ? kSoundErrFileEof : kSoundOK;
}
SoundResult SeekDownload(void* handle, unsigned int position, void*)
{
    Download* download = static_cast<Download*>(handle);
    // The position just after the last byte is allowed, one further is not. What has arrived so
    // far plays no part here; ReadDownload deals with that.
    if (position > download->bytes.size())
        return kSoundErrFileCouldNotSeek;
    download->position = position;
    return kSoundOK;
}
} // namespace

TEST(SoundDecoders, FileCallbacksThatAreNotReadyRefuseTheSoundUntilTheBytesCome)
{
    ManualSystem system;
    Download download;
    std::vector<int16_t> tone = MakeSine16(440.0, 48000, 1, 4800);
    download.bytes = EncodeOggVorbis(ToFloat(tone), 1, 48000);
    SoundCreateInfo exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = kSoundCreateInfoSize;
    exinfo.suggestedsoundtype = kSoundTypeOggVorbis;
    exinfo.useropen = OpenDownload;
    exinfo.userclose = CloseDownload;
    exinfo.userread = ReadDownload;
    exinfo.userseek = SeekDownload;
    SoundLayer::Sound* sound = nullptr;
    // Both attempts use the same object, so the second sees the bytes that have come in between.
    const char* name = reinterpret_cast<const char*>(&download);
    // Nothing is available, so the open callback refuses, and its own code must come out of
    // createSound rather than a general error.
    EXPECT_EQ(kSoundErrNotReady, system->createSound(name, kSoundCreateStream | kSound2D, &exinfo, &sound));
    download.available = static_cast<uint32_t>(download.bytes.size());
    ASSERT_EQ(kSoundOK, system->createSound(name, kSoundCreateStream | kSound2D, &exinfo, &sound));
    std::vector<float> out = Left(PlayToEnd(system, sound, 4800));
    // Compares 4000 of the 4800 frames with no lag, leaving out the end of the sound.
    EXPECT_GT(SignalToErrorDecibels(ToFloat(tone), out, 4000, 0), 20.0);
}

TEST(SoundDecoders, OutsideBytesThatDoNotDecodeAreRefusedWithAnErrorCode)
{
    std::vector<int16_t> tone = MakeSine16(440.0, 48000, 1, 1000);
    std::vector<uint8_t> wav = MakeWav16(tone, 1, 48000);
    // Works on a copy and writes the value low byte first, as WAV stores it. AIFF sizes are stored
    // high byte first, so its row gives the value reversed: 0xF0FFFF7F is written as 7F FF FF F0,
    // which AIFF reads as 0x7FFFFFF0.
    auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    // A fixed seed, and a generator whose sequence the standard lays down, give the same garbage
    // on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> garbage(4096);
    for (uint8_t& b : garbage)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> oggHeadThenGarbage = garbage;
    // The four letters that open an Ogg page get the bytes past recognition, so that the refusal
    // has to come from reading the page itself.
    std::memcpy(oggHeadThenGarbage.data(), "OggS", 4);
    std::vector<uint8_t> ogg = EncodeOggVorbis(ToFloat(tone), 1, 48000);
    // The first page of a Vorbis stream takes 58 bytes, so 60 end just inside the second page,
    // before the remaining headers.
    std::vector<uint8_t> truncatedOgg(ogg.begin(), ogg.begin() + 60);
    std::vector<uint8_t> mp3 = EncodeMp3(tone, 1, 48000);
    // An MPEG frame header takes four bytes, so three cannot hold one.
    std::vector<uint8_t> mp3Head(mp3.begin(), mp3.begin() + 3);
    std::vector<uint8_t> module = WriteTrackerModule();
    std::vector<uint8_t> moduleCutInItsHeader(module.begin(), module.begin() + 600);
    std::vector<uint8_t> aiff = MakeAiff16(tone, 1, 48000);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        SoundType suggested;
    } cases[] = {
        {"WAV data chunk past the data", patched(wav, 40, 0x7FFFFFF0u, 4), kSoundTypeWav},
        {"WAV fmt chunk past the data", patched(wav, 16, 0x7FFFFFF0u, 4), kSoundTypeWav},
        {"WAV zero channels", patched(wav, 22, 0, 2), kSoundTypeWav},
        {"WAV zero rate", patched(wav, 24, 0, 4), kSoundTypeWav},
        {"WAV ADPCM", patched(wav, 20, 2, 2), kSoundTypeWav},
        {"AIFF zero channels", patched(aiff, 20, 0, 2), kSoundTypeAiff},
        {"AIFF sound chunk past the data", patched(aiff, 42, 0xF0FFFF7Fu, 4), kSoundTypeAiff},
        {"garbage as Ogg", garbage, kSoundTypeOggVorbis},
        {"garbage as MPEG", garbage, kSoundTypeMpeg},
        {"garbage as a module", garbage, kSoundTypeMod},
        {"garbage of no type", garbage, kSoundTypeUnknown},
        {"Ogg capture pattern, then garbage", oggHeadThenGarbage, kSoundTypeUnknown},
        {"Ogg cut in its headers", truncatedOgg, kSoundTypeOggVorbis},
        {"MP3 cut to three bytes", mp3Head, kSoundTypeMpeg},
        {"module cut inside its header", moduleCutInItsHeader, kSoundTypeMod},
        {"GCADPCM", wav, kSoundTypeGcadpcm},
        {"XMA", wav, kSoundTypeXma},
    };
    for (const Case& c : cases)
    {
        const SoundMode modes[] = {kSound2D, kSound2D | kSoundCreateCompressedSample, kSound2D | kSoundCreateStream};
        for (SoundMode mode : modes)
        {
            ManualSystem system;
            // Starts as a pointer that is not null and is not used as a sound, so the null check
            // below shows that the failed call cleared it.
            SoundLayer::Sound* sound = reinterpret_cast<SoundLayer::Sound*>(&system);
            g_LargestAllocation = 0;
            // Tracking covers the one call. The maximum was set back to zero just before, so each
            // row and mode is judged by itself.
            g_TrackAllocations = true;
            SoundResult result = CreateFromMemory(system.Get(), c.bytes, mode, &sound, c.suggested);
            g_TrackAllocations = false;
            EXPECT_NE(kSoundOK, result) << c.name << " mode " << mode;
            EXPECT_EQ(nullptr, sound) << c.name;
            // The code must be one the error table has a text for, not just any number other than
            // success.
            EXPECT_NE(std::string("Unknown error."), SoundErrorString(result)) << c.name;
            // The input is a few kilobytes and the patched sizes claim nearly 2 GiB. Staying under
            // 4 MiB shows that memory was not set aside on the strength of a header.
            EXPECT_LT(g_LargestAllocation.load(), size_t(4) << 20) << c.name << ": allocated by a declared size";
        }
    }

    // Raw data needs a format: zero channels or rate is refused.
    ManualSystem system;
    // The channel count is still zero from the memset on the first attempt. The second gives it
    // one channel and takes the rate away, so each refusal has its own cause.
    SoundCreateInfo exinfo;
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = kSoundCreateInfoSize;
    exinfo.length = static_cast<unsigned int>(wav.size());
    exinfo.format = kSoundFormatPcm16;
    SoundLayer::Sound* sound = nullptr;
    exinfo.defaultfrequency = 48000;
    EXPECT_EQ(kSoundErrFormat, system->createSound(reinterpret_cast<const char*>(wav.data()),
                                                   kSoundOpenMemory | kSoundOpenRaw, &exinfo, &sound));
    exinfo.numchannels = 1;
    exinfo.defaultfrequency = 0;
    EXPECT_EQ(kSoundErrFormat, system->createSound(reinterpret_cast<const char*>(wav.data()),
                                                   kSoundOpenMemory | kSoundOpenRaw, &exinfo, &sound));
}

// Sounds of three channels and more fold to stereo by their speakers: each channel alone, a tone
// among silent others, reaches the ears as its speaker says. Vorbis names its speakers by its
// fixed order, a WAV file by its channel mask (else the usual layout for its count).
TEST(SoundDecoders, EveryChannelReachesTheEarsOfItsSpeaker)
{
    // Two ears at this gain carry together the power of one at full gain, as 0.7071 squared is a
    // half.
    const float g = 0.7071f; // -3 dB
    struct Gains
    {
        float left, right;
    };
    enum Container
    {
        kVorbis,
        kWav,
        kWavWithMask
    };
    struct Case
    {
        const char* name;
        Container container;
        // Read for kWavWithMask alone. 0x3F sets the six lowest speaker bits; 0x700 sets back
        // centre, side left and side right, and the data's channels follow the bits from lowest to
        // highest.
        uint32_t mask;
        std::vector<Gains> gains; // one per channel, in the data's order
    } cases[] = {
        {"Vorbis L C R", kVorbis, 0, {{1, 0}, {g, g}, {0, 1}}},
        {"Vorbis quad", kVorbis, 0, {{1, 0}, {0, 1}, {g, 0}, {0, g}}},
        {"Vorbis 5.0", kVorbis, 0, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}}},
        {"Vorbis 5.1", kVorbis, 0, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}, {g, g}}},
        {"Vorbis 6.1", kVorbis, 0, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}, {g, g}, {g, g}}},
        {"Vorbis 7.1", kVorbis, 0, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}, {g, 0}, {0, g}, {g, g}}},
        {"WAV of three channels without a mask", kWav, 0, {{1, 0}, {0, 1}, {g, g}}},
        {"WAV 5.1 without a mask", kWav, 0, {{1, 0}, {0, 1}, {g, g}, {g, g}, {g, 0}, {0, g}}},
        {"WAV 5.1 by its mask", kWavWithMask, 0x3F, {{1, 0}, {0, 1}, {g, g}, {g, g}, {g, 0}, {0, g}}},
        {"WAV side pair, back centre by mask", kWavWithMask, 0x700, {{g, g}, {g, 0}, {0, g}}},
    };
    const int frames = 12000;
    for (const Case& c : cases)
    {
        // The number of gains sets the channel count, so a row cannot state one that disagrees
        // with its list.
        const int channels = static_cast<int>(c.gains.size());
        for (int lit = 0; lit < channels; ++lit)
        {
            SCOPED_TRACE(std::string(c.name) + ", channel " + std::to_string(lit));
            std::vector<int16_t> samples(static_cast<size_t>(frames) * channels, 0);
            // Low enough for the low-frequency channel, which the Vorbis encoder keeps below 120 Hz.
            const std::vector<int16_t> tone = MakeSine16(80.0, 48000, 1, frames, 0.5);
            // Interleaved data: with six channels and channel 3 lit, the tone's frame 2 goes to
            // index 2 * 6 + 3 = 15.
            for (int i = 0; i < frames; ++i)
                samples[static_cast<size_t>(i) * channels + lit] = tone[i];
            std::vector<uint8_t> bytes;
            if (c.container == kVorbis)
                bytes = EncodeOggVorbis(ToFloat(samples), channels, 48000, 1.0f);
            else if (c.container == kWav)
                bytes = MakeWav16(samples, channels, 48000);
            else
                bytes = MakeWavExtensible16(samples, channels, 48000, c.mask);
            // The lit channel's own level as it decodes (the codec's error is not the mixer's).
            SoundResult opened = kSoundOK;
            // Opens the bytes with the decoder alone, past the sound system, so no fold to stereo
            // has touched these samples.
            std::unique_ptr<SoundDecoder> decoder =
                OpenSoundDecoder(std::make_unique<MemorySoundByteSource>(std::make_shared<const std::vector<uint8_t>>(bytes)),
                                 SoundDecoderRequest(), &opened);
            ASSERT_NE(nullptr, decoder);
            std::vector<float> decoded(static_cast<size_t>(frames) * channels), litChannel;
            ASSERT_EQ(frames, decoder->Read(decoded.data(), frames));
            // Leaves out the first 2400 frames, 50 ms, just as the mixed output does below, so
            // both levels are taken over the same stretch of the tone.
            for (size_t i = 2400; i < static_cast<size_t>(frames); ++i)
                litChannel.push_back(decoded[i * channels + lit]);
            const double fullLevel = RootMeanSquare(litChannel, 0, litChannel.size());
            // A sine at half of full scale has a level of about 0.354. The later checks divide by
            // this, so a channel decoded as silence must stop the test here.
            ASSERT_GT(fullLevel, 0.3);
            ManualSystem system;
            SoundLayer::Sound* sound = nullptr;
            ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), bytes, kSound2D, &sound));
            SoundLayer::Channel* channel = nullptr;
            // Played without PlayToEnd, whose hard left pan would upset the balance between the
            // ears that is measured here.
            ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
            const std::vector<float> out = system.Mix(frames);
            // Past the codec's first block, per ear.
            std::vector<float> left, right;
            for (size_t i = 2400; i < static_cast<size_t>(frames); ++i)
            {
                left.push_back(out[i * 2]);
                right.push_back(out[i * 2 + 1]);
            }
            // Dividing by the decoded level leaves the gain of the fold alone: a centre channel
            // should give about 0.707 in both ears, a left one 1 and 0.
            EXPECT_NEAR(c.gains[lit].left, RootMeanSquare(left, 0, left.size()) / fullLevel, 0.03);
            EXPECT_NEAR(c.gains[lit].right, RootMeanSquare(right, 0, right.size()) / fullLevel, 0.03);
        }
    }
}

// Samples of a float WAV that are not finite numbers, or past full scale, reach the mix within the
// mixer's full scale: not-a-number as silence, everything else past it (infinities included) held
// to full scale of its sign; samples within it are untouched. Whether decoded at once or streamed.
TEST(SoundDecoders, NonFiniteAndOutsizedSamplesDecodeWithinFullScale)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float stored;
        float decoded;
    };
    const Case cases[] = {
        {0.25f, 0.25f},  {1.0f, 1.0f},   {-1.0f, -1.0f},  {inf, 1.0f},    {-inf, -1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {3e38f, 1.0f}, {-3e38f, -1.0f},
        {300.0f, 1.0f},  {1.0001f, 1.0f}, {-1.5f, -1.0f}, {0.5f, 0.5f},
    };
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    // One frame per case in a mono file, so case i is heard at output frame i.
    std::vector<float> samples;
    for (const Case& c : cases)
        samples.push_back(c.stored);
    // Size in bytes: 12 samples of four bytes are 48.
    const std::vector<uint8_t> wav = WrapWav(samples.data(), static_cast<uint32_t>(samples.size() * 4), 1, 48000, 32, 3);
    const SoundMode modes[] = {kSound2D, kSound2D | kSoundCreateStream};
    for (SoundMode mode : modes)
    {
        ManualSystem system;
        SoundLayer::Sound* sound = nullptr;
        ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), wav, mode, &sound));
        const std::vector<float> out = PlayToEnd(system, sound, 64);
        // The equality is exact, so samples within full scale must pass bit for bit and the others
        // must land on precisely 1, -1 or 0.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(cases[i].decoded, out[i * 2]) << "sample " << i << " mode " << mode;
    }
}

// A click of 3e38 in a float WAV, played through an echo that returns it at full strength, leaves
// the mix no louder than a full-scale click would: the echo repeats what the decoder held, never
// the stored value.
TEST(SoundDecoders, AnOutsizedClickThroughAnEchoStaysWithinFullScale)
{
    std::vector<float> click(4800, 0.0f);
    click[0] = 3e38f;
    const std::vector<uint8_t> wav = WrapWav(click.data(), static_cast<uint32_t>(click.size() * 4), 1, 48000, 32, 3);
    ManualSystem system;
    SoundLayer::DSP* echo = nullptr;
    ASSERT_EQ(kSoundOK, system->createDSPByType(kSoundDspTypeEcho, &echo));
    // A delay of 10 ms is 480 frames at 48 kHz, so the returns fall at frames 480, 960 and on,
    // well within the 4800 played. The ratio of 1 below keeps them from fading, so a stored 3e38
    // would come back at full size each time.
    ASSERT_EQ(kSoundOK, echo->setParameter(0, 10.0f));
    ASSERT_EQ(kSoundOK, echo->setParameter(1, 1.0f));
    SoundLayer::ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    ASSERT_EQ(kSoundOK, master->addDSP(echo, nullptr));
    SoundLayer::Sound* sound = nullptr;
    ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), wav, kSound2D, &sound));
    const std::vector<float> out = PlayToEnd(system, sound, 4800);
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // The lower bound guards against a decoder that silences the click, which would pass the upper
    // bound without trying it.
    EXPECT_GT(peak, 0.99f) << "the click is heard at full scale";
    EXPECT_LE(peak, 2.0f) << "the click and its echo at most";
}

// The type and format of a caller's record are read as the integers they are: codes outside the
// enumerations are unknown, so the readers recognise the bytes themselves, and a sound that needs
// its format from the record (raw or caller-fed PCM) is refused.
TEST(SoundDecoders, TypeAndFormatCodesOutsideTheEnumerationsAreUnknown)
{
    const std::vector<uint8_t> wav = MakeWav16(MakeSine16(440.0, 48000, 1, 480), 1, 48000);
    // One code far above the enumeration, one below zero, and the end marker itself, which must
    // not count as a type either.
    const int32_t codes[] = {1000, -5, kSoundTypeMax};
    for (int32_t code : codes)
    {
        SCOPED_TRACE(code);
        ManualSystem system;
        SoundCreateInfo exinfo;
        std::memset(&exinfo, 0, sizeof(exinfo));
        exinfo.cbsize = kSoundCreateInfoSize;
        exinfo.length = static_cast<unsigned int>(wav.size());
        exinfo.numchannels = 1;
        exinfo.defaultfrequency = 48000;
        // The bytes are copied in, so the record holds the exact integer without a cast to an
        // enumeration that has no such value.
        std::memcpy(&exinfo.suggestedsoundtype, &code, sizeof(code));
        std::memcpy(&exinfo.format, &code, sizeof(code));
        SoundLayer::Sound* sound = nullptr;
        // Neither the type nor the format is usable, yet the WAV header supplies both, so the
        // sound must open.
        ASSERT_EQ(kSoundOK, system->createSound(reinterpret_cast<const char*>(wav.data()), kSoundOpenMemory | kSound2D,
                                                &exinfo, &sound));
        SoundType type = kSoundTypeUnknown;
        ASSERT_EQ(kSoundOK, sound->getFormat(&type, nullptr, nullptr, nullptr));
        EXPECT_EQ(kSoundTypeWav, type);
        // Cleared so that the null check at the end speaks of the two refused calls and not of the
        // sound just opened.
        sound = nullptr;
        EXPECT_EQ(kSoundErrFormat, system->createSound(reinterpret_cast<const char*>(wav.data()),
                                                       kSoundOpenMemory | kSoundOpenRaw, &exinfo, &sound));
        // With a callback, a channel count and a rate in place, the format is what the caller-fed
        // sound lacks. Its refusal has a code of its own, unlike the raw sound's format error.
        exinfo.pcmreadcallback = [](SoundObject*, void*, unsigned int) { return kSoundOK; };
        EXPECT_EQ(kSoundErrInvalidParam, system->createSound(nullptr, kSoundOpenUser | kSoundCreateStream, &exinfo, &sound));
        EXPECT_EQ(nullptr, sound);
    }
}
