// A source on a rigid body is heard moving at the body's velocity: a 1 kHz tone whose body flies
// towards the listener at a tenth of the speed of sound comes out higher by the Doppler factor,
// measured on the sound system's manual output, while its transform has not moved at all. A
// source without a body keeps taking its velocity from how far its transform moved.

#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

using namespace dynamicstest;

namespace
{
const int kMixRate = 48000;

class RigidbodyDopplerTest : public DynamicsTest
{
protected:
    void ProvideMoreClasses() override { ASSERT_TRUE(ProvideAudioClasses()); }

    void SetUp() override
    {
        DynamicsTest::SetUp();
        AudioManager::SetOutputOverride(kSoundOutputTypeManual);
        m_Audio = static_cast<AudioManager*>(Create(ClassID::AudioManager));
        GetGameManagerTable().managers[kAudioManagerSlot] = m_Audio;
        m_Audio->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        ASSERT_NE(nullptr, m_Audio->GetSoundSystem());
        m_Clip = static_cast<AudioClip*>(Create(ClassID::AudioClip));
        const std::vector<uint8_t> wav =
            SoundFixtures::MakeWav16(SoundFixtures::MakeSine16(1000.0, kMixRate, 1, kMixRate), 1, kMixRate);
        m_Clip->SetAudioData(wav.data(), wav.size(), true, false, AudioClip::kDecompressOnLoad, kSoundTypeWav,
                             kSoundFormatPcm16);
        GameObject& ear = MakeGameObject("listener", Vector3f(0.0f, 0.0f, 0.0f));
        Add<AudioListener>(ear);
        ear.Activate();
    }

    void TearDown() override
    {
        GetGameManagerTable().managers[kAudioManagerSlot] = nullptr;
        DynamicsTest::TearDown();
        AudioManager::SetOutputOverride(kSoundOutputTypeAutoDetect);
    }

    // The pitch heard from a source 50 m ahead, after the audio's fixed step and frame update.
    double HeardFrequency(GameObject& sourceObject)
    {
        AudioSource& source = Add<AudioSource>(sourceObject);
        source.SetPlayOnAwake(false);
        source.SetAudioClip(m_Clip);
        sourceObject.Activate();
        source.Play();
        for (int frame = 0; frame < 2; ++frame)
        {
            m_Audio->FixedUpdate();
            m_Audio->Update();
        }
        std::vector<float> out(static_cast<size_t>(kMixRate / 4) * 2);
        EXPECT_EQ(kSoundOK, m_Audio->GetSoundSystem()->mixManualOutput(out.data(), kMixRate / 4));
        return SoundFixtures::EstimateFrequency(SoundFixtures::Left(out), kMixRate);
    }

    AudioManager* m_Audio = nullptr;
    AudioClip* m_Clip = nullptr;
};
} // namespace

TEST_F(RigidbodyDopplerTest, ASourceOnAMovingBodyIsShiftedByTheDopplerFactor)
{
    // Towards the listener at 34 m/s: 340 / (340 - 34) times the pitch.
    GameObject& approaching = MakeGameObject("approaching", Vector3f(0.0f, 0.0f, 50.0f));
    Rigidbody& body = Add<Rigidbody>(approaching);
    body.SetUseGravity(false);
    approaching.Activate();
    body.SetVelocity(Vector3f(0.0f, 0.0f, -34.0f));
    ASSERT_FLOAT_EQ(-34.0f, body.GetVelocity().z);
    const double heard = HeardFrequency(approaching);
    RecordProperty("heard_Hz", std::to_string(heard));
    EXPECT_NEAR(1000.0 * 340.0 / 306.0, heard, 3.0);
}

TEST_F(RigidbodyDopplerTest, ASourceWithoutABodyThatStandsStillKeepsItsPitch)
{
    GameObject& still = MakeGameObject("still", Vector3f(0.0f, 0.0f, 50.0f));
    EXPECT_NEAR(1000.0, HeardFrequency(still), 3.0);
}
