// A thousand unit boxes dropped from a 10 × 10 × 10 grid into a pile on a floor, 300 steps of
// 0.02 s: through a layer scene (the filter, the material callback, the contact and trigger
// trackers), once with no reports asked for and once with start, touch and end asked for every
// pair; against the same pile built in Bullet directly. The difference is the layer's bookkeeping.
// Then the tumbled pile: a thousand boxes turned and shifted a little each, dropped 1.5 m apart
// onto friction 1, 500 steps, at 10 solver iterations and at the engine's 6, in the layer and in
// Bullet driven directly with the same iteration count: what a settling heap costs a step, and how
// many boxes sleep at the end.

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
// The grid is a cube, so the count is the side's third power: 1000 boxes, or 27 in the smoke run.
const int kSide = kSmoke ? 3 : 10;
// Each iteration is one step of the same pile, so the time per iteration averages the fall, the
// impact and the settling. Another count would measure a different mix; 300 steps are 6 s of
// simulated time.
const int kSteps = kSmoke ? 5 : 300;
const float kStep = 0.02f;
const float kSpacing = 1.2f;

Vector3f GridPosition(int i)
{
    // Boxes 1 wide stand 1.2 apart, so they start 0.2 clear of each other, and the lowest layer
    // starts with its underside 0.5 above the floor. Box 123 of the full grid stands at (3.6, 2.2,
    // 2.4).
    return Vector3f((i % kSide) * kSpacing, 1.0f + (i / (kSide * kSide)) * kSpacing, ((i / kSide) % kSide) * kSpacing);
}

class CountingContactReport : public PhysicsContactReport
{
public:
    // The event flags are ignored, so points from start, touch and end notifications all go into
    // one sum.
    void OnContactNotify(const PhysicsContactPair& pair, uint32_t) override { points += pair.pointCount; }
    uint64_t points = 0;
};

// A scene under earth's gravity whose default material has the friction given.
PhysicsScene* CreatePileScene(PhysicsSDK& sdk, float friction)
{
    PhysicsSceneDesc sceneDesc;
    sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    sceneDesc.timestepMethod = kPhysicsTimestepVariable;
    // Well above the 0.02 that each benchmark passes to Simulate.
    sceneDesc.maxTimestep = 1.0f;
    PhysicsScene* scene = sdk.CreateScene(sceneDesc);
    PhysicsMaterialDesc material;
    material.dynamicFriction = friction;
    material.staticFriction = friction;
    // No shape in these piles names a material, so changing the default one sets the friction of
    // floor and boxes together. It has to happen through the scene, since the material belongs to
    // it.
    scene->GetMaterialFromIndex(0)->LoadFromDesc(material);
    return scene;
}

void RunPileInLayer(benchmark::State& state, bool reports)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsScene* scene = CreatePileScene(*sdk, 0.6f);
    CountingContactReport report;
    scene->SetUserContactReport(&report);
    // The floor and the boxes all join group 2, so this single pair covers box against box and box
    // against floor. The report object is installed in both variants and only the flags differ,
    // which keeps the comparison down to the cost of reporting.
    scene->SetActorGroupPairFlags(2, 2, reports ? kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnTouch | kPhysicsNotifyOnEndTouch : 0);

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
    // The timer starts with this loop, so creating the thousand actors above is not measured.
    for (auto _ : state)
    {
        scene->Simulate(kStep);
        scene->FetchResults();
    }
    // Dividing by kSteps is right only because main registers this benchmark with exactly that
    // many iterations; change the two together.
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
    // For a unit box of mass 1 this gives 1/12 × (1 + 1), about 0.167 about each axis.
    boxShape.calculateLocalInertia(1.0f, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    bodies.emplace_back(new btRigidBody(0.0f, nullptr, &floorShape));
    // The floor is built without a start transform, so its pose is set here, before it is added,
    // and Bullet takes it in at its final place. Its top lies at -0.5 + 0.5 = 0, as in the layer
    // scene.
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
    // Removal comes after the timed loop and before the bodies are destroyed, since the world
    // still points to them.
    for (auto& rigidBody : bodies)
        world.removeRigidBody(rigidBody.get());
}
// Box i of the tumbled pile: layer i / 100, row (i / 10) % 10, column i % 10, 1.5 m apart, shifted
// up to a quarter metre and turned up to 30 degrees about two axes by integer formulas.
PhysicsPose TumbledPose(int i)
{
    const int layer = i / 100;
    const int row = (i / 10) % 10;
    const int column = i % 10;
    // The remainder runs from 0 to 10, so the shift runs from -0.25 to 0.25. Box 1 gives 37 % 11 =
    // 4 and a shift of (0.4 - 0.5) × 0.5 = -0.05. Integer formulas make the heap the same in each
    // run, with no random state to carry.
    const float shiftX = (((i * 37) % 11) / 10.0f - 0.5f) * 0.5f;
    const float shiftZ = (((i * 53) % 13) / 12.0f - 0.5f) * 0.5f;
    const float degrees = 3.14159265f / 180.0f;
    btQuaternion turn;
    // The arguments are the angles about z, y and x in that order. The turns about z and x lie
    // between -30 and 30 degrees, and the one about y between 0 and 90. Box 1 gets -7, 29 and -13
    // degrees.
    turn.setEulerZYX((((i * 23) % 61) - 30) * degrees, ((i * 29) % 91) * degrees, (((i * 17) % 61) - 30) * degrees);
    // Subtracting 4.5 centres the ten columns and ten rows on the origin, from -6.75 to 6.75
    // before the shift. Both tumbled benchmarks take their poses from here, so they start from the
    // same heap.
    return PhysicsPose(Vector3f((column - 4.5f) * 1.5f + shiftX, 2.0f + layer * 1.5f, (row - 4.5f) * 1.5f + shiftZ),
                       Quaternionf(turn.x(), turn.y(), turn.z(), turn.w()));
}

