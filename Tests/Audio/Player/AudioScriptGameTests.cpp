// A script drives the audio bindings in the batch-mode player. The test writes a game whose second
// level holds a listener at the origin and a source of a looping 8 kHz sine (a WAV made here); the
// script of the test's own assembly checks every audio class's edge cases and bad input as tables,
// then plays the source, moves it past the listener from left to right and adds a low-pass filter,
// logging the mix's level per ear and its loudest band after each step. SDL's disk driver writes
// what the player mixed to a file of 48 kHz stereo floats.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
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
const float kToneFrequency = 8000.0f;

bool StartWriterWithAudio()
{
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses();
    return s_Provided && playertest::StartGameWriterOnce();
}

// "level0": "Listener" at the origin facing +Z, "Source" with a second of the sine as its clip,
// neither playing on awake nor moving until the script says so.
bool WriteScriptLevel(const std::string& path)
{
    SerializedFileWriter file;
    std::vector<Object*> made;
    auto make = [&made](int32_t classID) {
        Object* object = CreateObjectOfClass(classID);
        object->ResetToDefaults();
        made.push_back(object);
        return object;
    };
    AudioClip* clip = static_cast<AudioClip*>(make(ClassID::AudioClip));
    clip->SetName("Sine");
    const std::vector<uint8_t> wav = audiotest::MakeWAV(audiotest::MakeTone(kToneFrequency, kRate, 1, kRate), kRate, 1);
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
    AudioSource* source = static_cast<AudioSource*>(make(ClassID::AudioSource));
    sourceObject->AddComponentInternal(source);
    source->SetAudioClip(clip);
    source->SetPlayOnAwake(false);
    source->SetRolloffMode(AudioSource::kRolloffLogarithmic);
    source->SetMinDistance(1.0f);

    listenerObject->SetActiveFlagAsLoaded(true);
    sourceObject->SetActiveFlagAsLoaded(true);
    const bool written = file.AddObject(*clip, 1) && file.AddObject(*listenerObject, 2) &&
                         file.AddObject(*listenerTransform, 3) && file.AddObject(*listener, 4) &&
                         file.AddObject(*sourceObject, 5) && file.AddObject(*sourceTransform, 6) &&
                         file.AddObject(*source, 7) && file.WriteToFile(path);
    for (GameObject* object : {listenerObject, sourceObject})
        DestroyGameObjectHierarchy(*object);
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

// What the script logged after one step: "Audio script: mix <phase> left=L right=R peakHz=P
// sourceRms=S".
struct MixReading
{
    double left = -1.0;
    double right = -1.0;
    double peakHz = -1.0;
    double sourceRms = -1.0;
};

std::map<std::string, MixReading> ReadMixLines(const std::string& log)
{
    std::map<std::string, MixReading> readings;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t at = line.find("Audio script: mix ");
        if (at == std::string::npos)
            continue;
        char phase[32] = {};
        MixReading reading;
        if (std::sscanf(line.c_str() + at, "Audio script: mix %31s left=%lf right=%lf peakHz=%lf sourceRms=%lf", phase,
                        &reading.left, &reading.right, &reading.peakHz, &reading.sourceRms) == 5)
            readings[phase] = reading;
    }
    return readings;
}

class AudioScriptGameTest : public ::testing::Test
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

    // Runs the game; the PCM the player mixed, as floats.
    std::vector<float> Run()
    {
        DemoGameDescription description;
        description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_AUDIO_GAME_ASSEMBLY_FILE};
        description.gameAssemblyNames = {kGameAssemblyName};
        description.companyName = "Quarn Tests";
        description.productName = "Audio Script";
        description.scripts.push_back({"AudioScriptDriver", "AudioGames", kGameAssemblyName});
        SceneGameObject driver;
        driver.name = "Driver";
        SceneBehaviour behaviour;
        behaviour.script = 0;
        driver.behaviours.push_back(behaviour);
        description.firstScene.push_back(driver);
        if (!WriteDemoGame(m_DataFolder, description) || !WriteScriptLevel(m_DataFolder + "/" + GetLevelFileName(0)))
        {
            ADD_FAILURE() << "the game could not be written";
            return {};
        }
        const std::string output = m_Root.Join("mixed.raw");
        PlayerProcess process(m_Player, {"-batchmode"},
                              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output,
                               "XDG_CONFIG_HOME=" + m_Root.Join("config"), "XDG_DATA_HOME=" + m_Root.Join("data"),
                               "XDG_CACHE_HOME=" + m_Root.Join("cache"), "ASAN_OPTIONS=detect_leaks=0"},
                              m_Root.Join("run.stdout"), m_Root.Join("run.stderr"));
        EXPECT_TRUE(process.Started());
        const RunResult result = process.Wait(kGameTimeout);
        m_Log = ReadFile(m_DataFolder + "/output_log.txt") + ReadFile(m_Root.Join("run.stdout"));
        m_Errors = ReadFile(m_Root.Join("run.stderr"));
        EXPECT_TRUE(result.exited && result.exitCode == 0) << m_Log << m_Errors;
        return ReadFloats(output);
    }

    linuxtest::TemporaryFolder m_Root;
    std::string m_Player;
    std::string m_DataFolder;
    std::string m_Log;
    std::string m_Errors;
};
} // namespace

