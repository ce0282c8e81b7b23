/*
 * Mixes each sample with what a ring buffer stored one delay earlier and stores the input plus the
 * decayed echo, keeping the ring and write position between blocks so repeats carry on until Reset
 * clears them.
 */
#include "External/SoundSystem/EchoEffect.h"

#include <algorithm>

namespace
{
const float kMaxDelayMilliseconds = 5000.0f;
const DSPParameterRange kEchoParameterRanges[] = {{10.0f, kMaxDelayMilliseconds, 500.0f},
                                     {0.0f, 1.0f, 0.5f},
                                     {0.0f, 16.0f, 0.0f},
                                     {0.0f, 1.0f, 1.0f},
                                     {0.0f, 1.0f, 1.0f}};
} // namespace

EchoEffect::EchoEffect()
    : DSPEffect(kEchoParameterRanges, 5),
      m_Line((static_cast<size_t>(kRate * kMaxDelayMilliseconds / 1000.0f) + 1) * 2, 0.0f)
{
}

void EchoEffect::Reset()
{
    std::fill(m_Line.begin(), m_Line.end(), 0.0f);
    m_Write = 0;
}

void EchoEffect::Process(float* stereo, uint32_t frames, const float* parameters)
{
    const size_t lineFrames = m_Line.size() / 2;
    // Rounds to the nearest frame: 500 ms gives 24000.
    size_t delay = static_cast<size_t>(parameters[0] * kRate / 1000.0f + 0.5f);
    // A delay of 0 would read the write slot itself, which still holds the oldest frame.
    delay = std::min(std::max<size_t>(delay, 1), lineFrames - 1);
    const float decay = parameters[1], dry = parameters[3], wet = parameters[4];
    for (uint32_t i = 0; i < frames; ++i)
    {
        // Adding lineFrames first keeps the unsigned difference from wrapping: with 240001 frames,
        // write 0 and delay 24000, it reads frame 216001.
        const size_t read = (m_Write + lineFrames - delay) % lineFrames;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = stereo[i * 2 + ch];
            const float echo = m_Line[read * 2 + ch];
            m_Line[m_Write * 2 + ch] = x + echo * decay;
            stereo[i * 2 + ch] = x * dry + echo * wet;
        }
        m_Write = m_Write + 1 == lineFrames ? 0 : m_Write + 1;
    }
}
