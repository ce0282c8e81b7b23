#pragma once

// An echo on its game object's sound (class 168): delay in milliseconds (10..5000, default 500),
// decay ratio per repeat, wet and dry mix (each 0..1; defaults 0.5, 1, 1).

#include <cstdint>

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AudioEchoFilter : public AudioFilter
{
    QUARN_DECLARE_OBJECT_CLASS(AudioEchoFilter, AudioFilter)
    QUARN_DECLARE_TRANSFER()
public:
    AudioEchoFilter(ObjectAllocator& allocator, ObjectCreationMode mode);

    // The delay is stored unsigned but clamped as signed: a wrapped negative value becomes 10.
    void CheckConsistency() override;
    void Update() override;

    uint32_t GetDelay() const { return m_Delay; }
    void SetDelay(uint32_t value);
    float GetDecayRatio() const { return m_DecayRatio; }
    void SetDecayRatio(float value);
    float GetWetMix() const { return m_WetMix; }
    void SetWetMix(float value);
    float GetDryMix() const { return m_DryMix; }
    void SetDryMix(float value);

private:
    uint32_t m_Delay;
    float m_DecayRatio;
    float m_WetMix;
    float m_DryMix;
};
