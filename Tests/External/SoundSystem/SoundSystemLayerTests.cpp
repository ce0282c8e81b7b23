// The mixer layer through its interface on the manual output: handles, units, groups, delayed
// starts, voice stealing, 3D placement and a system that is not running.

#include "External/SoundSystem/SoundSystem.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

using namespace SoundFixtures;

namespace
{
// A 48 kHz mono 16-bit ramp sound whose every sample is non-zero, made as a decoded sample.
SoundLayer::Sound* MakeRamp(ManualSystem& system, int frames, SoundMode mode = kSound2D)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    // The values run from 1000 to 20999, which fits 16 bits and avoids zero. Sample i also tells
    // its own position for the first 20000 frames, so a test can see exactly which source frame
    // came out.
    for (int i = 0; i < frames; ++i)
        samples[i] = static_cast<int16_t>(1000 + (i % 20000));
    SoundLayer::Sound* sound = nullptr;
    // EXPECT is used because ASSERT returns without a value, which a function answering a pointer
    // cannot do; after a failure the caller gets whatever sound was left at, null unless the call
    // changed it.
    EXPECT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(samples, 1, 48000), mode, &sound));
    return sound;
}

SoundLayer::Sound* MakeTone(ManualSystem& system, double frequency, int frames, SoundMode mode = kSound2D)
{
    SoundLayer::Sound* sound = nullptr;
    EXPECT_EQ(kSoundOK,
              CreateFromMemory(system.Get(), MakeWav16(MakeSine16(frequency, 48000, 1, frames), 1, 48000), mode, &sound));
    return sound;
}

// The counter is installed as a plain function pointer without user data, so the count it answers
// has to be a global that the test changes between updates.
int g_PlaybackDevices = 1;
int CountTestPlaybackDevices()
{
    return g_PlaybackDevices;
}

// Collects notifications across updates; the test using it clears the list first, since it keeps
// its contents between tests.
std::vector<SoundSystemCallbackType> g_SystemNotifications;
SoundResult RecordSystemNotification(SoundSystemObject*, SoundSystemCallbackType type, void*, void*)
{
    g_SystemNotifications.push_back(type);
    return kSoundOK;
}

// Gives the device list back to SDL however the test ends.
struct ScopedPlaybackDevices
{
    explicit ScopedPlaybackDevices(int count)
    {
        // The count is set before the counter is installed, so the first question already gets the
        // wanted number.
        g_PlaybackDevices = count;
        SetSoundPlaybackDeviceCounter(CountTestPlaybackDevices);
    }
    ~ScopedPlaybackDevices() { SetSoundPlaybackDeviceCounter(nullptr); }
};

// Looks at the left side only. Complete silence answers stereo.size(), twice the number of frames,
// which cannot be mistaken for a real frame index.
size_t FirstNonZeroFrame(const std::vector<float>& stereo)
{
    for (size_t i = 0; i < stereo.size() / 2; ++i)
        if (stereo[i * 2] != 0.0f)
            return i;
    return stereo.size();
}
} // namespace

TEST(SoundSystemLayer, StaleHandleAnswersInvalidHandleForEveryCall)
{
    ManualSystem system;
    SoundLayer::Sound* shortSound = MakeRamp(system, 100);
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, shortSound, false, &channel));
    bool playing = false;
    ASSERT_EQ(kSoundOK, channel->isPlaying(&playing));
    EXPECT_TRUE(playing);
    system.Mix(1024); // the sound ends inside this block

    float value = 0;
    bool flag = false;
    unsigned int position = 0;
    void* userData = nullptr;
    SoundLayer::Sound* current = nullptr;
    SoundVector vector = {1, 2, 3};
    // The initialisers run from top to bottom, so each call is made on the ended handle before any
    // result is compared, and the name tells which call failed.
    struct Call
    {
        const char* name;
        SoundResult result;
    } calls[] = {
        {"isPlaying", channel->isPlaying(&flag)},
        {"getPaused", channel->getPaused(&flag)},
        {"setPaused", channel->setPaused(false)},
        {"setVolume", channel->setVolume(0.5f)},
        {"getVolume", channel->getVolume(&value)},
        {"setFrequency", channel->setFrequency(22050)},
        {"getPosition", channel->getPosition(&position, kSoundTimeUnitPcm)},
        {"setDelay", channel->setDelay(kSoundDelayTypeDspClockStart, 0, 10)},
        {"getUserData", channel->getUserData(&userData)},
        {"getCurrentSound", channel->getCurrentSound(&current)},
        {"set3DAttributes", channel->set3DAttributes(&vector, &vector)},
        {"stop", channel->stop()},
    };
    for (const Call& call : calls)
        EXPECT_EQ(kSoundErrInvalidHandle, call.result) << call.name;
}

