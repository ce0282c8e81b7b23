// An actor's forces, point velocities, mass from density and sweep, judged by the motion Bullet
// gives the body.

#include <cmath>

#include <gtest/gtest.h>

#include "External/PhysicsSDK/PhysicsQueries.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
// A weightless body of mass 2 (unit inertia) at the origin.
PhysicsActor* AddFloatingBody(PhysicsTestScene& world, const Quaternionf& rotation = Quaternionf::identity())
{
    PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    PhysicsBodyDesc body;
    body.mass = 2.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    body.angularDamping = 0.0f;
    body.flags |= kPhysicsBodyDisableGravity;
    PhysicsActorDesc actor;
    actor.globalPose.rotation = rotation;
    actor.body = &body;
    actor.shapes.push_back(&shape);
    return world.scene->CreateActor(actor);
}
} // namespace

// Each mode's change of velocity over one step of 0.02 s for a push of 1 on a mass of 2.
TEST(PhysicsActorForceTest, ForceModesChangeVelocityAsTheirUnitsSay)
{
    struct Case
    {
        PhysicsForceMode mode;
        const char* name;
        float velocity;
    };
    const Case cases[] = {
        {kPhysicsForce, "force", 1.0f / 2.0f * kTestStep},
        {kPhysicsImpulse, "impulse", 1.0f / 2.0f},
        {kPhysicsVelocityChange, "velocity change", 1.0f},
        {kPhysicsSmoothImpulse, "smooth impulse", 1.0f / 2.0f},
        {kPhysicsSmoothVelocityChange, "smooth velocity change", 1.0f},
        {kPhysicsAcceleration, "acceleration", 1.0f * kTestStep},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsTestScene world;
        PhysicsActor* body = AddFloatingBody(world);
        body->AddForce(Vector3f(1.0f, 0.0f, 0.0f), c.mode);
        world.Step();
        EXPECT_NEAR(body->GetLinearVelocity().x, c.velocity, 1e-5f);
        // Torque about y, inertia 1: the same figures with the mass taken out where it counts.
        PhysicsTestScene spin;
        PhysicsActor* spun = AddFloatingBody(spin);
        spun->AddTorque(Vector3f(0.0f, 2.0f, 0.0f), c.mode);
        spin.Step();
        const bool perMass = c.mode == kPhysicsVelocityChange || c.mode == kPhysicsSmoothVelocityChange ||
                             c.mode == kPhysicsAcceleration;
        EXPECT_NEAR(spun->GetAngularVelocity().y, perMass ? c.velocity * 2.0f : c.velocity * 4.0f, 1e-4f);
    }
}

// Local forces turn with the actor; a force off the centre of mass also spins it; kinematic
// bodies take no force at all.
TEST(PhysicsActorForceTest, LocalForcesForcesAtPointsAndKinematicBodies)
{
    PhysicsTestScene world;
    // Turned 90° about z: local x is world y.
    const float half = std::sqrt(0.5f);
    PhysicsActor* turned = AddFloatingBody(world, Quaternionf(0.0f, 0.0f, half, half));
    turned->AddLocalForce(Vector3f(1.0f, 0.0f, 0.0f), kPhysicsVelocityChange);
    EXPECT_NEAR(turned->GetLinearVelocity().x, 0.0f, 1e-5f);
    EXPECT_NEAR(turned->GetLinearVelocity().y, 1.0f, 1e-5f);

    PhysicsTestScene pushed;
    PhysicsActor* body = AddFloatingBody(pushed);
    // An impulse of 1 along x at (0, 1, 0): Δv = 0.5 along x, Δω = r × J / I = −1 about z.
    body->AddForceAtPosition(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), kPhysicsImpulse);
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.5f, 1e-5f);
    EXPECT_NEAR(body->GetAngularVelocity().z, -1.0f, 1e-5f);
    // The material at (0, 1, 0) moves with v + ω × r = (0.5 + 1, 0, 0).
    EXPECT_NEAR(body->GetPointVelocity(Vector3f(0.0f, 1.0f, 0.0f)).x, 1.5f, 1e-5f);
    EXPECT_NEAR(body->GetLocalPointVelocity(Vector3f(0.0f, -1.0f, 0.0f)).x, -0.5f, 1e-5f);

    body->RaiseBodyFlag(kPhysicsBodyKinematic);
    body->SetLinearVelocity(Vector3f());
    const Vector3f before = body->GetGlobalPosition();
    for (PhysicsForceMode mode : {kPhysicsForce, kPhysicsImpulse, kPhysicsVelocityChange, kPhysicsAcceleration})
    {
        body->AddForce(Vector3f(100.0f, 0.0f, 0.0f), mode);
        body->AddForceAtPosition(Vector3f(100.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), mode);
        body->AddTorque(Vector3f(0.0f, 100.0f, 0.0f), mode);
    }
    pushed.Step(5);
    EXPECT_FLOAT_EQ(body->GetGlobalPosition().x, before.x);
}

