/*
 * Keeps the reverb's values in one array indexed by the unit's parameter number and sends that
 * array to the DSP unit. A single table gives each field's stored name, default and range, and the
 * constructor, the consistency check and the transfer all walk it. The setters end in Update,
 * which lets a found preset overwrite its fields before anything is sent, so the unit receives
 * what the array holds at that moment.
 */
#include "Runtime/Audio/AudioReverbFilter.h"

#include <cfloat>

#include "External/SoundSystem/SoundReverbPresets.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioReverbFilter)

namespace
{
// One row per field. Rows follow the stored order, not the enum: the reflections delay is the last
// row (14) but parameter 7, so code must index m_Fields by the row's field member and never by row
// number. A new enum value needs its own row, or the table ends in a zeroed row that names field 0
// and has a null name.
struct ReverbField
{
    AudioReverbFilter::Field field;
    const char* name;
    float defaultValue;
    float minimum;
    float maximum;
};
// In stored order; the reflections delay has no range of its own (the unit holds it to its).
const ReverbField kReverbFields[AudioReverbFilter::kFieldCount] = {
    {AudioReverbFilter::kDryLevel, "m_DryLevel", 0.0f, -10000.0f, 0.0f},
    {AudioReverbFilter::kRoom, "m_Room", 0.0f, -10000.0f, 0.0f},
    {AudioReverbFilter::kRoomHF, "m_RoomHF", 0.0f, -10000.0f, 0.0f},
    {AudioReverbFilter::kRoomRolloff, "m_RoomRolloff", 10.0f, 0.0f, 10.0f},
    {AudioReverbFilter::kDecayTime, "m_DecayTime", 1.0f, 0.1f, 20.0f},
    {AudioReverbFilter::kDecayHFRatio, "m_DecayHFRatio", 0.5f, 0.1f, 2.0f},
    {AudioReverbFilter::kReflectionsLevel, "m_ReflectionsLevel", -10000.0f, -10000.0f, 1000.0f},
    {AudioReverbFilter::kReverbLevel, "m_ReverbLevel", 0.0f, -10000.0f, 2000.0f},
    {AudioReverbFilter::kReverbDelay, "m_ReverbDelay", 0.04f, 0.0f, 0.1f},
    {AudioReverbFilter::kDiffusion, "m_Diffusion", 100.0f, 0.0f, 100.0f},
    {AudioReverbFilter::kDensity, "m_Density", 100.0f, 0.0f, 100.0f},
    {AudioReverbFilter::kHFReference, "m_HFReference", 5000.0f, 20.0f, 20000.0f},
    {AudioReverbFilter::kRoomLF, "m_RoomLF", 0.0f, -10000.0f, 0.0f},
    {AudioReverbFilter::kLFReference, "m_LFReference", 250.0f, 20.0f, 10000.0f},
    {AudioReverbFilter::kReflectionsDelay, "m_ReflectionsDelay", 0.0f, -FLT_MAX, FLT_MAX},
};
} // namespace

AudioReverbFilter::AudioReverbFilter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : AudioFilter(allocator, mode), m_ReverbPreset(kUserPreset)
{
    SetDSPType(kSoundDspTypeSfxReverb);
    for (const ReverbField& f : kReverbFields)
        m_Fields[f.field] = f.defaultValue;
}

// Only the array is corrected here; the unit gets the result at the next Update. Set does not
// clamp, so a value outside its range stays until this runs.
void AudioReverbFilter::CheckConsistency()
{
    for (const ReverbField& f : kReverbFields)
        m_Fields[f.field] = ClampField(m_Fields[f.field], f.minimum, f.maximum, f.defaultValue);
}

void AudioReverbFilter::ApplyPreset()
{
    const SoundReverbProperties* preset = GetSoundReverbPreset(m_ReverbPreset);
    // An index without a preset, such as 27, leaves the array as it is, which is how the user's
    // values survive Update.
    if (preset == nullptr)
        return;
    m_Fields[kRoom] = static_cast<float>(preset->Room);
    m_Fields[kRoomHF] = static_cast<float>(preset->RoomHF);
    m_Fields[kRoomRolloff] = preset->RoomRolloffFactor;
    m_Fields[kDecayTime] = preset->DecayTime;
    m_Fields[kDecayHFRatio] = preset->DecayHFRatio;
    m_Fields[kReflectionsLevel] = static_cast<float>(preset->Reflections);
    m_Fields[kReverbLevel] = static_cast<float>(preset->Reverb);
    m_Fields[kReverbDelay] = preset->ReverbDelay;
    m_Fields[kDiffusion] = preset->Diffusion;
    m_Fields[kDensity] = preset->Density;
    m_Fields[kHFReference] = preset->HFReference;
    m_Fields[kRoomLF] = static_cast<float>(preset->RoomLF);
    m_Fields[kLFReference] = preset->LFReference;
}

void AudioReverbFilter::Update()
{
    // Must come before the loop, so that the unit gets the preset's values and not those they
    // replace.
    ApplyPreset();
    for (int i = 0; i < kFieldCount; ++i)
        SetDSPParameter(i, m_Fields[i]);
}

void AudioReverbFilter::Set(Field field, float value)
{
    // With preset 0 chosen, a new decay time is overwritten again inside Update, while a new dry
    // level stays and reaches the unit.
    m_Fields[field] = value;
    Update();
}

void AudioReverbFilter::SetReverbPreset(int index)
{
    m_ReverbPreset = index;
    ApplyPreset();
    Update();
}

template<class TransferFunction>
void AudioReverbFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    for (const ReverbField& f : kReverbFields)
        transfer.Transfer(m_Fields[f.field], f.name);
    transfer.TransferWithTypeString(m_ReverbPreset, "m_ReverbPreset", "int");
}

QUARN_IMPLEMENT_TRANSFER(AudioReverbFilter)
