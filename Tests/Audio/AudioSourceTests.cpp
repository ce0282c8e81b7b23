#include <gtest/gtest.h>

#include "Tests/Audio/AudioTestSupport.h"

using namespace audiotest;

namespace
{
class AudioSourceTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        StartManager();
        m_Clip = MakeClip(MakeWAV(MakeTone(440.0f, kOutputRate, 1, kOutputRate), kOutputRate, 1), kSoundTypeWav);
    }

    unsigned int PositionOf(AudioSource& source)
    {
        unsigned int position = 0;
        EXPECT_EQ(kSoundOK, source.GetMainChannel()->getPosition(&position, kSoundTimeUnitPcm));
        return position;
    }

    AudioClip* m_Clip = nullptr;
};
} // namespace

TEST_F(AudioSourceTest, PlayResumesAPausedSourceAndRestartsAPlayingOne)
{
    AudioSource* source = MakeSource(m_Clip);
    source->Play();
    m_Manager->Update();
    Mix(4800);
    const unsigned int played = PositionOf(*source);
    EXPECT_EQ(4800u, played);

    source->Pause();
    Mix(4800);
    SoundLayer::Channel* pausedChannel = source->GetMainChannel();
    source->Play();
    EXPECT_EQ(pausedChannel, source->GetMainChannel()) << "a resume keeps the channel";
    EXPECT_EQ(played, PositionOf(*source)) << "resumed where it stopped";
    m_Manager->Update();
    EXPECT_TRUE(source->IsPlaying());

    Mix(4800);
    source->Play();
    m_Manager->Update();
    EXPECT_EQ(0u, PositionOf(*source)) << "a playing source restarts from its sample position";
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(AudioSourceTest, ADelayedPlayWaitsForTheNextUpdateAndStartsOnItsSample)
{
    AudioSource* source = MakeSource(m_Clip);
    source->Play(2400);
    Mix(4800);
    EXPECT_EQ(0u, PositionOf(*source)) << "still paused before the audio update";
    m_Manager->Update();
    const std::vector<float> mixed = Mix(4800);
    // Silence up to the delay, the tone from it on.
    EXPECT_LT(RootMeanSquare(std::vector<float>(mixed.begin(), mixed.begin() + 2 * 2400)), 1e-6);
    EXPECT_GT(RootMeanSquare(std::vector<float>(mixed.begin() + 2 * 2400, mixed.end())), 0.1);
    EXPECT_EQ(2400u, PositionOf(*source));
}

TEST_F(AudioSourceTest, OneShotsIgnoreLoopAndSurviveAClipChange)
{
    AudioClip* shortClip =
        MakeClip(MakeWAV(MakeTone(880.0f, kOutputRate, 1, 960), kOutputRate, 1), kSoundTypeWav);
    AudioSource* source = MakeSource(m_Clip);
    source->SetLoop(true);
    source->PlayOneShot(*shortClip, 0.5f);
    ASSERT_EQ(1, source->GetOneShotCount());

    source->SetAudioClip(shortClip);
    m_Manager->Update();
    EXPECT_EQ(1, source->GetOneShotCount()) << "a clip change leaves one-shots playing";

    // 960 frames: ended after a few mixes, and it does not loop.
    for (int i = 0; i < 4; ++i)
    {
        Mix(480);
        m_Manager->Update();
    }
    EXPECT_EQ(0, source->GetOneShotCount());
    EXPECT_LT(RootMeanSquare(Mix(4800)), 1e-6);
}

TEST_F(AudioSourceTest, ChannelsAreRoutedByBypassAndIgnoreListenerVolume)
{
    AudioSource* source = MakeSource(m_Clip);
    source->Play();
    SoundLayer::ChannelGroup* group = nullptr;
    ASSERT_EQ(kSoundOK, source->GetMainChannel()->getChannelGroup(&group));
    EXPECT_EQ(source->GetWetGroup(), group);

    source->SetBypassEffects(true);
    ASSERT_EQ(kSoundOK, source->GetMainChannel()->getChannelGroup(&group));
    EXPECT_EQ(source->GetDryGroup(), group);
    EXPECT_NE(nullptr, group);

    source->SetIgnoreListenerVolume(true);
    ASSERT_EQ(kSoundOK, source->GetMainChannel()->getChannelGroup(&group));
    EXPECT_EQ(m_Manager->GetChannelGroupIgnoreVolume(), group);
}

TEST_F(AudioSourceTest, WithoutAChannelSettersClampWhatTheyStore)
{
    AudioSource* source = MakeSource(m_Clip);
    source->SetPriority(300);
    EXPECT_EQ(255, source->GetPriority());
    source->SetDopplerLevel(9.0f);
    EXPECT_EQ(5.0f, source->GetDopplerLevel());
    source->SetPan(-2.0f);
    EXPECT_EQ(-1.0f, source->GetPan());
    source->SetMaxDistance(-3.0f);
    EXPECT_EQ(source->GetMinDistance(), source->GetMaxDistance());
}

// The clip changed after Play: the scheduled source has no channel when the update works the list.
TEST_F(AudioSourceTest, ASourceWhoseChannelWentBeforeTheUpdateIsMovedOnWithoutCalls)
{
    AudioSource* source = MakeSource(m_Clip);
    source->Play(480);
    AudioClip* other = MakeClip(MakeWAV(MakeTone(220.0f, kOutputRate, 1, 4800), kOutputRate, 1), kSoundTypeWav);
    source->SetAudioClip(other);
    ASSERT_EQ(nullptr, source->GetMainChannel());
    m_Manager->Update();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(source->GetPlayingNode().IsInList());
    EXPECT_FALSE(source->GetScheduledNode().IsInList());

    source->Play();
    m_Manager->Update();
    EXPECT_TRUE(source->IsPlaying());
}

// Many one-shots at once, each asked for its roll-off on every update, some ending while others
// play: the sound system reads each record through its channel's user data.
TEST_F(AudioSourceTest, OneShotRecordsStayPutAndEndedOnesAreNeverAskedForTheirRolloff)
{
    AudioClip* blip = MakeClip(MakeWAV(MakeTone(880.0f, kOutputRate, 1, 480), kOutputRate, 1), kSoundTypeWav,
                               AudioClip::kDecompressOnLoad, true);
    AudioClip* longer = MakeClip(MakeWAV(MakeTone(660.0f, kOutputRate, 1, 9600), kOutputRate, 1), kSoundTypeWav,
                                 AudioClip::kDecompressOnLoad, true);
    MakeListener(Vector3f(0.0f, 0.0f, 0.0f));
    AudioSource* source = MakeSource(m_Clip, Vector3f(0.0f, 0.0f, 2.0f));
    for (int i = 0; i < 20; ++i)
        source->PlayOneShot(i % 2 == 0 ? *blip : *longer, 1.0f);
    ASSERT_EQ(20, source->GetOneShotCount());
    for (int frame = 0; frame < 8; ++frame)
    {
        m_Manager->Update();
        Mix(960);
    }
    EXPECT_EQ(10, source->GetOneShotCount()) << "the blips ended and went";
    // The longer ones are at distance 2 with min 1: half level each.
    const double level = RootMeanSquare(Mix(480));
    EXPECT_GT(level, 0.0);
    source->Stop();
    m_Manager->Update();
    EXPECT_EQ(0, source->GetOneShotCount());
    EXPECT_LT(RootMeanSquare(Mix(480)), 1e-6);
}
