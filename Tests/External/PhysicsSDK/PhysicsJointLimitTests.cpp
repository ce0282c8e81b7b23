// The limits of D6 joints in real Bullet, judged by how far the bodies get: swing cones, the
// linear limit's sphere, soft limits, and projection of a chain pulled apart.

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
const float kLimitDegrees = 180.0f / 3.14159265f;

// A rod 1 m long along x whose left end is held at `anchor` by a D6 joint to the world, the joint
// frame's axis along the rod and its normal along y. Nothing damps it.
struct HeldRod
{
    PhysicsActor* rod = nullptr;
    PhysicsJoint* joint = nullptr;
};

HeldRod AddHeldRod(PhysicsTestScene& world, PhysicsD6JointDesc desc, const Vector3f& anchor, float mass)
{
    PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 0.05f, 0.05f));
    PhysicsBodyDesc body;
    body.mass = mass;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    body.linearDamping = 0.0f;
    body.angularDamping = 0.0f;
    PhysicsActorDesc actor;
    actor.globalPose.position = anchor + Vector3f(0.5f, 0.0f, 0.0f);
    actor.body = &body;
    actor.shapes.push_back(&shape);
    HeldRod held;
    held.rod = world.scene->CreateActor(actor);
    held.rod->UpdateMassFromShapes(0.0f, mass);
    desc.actor[0] = held.rod;
    desc.actor[1] = nullptr;
    desc.localAnchor[0] = Vector3f(-0.5f, 0.0f, 0.0f);
    desc.localAnchor[1] = anchor;
    for (int i = 0; i < 2; ++i)
    {
        desc.localAxis[i] = Vector3f(1.0f, 0.0f, 0.0f);
        desc.localNormal[i] = Vector3f(0.0f, 1.0f, 0.0f);
    }
    held.joint = world.scene->CreateJoint(desc);
    return held;
}

float Length(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A rod on a ball joint whose swings are limited, set turning about a direction across it: the
// largest angle its axis reaches from where it started, in degrees.
float LargestSwingDegrees(float swing1, float swing2, float directionDegrees)
{
    PhysicsTestScene world;
    world.scene->SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
    PhysicsD6JointDesc desc;
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
    desc.twistMotion = kPhysicsD6MotionLocked;
    desc.swing1Motion = desc.swing2Motion = kPhysicsD6MotionLimited;
    desc.swing1Limit.value = swing1;
    desc.swing2Limit.value = swing2;
    const Vector3f anchor(0.0f, 5.0f, 0.0f);
    HeldRod held = AddHeldRod(world, desc, anchor, 1.0f);
    if (held.joint == nullptr)
        return 360.0f;
    // A turn about (0, cos φ, sin φ): swing 1 is about the normal (y), swing 2 about z.
    const float phi = directionDegrees / kLimitDegrees;
    const Vector3f spin = Vector3f(0.0f, std::cos(phi), std::sin(phi)) * 2.0f;
    held.rod->SetAngularVelocity(spin);
    const Vector3f arm(0.5f, 0.0f, 0.0f);
    held.rod->SetLinearVelocity(Vector3f(spin.y * arm.z - spin.z * arm.y, spin.z * arm.x - spin.x * arm.z,
                                         spin.x * arm.y - spin.y * arm.x));
    float largest = 0.0f;
    for (int step = 0; step < 100; ++step)
    {
        world.Step();
        const Vector3f along = RotateVectorByQuaternion(held.rod->GetGlobalOrientation(), Vector3f(1.0f, 0.0f, 0.0f));
        largest = std::max(largest, std::acos(std::max(-1.0f, std::min(1.0f, along.x))) * kLimitDegrees);
    }
    return largest;
}

// A ball of `mass` hanging at the bottom of the linear limit of a D6 joint to the world at
// (0, 5, 0): its three linear motions limited, its angular ones locked. Null without the joint.
PhysicsActor* AddHangingWeight(PhysicsTestScene& world, PhysicsD6JointDesc desc, float mass)
{
    PhysicsShapeDesc shape = PhysicsTestScene::Sphere(0.1f);
    PhysicsBodyDesc body;
    body.mass = mass;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    body.linearDamping = 0.0f;
    PhysicsActorDesc actor;
    actor.globalPose.position = Vector3f(0.0f, 5.0f - std::fabs(desc.linearLimit.value), 0.0f);
    actor.body = &body;
    actor.shapes.push_back(&shape);
    PhysicsActor* weight = world.scene->CreateActor(actor);
    desc.actor[0] = weight;
    desc.actor[1] = nullptr;
    desc.localAnchor[1] = Vector3f(0.0f, 5.0f, 0.0f);
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLimited;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLocked;
    return world.scene->CreateJoint(desc) != nullptr ? weight : nullptr;
}
} // namespace

