// The AudioSource bindings' bodies called as the scripting runtime calls them, on a wrapper laid
// out as the runtime lays it out, over the real audio manager on the sound system's manual output
// at 48 kHz: what a script's Play with a delay asks of the engine, measured in what the mixer
// wrote. No runtime is loaded: the body reaches the source through the wrapper's cached pointer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

using namespace audiotest;

namespace
{
// The memory of a managed wrapper: the runtime's header, the instance ID, the cached pointer.
struct SourceWrapper
{
    alignas(8) unsigned char bytes[kManagedObjectHeaderSize + 2 * sizeof(void*)] = {};

    explicit SourceWrapper(AudioSource& source)
    {
        SetWrapperInstanceID(Get(), source.GetInstanceID());
        SetWrapperCachedPointer(Get(), &source);
    }
    MonoObject* Get() { return reinterpret_cast<MonoObject*>(bytes); }
};

class AudioSourceBindingBodyTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        m_SavedLayout = gManagedWrapperLayout;
        gManagedWrapperLayout = {kManagedObjectHeaderSize, kManagedObjectHeaderSize + sizeof(void*)};
        StartManager();
    }
    void TearDown() override
    {
        gManagedWrapperLayout = m_SavedLayout;
        AudioTest::TearDown();
    }

    ManagedWrapperLayout m_SavedLayout;
};
} // namespace

// Scripts count Play's delay in samples at 44.1 kHz whatever the output runs at: 44100 of them on
// a 48 kHz output is a second, 48000 output samples of silence before the clip starts.
TEST_F(AudioSourceBindingBodyTest, PlaysDelayOfAScriptSecondIsASecondOfTheOutput)
{
    ASSERT_EQ(kOutputRate, m_Manager->GetOutputSampleRate());
    AudioClip* clip = MakeClip(MakeWAV(MakeTone(440.0f, kOutputRate, 1, kOutputRate), kOutputRate, 1), kSoundTypeWav);
    AudioSource* source = MakeSource(clip);
    SourceWrapper wrapper(*source);

    AudioSource_Play(wrapper.Get(), 44100);
    m_Manager->Update();
    const int kDelay = 48000;
    const int kAfter = 4800;
    const std::vector<float> mixed = Mix(kDelay + kAfter);
    ASSERT_EQ(static_cast<size_t>(2 * (kDelay + kAfter)), mixed.size());
    // Silence up to the 48,000th output sample, the tone from it on (the first few hundred
    // samples of it: a 440 Hz sine has crossed zero and risen well within them).
    EXPECT_LT(RootMeanSquare(std::vector<float>(mixed.begin(), mixed.begin() + 2 * kDelay)), 1e-6);
    EXPECT_LT(RootMeanSquare(std::vector<float>(mixed.begin() + 2 * (kDelay - 480), mixed.begin() + 2 * kDelay)), 1e-6);
    EXPECT_GT(RootMeanSquare(std::vector<float>(mixed.begin() + 2 * kDelay, mixed.begin() + 2 * (kDelay + 480))), 0.1);
    unsigned int position = 0;
    ASSERT_EQ(kSoundOK, source->GetMainChannel()->getPosition(&position, kSoundTimeUnitPcm));
    EXPECT_EQ(static_cast<unsigned int>(kAfter), position);
}
