#pragma once

// What the batch-mode player tests of audio add to the shared script-game run: a second level that
// holds a listener at the origin and one source of a tone made here (with a low-pass filter on its
// game object or without), and SDL's disk driver writing what the player mixed to a file of 48 kHz
// stereo floats.

#include <string>
#include <vector>

#include "Tests/TestSupport/PlayerGameTest.h"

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

class AudioGameTest : public playertest::PlayerGameTest
{
protected:
    void SetUp() override;

    // Runs the game whose driver is the script of the test assembly "AudioGames.dll", with the level
    // as its second, in batch mode, and answers the PCM it mixed into `outputName`.
    std::vector<float> RunGame(const char* productName, const char* driverScript, const SoundLevel& level,
                               const std::string& outputName);
};
} // namespace audiotest
