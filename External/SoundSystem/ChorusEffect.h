#pragma once

// The chorus unit: three taps of one delay line per output channel, each swung by a sine a quarter
// period from the next. Parameters: 0 dry mix, 1..3 the taps' wet mixes (0..1, default 0.5 each),
// 4 delay in milliseconds (0.1..100, default 40), 5 rate in hertz (0..20, default 0.8), 6 depth
// (0..1, default 0.03), 7 feedback (0..1, default 0).

#include "External/SoundSystem/DSPEffect.h"

#include <vector>

class ChorusEffect : public DSPEffect
{
public:
    ChorusEffect();
    void Process(float* stereo, uint32_t frames, const float* parameters) override;
    void Reset() override;

private:
    std::vector<float> m_Line;
    size_t m_Write = 0;
    float m_Phase = 0.0f;
};
