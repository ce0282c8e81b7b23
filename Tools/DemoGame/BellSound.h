#pragma once

// The demo game's clock bell, synthesised by the writer: a sum of sine partials at a bell's
// inharmonic ratios of its strike tone (hum an octave below, a minor third, a fifth, the nominal
// an octave above and two higher partials), each dying away at its own rate, the higher ones
// faster, after a few milliseconds of attack so the strike does not click. Stored as a mono
// 16-bit PCM WAV file image, as an audio clip asset carries its data.

#include <cstdint>
#include <vector>

struct BellSound
{
    float strikeHz = 392.0f;
    float seconds = 2.0f;
    int sampleRate = 44100;
    // Of full scale, at the loudest point of the sum.
    float peak = 0.8f;
};

// The WAV file image ("RIFF", "fmt " with PCM 1 channel 16 bits, "data"); empty for a sound
// without samples (no length, no rate, or a strike that is not a positive frequency).
std::vector<uint8_t> MakeBellWAV(const BellSound& bell);
