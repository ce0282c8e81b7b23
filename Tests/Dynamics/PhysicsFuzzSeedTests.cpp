#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
using PhysicsFuzzSeedTest = DynamicsTest;

const int kClassCount = 19;
// The fixed joint's place in the target's class list.
const int kFixedJointIndex = 8;
// Byte 1: the converting reader's stored version 2, and a joint tied to the target's second body.
const uint8_t kStoredVersion2 = 0x1;
const uint8_t kConnectJoint = 0x2;
// What a cloth attachment stores for its collider; the target reads it in file form.
const int32_t kStoredColliderReference = 2;

// The fuzz target's two header bytes: class and reader, then version, connection and byte order.
std::vector<uint8_t> Seed(int classIndex, int reader, uint8_t flags, const std::vector<uint8_t>& object)
{
    std::vector<uint8_t> seed(2 + object.size());
    seed[0] = static_cast<uint8_t>(classIndex + kClassCount * reader);
    seed[1] = flags;
    std::copy(object.begin(), object.end(), seed.begin() + 2);
    return seed;
}
} // namespace

// The seeds' components belong to no game object: a stored owner would be an instance ID, which
// depends on how many objects the test process made before, and the seeds would change with it.
TEST_F(PhysicsFuzzSeedTest, SeedsAreEveryPhysicsClassInEveryReader)
{
    auto make = [this](int32_t classID) -> Object& {
        Object* created = Create(classID);
        created->ResetToDefaults();
        return *created;
    };
    Rigidbody& body = static_cast<Rigidbody&>(make(ClassID::Rigidbody));
    body.SetCollisionDetectionMode(2);
    BoxCollider& box = static_cast<BoxCollider&>(make(ClassID::BoxCollider));
    box.SetSize(Vector3f(1.0f, 2.0f, 3.0f));
    SphereCollider& sphere = static_cast<SphereCollider&>(make(ClassID::SphereCollider));
    CapsuleCollider& capsule = static_cast<CapsuleCollider&>(make(ClassID::CapsuleCollider));
    capsule.SetDirection(2);
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    material->ResetToDefaults();
    material->SetName("Seed");
    material->SetBounciness(0.5f);
    m_Manager->IgnoreLayerCollision(1, 2, true);
    ConstantForce& force = static_cast<ConstantForce&>(make(ClassID::ConstantForce));
    force.SetForce(Vector3f(0.0f, 20.0f, 0.0f));
    force.SetRelativeTorque(Vector3f(1.0f, 0.0f, 0.0f));
    HingeJoint& hinge = static_cast<HingeJoint&>(make(ClassID::HingeJoint));
    hinge.SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
    hinge.SetUseLimits(true);
    hinge.SetLimits(JointLimits{30.0f, 0.2f, 0.0f, -30.0f, 0.1f, 0.0f});
    hinge.SetUseMotor(true);
    hinge.SetMotor(JointMotor{90.0f, 5.0f, 0});
    hinge.SetBreakForce(50.0f);
    FixedJoint& fixed = static_cast<FixedJoint&>(make(ClassID::FixedJoint));
    fixed.SetBreakTorque(5.0f);
    SpringJoint& spring = static_cast<SpringJoint&>(make(ClassID::SpringJoint));
    spring.SetMinDistance(3.0f);
    spring.SetMaxDistance(1.0f);
    CharacterJoint& character = static_cast<CharacterJoint&>(make(ClassID::CharacterJoint));
    character.SetSwingAxis(Vector3f(1.0f, 0.0f, 0.0f));
    ConfigurableJoint& configurable = static_cast<ConfigurableJoint&>(make(ClassID::ConfigurableJoint));
    configurable.SetMotion(0, ConfigurableJoint::kLocked);
    configurable.SetMotion(4, ConfigurableJoint::kLimited);
    configurable.SetAngularYLimit(SoftJointLimit{45.0f, 0.0f, 0.0f, 0.0f});
    configurable.SetXDrive(JointDrive{1, 10.0f, 1.0f, 100.0f});
    configurable.SetRotationDriveMode(1);
    configurable.SetConfiguredInWorldSpace(true);
    MeshCollider& meshCollider = static_cast<MeshCollider&>(make(ClassID::MeshCollider));
    meshCollider.SetConvex(true);
    CharacterController& controller = static_cast<CharacterController&>(make(ClassID::CharacterController));
    controller.SetStepOffset(0.4f);
    RaycastCollider& raycastCollider = static_cast<RaycastCollider&>(make(ClassID::RaycastCollider));
    WheelCollider& wheel = static_cast<WheelCollider&>(make(ClassID::WheelCollider));
    wheel.SetRadius(0.4f);
    InteractiveCloth& cloth = static_cast<InteractiveCloth&>(make(ClassID::InteractiveCloth));
    cloth.SetBendingStiffness(0.5f);
    cloth.SetDamping(0.2f);
    cloth.SetTearFactor(0.5f);
    cloth.SetPressure(1.0f);
    cloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, 2.0f));
    // By a fixed reference: the box's instance ID would change with the objects made before.
    cloth.GetAttachedColliders().push_back(ClothAttachment{PPtr<Collider>(kStoredColliderReference), true, true});
    SkinnedCloth& skinnedCloth = static_cast<SkinnedCloth&>(make(ClassID::SkinnedCloth));
    skinnedCloth.SetWorldVelocityScale(2.0f);
    skinnedCloth.SetExternalAcceleration(Vector3f(0.0f, 0.0f, -20.0f));
    // One record per particle of the sheet the target gives it, the last with a collision sphere.
    std::vector<ClothConstrainCoefficients> coefficients(9);
    coefficients[8] = ClothConstrainCoefficients{0.2f, 0.5f, 0.3f, 0.4f};
    skinnedCloth.SetCoefficients(coefficients.data(), coefficients.size());
    // Keeps no reason to sleep while hidden, so a mutation of one byte turns the pause on.
    ClothRenderer& clothRenderer = static_cast<ClothRenderer&>(make(ClassID::ClothRenderer));
    clothRenderer.SetPauseWhenNotVisible(false);
    Object* objects[kClassCount] = {m_Manager, &body,  &box,   &sphere,    &capsule,     material,    &force,
                                    &hinge,    &fixed, &spring, &character, &configurable, &meshCollider,
                                    &controller, &raycastCollider, &wheel, &cloth, &skinnedCloth, &clothRenderer};
    const char* names[kClassCount] = {"manager", "body",  "box",    "sphere",    "capsule",      "material",
                                      "constantforce", "hinge", "fixed", "spring", "character", "configurable",
                                      "meshcollider", "controller", "raycastcollider", "wheel", "interactivecloth",
                                      "skinnedcloth", "clothrenderer"};
    fuzzseedcorpus::SeedList seeds;
    for (int i = 0; i < kClassCount; ++i)
    {
        const bool joint = objects[i]->InheritsFrom(ClassID::Joint);
        const uint8_t connect = joint ? kConnectJoint : 0;
        seeds.push_back({names[i], Seed(i, 0, connect, Write(*objects[i]))});
        seeds.push_back({std::string(names[i]) + "-big", Seed(i, 1, 0, WriteBigEndian(*objects[i]))});
        seeds.push_back({std::string(names[i]) + "-converting-v2", Seed(i, 2, kStoredVersion2, Write(*objects[i]))});
    }
    // A joint that holds the falling box up by a thread: it breaks in the target's first steps and
    // is destroyed there, so the target must not touch the object it read after them.
    fixed.SetBreakForce(0.001f);
    seeds.push_back({"fixed-breaking", Seed(kFixedJointIndex, 0, 0, Write(fixed))});
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzPhysicsTransfer", seeds);
}
