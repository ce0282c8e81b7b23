#include "External/PhysicsSDK/PhysicsJointLimits.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace
{
// Rows start this far inside a limit (radians, metres), so a motion fast enough to cross it within
// a step is met at the limit rather than past it.
const btScalar kAngularMargin = btScalar(0.1);
const btScalar kLinearMargin = btScalar(0.05);

// Springs and dampers stiffer than this act as this: k · depth · dt must stay finite.
const btScalar kStiffestSoftLimit = btScalar(1e20);

bool IsSoft(const PhysicsJointLimitSoftDesc& limit)
{
    return limit.spring > 0.0f && std::isfinite(limit.spring) && std::isfinite(limit.damping) && limit.damping >= 0.0f;
}
} // namespace

PhysicsJointLimits::PhysicsJointLimits(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0,
                                       const btTransform& frame1)
    // A type of Bullet's own that nothing in Bullet casts to its class (its debug drawing would).
    : btTypedConstraint(CONTACT_CONSTRAINT_TYPE, body0, body1), m_Frame0(frame0), m_Frame1(frame1)
{
}

void PhysicsJointLimits::SetFrames(const btTransform& frame0, const btTransform& frame1)
{
    m_Frame0 = frame0;
    m_Frame1 = frame1;
}

void PhysicsJointLimits::SetLimits(const PhysicsD6JointDesc& desc, bool angular, bool linear)
{
    m_Desc = desc;
    m_Angular = angular;
    m_Linear = linear;
}

void PhysicsJointLimits::AddOneSidedRow(const btVector3& linear0, const btVector3& angular0, const btVector3& linear1,
                                        const btVector3& angular1, btScalar distance, btScalar margin,
                                        const PhysicsJointLimitSoftDesc& limit)
{
    if (distance >= margin || m_RowCount >= kMaxRows)
        return;
    Row& row = m_Rows[m_RowCount++];
    row.linear0 = linear0;
    row.angular0 = angular0;
    row.linear1 = linear1;
    row.angular1 = angular1;
    row.distance = distance;
    row.oneSided = true;
    row.limit = limit;
}

void PhysicsJointLimits::AddLockedRow(const btVector3& angular0, btScalar error)
{
    if (m_RowCount >= kMaxRows)
        return;
    Row& row = m_Rows[m_RowCount++];
    row.linear0 = row.linear1 = btVector3(0, 0, 0);
    row.angular0 = angular0;
    row.angular1 = -angular0;
    row.distance = error;
    row.oneSided = false;
    row.limit = PhysicsJointLimitSoftDesc();
}

