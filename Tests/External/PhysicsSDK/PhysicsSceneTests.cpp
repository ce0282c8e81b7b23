#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
struct RestCase
{
    const char* name;
    PhysicsShapeDesc shape;
    float restHeight;
};

PhysicsShapeDesc StandingCapsule(float radius, float height)
{
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeCapsule;
    shape.radius = radius;
    shape.height = height;
    return shape;
}
} // namespace

// Dropped bodies come to rest on the ground with their lowest point on it: the centre at half
// the body's height.
TEST(PhysicsSceneTest, DroppedBodiesRestOnTheGroundAtHalfTheirHeight)
{
    const RestCase cases[] = {
        {"box 1 high", PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), 0.5f},
        {"flat box", PhysicsTestScene::Box(Vector3f(1.0f, 0.25f, 2.0f)), 0.25f},
        {"sphere", PhysicsTestScene::Sphere(0.5f), 0.5f},
        {"capsule standing", StandingCapsule(0.5f, 1.0f), 1.0f},
    };
    for (const RestCase& c : cases)
    {
        PhysicsTestScene world;
        world.AddGround();
        PhysicsActor* body = world.AddBody(c.shape, Vector3f(0.0f, 3.0f, 0.0f));
        ASSERT_NE(body, nullptr) << c.name;
        // The capsule would topple: it stands upright for this test.
        body->RaiseBodyFlag(kPhysicsBodyFrozenRotationX | kPhysicsBodyFrozenRotationZ);
        world.Step(150);
        EXPECT_NEAR(body->GetGlobalPosition().y, c.restHeight, 0.03f) << c.name;
        EXPECT_NEAR(body->GetGlobalPosition().x, 0.0f, 0.01f) << c.name;
        EXPECT_LT(std::fabs(body->GetLinearVelocity().y), 0.05f) << c.name;
    }
}

// A variable step advances by exactly the time given: free fall from rest over one second.
TEST(PhysicsSceneTest, FreeFallFollowsGravityForTheTimeStepped)
{
    PhysicsTestScene world;
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Sphere(0.5f), Vector3f(0.0f, 100.0f, 0.0f));
    world.Step(50);
    EXPECT_NEAR(body->GetLinearVelocity().y, -9.81f, 0.01f);
    EXPECT_NEAR(body->GetGlobalPosition().y, 100.0f - 0.5f * 9.81f, 0.15f);

    world.scene->SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
    const float before = body->GetLinearVelocity().y;
    world.Step(10);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, before);
}

// The zero step finds contacts without moving anything.
TEST(PhysicsSceneTest, TheZeroStepDetectsContactsWithoutIntegrating)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 0.49f, 0.0f),
                                       1.0f, 2);
    body->SetLinearVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    world.scene->Simulate(0.0f);
    EXPECT_TRUE(world.contacts.contacts.empty()) << "reports wait for FetchResults";
    EXPECT_TRUE(world.scene->FetchResults());
    EXPECT_FALSE(world.scene->FetchResults()) << "nothing more to fetch";

    EXPECT_EQ(body->GetGlobalPosition().x, 0.0f);
    EXPECT_EQ(body->GetGlobalPosition().y, 0.49f);
    EXPECT_EQ(body->GetLinearVelocity().x, 1.0f);
    ASSERT_EQ(world.EventsOf(body), std::vector<std::string>({"start+touch"}));
    EXPECT_EQ(world.contacts.contacts[0].sumNormalForce.y, 0.0f) << "no time, no force";
}

