#include "Runtime/Dynamics/DynamicsServices.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Dynamics/WheelCollider.h"

bool ProvideDynamicsClasses()
{
    bool provided = ProvideEngineClassImplementation(ClassID::Rigidbody, &Rigidbody::RegisterClass,
                                                     &Rigidbody::InitializeClass, &Rigidbody::CleanupClass);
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
    provided &= ProvideEngineClassImplementation(ClassID::MeshCollider, &MeshCollider::RegisterClass,
                                                 &MeshCollider::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::Joint, &Joint::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::HingeJoint, &HingeJoint::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::FixedJoint, &FixedJoint::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::SpringJoint, &SpringJoint::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::CharacterJoint, &CharacterJoint::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::ConfigurableJoint, &ConfigurableJoint::RegisterClass,
                                                 nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::CharacterController, &CharacterController::RegisterClass,
                                                 nullptr, &CharacterController::CleanupClass);
    provided &= ProvideEngineClassImplementation(ClassID::WheelCollider, &WheelCollider::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::RaycastCollider, &RaycastCollider::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::Cloth, &Cloth::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::InteractiveCloth, &InteractiveCloth::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::ClothRenderer, &ClothRenderer::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::SkinnedCloth, &SkinnedCloth::RegisterClass, nullptr,
                                                 nullptr);
    return provided;
}
