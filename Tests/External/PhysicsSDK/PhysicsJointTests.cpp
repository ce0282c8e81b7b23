// Joints in real Bullet: what they hold, how they swing, when they break, and what goes when an
// actor goes.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "External/PhysicsSDK/PhysicsDistanceJoint.h"
#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
struct RecordedBreak
{
    float impulse;
    PhysicsJoint* joint;
    PhysicsJointState state;
    void* userData;
};

class RecordingJointReport : public PhysicsJointReport
{
public:
    void OnJointBreak(float breakingImpulse, PhysicsJoint& joint) override
    {
        breaks.push_back(RecordedBreak{breakingImpulse, &joint, joint.GetState(), joint.GetUserData()});
    }
    void OnJointReleased(PhysicsJoint& joint) override { released.push_back(&joint); }
    std::vector<RecordedBreak> breaks;
    std::vector<PhysicsJoint*> released;
};

// A small ball of mass `mass` whose inertia is set, not spread by its shape.
PhysicsActor* AddBall(PhysicsTestScene& world, const PhysicsPose& pose, float mass, float inertia)
{
    PhysicsShapeDesc shape = PhysicsTestScene::Sphere(0.1f);
    PhysicsBodyDesc body;
    body.mass = mass;
    body.massSpaceInertia = Vector3f(inertia, inertia, inertia);
    body.angularDamping = 0.0f;
    PhysicsActorDesc actor;
    actor.globalPose = pose;
    actor.body = &body;
    actor.shapes.push_back(&shape);
    return world.scene->CreateActor(actor);
}

// A hinge about z from `body` to the world, the pivot at `pivot` (world), which the body holds at
// `localPivot` in its own frame.
PhysicsRevoluteJointDesc WorldHinge(PhysicsActor* body, const Vector3f& localPivot, const Vector3f& pivot)
{
    PhysicsRevoluteJointDesc desc;
    desc.actor[0] = body;
    desc.localAnchor[0] = localPivot;
    desc.localAxis[0] = Vector3f(0.0f, 0.0f, 1.0f);
    desc.localNormal[0] = Vector3f(1.0f, 0.0f, 0.0f);
    desc.localAnchor[1] = pivot;
    desc.localAxis[1] = Vector3f(0.0f, 0.0f, 1.0f);
    desc.localNormal[1] = Vector3f(1.0f, 0.0f, 0.0f);
    return desc;
}
} // namespace

// A ball on a hinge swings as a physical pendulum: T = 2π √((I + m L²) / (m g L)).
TEST(PhysicsJointTest, HingePendulumSwingsWithThePeriodOfAPhysicalPendulum)
{
    PhysicsTestScene world;
    const float length = 1.0f, mass = 2.0f, inertia = 0.1f, start = 0.1f;
    const Vector3f pivot(0.0f, 2.0f, 0.0f);
    const PhysicsPose pose(pivot + Vector3f(length * std::sin(start), -length * std::cos(start), 0.0f),
                           Quaternionf(0.0f, 0.0f, std::sin(start / 2.0f), std::cos(start / 2.0f)));
    PhysicsActor* bob = AddBall(world, pose, mass, inertia);
    PhysicsJoint* joint = world.scene->CreateJoint(WorldHinge(bob, Vector3f(0.0f, length, 0.0f), pivot));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetState(), kPhysicsJointSimulating);
    EXPECT_EQ(world.scene->GetJointCount(), 1u);

    // Times the bob passes x = 0 going right; three full swings.
    std::vector<float> crossings;
    float previousX = bob->GetGlobalPosition().x;
    for (int step = 1; step <= 400 && crossings.size() < 4; ++step)
    {
        world.Step();
        const float x = bob->GetGlobalPosition().x;
        if (previousX < 0.0f && x >= 0.0f)
            crossings.push_back((static_cast<float>(step) - x / (x - previousX)) * kTestStep);
        previousX = x;
        // The pivot holds: the bob stays on its circle.
        EXPECT_NEAR(Magnitude(bob->GetGlobalPosition() - pivot), length, 0.01f);
    }
    ASSERT_EQ(crossings.size(), 4u);
    const float expected = 2.0f * 3.14159265f * std::sqrt((inertia + mass * length * length) / (mass * 9.81f * length));
    EXPECT_NEAR((crossings[3] - crossings[0]) / 3.0f, expected, expected * 0.02f);
}

