// A movie's sound as a game hears it: an audio source plays the movie's clip, the movie feeds it
// PCM and follows its channel, and the sound system mixes on its manual output while the test steps
// the movie clock in lockstep with the mixed samples. What is heard is measured: the tone's pitch,
// where it starts against the first frame shown, that it goes on to the movie's end, and where each
// channel lands. Then in real time on SDL's disk driver: every frame shown, in order and in time
// with the sound, and a looping movie's sound without a sample dropped at the seam.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/RealtimeClock.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Graphics/Movie/MovieTestSupport.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"
#include "Tests/TestSupport/TemporaryFolder.h"

using namespace movietest;

namespace
{
const int kOutputRate = 48000;
// One player frame: 800 output samples, and the movie clock moves on as much.
const int kFrameSamples = 800;
const double kFrameSeconds = static_cast<double>(kFrameSamples) / kOutputRate;
const float kTone = 440.0f;

class MovieSoundTest : public MovieTest
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
        ASSERT_TRUE(ProvideAudioClasses());
    }

    void SetUp() override
    {
        MovieTest::SetUp();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        Object::RunClassInitializers();
        handler.BuildMessageTables();
        AudioManager::SetOutputOverride(m_OnTheDevice ? kSoundOutputTypeAutoDetect : kSoundOutputTypeManual);
        m_Manager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
        GetGameManagerTable().managers[kAudioManagerSlot] = m_Manager;
        m_Manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        ASSERT_NE(m_Manager->GetSoundSystem(), nullptr);
    }

    void TearDown() override
    {
        // The movie goes first (it cuts its link to the clip), then the source and the clip.
        for (MovieTexture* texture : m_Textures)
            DeleteObject(texture);
        m_Textures.clear();
        DeleteSourceAndClip();
        GetGameManagerTable().managers[kAudioManagerSlot] = nullptr;
        DeleteObject(m_Manager);
        AudioManager::SetOutputOverride(kSoundOutputTypeAutoDetect);
        Object::RunClassCleanups();
        GetMessageHandler().Cleanup();
        MovieTest::TearDown();
    }

    void DeleteSourceAndClip()
    {
        if (m_GameObject != nullptr)
        {
            DeleteObject(m_Source);
            DeleteObject(m_Transform);
            DeleteObject(m_GameObject);
        }
        m_GameObject = nullptr;
        if (m_Clip != nullptr)
            DeleteObject(m_Clip);
        m_Clip = nullptr;
    }

    // The movie with a clip of its own, loaded as a stored asset is, and a 2D source playing it.
    MovieTexture& NewMovieWithSound(const std::vector<uint8_t>& bytes, bool loop = false)
    {
        m_Clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
        m_Clip->ResetToDefaults();
        MovieTexture* texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
        m_Textures.push_back(texture);
        texture->SetMovieData(bytes.data(), bytes.size());
        texture->SetAudioClip(m_Clip);
        texture->SetLoop(loop);
        texture->AwakeAfterLoad(0);

        m_GameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        m_Transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        m_Transform->ResetToDefaults();
        m_GameObject->AddComponentInternal(m_Transform);
        m_Source = static_cast<AudioSource*>(CreateObjectOfClass(ClassID::AudioSource));
        m_GameObject->AddComponentInternal(m_Source);
        m_Source->SetPlayOnAwake(false);
        m_Source->SetAudioClip(m_Clip);
        m_GameObject->Activate();
        return *texture;
    }

    // One player frame: the audio update, the movie's update, then the frame's samples mixed
    // while the movie clock moves on as far. Answers whether a frame was shown.
    bool RunFrame(MovieTexture& texture)
    {
        m_Manager->Update();
        const bool shown = texture.GetMoviePlayback().Update();
        std::vector<float> out(static_cast<size_t>(kFrameSamples) * 2);
        EXPECT_EQ(kSoundOK, m_Manager->GetSoundSystem()->mixManualOutput(out.data(), kFrameSamples));
        m_Output.insert(m_Output.end(), out.begin(), out.end());
        Step(kFrameSeconds);
        return shown;
    }

    // The first output sample (per channel) louder than a quiet floor; -1 when silent throughout.
    long FirstAudibleSample(size_t from = 0) const
    {
        for (size_t i = from * 2; i < m_Output.size(); ++i)
            if (std::fabs(m_Output[i]) > 0.01f)
                return static_cast<long>(i / 2);
        return -1;
    }

    // The frames from `first` on, in which no 10 ms window is silent; -1 when one is.
    long AudibleFramesWithoutGaps(long first) const
    {
        const std::vector<float> left = SoundFixtures::Left(m_Output);
        const size_t window = kOutputRate / 100;
        size_t at = static_cast<size_t>(first);
        while (at + window <= left.size() && SoundFixtures::RootMeanSquare(left, at, window) > 0.01)
            at += window;
        return static_cast<long>(at) - first;
    }

    // The sound plays on the machine's device (SDL) instead of the manual output.
    bool m_OnTheDevice = false;
    AudioManager* m_Manager = nullptr;
    AudioClip* m_Clip = nullptr;
    GameObject* m_GameObject = nullptr;
    Transform* m_Transform = nullptr;
    AudioSource* m_Source = nullptr;
    std::vector<float> m_Output;
};

