#pragma once

// The distortion unit: a soft clip whose knee hardens with the level.
// Parameter: 0 level (0..1, default 0.5).

#include "External/SoundSystem/DSPEffect.h"

class DistortionEffect : public DSPEffect
{
public:
    DistortionEffect();
    void Process(float* stereo, uint32_t frames, const float* parameters) override;
    // Holds nothing between blocks.
    void Reset() override {}
};
