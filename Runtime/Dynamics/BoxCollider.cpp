/*
 * Keeps a box's size and centre and passes them on to a physics shape. The fields hold unscaled
 * local values; GetGlobalExtents turns them into scaled half extents whenever a shape is created
 * or resized, while the centre goes into the shape's pose. The setters store first and then update
 * a live shape, so loading and resetting go through them to bring the shape in line. Without a
 * shape only the fields change, and CreateShape reads them later.
 */
#include "Runtime/Dynamics/BoxCollider.h"

#include <cmath>

#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(BoxCollider)

namespace
{
// Every three indices name one triangle over the points CreateCCDSkeleton numbers, so the two must
// change together. The first two triangles use points 0 to 3, whose bit 4 is clear: the face at
// centre.x + half.x.
const uint32_t kBoxTriangles[12 * 3] = {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3,
                                        4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6};
} // namespace

BoxCollider::BoxCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode), m_Size(1.0f, 1.0f, 1.0f), m_Center(0.0f, 0.0f, 0.0f)
{
}

// Writes the fields directly, so unlike the setters it leaves a live shape as it is.
void BoxCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void BoxCollider::ResetFromOwner()
{
    Super::ResetFromOwner();
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        // The bounds hold half sizes: an extent of (0.5, 1, 0.5) gives a size of (1, 2, 1).
        SetSize(bounds.m_Extent * 2.0f);
        SetCenter(bounds.m_Center);
        return;
    }
    SetSize(Vector3f(1.0f, 1.0f, 1.0f));
    SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
}

void BoxCollider::AwakeAfterLoad(int mode)
{
    // The loaded values are already in the fields; setting them again pushes them to a shape that
    // existed before the load.
    if (GetShapeIfExists() != nullptr)
    {
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Super::AwakeAfterLoad(mode);
}

Vector3f BoxCollider::GetGlobalExtents() const
{
    Transform* transform = GetColliderTransform();
    const Vector3f scale = transform != nullptr ? transform->GetWorldScaleLossy() : Vector3f(1.0f, 1.0f, 1.0f);
    // Size (2, 1, 1) under scale (-3, 1, 1) gives (3, 0.5, 0.5).
    return Abs(Scale(m_Size, scale) * 0.5f);
}

void BoxCollider::CreateShape(Rigidbody* ignoreRigidbody)
{
    CleanupShape();
    PhysicsShapeDesc desc;
    desc.type = kPhysicsShapeBox;
    desc.dimensions = GetGlobalExtents();
    CreateShapeFromDesc(desc, true, ignoreRigidbody);
}

void BoxCollider::ScaleChanged()
{
    if (PhysicsShape* shape = GetShapeIfExists())
        shape->SetDimensions(GetGlobalExtents());
}

bool BoxCollider::ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                                   PhysicsPose& outPose)
{
    return ComputeShapePoseWithOffset(colliderTransform, bodyTransform, m_Center, outPose);
}

void BoxCollider::TransformChanged(int mask)
{
    FollowTransformChange(mask, true);
}

void BoxCollider::UpdateStaticShapePose()
{
    UpdateStaticShapePoseWithOffset(m_Center);
}

// The points are in local space without the Transform's scale, and the scale argument shrinks the
// box about its centre. The bits of i choose the sides: with size 2, centre 0 and scale 1, i = 5
// gives (-1, -1, 1).
PhysicsCCDSkeleton* BoxCollider::CreateCCDSkeleton(float scale)
{
    const Vector3f half = m_Size * (0.5f * scale);
    Vector3f points[8];
    for (int i = 0; i < 8; ++i)
    {
        points[i] = Vector3f((i & 4) == 0 ? m_Center.x + half.x : m_Center.x - half.x,
                             (i & 2) == 0 ? m_Center.y - half.y : m_Center.y + half.y,
                             (i & 1) == 0 ? m_Center.z - half.z : m_Center.z + half.z);
    }
    return MakeCCDSkeleton(points, 8, kBoxTriangles, 12);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    m_Size = size;
    if (PhysicsShape* shape = GetShapeIfExists())
    {
        shape->SetDimensions(GetGlobalExtents());
        // Comes after the resize, so the mass is worked out from the new dimensions.
        UpdateAttachedMass();
    }
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    // Stored before the notification, because the pose functions read m_Center.
    m_Center = center;
    if (GetShapeIfExists() != nullptr)
        TransformChanged(kColliderCenterChanged);
}

template<class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.AlignStream();
    if (transfer.IsStoredVersion(1))
    {
        // The first layout kept half sizes.
        Vector3f extents = m_Size * 0.5f;
        transfer.Transfer(extents, "m_Extents", kSimpleEditorMask);
        // Stored half sizes of 0.5 become a full size of 1.
        m_Size = extents * 2.0f;
    }
    else
    {
        transfer.Transfer(m_Size, "m_Size", kSimpleEditorMask);
    }
    transfer.Transfer(m_Center, "m_Center");
}

QUARN_IMPLEMENT_TRANSFER(BoxCollider)