TestMovieOptions ToneMovie(int channels, float seconds)
{
    TestMovieOptions options;
    options.audioChannels = channels;
    options.audioRate = 44100;
    options.toneFrequency = kTone;
    options.audioSeconds = seconds;
    return options;
}
} // namespace

TEST_F(MovieSoundTest, TheToneStartsWithTheFirstFrameAtItsOwnPitch)
{
    // 1.5 s of pictures and of a stereo tone.
    TestMovieOptions options = ToneMovie(2, 1.5f);
    const TestMovieOptions pictures = FlatColourMovie(32, 32, 24);
    options.width = pictures.width;
    options.height = pictures.height;
    options.frames = pictures.frames;
    MovieTexture& texture = NewMovieWithSound(WriteTestMovie(options));
    ASSERT_TRUE(texture.GetMoviePlayback().IsLoaded());
    // The clip took the sound's format from the movie and made a stream of it.
    EXPECT_EQ(m_Clip->GetFrequency(), 44100);
    EXPECT_EQ(m_Clip->GetChannelCount(), 2);
    ASSERT_NE(m_Clip->GetSound(), nullptr);

    m_Source->Play();
    ASSERT_EQ(texture.GetMoviePlayback().GetAudioChannel(), m_Source->GetMainChannel());
    texture.Play();

    long firstFrameSample = -1;
    for (int frame = 0; frame < 60 && firstFrameSample < 0; ++frame)
    {
        const size_t before = m_Output.size() / 2;
        if (RunFrame(texture))
            firstFrameSample = static_cast<long>(before);
    }
    for (int frame = 0; frame < 40; ++frame)
        RunFrame(texture);
    ASSERT_GE(firstFrameSample, 0) << "no frame was shown";
    const long onset = FirstAudibleSample();
    ASSERT_GE(onset, 0) << "the movie's sound was never heard";
    RecordProperty("tone_onset_after_first_frame_samples", static_cast<int>(onset - firstFrameSample));
    // Sound and picture start together: the sound may lead by the frame in which the movie clock
    // first read a not-yet-due time, well inside what a viewer notices (about 45 ms).
    EXPECT_LE(std::labs(onset - firstFrameSample), 2 * kFrameSamples)
        << "tone at " << onset << ", first frame at " << firstFrameSample;

    const std::vector<float> left = SoundFixtures::Left(m_Output);
    const std::vector<float> heard(left.begin() + onset + 2400, left.begin() + onset + 2400 + kOutputRate / 2);
    EXPECT_NEAR(SoundFixtures::EstimateFrequency(heard, kOutputRate), kTone, 5.0);
    // The queue kept the mixer fed: no gap from the onset on.
    EXPECT_GE(AudibleFramesWithoutGaps(onset), static_cast<long>(m_Output.size() / 2) - onset - kOutputRate / 100);
}

