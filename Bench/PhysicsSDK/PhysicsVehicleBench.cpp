// A hundred four-wheeled vehicles (100 kg boxes on the layer's wheels, motor torque on, 6 apart)
// driving on a ground plane: milliseconds per scene step, against the same 100 boxes without wheels
// resting on the ground. The difference is the wheels' suspension rays and tyre impulses.

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "External/PhysicsSDK/PhysicsWheelShape.h"

namespace
{
// Builds a physics world with or without wheels on its boxes and times fixed steps of it. main
// registers two benchmark functions that differ only in the flag they pass to Run, which
// constructs a World before its timed loop and lets it go afterwards. The world carries its state
// from one step to the next, so a run follows one continuous simulation. The smoke setting is read
// once at start-up and has to stay declared before the vehicle count, which is initialised from
// it.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kVehicles = kSmoke ? 2 : 100;

struct World
{
    std::unique_ptr<PhysicsSDK> sdk;
    PhysicsScene* scene = nullptr;
    std::vector<PhysicsActor*> bodies;
    std::vector<PhysicsWheelShape*> wheels;

    explicit World(bool withWheels)
    {
        sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
        PhysicsSceneDesc sceneDesc;
        sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
        scene = sdk->CreateScene(sceneDesc);
        PhysicsShapeDesc ground;
        // Dimensions are half extents: centred at y = -0.5 with half height 0.5, the ground's top
        // face lies at y = 0.
        ground.dimensions = Vector3f(500.0f, 0.5f, 500.0f);
        PhysicsActorDesc groundActor;
        groundActor.globalPose.position = Vector3f(0.0f, -0.5f, 0.0f);
        // Descriptors are linked by address, so the shape must outlive the CreateActor call that
        // reads it.
        groundActor.shapes.push_back(&ground);
        scene->CreateActor(groundActor);

        PhysicsShapeDesc box;
        box.dimensions = Vector3f(1.0f, 0.25f, 2.0f);
        PhysicsBodyDesc body;
        body.mass = 100.0f;
        // Moments of a solid 100 kg box of 2 x 0.5 x 4: about x, 100 / 12 * (0.5² + 4²) = 135.
        // Recompute them if the mass or dimensions change.
        body.massSpaceInertia = Vector3f(135.0f, 166.0f, 35.0f);
        const Vector3f corners[4] = {Vector3f(-0.9f, -0.3f, 1.5f), Vector3f(0.9f, -0.3f, 1.5f),
                                     Vector3f(-0.9f, -0.3f, -1.5f), Vector3f(0.9f, -0.3f, -1.5f)};
        for (int i = 0; i < kVehicles; ++i)
        {
            PhysicsActorDesc actor;
            // Ten to a row: vehicle 37 stands at x = 42, z = 24. With wheels the mounts start at
            // 0.95 - 0.3 = 0.65, less than radius plus travel (0.7), so the ground is within reach
            // at once; without them 0.25 puts the box's underside on the ground.
            actor.globalPose.position =
                Vector3f((i % 10) * 6.0f, withWheels ? 0.95f : 0.25f, (i / 10) * 8.0f);
            actor.body = &body;
            actor.shapes.push_back(&box);
            PhysicsActor* created = scene->CreateActor(actor);
            bodies.push_back(created);
            if (!withWheels)
                continue;
            for (const Vector3f& corner : corners)
            {
                PhysicsWheelShapeDesc wheel;
                wheel.localPose.position = corner;
                wheel.radius = 0.4f;
                wheel.suspensionTravel = 0.3f;
                wheel.suspension.spring = 5000.0f;
                wheel.suspension.damper = 600.0f;
                wheel.longitudalTireForceFunction = {1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};
                wheel.lateralTireForceFunction = {1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};
                wheel.inverseWheelMass = 1.0f / 20.0f;
                wheel.motorTorque = 20.0f;
                wheels.push_back(PhysicsWheelShape::Create(*created, wheel));
            }
        }
    }
    ~World()
    {
        // The destructor's body runs before the members are destroyed, so the wheels are released
        // while sdk still exists.
        for (PhysicsWheelShape* wheel : wheels)
            PhysicsWheelShape::Release(wheel);
    }
};

void Run(benchmark::State& state, bool withWheels)
{
    World world(withWheels);
    for (auto _ : state)
    {
        world.scene->Simulate(0.02f);
        world.scene->FetchResults();
    }
    // An item is one scene step, not one vehicle.
    state.SetItemsProcessed(state.iterations());
}

void BM_BodiesWithoutWheels(benchmark::State& state)
{
    Run(state, false);
}

void BM_FourWheeledVehicles(benchmark::State& state)
{
    Run(state, true);
}
} // namespace

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_BodiesWithoutWheels", &BM_BodiesWithoutWheels),
                       std::make_pair("BM_FourWheeledVehicles", &BM_FourWheeledVehicles)})
    {
        benchmark::internal::Benchmark* benchmark = benchmark::RegisterBenchmark(entry.first, entry.second);
        benchmark->Unit(benchmark::kMillisecond);
        // Without a fixed count the library repeats the loop until its minimum time is reached,
        // too long for a smoke run.
        if (kSmoke)
            benchmark->Iterations(4);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