// Too heavy for its joint: the joint breaks in the first step, is reported once with the
// impulse it carried, then is gone; the body falls free. A strong enough joint holds.
TEST(PhysicsJointTest, BreakingJointIsReportedOnceWithItsImpulseAndReleased)
{
    PhysicsTestScene world;
    RecordingJointReport report;
    world.scene->SetUserJointReport(&report);
    const float mass = 100.0f;
    PhysicsActor* weak = AddBall(world, PhysicsPose(Vector3f(0.0f, 5.0f, 0.0f), Quaternionf::identity()), mass, 1.0f);
    PhysicsActor* strong = AddBall(world, PhysicsPose(Vector3f(3.0f, 5.0f, 0.0f), Quaternionf::identity()), mass, 1.0f);
    int userData = 7;

    PhysicsD6JointDesc fixed;
    fixed.xMotion = fixed.yMotion = fixed.zMotion = kPhysicsD6MotionLocked;
    fixed.swing1Motion = fixed.swing2Motion = fixed.twistMotion = kPhysicsD6MotionLocked;
    fixed.actor[0] = weak;
    fixed.localAnchor[1] = Vector3f(0.0f, 5.0f, 0.0f);
    fixed.maxForce = 100.0f; // the weight is 981
    fixed.userData = &userData;
    PhysicsJoint* breaking = world.scene->CreateJoint(fixed);
    ASSERT_NE(breaking, nullptr);
    fixed.actor[0] = strong;
    fixed.localAnchor[1] = Vector3f(3.0f, 5.0f, 0.0f);
    fixed.maxForce = 5000.0f;
    fixed.userData = nullptr;
    PhysicsJoint* holding = world.scene->CreateJoint(fixed);
    ASSERT_NE(holding, nullptr);

    world.Step();
    ASSERT_EQ(report.breaks.size(), 1u);
    EXPECT_EQ(report.breaks[0].joint, breaking);
    EXPECT_EQ(report.breaks[0].state, kPhysicsJointBroken);
    EXPECT_EQ(report.breaks[0].userData, &userData);
    // It held the weight for one step: an impulse of m g dt.
    EXPECT_NEAR(report.breaks[0].impulse, mass * 9.81f * kTestStep, mass * 9.81f * kTestStep * 0.1f);
    ASSERT_EQ(world.scene->GetJointCount(), 1u);
    EXPECT_EQ(world.scene->GetJoints()[0], holding);

    world.Step(25);
    EXPECT_EQ(report.breaks.size(), 1u);
    // Free fall for 25 steps: ½ g t² = 1.23 below where it broke.
    EXPECT_LT(weak->GetGlobalPosition().y, 4.0f);
    EXPECT_NEAR(strong->GetGlobalPosition().y, 5.0f, 0.01f);
    // Lowering the limit on the live joint breaks it in the next step.
    holding->SetBreakable(100.0f, kPhysicsMaxFloat);
    world.Step();
    ASSERT_EQ(report.breaks.size(), 2u);
    EXPECT_EQ(report.breaks[1].joint, holding);
    EXPECT_EQ(world.scene->GetJointCount(), 0u);
}

// An actor never leaves a joint behind: its joints go with it, told to the report first.
TEST(PhysicsJointTest, ReleasingAnActorReleasesItsJoints)
{
    PhysicsTestScene world;
    RecordingJointReport report;
    world.scene->SetUserJointReport(&report);
    PhysicsActor* a = AddBall(world, PhysicsPose(Vector3f(0.0f, 5.0f, 0.0f), Quaternionf::identity()), 1.0f, 1.0f);
    PhysicsActor* b = AddBall(world, PhysicsPose(Vector3f(1.0f, 5.0f, 0.0f), Quaternionf::identity()), 1.0f, 1.0f);
    PhysicsActor* c = AddBall(world, PhysicsPose(Vector3f(2.0f, 5.0f, 0.0f), Quaternionf::identity()), 1.0f, 1.0f);
    PhysicsDistanceJointDesc link;
    link.flags = kPhysicsDistanceMaxEnabled;
    link.maxDistance = 1.0f;
    link.actor[0] = a;
    link.actor[1] = b;
    PhysicsJoint* ab = world.scene->CreateJoint(link);
    link.actor[0] = b;
    link.actor[1] = c;
    PhysicsJoint* bc = world.scene->CreateJoint(link);
    link.actor[0] = c;
    link.actor[1] = nullptr;
    link.localAnchor[1] = Vector3f(2.0f, 6.0f, 0.0f);
    PhysicsJoint* cWorld = world.scene->CreateJoint(link);
    ASSERT_TRUE(ab != nullptr && bc != nullptr && cWorld != nullptr);
    world.Step(5);

    world.scene->ReleaseActor(*b);
    ASSERT_EQ(report.released.size(), 2u);
    EXPECT_EQ(report.released[0], ab);
    EXPECT_EQ(report.released[1], bc);
    ASSERT_EQ(world.scene->GetJointCount(), 1u);
    EXPECT_EQ(world.scene->GetJoints()[0], cWorld);
    world.Step(5);
    world.scene->ReleaseActor(*c);
    EXPECT_EQ(world.scene->GetJointCount(), 0u);
    world.Step(5);
    EXPECT_TRUE(report.breaks.empty());
}

