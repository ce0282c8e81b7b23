// Closest-hit raycasts in a scene of a thousand boxes (a 10 × 10 × 10 grid, boxes 1 wide and 3
// apart, half of them on bodies) from fixed pseudo-random origins in pseudo-random directions:
// through the layer's scene query against Bullet's own ray test over the same boxes. The
// difference is the layer's per-shape choice and hit conversion.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

namespace
{
// Both benchmarks fill a cubic grid with equal boxes, make the same list of rays and cast one ray
// per iteration, starting over at the end of the list. Neither steps its world, so the boxes stay
// where they were built. Each reports the share of rays that hit, which shows whether the two runs
// see the same geometry as well as how fast they are. With the environment variable set, the grid
// shrinks to 27 boxes and each of the 16 rays is cast once.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kSide = kSmoke ? 3 : 10;
const int kRays = kSmoke ? 16 : 4096;
const float kSpacing = 3.0f;

Vector3f GridPosition(int i)
{
    // x runs fastest, then z, then y. With a side of 10, box 123 has x index 3, y index 1 and z
    // index 2, so it stands at (9, 3, 6).
    return Vector3f((i % kSide) * kSpacing, (i / (kSide * kSide)) * kSpacing, ((i / kSide) % kSide) * kSpacing);
}

// The same rays for both runs: origins spread over the grid's box, directions over the sphere.
std::vector<PhysicsRay> MakeRays()
{
    // The fixed seed is what gives both benchmarks, and every repeated call within them, identical
    // rays.
    uint32_t seed = 12345u;
    auto next = [&seed]()
    {
        // The unsigned product wraps modulo 2^32 by definition. Dropping the low 8 bits leaves 24,
        // which a float holds exactly, so dividing by 2^24 gives a value from 0 up to but not
        // including 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const float extent = kSide * kSpacing;
    std::vector<PhysicsRay> rays;
    for (int i = 0; i < kRays; ++i)
    {
        const Vector3f origin(next() * extent, next() * extent, next() * extent);
        Vector3f direction(next() - 0.5f, next() - 0.5f, next() - 0.5f);
        const float length =
            std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        // A zero vector has no direction and would divide by zero, so it is replaced by the x
        // axis.
        direction = length > 0.0f ? direction * (1.0f / length) : Vector3f(1.0f, 0.0f, 0.0f);
        rays.push_back(PhysicsRay(origin, direction));
    }
    return rays;
}

// Origins lie in a cube of side 30, whose diagonal is about 52, so a ray of 100 leaves the grid
// from any origin and in any direction.
const float kRayLength = 100.0f;

void BM_RaycastThroughLayer(benchmark::State& state)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsSceneDesc sceneDesc;
    PhysicsScene* scene = sdk->CreateScene(sceneDesc);
    PhysicsShapeDesc shape;
    shape.dimensions = Vector3f(0.5f, 0.5f, 0.5f);
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(0.17f, 0.17f, 0.17f);
    body.flags |= kPhysicsBodyDisableGravity;
    for (int i = 0; i < kSide * kSide * kSide; ++i)
    {
        PhysicsActorDesc actor;
        actor.globalPose.position = GridPosition(i);
        // Odd boxes get the body and even ones none: 500 of each in the full grid. The Bullet run
        // makes the same split with masses 1 and 0.
        actor.body = (i % 2) != 0 ? &body : nullptr;
        actor.shapes.push_back(&shape);
        scene->CreateActor(actor);
    }
    const std::vector<PhysicsRay> rays = MakeRays();
    size_t next = 0;
    uint64_t hits = 0;
    for (auto _ : state)
    {
        PhysicsRaycastHit hit;
        if (scene->RaycastClosestShape(rays[next], kPhysicsAllShapes, hit, kPhysicsAllGroups, kRayLength) != nullptr)
            ++hits;
        // The index wraps because the library chooses the iteration count in a full run, and it
        // may exceed the 4096 rays.
        next = (next + 1) % rays.size();
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    // Counts of iterations can differ between the two runs, so their shares can differ slightly
    // when the last pass over the rays is partial.
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_RaycastInBulletDirectly(benchmark::State& state)
{
    BulletBenchWorld bulletWorld;
    btDiscreteDynamicsWorld& world = bulletWorld.World();
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kSide * kSide * kSide; ++i)
    {
        const Vector3f p = GridPosition(i);
        const btScalar mass = (i % 2) != 0 ? 1.0f : 0.0f;
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &boxShape, btVector3(0.17f, 0.17f, 0.17f));
        info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
    }
    const std::vector<PhysicsRay> rays = MakeRays();
    size_t next = 0;
    uint64_t hits = 0;
    for (auto _ : state)
    {
        const PhysicsRay& ray = rays[next];
        const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
        // Bullet takes end points instead of a direction and a length, so this conversion is part
        // of the timed work.
        const btVector3 to = from + btVector3(ray.direction.x, ray.direction.y, ray.direction.z) * kRayLength;
        btCollisionWorld::ClosestRayResultCallback result(from, to);
        world.rayTest(from, to, result);
        if (result.hasHit())
            ++hits;
        next = (next + 1) % rays.size();
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    // The world holds plain pointers to these bodies, and they are destroyed before it, so each
    // has to be removed first.
    for (auto& rigidBody : bodies)
        world.removeRigidBody(rigidBody.get());
}
} // namespace

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_RaycastInBulletDirectly", &BM_RaycastInBulletDirectly),
                       std::make_pair("BM_RaycastThroughLayer", &BM_RaycastThroughLayer)})
    {
        benchmark::internal::Benchmark* benchmark = benchmark::RegisterBenchmark(entry.first, entry.second);
        // A full run leaves the iteration count to the library; the smoke run fixes it at one pass
        // over the rays.
        if (kSmoke)
            benchmark->Iterations(kRays);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
