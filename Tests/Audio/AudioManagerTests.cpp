/*
 * Drives the audio manager through its own duties: starting without a device, pausing and resuming
 * sources, starting scheduled sources on the DSP clock, the listener volume, and following changes
 * of the device list. Play only schedules a source; the manager's Update starts it, so the tests
 * call Update before they expect sound. Two scope guards change process-wide state, an environment
 * variable and the playback device counter, and their destructors put it back even when an ASSERT
 * leaves the test early.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Tests/Audio/AudioTestSupport.h"

using namespace audiotest;

namespace
{
class AudioManagerTest : public AudioTest
{
protected:
    AudioClip* MakeToneClip()
    {
        return MakeClip(MakeWAV(MakeTone(440.0f, kOutputRate, 1, kOutputRate), kOutputRate, 1), kSoundTypeWav);
    }
};

// Restores an environment variable at the end of a test.
class ScopedEnvironment
{
public:
    // Keeps the name as a bare pointer, so the string must outlive the guard; a literal does. The
    // old value is copied instead, because setenv may invalidate what getenv returned.
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        const char* old = std::getenv(name);
        m_Had = old != nullptr;
        if (m_Had)
            m_Old = old;
        setenv(name, value, 1);
    }
    // A variable that was not set before is removed, not set to an empty string, which getenv
    // would report as present.
    ~ScopedEnvironment()
    {
        if (m_Had)
            setenv(m_Name, m_Old.c_str(), 1);
        else
            unsetenv(m_Name);
    }

private:
    const char* m_Name;
    bool m_Had = false;
    std::string m_Old;
};

// The counter is installed as a plain function and can carry no state, so the count it reports
// lives in a global that a test may change while the manager runs.
int g_PlaybackDevices = 1;
int CountTestPlaybackDevices()
{
    return g_PlaybackDevices;
}

// Gives the device list back to SDL however the test ends.
struct ScopedPlaybackDevices
{
    explicit ScopedPlaybackDevices(int count)
    {
        // The count is set before the counter is installed, so the first question already gets it.
        g_PlaybackDevices = count;
        SetSoundPlaybackDeviceCounter(CountTestPlaybackDevices);
    }
    ~ScopedPlaybackDevices() { SetSoundPlaybackDeviceCounter(nullptr); }
};
} // namespace

TEST_F(AudioManagerTest, WithoutAPlaybackDeviceClipsLoadAndSourcesPlaySilently)
{
    // An audio driver SDL does not know gives no playback device at all.
    ScopedEnvironment driver("SDL_AUDIODRIVER", "no-such-driver");
    // The variable has to be in place by now: SDL reads it when its audio starts.
    AudioManager* manager = StartManager(kSoundOutputTypeAutoDetect);
    ASSERT_NE(nullptr, manager->GetSoundSystem());
    SoundOutputType output = kSoundOutputTypeAutoDetect;
    ASSERT_EQ(kSoundOK, manager->GetSoundSystem()->getOutput(&output));
    EXPECT_EQ(kSoundOutputTypeNoSound, output);

    AudioClip* clip = MakeToneClip();
    EXPECT_NE(nullptr, clip->GetSound());
    // The clip holds kOutputRate frames at kOutputRate frames a second, so one second.
    EXPECT_NEAR(1.0f, clip->GetLength(), 0.001f);
    EXPECT_EQ(kOutputRate, clip->GetFrequency());
    AudioSource* source = MakeSource(clip);
    source->Play();
    manager->Update();
    EXPECT_TRUE(source->IsPlaying());
    // Falling back to no sound is not reported: nothing at all may be logged.
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(AudioManagerTest, PauseTwoPausesOnlyPlayingSourcesAndZeroResumesExactlyThose)
{
    AudioManager* manager = StartManager();
    AudioClip* clip = MakeToneClip();
    AudioSource* playing = MakeSource(clip);
    AudioSource* pausedByScript = MakeSource(clip);
    AudioSource* neverPlayed = MakeSource(clip);
    playing->Play();
    pausedByScript->Play();
    manager->Update();
    // Paused only after the update has started it, so it holds a channel that state 0 could
    // wrongly resume.
    pausedByScript->Pause();

    // State 1 leaves playing sources alone; only state 2 below stops them.
    manager->SetPauseState(1);
    EXPECT_TRUE(playing->IsPlaying());
    EXPECT_FALSE(pausedByScript->IsPlaying());

    manager->SetPauseState(2);
    EXPECT_FALSE(playing->IsPlaying());
    EXPECT_FALSE(pausedByScript->IsPlaying());
    EXPECT_FALSE(neverPlayed->IsPlaying());

    manager->SetPauseState(0);
    manager->Update();
    EXPECT_TRUE(playing->IsPlaying());
    EXPECT_FALSE(pausedByScript->IsPlaying()) << "a source its script paused stays paused";
    EXPECT_FALSE(neverPlayed->IsPlaying());
    // Neither the pause nor the resume may give a channel to a source that was never played.
    EXPECT_EQ(nullptr, neverPlayed->GetMainChannel());
}

TEST_F(AudioManagerTest, ScheduledSourcesStartAtTheNextUpdateAgainstTheDSPClock)
{
    AudioManager* manager = StartManager();
    AudioClip* clip = MakeToneClip();
    AudioSource* immediate = MakeSource(clip);
    AudioSource* delayed = MakeSource(clip);
    // Moves the sound system on first, so that the expected start is not simply the delay counted
    // from a fresh clock.
    Mix(480);
    immediate->Play(0);
    delayed->Play(4800);

    bool paused = false;
    ASSERT_EQ(kSoundOK, immediate->GetMainChannel()->getPaused(&paused));
    EXPECT_TRUE(paused) << "nothing starts before the audio update";
    ASSERT_EQ(kSoundOK, delayed->GetMainChannel()->getPaused(&paused));
    EXPECT_TRUE(paused);

    // Read right before the update with no mix between, so the update works from the same clock.
    // The high words can be compared directly because the low word is still small and adding 4800
    // does not carry.
    unsigned int clockHigh = 0, clockLow = 0;
    manager->GetSoundSystem()->getDSPClock(&clockHigh, &clockLow);
    manager->Update();

    // Starting from 1 shows that the zeros expected below were written by getDelay.
    unsigned int delayHigh = 1, delayLow = 1;
    ASSERT_EQ(kSoundOK, immediate->GetMainChannel()->getPaused(&paused));
    EXPECT_FALSE(paused);
    ASSERT_EQ(kSoundOK, immediate->GetMainChannel()->getDelay(kSoundDelayTypeDspClockStart, &delayHigh, &delayLow));
    EXPECT_EQ(0u, delayHigh);
    EXPECT_EQ(0u, delayLow) << "a delay of 0 sets no start clock";

    ASSERT_EQ(kSoundOK, delayed->GetMainChannel()->getDelay(kSoundDelayTypeDspClockStart, &delayHigh, &delayLow));
    EXPECT_EQ(clockHigh, delayHigh);
    EXPECT_EQ(clockLow + 4800u, delayLow);
}

TEST_F(AudioManagerTest, TheListenerVolumeSetBeforeTheSoundSystemExistsIsNotStored)
{
    AudioManager* manager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
    // StartManager was not called, so there is no sound system: the 0.25 is dropped and the getter
    // still gives 1.
    manager->SetListenerVolume(0.25f);
    EXPECT_FLOAT_EQ(1.0f, manager->GetListenerVolume());
    DeleteObject(manager);
}

TEST_F(AudioManagerTest, ASourceThatIgnoresTheListenerVolumePlaysAtFullLevelWithTheMasterAtZero)
{
    AudioManager* manager = StartManager();
    AudioClip* clip = MakeToneClip();
    AudioSource* ignoring = MakeSource(clip);
    ignoring->SetIgnoreListenerVolume(true);
    ignoring->Play();
    manager->SetListenerVolume(0.0f);
    manager->Update();
    const double ignoringLevel = RootMeanSquare(Mix(4800));
    EXPECT_GT(ignoringLevel, 0.1);

    ignoring->SetIgnoreListenerVolume(false);
    // Throws away the stretch in which the new routing takes effect, before the level is measured.
    Mix(480);
    EXPECT_LT(RootMeanSquare(Mix(4800)), 1e-6) << "through the master group the listener volume 0 silences it";
}

TEST_F(AudioManagerTest, ADeviceListChangeSelectsTheFirstDriverWhenThereIsOne)
{
    ScopedPlaybackDevices devices(1);
    AudioManager* manager = StartManager();
    SoundLayer::System* system = manager->GetSoundSystem();
    ASSERT_NE(nullptr, system);
    // Devices after the change, and the driver the sound system uses then.
    const struct
    {
        int devices;
        int driver;
    } rows[] = {{2, 0}, {0, 3}};
    for (const auto& row : rows)
    {
        // Goes back to one device before driver 3 is chosen. In the second pass this is itself a
        // change, from 2 to 1, and would select driver 0 if it came after setDriver. Then 1 to 2
        // devices gives driver 0, while 1 to 0 leaves driver 3.
        g_PlaybackDevices = 1;
        manager->Update();
        ASSERT_EQ(kSoundOK, system->setDriver(3));
        g_PlaybackDevices = row.devices;
        manager->Update();
        int driver = -1;
        EXPECT_EQ(kSoundOK, system->getDriver(&driver));
        EXPECT_EQ(row.driver, driver) << "with " << row.devices << " devices";
    }
}
