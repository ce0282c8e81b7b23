/*
 * Keeps four echo settings and pushes them together whenever one changes. The constructor selects
 * the echo unit type, each setter stores its value and calls Update, and CheckConsistency brings
 * the fields into range.
 */
#include "Runtime/Audio/AudioEchoFilter.h"

#include <algorithm>

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioEchoFilter)

AudioEchoFilter::AudioEchoFilter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : AudioFilter(allocator, mode), m_Delay(500), m_DecayRatio(0.5f), m_WetMix(1.0f), m_DryMix(1.0f)
{
    SetDSPType(kSoundDspTypeEcho);
}

void AudioEchoFilter::CheckConsistency()
{
    const int32_t delay = static_cast<int32_t>(m_Delay);
    // A stored 4294967246 reads as -50 when signed and is raised to 10, while 9000 is lowered to
    // 5000.
    m_Delay = static_cast<uint32_t>(std::min(std::max(delay, 10), 5000));
    m_DecayRatio = ClampField(m_DecayRatio, 0.0f, 1.0f, 0.5f);
    m_WetMix = ClampField(m_WetMix, 0.0f, 1.0f, 1.0f);
    m_DryMix = ClampField(m_DryMix, 0.0f, 1.0f, 1.0f);
}

void AudioEchoFilter::Update()
{
    SetDSPParameter(0, static_cast<float>(m_Delay));
    SetDSPParameter(1, m_DecayRatio);
    // Index 2 is skipped, so that parameter keeps the unit's own value, and the dry mix comes
    // before the wet mix, unlike the field order.
    SetDSPParameter(3, m_DryMix);
    SetDSPParameter(4, m_WetMix);
}

void AudioEchoFilter::SetDelay(uint32_t value)
{
    m_Delay = value;
    Update();
}

void AudioEchoFilter::SetDecayRatio(float value)
{
    m_DecayRatio = value;
    Update();
}

void AudioEchoFilter::SetWetMix(float value)
{
    m_WetMix = value;
    Update();
}

void AudioEchoFilter::SetDryMix(float value)
{
    m_DryMix = value;
    Update();
}

template<class TransferFunction>
void AudioEchoFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_Delay, "m_Delay", "unsigned int");
    transfer.Transfer(m_DecayRatio, "m_DecayRatio");
    transfer.Transfer(m_WetMix, "m_WetMix");
    transfer.Transfer(m_DryMix, "m_DryMix");
}

QUARN_IMPLEMENT_TRANSFER(AudioEchoFilter)
