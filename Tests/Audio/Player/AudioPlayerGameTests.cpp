// The batch-mode player plays a game the test writes: an AudioListener and a play-on-awake
// AudioSource of a 440 Hz WAV made here, logarithmic roll-off with min distance 1, the source at
// distance 1 in one run and 2 in another. SDL's disk driver writes what the player mixes to a file
// of 48 kHz stereo floats; the tone in the second run is 6 dB quieter. A high tone through an
// AudioLowPassFilter on the source's game object comes out attenuated against the same game
// without the filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/Player/AudioGameTest.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using audiotest::kGameRate;
using audiotest::SoundLevel;
using playertest::Contains;

// The level of the tone: both channels' RMS over half a second, a tenth of a second after it
// starts; -1 when the file holds no tone that long.
double ToneLevel(const std::vector<float>& stereo)
{
    size_t start = 0;
    while (start < stereo.size() && std::fabs(stereo[start]) < 1e-4f)
        ++start;
    start = (start / 2 + kGameRate / 10) * 2;
    const size_t end = start + static_cast<size_t>(kGameRate);
    if (end > stereo.size())
        return -1.0;
    const std::vector<float> window(stereo.begin() + static_cast<std::ptrdiff_t>(start),
                                    stereo.begin() + static_cast<std::ptrdiff_t>(end));
    return audiotest::RootMeanSquare(window, 0) + audiotest::RootMeanSquare(window, 1);
}

class AudioPlayerGameTest : public audiotest::AudioGameTest
{
protected:
    // Runs the game with the source at the distance; the PCM the player mixed, as floats.
    std::vector<float> Run(float distance)
    {
        SoundLevel level;
        level.distance = distance;
        return Run(level);
    }

    std::vector<float> Run(const SoundLevel& level)
    {
        const std::string output = "mixed-" + std::to_string(static_cast<int>(level.distance)) + "-" +
                                   std::to_string(static_cast<int>(level.toneFrequency)) +
                                   (level.lowPass ? "-lowpass" : "") + ".raw";
        std::vector<float> mixed = RunGame("Audio Distance", "AudioDistanceDriver", level, output);
        EXPECT_TRUE(Contains(m_Log, "Audio game: leaving after listening")) << m_Log;
        EXPECT_FALSE(Contains(m_Log, "FMOD failed")) << m_Log;
        return mixed;
    }
};
} // namespace

TEST_F(AudioPlayerGameTest, ALogarithmicSourceAtTwiceTheDistanceIsSixDecibelsQuieter)
{
    const double near = ToneLevel(Run(1.0f));
    const double far = ToneLevel(Run(2.0f));
    ASSERT_GT(near, 0.0) << "no tone in the first run's output";
    ASSERT_GT(far, 0.0) << "no tone in the second run's output";
    // A half-amplitude sine at distance 1 (gain 1) in front of the listener: the constant-power
    // pan gives each side -3 dB.
    EXPECT_NEAR(2 * 0.5 / std::sqrt(2.0) / std::sqrt(2.0), near, 0.05);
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
