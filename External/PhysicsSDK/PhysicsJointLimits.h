#pragma once

// Inside the physics layer only: the limits of a D6 joint that Bullet's six-degree-of-freedom
// constraint cannot give, as a Bullet constraint of their own beside it. Bullet limits Euler
// angles one by one (a diagonal swing passes a box of angles, and the middle angle stops short of
// a right angle) and each linear axis on its own (a cube). Here:
// - the rotation of frame 0 seen from frame 1 is split into a swing of the axis and a twist about
//   it; the swing is held inside an elliptical cone of half angles swing 1 (about the normal) and
//   swing 2 (about the third direction), up to a half turn, or each of its two parts is locked or
//   limited alone; the twist is locked or held between its low and high angle;
// - the anchors' offset, taken along the limited linear axes of frame 1, is held within the
//   linear limit's radius: a sphere for three axes, a cylinder for two, two planes for one;
// - a limit with a spring is soft: past it the spring and damper pull back instead of a stop;
//   a hard limit bounces back by its restitution.
// Rows are added only near a limit, so an unlimited motion costs nothing.

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "External/PhysicsSDK/PhysicsD6Joint.h"

class PhysicsJointLimits : public btTypedConstraint
{
public:
    PhysicsJointLimits(btRigidBody& body0, btRigidBody& body1, const btTransform& frame0, const btTransform& frame1);

    void SetFrames(const btTransform& frame0, const btTransform& frame1);
    // The motions and limits this constraint takes from the descriptor: the angular ones when
    // `angular`, the limited linear ones when `linear`.
    void SetLimits(const PhysicsD6JointDesc& desc, bool angular, bool linear);

    void getInfo1(btConstraintInfo1* info) override;
    void getInfo2(btConstraintInfo2* info) override;
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    struct Row
    {
        btVector3 linear0, angular0, linear1, angular1; // the jacobian: the rate of `distance`
        btScalar distance; // one-sided: how far inside the limit (negative past it); locked: the error
        bool oneSided;
        PhysicsJointLimitSoftDesc limit; // spring, damping and restitution
    };
    static const int kMaxRows = 8;

    void AddOneSidedRow(const btVector3& linear0, const btVector3& angular0, const btVector3& linear1,
                        const btVector3& angular1, btScalar distance, btScalar margin,
                        const PhysicsJointLimitSoftDesc& limit);
    void AddLockedRow(const btVector3& angular0, btScalar error);
    void AddAngularRows(const btTransform& world0, const btTransform& world1);
    void AddLinearRows(const btTransform& world0, const btTransform& world1);

    btTransform m_Frame0;
    btTransform m_Frame1;
    PhysicsD6JointDesc m_Desc;
    bool m_Angular = false;
    bool m_Linear = false;
    Row m_Rows[kMaxRows];
    int m_RowCount = 0;
};