TEST(SoundSystemLayer, HandleOfAStolenVoiceIsStaleAndTheNewOwnerIsUntouched)
{
    // Two voices only, both taken below, so a third sound can start only by stealing one.
    ManualSystem system(2);
    SoundLayer::Sound* sound = MakeRamp(system, 48000);
    SoundLayer::Channel* unimportant = nullptr;
    SoundLayer::Channel* important = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &unimportant));
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &important));
    // A larger number means less important: the voice at 200 is the one to give up, the one at 10
    // must survive.
    unimportant->setPriority(200);
    important->setPriority(10);

    SoundLayer::Channel* newcomer = nullptr;
    // The newcomer starts paused so that a stale setPaused(false) getting through to its voice
    // would show.
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, true, &newcomer));
    int newIndex = -1, oldIndex = -2;
    ASSERT_EQ(kSoundOK, newcomer->getIndex(&newIndex));
    ASSERT_EQ(kSoundOK, important->getIndex(&oldIndex));
    EXPECT_NE(newIndex, oldIndex) << "the more important voice was stolen";
    // Both old handle calls would change the newcomer if handles named only the voice: one would
    // unpause it, the other would stop it.
    EXPECT_EQ(kSoundErrInvalidHandle, unimportant->setPaused(false));
    EXPECT_EQ(kSoundErrInvalidHandle, unimportant->stop());
    bool paused = false;
    ASSERT_EQ(kSoundOK, newcomer->getPaused(&paused));
    EXPECT_TRUE(paused) << "the stale handle's calls reached the voice's new owner";

    // Every voice more important than the sound: nothing to take.
    newcomer->setPriority(5);
    SoundLayer::Channel* refused = nullptr;
    // The two voices now stand at 5 and 10, both ahead of the priority a new sound starts with, so
    // playSound must refuse instead of stealing.
    EXPECT_EQ(kSoundErrChannelAlloc, system->playSound(kSoundChannelFree, sound, false, &refused));
}

TEST(SoundSystemLayer, ReusePlaysAgainOnTheEndedHandle)
{
    ManualSystem system;
    SoundLayer::Sound* sound = MakeRamp(system, 100);
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    // 512 frames are more than the 100 of the sound, so the voice has ended and its handle is
    // stale before it is used again.
    system.Mix(512);
    bool paused = false;
    ASSERT_EQ(kSoundErrInvalidHandle, channel->getPaused(&paused));
    // playSound takes the handle to reuse through the same pointer it answers in; working on a
    // copy leaves channel as it was for the comparison.
    SoundLayer::Channel* reused = channel;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelReuse, sound, true, &reused));
    EXPECT_EQ(channel, reused);
    // The old pointer works again, and the paused state it reports is that of the new start, not
    // of the one that ended.
    EXPECT_EQ(kSoundOK, channel->getPaused(&paused));
    EXPECT_TRUE(paused);
}

namespace
{
// Adding a constant makes the unit audible on silence, and because adding and doubling do not
// commute, the output tells which ran first: (0 + 1) * 2 = 2, but 0 * 2 + 1 = 1. The buffers are
// interleaved, hence length * channels samples.
SoundResult AddOne(SoundDspState*, float* in, float* out, unsigned int length, int, int channels)
{
    for (unsigned int i = 0; i < length * channels; ++i)
        out[i] = in[i] + 1.0f;
    return kSoundOK;
}
SoundResult Double(SoundDspState*, float* in, float* out, unsigned int length, int, int channels)
{
    for (unsigned int i = 0; i < length * channels; ++i)
        out[i] = in[i] * 2.0f;
    return kSoundOK;
}
} // namespace

