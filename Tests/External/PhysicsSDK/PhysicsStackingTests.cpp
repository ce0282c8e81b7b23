// Stacks of boxes at the engine's defaults (six solver iterations, friction 0.6, the SDK's sleep
// velocities): they stand, they go to sleep after the SDK's wake-up time, they do not creep or
// gain energy on their way there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
const int kEngineSolverIterations = 6;
// Where the engine leaves the skin width.
const float kEngineSkinWidth = 0.01f;

// The engine's world: its skin width, and the ground's material given.
PhysicsTestScene& SetUpEngineWorld(PhysicsTestScene& world, uint16_t groundMaterial = 0)
{
    world.sdk->SetParameter(kPhysicsSkinWidth, kEngineSkinWidth);
    PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(50.0f, 0.5f, 50.0f));
    shape.materialIndex = groundMaterial;
    PhysicsActorDesc ground;
    ground.globalPose.position = Vector3f(0.0f, -0.5f, 0.0f);
    ground.shapes.push_back(&shape);
    world.scene->CreateActor(ground);
    return world;
}

// A unit box with the engine's solver iteration count, its mass spread by its shape.
PhysicsActor* AddUnitBox(PhysicsTestScene& world, const Vector3f& position, uint16_t material = 0)
{
    PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    shape.materialIndex = material;
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    body.solverIterationCount = kEngineSolverIterations;
    PhysicsActorDesc actor;
    actor.globalPose.position = position;
    actor.body = &body;
    actor.shapes.push_back(&shape);
    PhysicsActor* created = world.scene->CreateActor(actor);
    created->UpdateMassFromShapes(0.0f, 1.0f);
    return created;
}

std::vector<Vector3f> TowerOf(int height)
{
    std::vector<Vector3f> positions;
    for (int i = 0; i < height; ++i)
        positions.push_back(Vector3f(0.0f, 0.5f + i, 0.0f));
    return positions;
}

// Square layers of side `base`, `base - 1`, … down to one box, each centred on the one below.
std::vector<Vector3f> PyramidOf(int base)
{
    std::vector<Vector3f> positions;
    for (int level = 0; level < base; ++level)
    {
        const int side = base - level;
        const float offset = (side - 1) * 0.5f;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                positions.push_back(Vector3f(i - offset, 0.5f + level, j - offset));
    }
    return positions;
}

bool AllSleeping(const std::vector<PhysicsActor*>& boxes)
{
    return std::all_of(boxes.begin(), boxes.end(), [](const PhysicsActor* box) { return box->IsSleeping(); });
}

// Kinetic and potential energy of unit boxes (inertia 1/6 about every axis).
double TotalEnergy(const std::vector<PhysicsActor*>& boxes)
{
    double energy = 0.0;
    for (const PhysicsActor* box : boxes)
    {
        const Vector3f v = box->GetLinearVelocity();
        const Vector3f w = box->GetAngularVelocity();
        energy += 0.5 * SqrMagnitude(v) + 0.5 * SqrMagnitude(w) / 6.0 + 9.81 * box->GetGlobalPosition().y;
    }
    return energy;
}

struct StackCase
{
    const char* name;
    std::vector<Vector3f> positions;
};
} // namespace

// A tower of ten unit boxes and a pyramid on a 5 × 5 base stand for 20 s and go to sleep, no box
// having moved by more than a few millimetres.
TEST(PhysicsStackingTest, TowersAndPyramidsStandAndSleep)
{
    const StackCase cases[] = {{"tower of 10", TowerOf(10)}, {"pyramid on 5 x 5", PyramidOf(5)}};
    for (const StackCase& c : cases)
    {
        PhysicsTestScene world;
        SetUpEngineWorld(world);
        std::vector<PhysicsActor*> boxes;
        for (const Vector3f& position : c.positions)
            boxes.push_back(AddUnitBox(world, position));
        float largestMove = 0.0f;
        for (int step = 0; step < 1000; ++step)
        {
            world.Step();
            for (size_t i = 0; i < boxes.size(); ++i)
                largestMove = std::max(largestMove, Magnitude(boxes[i]->GetGlobalPosition() - c.positions[i]));
        }
        EXPECT_LT(largestMove, 0.005f) << c.name;
        EXPECT_TRUE(AllSleeping(boxes)) << c.name;
    }
}

// What disturbs a standing tower of ten: a box dropped on it from a metre up, and 30 s without
// ever sleeping. It stays standing: no box moves more than a few centimetres.
TEST(PhysicsStackingTest, ATowerOfTenStandsWhenStruckAndWhenItNeverSleeps)
{
    for (const bool struck : {true, false})
    {
        PhysicsTestScene world;
        if (!struck)
        {
            world.sdk->SetParameter(kPhysicsDefaultSleepLinearVelocitySquared, 0.0f);
            world.sdk->SetParameter(kPhysicsDefaultSleepAngularVelocitySquared, 0.0f);
        }
        SetUpEngineWorld(world);
        const std::vector<Vector3f> positions = TowerOf(10);
        std::vector<PhysicsActor*> boxes;
        for (const Vector3f& position : positions)
            boxes.push_back(AddUnitBox(world, position));
        if (struck)
        {
            world.Step(50);
            AddUnitBox(world, Vector3f(0.1f, 11.5f, 0.05f));
        }
        float largestMove = 0.0f;
        for (int step = 0; step < 1500; ++step)
        {
            world.Step();
            for (size_t i = 0; i < boxes.size(); ++i)
                largestMove = std::max(largestMove, Magnitude(boxes[i]->GetGlobalPosition() - positions[i]));
        }
        EXPECT_LT(largestMove, 0.1f) << (struck ? "struck" : "never sleeps");
    }
}

