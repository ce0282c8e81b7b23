/*
 * Mixes the input with three moving echoes of itself, in place. For each frame the taps are read
 * from a circular stereo line and mixed with the dry signal; only then is the input plus feedback
 * written and the write index advanced. The line, the index and the phase carry on from block to
 * block until Reset.
 */
#include "External/SoundSystem/ChorusEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
const DSPParameterRange kChorusParameterRanges[] = {{0.0f, 1.0f, 0.5f},  {0.0f, 1.0f, 0.5f},   {0.0f, 1.0f, 0.5f},
                                     {0.0f, 1.0f, 0.5f},  {0.1f, 100.0f, 40.0f}, {0.0f, 20.0f, 0.8f},
                                     {0.0f, 1.0f, 0.03f}, {0.0f, 1.0f, 0.0f}};
} // namespace

// The longest swing is twice the longest delay: a quarter of a second holds it.
ChorusEffect::ChorusEffect()
    : DSPEffect(kChorusParameterRanges, 8), m_Line(static_cast<size_t>(kRate * 0.25f) * 2, 0.0f)
{
}

void ChorusEffect::Reset()
{
    std::fill(m_Line.begin(), m_Line.end(), 0.0f);
    m_Write = 0;
    m_Phase = 0.0f;
}

void ChorusEffect::Process(float* stereo, uint32_t frames, const float* parameters)
{
    const size_t lineFrames = m_Line.size() / 2;
    const float delay = parameters[4] * kRate / 1000.0f;
    const float rate = parameters[5];
    const float depth = parameters[6];
    // The mean of the taps is fed back: the loop gain never exceeds the feedback, so it never grows.
    const float feedback = parameters[7] / 3.0f;
    const float step = 2.0f * kPi * rate / kRate;
    for (uint32_t i = 0; i < frames; ++i)
    {
        float out[2] = {stereo[i * 2] * parameters[0], stereo[i * 2 + 1] * parameters[0]};
        float taps[2] = {0.0f, 0.0f};
        for (int tap = 0; tap < 3; ++tap)
        {
            // The taps sit at 0, 90 and 180 degrees. At 40 ms and depth 0.03 the delay swings
            // between 38.8 and 41.2 ms.
            const float swing = std::sin(m_Phase + tap * kPi / 2.0f);
            float offset = delay * (1.0f + depth * swing);
            // At least one frame back, because the slot at m_Write still holds the oldest frame
            // until this pass ends.
            offset = std::min(std::max(offset, 1.0f), static_cast<float>(lineFrames - 2));
            float position = static_cast<float>(m_Write) - offset;
            if (position < 0.0f)
                position += static_cast<float>(lineFrames);
            // Write index 10 and offset 2.25 give position 7.75, so a is 7, b is 8 and the
            // fraction 0.75. The min covers a sum that rounds up to lineFrames.
            const size_t a = std::min(static_cast<size_t>(position), lineFrames - 1);
            const float fraction = position - static_cast<float>(a);
            const size_t b = a + 1 == lineFrames ? 0 : a + 1;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float value = m_Line[a * 2 + ch] * (1.0f - fraction) + m_Line[b * 2 + ch] * fraction;
                taps[ch] += value;
                out[ch] += parameters[1 + tap] * value;
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            // The line must take the input before the mix overwrites it in stereo.
            m_Line[m_Write * 2 + ch] = stereo[i * 2 + ch] + feedback * taps[ch];
            stereo[i * 2 + ch] = out[ch];
        }
        m_Write = m_Write + 1 == lineFrames ? 0 : m_Write + 1;
        m_Phase += step;
        if (m_Phase > 2.0f * kPi)
            m_Phase -= 2.0f * kPi;
    }
}