// An actor is one body whose centre of mass sits where its shapes put it; the actor's own pose
// stays the frame the engine gave it.
TEST(PhysicsSceneTest, ACompoundBodyKeepsItsCentreOfMassOffset)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsShapeDesc left = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    PhysicsShapeDesc right = left;
    right.localPose.position = Vector3f(2.0f, 0.0f, 0.0f);
    PhysicsBodyDesc body;
    body.mass = 2.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    PhysicsActorDesc desc;
    desc.globalPose.position = Vector3f(5.0f, 2.0f, 0.0f);
    desc.body = &body;
    desc.shapes = {&left, &right};
    PhysicsActor* actor = world.scene->CreateActor(desc);
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(actor->UpdateMassFromShapes(0.0f, 2.0f));

    EXPECT_NEAR(actor->GetCMassLocalPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(actor->GetCMassGlobalPosition().x, 6.0f, 1e-5f);
    EXPECT_NEAR(actor->GetGlobalPosition().x, 5.0f, 1e-5f) << "the actor frame did not move with its centre of mass";
    EXPECT_FLOAT_EQ(actor->GetMass(), 2.0f);
    // Two unit boxes 2 apart: the inertia about the vertical axis gains m·d² = 2 from the offset.
    EXPECT_GT(actor->GetMassSpaceInertiaTensor().y, 1.9f);

    world.Step(150);
    EXPECT_NEAR(actor->GetGlobalPosition().y, 0.5f, 0.03f);
    EXPECT_NEAR(actor->GetGlobalPosition().x, 5.0f, 0.02f);
    EXPECT_NEAR(actor->GetShapes()[1]->GetGlobalPose().position.x, 7.0f, 0.02f);
    // Level: the two halves balance about the centre of mass.
    EXPECT_NEAR(actor->GetShapes()[1]->GetGlobalPose().position.y, 0.5f, 0.03f);
}

// A body of one shape at its centre of mass hands Bullet that shape itself: compound pairs cost
// several times a plain pair. Any other body keeps the compound, and the choice follows shapes
// added, released and moved.
TEST(PhysicsSceneTest, OnlyABodyOfOneShapeAtItsCentreOfMassGoesWithoutACompound)
{
    PhysicsTestScene world;
    PhysicsShapeDesc box = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    PhysicsActorDesc desc;
    desc.body = &body;
    desc.shapes = {&box};
    PhysicsActor* actor = world.scene->CreateActor(desc);
    ASSERT_NE(actor, nullptr);
    const btRigidBody& bulletBody = PhysicsLayerAccess::Body(*actor);
    const auto isPlainBox = [&]() { return bulletBody.getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE; };
    EXPECT_TRUE(isPlainBox()) << "one box at the centre of mass";

    PhysicsShapeDesc second = box;
    second.localPose.position = Vector3f(2.0f, 0.0f, 0.0f);
    PhysicsShape* added = actor->CreateShape(second);
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(isPlainBox()) << "two boxes";
    actor->ReleaseShape(*added);
    EXPECT_TRUE(isPlainBox()) << "back to one box";

    actor->SetCMassOffsetLocalPosition(Vector3f(0.0f, -0.25f, 0.0f));
    EXPECT_FALSE(isPlainBox()) << "one box beside the centre of mass";
    actor->SetCMassOffsetLocalPosition(Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(isPlainBox()) << "the centre of mass back in the box";
    PhysicsPose moved;
    moved.position = Vector3f(0.0f, 1.0f, 0.0f);
    actor->GetShapes()[0]->SetLocalPose(moved);
    EXPECT_FALSE(isPlainBox()) << "the box moved off the centre of mass";
}

// A body without shapes still falls with its own mass and inertia.
TEST(PhysicsSceneTest, ABodyWithoutShapesFallsWithItsGivenMass)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsBodyDesc body;
    body.mass = 3.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    PhysicsActorDesc desc;
    desc.globalPose.position = Vector3f(0.0f, 1.0f, 0.0f);
    desc.body = &body;
    PhysicsActor* actor = world.scene->CreateActor(desc);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->GetShapeCount(), 0u);
    EXPECT_FLOAT_EQ(actor->GetMass(), 3.0f);
    world.Step(50);
    EXPECT_NEAR(actor->GetGlobalPosition().y, 1.0f - 0.5f * 9.81f, 0.15f) << "nothing to land on";
    EXPECT_TRUE(world.contacts.contacts.empty());
}