// A body at rest sleeps once the SDK's wake-up time (0.4 s) has passed, whatever Bullet's own
// timer would say; a body sliding slower than the sleep velocity (0.15) sleeps as well, one
// sliding faster stays awake; WakeUp keeps a body awake for the time it is given.
TEST(PhysicsStackingTest, BodiesSleepAfterTheWakeUpTimeBelowTheSleepVelocities)
{
    struct SleepCase
    {
        const char* name;
        float speed;
        float wakeCounter; // < 0: none given
        float sleepsAfter; // seconds; < 0: still awake after 3 s
    };
    const SleepCase cases[] = {
        {"at rest", 0.0f, -1.0f, 0.4f},
        {"sliding below the sleep velocity", 0.1f, -1.0f, 0.4f},
        {"sliding above the sleep velocity", 0.2f, -1.0f, -1.0f},
        {"at rest, woken for 2 s", 0.0f, 2.0f, 2.0f},
    };
    for (const SleepCase& c : cases)
    {
        PhysicsTestScene world;
        PhysicsMaterial* ice = world.scene->CreateMaterial(PhysicsMaterialDesc());
        SetUpEngineWorld(world, ice->GetMaterialIndex());
        PhysicsActor* box = AddUnitBox(world, Vector3f(0.0f, 0.5f, 0.0f), ice->GetMaterialIndex());
        box->SetLinearVelocity(Vector3f(c.speed, 0.0f, 0.0f));
        if (c.wakeCounter >= 0.0f)
            box->WakeUp(c.wakeCounter);
        int steps = 0;
        while (!box->IsSleeping() && steps < 150)
        {
            world.Step();
            ++steps;
        }
        if (c.sleepsAfter < 0.0f)
        {
            EXPECT_FALSE(box->IsSleeping()) << c.name;
            continue;
        }
        // The island is put to sleep at the start of the step after the time ran out.
        EXPECT_GE(steps * kTestStep, c.sleepsAfter - 0.001f) << c.name;
        EXPECT_LE(steps * kTestStep, c.sleepsAfter + 2.5f * kTestStep) << c.name;
    }
}

// Five boxes stacked at rest drift by less than a millimetre before they sleep.
TEST(PhysicsStackingTest, BoxesStackedAtRestDoNotCreepBeforeTheySleep)
{
    PhysicsTestScene world;
    SetUpEngineWorld(world);
    const std::vector<Vector3f> positions = TowerOf(5);
    std::vector<PhysicsActor*> boxes;
    for (const Vector3f& position : positions)
        boxes.push_back(AddUnitBox(world, position));
    float largestDrift = 0.0f;
    int steps = 0;
    while (!AllSleeping(boxes) && steps < 250)
    {
        world.Step();
        ++steps;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const Vector3f moved = boxes[i]->GetGlobalPosition() - positions[i];
            largestDrift = std::max(largestDrift, std::sqrt(moved.x * moved.x + moved.z * moved.z));
        }
    }
    EXPECT_TRUE(AllSleeping(boxes));
    EXPECT_LT(largestDrift, 0.001f);
}

// Aligned stacks of four boxes on frictionless surfaces, nothing to stop a sideways slide: over
// 10 s their energy never rises by more than 1 %, and they sleep or stay where they stand, also
// when they may never sleep.
TEST(PhysicsStackingTest, FrictionlessStacksGainNoEnergy)
{
    for (const bool maySleep : {true, false})
    {
        PhysicsTestScene world;
        if (!maySleep)
        {
            world.sdk->SetParameter(kPhysicsDefaultSleepLinearVelocitySquared, 0.0f);
            world.sdk->SetParameter(kPhysicsDefaultSleepAngularVelocitySquared, 0.0f);
        }
        PhysicsMaterial* ice = world.scene->CreateMaterial(PhysicsMaterialDesc());
        SetUpEngineWorld(world, ice->GetMaterialIndex());
        const std::vector<Vector3f> positions = TowerOf(4);
        std::vector<PhysicsActor*> boxes;
        for (const Vector3f& position : positions)
            boxes.push_back(AddUnitBox(world, position, ice->GetMaterialIndex()));
        const double startEnergy = TotalEnergy(boxes);
        double mostEnergy = startEnergy;
        for (int step = 0; step < 500; ++step)
        {
            world.Step();
            mostEnergy = std::max(mostEnergy, TotalEnergy(boxes));
        }
        EXPECT_LE(mostEnergy, startEnergy * 1.01) << (maySleep ? "may sleep" : "never sleeps");
        if (maySleep)
        {
            EXPECT_TRUE(AllSleeping(boxes));
            continue;
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_LT(Magnitude(boxes[i]->GetGlobalPosition() - positions[i]), 0.05f) << "box " << i;
    }
}