// Mass from density: volume × density over the solid shapes, the centre of mass between them.
TEST(PhysicsActorForceTest, DensityGivesTheMassOfTheShapesVolumes)
{
    PhysicsTestScene world;
    PhysicsShapeDesc left = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    left.localPose.position = Vector3f(-1.0f, 0.0f, 0.0f);
    PhysicsShapeDesc right = PhysicsTestScene::Box(Vector3f(0.5f, 1.0f, 0.5f));
    right.localPose.position = Vector3f(2.0f, 0.0f, 0.0f);
    PhysicsShapeDesc trigger = PhysicsTestScene::Box(Vector3f(5.0f, 5.0f, 5.0f));
    trigger.flags = kPhysicsShapeTriggerEnable;
    PhysicsBodyDesc body;
    PhysicsActorDesc actor;
    actor.body = &body;
    actor.density = 3.0f;
    actor.shapes = {&left, &right, &trigger};
    PhysicsActor* created = world.scene->CreateActor(actor);
    ASSERT_NE(created, nullptr);
    // Volumes 1 and 2 (the trigger weighs nothing): mass 9, centre at (−1·1 + 2·2) / 3 = 1.
    EXPECT_NEAR(created->GetMass(), 9.0f, 1e-4f);
    EXPECT_NEAR(created->GetCMassLocalPosition().x, 1.0f, 1e-4f);
    ASSERT_TRUE(created->UpdateMassFromShapes(0.5f, 0.0f));
    EXPECT_NEAR(created->GetMass(), 1.5f, 1e-4f);
    // A total mass wins over the density.
    ASSERT_TRUE(created->UpdateMassFromShapes(0.5f, 12.0f));
    EXPECT_NEAR(created->GetMass(), 12.0f, 1e-4f);
}

// An actor's sweep moves all its solid shapes, never hits itself and gives the fraction of the
// motion at which its first shape would touch.
TEST(PhysicsActorForceTest, LinearSweepOfTheWholeActor)
{
    PhysicsTestScene world;
    PhysicsShapeDesc wall = PhysicsTestScene::Box(Vector3f(0.5f, 5.0f, 5.0f));
    PhysicsActorDesc wallActor;
    wallActor.globalPose.position = Vector3f(10.0f, 0.0f, 0.0f);
    wallActor.shapes.push_back(&wall);
    PhysicsActor* wallCreated = world.scene->CreateActor(wallActor);

    // Two boxes, the second 2 units ahead of the actor's frame: it touches the wall first.
    PhysicsShapeDesc back = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    PhysicsShapeDesc front = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    front.localPose.position = Vector3f(2.0f, 0.0f, 0.0f);
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    PhysicsActorDesc actor;
    actor.body = &body;
    actor.shapes = {&back, &front};
    PhysicsActor* mover = world.scene->CreateActor(actor);

    PhysicsSweepHit hits[8];
    const float distance = 1000000.0f;
    ASSERT_EQ(mover->LinearSweep(Vector3f(distance, 0.0f, 0.0f), kPhysicsSweepStatics | kPhysicsSweepDynamics, 8, hits),
              1u);
    EXPECT_EQ(hits[0].shape, wallCreated->GetShapes()[0]);
    // The front box's face at 2.5 meets the wall's at 9.5 after 7 units.
    EXPECT_NEAR(hits[0].fraction * distance, 7.0f, 0.05f);
    EXPECT_EQ(mover->LinearSweep(Vector3f(5.0f, 0.0f, 0.0f), kPhysicsSweepStatics | kPhysicsSweepDynamics, 8, hits),
              0u);
    EXPECT_EQ(mover->LinearSweep(Vector3f(distance, 0.0f, 0.0f), kPhysicsSweepDynamics, 8, hits), 0u);
}

// An actor with collision switched off falls through the ground, yet rays still find it; back on,
// it lands.
TEST(PhysicsActorForceTest, DisabledCollisionPassesThroughButRaysStillHit)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsActor* ghost = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 1.0f, 0.0f));
    PhysicsActor* lander = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(3.0f, 1.0f, 0.0f));
    ghost->RaiseActorFlag(kPhysicsActorDisableCollision);
    lander->RaiseActorFlag(kPhysicsActorDisableCollision);
    lander->ClearActorFlag(kPhysicsActorDisableCollision);
    world.Step(50);
    EXPECT_LT(ghost->GetGlobalPosition().y, -2.0f);
    EXPECT_NEAR(lander->GetGlobalPosition().y, 0.5f, 0.05f);
    PhysicsRaycastHit hit;
    EXPECT_EQ(world.scene->RaycastClosestShape(
                  PhysicsRay(ghost->GetGlobalPosition() + Vector3f(5.0f, 0.0f, 0.0f), Vector3f(-1.0f, 0.0f, 0.0f)),
                  kPhysicsDynamicShapes, hit),
              ghost->GetShapes()[0]);
}
