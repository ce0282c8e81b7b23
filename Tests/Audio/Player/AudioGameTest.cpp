/*
 * Adds sound to the shared player-game fixture: it writes a level with a listener and a tone,
 * points SDL at an output file and returns the samples found there. SetUp provides the classes
 * before the base fixture sets itself up. RunGame describes the game, hands WriteSoundLevel over
 * as the callback for the second level, lets the base class run it and then loads the file with
 * ReadFloats.
 */
#include "Tests/Audio/Player/AudioGameTest.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace audiotest
{
// Creates objects by class ID, so SetUp must have provided the classes. The objects live for this
// call: they are destroyed once the file is written, or has failed to be.
bool WriteSoundLevel(const std::string& path, const SoundLevel& level)
{
    SerializedFileWriter file;
    auto make = [](int32_t classID) {
        Object* object = CreateObjectOfClass(classID);
        object->ResetToDefaults();
        return object;
    };
    AudioClip* clip = static_cast<AudioClip*>(make(ClassID::AudioClip));
    clip->SetName(level.clipName);
    const std::vector<uint8_t> wav = MakeWAV(
        MakeTone(level.toneFrequency, kGameRate, 1, static_cast<int>(level.seconds * kGameRate)), kGameRate, 1);
    // Passed as 3D (the `true`), without which distance and roll-off would not shape the tone.
    clip->SetAudioData(wav.data(), wav.size(), true, false, AudioClip::kDecompressOnLoad, kSoundTypeWav,
                       kSoundFormatPcm16);

    GameObject* listenerObject = static_cast<GameObject*>(make(ClassID::GameObject));
    listenerObject->SetName("Listener");
    Transform* listenerTransform = static_cast<Transform*>(make(ClassID::Transform));
    listenerObject->AddComponentInternal(listenerTransform);
    AudioListener* listener = static_cast<AudioListener*>(make(ClassID::AudioListener));
    listenerObject->AddComponentInternal(listener);

    GameObject* sourceObject = static_cast<GameObject*>(make(ClassID::GameObject));
    sourceObject->SetName("Source");
    Transform* sourceTransform = static_cast<Transform*>(make(ClassID::Transform));
    sourceObject->AddComponentInternal(sourceTransform);
    // Straight ahead on z from a listener left at its defaults; with the minimum distance of 1 set
    // below, a value of 2 halves the gain.
    sourceTransform->SetLocalPosition(Vector3f(0.0f, 0.0f, level.distance));
    AudioSource* source = static_cast<AudioSource*>(make(ClassID::AudioSource));
    sourceObject->AddComponentInternal(source);
    source->SetAudioClip(clip);
    source->SetPlayOnAwake(level.playOnAwake);
    source->SetRolloffMode(AudioSource::kRolloffLogarithmic);
    source->SetMinDistance(1.0f);

    AudioLowPassFilter* lowPass = nullptr;
    if (level.lowPass)
    {
        lowPass = static_cast<AudioLowPassFilter*>(make(ClassID::AudioLowPassFilter));
        sourceObject->AddComponentInternal(lowPass);
        lowPass->SetCutoffFrequency(1000.0f);
    }

    listenerObject->SetActiveFlagAsLoaded(true);
    sourceObject->SetActiveFlagAsLoaded(true);
    // A chain of &&: one failed AddObject means no file is written. A missing filter counts as
    // success and leaves ID 8 unused.
    const bool written = file.AddObject(*clip, 1) && file.AddObject(*listenerObject, 2) &&
                         file.AddObject(*listenerTransform, 3) && file.AddObject(*listener, 4) &&
                         file.AddObject(*sourceObject, 5) && file.AddObject(*sourceTransform, 6) &&
                         file.AddObject(*source, 7) && (lowPass == nullptr || file.AddObject(*lowPass, 8)) &&
                         file.WriteToFile(path);
    // Components go with their game objects.
    for (GameObject* object : {listenerObject, sourceObject})
        DestroyGameObjectHierarchy(*object);
    DeleteObject(clip);
    return written;
}

std::vector<float> ReadFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops an incomplete last float, and the copy is sized by the samples rather
    // than the bytes to match.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

void AudioGameTest::SetUp()
{
    // Before the writer starts the engine it gets the classes the player provides, so "mainData"
    // carries every global manager the player looks for, the AudioManager among them.
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses();
    // A failure returns before the base SetUp, and gtest then skips the test body.
    ASSERT_TRUE(s_Provided);
    PlayerGameTest::SetUp();
}

std::vector<float> AudioGameTest::RunGame(const char* productName, const char* driverScript, const SoundLevel& level,
                                          const std::string& outputName)
{
    const std::string output = m_Root.Join(outputName);
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_AUDIO_GAME_ASSEMBLY_FILE;
    game.assemblyName = "AudioGames.dll";
    game.productName = productName;
    // Namespace and class name together: "AudioDistanceDriver" becomes
    // "AudioGames.AudioDistanceDriver".
    game.scripts = {std::string("AudioGames.") + driverScript};
    // The level is captured by reference, so the callback must not be called after this method
    // returns.
    game.writeSecondLevel = [&level](const std::string& path) { return WriteSoundLevel(path, level); };
    game.environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output};
    PlayerGameTest::RunGame(game);
    // If the player wrote no file this is empty, which a caller has to expect: ToneLevel answers
    // -1 for it.
    return ReadFloats(output);
}
} // namespace audiotest
