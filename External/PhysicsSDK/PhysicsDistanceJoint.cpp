#include "External/PhysicsSDK/PhysicsDistanceJoint.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool IsDistanceValid(float distance)
{
    return std::isfinite(distance) && distance >= 0.0f;
}

// One row along the line between the anchors, present only while the distance is out of range:
// the impulse may only pull the anchors together past the maximum, push them apart below the
// minimum. With the spring on, the row spends no more than the spring and damper's impulse for
// the step, so the distance is pulled back rather than stopped.
class DistanceConstraint : public btTypedConstraint
{
public:
    DistanceConstraint(btRigidBody& bodyA, btRigidBody& bodyB, const btVector3& anchorA, const btVector3& anchorB,
                       const PhysicsDistanceJointDesc& desc)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, bodyA, bodyB), m_AnchorA(anchorA), m_AnchorB(anchorB), m_Desc(desc)
    {
    }

    void SetAnchors(const btVector3& anchorA, const btVector3& anchorB)
    {
        m_AnchorA = anchorA;
        m_AnchorB = anchorB;
    }

    void getInfo1(btConstraintInfo1* info) override
    {
        m_Row = ChooseRow();
        info->m_numConstraintRows = m_Row != 0 ? 1 : 0;
        info->nub = m_Row != 0 ? 5 : 6;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        if (m_Row == 0)
            return;
        const btVector3 pointA = m_rbA.getCenterOfMassTransform() * m_AnchorA;
        const btVector3 pointB = m_rbB.getCenterOfMassTransform() * m_AnchorB;
        const btVector3 line = pointB - pointA;
        const btScalar distance = line.length();
        const btVector3 normal = line / distance;
        const btVector3 armA = pointA - m_rbA.getCenterOfMassPosition();
        const btVector3 armB = pointB - m_rbB.getCenterOfMassPosition();
        const btVector3 angularA = armA.cross(normal);
        const btVector3 angularB = armB.cross(normal);
        for (int i = 0; i < 3; ++i)
        {
            info->m_J1linearAxis[i] = normal[i];
            info->m_J1angularAxis[i] = angularA[i];
            info->m_J2linearAxis[i] = -normal[i];
            info->m_J2angularAxis[i] = -angularB[i];
        }
        const btScalar bound = m_Row > 0 ? btScalar(m_Desc.maxDistance) : btScalar(m_Desc.minDistance);
        const bool spring = (m_Desc.flags & kPhysicsDistanceSpringEnabled) != 0;
        if (!spring)
        {
            // A hard stop: the usual error reduction, the impulse one way only.
            info->m_constraintError[0] = info->erp * info->fps * (distance - bound);
            info->m_lowerLimit[0] = m_Row > 0 ? btScalar(0) : -SIMD_INFINITY;
            info->m_upperLimit[0] = m_Row > 0 ? SIMD_INFINITY : btScalar(0);
            return;
        }
        // The spring and damper's force over the step, as a row that drives hard towards closing
        // the gap but may spend only that impulse (Bullet's springs work the same way).
        const btVector3 velocityA = m_rbA.getVelocityInLocalPoint(armA);
        const btVector3 velocityB = m_rbB.getVelocityInLocalPoint(armB);
        const btScalar stretching = normal.dot(velocityB - velocityA);
        const btScalar h = btScalar(1) / info->fps;
        const btScalar k = btScalar(m_Desc.spring.spring);
        const btScalar c = btScalar(m_Desc.spring.damper);
        const btScalar kLargeError = btScalar(1.0e9);
        if (m_Row > 0)
        {
            const btScalar pull = std::max(btScalar(0), k * (distance - bound) + c * stretching);
            info->m_constraintError[0] = kLargeError;
            info->m_lowerLimit[0] = 0;
            info->m_upperLimit[0] = pull * h;
        }
        else
        {
            const btScalar push = std::max(btScalar(0), k * (bound - distance) - c * stretching);
            info->m_constraintError[0] = -kLargeError;
            info->m_lowerLimit[0] = -push * h;
            info->m_upperLimit[0] = 0;
        }
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    // +1 past the maximum, −1 below the minimum, 0 in range (or nothing to act on).
    int ChooseRow() const
    {
        const btVector3 pointA = m_rbA.getCenterOfMassTransform() * m_AnchorA;
        const btVector3 pointB = m_rbB.getCenterOfMassTransform() * m_AnchorB;
        const btScalar distance = (pointB - pointA).length();
        // Anchors on top of each other give no direction to act along.
        if (distance < btScalar(1e-6))
            return 0;
        const bool spring = (m_Desc.flags & kPhysicsDistanceSpringEnabled) != 0;
        if (spring && m_Desc.spring.spring <= 0.0f && m_Desc.spring.damper <= 0.0f)
            return 0;
        if ((m_Desc.flags & kPhysicsDistanceMaxEnabled) && distance > m_Desc.maxDistance)
            return 1;
        if ((m_Desc.flags & kPhysicsDistanceMinEnabled) && distance < m_Desc.minDistance)
            return -1;
        return 0;
    }

    btVector3 m_AnchorA;
    btVector3 m_AnchorB;
    PhysicsDistanceJointDesc m_Desc;
    int m_Row = 0;
};
} // namespace

bool PhysicsDistanceJointDesc::IsValid() const
{
    if (!PhysicsJointDesc::IsValid())
        return false;
    if (!IsDistanceValid(maxDistance) || !IsDistanceValid(minDistance))
        return false;
    if ((flags & kPhysicsDistanceMaxEnabled) && (flags & kPhysicsDistanceMinEnabled) && minDistance > maxDistance)
        return false;
    return std::isfinite(spring.spring) && spring.spring >= 0.0f && std::isfinite(spring.damper) &&
           spring.damper >= 0.0f && std::isfinite(spring.targetValue);
}

bool PhysicsDistanceJoint::LoadFromDesc(const PhysicsDistanceJointDesc& desc)
{
    if (!desc.IsValid() || (desc.actor[0] != nullptr && &desc.actor[0]->GetScene() != &GetScene()) ||
        (desc.actor[1] != nullptr && &desc.actor[1]->GetScene() != &GetScene()))
    {
        ErrorString("Physics distance joint descriptor is not valid.");
        return false;
    }
    m_Desc = desc;
    LoadCommon(desc);
    Rebuild();
    return true;
}

void PhysicsDistanceJoint::SaveToDesc(PhysicsDistanceJointDesc& desc) const
{
    desc = m_Desc;
    SaveCommon(desc);
}

void PhysicsDistanceJoint::Rebuild()
{
    SetConstraint(
        new DistanceConstraint(SlotBody(0), SlotBody(1), BodyFrame(0).getOrigin(), BodyFrame(1).getOrigin(), m_Desc));
}

void PhysicsDistanceJoint::SetBodyFrames(const btTransform& frame0, const btTransform& frame1)
{
    static_cast<DistanceConstraint*>(GetConstraint())->SetAnchors(frame0.getOrigin(), frame1.getOrigin());
}
