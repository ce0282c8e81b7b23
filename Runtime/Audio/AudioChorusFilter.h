#pragma once

// A chorus on its game object's sound (class 166): dry mix and three wet taps (0..1, default 0.5
// each), delay in milliseconds (0.1..100, default 40), rate in hertz (0..20, default 0.8), depth
// (0..1, default 0.03) and feedback (0..1, default 0).

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AudioChorusFilter : public AudioFilter
{
    QUARN_DECLARE_OBJECT_CLASS(AudioChorusFilter, AudioFilter)
    QUARN_DECLARE_TRANSFER()
public:
    // The fields in parameter order.
    enum Field
    {
        kDryMix,
        kWetMix1,
        kWetMix2,
        kWetMix3,
        kDelay,
        kRate,
        kDepth,
        kFeedback,
        kFieldCount
    };

    AudioChorusFilter(ObjectAllocator& allocator, ObjectCreationMode mode);

    void CheckConsistency() override;
    void Update() override;

    float Get(Field field) const { return m_Fields[field]; }
    // Stored as given, then pushed.
    void Set(Field field, float value);

private:
    float m_Fields[kFieldCount];
};
