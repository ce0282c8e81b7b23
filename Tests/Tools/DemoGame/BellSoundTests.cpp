// The demo game's synthesised bell: the WAV file image the clip stores, the sound in it (its
// peak, the strike tone and the hum below it, the decay) and the settings that make no sound.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Tools/DemoGame/BellSound.h"

namespace
{
uint32_t ReadLittleEndian(const std::vector<uint8_t>& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
    return value;
}

std::vector<double> Samples(const std::vector<uint8_t>& wav)
{
    std::vector<double> samples;
    for (size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(static_cast<int16_t>(ReadLittleEndian(wav, at, 2)) / 32767.0);
    return samples;
}

// The amplitude of the frequency in samples [first, first + count): a single-bin Fourier sum.
double Amplitude(const std::vector<double>& samples, size_t first, size_t count, double hz, int rate)
{
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 6.283185307179586 * hz * static_cast<double>(i) / rate;
        re += samples[first + i] * std::cos(phase);
        im += samples[first + i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

double RootMeanSquare(const std::vector<double>& samples, size_t first, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += samples[first + i] * samples[first + i];
    return std::sqrt(sum / static_cast<double>(count));
}
} // namespace

TEST(BellSound, IsAMono16BitPCMWaveFileOfTheLengthAndRateAsked)
{
    BellSound bell;
    bell.seconds = 1.5f;
    bell.sampleRate = 22050;
    const std::vector<uint8_t> wav = MakeBellWAV(bell);
    const uint32_t frames = 33075;
    ASSERT_EQ(44u + frames * 2u, wav.size());
    EXPECT_EQ(0, std::memcmp(wav.data(), "RIFF", 4));
    EXPECT_EQ(36u + frames * 2u, ReadLittleEndian(wav, 4, 4));
    EXPECT_EQ(0, std::memcmp(wav.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(16u, ReadLittleEndian(wav, 16, 4));
    EXPECT_EQ(1u, ReadLittleEndian(wav, 20, 2)) << "PCM";
    EXPECT_EQ(1u, ReadLittleEndian(wav, 22, 2)) << "mono";
    EXPECT_EQ(22050u, ReadLittleEndian(wav, 24, 4));
    EXPECT_EQ(44100u, ReadLittleEndian(wav, 28, 4)) << "bytes per second";
    EXPECT_EQ(2u, ReadLittleEndian(wav, 32, 2));
    EXPECT_EQ(16u, ReadLittleEndian(wav, 34, 2));
    EXPECT_EQ(0, std::memcmp(wav.data() + 36, "data", 4));
    EXPECT_EQ(frames * 2u, ReadLittleEndian(wav, 40, 4));
}

// Struck softly (it starts from silence, no click), loudest at the asked peak, sounding at its
// strike tone and the hum an octave below rather than between them, and dying away.
TEST(BellSound, RingsAtItsStrikeToneAndHumAndDiesAway)
{
    const BellSound bell;
    const std::vector<double> samples = Samples(MakeBellWAV(bell));
    ASSERT_EQ(static_cast<size_t>(bell.seconds * bell.sampleRate), samples.size());
    EXPECT_EQ(0.0, samples[0]);
    double peak = 0.0;
    for (double sample : samples)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_NEAR(bell.peak, peak, 1.0 / 32767);

    // A tenth of a second from the strike: whole periods of every tone asked about.
    const size_t window = static_cast<size_t>(bell.sampleRate / 10);
    const double strike = Amplitude(samples, 0, window, bell.strikeHz, bell.sampleRate);
    const double hum = Amplitude(samples, 0, window, bell.strikeHz * 0.5, bell.sampleRate);
    const double between = Amplitude(samples, 0, window, bell.strikeHz * 0.75, bell.sampleRate);
    EXPECT_GT(strike, 0.2);
    EXPECT_GT(hum, 0.1);
    EXPECT_LT(between, strike / 10);

    const double start = RootMeanSquare(samples, 0, window);
    const double end = RootMeanSquare(samples, samples.size() - window, window);
    EXPECT_LT(end, start / 4);
    EXPECT_GT(end, 0.0) << "still ringing at the end of the clip";
}

TEST(BellSound, SettingsThatGiveNoSamplesGiveNoFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* name;
        float strikeHz;
        float seconds;
        int sampleRate;
    } rows[] = {
        {"no length", 392.0f, 0.0f, 44100},       {"negative length", 392.0f, -1.0f, 44100},
        {"length not a number", 392.0f, nan, 44100}, {"no rate", 392.0f, 2.0f, 0},
        {"negative rate", 392.0f, 2.0f, -8000},    {"no strike", 0.0f, 2.0f, 44100},
        {"strike not a number", nan, 2.0f, 44100}, {"a minute and more", 392.0f, 61.0f, 44100},
        {"shorter than a sample", 392.0f, 1e-6f, 44100},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        BellSound bell;
        bell.strikeHz = row.strikeHz;
        bell.seconds = row.seconds;
        bell.sampleRate = row.sampleRate;
        EXPECT_TRUE(MakeBellWAV(bell).empty());
    }
}
