#include "External/SoundSystem/Reverb3DMix.h"

#include "External/SoundSystem/SoundReverbPresets.h"

#include <algorithm>
#include <cmath>

namespace
{
// The 3D reverb carries only its wet part: the dry signal already reaches the output.
const float kNoDry = -10000.0f;
} // namespace

Reverb3DMix::Reverb3DMix()
{
    SfxReverbEffect::ParametersFromProperties(*GetSoundReverbPreset(kSoundReverbPresetOff), kNoDry, m_Parameters);
}

float Reverb3DMix::Weight(float distance, float minDistance, float maxDistance)
{
    if (!(distance > minDistance))
        return std::isnan(distance) ? 0.0f : 1.0f;
    if (!(distance < maxDistance))
        return 0.0f;
    return (maxDistance - distance) / (maxDistance - minDistance);
}

void Reverb3DMix::Morph(const std::vector<WeightedReverb>& reverbs)
{
    float total = 0.0f;
    float sum[SfxReverbEffect::kParameterCount] = {};
    for (const WeightedReverb& reverb : reverbs)
    {
        if (!(reverb.weight > 0.0f))
            continue;
        float parameters[SfxReverbEffect::kParameterCount];
        SfxReverbEffect::ParametersFromProperties(*reverb.properties, kNoDry, parameters);
        for (int i = 0; i < SfxReverbEffect::kParameterCount; ++i)
            sum[i] += m_Effect.ClampParameter(i, parameters[i]) * reverb.weight;
        total += reverb.weight;
    }
    if (total <= 0.0f)
    {
        SfxReverbEffect::ParametersFromProperties(*GetSoundReverbPreset(kSoundReverbPresetOff), kNoDry, m_Parameters);
        return;
    }
    for (int i = 0; i < SfxReverbEffect::kParameterCount; ++i)
        m_Parameters[i] = sum[i] / total;
    // Standing partly inside reverbs that fade out: the room is heard as much as they weigh.
    if (total < 1.0f)
        m_Parameters[1] += 2000.0f * std::log10(total);
    for (int i = 0; i < SfxReverbEffect::kParameterCount; ++i)
        m_Parameters[i] = m_Effect.ClampParameter(i, m_Parameters[i]);
    m_Parameters[0] = kNoDry;
    m_Running = true;
}

void Reverb3DMix::Process(float* stereo, uint32_t frames)
{
    if (!m_Running)
        return;
    m_Scratch.assign(stereo, stereo + static_cast<size_t>(frames) * 2);
    // A network that turned non-finite starts again from silence (Run resets it).
    m_Effect.Run(m_Scratch.data(), frames, m_Parameters);
    for (size_t i = 0; i < m_Scratch.size(); ++i)
        stereo[i] += m_Scratch[i];
}
