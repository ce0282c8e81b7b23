#pragma once

// The SFX reverb unit, also the engine behind the 3D reverbs: early reflections off a tapped
// pre-delay, then a feedback-delay network of eight lines mixed through a Householder matrix, each
// line losing 60 dB in the decay time (less above the HF reference by the decay HF ratio).
// Parameters (levels in millibels, -10000 silent):
//   0 dry level (-10000..0, default 0)          8 reverb level (-10000..2000, default 0)
//   1 room (-10000..0, default 0)               9 reverb delay s (0..0.1, default 0.04)
//   2 room HF (-10000..0, default 0)           10 diffusion % (0..100, default 100)
//   3 room roll-off (0..10, default 10)        11 density % (0..100, default 100)
//   4 decay time s (0.1..20, default 1)        12 HF reference Hz (20..20000, default 5000)
//   5 decay HF ratio (0.1..2, default 0.5)     13 room LF (-10000..0, default 0)
//   6 reflections (-10000..1000, default -10000) 14 LF reference Hz (20..1000, default 250)
//   7 reflections delay s (0..0.3, default 0)

#include "External/SoundSystem/DSPEffect.h"

#include <vector>

class SfxReverbEffect : public DSPEffect
{
public:
    static const int kParameterCount = 15;
    static const int kLines = 8;

    SfxReverbEffect();
    void Process(float* stereo, uint32_t frames, const float* parameters) override;
    void Reset() override;

    // The unit's parameters for a reverb's properties, the dry level given.
    static void ParametersFromProperties(const SoundReverbProperties& properties, float dryLevel, float* parameters);

private:
    void UpdateCoefficients(const float* parameters);

    float m_Parameters[kParameterCount];
    float m_Dry = 1.0f, m_Input = 1.0f, m_Reflections = 0.0f, m_Late = 0.0f;
    float m_InputHighCut = 0.0f, m_InputLowGain = 1.0f, m_InputLowCut = 0.0f;
    float m_Diffusion = 0.0f;
    uint32_t m_ReflectionsTap = 0, m_LateTap = 0;
    uint32_t m_Length[kLines] = {};
    float m_Gain[kLines] = {};
    float m_Damping[kLines] = {};

    // State: the pre-delay (mono), the diffusers, the lines and their damping filters.
    std::vector<float> m_PreDelay;
    uint32_t m_PreDelayAt = 0;
    float m_HighState = 0.0f, m_LowState = 0.0f;
    std::vector<float> m_Diffuser[2];
    uint32_t m_DiffuserAt[2] = {};
    std::vector<float> m_Line[kLines];
    uint32_t m_LineAt[kLines] = {};
    float m_DampingState[kLines] = {};
};