TEST(SoundSystemLayer, UnitsRunInTheOrderAdded)
{
    struct Case
    {
        bool addOneFirst;
        float expected; // silence through "+1" then "x2" is 2, the other way 1
    } cases[] = {{true, 2.0f}, {false, 1.0f}};
    for (const Case& c : cases)
    {
        // A new system for each order, so no unit from the previous case is left in the master's
        // chain.
        ManualSystem system;
        SoundDspDescription addOne = {"add one", AddOne, nullptr};
        SoundDspDescription doubling = {"double", Double, nullptr};
        SoundLayer::DSP* first = nullptr;
        SoundLayer::DSP* second = nullptr;
        ASSERT_EQ(kSoundOK, system->createDSP(c.addOneFirst ? &addOne : &doubling, &first));
        ASSERT_EQ(kSoundOK, system->createDSP(c.addOneFirst ? &doubling : &addOne, &second));
        SoundLayer::ChannelGroup* master = nullptr;
        ASSERT_EQ(kSoundOK, system->getMasterChannelGroup(&master));
        ASSERT_EQ(kSoundOK, master->addDSP(first, nullptr));
        ASSERT_EQ(kSoundOK, master->addDSP(second, nullptr));
        std::vector<float> out = system.Mix(64);
        EXPECT_EQ(c.expected, out[0]);
        // 64 stereo frames are 128 samples; the first and last together show that the units
        // covered the whole block.
        EXPECT_EQ(c.expected, out[127]);

        // A removed unit leaves the chain; a bypassed one stays in it and does nothing.
        ASSERT_EQ(kSoundOK, second->setBypass(true));
        // With the second unit bypassed only the first acts on the silence: adding one gives 1,
        // doubling gives 0.
        EXPECT_EQ(c.addOneFirst ? 1.0f : 0.0f, system.Mix(64)[0]);
        ASSERT_EQ(kSoundOK, first->remove());
        // The first unit is gone and the second is still bypassed, so the silence passes through
        // unchanged in both cases.
        EXPECT_EQ(0.0f, system.Mix(64)[0]);
    }
}

TEST(SoundSystemLayer, GroupOutsideTheMasterPlaysAtFullLevelWithTheMasterAtZero)
{
    ManualSystem system;
    SoundLayer::Sound* sound = MakeRamp(system, 4800);
    SoundLayer::ChannelGroup* master = nullptr;
    SoundLayer::ChannelGroup* ignoreVolume = nullptr;
    SoundLayer::ChannelGroup* child = nullptr;
    ASSERT_EQ(kSoundOK, system->getMasterChannelGroup(&master));
    // This group is deliberately not added to the master, and that alone is what keeps the
    // master's volume away from it.
    ASSERT_EQ(kSoundOK, system->createChannelGroup(nullptr, &ignoreVolume));
    ASSERT_EQ(kSoundOK, system->createChannelGroup("child", &child));
    ASSERT_EQ(kSoundOK, master->addGroup(child));
    ASSERT_EQ(kSoundOK, master->setVolume(0.0f));

    SoundLayer::Channel* underMaster = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &underMaster));
    ASSERT_EQ(kSoundOK, underMaster->setChannelGroup(child));
    // 1024 stereo frames give 2048 samples, so both sides are checked. The level must be exactly
    // zero, not merely small.
    EXPECT_EQ(0.0f, RootMeanSquare(system.Mix(1024), 0, 2048)) << "the master volume reaches its children";
    // Stopped so that the output checked below comes from the other voice alone.
    underMaster->stop();

    SoundLayer::Channel* outside = nullptr;
    // Started paused so that the voice is in its own group before its first sample is mixed;
    // otherwise the ramp could begin under the master.
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, true, &outside));
    ASSERT_EQ(kSoundOK, outside->setChannelGroup(ignoreVolume));
    ASSERT_EQ(kSoundOK, outside->setPaused(false));
    std::vector<float> out = system.Mix(1024);
    // Steps of 97 spread the checks over the block. Frame 97 must be exactly 1097 / 32768 *
    // 0.7071, about 0.0237: no group gain, fade or resampling may alter it.
    for (int i = 0; i < 1024; i += 97)
        ASSERT_EQ(static_cast<float>(1000 + i) / 32768.0f * kMonoCentreGain, out[i * 2]) << "frame " << i;
}

