#include "Runtime/Dynamics/Joint.h"

#include <limits>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "External/PhysicsSDK/PhysicsDistanceJoint.h"
#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Joint)

namespace
{
// The finite limit the physics layer is given for an infinite break force or torque.
const float kLargestBreakLimit = 3.4028235e38f;
const float kInfinity = std::numeric_limits<float>::infinity();

Transform* TransformOf(GameObject* gameObject)
{
    return gameObject != nullptr ? static_cast<Transform*>(gameObject->GetTransformComponent()) : nullptr;
}
} // namespace

float JointBreakLimitForLayer(float limit)
{
    return limit == kInfinity ? kLargestBreakLimit : limit;
}

// PhysicsJoint's type queries are not const; reading a description back changes nothing.
bool SaveJointToDesc(const PhysicsJoint& joint, PhysicsRevoluteJointDesc& desc)
{
    PhysicsRevoluteJoint* revolute = const_cast<PhysicsJoint&>(joint).IsRevoluteJoint();
    if (revolute != nullptr)
        revolute->SaveToDesc(desc);
    return revolute != nullptr;
}

bool SaveJointToDesc(const PhysicsJoint& joint, PhysicsD6JointDesc& desc)
{
    PhysicsD6Joint* d6 = const_cast<PhysicsJoint&>(joint).IsD6Joint();
    if (d6 != nullptr)
        d6->SaveToDesc(desc);
    return d6 != nullptr;
}

bool SaveJointToDesc(const PhysicsJoint& joint, PhysicsDistanceJointDesc& desc)
{
    PhysicsDistanceJoint* distance = const_cast<PhysicsJoint&>(joint).IsDistanceJoint();
    if (distance != nullptr)
        distance->SaveToDesc(desc);
    return distance != nullptr;
}

bool LoadJointFromDesc(PhysicsJoint& joint, const PhysicsRevoluteJointDesc& desc)
{
    PhysicsRevoluteJoint* revolute = joint.IsRevoluteJoint();
    return revolute != nullptr && revolute->LoadFromDesc(desc);
}

bool LoadJointFromDesc(PhysicsJoint& joint, const PhysicsD6JointDesc& desc)
{
    PhysicsD6Joint* d6 = joint.IsD6Joint();
    return d6 != nullptr && d6->LoadFromDesc(desc);
}

bool LoadJointFromDesc(PhysicsJoint& joint, const PhysicsDistanceJointDesc& desc)
{
    PhysicsDistanceJoint* distance = joint.IsDistanceJoint();
    return distance != nullptr && distance->LoadFromDesc(desc);
}

Joint::Joint(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), m_Joint(nullptr), m_Anchor(0.0f, 0.0f, 0.0f), m_Axis(1.0f, 0.0f, 0.0f),
      m_DidSetupAxes(false), m_BreakForce(kInfinity), m_BreakTorque(kInfinity)
{
}

Joint::~Joint()
{
    ReleasePhysicsJoint();
}

void Joint::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    if (IsGameObjectActive())
        CreateJoint();
    else
        ReleasePhysicsJoint();
}

void Joint::CheckConsistency()
{
    Super::CheckConsistency();
    Rigidbody* connected = m_ConnectedBody;
    if (connected != nullptr && connected == QueryComponent<Rigidbody>())
        m_ConnectedBody = nullptr;
}

void Joint::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Anchor = Vector3f(0.0f, 0.0f, 0.0f);
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
        m_Anchor = Vector3f(0.0f, bounds.m_Center.y + bounds.m_Extent.y, 0.0f);
    m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
}

void Joint::DeactivateComponent(int mode)
{
    Super::DeactivateComponent(mode);
    ReleasePhysicsJoint();
}

