#pragma once

// The ear: every update it tells the sound system where its game object is, and the sources
// measure their distances from the listener registered last. It places listener 0 of the sound
// system by its position and velocity, facing the game object's forward direction.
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

    void RegisterWithManager() override;
    void UnregisterFromManager() override;
    void Update() override;
    void FixedUpdate() override;

    // Sends position, velocity and orientation to the sound system.
    void UpdateListener();
    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    IntrusiveListElement<AudioListener>& GetNode() { return m_Node; }

private:
    Vector3f GetWorldPosition() const;

    Vector3f m_LastPosition;
    int m_VelocityUpdateMode;
    IntrusiveListElement<AudioListener> m_Node;
};
