#pragma once

// The scenes the physics benchmarks build in Bullet directly, the baseline each layer or
// component figure is read against: one world set up as the layer sets up its own, and the chain
// of hinged balls that the layer's joints and the HingeJoint components are timed on.

#include <memory>
#include <vector>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include "Runtime/Math/Vector3.h"

// A discrete dynamics world with its own configuration, dispatcher, broadphase and solver, which
// the world only points to: they live and die with it.
class BulletBenchWorld
{
public:
    BulletBenchWorld();
    BulletBenchWorld(const BulletBenchWorld&) = delete;
    BulletBenchWorld& operator=(const BulletBenchWorld&) = delete;

    btDiscreteDynamicsWorld& World() { return m_World; }

private:
    btDefaultCollisionConfiguration m_Configuration;
    btCollisionDispatcher m_Dispatcher;
    btDbvtBroadphase m_Broadphase;
    btSequentialImpulseConstraintSolver m_Solver;
    btDiscreteDynamicsWorld m_World;
};

// Where link i of a hinge chain starts: sideways from the pivot, so the chain swings down.
Vector3f HingeChainLinkPosition(int i, float linkLength);

// Balls of unit mass, each hinged about world z to the one before and the first to the world at
// the pivot, on the six-degree-of-freedom spring constraints the layer's revolute joints use,
// neighbours not colliding, as the layer leaves them. Removed from the world before it goes.
class BulletHingeChain
{
public:
    BulletHingeChain(int links, float linkLength, float radius, int solverIterations);
    ~BulletHingeChain();
    BulletHingeChain(const BulletHingeChain&) = delete;
    BulletHingeChain& operator=(const BulletHingeChain&) = delete;

    void Step(float dt) { m_World.World().stepSimulation(dt, 0); }

private:
    BulletBenchWorld m_World;
    btSphereShape m_Sphere;
    std::vector<std::unique_ptr<btRigidBody>> m_Bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> m_Joints;
};
