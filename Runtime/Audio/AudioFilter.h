#pragma once

// The abstract base of the DSP filter components (class 181): each owns one unit of the sound
// system of a type its subclass fixes, and its fields are the unit's parameters. The filter chain
// puts the units of a game object's filters, in component order, on a channel group: a source's
// Wet Group, or the FX group for the listener's game object. A unit sits in one chain at a time,
// so on a game object with both, each unit is in the chain applied last.
//
// A registered (enabled, active) filter's unit runs; otherwise the unit stays in its chain
// bypassed. Subclasses push their fields in Update, which runs on registering, after loading and
// from every setter; setters store what they are given without clamping (the unit holds values to
// its own range), CheckConsistency clamps after loading.
//
// Serialized: the Behaviour part only. Main thread only.

#include "External/SoundSystem/SoundSystem.h"
#include "Runtime/BaseClasses/Behaviour.h"

class AudioFilter : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(AudioFilter, Behaviour)
public:
    AudioFilter(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the unit.
    ~AudioFilter() override;

    // The Behaviour step, then the subclass's Update.
    void AwakeAfterLoad(int mode) override;
    // The unit (made when missing), its parameters, then the bypass cleared.
    void RegisterWithManager() override;
    // The unit stays where it is, bypassed.
    void UnregisterFromManager() override;

    // The unit, made (bypassed while the filter is disabled, with the component's parameters) when
    // there is none and a sound system runs; null otherwise.
    SoundLayer::DSP* GetOrCreateDSP();
    void ReleaseDSP();
    SoundLayer::DSP* GetDSP() const { return m_DSP; }
    SoundDspType GetDSPType() const { return m_DSPType; }

    // The chain rule: every filter of the game object, in component order, leaves the chain its
    // unit is in and joins the end of the target's. A failing call is handed to onFailure (when
    // given) with the filter's instance ID, and the rule goes on.
    typedef void (*ChainFailure)(SoundResult result, int32_t instanceID);
    static void ApplyFilterChain(GameObject& gameObject, SoundLayer::ChannelGroup* target, ChainFailure onFailure);
    // Every filter of the game object releases its unit (the sound system is closing).
    static void ReleaseFilterDSPs(GameObject& gameObject);

protected:
    // With a unit, the value goes to the parameter as it is.
    void SetDSPParameter(int index, float value);
    void SetDSPType(SoundDspType type) { m_DSPType = type; }

    // A loaded value held to its range; one that is not a finite number is the default.
    static float ClampField(float value, float minimum, float maximum, float defaultValue);

private:
    SoundDspType m_DSPType;
    SoundLayer::DSP* m_DSP;
};
