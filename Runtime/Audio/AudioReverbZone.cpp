/*
 * Places a reverb in the 3D scene by keeping a sound-system reverb object in step with the
 * component's fields and its game object's position. The fields hold either a copy of a preset or
 * the user's own values, and GetReverbProperties turns them into the record that is sent.
 * Registering creates or reactivates the reverb object and joins the audio manager's list;
 * unregistering only deactivates it, and the destructor releases it. A null reverb object is a
 * normal state in which settings are still stored and nothing is sent.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "External/SoundSystem/SoundReverbPresets.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioReverbZone)

namespace
{
// The record members the fields do not carry, for the user's own properties.
const float kEnvironmentSize = 7.5f;
const float kAirAbsorptionHF = -5.0f;
const unsigned int kUserFlags = 831;

// NaN and infinities take the default before the limits apply, because NaN would pass through
// std::max and std::min unchanged. For the decay time, 25 becomes 20, but infinity becomes the
// default and not 20. The default is held to the limits too.
float ClampFloat(float value, float minimum, float maximum, float defaultValue)
{
    if (!std::isfinite(value))
        value = defaultValue;
    return std::min(std::max(value, minimum), maximum);
}

int32_t ClampInt(int32_t value, int32_t minimum, int32_t maximum)
{
    return std::min(std::max(value, minimum), maximum);
}
} // namespace

AudioReverbZone::AudioReverbZone(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_MinDistance(10.0f), m_MaxDistance(15.0f), m_ReverbPreset(kSoundReverbPresetGeneric),
      m_Reverb3D(nullptr), m_Node(this)
{
    // The reverb fields have no initial values of their own; this fills them from the Generic
    // preset set just above.
    ReadPreset();
}

AudioReverbZone::~AudioReverbZone()
{
    // The zone owns the reverb object, so it is released here. The unlink at the end takes the
    // zone off its list even when there is no manager left to do it.
    ReleaseReverb();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveReverbZone(*this);
    m_Node.Unlink();
}

// A preset that is found wins and is returned whole, including members the zone has no field for.
// For any other index the record is built from the fields, with fixed values for the remaining
// members, so the fields count only while no preset matches.
SoundReverbProperties AudioReverbZone::GetReverbProperties(int index) const
{
    if (const SoundReverbProperties* preset = GetSoundReverbPreset(index))
        return *preset;
    SoundReverbProperties properties = {};
    properties.Instance = 0;
    properties.Environment = -1;
    properties.EnvSize = kEnvironmentSize;
    properties.EnvDiffusion = 1.0f;
    properties.DecayLFRatio = 1.0f;
    properties.EchoTime = 0.25f;
    properties.EchoDepth = 0.0f;
    properties.ModulationTime = 0.25f;
    properties.ModulationDepth = 0.0f;
    properties.AirAbsorptionHF = kAirAbsorptionHF;
    properties.Flags = kUserFlags;
    properties.Room = m_Room;
    properties.RoomHF = m_RoomHF;
    properties.RoomLF = m_RoomLF;
    properties.DecayTime = m_DecayTime;
    properties.DecayHFRatio = m_DecayHFRatio;
    properties.Reflections = m_Reflections;
    properties.ReflectionsDelay = m_ReflectionsDelay;
    properties.Reverb = m_Reverb;
    properties.ReverbDelay = m_ReverbDelay;
    properties.HFReference = m_HFReference;
    properties.LFReference = m_LFReference;
    properties.RoomRolloffFactor = m_RoomRolloffFactor;
    properties.Diffusion = m_Diffusion;
    properties.Density = m_Density;
    return properties;
}

// Copies the chosen preset into the fields, so getters and stored data agree with what is heard.
// With an index that has no preset, GetReverbProperties builds its record from these same fields,
// and the copy leaves them unchanged.
void AudioReverbZone::ReadPreset()
{
    const SoundReverbProperties properties = GetReverbProperties(m_ReverbPreset);
    m_Room = properties.Room;
    m_RoomHF = properties.RoomHF;
    m_RoomLF = properties.RoomLF;
    m_DecayTime = properties.DecayTime;
    m_DecayHFRatio = properties.DecayHFRatio;
    m_Reflections = properties.Reflections;
    m_ReflectionsDelay = properties.ReflectionsDelay;
    m_Reverb = properties.Reverb;
    m_ReverbDelay = properties.ReverbDelay;
    m_HFReference = properties.HFReference;
    m_LFReference = properties.LFReference;
    m_RoomRolloffFactor = properties.RoomRolloffFactor;
    m_Diffusion = properties.Diffusion;
    m_Density = properties.Density;
}

// Holds each setting to its range; floats that are not finite fall back to the Generic preset's
// value, or to 10 and 15 for the distances. The ranges are the zone's own and differ in places
// from the reverb filter's: an HF reference of 500 is raised to 1000 here, while the filter
// accepts it.
void AudioReverbZone::ClampSettings()
{
    const SoundReverbProperties& generic = *GetSoundReverbPreset(kSoundReverbPresetGeneric);
    // The minimum must be settled first, because it is the lower limit of the maximum. A minimum
    // of 20 with a maximum of 15 gives 20 and 20; a maximum that is not finite becomes 15, or the
    // minimum if that is larger.
    m_MinDistance = std::isfinite(m_MinDistance) ? std::max(m_MinDistance, 0.0f) : 10.0f;
    m_MaxDistance = std::isfinite(m_MaxDistance) ? std::max(m_MaxDistance, m_MinDistance) : std::max(15.0f, m_MinDistance);
    m_Room = ClampInt(m_Room, -10000, 0);
    m_RoomHF = ClampInt(m_RoomHF, -10000, 0);
    m_DecayTime = ClampFloat(m_DecayTime, 0.1f, 20.0f, generic.DecayTime);
    m_DecayHFRatio = ClampFloat(m_DecayHFRatio, 0.1f, 2.0f, generic.DecayHFRatio);
    m_Reflections = ClampInt(m_Reflections, -10000, 1000);
    m_ReflectionsDelay = ClampFloat(m_ReflectionsDelay, 0.0f, 0.3f, generic.ReflectionsDelay);
    m_Reverb = ClampInt(m_Reverb, -10000, 2000);
    m_ReverbDelay = ClampFloat(m_ReverbDelay, 0.0f, 0.1f, generic.ReverbDelay);
    m_HFReference = ClampFloat(m_HFReference, 1000.0f, 20000.0f, generic.HFReference);
    m_RoomRolloffFactor = ClampFloat(m_RoomRolloffFactor, 0.0f, 10.0f, generic.RoomRolloffFactor);
    m_Diffusion = ClampFloat(m_Diffusion, 0.0f, 100.0f, generic.Diffusion);
    m_Density = ClampFloat(m_Density, 0.0f, 100.0f, generic.Density);
    m_LFReference = ClampFloat(m_LFReference, 20.0f, 1000.0f, generic.LFReference);
    m_RoomLF = ClampInt(m_RoomLF, -10000, 0);
}

void AudioReverbZone::CheckConsistency()
{
    ClampSettings();
}

void AudioReverbZone::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // A chosen preset replaces the loaded values, so stored numbers that differ from the preset's
    // have no effect. Without a matching preset the loaded values stay.
    ReadPreset();
    ApplyToFMODReverb();
}

// Sends the position and both distances, not the reverb properties, so a moving zone costs one
// call per update. Without a reverb object or a transform the last attributes sent remain in
// force.
void AudioReverbZone::Update()
{
    if (m_Reverb3D == nullptr)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    if (transform == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    const SoundVector soundPosition = {position.x, position.y, position.z};
    m_Reverb3D->set3DAttributes(&soundPosition, m_MinDistance, m_MaxDistance);
}

// Sends the complete state, placement first and then the properties. Before a reverb object exists
// it does nothing; InitReverb calls it once there is one, so settings made earlier are not lost.
void AudioReverbZone::ApplyToFMODReverb()
{
    if (m_Reverb3D == nullptr)
        return;
    Update();
    const SoundReverbProperties properties = GetReverbProperties(m_ReverbPreset);
    m_Reverb3D->setProperties(&properties);
}

// Creates the reverb object on first use and reuses it afterwards. Without a manager or a sound
// system it returns silently, and a later call can try again.
void AudioReverbZone::InitReverb()
{
    if (m_Reverb3D == nullptr)
    {
        AudioManager* manager = GetAudioManagerPtr();
        SoundLayer::System* system = manager != nullptr ? manager->GetSoundSystem() : nullptr;
        if (system == nullptr)
            return;
        const SoundResult result = system->createReverb(&m_Reverb3D);
        if (result != kSoundOK)
        {
            // Null is what the other methods test for, so a failed creation must not leave another
            // value in the pointer.
            m_Reverb3D = nullptr;
            ErrorStringObject(SoundErrorString(result), GetInstanceID());
            return;
        }
    }
    // Needed for a reused object as well, since UnregisterFromManager switched it off. The
    // settings are sent again because they may have changed in the meantime.
    m_Reverb3D->setActive(true);
    ApplyToFMODReverb();
}

void AudioReverbZone::ReleaseReverb()
{
    if (m_Reverb3D != nullptr)
        m_Reverb3D->release();
    // Clearing the pointer makes a second call harmless and lets InitReverb create a new object.
    m_Reverb3D = nullptr;
}

void AudioReverbZone::RegisterWithManager()
{
    // The zone joins the list even if no reverb object could be made; its Update then returns at
    // once.
    InitReverb();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddReverbZone(*this);
}

void AudioReverbZone::UnregisterFromManager()
{
    // Deactivated but kept, so registering again needs no new object.
    if (m_Reverb3D != nullptr)
        m_Reverb3D->setActive(false);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveReverbZone(*this);
}

// The common end of the value setters. All settings are clamped, not just the changed one, because
// the two distances depend on each other.
void AudioReverbZone::ClampAndApply()
{
    ClampSettings();
    ApplyToFMODReverb();
}

// Raising the minimum can push the maximum up: from 10 and 15, a minimum of 20 gives 20 and 20.
// Lowering it to 5 afterwards leaves the maximum at 20.
void AudioReverbZone::SetMinDistance(float value) { m_MinDistance = value; ClampAndApply(); }
// A value below the minimum is raised to the minimum; the minimum itself never gives way.
void AudioReverbZone::SetMaxDistance(float value) { m_MaxDistance = value; ClampAndApply(); }
void AudioReverbZone::SetRoom(int value) { m_Room = value; ClampAndApply(); }
void AudioReverbZone::SetRoomHF(int value) { m_RoomHF = value; ClampAndApply(); }
void AudioReverbZone::SetRoomLF(int value) { m_RoomLF = value; ClampAndApply(); }
void AudioReverbZone::SetDecayTime(float value) { m_DecayTime = value; ClampAndApply(); }
void AudioReverbZone::SetDecayHFRatio(float value) { m_DecayHFRatio = value; ClampAndApply(); }
void AudioReverbZone::SetReflections(int value) { m_Reflections = value; ClampAndApply(); }
void AudioReverbZone::SetReflectionsDelay(float value) { m_ReflectionsDelay = value; ClampAndApply(); }
void AudioReverbZone::SetReverb(int value) { m_Reverb = value; ClampAndApply(); }
void AudioReverbZone::SetReverbDelay(float value) { m_ReverbDelay = value; ClampAndApply(); }
void AudioReverbZone::SetHFReference(float value) { m_HFReference = value; ClampAndApply(); }
void AudioReverbZone::SetLFReference(float value) { m_LFReference = value; ClampAndApply(); }
void AudioReverbZone::SetRoomRolloffFactor(float value) { m_RoomRolloffFactor = value; ClampAndApply(); }
void AudioReverbZone::SetDiffusion(float value) { m_Diffusion = value; ClampAndApply(); }
void AudioReverbZone::SetDensity(float value) { m_Density = value; ClampAndApply(); }

void AudioReverbZone::SetReverbPreset(int index)
{
    // Choosing the current preset again leaves the fields alone, including values set since it was
    // chosen.
    if (index == m_ReverbPreset)
        return;
    m_ReverbPreset = index;
    // After a change to an index without a preset, the fields keep the previous preset's values as
    // the starting point for the user's own.
    ReadPreset();
}

template<class TransferFunction>
void AudioReverbZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    // The index is transferred together with the values it may override; AwakeAfterLoad decides
    // between them after loading.
    transfer.TransferWithTypeString(m_ReverbPreset, "m_ReverbPreset", "int");
    transfer.TransferWithTypeString(m_Room, "m_Room", "int");
    transfer.TransferWithTypeString(m_RoomHF, "m_RoomHF", "int");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.TransferWithTypeString(m_Reflections, "m_Reflections", "int");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.TransferWithTypeString(m_Reverb, "m_Reverb", "int");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomRolloffFactor, "m_RoomRolloffFactor");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    // The two low-frequency settings stand last, apart from their high-frequency counterparts.
    // This sequence is the stored order, so it should not be rearranged to match ReadPreset.
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.TransferWithTypeString(m_RoomLF, "m_RoomLF", "int");
}

QUARN_IMPLEMENT_TRANSFER(AudioReverbZone)