TEST(SoundSystemLayer, DelayedStartLandsOnItsSample)
{
    // Delays inside the first block, on a block edge, across several blocks.
    const uint32_t delays[] = {0, 1, 511, 512, 777, 1500};
    for (uint32_t delay : delays)
    {
        ManualSystem system;
        SoundLayer::Sound* sound = MakeRamp(system, 4800);
        system.Mix(300); // a clock that is not zero
        SoundLayer::Channel* channel = nullptr;
        // The voice is held paused until its start time is set, or it would begin with the next
        // block mixed.
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, true, &channel));
        unsigned int hi = 0, lo = 0;
        // Reading the clock, setting the delay and unpausing happen under one lock, so no block
        // can be mixed in between and make the time just read out of date.
        ASSERT_EQ(kSoundOK, system->lockDSP());
        ASSERT_EQ(kSoundOK, system->getDSPClock(&hi, &lo));
        EXPECT_EQ(300u, lo);
        // The start is an absolute clock time, not a distance from now: with the clock at 300 and
        // a delay of 777 it is 1077, which is frame 777 of the next mix.
        ASSERT_EQ(kSoundOK, channel->setDelay(kSoundDelayTypeDspClockStart, hi, lo + delay));
        ASSERT_EQ(kSoundOK, channel->setPaused(false));
        ASSERT_EQ(kSoundOK, system->unlockDSP());
        std::vector<float> out = system.Mix(2048);
        ASSERT_EQ(delay, FirstNonZeroFrame(out)) << "delay " << delay;
        // The first two ramp values show that the sound begins with its own first sample at full
        // level, with nothing skipped or faded in.
        EXPECT_EQ(1000.0f / 32768.0f * kMonoCentreGain, out[delay * 2]);
        EXPECT_EQ(1001.0f / 32768.0f * kMonoCentreGain, out[delay * 2 + 2]);
    }
}

