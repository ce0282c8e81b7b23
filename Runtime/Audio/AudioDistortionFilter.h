/*
 * Holds a single level between the loaded data and a DSP unit: CheckConsistency clamps it, while
 * the setter stores it as given and pushes it to the unit through Update.
 */
#pragma once

// A soft clip on its game object's sound (class 170): level 0..1, default 0.5.

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AudioDistortionFilter : public AudioFilter
{
    QUARN_DECLARE_OBJECT_CLASS(AudioDistortionFilter, AudioFilter)
    QUARN_DECLARE_TRANSFER()
public:
    AudioDistortionFilter(ObjectAllocator& allocator, ObjectCreationMode mode);

    void CheckConsistency() override;
    void Update() override;

    float GetDistortionLevel() const { return m_DistortionLevel; }
    void SetDistortionLevel(float value);

private:
    float m_DistortionLevel;
};