// The live description comes back as it was given and changed, and reloads; a refused one
// leaves the joint as it was.
TEST(PhysicsJointTest, DescriptionsReadBackAndReload)
{
    PhysicsTestScene world;
    PhysicsActor* body = AddBall(world, PhysicsPose(Vector3f(0.0f, 5.0f, 0.0f), Quaternionf::identity()), 1.0f, 1.0f);
    PhysicsRevoluteJointDesc desc = WorldHinge(body, Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, 6.0f, 0.0f));
    desc.limit.low.value = -0.5235988f;
    desc.limit.high.value = 0.5235988f;
    desc.limit.high.restitution = 0.25f;
    desc.motor.velTarget = 1.5707964f;
    desc.motor.maxForce = 10.0f;
    desc.spring.spring = 3.0f;
    desc.flags = kPhysicsRevoluteLimitEnabled;
    desc.maxTorque = kPhysicsMaxFloat;
    PhysicsRevoluteJoint* hinge = world.scene->CreateJoint(desc)->IsRevoluteJoint();
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->IsD6Joint(), nullptr);

    hinge->SetFlags(hinge->GetFlags() | kPhysicsRevoluteSpringEnabled);
    EXPECT_EQ(hinge->GetFlags(), 5u);
    hinge->SetFlags(hinge->GetFlags() & ~kPhysicsRevoluteLimitEnabled);
    EXPECT_EQ(hinge->GetFlags(), 4u);
    hinge->SetBreakable(50.0f, std::numeric_limits<float>::infinity());

    PhysicsRevoluteJointDesc back;
    hinge->SaveToDesc(back);
    EXPECT_EQ(back.actor[0], body);
    EXPECT_EQ(back.actor[1], nullptr);
    EXPECT_EQ(back.flags, 4u);
    EXPECT_FLOAT_EQ(back.limit.low.value, -0.5235988f);
    EXPECT_FLOAT_EQ(back.limit.high.restitution, 0.25f);
    EXPECT_FLOAT_EQ(back.motor.velTarget, 1.5707964f);
    EXPECT_FLOAT_EQ(back.spring.spring, 3.0f);
    EXPECT_FLOAT_EQ(back.maxForce, 50.0f);
    EXPECT_FLOAT_EQ(back.maxTorque, kPhysicsMaxFloat);
    EXPECT_FLOAT_EQ(back.localAnchor[1].y, 6.0f);

    back.spring.damper = 2.0f;
    ASSERT_TRUE(hinge->LoadFromDesc(back));
    PhysicsRevoluteJointDesc again;
    hinge->SaveToDesc(again);
    EXPECT_FLOAT_EQ(again.spring.damper, 2.0f);

    // Refused: low above high, a NaN anchor, no actor at all.
    PhysicsRevoluteJointDesc bad = again;
    bad.limit.low.value = 1.0f;
    EXPECT_FALSE(hinge->LoadFromDesc(bad));
    bad = again;
    bad.localAnchor[0].x = std::nanf("");
    EXPECT_FALSE(hinge->LoadFromDesc(bad));
    bad = again;
    bad.actor[0] = nullptr;
    EXPECT_FALSE(hinge->LoadFromDesc(bad));
    EXPECT_EQ(world.scene->CreateJoint(bad), nullptr);
    hinge->SaveToDesc(back);
    EXPECT_FLOAT_EQ(back.spring.damper, 2.0f);
    EXPECT_EQ(back.actor[0], body);
    EXPECT_EQ(world.scene->GetJointCount(), 1u);
}

