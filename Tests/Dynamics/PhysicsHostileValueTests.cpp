// Values a script may hand the physics components that are not numbers, infinite, negative or
// absurdly large: masses, inertia, drag, friction, bounciness, joint limits, springs, motors and
// drives. Whatever the value, the simulated bodies never get a pose that is not finite.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace dynamicstest;

namespace
{
// NaN compares false with everything, so a range check written as a comparison can let it through
// where it would stop an infinity.
const float kHostileNaN = std::numeric_limits<float>::quiet_NaN();
const float kHostileInfinity = std::numeric_limits<float>::infinity();
// Still finite, since the largest float is about 3.4e38, but doubling or squaring it overflows to
// infinity. It gets past a check for finite input and shows whether the later arithmetic holds.
const float kHostileHuge = 3.0e38f;

// A box resting on the floor with a material of its own, and a second box hanging beside it from
// a joint to it; a case sets its hostile values on them through the script-facing setters.
struct HostileBodies
{
    Rigidbody* resting = nullptr;
    Rigidbody* hanging = nullptr;
    PhysicMaterial* material = nullptr;
    // Build sets only one of the four joint pointers, the one its kind names; the others stay
    // null. A case must touch no joint but its own.
    HingeJoint* hinge = nullptr;
    ConfigurableJoint* configurable = nullptr;
    CharacterJoint* character = nullptr;
    SpringJoint* spring = nullptr;
};

enum class HostileJointKind
{
    kHinge,
    kConfigurable,
    kCharacter,
    kSpring,
};

// One row of the test's table. The joint kind must match the joint that spoil uses, because spoil
// gets the bodies from Build for that kind. It runs once, after both boxes are active and before
// the first step.
struct ScriptHostileCase
{
    const char* name;
    HostileJointKind joint;
    std::function<void(HostileBodies&)> spoil;
};

// Fills the limit by field name, so callers don't depend on the order of the struct's members; a
// field not set here is zero.
SoftJointLimit HostileSoftLimit(float limit, float bounciness, float spring, float damper)
{
    SoftJointLimit soft{};
    soft.limit = limit;
    soft.bounciness = bounciness;
    soft.spring = spring;
    soft.damper = damper;
    return soft;
}

// The mode is the same for every drive; only the spring, damper and force carry hostile values.
JointDrive HostileDrive(float spring, float damper, float force)
{
    JointDrive drive{};
    drive.mode = 3;
    drive.positionSpring = spring;
    drive.positionDamper = damper;
    drive.maximumForce = force;
    return drive;
}

class PhysicsHostileValueTest : public DynamicsTest
{
protected:
    // Makes the floor, the resting box and then the hanging box, in that order because the joint
    // needs the resting body's instance ID. The returned pointers belong to the current world and
    // are stale after the next TearDown.
    HostileBodies Build(HostileJointKind kind)
    {
        HostileBodies bodies;
        MakeFloor();
        bodies.material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
        bodies.material->ResetToDefaults();
        bodies.material->AwakeAfterLoad(0);
        GameObject& resting = MakeGameObject("resting", Vector3f(0.0f, 0.5f, 0.0f));
        Add<BoxCollider>(resting).SetMaterial(bodies.material);
        bodies.resting = &Add<Rigidbody>(resting);
        resting.Activate();
        GameObject& hanging = MakeGameObject("hanging", Vector3f(1.5f, 1.0f, 0.0f));
        Add<BoxCollider>(hanging).SetMaterial(bodies.material);
        bodies.hanging = &Add<Rigidbody>(hanging);
        Joint* joint = nullptr;
        switch (kind)
        {
        case HostileJointKind::kHinge:
            joint = bodies.hinge = &Add<HingeJoint>(hanging);
            break;
        case HostileJointKind::kConfigurable:
            joint = bodies.configurable = &Add<ConfigurableJoint>(hanging);
            break;
        case HostileJointKind::kCharacter:
            joint = bodies.character = &Add<CharacterJoint>(hanging);
            break;
        case HostileJointKind::kSpring:
            joint = bodies.spring = &Add<SpringJoint>(hanging);
            break;
        }
        joint->SetConnectedBody(bodies.resting->GetInstanceID());
        // The anchor is in the hanging box's own space: from (1.5, 1.0, 0) it lands at (0.75, 1.5,
        // 0), halfway between the two boxes along x.
        joint->SetAnchor(Vector3f(-0.75f, 0.5f, 0.0f));
        // Activated last, so that the joint already has its connected body and anchor when the
        // object comes alive.
        hanging.Activate();
        return bodies;
    }
};
} // namespace