TEST_F(MovieSoundTest, ASoundOnlyMoviePlaysThroughAndEnds)
{
    const float seconds = 1.5f;
    MovieTexture& texture = NewMovieWithSound(WriteTestMovie(ToneMovie(1, seconds)));
    ASSERT_TRUE(texture.GetMoviePlayback().IsLoaded());
    EXPECT_EQ(texture.GetMoviePlayback().GetMovieWidth(), 0);
    m_Source->Play();
    texture.Play();

    int frames = 0;
    while (texture.IsPlaying() && frames < 600)
    {
        EXPECT_FALSE(RunFrame(texture));
        ++frames;
    }
    EXPECT_FALSE(texture.IsPlaying()) << "the movie never ended";
    // At its end the movie silenced its channel and emptied the queue.
    bool paused = false;
    EXPECT_EQ(kSoundOK, m_Source->GetMainChannel()->getPaused(&paused));
    EXPECT_TRUE(paused);
    EXPECT_EQ(m_Clip->GetQueuedPCMSize(), 0u);

    const long onset = FirstAudibleSample();
    ASSERT_GE(onset, 0);
    // The whole tone was heard: the movie ended once its queued sound had played out, not when
    // the decoder (most of a second ahead) ran out of data.
    const long heard = AudibleFramesWithoutGaps(onset);
    EXPECT_GT(heard, static_cast<long>((seconds - 0.1) * kOutputRate)) << heard;
    EXPECT_LT(frames * kFrameSeconds, seconds + 0.2);
    for (int frame = 0; frame < 10; ++frame)
        RunFrame(texture);
    EXPECT_LT(SoundFixtures::RootMeanSquare(SoundFixtures::Left(m_Output), m_Output.size() / 2 - 4800, 4800), 0.001);
}

// Sound of 3 or 5 channels never fills the 16384-byte buffer to its last byte: it counts as full
// once another sample frame would not fit, and what it holds is queued.
TEST_F(MovieSoundTest, ThreeAndFiveChannelSoundIsQueuedAndHeard)
{
    for (int channels : {3, 5})
    {
        SCOPED_TRACE(channels);
        MovieTexture& texture = NewMovieWithSound(WriteTestMovie(ToneMovie(channels, 1.0f)));
        ASSERT_TRUE(texture.GetMoviePlayback().IsLoaded());
        ASSERT_EQ(m_Clip->GetChannelCount(), channels);
        m_Source->Play();
        texture.Play();
        m_Output.clear();
        for (int frame = 0; frame < 30; ++frame)
            RunFrame(texture);
        const size_t frameBytes = 2u * channels;
        EXPECT_GT(m_Clip->GetQueuedPCMSize(), 0u);
        EXPECT_EQ(m_Clip->GetQueuedPCMSize() % frameBytes, 0u);
        const long onset = FirstAudibleSample();
        ASSERT_GE(onset, 0);
        const std::vector<float> left = SoundFixtures::Left(m_Output);
        const std::vector<float> heard(left.begin() + onset + 2400, left.begin() + onset + 2400 + kOutputRate / 4);
        EXPECT_NEAR(SoundFixtures::EstimateFrequency(heard, kOutputRate), kTone, 5.0);

        DeleteObject(&texture);
        m_Textures.clear();
        DeleteSourceAndClip();
    }
}

