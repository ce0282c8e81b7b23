// The batch-mode player plays a game the test writes: an AudioListener and a play-on-awake
// AudioSource of a 440 Hz WAV made here, logarithmic roll-off with min distance 1, the source at
// distance 1 in one run and 2 in another. SDL's disk driver writes what the player mixes to a file
// of 48 kHz stereo floats; the tone in the second run is 6 dB quieter. A high tone through an
// AudioLowPassFilter on the source's game object comes out attenuated against the same game
// without the filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tools/DemoGame/DemoGameWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::PlayerProcess;
using playertest::RunResult;

const char kGameAssemblyName[] = "AudioGames.dll";
const std::chrono::seconds kGameTimeout(120);
const int kRate = 48000;

// Before the writer starts the engine it gets the classes the player provides, so "mainData"
// carries every global manager the player looks for, the AudioManager among them.
bool StartWriterWithAudio()
{
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses();
    return s_Provided && playertest::StartGameWriterOnce();
}

// What the second level holds: the source `distance` ahead of the listener playing a tone of the
// frequency, with a 1 kHz low-pass filter on its game object or without.
struct SoundLevel
{
    float distance = 1.0f;
    float toneFrequency = 440.0f;
    bool lowPass = false;
};

// The second level ("level0"): the listener at the origin, the source ahead of it (with its
// filter), and the source's clip, in one file.
bool WriteSoundLevel(const std::string& path, const SoundLevel& level)
{
    const float distance = level.distance;
    SerializedFileWriter file;
    std::vector<Object*> made;
    auto make = [&made](int32_t classID) {
        Object* object = CreateObjectOfClass(classID);
        object->ResetToDefaults();
        made.push_back(object);
        return object;
    };
    AudioClip* clip = static_cast<AudioClip*>(make(ClassID::AudioClip));
    clip->SetName("Tone");
    const std::vector<uint8_t> wav =
        audiotest::MakeWAV(audiotest::MakeTone(level.toneFrequency, kRate, 1, 2 * kRate), kRate, 1);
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
    sourceTransform->SetLocalPosition(Vector3f(0.0f, 0.0f, distance));
    AudioSource* source = static_cast<AudioSource*>(make(ClassID::AudioSource));
    sourceObject->AddComponentInternal(source);
    source->SetAudioClip(clip);
    source->SetPlayOnAwake(true);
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
    const bool written = file.AddObject(*clip, 1) && file.AddObject(*listenerObject, 2) &&
                         file.AddObject(*listenerTransform, 3) && file.AddObject(*listener, 4) &&
                         file.AddObject(*sourceObject, 5) && file.AddObject(*sourceTransform, 6) &&
                         file.AddObject(*source, 7) && (lowPass == nullptr || file.AddObject(*lowPass, 8)) &&
                         file.WriteToFile(path);
    // Components go with their game objects.
    for (Object* object : {static_cast<Object*>(listenerObject), static_cast<Object*>(sourceObject)})
        DestroyGameObjectHierarchy(*static_cast<GameObject*>(object));
    DeleteObject(clip);
    return written;
}

std::vector<float> ReadFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The level of the tone: both channels' RMS over half a second, a tenth of a second after it
// starts; -1 when the file holds no tone that long.
double ToneLevel(const std::vector<float>& stereo)
{
    size_t start = 0;
    while (start < stereo.size() && std::fabs(stereo[start]) < 1e-4f)
        ++start;
    start = (start / 2 + kRate / 10) * 2;
    const size_t end = start + static_cast<size_t>(kRate);
    if (end > stereo.size())
        return -1.0;
    const std::vector<float> window(stereo.begin() + static_cast<std::ptrdiff_t>(start),
                                    stereo.begin() + static_cast<std::ptrdiff_t>(end));
    return audiotest::RootMeanSquare(window, 0) + audiotest::RootMeanSquare(window, 1);
}

class AudioPlayerGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Root.Path().empty());
        ASSERT_TRUE(StartWriterWithAudio());
        m_Player = m_Root.Join("Game/QuarnPlayer");
        m_DataFolder = m_Root.Join("Game/QuarnPlayer_Data");
        const std::string placed = playertest::PlacePlayerExecutable(m_Player);
        ASSERT_TRUE(placed.empty()) << placed;
    }

    // Runs the game with the source at the distance; the PCM the player mixed, as floats.
    std::vector<float> Run(float distance)
    {
        SoundLevel level;
        level.distance = distance;
        return Run(level);
    }

    std::vector<float> Run(const SoundLevel& level)
    {
        DemoGameDescription description;
        description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_AUDIO_GAME_ASSEMBLY_FILE};
        description.gameAssemblyNames = {kGameAssemblyName};
        description.companyName = "Quarn Tests";
        description.productName = "Audio Distance";
        description.scripts.push_back({"AudioDistanceDriver", "AudioGames", kGameAssemblyName});
        SceneGameObject driver;
        driver.name = "Driver";
        SceneBehaviour behaviour;
        behaviour.script = 0;
        driver.behaviours.push_back(behaviour);
        description.firstScene.push_back(driver);
        std::filesystem::remove_all(m_DataFolder);
        if (!WriteDemoGame(m_DataFolder, description) || !WriteSoundLevel(m_DataFolder + "/" + GetLevelFileName(0), level))
        {
            ADD_FAILURE() << "the game could not be written";
            return {};
        }
        const std::string output = m_Root.Join("mixed-" + std::to_string(static_cast<int>(level.distance)) + "-" +
                                               std::to_string(static_cast<int>(level.toneFrequency)) +
                                               (level.lowPass ? "-lowpass" : "") + ".raw");
        // The runtime does not free all it allocated at exit; the leak check would fail every run.
        PlayerProcess process(m_Player, {"-batchmode"},
                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output,
                               "XDG_CONFIG_HOME=" + m_Root.Join("config"), "XDG_DATA_HOME=" + m_Root.Join("data"),
                               "XDG_CACHE_HOME=" + m_Root.Join("cache"), "ASAN_OPTIONS=detect_leaks=0"},
                              m_Root.Join("run.stdout"), m_Root.Join("run.stderr"));
        EXPECT_TRUE(process.Started());
        const RunResult result = process.Wait(kGameTimeout);
        m_Log = ReadFile(m_DataFolder + "/output_log.txt") + ReadFile(m_Root.Join("run.stdout"));
        EXPECT_TRUE(result.exited && result.exitCode == 0) << m_Log << ReadFile(m_Root.Join("run.stderr"));
        EXPECT_TRUE(Contains(m_Log, "Audio game: leaving after listening")) << m_Log;
        EXPECT_FALSE(Contains(m_Log, "FMOD failed")) << m_Log;
        return ReadFloats(output);
    }

    linuxtest::TemporaryFolder m_Root;
    std::string m_Player;
    std::string m_DataFolder;
    std::string m_Log;
};
} // namespace

TEST_F(AudioPlayerGameTest, ALogarithmicSourceAtTwiceTheDistanceIsSixDecibelsQuieter)
{
    const double near = ToneLevel(Run(1.0f));
    const double far = ToneLevel(Run(2.0f));
    ASSERT_GT(near, 0.0) << "no tone in the first run's output";
    ASSERT_GT(far, 0.0) << "no tone in the second run's output";
    // A full-scale half-amplitude sine at distance 1 (gain 1).
    EXPECT_NEAR(2 * 0.5 / std::sqrt(2.0), near, 0.05);
    const double decibels = 20.0 * std::log10(far / near);
    RecordProperty("attenuation_dB", std::to_string(decibels));
    EXPECT_NEAR(-6.0, decibels, 0.5);
}

TEST_F(AudioPlayerGameTest, ALowPassFilterOnThePlayOnAwakeSourceAttenuatesAHighTone)
{
    SoundLevel level;
    level.toneFrequency = 8000.0f;
    const double open = ToneLevel(Run(level));
    level.lowPass = true;
    const double filtered = ToneLevel(Run(level));
    ASSERT_GT(open, 0.0) << "no tone in the run without the filter";
    ASSERT_GE(filtered, 0.0) << "the run with the filter wrote too little";
    const double decibels = 20.0 * std::log10(std::max(filtered, 1e-9) / open);
    RecordProperty("attenuation_dB", std::to_string(decibels));
    EXPECT_LE(decibels, -24.0);
}