// One run carries both: each player start costs seconds.
TEST_F(AudioScriptGameTest, AScriptSetsEveryAudioClassAndHearsItsSourcePassByAndGetFiltered)
{
    const std::vector<float> mixed = Run();

    // The tables: every row read back as the class's rule says; bad input refused or clamped
    // without an exception or a sanitizer report.
    EXPECT_TRUE(Contains(m_Log, "Audio script: edge cases done")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Audio script: FAIL")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " failed")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Audio script: done")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, ", 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    EXPECT_TRUE(Contains(m_Log, "AudioSource.volume: NaN is not a valid value")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "minVolume is not supported anymore. Use min-, maxDistance and rolloffMode instead."))
        << m_Log;

    const std::map<std::string, MixReading> mix = ReadMixLines(m_Log);
    ASSERT_EQ(3u, mix.size()) << m_Log;
    const MixReading& left = mix.at("left");
    const MixReading& right = mix.at("right");
    const MixReading& filtered = mix.at("filtered");
    RecordProperty("left_phase", std::to_string(left.left) + "/" + std::to_string(left.right));
    RecordProperty("right_phase", std::to_string(right.left) + "/" + std::to_string(right.right));
    RecordProperty("filtered", std::to_string(filtered.left) + "/" + std::to_string(filtered.right));

    // Level: a half-amplitude sine (RMS 0.354) at 3 m with logarithmic roll-off from 1 m: a
    // third of it, shared between the ears by the pan.
    const double expectedLevel = 0.5 / std::sqrt(2.0) / 3.0;
    EXPECT_NEAR(expectedLevel, std::hypot(left.left, left.right), expectedLevel * 0.3);
    EXPECT_NEAR(expectedLevel, std::hypot(right.left, right.right), expectedLevel * 0.3);
    // Panning: the ear on the source's side is the louder one, and it changes as the source passes.
    EXPECT_GT(left.left, 2.0 * left.right);
    EXPECT_GT(right.right, 2.0 * right.left);
    // The tone is where the clip put it.
    EXPECT_NEAR(kToneFrequency, left.peakHz, 50.0);
    EXPECT_NEAR(kToneFrequency, right.peakHz, 50.0);
    EXPECT_GT(left.sourceRms, 0.0);
    // The 1 kHz low-pass takes the 8 kHz tone down by more than 24 dB.
    const double decibels = 20.0 * std::log10(std::max(filtered.left + filtered.right, 1e-9) / (right.left + right.right));
    RecordProperty("filter_dB", std::to_string(decibels));
    EXPECT_LE(decibels, -24.0);

    // What reached the output device: the tone at about the level the script read.
    double loudest = 0.0;
    for (size_t start = 0; start + 2 * 4800 <= mixed.size(); start += 2 * 4800)
    {
        const std::vector<float> window(mixed.begin() + static_cast<std::ptrdiff_t>(start),
                                        mixed.begin() + static_cast<std::ptrdiff_t>(start + 2 * 4800));
        loudest = std::max(loudest, std::hypot(audiotest::RootMeanSquare(window, 0), audiotest::RootMeanSquare(window, 1)));
    }
    EXPECT_GT(loudest, expectedLevel * 0.7);
    EXPECT_LT(loudest, 1.0);
}
