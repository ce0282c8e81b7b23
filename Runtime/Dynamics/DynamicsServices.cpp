#include "Runtime/Dynamics/DynamicsServices.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"

bool ProvideDynamicsClasses()
{
    bool provided = ProvideEngineClassImplementation(ClassID::Rigidbody, &Rigidbody::RegisterClass,
                                                     &Rigidbody::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::PhysicsManager, &PhysicsManager::RegisterClass,
                                                 &PhysicsManager::InitializePhysics, &PhysicsManager::CleanupPhysics);
    provided &= ProvideEngineClassImplementation(ClassID::Collider, &Collider::RegisterClass,
                                                 &Collider::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::BoxCollider, &BoxCollider::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::PhysicMaterial, &PhysicMaterial::RegisterClass,
                                                 &PhysicMaterial::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::SphereCollider, &SphereCollider::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::CapsuleCollider, &CapsuleCollider::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::ConstantForce, &ConstantForce::RegisterClass, nullptr,
                                                 nullptr);
    return provided;
}
