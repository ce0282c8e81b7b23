// A chain of 100 balls, each hinged to the one before by a HingeJoint component and the first to
// the world, swinging under gravity: milliseconds per fixed step of 0.02 s through the physics
// manager's FixedStep (the layer's joints, the write-back into Transforms, the report dispatch),
// against the same chain built in Bullet directly on the same six-degree-of-freedom spring
// constraints with the manager's solver iteration count.

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// The smoke run in the test suite takes a short chain a few steps.
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;
const int kLinks = kSmoke ? 5 : 100;
const int kSteps = kSmoke ? 5 : 300;
const float kStep = 0.02f;
const float kLinkLength = 0.5f;
const float kRadius = 0.1f;

void StartEngineOnce()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideDynamicsClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    handler.BuildMessageTables();
    PhysicsManager* manager = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
    manager->ResetToDefaults();
    GetGameManagerTable().managers[kPhysicsManagerSlot] = manager;
    manager->AwakeAfterLoad(0);
}

// Link i hangs sideways from the pivot, so the chain swings down.
Vector3f LinkPosition(int i)
{
    return Vector3f(kLinkLength * static_cast<float>(i + 1), 10.0f, 0.0f);
}

template<class T>
T* AddComponent(GameObject& gameObject)
{
    T* component = static_cast<T*>(CreateObjectOfClass(T::kClassID));
    component->ResetToDefaults();
    gameObject.AddComponentInternal(component);
    return component;
}

void BM_HingeChainThroughHingeJoints(benchmark::State& state)
{
    StartEngineOnce();
    std::vector<GameObject*> links;
    Rigidbody* previous = nullptr;
    for (int i = 0; i < kLinks; ++i)
    {
        GameObject* link = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = AddComponent<Transform>(*link);
        transform->SetPosition(LinkPosition(i));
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
    StartEngineOnce();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    world.getSolverInfo().m_numIterations = GetPhysicsManager()->GetSolverIterationCount();
    btSphereShape sphere(kRadius);
    btVector3 inertia;
    sphere.calculateLocalInertia(1.0f, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> joints;
    // The hinge turns about the frame's x axis: frames whose x is world z.
    const btMatrix3x3 basis(0, 1, 0, 0, 0, 1, 1, 0, 0);
    for (int i = 0; i < kLinks; ++i)
    {
        const Vector3f p = LinkPosition(i);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &sphere, inertia);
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
        // Neighbouring links do not collide, as the layer's joints leave them.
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
                       std::make_pair("BM_HingeChainThroughHingeJoints", &BM_HingeChainThroughHingeJoints)})
        benchmark::RegisterBenchmark(entry.first, entry.second)->Iterations(kSteps)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