// A movie whose sound ends before its pictures: once the sound stream has starved and every byte
// is read, a pass that finds the next frame not yet due makes no progress and must return to the
// player loop rather than spin until the clock reaches the frame.
TEST_F(MovieSoundTest, ADecodeStepReturnsWhenAPassMakesNoProgress)
{
    TestMovieOptions options = FlatColourMovie(16, 16, 32);
    options.audioChannels = 2;
    options.audioRate = 44100;
    options.audioSeconds = 0.25f;
    MovieTexture& texture = NewMovieWithSound(WriteTestMovie(options));
    m_Source->Play();
    texture.Play();

    std::vector<uint32_t> shown;
    int frames = 0;
    while (texture.IsPlaying() && frames < 600)
    {
        if (RunFrame(texture))
            shown.push_back(UniformFrameColour(texture));
        ++frames;
    }
    EXPECT_FALSE(texture.IsPlaying());
    // The pictures went on after the sound ran out, in order, up to the last.
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.size(), 16u);
    EXPECT_EQ(shown.back(), ExpectedTexel(options.frames.back()));
}

TEST_F(MovieSoundTest, TheMoviePausesRewindsAndLoopsItsChannel)
{
    TestMovieOptions options = ToneMovie(2, 2.0f);
    options.audioComments = {"DURATION=2.0"};
    MovieTexture& texture = NewMovieWithSound(WriteTestMovie(options));
    // The clip answers the movie's length.
    EXPECT_FLOAT_EQ(m_Clip->GetLength(), 2.0f);
    EXPECT_EQ(m_Clip->GetSampleCount(), 2 * 44100 * 2);
    // A sound track is not played backwards.
    m_Source->SetPitch(5.0f);
    EXPECT_EQ(m_Source->GetPitch(), 3.0f);
    m_Source->SetPitch(-1.0f);
    EXPECT_EQ(m_Source->GetPitch(), 0.0f);
    m_Source->SetPitch(1.0f);

    m_Source->Play();
    SoundLayer::Channel* channel = m_Source->GetMainChannel();
    SoundMode mode = 0;
    ASSERT_EQ(kSoundOK, channel->getMode(&mode));
    EXPECT_NE(mode & kSoundLoopOff, 0u);
    texture.SetLoop(true);
    ASSERT_EQ(kSoundOK, channel->getMode(&mode));
    EXPECT_NE(mode & kSoundLoopNormal, 0u);
    texture.SetLoop(false);

    texture.Play();
    for (int frame = 0; frame < 20; ++frame)
        RunFrame(texture);
    ASSERT_GE(FirstAudibleSample(), 0);

    texture.Pause();
    bool paused = false;
    EXPECT_EQ(kSoundOK, channel->getPaused(&paused));
    EXPECT_TRUE(paused);
    // A frame to let the mixer's last block go, then silence while paused.
    RunFrame(texture);
    const size_t pausedFrom = m_Output.size() / 2;
    for (int frame = 0; frame < 10; ++frame)
        RunFrame(texture);
    EXPECT_LT(SoundFixtures::RootMeanSquare(SoundFixtures::Left(m_Output), pausedFrom, 10 * kFrameSamples), 0.001);

    texture.Play();
    EXPECT_EQ(kSoundOK, channel->getPaused(&paused));
    EXPECT_FALSE(paused);
    for (int frame = 0; frame < 10; ++frame)
        RunFrame(texture);
    EXPECT_GE(FirstAudibleSample(pausedFrom), 0) << "the sound did not resume";

    texture.Stop();
    EXPECT_FALSE(texture.IsPlaying());
    EXPECT_EQ(kSoundOK, channel->getPaused(&paused));
    EXPECT_TRUE(paused);
    unsigned int position = 1;
    EXPECT_EQ(kSoundOK, channel->getPosition(&position, kSoundTimeUnitMs));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(m_Clip->GetQueuedPCMSize(), 0u);
}

