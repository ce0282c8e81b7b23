// A chain of 100 balls, each hinged to the one before by a HingeJoint component and the first to
// the world, swinging under gravity: milliseconds per fixed step of 0.02 s through the physics
// manager's FixedStep (the layer's joints, the write-back into Transforms, the report dispatch),
// against the same chain built in Bullet directly on the same six-degree-of-freedom spring
// constraints with the manager's solver iteration count.

#include <cstdlib>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/Dynamics/PhysicsBenchEngine.h"
#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// The smoke run in the test suite takes a short chain a few steps.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kLinks = kSmoke ? 5 : 100;
const int kSteps = kSmoke ? 5 : 300;
const float kStep = 0.02f;
const float kLinkLength = 0.5f;
const float kRadius = 0.1f;

void BM_HingeChainThroughHingeJoints(benchmark::State& state)
{
    StartPhysicsBenchEngineOnce();
    std::vector<GameObject*> links;
    Rigidbody* previous = nullptr;
    for (int i = 0; i < kLinks; ++i)
    {
        GameObject* link = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = AddComponent<Transform>(*link);
        transform->SetPosition(HingeChainLinkPosition(i, kLinkLength));
        AddComponent<SphereCollider>(*link)->SetRadius(kRadius);
        Rigidbody* body = AddComponent<Rigidbody>(*link);
        HingeJoint* hinge = AddComponent<HingeJoint>(*link);
        hinge->SetAnchor(Vector3f(-kLinkLength, 0.0f, 0.0f));
        hinge->SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
        hinge->SetConnectedBody(previous != nullptr ? previous->GetInstanceID() : 0);
        link->Activate();
        links.push_back(link);
        previous = body;
    }
    PhysicsManager* manager = GetPhysicsManager();
    for (auto _ : state)
        manager->FixedStep();
    state.counters["joints"] = GetPhysicsScene()->GetJointCount();
    for (auto it = links.rbegin(); it != links.rend(); ++it)
        DestroyObjectImmediate(*it);
}

void BM_HingeChainInBulletDirectly(benchmark::State& state)
{
    StartPhysicsBenchEngineOnce();
    BulletHingeChain chain(kLinks, kLinkLength, kRadius, GetPhysicsManager()->GetSolverIterationCount());
    for (auto _ : state)
        chain.Step(kStep);
}
} // namespace

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_HingeChainInBulletDirectly", &BM_HingeChainInBulletDirectly),
                       std::make_pair("BM_HingeChainThroughHingeJoints", &BM_HingeChainThroughHingeJoints)})
        benchmark::RegisterBenchmark(entry.first, entry.second)->Iterations(kSteps)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
