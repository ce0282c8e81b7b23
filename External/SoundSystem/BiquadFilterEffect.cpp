/*
 * Filters interleaved stereo in place with a second-order recursive filter, low-pass or high-pass
 * as chosen at construction. Process refreshes the coefficients if a parameter moved, then runs
 * each channel against its own two-sample history of inputs and outputs. That history is carried
 * between calls, so consecutive blocks join up, and Reset clears it.
 */
#include "External/SoundSystem/BiquadFilterEffect.h"

#include <cmath>

namespace
{
const DSPParameterRange kFilterParameterRanges[] = {{10.0f, 22000.0f, 5000.0f}, {1.0f, 10.0f, 1.0f}};
} // namespace

BiquadFilterEffect::BiquadFilterEffect(bool highPass) : DSPEffect(kFilterParameterRanges, 2), m_HighPass(highPass) {}

void BiquadFilterEffect::UpdateCoefficients(float cutoff, float q)
{
    m_Cutoff = cutoff;
    m_Q = q;
    const float w = 2.0f * kPi * cutoff / kRate;
    const float alpha = std::sin(w) / (2.0f * q);
    const float c = std::cos(w);
    // Dividing by a0 lets Process leave out the leading coefficient. In the low-pass case the b
    // terms and the a terms both sum to 2(1 - c), so a constant input passes at gain 1.
    const float a0 = 1.0f + alpha;
    const float b0 = (m_HighPass ? (1.0f + c) : (1.0f - c)) * 0.5f;
    m_B0 = b0 / a0;
    m_B1 = (m_HighPass ? -(1.0f + c) : (1.0f - c)) / a0;
    m_B2 = b0 / a0;
    m_A1 = -2.0f * c / a0;
    m_A2 = (1.0f - alpha) / a0;
}

void BiquadFilterEffect::Reset()
{
    for (int ch = 0; ch < 2; ++ch)
        m_X1[ch] = m_X2[ch] = m_Y1[ch] = m_Y2[ch] = 0.0f;
}

void BiquadFilterEffect::Process(float* stereo, uint32_t frames, const float* parameters)
{
    if (parameters[0] != m_Cutoff || parameters[1] != m_Q)
        UpdateCoefficients(parameters[0], parameters[1]);
    for (int ch = 0; ch < 2; ++ch)
    {
        float x1 = m_X1[ch], x2 = m_X2[ch], y1 = m_Y1[ch], y2 = m_Y2[ch];
        for (uint32_t i = 0; i < frames; ++i)
        {
            const float x = stereo[i * 2 + ch];
            const float y = m_B0 * x + m_B1 * x1 + m_B2 * x2 - m_A1 * y1 - m_A2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            stereo[i * 2 + ch] = y;
        }
        m_X1[ch] = x1;
        m_X2[ch] = x2;
        m_Y1[ch] = y1;
        m_Y2[ch] = y2;
    }
}
