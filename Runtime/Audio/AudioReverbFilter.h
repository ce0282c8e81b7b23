#pragma once

// An SFX reverb on its game object's sound (class 164), driven by fifteen fields in millibels,
// seconds and hertz. With a preset index from 0 to 26 every update first overwrites the fields a
// preset carries (all but the dry level and the reflections delay) with the preset's; any other
// index (27, the default) keeps the user's own values, so switching from a preset to 27 keeps the
// last preset's values as the user's.

#include <cstdint>

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AudioReverbFilter : public AudioFilter
{
    QUARN_DECLARE_OBJECT_CLASS(AudioReverbFilter, AudioFilter)
    QUARN_DECLARE_TRANSFER()
public:
    // The fields by the unit's parameter index.
    enum Field
    {
        kDryLevel,
        kRoom,
        kRoomHF,
        kRoomRolloff,
        kDecayTime,
        kDecayHFRatio,
        kReflectionsLevel,
        kReflectionsDelay,
        kReverbLevel,
        kReverbDelay,
        kDiffusion,
        kDensity,
        kHFReference,
        kRoomLF,
        kLFReference,
        kFieldCount
    };
    static constexpr int kUserPreset = 27;

    AudioReverbFilter(ObjectAllocator& allocator, ObjectCreationMode mode);

    void CheckConsistency() override;
    // The preset, then every field to its parameter.
    void Update() override;

    float Get(Field field) const { return m_Fields[field]; }
    // Stored as given, then Update (which may put the preset's value back).
    void Set(Field field, float value);
    int GetReverbPreset() const { return m_ReverbPreset; }
    void SetReverbPreset(int index);
    // With a preset index from 0 to 26, its members overwrite the fields it carries.
    void ApplyPreset();

private:
    float m_Fields[kFieldCount];
    int32_t m_ReverbPreset;
};
