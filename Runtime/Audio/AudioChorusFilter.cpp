/*
 * Keeps a chorus effect's settings in one float array and pushes them to the sound system as DSP
 * parameters. One table drives defaults, limits and serialized names. The array index doubles as
 * the parameter number, so the table rows, the Field enum and the DSP's parameter order must
 * agree.
 */
#include "Runtime/Audio/AudioChorusFilter.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioChorusFilter)

namespace
{
struct ChorusField
{
    const char* name;
    float defaultValue;
    float minimum;
    float maximum;
};
const ChorusField kChorusFields[AudioChorusFilter::kFieldCount] = {
    {"m_DryMix", 0.5f, 0.0f, 1.0f},  {"m_WetMix1", 0.5f, 0.0f, 1.0f}, {"m_WetMix2", 0.5f, 0.0f, 1.0f},
    {"m_WetMix3", 0.5f, 0.0f, 1.0f}, {"m_Delay", 40.0f, 0.1f, 100.0f}, {"m_Rate", 0.8f, 0.0f, 20.0f},
    {"m_Depth", 0.03f, 0.0f, 1.0f},  {"m_FeedBack", 0.0f, 0.0f, 1.0f}};
} // namespace

AudioChorusFilter::AudioChorusFilter(ObjectAllocator& allocator, ObjectCreationMode mode) : AudioFilter(allocator, mode)
{
    SetDSPType(kSoundDspTypeChorus);
    for (int i = 0; i < kFieldCount; ++i)
        m_Fields[i] = kChorusFields[i].defaultValue;
}

void AudioChorusFilter::CheckConsistency()
{
    // Clamping changes only the stored values; the DSP gets them at the next Update.
    for (int i = 0; i < kFieldCount; ++i)
        m_Fields[i] =
            ClampField(m_Fields[i], kChorusFields[i].minimum, kChorusFields[i].maximum, kChorusFields[i].defaultValue);
}

void AudioChorusFilter::Update()
{
    for (int i = 0; i < kFieldCount; ++i)
        SetDSPParameter(i, m_Fields[i]);
}

void AudioChorusFilter::Set(Field field, float value)
{
    // kFieldCount is no valid argument: it lies one past the array's end. No limit is applied
    // here, only in CheckConsistency.
    m_Fields[field] = value;
    Update();
}

template<class TransferFunction>
void AudioChorusFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    for (int i = 0; i < kFieldCount; ++i)
        transfer.Transfer(m_Fields[i], kChorusFields[i].name);
}

QUARN_IMPLEMENT_TRANSFER(AudioChorusFilter)
