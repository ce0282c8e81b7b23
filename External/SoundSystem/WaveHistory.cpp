/*
 * Keeps recent stereo frames interleaved in a ring, each new frame replacing the oldest.
 */
#include "External/SoundSystem/WaveHistory.h"

void WaveHistory::Push(const float* stereo, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i)
    {
        m_Samples[m_Write * 2] = stereo[i * 2];
        m_Samples[m_Write * 2 + 1] = stereo[i * 2 + 1];
        m_Write = (m_Write + 1) % kFrames;
    }
}

void WaveHistory::Get(float* destination, int count, int channel) const
{
    // With m_Write 10 and count 64, start is 16330; count must not exceed kFrames.
    uint32_t start = (m_Write + kFrames - static_cast<uint32_t>(count)) % kFrames;
    for (int i = 0; i < count; ++i)
        destination[i] = m_Samples[((start + i) % kFrames) * 2 + channel];
}