// A kinematic body goes where it is moved, ignores gravity and pushes what is in its way.
TEST(PhysicsSceneTest, AKinematicBodyFollowsItsTargetsAndPushes)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsActor* pusher = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(-2.0f, 0.5f, 0.0f));
    pusher->RaiseBodyFlag(kPhysicsBodyKinematic);
    PhysicsActor* crate = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 0.5f, 0.0f));
    world.Step(20);

    for (int i = 1; i <= 100; ++i)
    {
        pusher->MoveGlobalPosition(Vector3f(-2.0f + i * 0.03f, 0.5f, 0.0f));
        world.Step();
    }
    EXPECT_NEAR(pusher->GetGlobalPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(pusher->GetGlobalPosition().y, 0.5f, 1e-4f) << "kinematic bodies do not fall";
    EXPECT_GT(crate->GetGlobalPosition().x, 1.8f) << "the crate was pushed ahead";
    EXPECT_FLOAT_EQ(pusher->GetMass(), 1.0f) << "a kinematic body keeps its mass";

    pusher->ClearBodyFlag(kPhysicsBodyKinematic);
    pusher->SetGlobalPosition(Vector3f(-5.0f, 3.0f, 0.0f));
    world.Step(100);
    EXPECT_NEAR(pusher->GetGlobalPosition().y, 0.5f, 0.03f) << "dynamic again, it falls";
}

struct FlagCase
{
    const char* name;
    uint32_t flags;
    Vector3f moved; // which axes move under the push
};

// Body flags: no gravity, frozen positions and rotations.
TEST(PhysicsSceneTest, BodyFlagsFreezeAxesAndGravity)
{
    const FlagCase cases[] = {
        {"free", 0, Vector3f(1, 1, 1)},
        {"no gravity", kPhysicsBodyDisableGravity, Vector3f(1, 0, 1)},
        {"frozen x", kPhysicsBodyFrozenPositionX, Vector3f(0, 1, 1)},
        {"frozen y", kPhysicsBodyFrozenPositionY, Vector3f(1, 0, 1)},
        {"frozen z", kPhysicsBodyFrozenPositionZ, Vector3f(1, 1, 0)},
    };
    for (const FlagCase& c : cases)
    {
        PhysicsTestScene world;
        PhysicsActor* body = world.AddBody(PhysicsTestScene::Sphere(0.5f), Vector3f(0.0f, 10.0f, 0.0f));
        body->RaiseBodyFlag(c.flags);
        body->AddForce(Vector3f(1.0f, 0.0f, 1.0f), kPhysicsVelocityChange);
        world.Step(25);
        const Vector3f moved = body->GetGlobalPosition() - Vector3f(0.0f, 10.0f, 0.0f);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(std::fabs(moved[axis]) > 0.01f, c.moved[axis] != 0.0f) << c.name << " axis " << axis;
    }

    PhysicsTestScene world;
    PhysicsActor* spinner = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 10, 0));
    spinner->RaiseBodyFlag(kPhysicsBodyFrozenRotationX | kPhysicsBodyFrozenRotationY | kPhysicsBodyFrozenRotationZ);
    spinner->AddTorque(Vector3f(5.0f, 5.0f, 5.0f), kPhysicsVelocityChange);
    world.Step(10);
    EXPECT_NEAR(spinner->GetGlobalOrientation().w, 1.0f, 1e-5f) << "all rotation frozen";
}