TEST_F(MovieSoundTest, AMovieWhoseClipIsDeletedPlaysOnSilently)
{
    TestMovieOptions options = FlatColourMovie(16, 16, 8);
    options.audioChannels = 1;
    options.audioSeconds = 0.5f;
    MovieTexture& texture = NewMovieWithSound(WriteTestMovie(options));
    m_Source->Play();
    texture.Play();
    for (int frame = 0; frame < 5; ++frame)
        RunFrame(texture);
    DeleteSourceAndClip();
    EXPECT_EQ(texture.GetMoviePlayback().GetAudioClip(), nullptr);
    int frames = 0;
    while (texture.IsPlaying() && frames < 200)
    {
        RunFrame(texture);
        ++frames;
    }
    EXPECT_FALSE(texture.IsPlaying());
}

// Sound of three or more channels: each channel alone, among silent others, reaches the ears its
// speaker calls for (Vorbis order: L C R; FL C FR RL RR; and the LFE last in 5.1), whatever level
// the codec leaves it at.
TEST_F(MovieSoundTest, EveryChannelOfTheSoundTrackReachesItsSpeaker)
{
    const double g = 0.7071;
    struct Case
    {
        int channels;
        std::vector<std::pair<double, double>> gains;
    } cases[] = {
        {3, {{1, 0}, {g, g}, {0, 1}}},
        {5, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}}},
        {6, {{1, 0}, {g, g}, {0, 1}, {g, 0}, {0, g}, {g, g}}},
    };
    for (const Case& c : cases)
    {
        for (int lit = 0; lit < c.channels; ++lit)
        {
            SCOPED_TRACE(std::to_string(c.channels) + " channels, channel " + std::to_string(lit));
            TestMovieOptions options = ToneMovie(c.channels, 0.5f);
            // Low enough for the low-frequency channel, which the Vorbis encoder keeps below 120 Hz.
            options.toneFrequency = 80.0f;
            options.toneChannel = lit;
            MovieTexture& texture = NewMovieWithSound(WriteTestMovie(options));
            m_Source->Play();
            texture.Play();
            m_Output.clear();
            for (int frame = 0; frame < 24; ++frame)
                RunFrame(texture);
            const long onset = FirstAudibleSample();
            ASSERT_GE(onset, 0);
            std::vector<float> left, right;
            for (size_t i = static_cast<size_t>(onset) + 2400; i + 1 < m_Output.size() / 2 && left.size() < 9600; ++i)
            {
                left.push_back(m_Output[i * 2]);
                right.push_back(m_Output[i * 2 + 1]);
            }
            ASSERT_EQ(left.size(), 9600u);
            const double l = SoundFixtures::RootMeanSquare(left, 0, left.size());
            const double r = SoundFixtures::RootMeanSquare(right, 0, right.size());
            const double expectedLevel = std::hypot(c.gains[lit].first, c.gains[lit].second);
            // Where it is heard: the share of each ear.
            EXPECT_NEAR(c.gains[lit].first / expectedLevel, l / std::hypot(l, r), 0.03);
            EXPECT_NEAR(c.gains[lit].second / expectedLevel, r / std::hypot(l, r), 0.03);
            // How loud: the half-amplitude tone within the codec's error (which reaches 2 dB on the
            // 5.1 low-frequency channel).
            EXPECT_NEAR(expectedLevel * 0.5 / std::sqrt(2.0), std::hypot(l, r), 0.25 * 0.5 / std::sqrt(2.0));

            DeleteObject(&texture);
            m_Textures.clear();
            DeleteSourceAndClip();
        }
    }
}

