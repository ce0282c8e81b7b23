#include "External/SoundSystem/DistortionEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
const DSPParameterRange kDistortionParameterRanges[] = {{0.0f, 1.0f, 0.5f}};
} // namespace

DistortionEffect::DistortionEffect() : DSPEffect(kDistortionParameterRanges, 1) {}

void DistortionEffect::Process(float* stereo, uint32_t frames, const float* parameters)
{
    // At level 1 the curve would be a hard step; just short of it keeps the gain finite.
    const float level = std::min(parameters[0], 0.999f);
    const float k = 2.0f * level / (1.0f - level);
    for (uint32_t i = 0; i < frames * 2; ++i)
        stereo[i] = stereo[i] / (1.0f + k * std::fabs(stereo[i])) * (1.0f + k); // divided first: no overflow
}
