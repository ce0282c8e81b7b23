/*
 * Keeps a centre and radius in the collider's local units and turns them into a live physics
 * sphere. GetScaledRadius is the source of the world radius for the shape and for the bounds,
 * while the centre reaches the shape through its pose, by way of ComputeShapePose or
 * UpdateStaticShapePose. The setters store the value first and touch the shape only if one exists,
 * so a value set earlier is picked up when CreateShape runs.
 */
#include "Runtime/Dynamics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(SphereCollider)

namespace
{
// Eight triangles over the six points of CreateCCDSkeleton: 0 is the bottom, 1 to 4 the ring
// around the middle, 5 the top. Reordering those points breaks these indices.
const uint32_t kSphereTriangles[8 * 3] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
} // namespace

SphereCollider::SphereCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode), m_Radius(0.5f), m_Center(0.0f, 0.0f, 0.0f)
{
}

void SphereCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Radius = 0.5f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void SphereCollider::ResetFromOwner()
{
    Super::ResetFromOwner();
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        const Vector3f extent = bounds.m_Extent;
        // The largest half extent wins: extents (1, 2, 0.5) give radius 2, which reaches every
        // face of the box but not its corners.
        SetRadius(std::max(extent.x, std::max(extent.y, extent.z)));
        SetCenter(bounds.m_Center);
        return;
    }
    SetRadius(0.5f);
    SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
}

void SphereCollider::AwakeAfterLoad(int mode)
{
    if (GetShapeIfExists() != nullptr)
    {
        // Neither setter returns early on an equal value, so handing the fields back to them
        // pushes the loaded values into the live shape.
        SetRadius(m_Radius);
        SetCenter(m_Center);
    }
    Super::AwakeAfterLoad(mode);
}

float SphereCollider::GetScaledRadius() const
{
    Transform* transform = GetColliderTransform();
    const Vector3f scale = transform != nullptr ? Abs(transform->GetWorldScaleLossy()) : Vector3f(1.0f, 1.0f, 1.0f);
    const float largest = std::max(scale.x, std::max(scale.y, scale.z));
    // With radius 0.5 and scale (1, -3, 2) the largest absolute axis is 3 and the result is 1.5; a
    // zero radius or scale ends at kMinimumSize.
    return std::max(kMinimumSize, std::fabs(m_Radius * largest));
}

void SphereCollider::GetBounds(AABB& outBounds)
{
    Transform* transform = GetColliderTransform();
    const Vector3f center = transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
    const float radius = GetScaledRadius();
    outBounds = AABB(center, Vector3f(radius, radius, radius));
}

void SphereCollider::CreateShape(Rigidbody* ignoreRigidbody)
{
    CleanupShape();
    PhysicsShapeDesc desc;
    desc.type = kPhysicsShapeSphere;
    desc.radius = GetScaledRadius();
    CreateShapeFromDesc(desc, true, ignoreRigidbody);
}

void SphereCollider::ScaleChanged()
{
    if (PhysicsShape* shape = GetShapeIfExists())
        shape->SetRadius(GetScaledRadius());
}

bool SphereCollider::ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                                      PhysicsPose& outPose)
{
    return ComputeShapePoseWithOffset(colliderTransform, bodyTransform, m_Center, outPose);
}

void SphereCollider::TransformChanged(int mask)
{
    FollowTransformChange(mask, true);
}

void SphereCollider::UpdateStaticShapePose()
{
    UpdateStaticShapePoseWithOffset(m_Center);
}

PhysicsCCDSkeleton* SphereCollider::CreateCCDSkeleton(float scale)
{
    const Vector3f& c = m_Center;
    // Only the `scale` argument is applied here, not the Transform's: radius 0.5 with scale 0.8
    // puts each point 0.4 from the centre.
    const float r = m_Radius * scale;
    const Vector3f points[6] = {Vector3f(c.x, c.y - r, c.z), Vector3f(c.x - r, c.y, c.z), Vector3f(c.x, c.y, c.z - r),
                                Vector3f(c.x + r, c.y, c.z), Vector3f(c.x, c.y, c.z + r), Vector3f(c.x, c.y + r, c.z)};
    return MakeCCDSkeleton(points, 6, kSphereTriangles, 8);
}

void SphereCollider::SetRadius(float radius)
{
    m_Radius = radius;
    if (PhysicsShape* shape = GetShapeIfExists())
    {
        shape->SetRadius(GetScaledRadius());
        UpdateAttachedMass();
    }
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    if (GetShapeIfExists() != nullptr)
        TransformChanged(kColliderCenterChanged);
}

template<class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.AlignStream();
    transfer.Transfer(m_Radius, "m_Radius", kSimpleEditorMask);
    transfer.Transfer(m_Center, "m_Center");
}

QUARN_IMPLEMENT_TRANSFER(SphereCollider)
