// The listener's place in the 3D mix: its first update, and several listeners at once.

#include <gtest/gtest.h>

#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

using namespace audiotest;

namespace
{
class AudioListenerTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        StartManager();
        m_Tone = MakeClip(MakeWAV(MakeTone(1000.0f, kOutputRate, 1, kOutputRate), kOutputRate, 1), kSoundTypeWav,
                          AudioClip::kDecompressOnLoad, true);
    }

    AudioClip* m_Tone = nullptr;
};
} // namespace

// A listener moved a long way before it registers: a velocity from its old place would shift the
// tone's pitch by the Doppler effect.
TEST_F(AudioListenerTest, TheFirstUpdateAfterRegisteringReportsZeroVelocity)
{
    AudioSource* source = MakeSource(m_Tone, Vector3f(0.0f, 0.0f, 5.0f));
    GameObject* gameObject = MakeGameObject(Vector3f(0.0f, 0.0f, 0.0f));
    AddComponent<AudioListener>(*gameObject);
    gameObject->QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 0.0f, -100.0f));
    gameObject->Activate();
    source->Play();
    m_Manager->Update();
    const std::vector<float> left = SoundFixtures::Left(Mix(kOutputRate / 2));
    EXPECT_NEAR(1000.0, SoundFixtures::EstimateFrequency(left, kOutputRate), 5.0);
}

// Sources measure from the listener registered last, and listener 0 of the sound system ends each
// update where the last of the list put it: the source on its left is heard on the left.
TEST_F(AudioListenerTest, WithSeveralListenersTheLastRegisteredIsTheEar)
{
    AudioListener* first = MakeListener(Vector3f(-20.0f, 0.0f, 0.0f));
    AudioListener* last = MakeListener(Vector3f(20.0f, 0.0f, 0.0f));
    EXPECT_EQ(last, m_Manager->GetAudioListener());
    AudioSource* source = MakeSource(m_Tone, Vector3f(0.0f, 0.0f, 0.0f));
    source->Play();
    m_Manager->Update();
    const std::vector<float> mixed = Mix(kOutputRate / 10);
    EXPECT_GT(RootMeanSquare(mixed, 0), 2.0 * RootMeanSquare(mixed, 1)) << "left of the last listener";
    (void)first;
}
