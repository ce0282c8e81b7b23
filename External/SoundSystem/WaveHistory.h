#pragma once

// The last 16384 stereo frames that passed a channel or group: what getWaveData and getSpectrum
// look at.

#include <cstdint>
#include <vector>

class WaveHistory
{
public:
    static const int kFrames = 16384;
    WaveHistory() : m_Samples(kFrames * 2, 0.0f) {}
    void Push(const float* stereo, uint32_t frames);
    // The newest count samples of one channel (0 left, 1 right), oldest first.
    void Get(float* destination, int count, int channel) const;

private:
    std::vector<float> m_Samples;
    uint32_t m_Write = 0;
};
