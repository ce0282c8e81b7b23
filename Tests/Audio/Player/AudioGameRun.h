#pragma once

// What the batch-mode player tests of audio share: a game the test writes, whose second level holds
// a listener at the origin and one source of a tone made here (with a low-pass filter on its game
// object or without), run by the real player with SDL's disk driver writing what it mixed to a file
// of 48 kHz stereo floats.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace audiotest
{
const int kGameRate = 48000;

// The second level ("level0"): the source `distance` ahead of the listener, its clip `seconds` of a
// sine of `toneFrequency`, logarithmic roll-off from 1 m.
struct SoundLevel
{
    const char* clipName = "Tone";
    float toneFrequency = 440.0f;
    float seconds = 2.0f;
    float distance = 1.0f;
    bool playOnAwake = true;
    bool lowPass = false; // a 1 kHz low-pass filter on the source's game object
};

bool WriteSoundLevel(const std::string& path, const SoundLevel& level);

// Little-endian floats of a file, as SDL's disk driver writes them.
std::vector<float> ReadFloats(const std::string& path);

class AudioGameTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Writes the game (the first level holds one "Driver" with the script of the test assembly
    // "AudioGames.dll") with the level, runs it in batch mode and answers the PCM it mixed into
    // `outputName`. The player's log and error output land in m_Log and m_Errors; a player that
    // does not end with 0 fails the test.
    std::vector<float> RunGame(const char* productName, const char* driverScript, const SoundLevel& level,
                               const std::string& outputName);

    linuxtest::TemporaryFolder m_Root;
    std::string m_Player;
    std::string m_DataFolder;
    std::string m_Log;
    std::string m_Errors;
};
} // namespace audiotest