void PhysicsJointLimits::AddAngularRows(const btTransform& world0, const btTransform& world1)
{
    // Frame 0 seen from frame 1, split into a twist about frame 0's axis and then a swing of it.
    btQuaternion relative = world1.getRotation().inverse() * world0.getRotation();
    if (relative.getW() < 0)
        relative = -relative;
    const btScalar twistLength = btSqrt(relative.getX() * relative.getX() + relative.getW() * relative.getW());
    const btQuaternion twist = twistLength > btScalar(1e-6)
                                   ? btQuaternion(relative.getX() / twistLength, 0, 0, relative.getW() / twistLength)
                                   : btQuaternion::getIdentity();
    const btQuaternion swing = relative * twist.inverse();
    const btScalar twistAngle = 2 * btAtan2(twist.getX(), twist.getW());
    const btScalar swingSine = btSqrt(swing.getY() * swing.getY() + swing.getZ() * swing.getZ());
    const btScalar swingAngle = 2 * btAtan2(swingSine, btFabs(swing.getW()));
    btVector3 swingAxis(0, 0, 0); // frame 1's coordinates
    if (swingSine > btScalar(1e-9))
        swingAxis = btVector3(0, swing.getY(), swing.getZ()) * ((swing.getW() < 0 ? -1 : 1) / swingSine);

    const btVector3 twistWorld = world0.getBasis().getColumn(0);
    const btVector3 normalWorld = world1.getBasis().getColumn(1);
    const btVector3 thirdWorld = world1.getBasis().getColumn(2);
    const btVector3 zero(0, 0, 0);

    // Twist: its rate is the bodies' relative turn about frame 0's axis.
    if (m_Desc.twistMotion == kPhysicsD6MotionLocked)
        AddLockedRow(twistWorld, twistAngle);
    else if (m_Desc.twistMotion == kPhysicsD6MotionLimited)
    {
        AddOneSidedRow(zero, twistWorld, zero, -twistWorld, twistAngle - m_Desc.twistLimit.low.value, kAngularMargin,
                       m_Desc.twistLimit.low);
        AddOneSidedRow(zero, -twistWorld, zero, twistWorld, m_Desc.twistLimit.high.value - twistAngle, kAngularMargin,
                       m_Desc.twistLimit.high);
    }

    const btScalar span1 = btFabs(m_Desc.swing1Limit.value);
    const btScalar span2 = btFabs(m_Desc.swing2Limit.value);
    if (m_Desc.swing1Motion == kPhysicsD6MotionLimited && m_Desc.swing2Motion == kPhysicsD6MotionLimited &&
        span1 > btScalar(0) && span2 > btScalar(0))
    {
        // The elliptical cone: along the swing's axis, the angle the ellipse of the two half
        // angles allows in that direction.
        if (swingSine <= btScalar(1e-9))
            return;
        const btScalar y = swingAxis.y() / span1;
        const btScalar z = swingAxis.z() / span2;
        const btScalar allowed = btScalar(1) / btSqrt(y * y + z * z);
        const btVector3 axisWorld = world1.getBasis() * swingAxis;
        const PhysicsJointLimitSoftDesc& limit =
            swingAxis.y() * swingAxis.y() >= swingAxis.z() * swingAxis.z() ? m_Desc.swing1Limit : m_Desc.swing2Limit;
        AddOneSidedRow(zero, -axisWorld, zero, axisWorld, allowed - swingAngle, kAngularMargin, limit);
        return;
    }
    // Each part of the swing alone, as its angle about the normal and about the third direction.
    const btScalar parts[2] = {swingAngle * swingAxis.y(), swingAngle * swingAxis.z()};
    const PhysicsD6Motion motions[2] = {m_Desc.swing1Motion, m_Desc.swing2Motion};
    const PhysicsJointLimitSoftDesc* limits[2] = {&m_Desc.swing1Limit, &m_Desc.swing2Limit};
    const btVector3 axes[2] = {normalWorld, thirdWorld};
    for (int i = 0; i < 2; ++i)
    {
        if (motions[i] == kPhysicsD6MotionLocked)
            AddLockedRow(axes[i], parts[i]);
        else if (motions[i] == kPhysicsD6MotionLimited)
        {
            const btScalar span = btFabs(limits[i]->value);
            AddOneSidedRow(zero, axes[i], zero, -axes[i], parts[i] + span, kAngularMargin, *limits[i]);
            AddOneSidedRow(zero, -axes[i], zero, axes[i], span - parts[i], kAngularMargin, *limits[i]);
        }
    }
}

void PhysicsJointLimits::AddLinearRows(const btTransform& world0, const btTransform& world1)
{
    // The anchors' offset within the limited axes of frame 1: a sphere, a cylinder or two planes.
    const btVector3 offset = world0.getOrigin() - world1.getOrigin();
    const PhysicsD6Motion motions[3] = {m_Desc.xMotion, m_Desc.yMotion, m_Desc.zMotion};
    btVector3 limited(0, 0, 0);
    for (int i = 0; i < 3; ++i)
    {
        if (motions[i] != kPhysicsD6MotionLimited)
            continue;
        const btVector3 axis = world1.getBasis().getColumn(i);
        limited += axis * axis.dot(offset);
    }
    const btScalar length = limited.length();
    if (length <= btScalar(1e-9))
        return;
    const btVector3 outward = limited / length;
    const btVector3 arm0 = world0.getOrigin() - getRigidBodyA().getCenterOfMassPosition();
    const btVector3 arm1 = world1.getOrigin() - getRigidBodyB().getCenterOfMassPosition();
    const btScalar radius = btFabs(m_Desc.linearLimit.value);
    AddOneSidedRow(-outward, -arm0.cross(outward), outward, arm1.cross(outward), radius - length, kLinearMargin,
                   m_Desc.linearLimit);
}

void PhysicsJointLimits::getInfo1(btConstraintInfo1* info)
{
    m_RowCount = 0;
    const btTransform world0 = getRigidBodyA().getCenterOfMassTransform() * m_Frame0;
    const btTransform world1 = getRigidBodyB().getCenterOfMassTransform() * m_Frame1;
    if (m_Angular)
        AddAngularRows(world0, world1);
    if (m_Linear)
        AddLinearRows(world0, world1);
    info->m_numConstraintRows = m_RowCount;
    info->nub = 0;
}

