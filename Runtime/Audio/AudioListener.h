#pragma once

// The ear: every update it tells the sound system where its game object is, and the sources
// measure their distances from the listener registered last. It places listener 0 of the sound
// system by its position and velocity, facing the game object's forward direction. The filters of
// its game object sit on the audio manager's FX group, so they shape every source that does not
// bypass effects.
//
// Registered class 81, base AudioBehaviour; serialized: the Behaviour part only. Main thread only.

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioListener : public AudioBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS(AudioListener, AudioBehaviour)
    QUARN_DECLARE_TRANSFER()
public:
    AudioListener(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~AudioListener() override;

    // Registers the "OnDidAddComponent" handler.
    static void InitializeClass();

    void RegisterWithManager() override;
    void UnregisterFromManager() override;
    void Update() override;
    void FixedUpdate() override;

    // Sends position, velocity and orientation to the sound system.
    void UpdateListener();
    // The filter chain of the game object onto the FX group; failures are not logged.
    void ApplyFilters();
    // Every filter of the game object releases its unit (the sound system is closing).
    void ReleaseFilterDSPs();
    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    // 0 chooses by the game object (rigid body or not) on the next update; stored unchecked.
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }
    IntrusiveListElement<AudioListener>& GetNode() { return m_Node; }

private:
    Vector3f GetWorldPosition() const;

    Vector3f m_LastPosition;
    int m_VelocityUpdateMode;
    IntrusiveListElement<AudioListener> m_Node;
};
