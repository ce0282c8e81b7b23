// A thousand unit boxes dropped from a 10 × 10 × 10 grid into a pile on a floor, 300 steps of
// 0.02 s: through a layer scene (the filter, the material callback, the contact and trigger
// trackers), once with no reports asked for and once with start, touch and end asked for every
// pair; against the same pile built in Bullet directly. The difference is the layer's bookkeeping.

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsReports.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

namespace
{
// The smoke run in the test suite takes a small pile a few steps.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kSide = kSmoke ? 3 : 10;
const int kSteps = kSmoke ? 5 : 300;
const float kStep = 0.02f;
const float kSpacing = 1.2f;

Vector3f GridPosition(int i)
{
    return Vector3f((i % kSide) * kSpacing, 1.0f + (i / (kSide * kSide)) * kSpacing, ((i / kSide) % kSide) * kSpacing);
}

class CountingContactReport : public PhysicsContactReport
{
public:
    void OnContactNotify(const PhysicsContactPair& pair, uint32_t) override { points += pair.pointCount; }
    uint64_t points = 0;
};

void RunPileInLayer(benchmark::State& state, bool reports)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsSceneDesc sceneDesc;
    sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    sceneDesc.timestepMethod = kPhysicsTimestepVariable;
    sceneDesc.maxTimestep = 1.0f;
    PhysicsScene* scene = sdk->CreateScene(sceneDesc);
    CountingContactReport report;
    scene->SetUserContactReport(&report);
    scene->SetActorGroupPairFlags(2, 2, reports ? kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnTouch | kPhysicsNotifyOnEndTouch : 0);
    PhysicsMaterialDesc material;
    material.dynamicFriction = 0.6f;
    material.staticFriction = 0.6f;
    scene->GetMaterialFromIndex(0)->LoadFromDesc(material);

    PhysicsShapeDesc floorShape;
    floorShape.dimensions = Vector3f(30.0f, 0.5f, 30.0f);
    PhysicsActorDesc floorDesc;
    floorDesc.globalPose.position = Vector3f(5.0f, -0.5f, 5.0f);
    floorDesc.group = 2;
    floorDesc.shapes.push_back(&floorShape);
    scene->CreateActor(floorDesc);

    PhysicsShapeDesc boxShape;
    boxShape.dimensions = Vector3f(0.5f, 0.5f, 0.5f);
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1, 1, 1);
    for (int i = 0; i < kSide * kSide * kSide; ++i)
    {
        PhysicsActorDesc desc;
        desc.globalPose.position = GridPosition(i);
        desc.body = &body;
        desc.group = 2;
        desc.shapes.push_back(&boxShape);
        scene->CreateActor(desc)->UpdateMassFromShapes(0.0f, 1.0f);
    }
    for (auto _ : state)
    {
        scene->Simulate(kStep);
        scene->FetchResults();
    }
    state.counters["reported points per step"] = static_cast<double>(report.points) / kSteps;
}

void BM_PileInLayerScene(benchmark::State& state)
{
    RunPileInLayer(state, false);
}

void BM_PileInLayerSceneWithTouchReports(benchmark::State& state)
{
    RunPileInLayer(state, true);
}

void BM_PileInBulletDirectly(benchmark::State& state)
{
    BulletBenchWorld bulletWorld;
    btDiscreteDynamicsWorld& world = bulletWorld.World();
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    btBoxShape floorShape(btVector3(30.0f, 0.5f, 30.0f));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    bodies.emplace_back(new btRigidBody(0.0f, nullptr, &floorShape));
    bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(5.0f, -0.5f, 5.0f)));
    bodies.back()->setFriction(0.6f);
    world.addRigidBody(bodies.back().get());
    for (int i = 0; i < kSide * kSide * kSide; ++i)
    {
        const Vector3f p = GridPosition(i);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
        info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
        info.m_friction = 0.6f;
        info.m_angularDamping = 0.05f;
        // The layer's default sleep velocities, so both piles fall asleep alike.
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.14f;
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
    }
    for (auto _ : state)
        world.stepSimulation(kStep, 0);
    for (auto& rigidBody : bodies)
        world.removeRigidBody(rigidBody.get());
}
} // namespace

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_PileInBulletDirectly", &BM_PileInBulletDirectly),
                       std::make_pair("BM_PileInLayerScene", &BM_PileInLayerScene),
                       std::make_pair("BM_PileInLayerSceneWithTouchReports", &BM_PileInLayerSceneWithTouchReports)})
        benchmark::RegisterBenchmark(entry.first, entry.second)->Iterations(kSteps)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
