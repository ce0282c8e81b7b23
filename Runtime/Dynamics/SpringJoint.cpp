/*
 * Holds a spring's strength, damping and distance range, and mirrors them into a live distance
 * joint. CreateJoint fills a whole description from the fields, while the later setters store
 * their field and then go through ChangeLiveJoint, which saves the live description, edits it and
 * loads it back. Both routes use SetDistancesInto, so the bounds are ordered in the same way.
 */
#include "Runtime/Dynamics/SpringJoint.h"

#include "External/PhysicsSDK/PhysicsDistanceJoint.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(SpringJoint)

namespace
{
const float kDefaultMaxDistance = 0.5f;
const float kDefaultSpring = 2.0f;
const float kDefaultDamper = 0.2f;
} // namespace

SpringJoint::SpringJoint(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Joint(allocator, mode), m_MinDistance(0.0f), m_MaxDistance(kDefaultMaxDistance), m_Spring(kDefaultSpring),
      m_Damper(kDefaultDamper)
{
}

void SpringJoint::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_MinDistance = 0.0f;
    m_MaxDistance = kDefaultMaxDistance;
    m_Spring = kDefaultSpring;
    m_Damper = kDefaultDamper;
}

void SpringJoint::SetDistancesInto(PhysicsDistanceJointDesc& desc) const
{
    // The stored fields keep the order they were given.
    const bool ordered = m_MaxDistance > m_MinDistance;
    // A stored minimum of 3 and maximum of 1 go out as 1 and 3. Equal values take the second
    // branch, with the same result.
    desc.minDistance = ordered ? m_MinDistance : m_MaxDistance;
    desc.maxDistance = ordered ? m_MaxDistance : m_MinDistance;
}

void SpringJoint::CreateJoint()
{
    PhysicsDistanceJointDesc desc;
    // A joint that is already simulating supplies the starting description, so whatever the lines
    // below do not overwrite is carried over from it.
    if (PhysicsJoint* live = GetSimulatingJoint())
        SaveJointToDesc(*live, desc);
    desc.spring.spring = m_Spring;
    desc.spring.damper = m_Damper;
    SetDistancesInto(desc);
    desc.flags |= kPhysicsDistanceMaxEnabled | kPhysicsDistanceMinEnabled | kPhysicsDistanceSpringEnabled;
    CreateOrLoad(desc, false);
}

void SpringJoint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    UpdateLiveFrames<PhysicsDistanceJointDesc>(kChangeAxis);
}

void SpringJoint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateLiveFrames<PhysicsDistanceJointDesc>(kChangeAnchor);
}

template<class Change>
void SpringJoint::ChangeLiveJoint(Change change)
{
    // With no live joint the setter's stored field is enough, since CreateJoint reads it later.
    if (m_Joint == nullptr)
        return;
    PhysicsDistanceJointDesc desc;
    // If the description cannot be read, the joint is left as it is rather than loaded with
    // default values.
    if (!SaveJointToDesc(*m_Joint, desc))
        return;
    change(desc);
    LoadJointFromDesc(*m_Joint, desc);
}

void SpringJoint::SetSpring(float spring)
{
    m_Spring = spring;
    ChangeLiveJoint([this](PhysicsDistanceJointDesc& desc) { desc.spring.spring = m_Spring; });
}

void SpringJoint::SetDamper(float damper)
{
    m_Damper = damper;
    ChangeLiveJoint([this](PhysicsDistanceJointDesc& desc) { desc.spring.damper = m_Damper; });
}

void SpringJoint::SetMinDistance(float distance)
{
    m_MinDistance = distance;
    // Both bounds are sent again because one change can swap their roles: with a maximum of 0.5, a
    // new minimum of 2 gives the range 0.5 to 2.
    ChangeLiveJoint([this](PhysicsDistanceJointDesc& desc) { SetDistancesInto(desc); });
}

void SpringJoint::SetMaxDistance(float distance)
{
    m_MaxDistance = distance;
    ChangeLiveJoint([this](PhysicsDistanceJointDesc& desc) { SetDistancesInto(desc); });
}

template<class TransferFunction>
void SpringJoint::Transfer(TransferFunction& transfer)
{
    TransferConnection(transfer, true, false);
    transfer.Transfer(m_Spring, "m_Spring", kSimpleEditorMask);
    transfer.Transfer(m_Damper, "m_Damper", kSimpleEditorMask);
    transfer.Transfer(m_MinDistance, "m_MinDistance", kSimpleEditorMask);
    transfer.Transfer(m_MaxDistance, "m_MaxDistance", kSimpleEditorMask);
    TransferBreakLimits(transfer);
}

QUARN_IMPLEMENT_TRANSFER(SpringJoint)
