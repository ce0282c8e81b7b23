/*
 * Drives a low-pass unit from a cutoff and a resonance, and stores a custom curve beside them.
 * Reset sets up all three for the constructor; the setters push cutoff and resonance through
 * Update, which does not send the curve.
 */
#include "Runtime/Audio/AudioLowPassFilter.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioLowPassFilter)

AudioLowPassFilter::AudioLowPassFilter(ObjectAllocator& allocator, ObjectCreationMode mode) : AudioFilter(allocator, mode)
{
    SetDSPType(kSoundDspTypeLowPass);
    Reset();
}

void AudioLowPassFilter::Reset()
{
    m_CutoffFrequency = 5000.0f;
    m_LowpassResonanceQ = 1.0f;
    // An empty key range leaves the curve without keys, fewer than the two a source needs to drive
    // the cutoff.
    m_LowpassLevelCustomCurve.Assign(nullptr, nullptr);
    m_LowpassLevelCustomCurve.SetPreInfinity(kWrapModeClampForever);
    m_LowpassLevelCustomCurve.SetPostInfinity(kWrapModeClampForever);
}

void AudioLowPassFilter::CheckConsistency()
{
    m_CutoffFrequency = ClampField(m_CutoffFrequency, 10.0f, 22000.0f, 5000.0f);
    m_LowpassResonanceQ = ClampField(m_LowpassResonanceQ, 1.0f, 10.0f, 1.0f);
}

void AudioLowPassFilter::Update()
{
    SetDSPParameter(0, m_CutoffFrequency);
    SetDSPParameter(1, m_LowpassResonanceQ);
}

void AudioLowPassFilter::SetCutoffFrequency(float value)
{
    m_CutoffFrequency = value;
    Update();
}

void AudioLowPassFilter::SetLowpassResonanceQ(float value)
{
    m_LowpassResonanceQ = value;
    Update();
}

template<class TransferFunction>
void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
    transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ");
    // The name used here differs from the field's, so renaming the field must not change it.
    transfer.Transfer(m_LowpassLevelCustomCurve, "lowpassLevelCustomCurve");
}

QUARN_IMPLEMENT_TRANSFER(AudioLowPassFilter)
