/*
 * Builds chains of hinged balls directly on Bullet, ready to be stepped and timed. The chain's
 * constructor sets gravity and solver iterations, then adds each ball and joins it to the one
 * before. The world keeps only raw pointers to bodies and joints, so the base destructor takes
 * them out before their owners free them.
 */
#include "Bench/PhysicsSDK/BulletBenchWorld.h"

BulletBenchWorld::BulletBenchWorld()
    : m_Dispatcher(&m_Configuration), m_World(&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration)
{
}

Vector3f HingeChainLinkPosition(int i, float linkLength)
{
    return Vector3f(linkLength * static_cast<float>(i + 1), 10.0f, 0.0f);
}

BulletBallChain::~BulletBallChain()
{
    btDiscreteDynamicsWorld& world = m_World.World();
    // Joints go first: removing one also updates the two bodies it refers to.
    for (auto& joint : m_Joints)
        world.removeConstraint(joint.get());
    for (auto& body : m_Bodies)
        world.removeRigidBody(body.get());
}

btRigidBody& BulletBallChain::AddBall(const Vector3f& p, const btVector3& inertia)
{
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &m_Sphere, inertia);
    info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
    info.m_angularDamping = 0.05f;
    m_Bodies.emplace_back(new btRigidBody(info));
    m_World.World().addRigidBody(m_Bodies.back().get());
    return *m_Bodies.back();
}

BulletHingeChain::BulletHingeChain(int links, float linkLength, float radius, int solverIterations)
    : BulletBallChain(radius)
{
    btDiscreteDynamicsWorld& world = m_World.World();
    world.setGravity(btVector3(0, -9.81f, 0));
    world.getSolverInfo().m_numIterations = solverIterations;
    btVector3 inertia;
    m_Sphere.calculateLocalInertia(1.0f, inertia);
    // The hinge turns about the frame's x axis: frames whose x is world z.
    const btMatrix3x3 basis(0, 1, 0, 0, 0, 1, 1, 0, 0);
    for (int i = 0; i < links; ++i)
    {
        const Vector3f p = HingeChainLinkPosition(i, linkLength);
        btRigidBody& link = AddBall(p, inertia);
        btRigidBody& other = i > 0 ? *m_Bodies[i - 1] : btTypedConstraint::getFixedBody();
        const btVector3 otherAnchor = i > 0 ? btVector3(0, 0, 0) : btVector3(p.x - linkLength, p.y, p.z);
        // Both anchors meet at the previous ball's centre, or for link 0 at (0, 10, 0), one
        // linkLength back from its own centre.
        m_Joints.emplace_back(new btGeneric6DofSpring2Constraint(
            link, other, btTransform(basis, btVector3(-linkLength, 0, 0)), btTransform(basis, otherAnchor)));
        for (int axis = 0; axis < 6; ++axis)
            m_Joints.back()->setLimit(axis, 0, 0);
        // A lower limit above the upper frees an axis; 3 is rotation about the frame's x, and the
        // other five stay locked.
        m_Joints.back()->setLimit(3, 1, -1);
        world.addConstraint(m_Joints.back().get(), true);
    }
}
