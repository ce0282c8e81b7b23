// A chain of 100 balls, each hinged to the one before and the first to the world, swinging under
// gravity: milliseconds per step of 0.02 s through a layer scene with the layer's revolute joints,
// against the same chain built in Bullet directly on the same six-degree-of-freedom spring
// constraints. The difference is the layer's per-step joint work (frames, break checks).

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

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

// Link i hangs sideways from the pivot at the origin, so the chain swings down.
Vector3f LinkPosition(int i)
{
    return Vector3f(kLinkLength * static_cast<float>(i + 1), 10.0f, 0.0f);
}

void BM_HingeChainInLayerScene(benchmark::State& state)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    PhysicsSceneDesc sceneDesc;
    sceneDesc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
    sceneDesc.timestepMethod = kPhysicsTimestepVariable;
    PhysicsScene* scene = sdk->CreateScene(sceneDesc);
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeSphere;
    shape.radius = 0.1f;
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(0.004f, 0.004f, 0.004f);
    PhysicsActor* previous = nullptr;
    for (int i = 0; i < kLinks; ++i)
    {
        PhysicsActorDesc actor;
        actor.globalPose.position = LinkPosition(i);
        actor.body = &body;
        actor.shapes.push_back(&shape);
        PhysicsActor* link = scene->CreateActor(actor);
        PhysicsRevoluteJointDesc hinge;
        hinge.actor[0] = link;
        hinge.actor[1] = previous;
        hinge.localAnchor[0] = Vector3f(-kLinkLength, 0.0f, 0.0f);
        hinge.localAnchor[1] = previous != nullptr ? Vector3f() : LinkPosition(i) - Vector3f(kLinkLength, 0.0f, 0.0f);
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
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    // The layer asks for the most iterations any body wants: 4 by default.
    world.getSolverInfo().m_numIterations = 4;
    btSphereShape sphere(0.1f);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;
    // The hinge turns about the frame's x axis: frames whose x is world z.
    const btMatrix3x3 basis(0, 1, 0, 0, 0, 1, 1, 0, 0);
    for (int i = 0; i < kLinks; ++i)
    {
        const Vector3f p = LinkPosition(i);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &sphere, btVector3(0.004f, 0.004f, 0.004f));
        info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
        info.m_angularDamping = 0.05f;
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
        btRigidBody& link = *bodies.back();
        btRigidBody& other = i > 0 ? *bodies[i - 1] : btTypedConstraint::getFixedBody();
        const btVector3 otherAnchor = i > 0 ? btVector3(0, 0, 0) : btVector3(p.x - kLinkLength, p.y, p.z);
        joints.emplace_back(new btGeneric6DofSpring2Constraint(
            link, other, btTransform(basis, btVector3(-kLinkLength, 0, 0)), btTransform(basis, otherAnchor)));
        for (int axis = 0; axis < 6; ++axis)
            joints.back()->setLimit(axis, 0, 0);
        joints.back()->setLimit(3, 1, -1);
        world.addConstraint(joints.back().get(), true);
    }
    for (auto _ : state)
        world.stepSimulation(kStep, 0);
    for (auto& joint : joints)
        world.removeConstraint(joint.get());
    for (auto& rigidBody : bodies)
        world.removeRigidBody(rigidBody.get());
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
