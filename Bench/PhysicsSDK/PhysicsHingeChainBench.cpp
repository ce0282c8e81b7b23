// A chain of 100 balls, each hinged to the one before and the first to the world, swinging under
// gravity: milliseconds per step of 0.02 s through a layer scene with the layer's revolute joints,
// against the same chain built in Bullet directly on the same six-degree-of-freedom spring
// constraints. The difference is the layer's per-step joint work (frames, break checks).
//
// A chain of 100 balls held to each other by locked joints (the layer's locked D6 joints, a
// fixed joint's), hung from a ball joint at the world and let go 30° from the vertical, so it
// swings as one rod: milliseconds per step, and how far the rod bends (degrees between the first
// link's direction from the pivot and the tip's after the run), against the same chain on
// locked six-degree-of-freedom constraints in Bullet directly, at Bullet's iterations and at the
// eight times as many the layer allows.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/PhysicsSDK/BulletBenchWorld.h"
#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsD6Joint.h"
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

// A scene under earth's gravity stepped by the time given.
PhysicsScene* CreateFallingScene(PhysicsSDK& sdk)
{
    PhysicsSceneDesc sceneDesc;
    sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    sceneDesc.timestepMethod = kPhysicsTimestepVariable;
    return sdk.CreateScene(sceneDesc);
}

// Times one step of kStep and the fetch of its results, counting the scene's joints.
void MeasureSteps(benchmark::State& state, PhysicsScene& scene)
{
    for (auto _ : state)
    {
        scene.Simulate(kStep);
        scene.FetchResults();
    }
    state.counters["joints"] = scene.GetJointCount();
}

void BM_HingeChainInLayerScene(benchmark::State& state)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsScene* scene = CreateFallingScene(*sdk);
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
    MeasureSteps(state, *scene);
}

void BM_HingeChainInBulletDirectly(benchmark::State& state)
{
    // The layer asks for the most iterations any body wants: 4 by default.
    BulletHingeChain chain(kLinks, kLinkLength, kRadius, 4);
    for (auto _ : state)
        chain.Step(kStep);
}
const float kLockedLinkLength = 0.2f;
const float kSwingStart = 0.5235988f; // 30° from the vertical
const Vector3f kLockedPivot(0.0f, 30.0f, 0.0f);

Vector3f LockedChainLinkPosition(int i)
{
    const float reach = kLockedLinkLength * static_cast<float>(i + 1);
    return kLockedPivot + Vector3f(std::sin(kSwingStart), -std::cos(kSwingStart), 0.0f) * reach;
}

// Degrees between the first link's direction from the pivot and the tip's.
double BendDegrees(const Vector3f& first, const Vector3f& tip)
{
    const Vector3f a = first - kLockedPivot;
    const Vector3f b = tip - kLockedPivot;
    const double cosine = (a.x * b.x + a.y * b.y + a.z * b.z) / (std::sqrt(double(a.x * a.x + a.y * a.y + a.z * a.z)) *
                                                                 std::sqrt(double(b.x * b.x + b.y * b.y + b.z * b.z)));
    return std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180.0 / 3.14159265358979;
}

void BM_LockedChainInLayerScene(benchmark::State& state)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsScene* scene = CreateFallingScene(*sdk);
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeSphere;
    shape.radius = kRadius * 0.5f;
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(0.001f, 0.001f, 0.001f);
    std::vector<PhysicsActor*> links;
    for (int i = 0; i < kLinks; ++i)
    {
        const Vector3f position = LockedChainLinkPosition(i);
        PhysicsActorDesc actor;
        actor.globalPose.position = position;
        actor.body = &body;
        actor.shapes.push_back(&shape);
        PhysicsActor* link = scene->CreateActor(actor);
        PhysicsD6JointDesc joint;
        joint.actor[0] = link;
        joint.actor[1] = links.empty() ? nullptr : links.back();
        joint.localAnchor[1] = links.empty() ? kLockedPivot : (position - links.back()->GetGlobalPosition());
        joint.xMotion = joint.yMotion = joint.zMotion = kPhysicsD6MotionLocked;
        if (!links.empty())
            joint.swing1Motion = joint.swing2Motion = joint.twistMotion = kPhysicsD6MotionLocked;
        scene->CreateJoint(joint);
        links.push_back(link);
    }
    MeasureSteps(state, *scene);
    state.counters["bendDegrees"] = BendDegrees(links.front()->GetGlobalPosition(), links.back()->GetGlobalPosition());
}

// The same chain on Bullet's constraints, all six motions locked but the first joint's turns.
class BulletLockedChain : public BulletBallChain
{
public:
    BulletLockedChain(int solverIterations) : BulletBallChain(kRadius * 0.5f)
    {
        btDiscreteDynamicsWorld& world = m_World.World();
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = solverIterations;
        const btVector3 inertia(0.001f, 0.001f, 0.001f);
        for (int i = 0; i < kLinks; ++i)
        {
            const Vector3f p = LockedChainLinkPosition(i);
            btRigidBody& link = AddBall(p, inertia);
            btRigidBody& other = i > 0 ? *m_Bodies[i - 1] : btTypedConstraint::getFixedBody();
            const Vector3f otherAnchor = i > 0 ? p - LockedChainLinkPosition(i - 1) : kLockedPivot;
            m_Joints.emplace_back(new btGeneric6DofSpring2Constraint(
                link, other, btTransform::getIdentity(),
                btTransform(btQuaternion::getIdentity(), btVector3(otherAnchor.x, otherAnchor.y, otherAnchor.z))));
            for (int axis = 0; axis < 6; ++axis)
                m_Joints.back()->setLimit(axis, 0, 0);
            if (i == 0)
            {
                for (int axis = 3; axis < 6; ++axis)
                    m_Joints.back()->setLimit(axis, 1, -1);
            }
            world.addConstraint(m_Joints.back().get(), true);
        }
    }
    double Bend() const
    {
        const btVector3& first = m_Bodies.front()->getCenterOfMassPosition();
        const btVector3& tip = m_Bodies.back()->getCenterOfMassPosition();
        return BendDegrees(Vector3f(first.x(), first.y(), first.z()), Vector3f(tip.x(), tip.y(), tip.z()));
    }
};

void BM_LockedChainInBulletDirectly(benchmark::State& state)
{
    BulletLockedChain chain(static_cast<int>(state.range(0)));
    for (auto _ : state)
        chain.Step(kStep);
    state.counters["bendDegrees"] = chain.Bend();
}
} // namespace

int main(int argc, char** argv)
{
    for (auto entry : {std::make_pair("BM_HingeChainInBulletDirectly", &BM_HingeChainInBulletDirectly),
                       std::make_pair("BM_HingeChainInLayerScene", &BM_HingeChainInLayerScene)})
        benchmark::RegisterBenchmark(entry.first, entry.second)->Iterations(kSteps)->Unit(benchmark::kMillisecond);
    // The layer's default: 4 iterations a body, up to eight times as many in Bullet.
    benchmark::RegisterBenchmark("BM_LockedChainInBulletDirectly", &BM_LockedChainInBulletDirectly)
        ->Arg(4)
        ->Arg(32)
        ->Iterations(kSteps)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LockedChainInLayerScene", &BM_LockedChainInLayerScene)
        ->Iterations(kSteps)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
