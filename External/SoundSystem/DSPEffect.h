#pragma once

// The processing of one built-in DSP unit type on 48 kHz stereo blocks, with the unit's parameters
// (indices as the interface publishes them for the type).

#include "External/SoundSystem/SoundSystemTypes.h"

#include <cstdint>
#include <memory>

class DSPEffect
{
public:
    virtual ~DSPEffect() = default;
    virtual float DefaultParameter(int index) const = 0;
    virtual void Process(float* stereo, uint32_t frames, const float* parameters) = 0;
};

// Null for a type without an effect here.
std::unique_ptr<DSPEffect> CreateDSPEffect(SoundDspType type);
