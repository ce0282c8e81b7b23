/*
 * Makes PCM, WAV, Ogg Vorbis and MP3 data in memory and gives the audio tests a fixture around an
 * audio manager. SetUp registers the classes first, since the Make methods and StartManager create
 * objects by class ID. StartManager leaves the manager in m_Manager, which Mix dereferences, so it
 * has to run before a test mixes. Objects made for a test go through Track, and TearDown deletes
 * that list before the manager.
 */
#include "Tests/Audio/AudioTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"
#include "Tests/TestSupport/EngineClassTables.h"

namespace audiotest
{
std::vector<int16_t> MakeTone(float frequency, int sampleRate, int channels, int frames, float amplitude)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
    {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(value * 32767.0));
    }
    return samples;
}

std::vector<uint8_t> MakeWAV(const std::vector<int16_t>& samples, int sampleRate, int channels)
{
    std::vector<uint8_t> pcm(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Low byte first, as WAV stores PCM: -2 is 0xFFFE and becomes FE, FF.
        pcm[2 * i] = static_cast<uint8_t>(samples[i]);
        pcm[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    return AudioClip::WrapPCMInWAV(sampleRate, channels, pcm.data(), pcm.size());
}

// The encoders are the sound system's test fixtures; these keep the audio tests' argument order.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int sampleRate, int channels)
{
    return SoundFixtures::EncodeOggVorbis(SoundFixtures::ToFloat(samples), channels, sampleRate);
}

std::vector<uint8_t> EncodeMP3(const std::vector<int16_t>& samples, int sampleRate, int channels)
{
    return SoundFixtures::EncodeMp3(samples, channels, sampleRate, 128);
}

// `channel` is 0 or 1 and picks the first float; steps of two stay on that side. For {3, 0, 4, 0}
// channel 0 sums 25 over 2 samples, about 3.54. No samples gives 0.
double RootMeanSquare(const std::vector<float>& stereo, int channel)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2, ++count)
        sum += static_cast<double>(stereo[i]) * stereo[i];
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

void AudioTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
    ASSERT_TRUE(ProvideAudioClasses());
    // With the message tables: the sources' and listeners' "OnDidAddComponent" handlers.
    engineclasses::BuildClassAndMessageTables();
}

void AudioTest::TearDown()
{
    // Newest first: a component is tracked after its game object, so it is deleted before it.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    m_Created.clear();
    if (m_Manager != nullptr)
    {
        GetGameManagerTable().managers[kAudioManagerSlot] = nullptr;
        DeleteObject(m_Manager);
        m_Manager = nullptr;
    }
    AudioManager::SetOutputOverride(kSoundOutputTypeAutoDetect);
    Object::RunClassCleanups();
    GetMessageHandler().Cleanup();
}

AudioManager* AudioTest::StartManager(SoundOutputType output)
{
    // The override is set and the slot filled before AwakeAfterLoad, so code that runs while the
    // manager awakes can find both.
    AudioManager::SetOutputOverride(output);
    m_Manager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
    GetGameManagerTable().managers[kAudioManagerSlot] = m_Manager;
    m_Manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    return m_Manager;
}

void AudioTest::Track(Object* object)
{
    if (object != nullptr)
        m_Created.push_back(object->GetInstanceID());
}

AudioClip* AudioTest::MakeClip(const std::vector<uint8_t>& data, int type, int loadType, bool threeD)
{
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    Track(clip);
    // SetAudioData takes the load type before the type, the reverse of this method; both are ints,
    // so a swap would compile.
    clip->SetAudioData(data.data(), data.size(), threeD, false, loadType, type, kSoundFormatPcm16);
    return clip;
}

// Leaves activation to the caller, so that components can be set up first: MakeSource turns
// play-on-awake off before it calls Activate.
GameObject* AudioTest::MakeGameObject(const Vector3f& position)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Track(gameObject);
    Transform* transform = AddComponent<Transform>(*gameObject);
    transform->ResetToDefaults();
    transform->SetPosition(position);
    return gameObject;
}

AudioSource* AudioTest::MakeSource(AudioClip* clip, const Vector3f& position)
{
    GameObject* gameObject = MakeGameObject(position);
    AudioSource* source = AddComponent<AudioSource>(*gameObject);
    source->SetPlayOnAwake(false);
    source->SetAudioClip(clip);
    // Every frame, so a test's Update moves the channels.
    source->SetVelocityUpdateMode(2);
    gameObject->Activate();
    return source;
}

AudioListener* AudioTest::MakeListener(const Vector3f& position)
{
    GameObject* gameObject = MakeGameObject(position);
    AudioListener* listener = AddComponent<AudioListener>(*gameObject);
    gameObject->Activate();
    return listener;
}

std::vector<float> AudioTest::Mix(int frames)
{
    // Stereo, so 4800 frames are 9600 floats. They start as zeros and are returned even when the
    // check below fails.
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(kSoundOK, m_Manager->GetSoundSystem()->mixManualOutput(out.data(), static_cast<unsigned>(frames)));
    return out;
}
} // namespace audiotest