void Joint::CalculateGlobalFrames(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal)
{
    Vector3f axis = m_Axis;
    if (Dot(axis, axis) < 0.00001f)
        axis = Vector3f(1.0f, 0.0f, 0.0f);
    // The normal comes from the anchor's lever about the axis; a lever along the axis (or none)
    // falls back to the axis's standard orthogonal vector.
    Vector3f normal = Cross(-m_Anchor, axis);
    OrthoNormalize2(axis, normal);
    const Transform* transform = TransformOf(GetGameObjectPtr());
    if (transform == nullptr)
    {
        outAnchor = m_Anchor;
        outAxis = axis;
        outNormal = normal;
        return;
    }
    outAnchor = transform->TransformPoint(m_Anchor);
    outAxis = transform->TransformDirection(axis);
    outNormal = transform->TransformDirection(normal);
}

void Joint::SetConnectedBody(int32_t instanceID)
{
    if (m_ConnectedBody.GetInstanceID() != instanceID)
        m_ConnectedBody.SetInstanceID(instanceID);
    if (IsGameObjectActive())
        CreateJoint();
}

void Joint::SetBreakForce(float force)
{
    m_BreakForce = force;
    if (m_Joint != nullptr)
        m_Joint->SetBreakable(JointBreakLimitForLayer(m_BreakForce), JointBreakLimitForLayer(m_BreakTorque));
}

void Joint::SetBreakTorque(float torque)
{
    m_BreakTorque = torque;
    if (m_Joint != nullptr)
        m_Joint->SetBreakable(JointBreakLimitForLayer(m_BreakForce), JointBreakLimitForLayer(m_BreakTorque));
}

Vector3f Joint::InverseTransformPointNoScale(const Transform& transform, const Vector3f& point)
{
    Vector3f position;
    Quaternionf rotation;
    transform.GetPositionAndRotation(position, rotation);
    return RotateVectorByQuaternion(Conjugate(rotation), point - position);
}

Rigidbody* Joint::GetActiveConnectedBody() const
{
    Rigidbody* connected = m_ConnectedBody;
    if (connected == nullptr || !connected->IsGameObjectActive())
        return nullptr;
    return connected;
}

void Joint::SetupAxes(PhysicsJointDesc& desc, int mask)
{
    Vector3f anchor, axis, normal;
    CalculateGlobalFrames(anchor, axis, normal);
    const Transform* own = TransformOf(GetGameObjectPtr());
    // The same rule as the actor slots: an inactive connected body is the world, so its frame is
    // given in world coordinates, as the layer reads a frame of an empty slot.
    Rigidbody* connected = GetActiveConnectedBody();
    const Transform* other = connected != nullptr ? connected->GetBodyTransform() : nullptr;
    const int ownSlot = OwnActorSlot();
    const int otherSlot = 1 - ownSlot;
    if ((mask & kChangeAnchor) != 0)
    {
        desc.localAnchor[ownSlot] = own != nullptr ? InverseTransformPointNoScale(*own, anchor) : anchor;
        desc.localAnchor[otherSlot] = other != nullptr ? InverseTransformPointNoScale(*other, anchor) : anchor;
    }
    if ((mask & kChangeAxis) != 0)
    {
        const Quaternionf ownInverse = own != nullptr ? Conjugate(own->GetRotation()) : Quaternionf::identity();
        desc.localAxis[ownSlot] = RotateVectorByQuaternion(ownInverse, axis);
        desc.localNormal[ownSlot] = RotateVectorByQuaternion(ownInverse, normal);
        const Quaternionf otherInverse = other != nullptr ? Conjugate(other->GetRotation()) : Quaternionf::identity();
        desc.localAxis[otherSlot] = RotateVectorByQuaternion(otherInverse, axis);
        desc.localNormal[otherSlot] = RotateVectorByQuaternion(otherInverse, normal);
    }
}