// A hinge's motor turns the body until the limit stops it; its angle and rate say so.
TEST(PhysicsJointTest, HingeMotorTurnsUntilTheLimit)
{
    PhysicsTestScene world;
    world.scene->SetGravity(Vector3f());
    PhysicsActor* body = AddBall(world, PhysicsPose(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity()), 1.0f, 0.1f);
    PhysicsRevoluteJointDesc desc = WorldHinge(body, Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f));
    desc.actor[1] = body;
    desc.actor[0] = nullptr;
    std::swap(desc.localAnchor[0], desc.localAnchor[1]);
    desc.motor.velTarget = 1.0f;
    desc.motor.maxForce = 50.0f;
    desc.limit.low.value = -0.5f;
    desc.limit.high.value = 0.5f;
    desc.flags = kPhysicsRevoluteMotorEnabled;
    PhysicsRevoluteJoint* hinge = world.scene->CreateJoint(desc)->IsRevoluteJoint();
    ASSERT_NE(hinge, nullptr);
    world.Step(10);
    EXPECT_NEAR(hinge->GetVelocity(), 1.0f, 0.05f);
    // The motor needs a few steps to reach its rate.
    EXPECT_GT(hinge->GetAngle(), 0.1f);
    EXPECT_LT(hinge->GetAngle(), 0.21f);
    hinge->SetFlags(kPhysicsRevoluteMotorEnabled | kPhysicsRevoluteLimitEnabled);
    world.Step(50);
    EXPECT_NEAR(hinge->GetAngle(), 0.5f, 0.03f);
    EXPECT_NEAR(hinge->GetVelocity(), 0.0f, 0.05f);
}

// A distance joint holds a hanging body at its maximum distance; a D6 joint with every motion
// locked holds its body's pose.
TEST(PhysicsJointTest, DistanceAndLockedD6JointsHoldTheirBodies)
{
    PhysicsTestScene world;
    PhysicsActor* hanging =
        AddBall(world, PhysicsPose(Vector3f(0.0f, 4.0f, 0.0f), Quaternionf::identity()), 1.0f, 1.0f);
    PhysicsDistanceJointDesc rope;
    rope.actor[0] = hanging;
    rope.localAnchor[1] = Vector3f(0.0f, 5.0f, 0.0f);
    rope.minDistance = 0.5f;
    rope.maxDistance = 2.0f;
    rope.flags = kPhysicsDistanceMaxEnabled | kPhysicsDistanceMinEnabled;
    ASSERT_NE(world.scene->CreateJoint(rope), nullptr);

    PhysicsActor* held = AddBall(world, PhysicsPose(Vector3f(5.0f, 4.0f, 0.0f), Quaternionf::identity()), 1.0f, 1.0f);
    PhysicsD6JointDesc fixed;
    fixed.xMotion = fixed.yMotion = fixed.zMotion = kPhysicsD6MotionLocked;
    fixed.swing1Motion = fixed.swing2Motion = fixed.twistMotion = kPhysicsD6MotionLocked;
    fixed.actor[0] = held;
    fixed.localAnchor[0] = Vector3f(0.0f, 1.0f, 0.0f);
    fixed.localAnchor[1] = Vector3f(5.0f, 5.0f, 0.0f);
    ASSERT_NE(world.scene->CreateJoint(fixed), nullptr);
    held->AddTorque(Vector3f(0.0f, 0.0f, 5.0f), kPhysicsImpulse);

    world.Step(100);
    EXPECT_NEAR(hanging->GetGlobalPosition().y, 3.0f, 0.02f);
    EXPECT_NEAR(held->GetGlobalPosition().y, 4.0f, 0.02f);
    EXPECT_NEAR(held->GetGlobalPosition().x, 5.0f, 0.02f);
    EXPECT_NEAR(held->GetGlobalOrientation().w, 1.0f, 0.01f);
}

// The engine destroys a broken joint's component, and may destroy its bodies, inside the report:
// the joint is out of Bullet's world by then, so nothing reads a freed body.
TEST(PhysicsJointTest, BreakReportMayReleaseTheJointsActors)
{
    class ReleasingReport : public PhysicsJointReport
    {
    public:
        void OnJointBreak(float, PhysicsJoint& joint) override
        {
            ++breaks;
            joint.GetScene().ReleaseActor(*joint.GetActor(0));
        }
        int breaks = 0;
    };
    PhysicsTestScene world;
    ReleasingReport report;
    world.scene->SetUserJointReport(&report);
    PhysicsActor* heavy = AddBall(world, PhysicsPose(Vector3f(0.0f, 5.0f, 0.0f), Quaternionf::identity()), 50.0f, 1.0f);
    PhysicsDistanceJointDesc rope;
    rope.actor[0] = heavy;
    rope.localAnchor[1] = Vector3f(0.0f, 6.0f, 0.0f);
    rope.maxDistance = 1.0f;
    rope.flags = kPhysicsDistanceMaxEnabled;
    rope.maxForce = 1.0f;
    ASSERT_NE(world.scene->CreateJoint(rope), nullptr);
    world.Step(3);
    EXPECT_EQ(report.breaks, 1);
    EXPECT_EQ(world.scene->GetActorCount(), 0u);
    EXPECT_EQ(world.scene->GetJointCount(), 0u);
}