void PhysicsJointLimits::getInfo2(btConstraintInfo2* info)
{
    const btRigidBody& body0 = getRigidBodyA();
    const btRigidBody& body1 = getRigidBodyB();
    const btScalar dt = info->fps > 0 ? btScalar(1) / info->fps : btScalar(0);
    for (int i = 0; i < m_RowCount; ++i)
    {
        const Row& row = m_Rows[i];
        const int at = i * info->rowskip;
        for (int k = 0; k < 3; ++k)
        {
            info->m_J1linearAxis[at + k] = row.linear0[k];
            info->m_J1angularAxis[at + k] = row.angular0[k];
            if (info->m_J2linearAxis != nullptr)
                info->m_J2linearAxis[at + k] = row.linear1[k];
            if (info->m_J2angularAxis != nullptr)
                info->m_J2angularAxis[at + k] = row.angular1[k];
        }
        if (!row.oneSided)
        {
            info->m_constraintError[at] = -info->erp * info->fps * row.distance;
            info->m_lowerLimit[at] = -SIMD_INFINITY;
            info->m_upperLimit[at] = SIMD_INFINITY;
            continue;
        }
        info->m_lowerLimit[at] = 0;
        info->m_upperLimit[at] = SIMD_INFINITY;
        const btScalar spring = std::min(kStiffestSoftLimit, btScalar(row.limit.spring));
        const btScalar damping = std::min(kStiffestSoftLimit, btScalar(row.limit.damping));
        const btScalar softness = dt * spring + damping;
        if (IsSoft(row.limit) && softness > 0 && dt > 0)
        {
            // Past the limit a spring and damper: the impulse of k · depth + c · rate over the
            // step, depth and rate taken at its end (implicitly, so any spring is stable), given
            // to the solver as a fixed impulse. Bullet's own softness (cfm) is not used: its
            // iterations diverge once a row is softer than the row's effective mass.
            const btScalar inverseMass =
                row.linear0.length2() * body0.getInvMass() + row.linear1.length2() * body1.getInvMass() +
                row.angular0.dot(body0.getInvInertiaTensorWorld() * row.angular0) +
                row.angular1.dot(body1.getInvInertiaTensorWorld() * row.angular1);
            // The rate the step would end with without the limit, gravity and forces included.
            const btVector3 linear0 = body0.getLinearVelocity() + body0.getTotalForce() * (body0.getInvMass() * dt);
            const btVector3 angular0 =
                body0.getAngularVelocity() + body0.getInvInertiaTensorWorld() * body0.getTotalTorque() * dt;
            const btVector3 linear1 = body1.getLinearVelocity() + body1.getTotalForce() * (body1.getInvMass() * dt);
            const btVector3 angular1 =
                body1.getAngularVelocity() + body1.getInvInertiaTensorWorld() * body1.getTotalTorque() * dt;
            const btScalar rate = row.linear0.dot(linear0) + row.angular0.dot(angular0) + row.linear1.dot(linear1) +
                                  row.angular1.dot(angular1);
            const btScalar impulse = -dt * (spring * row.distance + softness * rate) /
                                     (1 + dt * softness * inverseMass);
            info->m_constraintError[at] = 0;
            info->m_lowerLimit[at] = info->m_upperLimit[at] = std::max(btScalar(0), impulse);
            continue;
        }
        // Inside: the motion may come up to the limit within the step; past it: back by the error
        // reduction, or faster when the limit's restitution throws it back.
        btScalar error = row.distance > 0 ? -row.distance * info->fps : -info->erp * info->fps * row.distance;
        const btScalar restitution = btClamped(btScalar(row.limit.restitution), btScalar(0), btScalar(1));
        if (restitution > 0)
        {
            const btScalar rate = row.linear0.dot(body0.getLinearVelocity()) + row.angular0.dot(body0.getAngularVelocity()) +
                                  row.linear1.dot(body1.getLinearVelocity()) + row.angular1.dot(body1.getAngularVelocity());
            if (rate < 0)
                error = std::max(error, -restitution * rate);
        }
        info->m_constraintError[at] = error;
    }
}
