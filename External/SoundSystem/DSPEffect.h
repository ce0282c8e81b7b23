#pragma once

// The processing of one built-in DSP unit type on 48 kHz stereo blocks, with the unit's parameters
// (indices as the interface publishes them for the type). Each type publishes its parameters'
// ranges and defaults: whatever a caller pushes is held to the range before the unit sees it, and
// a value that is not a number becomes the default, so no parameter can make a unit unstable or
// put a non-finite sample into the mix. Should a unit's state still turn non-finite (a non-finite
// sample reached it from a unit of the caller's own), Run resets the unit to silence and gives
// silence for what was not finite, so the unit sounds again with the next block.

#include "External/SoundSystem/SoundSystemTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct DSPParameterRange
{
    float minimum;
    float maximum;
    float defaultValue;
};

class DSPEffect
{
public:
    static const int kMaxParameters = 16;

    virtual ~DSPEffect() = default;
    // The default of a published parameter; 0 for an index the type does not use.
    float DefaultParameter(int index) const;
    // The value held to the parameter's range (not-a-number as the default, infinities to the
    // nearer end); an index the type does not use keeps any finite value, else 0.
    float ClampParameter(int index, float value) const;
    // Parameters arrive clamped.
    virtual void Process(float* stereo, uint32_t frames, const float* parameters) = 0;
    // Forgets everything the unit holds of what it heard (lines, filter states): silence in.
    virtual void Reset() = 0;
    // Process, then checks the block: false when a sample came out not finite, the unit having
    // been reset and those samples silenced.
    bool Run(float* stereo, uint32_t frames, const float* parameters);

protected:
    // Every unit processes at the mixer's rate.
    static constexpr float kRate = 48000.0f;
    static constexpr float kPi = 3.14159265358979f;

    DSPEffect(const DSPParameterRange* ranges, int count) : m_Ranges(ranges), m_Count(count) {}

private:
    const DSPParameterRange* m_Ranges;
    int m_Count;
};

// Non-finite samples of an interleaved block become silence; answers whether there were any.
bool SilenceNonFiniteSamples(float* samples, size_t count);

// Null for a type without an effect here.
std::unique_ptr<DSPEffect> CreateDSPEffect(SoundDspType type);
