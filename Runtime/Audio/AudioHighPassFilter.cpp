/*
 * Drives a high-pass unit from a cutoff and a resonance. Reset supplies the starting values for
 * the constructor, the setters store and push through Update, and CheckConsistency pulls the
 * fields back into range.
 */
#include "Runtime/Audio/AudioHighPassFilter.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioHighPassFilter)

AudioHighPassFilter::AudioHighPassFilter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : AudioFilter(allocator, mode)
{
    SetDSPType(kSoundDspTypeHighPass);
    // The initializer list does not set the two fields, so this call gives them their first
    // values.
    Reset();
}

void AudioHighPassFilter::Reset()
{
    m_CutoffFrequency = 5000.0f;
    m_HighpassResonanceQ = 1.0f;
}

void AudioHighPassFilter::CheckConsistency()
{
    // A cutoff of 3 becomes 10, and NaN becomes 5000.
    m_CutoffFrequency = ClampField(m_CutoffFrequency, 10.0f, 22000.0f, 5000.0f);
    m_HighpassResonanceQ = ClampField(m_HighpassResonanceQ, 1.0f, 10.0f, 1.0f);
}

void AudioHighPassFilter::Update()
{
    SetDSPParameter(0, m_CutoffFrequency);
    SetDSPParameter(1, m_HighpassResonanceQ);
}

void AudioHighPassFilter::SetCutoffFrequency(float value)
{
    m_CutoffFrequency = value;
    Update();
}

void AudioHighPassFilter::SetHighpassResonanceQ(float value)
{
    m_HighpassResonanceQ = value;
    Update();
}

template<class TransferFunction>
void AudioHighPassFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
    transfer.Transfer(m_HighpassResonanceQ, "m_HighpassResonanceQ");
}

QUARN_IMPLEMENT_TRANSFER(AudioHighPassFilter)