TEST(SoundSystemLayer, ClosedOrNeverStartedSystemAnswersEveryCallWithAnError)
{
    SoundLayer::System* system = nullptr;
    ASSERT_EQ(kSoundOK, SoundLayer::System_Create(&system));
    ASSERT_EQ(kSoundOK, system->setOutput(kSoundOutputTypeManual));
    // init refused: the system stays unstarted.
    EXPECT_EQ(kSoundErrInvalidParam, system->init(0, kSoundInitNormal, nullptr));

    // The same calls are made before the first start and after a close, so both states must refuse
    // alike. Only a result other than OK is asked for, since the exact error may differ between
    // calls; when tells the two rounds apart.
    auto expectNotRunning = [system](const char* when) {
        SoundLayer::Sound* sound = nullptr;
        SoundLayer::Channel* channel = nullptr;
        SoundLayer::ChannelGroup* group = nullptr;
        SoundLayer::DSP* unit = nullptr;
        SoundLayer::Reverb* reverb = nullptr;
        unsigned int hi = 0, lo = 0;
        std::vector<uint8_t> wav = MakeWav16(MakeSine16(440, 48000, 1, 100), 1, 48000);
        EXPECT_NE(kSoundOK, CreateFromMemory(system, wav, kSound2D, &sound)) << when;
        // A failed creation must leave the caller's pointer null, so that it cannot be taken for a
        // usable sound.
        EXPECT_EQ(nullptr, sound);
        EXPECT_NE(kSoundOK, system->getMasterChannelGroup(&group)) << when;
        EXPECT_NE(kSoundOK, system->createChannelGroup("g", &group)) << when;
        EXPECT_NE(kSoundOK, system->createDSPByType(kSoundDspTypeLowPass, &unit)) << when;
        EXPECT_NE(kSoundOK, system->createReverb(&reverb)) << when;
        EXPECT_NE(kSoundOK, system->getDSPClock(&hi, &lo)) << when;
        EXPECT_NE(kSoundOK, system->update()) << when;
        EXPECT_NE(kSoundOK, system->mixManualOutput(nullptr, 64)) << when;
        EXPECT_NE(kSoundOK, system->set3DListenerAttributes(0, nullptr, nullptr, nullptr, nullptr)) << when;
        // Closing a system that is not running is an error as well, so a second close does not
        // pass silently.
        EXPECT_NE(kSoundOK, system->close()) << when;
        (void)channel;
    };
    expectNotRunning("before a successful init");

    ASSERT_EQ(kSoundOK, system->init(8, kSoundInitNormal, nullptr));
    SoundLayer::Sound* sound = nullptr;
    ASSERT_EQ(kSoundOK, CreateFromMemory(system, MakeWav16(MakeSine16(440, 48000, 1, 4800), 1, 48000), kSound2D, &sound));
    SoundLayer::Channel* channel = nullptr;
    SoundLayer::ChannelGroup* group = nullptr;
    SoundLayer::DSP* unit = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    // A playing channel, a group and a unit in that group are all alive when close is called, so
    // their pointers can be tried afterwards.
    ASSERT_EQ(kSoundOK, system->createChannelGroup("g", &group));
    ASSERT_EQ(kSoundOK, system->createDSPByType(kSoundDspTypeEcho, &unit));
    ASSERT_EQ(kSoundOK, group->addDSP(unit, nullptr));
    ASSERT_EQ(kSoundOK, system->close());

    expectNotRunning("after close");
    unsigned int length = 0;
    bool playing = true;
    // The channel handle answers that it is stale, while the sound, group and unit answer that
    // their system is not running; their pointers must stay usable for such calls after close.
    EXPECT_EQ(kSoundErrInvalidHandle, channel->isPlaying(&playing));
    EXPECT_EQ(kSoundErrUninitialized, sound->getLength(&length, kSoundTimeUnitPcm));
    EXPECT_EQ(kSoundErrUninitialized, group->setVolume(0.5f));
    EXPECT_EQ(kSoundErrUninitialized, unit->setParameter(0, 100.0f));
    SoundLayer::Channel* none = nullptr;
    EXPECT_EQ(kSoundErrUninitialized, system->playSound(kSoundChannelFree, sound, false, &none));

    // Closed is not released: the system starts again, and what it made before can still go.
    EXPECT_EQ(kSoundOK, sound->release());
    EXPECT_EQ(kSoundOK, system->init(8, kSoundInitNormal, nullptr));
    SoundLayer::ChannelGroup* master = nullptr;
    EXPECT_EQ(kSoundOK, system->getMasterChannelGroup(&master));
    EXPECT_EQ(kSoundOK, system->release());
}

TEST(SoundSystemLayer, OutputFileThatCannotBeWrittenFailsInitAndLeavesTheSystemStopped)
{
    SoundLayer::System* system = nullptr;
    ASSERT_EQ(kSoundOK, SoundLayer::System_Create(&system));
    system->setOutput(kSoundOutputTypeManual);
    system->setManualOutputFile("/nonexistent-folder/out.wav");
    // The output file is opened as part of init, so a bad path shows up here and not at the first
    // mix.
    EXPECT_EQ(kSoundErrOutputInit, system->init(8, kSoundInitNormal, nullptr));
    unsigned int hi, lo;
    EXPECT_EQ(kSoundErrUninitialized, system->getDSPClock(&hi, &lo));
    // A system whose init failed still exists and has to be released like any other.
    EXPECT_EQ(kSoundOK, system->release());
}

namespace
{
float g_RolloffAnswer = 1.0f;
int g_RolloffCalls = 0;
std::thread::id g_RolloffThread;
float g_RolloffDistance = 0.0f;
// Notes how often, on which thread and for what distance it was asked, so the test can tell a call
// made by update from one made by the mixer.
float AnswerRolloff(SoundChannelObject*, float distance)
{
    ++g_RolloffCalls;
    g_RolloffThread = std::this_thread::get_id();
    g_RolloffDistance = distance;
    return g_RolloffAnswer;
}
} // namespace