// The two swing limits make an elliptical cone: a swing in any direction stops at the angle the
// ellipse of the two half angles gives there, diagonals included, up to nearly a half turn.
TEST(PhysicsJointLimitTest, SwingStopsAtAnEllipticalConeInEveryDirection)
{
    const struct
    {
        float swing1Degrees, swing2Degrees, directionDegrees;
    } cases[] = {
        {30.0f, 30.0f, 0.0f},   {30.0f, 30.0f, 45.0f},  {30.0f, 60.0f, 0.0f},   {30.0f, 60.0f, 90.0f},
        {30.0f, 60.0f, 45.0f},  {30.0f, 60.0f, 135.0f}, {120.0f, 120.0f, 0.0f}, {150.0f, 150.0f, 45.0f},
        {100.0f, 20.0f, 90.0f},
    };
    for (const auto& c : cases)
    {
        const float a = c.swing1Degrees / kLimitDegrees;
        const float b = c.swing2Degrees / kLimitDegrees;
        const float phi = c.directionDegrees / kLimitDegrees;
        const float y = std::cos(phi) / a;
        const float z = std::sin(phi) / b;
        const float allowed = kLimitDegrees / std::sqrt(y * y + z * z);
        const float reached = LargestSwingDegrees(a, b, c.directionDegrees);
        EXPECT_NEAR(reached, allowed, 1.5f) << "swing limits " << c.swing1Degrees << ", " << c.swing2Degrees
                                            << ", turning " << c.directionDegrees << " degrees from the normal";
    }
}

// The twist between its low and high angle, whichever way the rod turns about itself.
TEST(PhysicsJointLimitTest, TwistStopsAtItsLowAndHighAngle)
{
    for (const float direction : {1.0f, -1.0f})
    {
        PhysicsTestScene world;
        world.scene->SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
        PhysicsD6JointDesc desc;
        desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
        desc.swing1Motion = desc.swing2Motion = kPhysicsD6MotionLocked;
        desc.twistMotion = kPhysicsD6MotionLimited;
        desc.twistLimit.low.value = -0.3f;
        desc.twistLimit.high.value = 1.2f;
        HeldRod held = AddHeldRod(world, desc, Vector3f(0.0f, 5.0f, 0.0f), 1.0f);
        ASSERT_NE(held.joint, nullptr);
        held.rod->SetAngularVelocity(Vector3f(2.0f * direction, 0.0f, 0.0f));
        float lowest = 0.0f;
        float highest = 0.0f;
        for (int step = 0; step < 100; ++step)
        {
            world.Step();
            const Vector3f up = RotateVectorByQuaternion(held.rod->GetGlobalOrientation(), Vector3f(0.0f, 1.0f, 0.0f));
            const float angle = std::atan2(up.z, up.y);
            lowest = std::min(lowest, angle);
            highest = std::max(highest, angle);
        }
        if (direction > 0.0f)
            EXPECT_NEAR(highest, 1.2f, 0.03f);
        else
            EXPECT_NEAR(lowest, -0.3f, 0.03f);
    }
}