namespace
{
// Frame k of a movie made for the real-time tests: a flat grey of its own, so the frame shown
// says which it is.
TestMovieOptions NumberedFrames(int count)
{
    TestMovieOptions options;
    options.width = 32;
    options.height = 32;
    for (int k = 0; k < count; ++k)
        options.frames.push_back({static_cast<uint8_t>(16 + 192 * k / count), 128, 128});
    return options;
}

int FrameNumberOf(const TestMovieOptions& options, uint32_t texel)
{
    for (size_t k = 0; k < options.frames.size(); ++k)
        if (ExpectedTexel(options.frames[k]) == texel)
            return static_cast<int>(k);
    return -1;
}

// A unit on the master group that lets the mix through and notes the DSP clock of the first sample
// it passes that is not silent: the mix's time 0 of the movie's sound.
// It also keeps the mixer in step with the player loop. A real player's loop comes round every
// frame; a test's loop on a busy machine may not run for a tenth of a second, or take that long
// over one pass, and meanwhile the sound would play on without it (frames dropped as late, the
// sound queue run dry at a loop seam) although nothing in the engine went wrong. So the mixer
// never mixes while the loop is at work (the loop holds the sound system's lock, as a game thread
// may), and while the loop rests it mixes at most `kAheadFrames` past the clock the loop last saw,
// then waits for the loop's next pass (never longer than `kWaitLimit` at once). What the movie does
// is then measured on the mixer's own clock, whatever the scheduler does to the loop. On an idle
// machine the loop comes round long before the mixer needs it, and nothing waits.
struct SoundOnsetTap
{
    // One call of the device's: the loop comes round every couple of milliseconds when it runs.
    static constexpr int64_t kAheadFrames = 1024;
    static constexpr std::chrono::seconds kWaitLimit{5};

    SoundLayer::System* system = nullptr;
    std::atomic<int64_t> onsetClock{-1};
    // The clock of the block being mixed.
    std::atomic<int64_t> mixedClock{0};
    // The mixed clock the loop last saw; -1 while the loop does not hold the mixer back.
    std::atomic<int64_t> loopClock{-1};
    std::atomic<bool> loopAtWork{false};

    void HoldToLoop() { loopClock = mixedClock.load(); }
    void LoopStarts()
    {
        // First, so that a mixer waiting for the loop lets go of the lock taken next.
        loopAtWork = true;
        system->lockDSP();
    }
    void LoopRests()
    {
        loopClock = mixedClock.load();
        loopAtWork = false;
        system->unlockDSP();
    }
    void ReleaseFromLoop() { loopClock = -1; }