// At 0.02 s a step, the full run covers 10 s, which gives the heap time to settle before the
// sleepers are counted.
const int kTumbledSteps = kSmoke ? 5 : 500;
// This count does not follow kSide. The smoke run's 27 boxes all fall in layer 0, as a layer holds
// 100, so they start as three partial rows rather than a cube.
int TumbledCount()
{
    return kSmoke ? 27 : 1000;
}

void BM_TumbledPileInLayerScene(benchmark::State& state)
{
    // The value comes from the Arg calls in main, 10 or 6.
    const uint32_t iterations = static_cast<uint32_t>(state.range(0));
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsScene* scene = CreatePileScene(*sdk, 1.0f);

    PhysicsShapeDesc floorShape;
    floorShape.dimensions = Vector3f(50.0f, 1.0f, 50.0f);
    PhysicsActorDesc floorDesc;
    floorDesc.globalPose.position = Vector3f(0.0f, -1.0f, 0.0f);
    floorDesc.shapes.push_back(&floorShape);
    scene->CreateActor(floorDesc);

    PhysicsShapeDesc boxShape;
    boxShape.dimensions = Vector3f(0.5f, 0.5f, 0.5f);
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1, 1, 1);
    // The layer takes the count on each body, while Bullet has one for the whole world. Giving
    // every box the same number makes the two runs comparable.
    body.solverIterationCount = iterations;
    body.angularDamping = 0.05f;
    std::vector<PhysicsActor*> boxes;
    for (int i = 0; i < TumbledCount(); ++i)
    {
        PhysicsActorDesc desc;
        desc.globalPose = TumbledPose(i);
        desc.body = &body;
        desc.shapes.push_back(&boxShape);
        boxes.push_back(scene->CreateActor(desc));
        boxes.back()->UpdateMassFromShapes(0.0f, 1.0f);
    }
    for (auto _ : state)
    {
        scene->Simulate(kStep);
        scene->FetchResults();
    }
    // The end state is read after the timed loop, so these queries add nothing to the step time.
    int sleeping = 0;
    double heights = 0.0;
    for (const PhysicsActor* box : boxes)
    {
        sleeping += box->IsSleeping() ? 1 : 0;
        heights += box->GetGlobalPosition().y;
    }
    state.counters["sleeping"] = sleeping;
    // The mean height tells how far the heap has collapsed: a box lying flat on the floor has its
    // centre at 0.5, so a value well below that would mean boxes sunk into the floor or fallen
    // past its edge.
    state.counters["mean y"] = heights / boxes.size();
}

void BM_TumbledPileInBulletDirectly(benchmark::State& state)
{
    BulletBenchWorld bulletWorld;
    btDiscreteDynamicsWorld& world = bulletWorld.World();
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    world.getSolverInfo().m_numIterations = static_cast<int>(state.range(0));
    btBoxShape floorShape(btVector3(50.0f, 1.0f, 50.0f));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    bodies.emplace_back(new btRigidBody(0.0f, nullptr, &floorShape));
    bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -1.0f, 0.0f)));
    // Bullet by default multiplies the frictions of the two bodies in contact, and with 1 on both
    // sides the product stays 1.
    bodies.back()->setFriction(1.0f);
    world.addRigidBody(bodies.back().get());
    for (int i = 0; i < TumbledCount(); ++i)
    {
        const PhysicsPose pose = TumbledPose(i);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
        info.m_startWorldTransform =
            btTransform(btQuaternion(pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w),
                        btVector3(pose.position.x, pose.position.y, pose.position.z));
        info.m_friction = 1.0f;
        info.m_angularDamping = 0.05f;
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.14f;
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
    }
    for (auto _ : state)
        world.stepSimulation(kStep, 0);
    int sleeping = 0;
    // Index 0 is the floor, added before the boxes, so the count starts at 1.
    for (size_t i = 1; i < bodies.size(); ++i)
        sleeping += bodies[i]->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
    state.counters["sleeping"] = sleeping;
    // As in the grid pile, the bodies leave the world before their owners destroy them.
    for (auto& rigidBody : bodies)
        world.removeRigidBody(rigidBody.get());
}
} // namespace

int main(int argc, char** argv)
{
    // A fixed iteration count also stops the library from searching for one, so each pile is
    // simulated for exactly kSteps steps.
    for (auto entry : {std::make_pair("BM_PileInBulletDirectly", &BM_PileInBulletDirectly),
                       std::make_pair("BM_PileInLayerScene", &BM_PileInLayerScene),
                       std::make_pair("BM_PileInLayerSceneWithTouchReports", &BM_PileInLayerSceneWithTouchReports)})
        benchmark::RegisterBenchmark(entry.first, entry.second)->Iterations(kSteps)->Unit(benchmark::kMillisecond);
    for (auto entry : {std::make_pair("BM_TumbledPileInBulletDirectly", &BM_TumbledPileInBulletDirectly),
                       std::make_pair("BM_TumbledPileInLayerScene", &BM_TumbledPileInLayerScene)})
    {
        // Each Arg makes a separate benchmark that builds its own heap, so the run with 6
        // iterations does not start from the heap that 10 iterations left behind.
        benchmark::RegisterBenchmark(entry.first, entry.second)
            ->ArgName("iterations")
            ->Arg(10)
            ->Arg(6)
            ->Iterations(kTumbledSteps)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
