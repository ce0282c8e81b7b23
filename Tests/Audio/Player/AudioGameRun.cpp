/*
 * Writes a small game into a temporary folder, runs the player on it as its own process and hands
 * back the samples it mixed. SetUp starts the writer and places the executable; RunGame then
 * writes the data folder, adds the level from WriteSoundLevel, waits for the process and reads its
 * output through ReadFloats. The level is built from live engine objects, so the classes have to
 * be provided before WriteSoundLevel runs. Folder and paths are fixture members, which lets one
 * test run several games in turn.
 */
#include "Tests/Audio/Player/AudioGameRun.h"

#include <chrono>
#include <cstring>
#include <filesystem>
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
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tools/DemoGame/DemoGameWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace audiotest
{
namespace
{
const char kGameAssemblyName[] = "AudioGames.dll";
const std::chrono::seconds kGameTimeout(120);

// Before the writer starts the engine it gets the classes the player provides, so "mainData"
// carries every global manager the player looks for, the AudioManager among them.
bool StartWriterWithAudio()
{
    // Evaluated once per process, so later tests reuse the result; a failed first attempt stays
    // failed.
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses();
    return s_Provided && playertest::StartGameWriterOnce();
}
} // namespace

bool WriteSoundLevel(const std::string& path, const SoundLevel& level)
{
    SerializedFileWriter file;
    // The reset gives fields that are not set below their defaults, which then go into the file.
    auto make = [](int32_t classID) {
        Object* object = CreateObjectOfClass(classID);
        object->ResetToDefaults();
        return object;
    };
    AudioClip* clip = static_cast<AudioClip*>(make(ClassID::AudioClip));
    clip->SetName(level.clipName);
    // The frame count is cut to a whole number: 2 seconds at 48000 Hz are 96000 mono frames.
    const std::vector<uint8_t> wav = MakeWAV(
        MakeTone(level.toneFrequency, kGameRate, 1, static_cast<int>(level.seconds * kGameRate)), kGameRate, 1);
    // The `true` makes the clip 3D, so that the source's distance affects its level.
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
    // The listener's transform keeps its defaults, so this offset is the whole distance between
    // the two.
    sourceTransform->SetLocalPosition(Vector3f(0.0f, 0.0f, level.distance));
    AudioSource* source = static_cast<AudioSource*>(make(ClassID::AudioSource));
    sourceObject->AddComponentInternal(source);
    source->SetAudioClip(clip);
    source->SetPlayOnAwake(level.playOnAwake);
    source->SetRolloffMode(AudioSource::kRolloffLogarithmic);
    // Roll-off starts at 1 m: at distance 2 the gain is 1/2, about 6 dB down.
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
    // The numbers are the objects' IDs in the file, 8 being used when there is a filter. The first
    // failure skips the remaining steps, WriteToFile included, but the clean-up below still runs.
    const bool written = file.AddObject(*clip, 1) && file.AddObject(*listenerObject, 2) &&
                         file.AddObject(*listenerTransform, 3) && file.AddObject(*listener, 4) &&
                         file.AddObject(*sourceObject, 5) && file.AddObject(*sourceTransform, 6) &&
                         file.AddObject(*source, 7) && (lowPass == nullptr || file.AddObject(*lowPass, 8)) &&
                         file.WriteToFile(path);
    // Components go with their game objects.
    for (GameObject* object : {listenerObject, sourceObject})
        DestroyGameObjectHierarchy(*object);
    // The clip is no component, so it is deleted by itself, after the source that refers to it.
    DeleteObject(clip);
    return written;
}

// A file that cannot be opened gives an empty vector. Bytes short of a whole float are dropped: 10
// bytes make 2 samples.
std::vector<float> ReadFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

void AudioGameTest::SetUp()
{
    ASSERT_FALSE(m_Root.Path().empty());
    ASSERT_TRUE(StartWriterWithAudio());
    m_Player = m_Root.Join("Game/QuarnPlayer");
    m_DataFolder = m_Root.Join("Game/QuarnPlayer_Data");
    // An empty string means success; otherwise the text goes into the failure message.
    const std::string placed = playertest::PlacePlayerExecutable(m_Player);
    ASSERT_TRUE(placed.empty()) << placed;
}

std::vector<float> AudioGameTest::RunGame(const char* productName, const char* driverScript, const SoundLevel& level,
                                          const std::string& outputName)
{
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_AUDIO_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGameAssemblyName};
    description.companyName = "Quarn Tests";
    description.productName = productName;
    description.scripts.push_back({driverScript, "AudioGames", kGameAssemblyName});
    SceneGameObject driver;
    driver.name = "Driver";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    driver.behaviours.push_back(behaviour);
    description.firstScene.push_back(driver);
    // A test may call this more than once: the last game's data goes, while the executable and
    // earlier outputs beside it stay.
    std::filesystem::remove_all(m_DataFolder);
    if (!WriteDemoGame(m_DataFolder, description) || !WriteSoundLevel(m_DataFolder + "/" + GetLevelFileName(0), level))
    {
        ADD_FAILURE() << "the game could not be written";
        return {};
    }
    // SDL's disk driver writes here. The XDG folders below also lie in the temporary root, which
    // keeps the player's files out of the user's own.
    const std::string output = m_Root.Join(outputName);
    // The runtime does not free all it allocated at exit; the leak check would fail every run.
    playertest::PlayerProcess process(
        m_Player, {"-batchmode"},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output, "XDG_CONFIG_HOME=" + m_Root.Join("config"),
         "XDG_DATA_HOME=" + m_Root.Join("data"), "XDG_CACHE_HOME=" + m_Root.Join("cache"),
         "ASAN_OPTIONS=detect_leaks=0"},
        m_Root.Join("run.stdout"), m_Root.Join("run.stderr"));
    EXPECT_TRUE(process.Started());
    const playertest::RunResult result = process.Wait(kGameTimeout);
    m_Log = linuxtest::ReadFile(m_DataFolder + "/output_log.txt") + linuxtest::ReadFile(m_Root.Join("run.stdout"));
    m_Errors = linuxtest::ReadFile(m_Root.Join("run.stderr"));
    // Not fatal, so the caller still gets whatever samples were written.
    EXPECT_TRUE(result.exited && result.exitCode == 0) << m_Log << m_Errors;
    return ReadFloats(output);
}
} // namespace audiotest