TEST_F(PhysicsHostileValueTest, ScriptValuesNeverMakeAPoseNonFinite)
{
    // The loops below pass these in order, so without a later call the steps run with whatever the
    // setters leave after the last one, -3.0e38.
    const float hostile[] = {kHostileNaN, kHostileInfinity, -kHostileInfinity, -1.0f, kHostileHuge, -kHostileHuge};
    const ScriptHostileCase cases[] = {
        {"mass", HostileJointKind::kHinge,
         [&](HostileBodies& b) {
             for (float v : hostile)
                 b.hanging->SetMass(v);
             b.resting->SetMass(kHostileHuge);
         }},
        {"inertia and drag", HostileJointKind::kHinge,
         [&](HostileBodies& b) {
             for (float v : hostile)
             {
                 // The middle component stays at an ordinary 1.0, so the vector is only partly bad
                 // and a check of that component alone would miss it.
                 b.hanging->SetInertiaTensor(Vector3f(v, 1.0f, v));
                 b.hanging->SetDrag(v);
                 b.hanging->SetAngularDrag(v);
                 b.hanging->SetMaxAngularVelocity(v);
             }
             b.resting->SetInertiaTensor(Vector3f(kHostileHuge, kHostileHuge, kHostileHuge));
         }},
        {"friction and bounciness", HostileJointKind::kHinge,
         [&](HostileBodies& b) {
             for (float v : hostile)
             {
                 b.material->SetDynamicFriction(v);
                 b.material->SetStaticFriction(v);
                 b.material->SetBounciness(v);
             }
             // The loop ends on a negative value; these calls make the huge positive friction the
             // one in force during the steps.
             b.material->SetDynamicFriction(kHostileHuge);
             b.material->SetStaticFriction(kHostileHuge);
             b.material->SetFrictionCombine(2);
         }},
        {"hinge limits", HostileJointKind::kHinge,
         [&](HostileBodies& b) {
             for (float v : hostile)
             {
                 b.hinge->SetLimits(JointLimits{v, v, v, v, v, v});
                 // Gives the first and fourth fields opposite signs: 1 and -1 for v = -1, but
                 // -3.0e38 and 3.0e38 for the huge value. Both orders of the pair are therefore
                 // tried, and the last one stays.
                 b.hinge->SetLimits(JointLimits{-v, 0.0f, 0.0f, v, 0.0f, 0.0f});
             }
             b.hinge->SetUseLimits(true);
         }},
        {"hinge spring", HostileJointKind::kHinge,
         [&](HostileBodies& b) {
             for (float v : hostile)
                 b.hinge->SetSpring(JointSpring{v, v, v});
             b.hinge->SetUseSpring(true);
         }},
        {"hinge motor", HostileJointKind::kHinge,
         [&](HostileBodies& b) {
             for (float v : hostile)
                 b.hinge->SetMotor(JointMotor{v, v, 0});
             b.hinge->SetUseMotor(true);
         }},
        {"configurable limits, drives and projection", HostileJointKind::kConfigurable,
         [&](HostileBodies& b) {
             for (int axis = 0; axis < 6; ++axis)
                 b.configurable->SetMotion(axis, 1);
             for (float v : hostile)
             {
                 const SoftJointLimit soft = HostileSoftLimit(v, v, v, v);
                 b.configurable->SetLinearLimit(soft);
                 b.configurable->SetLowAngularXLimit(soft);
                 b.configurable->SetHighAngularXLimit(soft);
                 b.configurable->SetAngularYLimit(soft);
                 b.configurable->SetAngularZLimit(soft);
                 const JointDrive drive = HostileDrive(v, v, v);
                 b.configurable->SetXDrive(drive);
                 b.configurable->SetAngularXDrive(drive);
                 b.configurable->SetAngularYZDrive(drive);
                 b.configurable->SetSlerpDrive(drive);
                 b.configurable->SetProjectionMode(1);
                 b.configurable->SetProjectionDistance(v);
                 b.configurable->SetProjectionAngle(v);
             }
             // Pairs an ordinary limit of 0.1 with a huge spring and damper. The bodies can reach
             // such a limit, unlike one at 3.0e38, so the stiffness has a chance to enter the
             // solver.
             b.configurable->SetLinearLimit(HostileSoftLimit(0.1f, 0.0f, kHostileHuge, kHostileHuge));
             b.configurable->SetAngularYLimit(HostileSoftLimit(kHostileHuge, 0.0f, 0.0f, 0.0f));
             b.configurable->SetXDrive(HostileDrive(kHostileHuge, kHostileHuge, kHostileHuge));
         }},
        {"character limits and drive", HostileJointKind::kCharacter,
         [&](HostileBodies& b) {
             for (float v : hostile)
             {
                 const SoftJointLimit soft = HostileSoftLimit(v, v, v, v);
                 b.character->SetLowTwistLimit(soft);
                 b.character->SetHighTwistLimit(soft);
                 b.character->SetSwing1Limit(soft);
                 b.character->SetSwing2Limit(soft);
                 b.character->SetRotationDrive(HostileDrive(v, v, v));
                 b.character->SetTargetAngularVelocity(Vector3f(v, v, v));
             }
             // As with the linear limit above, an ordinary 30 keeps the limit within reach while
             // its spring and damper are huge.
             b.character->SetSwing1Limit(HostileSoftLimit(30.0f, 0.0f, kHostileHuge, kHostileHuge));
         }},
        {"spring joint", HostileJointKind::kSpring,
         [&](HostileBodies& b) {
             for (float v : hostile)
             {
                 b.spring->SetSpring(v);
                 b.spring->SetDamper(v);
                 b.spring->SetMinDistance(v);
                 b.spring->SetMaxDistance(v);
             }
             // Replaces the negative values left by the loop with a huge positive spring and
             // damper; the distances stay as the loop left them.
             b.spring->SetSpring(kHostileHuge);
             b.spring->SetDamper(kHostileHuge);
         }},
    };
    for (const ScriptHostileCase& c : cases)
    {
        // Google Test sets the fixture up once for the whole test, so each case rebuilds the world
        // by hand. The first TearDown undoes the framework's SetUp, and the framework's own
        // TearDown matches the last SetUp here, which keeps the calls paired.
        TearDown();
        SetUp();
        HostileBodies bodies = Build(c.joint);
        c.spoil(bodies);
        bool finite = true;
        // Stops at the first step with a bad pose, so a case reports one failure, with the step
        // where it began, instead of up to a hundred.
        for (int step = 0; step < 100 && finite; ++step)
        {
            Step(1);
            for (const Rigidbody* body : {bodies.resting, bodies.hanging})
            {
                const Vector3f p = body->GetPosition();
                const Quaternionf q = body->GetRotation();
                // Once false, the flag stays false for the second body too. Only finiteness is
                // judged: a body thrown far away still passes.
                finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                         std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
            }
            EXPECT_TRUE(finite) << c.name << ", step " << step;
        }
    }
}
