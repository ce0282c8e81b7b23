// A chain of 100 balls, each hinged to the one before and the first to the world, swinging under
// gravity: milliseconds per step of 0.02 s through a layer scene with the layer's revolute joints,
// against the same chain built in Bullet directly on the same six-degree-of-freedom spring
// constraints. The difference is the layer's per-step joint work (frames, break checks).

#include <cstdlib>
#include <memory>
#include <utility>

#include <benchmark/benchmark.h>

#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kLinks = kSmoke ? 5 : 100;
const int kSteps = kSmoke ? 5 : 300;
const float kStep = 0.02f;
const float kLinkLength = 0.5f;
const float kRadius = 0.1f;

void BM_HingeChainInLayerScene(benchmark::State& state)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsSceneDesc sceneDesc;
    sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    sceneDesc.timestepMethod = kPhysicsTimestepVariable;
    PhysicsScene* scene = sdk->CreateScene(sceneDesc);
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeSphere;
    shape.radius = kRadius;
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(0.004f, 0.004f, 0.004f);
    PhysicsActor* previous = nullptr;
    for (int i = 0; i < kLinks; ++i)
    {
        const Vector3f position = HingeChainLinkPosition(i, kLinkLength);
        PhysicsActorDesc actor;
        actor.globalPose.position = position;
        actor.body = &body;
        actor.shapes.push_back(&shape);
        PhysicsActor* link = scene->CreateActor(actor);
        PhysicsRevoluteJointDesc hinge;
        hinge.actor[0] = link;
        hinge.actor[1] = previous;
        hinge.localAnchor[0] = Vector3f(-kLinkLength, 0.0f, 0.0f);
        hinge.localAnchor[1] = previous != nullptr ? Vector3f() : position - Vector3f(kLinkLength, 0.0f, 0.0f);
        scene->CreateJoint(hinge);
        previous = link;
    }
    for (auto _ : state)
    {
        scene->Simulate(kStep);
        scene->FetchResults();
    }
    state.counters["joints"] = scene->GetJointCount();
}

void BM_HingeChainInBulletDirectly(benchmark::State& state)
{
    // The layer asks for the most iterations any body wants: 4 by default.
    BulletHingeChain chain(kLinks, kLinkLength, kRadius, 4);
    for (auto _ : state)
        chain.Step(kStep);
}
} // namespace

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_HingeChainInBulletDirectly", &BM_HingeChainInBulletDirectly),
                       std::make_pair("BM_HingeChainInLayerScene", &BM_HingeChainInLayerScene)})
        benchmark::RegisterBenchmark(entry.first, entry.second)->Iterations(kSteps)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
