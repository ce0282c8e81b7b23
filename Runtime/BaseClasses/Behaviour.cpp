#include "Runtime/BaseClasses/Behaviour.h"

#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Behaviour)

namespace
{
// Hidden (0x1); bit 0x100 has no effect in the player, stored type trees carry it.
const uint32_t kEnabledMetaFlags = 0x101;

// Created by Behaviour's class initialiser, destroyed by its clean-up; null outside that span.
BehaviourUpdateList* s_UpdateList = nullptr;
BehaviourUpdateList* s_FixedUpdateList = nullptr;
BehaviourUpdateList* s_LateUpdateList = nullptr;
} // namespace

BehaviourUpdateList& GetUpdateBehaviourList()
{
    return *s_UpdateList;
}

BehaviourUpdateList& GetFixedUpdateBehaviourList()
{
    return *s_FixedUpdateList;
}

BehaviourUpdateList& GetLateUpdateBehaviourList()
{
    return *s_LateUpdateList;
}

void Behaviour::InitializeClass()
{
    // A second initialisation without a clean-up keeps the lists and their members.
    if (s_UpdateList == nullptr)
        s_UpdateList = new BehaviourUpdateList(&Behaviour::Update);
    if (s_FixedUpdateList == nullptr)
        s_FixedUpdateList = new BehaviourUpdateList(&Behaviour::FixedUpdate);
    if (s_LateUpdateList == nullptr)
        s_LateUpdateList = new BehaviourUpdateList(&Behaviour::LateUpdate);
}

void Behaviour::CleanupClass()
{
    delete s_UpdateList;
    delete s_FixedUpdateList;
    delete s_LateUpdateList;
    s_UpdateList = nullptr;
    s_FixedUpdateList = nullptr;
    s_LateUpdateList = nullptr;
}

Behaviour::Behaviour(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), m_Enabled(1), m_IsAddedToManager(false)
{
}

template<class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kEnabledMetaFlags);
    transfer.AlignStream();
}

QUARN_IMPLEMENT_TRANSFER(Behaviour)

void Behaviour::SetEnabled(bool enabled)
{
    if (GetEnabled() == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    UpdateManagerRegistration();
}

void Behaviour::AwakeAfterLoad(int mode)
{
    Component::AwakeAfterLoad(mode);
    UpdateManagerRegistration();
}

void Behaviour::DeactivateComponent(int mode)
{
    if (!m_IsAddedToManager)
        return;
    m_IsAddedToManager = false;
    UnregisterFromManager();
}

void Behaviour::UpdateManagerRegistration()
{
    const GameObject* gameObject = GetGameObjectPtr();
    const bool shouldRun = gameObject != nullptr && gameObject->IsActive() && GetEnabled();
    if (shouldRun == m_IsAddedToManager)
        return;
    // The flag changes first, so a manager that asks during the call sees the new state.
    m_IsAddedToManager = shouldRun;
    if (shouldRun)
        RegisterWithManager();
    else
        UnregisterFromManager();
}
