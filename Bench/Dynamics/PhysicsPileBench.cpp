// A thousand unit boxes dropped from a 10 × 10 × 10 grid into a pile on a floor, stepped 300 fixed
// steps of 0.02 s: through the physics manager's FixedStep (the layer, the write-back into
// Transforms and the report dispatch), against the same scene built in Bullet directly and
// stepped with stepSimulation(0.02, 0). Then the same pile with every box's game object hearing
// "OnCollisionStay" (a report per touching pair and step, a message per side) against reports off.

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/Dynamics/PhysicsBenchEngine.h"
#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// The smoke run in the test suite takes a small pile a few steps.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kSide = kSmoke ? 3 : 10;
const int kSteps = kSmoke ? 5 : 300;
const float kStep = 0.02f;
const float kSpacing = 1.2f;
// The physics manager's default sleep velocities, which the layer gives every body.
const float kSleepLinearVelocity = 0.15f;
const float kSleepAngularVelocity = 0.14f;

// Announces "OnCollisionStay" for its game object and counts what it hears.
class StayListener : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(StayListener, Component, 198)
public:
    StayListener(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    int GetSupportedMessageMask() override { return 0x1; }
    static int s_Heard;
};
int StayListener::s_Heard = 0;

void HearStay(Object*, int, const MessageArgument&)
{
    ++StayListener::s_Heard;
}

void RegisterStayListener()
{
    Object::RegisterClassLifecycleCallbacks(StayListener::kClassID, &StayListener::RegisterClass, nullptr, nullptr);
}

void RegisterHearStay()
{
    GameObject::RegisterMessageCallback(StayListener::kClassID, kCollisionStay, &HearStay,
                                        MessageArgument::kCollisionParameter);
}

void StartEngineOnce()
{
    PhysicsBenchExtras extras;
    extras.registerClasses = &RegisterStayListener;
    extras.registerMessageCallbacks = &RegisterHearStay;
    StartPhysicsBenchEngineOnce(extras);
}

Vector3f GridPosition(int i)
{
    return Vector3f((i % kSide) * kSpacing, 1.0f + (i / (kSide * kSide)) * kSpacing, ((i / kSide) % kSide) * kSpacing);
}

GameObject* MakeObject(const Vector3f& position, const Vector3f& size, bool body, bool listens)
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
    if (body)
    {
        Rigidbody* rigidbody = static_cast<Rigidbody*>(CreateObjectOfClass(ClassID::Rigidbody));
        rigidbody->ResetToDefaults();
        gameObject->AddComponentInternal(rigidbody);
    }
    if (listens)
        gameObject->AddComponentInternal(static_cast<Component*>(CreateObjectOfClass(StayListener::kClassID)));
    gameObject->Activate();
    return gameObject;
}

// listens: every box's game object hears "OnCollisionStay". layerOnly: the scene is stepped
// without the manager (no write-back, no dispatch), which tells the layer's share.
void RunPile(benchmark::State& state, bool listens, bool layerOnly)
{
    StartEngineOnce();
    PhysicsManager* manager = GetPhysicsManager();
    std::vector<GameObject*> objects;
    objects.push_back(MakeObject(Vector3f(5.0f, -0.5f, 5.0f), Vector3f(60.0f, 1.0f, 60.0f), false, false));
    for (int i = 0; i < kSide * kSide * kSide; ++i)
        objects.push_back(MakeObject(GridPosition(i), Vector3f(1.0f, 1.0f, 1.0f), true, listens));
    StayListener::s_Heard = 0;
    PhysicsScene* scene = GetPhysicsScene();
    for (auto _ : state)
    {
        if (layerOnly)
        {
            scene->Simulate(kStep);
            scene->FetchResults();
        }
        else
        {
            manager->FixedStep();
        }
    }
    state.counters["stay messages per step"] = static_cast<double>(StayListener::s_Heard) / kSteps;
    for (GameObject* object : objects)
        DestroyObjectImmediate(object);
}

void BM_PileThroughFixedStep(benchmark::State& state)
{
    RunPile(state, false, false);
}

void BM_PileThroughTheLayerAlone(benchmark::State& state)
{
    RunPile(state, false, true);
}

void BM_PileWithCollisionStayOnEveryBox(benchmark::State& state)
{
    RunPile(state, true, false);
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
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    btTransform floorPose(btQuaternion::getIdentity(), btVector3(5.0f, -0.5f, 5.0f));
    bodies.emplace_back(new btRigidBody(0.0f, nullptr, &floorShape));
    bodies.back()->setWorldTransform(floorPose);
    bodies.back()->setFriction(0.6f);
    world.addRigidBody(bodies.back().get());
    for (int i = 0; i < kSide * kSide * kSide; ++i)
    {
        const Vector3f p = GridPosition(i);
        motions.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, motions.back().get(), &boxShape, inertia);
        info.m_friction = 0.6f;
        info.m_angularDamping = 0.05f;
        // The layer's default sleep thresholds: with Bullet's own the boxes sleep later, and the
        // two piles would not be the same scene.
        info.m_linearSleepingThreshold = kSleepLinearVelocity;
        info.m_angularSleepingThreshold = kSleepAngularVelocity;
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
    }
    for (auto _ : state)
        world.stepSimulation(kStep, 0);
    for (auto& body : bodies)
        world.removeRigidBody(body.get());
}
} // namespace

QUARN_IMPLEMENT_OBJECT_CLASS(StayListener)

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_PileInBulletDirectly", &BM_PileInBulletDirectly),
                       std::make_pair("BM_PileThroughTheLayerAlone", &BM_PileThroughTheLayerAlone),
                       std::make_pair("BM_PileThroughFixedStep", &BM_PileThroughFixedStep),
                       std::make_pair("BM_PileWithCollisionStayOnEveryBox", &BM_PileWithCollisionStayOnEveryBox)})
        benchmark::RegisterBenchmark(entry.first, entry.second)->Iterations(kSteps)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
