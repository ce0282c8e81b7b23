// A script drives the audio bindings in the batch-mode player. The test writes a game whose second
// level holds a listener at the origin and a source of a looping 8 kHz sine (a WAV made here); the
// script of the test's own assembly checks every audio class's edge cases and bad input as tables,
// then plays the source, moves it past the listener from left to right and adds a low-pass filter,
// logging the mix's level per ear and its loudest band after each step. SDL's disk driver writes
// what the player mixed to a file of 48 kHz stereo floats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/Player/AudioGameTest.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using playertest::Contains;

const float kToneFrequency = 8000.0f;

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

class AudioScriptGameTest : public audiotest::AudioGameTest
{
protected:
    // Runs the game: "Listener" at the origin facing +Z, "Source" with a second of the sine as its
    // clip, neither playing on awake nor moving until the script says so. The PCM the player mixed,
    // as floats.
    std::vector<float> Run()
    {
        audiotest::SoundLevel level;
        level.clipName = "Sine";
        level.toneFrequency = kToneFrequency;
        level.seconds = 1.0f;
        level.distance = 0.0f;
        level.playOnAwake = false;
        return RunGame("Audio Script", "AudioScriptDriver", level, "mixed.raw");
    }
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
