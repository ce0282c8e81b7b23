/*
 * Follows one source from Play to the mixed samples: pausing and restarting, delays, one-shots,
 * channel routing, clamped settings, spectrum and filtering. Play creates a paused channel and
 * schedules the source, Update starts it, and Mix moves time on by a number of frames, so each
 * test depends on the order of these three calls. Mixed output is interleaved stereo, two values a
 * frame. The fixture starts the manager before it makes the one-second clip that most tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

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

    // The source must have a channel, so call it only after Play. The result counts the clip's own
    // samples, which match mixed frames because the clips use the output rate.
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
    // Time passes while the source is paused; the position must not move with it.
    Mix(4800);
    SoundLayer::Channel* pausedChannel = source->GetMainChannel();
    // The channel and position are compared before the next update, so it is Play itself that must
    // leave them alone.
    source->Play();
    EXPECT_EQ(pausedChannel, source->GetMainChannel()) << "a resume keeps the channel";
    EXPECT_EQ(played, PositionOf(*source)) << "resumed where it stopped";
    m_Manager->Update();
    EXPECT_TRUE(source->IsPlaying());

    // Moves the position away from where it resumed, so that the 0 below can only come from a
    // restart. No mix follows the restart, or the position would have moved on again.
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
    // Twice the delay goes by without an update. If the delay ran from Play, the tone would be due
    // already; it runs from the update instead.
    Mix(4800);
    EXPECT_EQ(0u, PositionOf(*source)) << "still paused before the audio update";
    m_Manager->Update();
    const std::vector<float> mixed = Mix(4800);
    // Silence up to the delay, the tone from it on.
    EXPECT_LT(RootMeanSquare(std::vector<float>(mixed.begin(), mixed.begin() + 2 * 2400)), 1e-6);
    // Frame 2400 begins at index 2 x 2400 of the interleaved samples.
    EXPECT_GT(RootMeanSquare(std::vector<float>(mixed.begin() + 2 * 2400, mixed.end())), 0.1);
    // 4800 mixed frames less the delay of 2400.
    EXPECT_EQ(2400u, PositionOf(*source));
}

TEST_F(AudioSourceTest, OneShotsIgnoreLoopAndSurviveAClipChange)
{
    AudioClip* shortClip =
        MakeClip(MakeWAV(MakeTone(880.0f, kOutputRate, 1, 960), kOutputRate, 1), kSoundTypeWav);
    AudioSource* source = MakeSource(m_Clip);
    // Set before the one-shot starts, so the one-shot would pick it up if it followed the source's
    // loop setting.
    source->SetLoop(true);
    source->PlayOneShot(*shortClip, 0.5f);
    ASSERT_EQ(1, source->GetOneShotCount());

    source->SetAudioClip(shortClip);
    m_Manager->Update();
    EXPECT_EQ(1, source->GetOneShotCount()) << "a clip change leaves one-shots playing";

    // 960 frames: ended after a few mixes, and it does not loop.
    for (int i = 0; i < 4; ++i)
    {
        // Four rounds make 1920 frames, twice the clip's length. The update after each mix is what
        // takes the ended one-shot off the count.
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
    // The channel and its group exist as soon as Play returns, so the routing can be read without
    // an update.
    SoundLayer::ChannelGroup* group = nullptr;
    ASSERT_EQ(kSoundOK, source->GetMainChannel()->getChannelGroup(&group));
    EXPECT_EQ(source->GetWetGroup(), group);

    // Changed while the channel exists: it has to move to the other group at once, not at the next
    // Play.
    source->SetBypassEffects(true);
    ASSERT_EQ(kSoundOK, source->GetMainChannel()->getChannelGroup(&group));
    EXPECT_EQ(source->GetDryGroup(), group);
    EXPECT_NE(nullptr, group);

    // Bypass is still on here, so ignoring the listener volume takes precedence over it.
    source->SetIgnoreListenerVolume(true);
    ASSERT_EQ(kSoundOK, source->GetMainChannel()->getChannelGroup(&group));
    EXPECT_EQ(m_Manager->GetChannelGroupIgnoreVolume(), group);
}

TEST_F(AudioSourceTest, WithoutAChannelSettersClampWhatTheyStore)
{
    AudioSource* source = MakeSource(m_Clip);
    // Play was never called, so the getters can only answer from the source's stored fields: 300
    // becomes 255, 9 becomes 5 and -2 becomes -1.
    source->SetPriority(300);
    EXPECT_EQ(255, source->GetPriority());
    source->SetDopplerLevel(9.0f);
    EXPECT_EQ(5.0f, source->GetDopplerLevel());
    source->SetPan(-2.0f);
    EXPECT_EQ(-1.0f, source->GetPan());
    // A max below min becomes min, not 0.
    source->SetMaxDistance(-3.0f);
    EXPECT_EQ(source->GetMinDistance(), source->GetMaxDistance());
}

// The clip changed after Play: the scheduled source has no channel when the update works the list.
TEST_F(AudioSourceTest, ASourceWhoseChannelWentBeforeTheUpdateIsMovedOnWithoutCalls)
{
    AudioSource* source = MakeSource(m_Clip);
    // Puts the source on the scheduled list with a channel, which the clip change below takes away
    // while the list entry stays.
    source->Play(480);
    AudioClip* other = MakeClip(MakeWAV(MakeTone(220.0f, kOutputRate, 1, 4800), kOutputRate, 1), kSoundTypeWav);
    source->SetAudioClip(other);
    ASSERT_EQ(nullptr, source->GetMainChannel());
    m_Manager->Update();
    EXPECT_FALSE(source->IsPlaying());
    // The update moves the source to the playing list even without a channel, so being in that
    // list does not mean that IsPlaying is true.
    EXPECT_TRUE(source->GetPlayingNode().IsInList());
    EXPECT_FALSE(source->GetScheduledNode().IsInList());

    // The source is not stuck after that: a second Play gives it a channel for the new clip.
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
    // Even turns play the 480-frame blip and odd ones the 9600-frame clip, ten of each.
    for (int i = 0; i < 20; ++i)
        source->PlayOneShot(i % 2 == 0 ? *blip : *longer, 1.0f);
    ASSERT_EQ(20, source->GetOneShotCount());
    // Eight rounds of 960 make 7680 frames: well past the end of the blips, but short of the
    // longer clips. The last update comes after 6720 frames, so exactly ten remain.
    for (int frame = 0; frame < 8; ++frame)
    {
        m_Manager->Update();
        Mix(960);
    }
    EXPECT_EQ(10, source->GetOneShotCount()) << "the blips ended and went";
    // The longer ones are at distance 2 with min 1: half level each.
    const double level = RootMeanSquare(Mix(480));
    EXPECT_GT(level, 0.0);
    // Stop ends the one-shots too, although the source's own clip was never played.
    source->Stop();
    m_Manager->Update();
    EXPECT_EQ(0, source->GetOneShotCount());
    EXPECT_LT(RootMeanSquare(Mix(480)), 1e-6);
}

// GetSpectrumData gives one-sided magnitudes over the whole array: n bins from 0 Hz to the
// Nyquist frequency, so a 1 kHz tone peaks in bin 1000 x n / 24000, the source's and the
// listener's (the master group's) alike.
TEST_F(AudioSourceTest, TheSpectrumOfAOneKilohertzTonePeaksInItsBin)
{
    AudioClip* clip = MakeClip(MakeWAV(MakeTone(1000.0f, kOutputRate, 1, kOutputRate), kOutputRate, 1), kSoundTypeWav);
    AudioSource* source = MakeSource(clip);
    const int sizes[] = {256, 1024, 4096};
    std::vector<float> spectrum(4096);
    // The first question starts the histories.
    m_Manager->GetMasterChannelGroup()->getSpectrum(spectrum.data(), 1024, 0, kSoundDspFftWindowBlackmanHarris);
    source->Play();
    m_Manager->Update();
    // Asked once after Play for the same reason, now for the source: it has a channel to analyse
    // only from then on.
    source->GetSpectrumData(spectrum.data(), 1024, 0, kSoundDspFftWindowBlackmanHarris);
    // A quarter of a second is 12000 frames at 48 kHz, more than the 8192 samples that 4096 bins
    // up to the Nyquist frequency need, so even the largest size sees nothing but the tone.
    Mix(kOutputRate / 4);
    for (int size : sizes)
    {
        SCOPED_TRACE(size);
        // Rounded to the nearest bin: 10.67 gives 11 for 256 bins, 42.67 gives 43 for 1024 and
        // 170.67 gives 171 for 4096.
        const int bin = static_cast<int>(std::lround(1000.0 * size / (kOutputRate / 2)));
        for (int fromListener = 0; fromListener < 2; ++fromListener)
        {
            // Filled with -1, which no magnitude can be: a call that writes nothing leaves a peak
            // of -1 and fails the level check.
            std::vector<float> values(static_cast<size_t>(size), -1.0f);
            if (fromListener != 0)
                ASSERT_EQ(kSoundOK, m_Manager->GetMasterChannelGroup()->getSpectrum(values.data(), size, 0,
                                                                                     kSoundDspFftWindowBlackmanHarris));
            else
                source->GetSpectrumData(values.data(), size, 0, kSoundDspFftWindowBlackmanHarris);
            const int peak = static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
            EXPECT_EQ(bin, peak) << (fromListener != 0 ? "listener" : "source");
            // A half-amplitude tone, -3 dB in each ear from the middle.
            EXPECT_NEAR(0.5 * 0.7071, values[static_cast<size_t>(peak)], 0.05);
            // Nothing mirrored into the upper half.
            EXPECT_LT(*std::max_element(values.begin() + size / 2, values.end()), 0.01f);
        }
    }
}

// A float WAV holding infinities and not-a-number plays through the listener's low-pass; the mix
// stays finite and a tone played afterwards comes out exactly as loud as before it.
TEST_F(AudioSourceTest, AfterAHostileWavTheNextToneThroughTheListenersLowPassIsClean)
{
    AudioListener* listener = MakeListener(Vector3f(0.0f, 0.0f, 0.0f));
    AudioLowPassFilter* lowPass = AddComponent<AudioLowPassFilter>(*listener->GetGameObjectPtr());
    lowPass->SetCutoffFrequency(1000.0f);
    // Called once the filter is on the listener's object, so that the sound system takes it into
    // the listener's chain.
    listener->ApplyFilters();
    AudioClip* tone = MakeClip(MakeWAV(MakeTone(200.0f, kOutputRate, 1, kOutputRate / 2), kOutputRate, 1), kSoundTypeWav);
    std::vector<float> hostile(4800, 0.25f);
    // Every seventh sample is bad. The indexes 0, 7 and 14 leave 0, 1 and 2 when divided by 3, so
    // plus infinity, minus infinity and not-a-number take turns.
    for (size_t i = 0; i < hostile.size(); i += 7)
        hostile[i] = i % 3 == 0 ? std::numeric_limits<float>::infinity()
                   : i % 3 == 1 ? -std::numeric_limits<float>::infinity()
                                : std::numeric_limits<float>::quiet_NaN();
    // The size is in bytes, four for each float; format 3 is the WAV code for floating-point
    // samples.
    AudioClip* spoiler = MakeClip(SoundFixtures::WrapWav(hostile.data(), static_cast<uint32_t>(hostile.size() * 4), 1,
                                                         kOutputRate, 32, 3),
                                  kSoundTypeWav);
    // The clip has to load: a refused file would never reach the filter and the test would prove
    // nothing.
    ASSERT_NE(nullptr, spoiler->GetSound()) << m_Log.Dump();

    // Plays a clip on a new source, checks every mixed value and stops the source, so that the
    // three runs share only the listener's filter and its memory.
    auto playAndMix = [&](AudioClip* clip, int frames) {
        AudioSource* source = MakeSource(clip);
        source->Play();
        m_Manager->Update();
        std::vector<float> out = Mix(frames);
        source->Stop();
        for (float v : out)
            EXPECT_TRUE(std::isfinite(v));
        return out;
    };
    const std::vector<float> before = playAndMix(tone, kOutputRate / 4);
    // Mixes 4800 frames, the whole of the bad clip. A filter feeds its past output back in, so a
    // single not-a-number kept there would spoil everything after it.
    playAndMix(spoiler, kOutputRate / 10);
    const std::vector<float> after = playAndMix(tone, kOutputRate / 4);
    // Skips the first kOutputRate / 10 values, 50 ms of stereo, where the filter is still settling
    // and may carry the end of the previous clip.
    const std::vector<float> settledBefore(before.begin() + kOutputRate / 10, before.end());
    const std::vector<float> settledAfter(after.begin() + kOutputRate / 10, after.end());
    // The tone must really be heard first, or two silent runs would count as equal.
    ASSERT_GT(RootMeanSquare(settledBefore), 0.2);
    EXPECT_NEAR(RootMeanSquare(settledBefore), RootMeanSquare(settledAfter), 1e-4);
}