    static SoundResult Read(SoundDspState* state, float* in, float* out, unsigned int length, int, int)
    {
        SoundOnsetTap* tap = static_cast<SoundOnsetTap*>(state->plugindata);
        std::memcpy(out, in, sizeof(float) * length * 2);
        unsigned int high = 0, low = 0;
        tap->system->getDSPClock(&high, &low);
        const int64_t clock = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
        tap->mixedClock = clock;
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        for (;;)
        {
            const int64_t seen = tap->loopClock.load();
            if (seen < 0 || tap->loopAtWork.load() || clock - seen <= kAheadFrames ||
                std::chrono::steady_clock::now() >= limit)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (tap->onsetClock.load() >= 0)
            return kSoundOK;
        for (unsigned int i = 0; i < length; ++i)
        {
            if (std::fabs(in[i * 2]) > 0.01f)
            {
                tap->onsetClock = clock + i;
                break;
            }
        }
        return kSoundOK;
    }
};

// The starts of the sound's bursts in the mix: the first sample above a quiet floor after at
// least a quarter of a second of quiet.
std::vector<long> BurstOnsets(const std::vector<float>& left)
{
    std::vector<long> onsets;
    long quiet = 12000;
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (std::fabs(left[i]) > 0.01f)
        {
            if (quiet >= 12000)
                onsets.push_back(static_cast<long>(i));
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return onsets;
}

// Real time as a player that has run for a minute before the movie starts reads it: the platform's
// clock counts from the player's start, not from the movie's.
double ClockOfAPlayerRunningAMinute()
{
    return GetRealtimeSeconds() + 60.0;
}

// The movie played on SDL's disk driver in real time, as a player would: the mixer runs on SDL's
// thread at the pace of the device, the movie clock on the real clock, and the loop updates the
// audio and the movie every couple of milliseconds, reading each frame the movie shows. SDL writes
// what the mixer gave it to a file of 48 kHz stereo floats. The mixer never runs far ahead of the
// loop (SoundOnsetTap), so a loop the machine did not schedule for a while is not taken for a
// movie that lost its frames or its sound.
class MovieRealtimeSoundTest : public MovieSoundTest
{
protected:
    struct ShownFrame
    {
        int number;
        int64_t clock; // the mixer's DSP clock when it was shown
    };

    void SetUp() override
    {
        m_Folder = testfolder::MakeTemporaryFolder("movie-disk-audio");
        ASSERT_FALSE(m_Folder.empty());
        m_OutputPath = m_Folder + "/mixed.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_OutputPath.c_str(), 1);
        m_OnTheDevice = true;
        MovieSoundTest::SetUp();
        ASSERT_TRUE(std::ifstream(m_OutputPath).good()) << "SDL's disk driver did not open";
        SetMovieRealtimeClock(&ClockOfAPlayerRunningAMinute);
        m_Tap.system = m_Manager->GetSoundSystem();
        SoundDspDescription description = {};
        std::strcpy(description.name, "Onset tap");
        description.read = &SoundOnsetTap::Read;
        description.userdata = &m_Tap;
        SoundLayer::DSP* unit = nullptr;
        ASSERT_EQ(kSoundOK, m_Manager->GetSoundSystem()->createDSP(&description, &unit));
        ASSERT_EQ(kSoundOK, m_Manager->GetMasterChannelGroup()->addDSP(unit, nullptr));
    }

    void TearDown() override
    {
        MovieSoundTest::TearDown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        testfolder::RemoveFolder(m_Folder);
    }

    int64_t DSPClock()
    {
        unsigned int high = 0, low = 0;
        m_Manager->GetSoundSystem()->getDSPClock(&high, &low);
        return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    }

    // Plays until the movie ends or `frames` frames were shown; then the movie stops and the sound
    // system closes, so the file holds all that was mixed. The left channel of the file.
    std::vector<float> PlayInRealTime(MovieTexture& texture, const TestMovieOptions& options, size_t frames)
    {
        // Started as a pass of the loop: the mixer is held to the loop from here on.
        m_Tap.LoopStarts();
        m_Tap.HoldToLoop();
        m_Source->Play();
        texture.Play();
        m_Tap.LoopRests();
        const auto started = std::chrono::steady_clock::now();
        // A guard against a movie that never ends, far beyond its length.
        const auto limit = started + std::chrono::seconds(60);
        while (texture.IsPlaying() && m_Shown.size() < frames && std::chrono::steady_clock::now() < limit)
        {
            m_Tap.LoopStarts();
            m_Manager->Update();
            if (texture.GetMoviePlayback().Update())
                m_Shown.push_back({FrameNumberOf(options, UniformFrameColour(texture)), DSPClock()});
            m_Tap.LoopRests();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_Tap.ReleaseFromLoop();
        m_EndedByItself = !texture.IsPlaying();
        texture.Stop();
        m_Manager->CloseFMOD();
        return SoundFixtures::Left(ReadMix());
    }

    std::vector<float> ReadMix() const
    {
        std::ifstream in(m_OutputPath, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    // Each shown frame's time on the sound's clock, against the frame's own time k / 16 s, for
    // the frames shown while the pass starting at `passStartClock` played.
    void ExpectFramesOnTheSoundsClock(size_t first, size_t count, int64_t passStartClock)
    {
        for (size_t i = first; i < first + count && i < m_Shown.size(); ++i)
        {
            const double soundTime = static_cast<double>(m_Shown[i].clock - passStartClock) / kOutputRate;
            const double frameTime = m_Shown[i].number / 16.0;
            EXPECT_NEAR(frameTime, soundTime, 1.0 / 16.0) << "frame " << m_Shown[i].number << " (shown " << i << ")";
        }
    }

    std::string m_Folder;
    std::string m_OutputPath;
    SoundOnsetTap m_Tap;
    std::vector<ShownFrame> m_Shown;
    bool m_EndedByItself = false;
};
} // namespace

TEST_F(MovieRealtimeSoundTest, AMovieWithAToneShowsEveryFrameInTimeWithItsSound)
{
    // 2 s, 32 frames at 16 fps, a stereo tone throughout.
    TestMovieOptions options = NumberedFrames(32);
    options.audioChannels = 2;
    options.audioRate = kOutputRate;
    options.toneFrequency = kTone;
    options.audioSeconds = 2.0f;
    MovieTexture& texture = NewMovieWithSound(WriteTestMovie(options));
    // To its end: the movie stops once its sound has played out.
    const std::vector<float> left = PlayInRealTime(texture, options, options.frames.size() + 1);
    EXPECT_TRUE(m_EndedByItself);

    std::vector<int> numbers;
    for (const ShownFrame& frame : m_Shown)
        numbers.push_back(frame.number);
    std::vector<int> every(options.frames.size());
    for (size_t k = 0; k < every.size(); ++k)
        every[k] = static_cast<int>(k);
    EXPECT_EQ(every, numbers) << "frames lost or out of order";
    ASSERT_GE(m_Tap.onsetClock.load(), 0) << "the sound was never mixed";
    ExpectFramesOnTheSoundsClock(0, m_Shown.size(), m_Tap.onsetClock.load());

    // What the device got: the tone from its onset on, without a gap, for its whole length.
    const std::vector<long> onsets = BurstOnsets(left);
    ASSERT_FALSE(onsets.empty()) << "the file holds no sound";
    const size_t window = kOutputRate / 100;
    size_t at = static_cast<size_t>(onsets[0]);
    while (at + window <= left.size() && SoundFixtures::RootMeanSquare(left, at, window) > 0.01)
        at += window;
    RecordProperty("tone_heard_s", std::to_string(static_cast<double>(at - onsets[0]) / kOutputRate));
    EXPECT_GE(at - static_cast<size_t>(onsets[0]), static_cast<size_t>(kOutputRate * 2) - 2 * window);
}

TEST_F(MovieRealtimeSoundTest, AMovieWithSparseSoundLosesNoFrameAndLoopsWithoutDroppingASample)
{
    // 1 s, 16 frames, and a tenth of a second of tone at its start: the silence after it costs
    // the encoder next to nothing, so the sound's pages lie far apart among the pictures'.
    TestMovieOptions options = NumberedFrames(16);
    options.audioChannels = 2;
    options.audioRate = kOutputRate;
    options.toneFrequency = kTone;
    options.audioSeconds = 1.0f;
    options.toneBurstSeconds = 0.1f;
    const int passes = 3;
    MovieTexture& texture = NewMovieWithSound(WriteTestMovie(options), true);
    const std::vector<float> left = PlayInRealTime(texture, options, options.frames.size() * passes);

    std::vector<int> numbers;
    for (const ShownFrame& frame : m_Shown)
        numbers.push_back(frame.number);
    std::vector<int> every;
    for (int pass = 0; pass < passes; ++pass)
        for (size_t k = 0; k < options.frames.size(); ++k)
            every.push_back(static_cast<int>(k));
    EXPECT_EQ(every, numbers) << "frames lost or out of order";

    // Each pass's burst begins exactly one second of sound after the one before: nothing dropped,
    // nothing waited for at the seam.
    const std::vector<long> onsets = BurstOnsets(left);
    ASSERT_GE(onsets.size(), static_cast<size_t>(passes));
    for (int pass = 1; pass < passes; ++pass)
        EXPECT_EQ(kOutputRate, onsets[pass] - onsets[pass - 1]) << "pass " << pass;
    // The file and the mixer's clock meet at the first onset; every pass's frames keep time with
    // its sound.
    ASSERT_GE(m_Tap.onsetClock.load(), 0);
    const int64_t fileToClock = m_Tap.onsetClock.load() - onsets[0];
    for (int pass = 0; pass < passes; ++pass)
        ExpectFramesOnTheSoundsClock(options.frames.size() * pass, options.frames.size(), onsets[pass] + fileToClock);
}