TEST(SoundSystemLayer, UpdateRaisesTheDeviceListChangeOnceForEachChangeOfTheDeviceCount)
{
    // Made before the system, so that the count of 1 is what the system first sees and a change is
    // measured from there.
    ScopedPlaybackDevices devices(1);
    ManualSystem system;
    ASSERT_EQ(kSoundOK, system->setCallback(RecordSystemNotification));
    g_SystemNotifications.clear();
    // Each step: the device count before an update, and the notifications seen in all by then.
    const struct
    {
        int devices;
        size_t notifications;
    } steps[] = {{1, 0}, {1, 0}, {2, 1}, {2, 1}, {0, 2}, {1, 3}, {1, 3}};
    for (const auto& step : steps)
    {
        g_PlaybackDevices = step.devices;
        ASSERT_EQ(kSoundOK, system->update());
        EXPECT_EQ(step.notifications, g_SystemNotifications.size()) << "with " << step.devices << " devices";
        int drivers = -1;
        EXPECT_EQ(kSoundOK, system->getNumDrivers(&drivers));
        // The driver count follows the counter at every step, including the steps that raise no
        // notification and the one with no device at all.
        EXPECT_EQ(step.devices, drivers);
    }
    for (SoundSystemCallbackType type : g_SystemNotifications)
        EXPECT_EQ(kSoundSystemCallbackTypeDeviceListChanged, type);
}

TEST(SoundSystemLayer, RolloffIsAskedInUpdateOnTheCallersThreadAndClampedToZeroToOne)
{
    // Answers outside 0 to 1 go to the nearer end. NaN has no nearer end, and a plain comparison
    // would let it through into the mix, so it must count as 0.
    struct Case
    {
        float answer;
        float expectedGain;
    } cases[] = {{0.5f, 0.5f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}, {0.25f, 0.25f}};
    for (const Case& c : cases)
    {
        ManualSystem system;
        ASSERT_EQ(kSoundOK, system->set3DRolloffCallback(AnswerRolloff));
        // Both flags are needed: one makes the sound 3D, the other hands its distance level to the
        // callback.
        SoundLayer::Sound* sound = MakeRamp(system, 48000, kSound3D | kSound3DCustomRolloff);
        SoundLayer::Channel* channel = nullptr;
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
        SoundVector ahead = {0, 0, 3};
        ASSERT_EQ(kSoundOK, channel->set3DAttributes(&ahead, nullptr));
        g_RolloffAnswer = c.answer;
        g_RolloffCalls = 0;
        // The placement is set but only update turns it into gains, so the voice is silent until
        // then.
        EXPECT_EQ(0.0f, RootMeanSquare(system.Mix(256), 0, 512)) << "a 3D voice waits for its placement";
        EXPECT_EQ(0, g_RolloffCalls) << "the mixer asked for the roll-off";
        ASSERT_EQ(kSoundOK, system->update());
        EXPECT_EQ(1, g_RolloffCalls);
        // The application's callback must run on the thread that called update, not on one
        // belonging to the mixer.
        EXPECT_EQ(std::this_thread::get_id(), g_RolloffThread);
        EXPECT_FLOAT_EQ(3.0f, g_RolloffDistance);
        std::vector<float> out = system.Mix(1);
        // The first ramp sample, 1000, comes out only now, so the 256 silent frames did not use up
        // any of the sound. An answer of 0.5 gives 0.5 * 1000 / 32768 * 0.7071, about 0.0108.
        EXPECT_FLOAT_EQ(c.expectedGain * 1000.0f / 32768.0f * kMonoCentreGain, out[0]) << "answer " << c.answer;
        EXPECT_FLOAT_EQ(out[0], out[1]) << "straight ahead is centred";
    }
}