bool Joint::PrepareJointDesc(PhysicsJointDesc& desc, bool swapActors)
{
    if (GetPhysicsScene() == nullptr)
        return false;
    Rigidbody* body = QueryComponent<Rigidbody>();
    if (body == nullptr)
    {
        const GameObject* gameObject = GetGameObjectPtr();
        const std::string name = gameObject != nullptr ? gameObject->GetName() : "";
        ErrorStringObject(std::string("The ") + GetClassName() + " on '" + name +
                              "' needs a Rigidbody on its game object; it joins nothing.",
                          GetInstanceID());
        return false;
    }
    desc.maxForce = JointBreakLimitForLayer(m_BreakForce);
    desc.maxTorque = JointBreakLimitForLayer(m_BreakTorque);
    desc.userData = this;

    body->EnsureActor(true);
    body->SetPoseFromTransform();
    PhysicsActor* ownActor = body->GetActor();
    if (ownActor == nullptr)
        return false;
    PhysicsActor* otherActor = nullptr;
    if (Rigidbody* connected = GetActiveConnectedBody())
    {
        connected->EnsureActor(true);
        connected->SetPoseFromTransform();
        otherActor = connected->GetActor();
    }
    PhysicsActor* const slots[2] = {swapActors ? otherActor : ownActor, swapActors ? ownActor : otherActor};
    const bool actorsChanged = desc.actor[0] != slots[0] || desc.actor[1] != slots[1];
    desc.actor[0] = slots[0];
    desc.actor[1] = slots[1];
    // A description read back from a live joint names that joint's actors: a rebuilt actor or a
    // new connected body needs a fresh joint with fresh frames.
    if (actorsChanged && m_Joint != nullptr)
        ReleasePhysicsJoint();
    if (!m_DidSetupAxes || m_Joint == nullptr)
    {
        SetupAxes(desc, kChangeAxis | kChangeAnchor);
        m_DidSetupAxes = true;
    }
    return true;
}

void Joint::ForgetAllPhysicsJoints()
{
    std::vector<Object*> joints;
    Object::CollectObjectsOfClass(ClassID::Joint, &joints);
    for (Object* object : joints)
        static_cast<Joint*>(object)->m_Joint = nullptr;
}

void Joint::ReleasePhysicsJoint()
{
    if (m_Joint == nullptr)
        return;
    PhysicsJoint* joint = m_Joint;
    m_Joint = nullptr;
    if (PhysicsScene* scene = GetPhysicsScene())
        scene->ReleaseJoint(*joint);
}

PhysicsJoint* Joint::GetSimulatingJoint() const
{
    return m_Joint != nullptr && m_Joint->GetState() == kPhysicsJointSimulating ? m_Joint : nullptr;
}

template<class Desc>
void Joint::CreateOrLoad(Desc& desc, bool swapActors)
{
    if (!PrepareJointDesc(desc, swapActors))
        return;
    if (m_Joint != nullptr)
    {
        LoadJointFromDesc(*m_Joint, desc);
        return;
    }
    if (PhysicsScene* scene = GetPhysicsScene())
        m_Joint = scene->CreateJoint(desc);
}

template<class Desc>
void Joint::UpdateLiveFrames(int mask)
{
    if (!IsGameObjectActive() || m_Joint == nullptr)
        return;
    Desc desc;
    if (!SaveJointToDesc(*m_Joint, desc))
        return;
    SetupAxes(desc, mask);
    LoadJointFromDesc(*m_Joint, desc);
}

template void Joint::CreateOrLoad(PhysicsRevoluteJointDesc& desc, bool swapActors);
template void Joint::CreateOrLoad(PhysicsD6JointDesc& desc, bool swapActors);
template void Joint::CreateOrLoad(PhysicsDistanceJointDesc& desc, bool swapActors);
template void Joint::UpdateLiveFrames<PhysicsRevoluteJointDesc>(int mask);
template void Joint::UpdateLiveFrames<PhysicsD6JointDesc>(int mask);
template void Joint::UpdateLiveFrames<PhysicsDistanceJointDesc>(int mask);
