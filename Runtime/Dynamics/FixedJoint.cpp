#include "Runtime/Dynamics/FixedJoint.h"

#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(FixedJoint)

void FixedJoint::CreateJoint()
{
    PhysicsD6JointDesc desc;
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLocked;
    if (PhysicsJoint* live = GetSimulatingJoint())
        SaveJointToDesc(*live, desc);
    CreateOrLoad(desc, false);
}

void FixedJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    UpdateLiveFrames<PhysicsD6JointDesc>(kChangeAxis);
}

void FixedJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateLiveFrames<PhysicsD6JointDesc>(kChangeAnchor);
}

template<class TransferFunction>
void FixedJoint::Transfer(TransferFunction& transfer)
{
    TransferConnection(transfer, false, false);
    TransferBreakLimits(transfer);
}

QUARN_IMPLEMENT_TRANSFER(FixedJoint)
