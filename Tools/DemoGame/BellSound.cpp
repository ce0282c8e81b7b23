/*
 * Builds a bell tone in memory as a complete WAV file, in two passes. The first sums the decaying
 * partials of each frame as doubles and notes the loudest value. The second scales by it, rounds
 * to 16 bits and appends the result after the header. The samples are held in between because the
 * scale is known only once the last frame is summed.
 */
#include "Tools/DemoGame/BellSound.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Partial
{
    // Of the strike tone.
    float ratio;
    float amplitude;
    // Seconds for the partial to fall to 1/e.
    float decaySeconds;
};

// The hum lingers longest; the upper partials give the strike its edge and die quickly.
const Partial kPartials[] = {
    {0.5f, 0.35f, 1.6f}, {1.0f, 0.6f, 1.1f},   {1.19f, 0.4f, 0.8f}, {1.5f, 0.25f, 0.6f},
    {2.0f, 0.5f, 0.5f},  {2.74f, 0.2f, 0.25f}, {3.76f, 0.12f, 0.15f},
};
const float kAttackSeconds = 0.004f;

void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    // Low byte first, as WAV stores numbers: 44100 (0xAC44) in 4 bytes gives 44 AC 00 00.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char tag[4])
{
    out.insert(out.end(), tag, tag + 4);
}
} // namespace

std::vector<uint8_t> MakeBellWAV(const BellSound& bell)
{
    // Written so that not-a-number settings are refused too.
    if (!(bell.sampleRate > 0) || !(bell.seconds > 0.0f) || !(bell.strikeHz > 0.0f) || bell.seconds > 60.0f)
        return {};
    // Rounds down: 2 seconds at 44100 give 88200 frames, and a length under one frame gives 0.
    const uint32_t frames = static_cast<uint32_t>(bell.seconds * static_cast<float>(bell.sampleRate));
    if (frames == 0)
        return {};

    const double twoPi = 6.283185307179586;
    std::vector<double> samples(frames);
    double loudest = 0.0;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / bell.sampleRate;
        double value = 0.0;
        for (const Partial& partial : kPartials)
        {
            // Partials above the rate's limit would fold back as noise.
            if (bell.strikeHz * partial.ratio >= bell.sampleRate * 0.5f)
                continue;
            value += partial.amplitude * std::exp(-t / partial.decaySeconds) *
                     std::sin(twoPi * bell.strikeHz * partial.ratio * t);
        }
        value *= std::min(1.0, t / kAttackSeconds);
        samples[i] = value;
        loudest = std::max(loudest, std::fabs(value));
    }
    // Silence, as when every partial was skipped, gets scale 0 instead of a division by zero.
    const double scale = loudest > 0.0 ? std::clamp(static_cast<double>(bell.peak), 0.0, 1.0) / loudest : 0.0;

    const uint32_t dataBytes = frames * 2;
    std::vector<uint8_t> wav;
    wav.reserve(44 + dataBytes);
    PutTag(wav, "RIFF");
    // Counts what follows this field: the 44 header bytes less the first 8, plus the samples.
    PutLittleEndian(wav, 36 + dataBytes, 4);
    PutTag(wav, "WAVE");
    PutTag(wav, "fmt ");
    PutLittleEndian(wav, 16, 4);
    PutLittleEndian(wav, 1, 2); // PCM
    PutLittleEndian(wav, 1, 2); // mono
    PutLittleEndian(wav, static_cast<uint32_t>(bell.sampleRate), 4);
    PutLittleEndian(wav, static_cast<uint32_t>(bell.sampleRate) * 2, 4);
    PutLittleEndian(wav, 2, 2);
    PutLittleEndian(wav, 16, 2);
    PutTag(wav, "data");
    PutLittleEndian(wav, dataBytes, 4);
    for (double sample : samples)
    {
        const long quantised = std::lround(std::clamp(sample * scale, -1.0, 1.0) * 32767.0);
        // Negative samples keep their two's complement form in the low two bytes: -1 becomes FF
        // FF.
        PutLittleEndian(wav, static_cast<uint32_t>(static_cast<int16_t>(quantised)), 2);
    }
    return wav;
}
