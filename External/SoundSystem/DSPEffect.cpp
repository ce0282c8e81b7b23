/*
 * Creates the effect for a unit type, holds parameters to the ranges that type supplied, and
 * guards each processed block against non-finite output. Run passes its parameters to Process
 * unchanged, so they must go through ClampParameter beforehand. It then scans the block in place
 * and, on a bad sample, clears the unit's state as well.
 */
#include "External/SoundSystem/DSPEffect.h"

#include "External/SoundSystem/BiquadFilterEffect.h"
#include "External/SoundSystem/ChorusEffect.h"
#include "External/SoundSystem/DistortionEffect.h"
#include "External/SoundSystem/EchoEffect.h"
#include "External/SoundSystem/SfxReverbEffect.h"

#include <algorithm>
#include <cmath>

float DSPEffect::DefaultParameter(int index) const
{
    return index >= 0 && index < m_Count ? m_Ranges[index].defaultValue : 0.0f;
}

float DSPEffect::ClampParameter(int index, float value) const
{
    if (index < 0 || index >= m_Count)
        return std::isfinite(value) ? value : 0.0f;
    const DSPParameterRange& range = m_Ranges[index];
    // Tested before the clamp because comparisons with NaN are false, so std::max and std::min
    // would both pass it through.
    if (std::isnan(value))
        return range.defaultValue;
    return std::min(std::max(value, range.minimum), range.maximum);
}

bool SilenceNonFiniteSamples(float* samples, size_t count)
{
    bool found = false;
    for (size_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(samples[i]))
        {
            samples[i] = 0.0f;
            found = true;
        }
    }
    return found;
}

bool DSPEffect::Run(float* stereo, uint32_t frames, const float* parameters)
{
    Process(stereo, frames, parameters);
    if (!SilenceNonFiniteSamples(stereo, static_cast<size_t>(frames) * 2))
        return true;
    // Zeroing the output is not enough: a NaN left in a feedback line or filter state would come
    // back in later blocks.
    Reset();
    return false;
}

std::unique_ptr<DSPEffect> CreateDSPEffect(SoundDspType type)
{
    switch (type)
    {
    case kSoundDspTypeLowPass: return std::make_unique<BiquadFilterEffect>(false);
    case kSoundDspTypeHighPass: return std::make_unique<BiquadFilterEffect>(true);
    case kSoundDspTypeDistortion: return std::make_unique<DistortionEffect>();
    case kSoundDspTypeEcho: return std::make_unique<EchoEffect>();
    case kSoundDspTypeChorus: return std::make_unique<ChorusEffect>();
    case kSoundDspTypeSfxReverb: return std::make_unique<SfxReverbEffect>();
    default: return nullptr;
    }
}
