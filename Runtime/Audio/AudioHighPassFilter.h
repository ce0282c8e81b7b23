#pragma once

// A high-pass biquad on its game object's sound (class 165): cutoff (10..22000 Hz, default 5000)
// and resonance Q (1..10, default 1).

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AudioHighPassFilter : public AudioFilter
{
    QUARN_DECLARE_OBJECT_CLASS(AudioHighPassFilter, AudioFilter)
    QUARN_DECLARE_TRANSFER()
public:
    AudioHighPassFilter(ObjectAllocator& allocator, ObjectCreationMode mode);

    void Reset();
    void CheckConsistency() override;
    void Update() override;

    float GetCutoffFrequency() const { return m_CutoffFrequency; }
    void SetCutoffFrequency(float value);
    float GetHighpassResonanceQ() const { return m_HighpassResonanceQ; }
    void SetHighpassResonanceQ(float value);

private:
    float m_CutoffFrequency;
    float m_HighpassResonanceQ;
};
