#pragma once

// The low-pass and high-pass units: a second-order (cookbook) biquad per output channel.
// Parameters: 0 cutoff in hertz (10..22000, default 5000), 1 resonance Q (1..10, default 1).

#include "External/SoundSystem/DSPEffect.h"

class BiquadFilterEffect : public DSPEffect
{
public:
    explicit BiquadFilterEffect(bool highPass);
    void Process(float* stereo, uint32_t frames, const float* parameters) override;
    void Reset() override;

private:
    void UpdateCoefficients(float cutoff, float q);

    bool m_HighPass;
    // Coefficients are worked out again only when the cutoff or the resonance moved.
    float m_Cutoff = -1.0f;
    float m_Q = -1.0f;
    float m_B0 = 1.0f, m_B1 = 0.0f, m_B2 = 0.0f, m_A1 = 0.0f, m_A2 = 0.0f;
    float m_X1[2] = {}, m_X2[2] = {}, m_Y1[2] = {}, m_Y2[2] = {};
};