TEST(SoundSystemLayer, ThreeDPanFollowsTheListenersRightAndDopplerShiftsPitch)
{
    ManualSystem system;
    SoundLayer::Sound* sound = MakeTone(system, 1000.0, 48000, kSound3D);
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    SoundVector right = {1, 0, 0};
    SoundVector still = {0, 0, 0};
    ASSERT_EQ(kSoundOK, channel->set3DAttributes(&right, &still));
    ASSERT_EQ(kSoundOK, system->update());
    std::vector<float> out = system.Mix(4800);
    double left = 0, rightLevel = 0;
    for (size_t i = 0; i < out.size(); i += 2)
    {
        left += std::fabs(out[i]);
        rightLevel += std::fabs(out[i + 1]);
    }
    // At the far end the other side's gain must be exactly zero, so the sum is compared without a
    // tolerance.
    EXPECT_EQ(0.0, left) << "a source straight to the right with full pan level";
    EXPECT_GT(rightLevel, 0.0);

    // Pan level 0 puts it back in the middle; moving away at 34 units/s lowers the pitch by 10 %.
    ASSERT_EQ(kSoundOK, channel->set3DPanLevel(0.0f));
    SoundVector away = {34.0f, 0, 0};
    ASSERT_EQ(kSoundOK, channel->set3DAttributes(&right, &away));
    ASSERT_EQ(kSoundOK, system->update());
    std::vector<float> shifted = Left(system.Mix(24000));
    // With sound at 340 units/s the pitch is 1000 * 340 / (340 + 34), about 909.1 Hz. The half
    // second mixed uses fewer than 24000 source frames, so the one-second tone does not run out.
    EXPECT_NEAR(1000.0 * 340.0 / 374.0, EstimateFrequency(shifted, 48000), 3.0);
}

TEST(SoundSystemLayer, SpectrumOfTheMasterGroupPeaksAtTheTone)
{
    ManualSystem system;
    SoundLayer::Sound* sound = MakeTone(system, 1500.0, 48000);
    SoundLayer::ChannelGroup* master = nullptr;
    ASSERT_EQ(kSoundOK, system->getMasterChannelGroup(&master));
    std::vector<float> spectrum(4096);
    // The first question starts the history; the answer comes from what is mixed afterwards.
    ASSERT_EQ(kSoundOK, master->getSpectrum(spectrum.data(), 4096, 0, kSoundDspFftWindowHanning));
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    // 4096 one-sided bins need a window of 8192 samples, so this fills the whole history with the
    // tone and leaves no silence in it.
    system.Mix(8192);
    ASSERT_EQ(kSoundOK, master->getSpectrum(spectrum.data(), 4096, 0, kSoundDspFftWindowHanning));
    // One-sided: the 4096 bins span 0 to 24 kHz.
    size_t peak = 0;
    // Bin 0 is the starting candidate, so the search begins at 1; among equal bins the lowest
    // wins.
    for (size_t i = 1; i < spectrum.size(); ++i)
        if (spectrum[i] > spectrum[peak])
            peak = i;
    EXPECT_EQ(256u, peak); // 1500 Hz at 24000 / 4096 Hz a bin
    // 1500 Hz falls exactly on bin 256, so the peak is not shared out between two bins and reads
    // as the tone's amplitude, 0.5 * 0.7071 = 0.354.
    EXPECT_NEAR(0.5 * kMonoCentreGain, spectrum[peak], 0.02);
    // 100 is not a size the spectrum can be asked for, and it must be refused with an error
    // instead of being rounded to one that is.
    EXPECT_EQ(kSoundErrInvalidParam, master->getSpectrum(spectrum.data(), 100, 0, kSoundDspFftWindowRect));

    std::vector<float> wave(256);
    ASSERT_EQ(kSoundOK, master->getWaveData(wave.data(), 256, 0));
    // 256 samples are 8 whole cycles of 1500 Hz, so the level is 0.354 / 1.4142 = 0.25 wherever
    // the wave starts, comfortably above the limit of 0.212.
    EXPECT_GT(RootMeanSquare(wave, 0, 256), 0.3 * kMonoCentreGain);
}