// Damping of any size slows a body smoothly, and angular speed never passes its maximum.
TEST(PhysicsSceneTest, DampingAndMaximumAngularVelocityAreApplied)
{
    PhysicsTestScene world;
    world.scene->SetGravity(Vector3f());
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Sphere(0.5f), Vector3f());
    // Slowed down it would fall asleep and stop outright.
    body->SetSleepLinearVelocity(0.0f);
    body->SetLinearDamping(10.0f);
    body->SetLinearVelocity(Vector3f(10.0f, 0.0f, 0.0f));
    world.Step(1);
    EXPECT_NEAR(body->GetLinearVelocity().x, 10.0f / (1.0f + 10.0f * kTestStep), 1e-3f);
    world.Step(49);
    EXPECT_GT(body->GetLinearVelocity().x, 0.0f) << "never reversed";
    EXPECT_LT(body->GetLinearVelocity().x, 0.01f);

    body->SetMaxAngularVelocity(3.0f);
    body->SetAngularVelocity(Vector3f(0.0f, 100.0f, 0.0f));
    world.Step(1);
    EXPECT_NEAR(body->GetAngularVelocity().y, 3.0f, 1e-3f);

    body->SetMaxAngularVelocity(-1.0f);
    world.sdk->SetParameter(kPhysicsMaxAngularVelocity, 5.0f);
    body->SetAngularDamping(0.0f);
    body->SetAngularVelocity(Vector3f(0.0f, 100.0f, 0.0f));
    world.Step(1);
    EXPECT_NEAR(body->GetAngularVelocity().y, 5.0f, 1e-3f) << "the SDK's maximum when the body names none";
}

// A resting body falls asleep, wakes on demand and when pushed.
TEST(PhysicsSceneTest, RestingBodiesSleepAndWake)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 0.6f, 0.0f));
    EXPECT_FALSE(body->IsSleeping());
    int steps = 0;
    while (!body->IsSleeping() && steps < 500)
    {
        world.Step();
        ++steps;
    }
    EXPECT_TRUE(body->IsSleeping()) << "after " << steps << " steps";
    body->WakeUp();
    EXPECT_FALSE(body->IsSleeping());
    body->PutToSleep();
    EXPECT_TRUE(body->IsSleeping());
    body->AddForce(Vector3f(0.0f, 50.0f, 0.0f), kPhysicsImpulse);
    EXPECT_FALSE(body->IsSleeping());
    world.Step(5);
    EXPECT_GT(body->GetGlobalPosition().y, 1.0f);
}

// Shapes of groups whose collision is off pass through each other; so do ignored shape pairs.
// Switching the rule back makes them collide again.
TEST(PhysicsSceneTest, GroupTableAndIgnoredPairsDecideWhatCollides)
{
    {
        PhysicsTestScene world;
        PhysicsActor* ground = world.AddGround(3);
        PhysicsShapeDesc box = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
        box.group = 5;
        PhysicsActor* body = world.AddBody(box, Vector3f(0.0f, 0.5f, 0.0f));
        world.scene->SetGroupCollisionFlag(5, 3, false);
        EXPECT_FALSE(world.scene->GetGroupCollisionFlag(3, 5)) << "the table is symmetric";
        EXPECT_TRUE(world.scene->GetGroupCollisionFlag(5, 5));
        world.Step(20);
        EXPECT_LT(body->GetGlobalPosition().y, 0.0f) << "fell through";
        (void)ground;
    }
    {
        // A pair at rest that starts to be ignored falls through at once.
        PhysicsTestScene world;
        PhysicsActor* ground = world.AddGround();
        PhysicsActor* body = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 0.5f, 0));
        world.Step(50);
        EXPECT_NEAR(body->GetGlobalPosition().y, 0.5f, 0.03f);
        world.scene->SetShapePairFlags(*ground->GetShapes()[0], *body->GetShapes()[0], kPhysicsPairIgnore);
        EXPECT_EQ(world.scene->GetShapePairFlags(*body->GetShapes()[0], *ground->GetShapes()[0]), kPhysicsPairIgnore);
        body->WakeUp();
        world.Step(20);
        EXPECT_LT(body->GetGlobalPosition().y, 0.0f);
        world.scene->SetShapePairFlags(*ground->GetShapes()[0], *body->GetShapes()[0], 0);
        body->SetGlobalPosition(Vector3f(0.0f, 2.0f, 0.0f));
        world.Step(100);
        EXPECT_NEAR(body->GetGlobalPosition().y, 0.5f, 0.03f) << "collides again";
    }
    {
        // Two static actors never touch; two triggers never touch anything.
        PhysicsTestScene world;
        world.AddGround();
        PhysicsShapeDesc trigger = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
        trigger.flags = kPhysicsShapeTriggerEnable;
        PhysicsActor* body = world.AddBody(trigger, Vector3f(0.0f, 0.5f, 0.0f));
        world.Step(20);
        EXPECT_LT(body->GetGlobalPosition().y, 0.0f) << "a trigger body falls through the ground";
    }
}

