#pragma once

// Behaviour: a component that can be switched on and off. It keeps the serialized switch
// m_Enabled and decides, from the switch and its game object's active state, when the behaviour
// joins its manager (RegisterWithManager) and when it leaves it (UnregisterFromManager). Each
// concrete class decides what joining means: the per-frame update lists (BehaviourUpdateList.h)
// or a manager of its own.
//
// A behaviour is registered exactly while its game object is active and m_Enabled is set.
// Activation wakes the components (AwakeAfterLoad), deactivation calls DeactivateComponent and
// SetEnabled switches m_Enabled; the registered flag changes before the join or leave call.
//
// Serialized form: the Component part, then "m_Enabled" as one byte and alignment to 4. Any
// nonzero stored byte counts as enabled; a read decides nothing, AwakeAfterLoad does.
//
// Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"

class Behaviour : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(Behaviour, Component)
    QUARN_DECLARE_TRANSFER()
public:
    Behaviour(ObjectAllocator& allocator, ObjectCreationMode mode);

    // What the update lists call; nothing here.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    // Nothing happens when the value equals the current switch; otherwise it is stored and the
    // registration is decided again.
    virtual void SetEnabled(bool enabled);
    // Joining and leaving belong to each concrete class.
    virtual void RegisterWithManager() = 0;
    virtual void UnregisterFromManager() = 0;

    // The Component part, then the registration decision.
    void AwakeAfterLoad(int mode) override;
    // Leaves the manager when registered.
    void DeactivateComponent(int mode) override;

    // Any non-zero stored byte counts as enabled.
    bool GetEnabled() const { return m_Enabled != 0; }
    // Whether the behaviour is currently joined to its manager.
    bool IsAddedToManager() const { return m_IsAddedToManager; }

    // The class's initialise and clean-up functions: they create and destroy the three update
    // lists.
    static void InitializeClass();
    static void CleanupClass();

protected:
    // The serialized switch, one byte as stored in files.
    uint8_t m_Enabled;

private:
    void UpdateManagerRegistration();

    bool m_IsAddedToManager;
};
