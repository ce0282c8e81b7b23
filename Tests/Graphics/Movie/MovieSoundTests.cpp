// A movie's sound as a game hears it: an audio source plays the movie's clip, the movie feeds it
// PCM and follows its channel, and the sound system mixes on its manual output while the test steps
// the movie clock in lockstep with the mixed samples. What is heard is measured: the tone's pitch,
// where it starts against the first frame shown, and that it goes on to the movie's end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Graphics/Movie/MovieTestSupport.h"
#include "Tests/SoundSystem/SoundFixtures.h"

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
        AudioManager::SetOutputOverride(kSoundOutputTypeManual);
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
