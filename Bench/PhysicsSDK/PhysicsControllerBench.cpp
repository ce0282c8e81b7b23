// A hundred character controllers walking across a field of low steps (0.2 high, 2 apart, 40
// rows), one Move each and one scene step per frame: milliseconds per frame through the layer's
// controllers, against a hundred plain capsule sweeps a frame (the same capsules and motions)
// through Bullet directly. The difference is the controller's three passes, its slides and the
// kinematic actors' step.

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsCapsuleController.h"
#include "External/PhysicsSDK/PhysicsControllerManager.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

namespace
{
// Two benchmarks build the same ground and rows of steps, then move a line of upright capsules by
// one fixed motion per frame. The layer run lets its controllers resolve each motion, updates
// their manager and steps the scene. The Bullet run sweeps a capsule per position, advances it to
// the first hit and steps the world. Start positions, step positions and motion come from shared
// constants, so a change to them reaches both runs. With the environment variable set, to any
// value, both shrink to 4 capsules and 4 iterations.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kControllers = kSmoke ? 4 : 100;
const int kRows = 40;
const float kRadius = 0.3f;
const float kCylinder = 1.4f;
const Vector3f kMotion(0.0f, -0.1f, 0.08f);

// A step's centre and half size: rows across the walk, every other one raised 0.2.
Vector3f StepCentre(int row)
{
    // Rows repeat every 4 in z and are 2 deep, which leaves 2 of bare ground between them: row 0
    // covers z from 1 to 3, row 1 from 5 to 7, and row 39 ends at 159. With a half height of 0.1
    // the top lies at 0.2, under the controllers' step offset of 0.3.
    return Vector3f(0.0f, 0.1f, 2.0f + row * 4.0f);
}
// The half width follows the number of controllers: 100 of them stand from x = -50 to 49, and the
// steps reach from -52 to 52.
const Vector3f kStepHalfSize(kControllers * 0.5f + 2.0f, 0.1f, 1.0f);

Vector3f StartPosition(int i)
{
    // The centre height is 0.7 + 0.3 + 0.08 = 1.08, so the capsule's lowest point starts 0.08
    // above the ground, the same figure as the controllers' skin width. Neighbours are 1 apart
    // with radius 0.3, which leaves 0.4 between them.
    return Vector3f((i - kControllers * 0.5f) * 1.0f, kCylinder * 0.5f + kRadius + 0.08f, 0.0f);
}

void BM_ControllersWalkingSteps(benchmark::State& state)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsSceneDesc sceneDesc;
    sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    PhysicsScene* scene = sdk->CreateScene(sceneDesc);
    PhysicsShapeDesc ground;
    ground.dimensions = Vector3f(200.0f, 0.5f, 400.0f);
    PhysicsActorDesc groundActor;
    groundActor.globalPose.position = Vector3f(0.0f, -0.5f, 0.0f);
    groundActor.shapes.push_back(&ground);
    scene->CreateActor(groundActor);
    PhysicsShapeDesc step;
    step.dimensions = kStepHalfSize;
    for (int row = 0; row < kRows; ++row)
    {
        PhysicsActorDesc actor;
        actor.globalPose.position = StepCentre(row);
        actor.shapes.push_back(&step);
        scene->CreateActor(actor);
    }
    PhysicsControllerManager manager;
    std::vector<PhysicsCapsuleController*> controllers;
    PhysicsCapsuleControllerDesc desc;
    desc.radius = kRadius;
    desc.height = kCylinder;
    desc.skinWidth = 0.08f;
    desc.stepOffset = 0.3f;
    for (int i = 0; i < kControllers; ++i)
    {
        desc.position = StartPosition(i);
        controllers.push_back(manager.CreateController(*scene, desc));
    }
    int frame = 0;
    for (auto _ : state)
    {
        // Back to the start before the field ends, outside the timing.
        if (++frame % 1000 == 0)
        {
            // At 0.08 forward a frame, 999 moves cover about 80 in z, well inside the 159 that the
            // rows span. A larger motion or fewer rows needs this interval checked again, here and
            // in the Bullet run.
            state.PauseTiming();
            for (int i = 0; i < kControllers; ++i)
                controllers[i]->SetPosition(StartPosition(i));
            state.ResumeTiming();
        }
        for (PhysicsCapsuleController* controller : controllers)
            benchmark::DoNotOptimize(controller->Move(kMotion, kPhysicsAllGroups, 0.0f));
        manager.UpdateControllers();
        scene->Simulate(0.02f);
        scene->FetchResults();
    }
    // One item is one frame of all the controllers, not one Move.
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainCapsuleSweepsInBullet(benchmark::State& state)
{
    BulletBenchWorld bulletWorld;
    btDiscreteDynamicsWorld& world = bulletWorld.World();
    btBoxShape groundShape(btVector3(200.0f, 0.5f, 400.0f));
    btBoxShape stepShape(btVector3(kStepHalfSize.x, kStepHalfSize.y, kStepHalfSize.z));
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    auto addStatic = [&](btCollisionShape* shape, const Vector3f& position)
    {
        // Zero mass makes the body static in Bullet, and with no motion state it takes its pose
        // from the start transform set next.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
        info.m_startWorldTransform =
            btTransform(btQuaternion::getIdentity(), btVector3(position.x, position.y, position.z));
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
    };
    addStatic(&groundShape, Vector3f(0.0f, -0.5f, 0.0f));
    for (int row = 0; row < kRows; ++row)
        addStatic(&stepShape, StepCentre(row));
    // Bullet's capsule height is the distance between the sphere centres, so the whole capsule is
    // 1.4 + 2 × 0.3 = 2 tall. It is not added to the world, so a sweep cannot hit another capsule.
    btCapsuleShape capsule(kRadius, kCylinder);
    std::vector<btVector3> positions;
    for (int i = 0; i < kControllers; ++i)
    {
        const Vector3f p = StartPosition(i);
        positions.push_back(btVector3(p.x, p.y, p.z));
    }
    const btVector3 motion(kMotion.x, kMotion.y, kMotion.z);
    int frame = 0;
    for (auto _ : state)
    {
        if (++frame % 1000 == 0)
        {
            state.PauseTiming();
            for (int i = 0; i < kControllers; ++i)
            {
                const Vector3f p = StartPosition(i);
                positions[i] = btVector3(p.x, p.y, p.z);
            }
            state.ResumeTiming();
        }
        for (btVector3& position : positions)
        {
            const btTransform from(btQuaternion::getIdentity(), position);
            const btTransform to(btQuaternion::getIdentity(), position + motion);
            btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
            world.convexSweepTest(&capsule, from, to, result);
            position += motion * (result.hasHit() ? result.m_closestHitFraction : btScalar(1));
        }
        // Zero substeps makes Bullet take one step of exactly the time given.
        world.stepSimulation(0.02f, 0);
    }
    state.SetItemsProcessed(state.iterations());
    // The bodies are destroyed before the world, being declared after it, so they must leave it
    // first or it would keep dangling pointers.
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
}
} // namespace

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_PlainCapsuleSweepsInBullet", &BM_PlainCapsuleSweepsInBullet),
                       std::make_pair("BM_ControllersWalkingSteps", &BM_ControllersWalkingSteps)})
    {
        // The variable hides the namespace of the same name, yet the qualified names still work
        // because lookup before :: ignores variables.
        benchmark::internal::Benchmark* benchmark = benchmark::RegisterBenchmark(entry.first, entry.second);
        benchmark->Unit(benchmark::kMillisecond);
        if (kSmoke)
            benchmark->Iterations(4);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