// With the spring on, the distance past the maximum is held by a spring: a hanging body settles
// where the spring carries its weight (stretch m g / k), not at the maximum itself.
TEST(PhysicsJointTest, DistanceSpringCarriesTheWeightPastTheMaximum)
{
    PhysicsTestScene world;
    const float mass = 1.0f, stiffness = 50.0f;
    PhysicsActor* hanging =
        AddBall(world, PhysicsPose(Vector3f(0.0f, 4.0f, 0.0f), Quaternionf::identity()), mass, 1.0f);
    PhysicsDistanceJointDesc spring;
    spring.actor[0] = hanging;
    spring.localAnchor[1] = Vector3f(0.0f, 5.0f, 0.0f);
    spring.maxDistance = 1.0f;
    spring.spring.spring = stiffness;
    spring.spring.damper = 5.0f;
    spring.flags = kPhysicsDistanceMaxEnabled | kPhysicsDistanceSpringEnabled;
    ASSERT_NE(world.scene->CreateJoint(spring), nullptr);
    world.Step(300);
    const float stretch = mass * 9.81f / stiffness;
    EXPECT_NEAR(hanging->GetGlobalPosition().y, 4.0f - stretch, stretch * 0.2f);
}

namespace
{
enum class BarJoint
{
    kLockedD6,
    kZeroWidthD6Limits,
    kZeroWidthHingeLimits,
};

// A bar 1 m long held level at one end by a joint to the world: its tilt after 2 s, in degrees.
float BarTiltDegrees(BarJoint kind, uint32_t iterations, float mass)
{
    PhysicsTestScene world;
    PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 0.05f, 0.05f));
    PhysicsBodyDesc body;
    body.mass = mass;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    body.solverIterationCount = iterations;
    PhysicsActorDesc actor;
    actor.globalPose.position = Vector3f(0.5f, 5.0f, 0.0f);
    actor.body = &body;
    actor.shapes.push_back(&shape);
    PhysicsActor* bar = world.scene->CreateActor(actor);
    bar->UpdateMassFromShapes(0.0f, mass);
    const Vector3f localEnd(-0.5f, 0.0f, 0.0f);
    const Vector3f worldEnd(0.0f, 5.0f, 0.0f);
    PhysicsJoint* joint = nullptr;
    if (kind == BarJoint::kZeroWidthHingeLimits)
    {
        PhysicsRevoluteJointDesc hinge = WorldHinge(bar, localEnd, worldEnd);
        hinge.flags = kPhysicsRevoluteLimitEnabled;
        joint = world.scene->CreateJoint(hinge);
    }
    else
    {
        PhysicsD6JointDesc d6;
        d6.actor[0] = bar;
        d6.localAnchor[0] = localEnd;
        d6.localAnchor[1] = worldEnd;
        d6.xMotion = d6.yMotion = d6.zMotion = kPhysicsD6MotionLocked;
        const PhysicsD6Motion angular =
            kind == BarJoint::kLockedD6 ? kPhysicsD6MotionLocked : kPhysicsD6MotionLimited;
        d6.swing1Motion = d6.swing2Motion = d6.twistMotion = angular;
        joint = world.scene->CreateJoint(d6);
    }
    if (joint == nullptr)
        return 180.0f;
    world.Step(100);
    const Vector3f along = RotateVectorByQuaternion(bar->GetGlobalOrientation(), Vector3f(1.0f, 0.0f, 0.0f));
    return std::acos(std::min(1.0f, along.x)) * 180.0f / 3.14159265f;
}
} // namespace

// Locked axes and limits of zero width hold a bar 1 m out level within 0.1°, at four solver
// iterations and up and for light and heavy bars alike.
TEST(PhysicsJointTest, LockedAxesAndZeroWidthLimitsHoldABarLevel)
{
    const struct
    {
        const char* name;
        BarJoint kind;
    } joints[] = {{"locked D6", BarJoint::kLockedD6},
                  {"D6 limits of zero width", BarJoint::kZeroWidthD6Limits},
                  {"hinge limits of zero width", BarJoint::kZeroWidthHingeLimits}};
    for (const auto& joint : joints)
    {
        for (const uint32_t iterations : {4u, 6u, 20u})
        {
            for (const float mass : {1.0f, 100.0f})
            {
                EXPECT_LT(BarTiltDegrees(joint.kind, iterations, mass), 0.1f)
                    << joint.name << ", " << iterations << " iterations, mass " << mass;
            }
        }
    }
}
