/*
 * Feeds one clipping level to a distortion unit: the constructor fixes the unit type, and both the
 * setter and the base class go through Update to push the level as parameter 0.
 */
#include "Runtime/Audio/AudioDistortionFilter.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioDistortionFilter)

AudioDistortionFilter::AudioDistortionFilter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : AudioFilter(allocator, mode), m_DistortionLevel(0.5f)
{
    SetDSPType(kSoundDspTypeDistortion);
}

void AudioDistortionFilter::CheckConsistency()
{
    // A NaN or infinite level becomes 0.5, while 1.7 becomes 1.0.
    m_DistortionLevel = ClampField(m_DistortionLevel, 0.0f, 1.0f, 0.5f);
}

void AudioDistortionFilter::Update()
{
    SetDSPParameter(0, m_DistortionLevel);
}

void AudioDistortionFilter::SetDistortionLevel(float value)
{
    m_DistortionLevel = value;
    Update();
}

template<class TransferFunction>
void AudioDistortionFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DistortionLevel, "m_DistortionLevel");
}

QUARN_IMPLEMENT_TRANSFER(AudioDistortionFilter)
