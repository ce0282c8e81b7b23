#pragma once

// A low-pass biquad on its game object's sound (class 169): cutoff (10..22000 Hz, default 5000)
// and resonance Q (1..10, default 1). A source on the same game object drives the cutoff from
// "lowpassLevelCustomCurve" by distance when the curve has more than one key.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AudioLowPassFilter : public AudioFilter
{
    QUARN_DECLARE_OBJECT_CLASS(AudioLowPassFilter, AudioFilter)
    QUARN_DECLARE_TRANSFER()
public:
    AudioLowPassFilter(ObjectAllocator& allocator, ObjectCreationMode mode);

    void Reset();
    void CheckConsistency() override;
    // Cutoff and resonance to the unit.
    void Update() override;

    float GetCutoffFrequency() const { return m_CutoffFrequency; }
    void SetCutoffFrequency(float value);
    float GetLowpassResonanceQ() const { return m_LowpassResonanceQ; }
    void SetLowpassResonanceQ(float value);
    AnimationCurve& GetCustomLowpassLevelCurve() { return m_LowpassLevelCustomCurve; }

private:
    float m_CutoffFrequency;
    float m_LowpassResonanceQ;
    AnimationCurve m_LowpassLevelCustomCurve;
};