// A body given a density instead of a mass takes its mass from its shapes' volume.
TEST(PhysicsSceneTest, DensityGivesABodyTheMassOfItsShapes)
{
    PhysicsTestScene world;
    PhysicsShapeDesc box = PhysicsTestScene::Box(Vector3f(0.5f, 1.0f, 1.5f));
    PhysicsBodyDesc body;
    PhysicsActorDesc desc;
    desc.body = &body;
    desc.density = 2.0f;
    desc.shapes.push_back(&box);
    PhysicsActor* actor = world.scene->CreateActor(desc);
    ASSERT_NE(actor, nullptr);
    EXPECT_NEAR(actor->GetMass(), 2.0f * 1.0f * 2.0f * 3.0f, 1e-4f);
    const Vector3f inertia = actor->GetMassSpaceInertiaTensor();
    EXPECT_GT(inertia.x, inertia.z) << "the long axes resist turning about the short one most";
    world.Step(5);
    EXPECT_LT(actor->GetGlobalPosition().y, 0.0f) << "and it is simulated";
}

// A released scene's collision pools serve the SDK's next scene: scenes made one after another,
// each released while its bodies still touch, run the same pile of boxes to the same rest.
TEST(PhysicsSceneTest, ScenesMadeAfterReleasedOnesRunTheSame)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    ASSERT_NE(nullptr, sdk);
    auto runPile = [&sdk]() {
        PhysicsSceneDesc desc;
        desc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
        desc.timestepMethod = kPhysicsTimestepVariable;
        desc.maxTimestep = 1.0f;
        PhysicsScene* scene = sdk->CreateScene(desc);
        std::vector<Vector3f> rest;
        if (scene == nullptr)
            return rest;
        PhysicsShapeDesc groundShape = PhysicsTestScene::Box(Vector3f(50.0f, 0.5f, 50.0f));
        PhysicsActorDesc ground;
        ground.globalPose.position = Vector3f(0.0f, -0.5f, 0.0f);
        ground.shapes.push_back(&groundShape);
        scene->CreateActor(ground);
        std::vector<PhysicsActor*> boxes;
        for (int i = 0; i < 12; ++i)
        {
            PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
            PhysicsBodyDesc body;
            body.mass = 1.0f;
            body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
            PhysicsActorDesc actor;
            actor.globalPose.position = Vector3f(0.3f * static_cast<float>(i % 3), 0.6f + 1.1f * i, 0.2f * (i % 2));
            actor.body = &body;
            actor.shapes.push_back(&shape);
            boxes.push_back(scene->CreateActor(actor));
        }
        for (int step = 0; step < 150; ++step)
        {
            scene->Simulate(kTestStep);
            scene->FetchResults();
        }
        for (PhysicsActor* box : boxes)
            rest.push_back(box != nullptr ? box->GetGlobalPosition() : Vector3f(kNaN, kNaN, kNaN));
        sdk->ReleaseScene(*scene);
        return rest;
    };
    const std::vector<Vector3f> first = runPile();
    ASSERT_EQ(12u, first.size());
    // The pile fell and its boxes lie on the ground or on one another.
    float lowest = first[0].y;
    for (const Vector3f& position : first)
        lowest = std::min(lowest, position.y);
    EXPECT_NEAR(0.5f, lowest, 0.05f);
    EXPECT_LT(first[11].y, 0.6f + 1.1f * 11 - 1.0f);
    for (int round = 0; round < 2; ++round)
    {
        const std::vector<Vector3f> again = runPile();
        ASSERT_EQ(first.size(), again.size());
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_NEAR(first[i].x, again[i].x, 1e-4f) << round << " " << i;
            EXPECT_NEAR(first[i].y, again[i].y, 1e-4f) << round << " " << i;
            EXPECT_NEAR(first[i].z, again[i].z, 1e-4f) << round << " " << i;
        }
    }
}
