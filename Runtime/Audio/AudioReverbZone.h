#pragma once

// A 3D reverb of the sound system at its game object (class 167): fully heard inside the min
// distance, fading out towards the max distance. Its properties are one of the published presets
// (index 0..26) or, for any other index (27, the user's), its own fields; a preset wins over the
// fields. Its defaults are the Generic preset's.
//
// Registered while enabled and active: a disabled zone keeps its reverb, inactive, and enabling
// it makes it active with its properties sent again. Main thread only.

#include <cstdint>

#include "External/SoundSystem/SoundSystem.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioReverbZone : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(AudioReverbZone, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    static constexpr int kUserPreset = 27;

    AudioReverbZone(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the reverb and leaves the audio manager.
    ~AudioReverbZone() override;

    // The Behaviour step, the preset into the fields, the properties to the reverb.
    void AwakeAfterLoad(int mode) override;
    void CheckConsistency() override;
    // The reverb follows the game object (from the audio manager's update).
    void Update() override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    // The properties of a preset index (0..26), else built from the fields.
    SoundReverbProperties GetReverbProperties(int index) const;
    // The fields take the preset's members; for the user index they stay.
    void ReadPreset();
    // With a reverb: place, reach and properties.
    void ApplyToFMODReverb();
    // Makes the reverb when missing (a failure is logged), activates it and applies.
    void InitReverb();
    void ReleaseReverb();
    // Min distance at least 0, max at least min, every other field to its range (a field that is
    // not a finite number first takes its default).
    void ClampSettings();

    float GetMinDistance() const { return m_MinDistance; }
    float GetMaxDistance() const { return m_MaxDistance; }
    int GetReverbPreset() const { return m_ReverbPreset; }
    int GetRoom() const { return m_Room; }
    int GetRoomHF() const { return m_RoomHF; }
    int GetRoomLF() const { return m_RoomLF; }
    float GetDecayTime() const { return m_DecayTime; }
    float GetDecayHFRatio() const { return m_DecayHFRatio; }
    int GetReflections() const { return m_Reflections; }
    float GetReflectionsDelay() const { return m_ReflectionsDelay; }
    int GetReverb() const { return m_Reverb; }
    float GetReverbDelay() const { return m_ReverbDelay; }
    float GetHFReference() const { return m_HFReference; }
    float GetLFReference() const { return m_LFReference; }
    float GetRoomRolloffFactor() const { return m_RoomRolloffFactor; }
    float GetDiffusion() const { return m_Diffusion; }
    float GetDensity() const { return m_Density; }

    // Script setters: store, clamp, apply.
    void SetMinDistance(float value);
    void SetMaxDistance(float value);
    void SetRoom(int value);
    void SetRoomHF(int value);
    void SetRoomLF(int value);
    void SetDecayTime(float value);
    void SetDecayHFRatio(float value);
    void SetReflections(int value);
    void SetReflectionsDelay(float value);
    void SetReverb(int value);
    void SetReverbDelay(float value);
    void SetHFReference(float value);
    void SetLFReference(float value);
    void SetRoomRolloffFactor(float value);
    void SetDiffusion(float value);
    void SetDensity(float value);
    // A different index is stored and read into the fields; the reverb hears of it at the next
    // application.
    void SetReverbPreset(int index);

    SoundLayer::Reverb* GetReverb3D() const { return m_Reverb3D; }
    IntrusiveListElement<AudioReverbZone>& GetNode() { return m_Node; }

private:
    void ClampAndApply();

    float m_MinDistance;
    float m_MaxDistance;
    int32_t m_ReverbPreset;
    int32_t m_Room;
    int32_t m_RoomHF;
    float m_DecayTime;
    float m_DecayHFRatio;
    int32_t m_Reflections;
    float m_ReflectionsDelay;
    int32_t m_Reverb;
    float m_ReverbDelay;
    float m_HFReference;
    float m_RoomRolloffFactor;
    float m_Diffusion;
    float m_Density;
    float m_LFReference;
    int32_t m_RoomLF;

    SoundLayer::Reverb* m_Reverb3D;
    IntrusiveListElement<AudioReverbZone> m_Node;
};
