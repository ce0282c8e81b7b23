// Raycasts per second in the 1,000-box scene (a 10 × 10 × 10 grid of unit boxes on a floor):
// through PhysicsManager::Raycast (the layer's closest-shape query, its per-shape filtering and
// the hit's conversion) against Bullet's own rayTest with a closest-hit callback on the same
// boxes. Each iteration casts one ray straight down onto the grid from a fixed cycle of points,
// so most rays hit a box and some pass between the boxes to the floor.

#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/Dynamics/PhysicsBenchEngine.h"
#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kSide = kSmoke ? 3 : 10;
const float kSpacing = 1.2f;
const int kRayCount = 97;
const float kRayLength = 100.0f;

Vector3f GridPosition(int i)
{
    return Vector3f((i % kSide) * kSpacing, 1.0f + (i / (kSide * kSide)) * kSpacing, ((i / kSide) % kSide) * kSpacing);
}

// Ray origins above the grid, spread over it by a fixed stride.
Vector3f RayOrigin(int i)
{
    const float extent = kSide * kSpacing;
    return Vector3f(static_cast<float>((i * 37) % kRayCount) / kRayCount * extent - 0.5f, 50.0f,
                    static_cast<float>((i * 61) % kRayCount) / kRayCount * extent - 0.5f);
}

GameObject* MakeStaticBox(const Vector3f& position, const Vector3f& size)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);
    transform->SetPosition(position);
    BoxCollider* box = static_cast<BoxCollider*>(CreateObjectOfClass(ClassID::BoxCollider));
    box->ResetToDefaults();
    box->SetSize(size);
    gameObject->AddComponentInternal(box);
    gameObject->Activate();
    return gameObject;
}

void BM_RaycastThroughPhysicsManager(benchmark::State& state)
{
    StartPhysicsBenchEngineOnce();
    PhysicsManager* manager = GetPhysicsManager();
    std::vector<GameObject*> objects;
    objects.push_back(MakeStaticBox(Vector3f(5.0f, -0.5f, 5.0f), Vector3f(60.0f, 1.0f, 60.0f)));
    for (int i = 0; i < kSide * kSide * kSide; ++i)
        objects.push_back(MakeStaticBox(GridPosition(i), Vector3f(1.0f, 1.0f, 1.0f)));
    // The layer builds its query structures on the first step.
    manager->FixedStep();
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        RaycastHit hit;
        hits += manager->Raycast(Ray(RayOrigin(i++ % kRayCount), Vector3f(0.0f, -1.0f, 0.0f)), kRayLength, hit, -1);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    for (GameObject* object : objects)
        DestroyObjectImmediate(object);
}

void BM_RaycastInBulletDirectly(benchmark::State& state)
{
    BulletBenchWorld bulletWorld;
    btDiscreteDynamicsWorld& world = bulletWorld.World();
    btBoxShape floorShape(btVector3(30.0f, 0.5f, 30.0f));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    objects.emplace_back(new btCollisionObject());
    objects.back()->setCollisionShape(&floorShape);
    objects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(5.0f, -0.5f, 5.0f)));
    world.addCollisionObject(objects.back().get());
    for (int i = 0; i < kSide * kSide * kSide; ++i)
    {
        const Vector3f p = GridPosition(i);
        objects.emplace_back(new btCollisionObject());
        objects.back()->setCollisionShape(&boxShape);
        objects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        world.addCollisionObject(objects.back().get());
    }
    world.updateAabbs();
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        const Vector3f o = RayOrigin(i++ % kRayCount);
        const btVector3 from(o.x, o.y, o.z), to(o.x, o.y - kRayLength, o.z);
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world.rayTest(from, to, callback);
        hits += callback.hasHit() ? 1 : 0;
        benchmark::DoNotOptimize(callback.m_hitPointWorld);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    for (auto& object : objects)
        world.removeCollisionObject(object.get());
}
} // namespace

BENCHMARK(BM_RaycastInBulletDirectly);
BENCHMARK(BM_RaycastThroughPhysicsManager);
BENCHMARK_MAIN();
