#pragma once

// The echo unit: a feedback delay line per output channel. Parameters: 0 delay in milliseconds
// (10..5000, default 500), 1 decay ratio fed back per repeat (0..1, default 0.5), 2 the published
// channel count (0..16, unused here), 3 dry mix (0..1, default 1), 4 wet mix (0..1, default 1).
// An impulse returns after the delay at the wet level, and each later repeat is the decay ratio
// of the one before.

#include "External/SoundSystem/DSPEffect.h"

#include <vector>

class EchoEffect : public DSPEffect
{
public:
    EchoEffect();
    void Process(float* stereo, uint32_t frames, const float* parameters) override;
    void Reset() override;

private:
    // Interleaved stereo, long enough for the longest delay.
    std::vector<float> m_Line;
    size_t m_Write = 0;
};
