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

// Balls of unit mass and one radius in a world of their own, each joined to the one before (the
// first to the world) by a six-degree-of-freedom spring constraint, the kind the layer's joints
// use; what joins them is the chain's own. Bodies and joints are removed from the world before it
// goes.
class BulletBallChain
{
public:
    BulletBallChain(const BulletBallChain&) = delete;
    BulletBallChain& operator=(const BulletBallChain&) = delete;

    void Step(float dt) { m_World.World().stepSimulation(dt, 0); }

protected:
    explicit BulletBallChain(float radius) : m_Sphere(radius) {}
    ~BulletBallChain();

    // A ball at p with that inertia and the layer's angular damping, added to the world.
    btRigidBody& AddBall(const Vector3f& p, const btVector3& inertia);

    BulletBenchWorld m_World;
    btSphereShape m_Sphere;
    std::vector<std::unique_ptr<btRigidBody>> m_Bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> m_Joints;
};

// Balls hinged about world z to the one before and the first to the world at the pivot,
// neighbours not colliding, as the layer leaves them.
class BulletHingeChain : public BulletBallChain
{
public:
    BulletHingeChain(int links, float linkLength, float radius, int solverIterations);
};