// The pan law keeps the power from side to side: a mono voice is as loud in all at either side as
// in the middle (-3 dB to each ear there), a stereo voice leaves both sides untouched in the middle
// and carries their power over to the near side towards an end. A 3D source in front is therefore
// no louder than one beside the listener.
TEST(SoundSystemLayer, PanningKeepsThePowerFromSideToSide)
{
    const double sourceLevel = 0.5 / std::sqrt(2.0); // RMS of the half-amplitude sine
    // Pan -1 to 1 maps to an angle of 0 to 90 degrees, with the cosine for the left and the sine
    // for the right. Mono at -0.5 is 22.5 degrees: 0.9239 and 0.3827. Stereo has twice the power,
    // so its gains are those times 1.4142: 1.3066 and 0.5412.
    struct Case
    {
        int channels;
        float pan;
        double left;  // each ear's level over the source's
        double right;
    } cases[] = {
        {1, -1.0f, 1.0, 0.0},        {1, -0.5f, 0.9239, 0.3827}, {1, 0.0f, 0.7071, 0.7071},
        {1, 0.5f, 0.3827, 0.9239},   {1, 1.0f, 0.0, 1.0},        {2, -1.0f, 1.4142, 0.0},
        {2, -0.5f, 1.3066, 0.5412},  {2, 0.0f, 1.0, 1.0},        {2, 1.0f, 0.0, 1.4142},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, pan " + std::to_string(c.pan));
        ManualSystem system;
        SoundLayer::Sound* sound = nullptr;
        ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(MakeSine16(1000.0, 48000, c.channels, 9600), c.channels, 48000),
                                             kSound2D, &sound));
        SoundLayer::Channel* channel = nullptr;
        // Paused until the pan is set, so that no frame is mixed in the middle first and spoils
        // the level.
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, true, &channel));
        ASSERT_EQ(kSoundOK, channel->setPan(c.pan));
        ASSERT_EQ(kSoundOK, channel->setPaused(false));
        // The whole sound is mixed, 200 full cycles of 1000 Hz, so the measured level holds
        // neither a partial cycle nor silence after the end.
        const std::vector<float> out = system.Mix(9600);
        std::vector<float> left = Left(out), right;
        for (size_t i = 1; i < out.size(); i += 2)
            right.push_back(out[i]);
        const double l = RootMeanSquare(left, 0, left.size()) / sourceLevel;
        const double r = RootMeanSquare(right, 0, right.size()) / sourceLevel;
        EXPECT_NEAR(c.left, l, 0.002);
        EXPECT_NEAR(c.right, r, 0.002);
        // Dividing by the source level makes each input channel count as a power of 1, so the sum
        // is 1 for mono and 2 for stereo. For mono at 0.5 that is 0.1464 + 0.8536 = 1.
        EXPECT_NEAR(c.channels, l * l + r * r, 0.005) << "the power moved, not changed";
    }

    // A 3D source straight ahead and one straight to the right, at the same distance.
    double power[2];
    // Both places are 2 units away, so the distance weakens them equally and only the direction
    // can make a difference.
    const SoundVector places[2] = {{0, 0, 2}, {2, 0, 0}};
    for (int i = 0; i < 2; ++i)
    {
        ManualSystem system;
        SoundLayer::Sound* sound = MakeTone(system, 1000.0, 9600, kSound3D);
        SoundLayer::Channel* channel = nullptr;
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
        ASSERT_EQ(kSoundOK, channel->set3DAttributes(&places[i], nullptr));
        // The position takes effect in update; mixing without it would give silence and a division
        // of zero by zero below.
        ASSERT_EQ(kSoundOK, system->update());
        const std::vector<float> out = system.Mix(9600);
        power[i] = 0.0;
        // Both sides are summed together: ahead gives two halves of the power, beside gives all of
        // it on one side, and the totals must match.
        for (float v : out)
            power[i] += static_cast<double>(v) * v;
    }
    // Powers are compared, hence 10 and not 20 before the logarithm; 0.05 dB allows a difference
    // of about 1.2 %.
    EXPECT_NEAR(0.0, 10.0 * std::log10(power[0] / power[1]), 0.05) << "ahead against beside, in dB";
}