// Three limited linear motions hold the anchor within a sphere of the limit's radius: a body
// thrown along a diagonal stops at the radius, not at the corner of a cube.
TEST(PhysicsJointLimitTest, LinearLimitIsASphere)
{
    const Vector3f directions[] = {Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.70710678f, 0.70710678f),
                                   Vector3f(0.57735f, 0.57735f, 0.57735f)};
    for (const Vector3f& direction : directions)
    {
        PhysicsTestScene world;
        world.scene->SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
        PhysicsD6JointDesc desc;
        desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLimited;
        desc.linearLimit.value = 0.5f;
        const Vector3f anchor(0.0f, 5.0f, 0.0f);
        HeldRod held = AddHeldRod(world, desc, anchor, 1.0f);
        ASSERT_NE(held.joint, nullptr);
        held.rod->SetLinearVelocity(direction * 2.0f);
        float farthest = 0.0f;
        for (int step = 0; step < 75; ++step)
        {
            world.Step();
            const Vector3f end = held.rod->GetGlobalPosition() +
                                 RotateVectorByQuaternion(held.rod->GetGlobalOrientation(), Vector3f(-0.5f, 0.0f, 0.0f));
            farthest = std::max(farthest, Length(end - anchor));
        }
        EXPECT_NEAR(farthest, 0.5f, 0.02f) << direction.x << ", " << direction.y << ", " << direction.z;
    }
}

// A soft linear limit carries a hanging weight like a spring: it comes to rest mg/k past the
// radius; let go at the radius it swings well past that without a damper and not past it with a
// critical one. A hard limit holds it at the radius.
TEST(PhysicsJointLimitTest, SoftLimitSpringsBackWithItsSpringAndDamper)
{
    const float mass = 10.0f;
    const float sag = mass * 9.81f / 2000.0f;
    const struct
    {
        float spring, damping, rest, farthestLow, farthestHigh;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.002f},
        {2000.0f, 0.0f, sag, 1.5f * sag, 2.05f * sag},
        {2000.0f, 2.0f * std::sqrt(2000.0f * mass), sag, 0.9f * sag, 1.05f * sag},
        {200000.0f, 0.0f, sag / 100.0f, 0.0f, 0.002f},
    };
    for (const auto& c : cases)
    {
        PhysicsTestScene world;
        // A weight on a rope half a metre long, let go at the bottom of its sphere.
        PhysicsD6JointDesc desc;
        desc.linearLimit.value = 0.5f;
        desc.linearLimit.spring = c.spring;
        desc.linearLimit.damping = c.damping;
        PhysicsActor* weight = AddHangingWeight(world, desc, mass);
        ASSERT_NE(weight, nullptr);
        float farthest = 0.0f;
        float restSum = 0.0f;
        for (int step = 0; step < 150; ++step)
        {
            world.Step();
            const float stretch = 4.5f - weight->GetGlobalPosition().y;
            farthest = std::max(farthest, stretch);
            if (step >= 100)
                restSum += stretch;
        }
        const char* what = c.spring == 0.0f ? "hard" : c.damping > 0.0f ? "damped" : "undamped";
        EXPECT_NEAR(restSum / 50.0f, c.rest, std::max(0.002f, c.rest * 0.1f)) << what << ", spring " << c.spring;
        EXPECT_GE(farthest, c.farthestLow) << what << ", spring " << c.spring;
        EXPECT_LE(farthest, c.farthestHigh) << what << ", spring " << c.spring;
    }
}

