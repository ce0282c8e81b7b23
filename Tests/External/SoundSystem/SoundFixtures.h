#pragma once

// Sound data the tests make themselves: tones, WAV/AIFF images, Ogg Vorbis and MP3 encoded with the
// reference encoders, and a small tracker module written byte by byte; and a sound system on the
// manual output, mixed frame by frame.

#include "External/SoundSystem/SoundSystem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SoundFixtures
{
// What a mono voice in the middle (pan 0) reaches each side with under the constant-power pan
// law: -3 dB, the float the mixer multiplies by.
const float kMonoCentreGain = 0.70710678f;

// frames of a sine (amplitude 0..1) as interleaved 16-bit samples, the same in every channel.
std::vector<int16_t> MakeSine16(double frequency, int rate, int channels, int frames, double amplitude = 0.5);
std::vector<float> ToFloat(const std::vector<int16_t>& samples);

// A RIFF WAVE image around sample bytes: tag 1 PCM or 3 float.
std::vector<uint8_t> WrapWav(const void* samples, uint32_t bytes, int channels, int rate, int bits, int tag = 1);
std::vector<uint8_t> MakeWav16(const std::vector<int16_t>& samples, int channels, int rate);
// 16-bit PCM with the extensible header, which names the speakers by a channel mask.
std::vector<uint8_t> MakeWavExtensible16(const std::vector<int16_t>& samples, int channels, int rate, uint32_t mask);
// Big-endian 16-bit AIFF.
std::vector<uint8_t> MakeAiff16(const std::vector<int16_t>& samples, int channels, int rate);

std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate, float quality = 0.6f);
std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& interleaved, int channels, int rate, int kilobitsPerSecond = 192);
// A 4-channel module ("M.K.") of one looping 32-byte sine cycle played on channel 1 for 16 rows
// (1.92 s at the default tempo).
std::vector<uint8_t> WriteTrackerModule();

// Creates a sound from memory; kSoundOK or the error.
SoundResult CreateFromMemory(SoundLayer::System* system, const std::vector<uint8_t>& bytes, SoundMode mode,
                             SoundLayer::Sound** sound, SoundType suggested = kSoundTypeUnknown);

// A system on the manual output, released at the end of the scope.
class ManualSystem
{
public:
    explicit ManualSystem(int voices = 100, const std::string& wavPath = std::string());
    ~ManualSystem();
    SoundLayer::System* operator->() const { return m_System; }
    SoundLayer::System* Get() const { return m_System; }
    SoundResult InitResult() const { return m_InitResult; }
    // Mixes frames and answers them (interleaved stereo).
    std::vector<float> Mix(uint32_t frames);

private:
    SoundLayer::System* m_System = nullptr;
    SoundResult m_InitResult = kSoundErrUninitialized;
};

// Channel 0 (left) of interleaved stereo.
std::vector<float> Left(const std::vector<float>& stereo);
// Tone frequency by counting upward zero crossings.
double EstimateFrequency(const std::vector<float>& samples, int rate);
double RootMeanSquare(const std::vector<float>& samples, size_t first, size_t count);
// The reverberation time (60 dB of decay) of an impulse response from its backward-integrated
// energy, extrapolated from the fall between -5 and -25 dB; -1 when it never falls that far.
double MeasureDecayTime(const std::vector<float>& response, int rate);
} // namespace SoundFixtures