namespace
{
// A chain of ten 100 kg links 0.5 m long hanging from the world on ball joints (locked linear,
// free angular), made from the top down, the top one held at (0, 10, 0).
std::vector<PhysicsActor*> AddHangingChain(PhysicsTestScene& world, int32_t projectionMode)
{
    std::vector<PhysicsActor*> links;
    for (int i = 0; i < 10; ++i)
    {
        PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.05f, 0.25f, 0.05f));
        PhysicsBodyDesc body;
        body.mass = 100.0f;
        body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
        PhysicsActorDesc actor;
        actor.globalPose.position = Vector3f(0.0f, 9.75f - 0.5f * static_cast<float>(i), 0.0f);
        actor.body = &body;
        actor.shapes.push_back(&shape);
        PhysicsActor* link = world.scene->CreateActor(actor);
        link->UpdateMassFromShapes(0.0f, 100.0f);
        PhysicsD6JointDesc desc;
        desc.actor[0] = link;
        desc.actor[1] = links.empty() ? nullptr : links.back();
        desc.localAnchor[0] = Vector3f(0.0f, 0.25f, 0.0f);
        desc.localAnchor[1] = links.empty() ? Vector3f(0.0f, 10.0f, 0.0f) : Vector3f(0.0f, -0.25f, 0.0f);
        desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
        desc.projectionMode = projectionMode;
        desc.projectionDistance = 0.1f;
        EXPECT_NE(world.scene->CreateJoint(desc), nullptr);
        links.push_back(link);
    }
    return links;
}

// The largest gap between the two anchors of any joint of the chain.
float LargestChainGap(const std::vector<PhysicsActor*>& links)
{
    float largest = 0.0f;
    Vector3f above(0.0f, 10.0f, 0.0f);
    for (PhysicsActor* link : links)
    {
        const Quaternionf turn = link->GetGlobalOrientation();
        const Vector3f top = link->GetGlobalPosition() + RotateVectorByQuaternion(turn, Vector3f(0.0f, 0.25f, 0.0f));
        largest = std::max(largest, Length(top - above));
        above = link->GetGlobalPosition() + RotateVectorByQuaternion(turn, Vector3f(0.0f, -0.25f, 0.0f));
    }
    return largest;
}
} // namespace

// Projection pulls a chain of heavy links that was pulled apart back within its projection
// distance in one step; without it the solver only closes the gaps over many steps.
TEST(PhysicsJointLimitTest, ProjectionPullsAStretchedChainBackWithinItsDistance)
{
    for (const int32_t mode : {0, 1})
    {
        PhysicsTestScene world;
        std::vector<PhysicsActor*> links = AddHangingChain(world, mode);
        world.Step();
        // Every link a metre further from the one above it, and swinging sideways.
        for (size_t i = 0; i < links.size(); ++i)
        {
            links[i]->SetGlobalPosition(links[i]->GetGlobalPosition() + Vector3f(0.3f, -1.0f, 0.0f) * float(i + 1));
            links[i]->SetLinearVelocity(Vector3f(2.0f, 0.0f, 0.0f));
        }
        world.Step();
        if (mode == 0)
            EXPECT_GT(LargestChainGap(links), 0.3f);
        else
            EXPECT_LE(LargestChainGap(links), 0.1f + 1e-3f);
        for (int step = 0; step < 50 && mode != 0; ++step)
        {
            world.Step();
            ASSERT_LE(LargestChainGap(links), 0.1f + 1e-3f) << "step " << step;
        }
    }
}

// A weight that hangs on a joint's limits, not on locked motions, still breaks a joint whose break
// force is below its weight, and not one whose break force is above it.
TEST(PhysicsJointLimitTest, WeightOnTheLimitsBreaksAWeakJoint)
{
    for (const float breakForce : {500.0f, 2000.0f}) // the weight is 981
    {
        PhysicsTestScene world;
        PhysicsD6JointDesc desc;
        desc.linearLimit.value = 0.2f;
        desc.maxForce = breakForce;
        PhysicsActor* weight = AddHangingWeight(world, desc, 100.0f);
        ASSERT_NE(weight, nullptr);
        world.Step(25);
        EXPECT_EQ(world.scene->GetJointCount(), breakForce < 981.0f ? 0u : 1u) << "break force " << breakForce;
        if (breakForce < 981.0f)
            EXPECT_LT(weight->GetGlobalPosition().y, 4.0f);
        else
            EXPECT_NEAR(weight->GetGlobalPosition().y, 4.8f, 0.01f);
    }
}
