/*
 * Keeps a capsule's radius, height, axis and centre and derives a physics shape from them. Two
 * helpers do the shared work: GetScaledRadiusAndHeight gives the shape's dimensions and
 * GetWorldPose its placement, and creation, scaling, bounds and pose updates build on them. The
 * dimensions are worked out for a capsule along Y, and the chosen axis enters only as a rotation.
 * Radius and height are linked, since the shape's height is what remains after both caps are taken
 * off, so callers that change both must mind the order.
 */
#include "Runtime/Dynamics/CapsuleCollider.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(CapsuleCollider)

namespace
{
// Every three indices name one triangle over the ten points of CreateCCDSkeleton: 0 is the lower
// tip, 1 to 4 the lower ring, 5 to 8 the upper ring and 9 the upper tip. Renumbering the points
// means rewriting this table.
const uint32_t kCapsuleTriangles[16 * 3] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2,
                                            2, 6, 7, 2, 7, 3, 3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1,
                                            9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8};

// The axis must have unit length for the result to be a unit quaternion. A quarter turn about Z
// gives roughly (0, 0, 0.707, 0.707).
Quaternionf FromAxisAngle(const Vector3f& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}
} // namespace

CapsuleCollider::CapsuleCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode), m_Radius(0.5f), m_Height(1.0f), m_Direction(1), m_Center(0.0f, 0.0f, 0.0f)
{
}

// 0 lays the capsule along X and 2 along Z; any other value, 1 included, leaves it along Y. The
// sign of the resulting axis doesn't matter, because a capsule looks the same from both ends.
Quaternionf CapsuleCollider::AxisAngleToQuaternion(int direction)
{
    if (direction == 0)
        return FromAxisAngle(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f);
    if (direction == 2)
        return FromAxisAngle(Vector3f(1.0f, 0.0f, 0.0f), 1.5707964f);
    return FromAxisAngle(Vector3f(1.0f, 0.0f, 0.0f), 3.1415927f);
}

void CapsuleCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Radius = 0.5f;
    m_Height = 1.0f;
    m_Direction = 1;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

// The fit treats the bounds as those of an upright capsule and doesn't set m_Direction: an extent
// of (0.5, 1, 0.3) gives radius 0.5 and height 2.
void CapsuleCollider::ResetFromOwner()
{
    Super::ResetFromOwner();
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        const Vector3f extent = bounds.m_Extent;
        // The radius goes first. SetHeight then sends a shape height computed from the new radius;
        // the other way round the shape would keep one based on the old radius.
        SetRadius(std::max(extent.x, extent.z));
        SetHeight(extent.y * 2.0f);
        SetCenter(bounds.m_Center);
        return;
    }
    SetRadius(0.5f);
    SetHeight(1.0f);
    SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
}

void CapsuleCollider::AwakeAfterLoad(int mode)
{
    if (GetShapeIfExists() != nullptr)
    {
        SetRadius(m_Radius);
        SetHeight(m_Height);
        SetCenter(m_Center);
        // The calls above don't cover a loaded m_Direction, so the pose has to be worked out again
        // for it.
        TransformChanged(kColliderShapeChanged);
    }
    Super::AwakeAfterLoad(mode);
}

// Radius 0.5 and height 2 under scale (1, 2, 3) give radius 0.5 * 3 = 1.5 and height 4 - 3 = 1.
void CapsuleCollider::GetScaledRadiusAndHeight(float& outRadius, float& outHeight) const
{
    Transform* transform = GetColliderTransform();
    const Vector3f scale = transform != nullptr ? Abs(transform->GetWorldScaleLossy()) : Vector3f(1.0f, 1.0f, 1.0f);
    const float radius = m_Radius * std::max(scale.x, scale.z);
    const float height = std::max(kMinimumSize, std::fabs(m_Height * scale.y));
    outRadius = std::max(kMinimumSize, radius);
    // When the caps use up the whole height the difference is zero or negative and the minimum
    // stands in: radius 0.5 and height 1 at unit scale make practically a sphere.
    outHeight = std::max(kMinimumSize, height - 2.0f * radius);
}

void CapsuleCollider::GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation) const
{
    Transform* transform = GetColliderTransform();
    if (transform == nullptr)
    {
        outPosition = m_Center;
        outRotation = AxisAngleToQuaternion(m_Direction);
        return;
    }
    outPosition = transform->TransformPoint(m_Center);
    // The right-hand turn applies first: it lays the capsule along its local axis, and the
    // Transform's rotation then carries that into the world.
    outRotation = transform->GetRotation() * AxisAngleToQuaternion(m_Direction);
}

void CapsuleCollider::GetBounds(AABB& outBounds)
{
    float radius = 0.0f, height = 0.0f;
    GetScaledRadiusAndHeight(radius, height);
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    const Vector3f top = position + RotateVectorByQuaternion(rotation, Vector3f(0.0f, height * 0.5f, 0.0f));
    const Vector3f bottom = position + RotateVectorByQuaternion(rotation, Vector3f(0.0f, -height * 0.5f, 0.0f));
    const Vector3f minimum = Min(top, bottom) - Vector3f(radius, radius, radius);
    const Vector3f maximum = Max(top, bottom) + Vector3f(radius, radius, radius);
    outBounds = AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f);
}

void CapsuleCollider::CreateShape(Rigidbody* ignoreRigidbody)
{
    CleanupShape();
    PhysicsShapeDesc desc;
    desc.type = kPhysicsShapeCapsule;
    GetScaledRadiusAndHeight(desc.radius, desc.height);
    CreateShapeFromDesc(desc, true, ignoreRigidbody);
}

void CapsuleCollider::ScaleChanged()
{
    PhysicsShape* shape = GetShapeIfExists();
    if (shape == nullptr)
        return;
    float radius = 0.0f, height = 0.0f;
    // A change of the X or Z scale alters the radius and with it the height, so both are sent.
    GetScaledRadiusAndHeight(radius, height);
    shape->SetRadius(radius);
    shape->SetHeight(height);
}

// Expresses the world pose in the body's frame by undoing the body's translation and then its
// rotation: with an unrotated body at (1, 0, 0), a capsule at (3, 0, 0) lands at (2, 0, 0). The
// collider's Transform argument is ignored, as GetWorldPose fetches it itself.
bool CapsuleCollider::ComputeShapePose(const Transform&, const Transform& bodyTransform, PhysicsPose& outPose)
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    Vector3f bodyPosition;
    Quaternionf bodyRotation;
    bodyTransform.GetPositionAndRotation(bodyPosition, bodyRotation);
    const Quaternionf toBody = Inverse(bodyRotation);
    const Vector3f localPosition = RotateVectorByQuaternion(toBody, position - bodyPosition);
    const Quaternionf localRotation = NormalizeQuaternionSafe(toBody * rotation);
    // A pose with a NaN or infinite part is reported and refused, and outPose stays untouched.
    if (!IsFinitePose(localPosition, localRotation))
    {
        ErrorString("Invalid parameter because it was infinity or nan.");
        return false;
    }
    outPose = PhysicsPose(localPosition, localRotation);
    return true;
}

void CapsuleCollider::TransformChanged(int mask)
{
    FollowTransformChange(mask, true);
}

void CapsuleCollider::UpdateStaticShapePose()
{
    PhysicsShape* shape = GetShapeIfExists();
    if (shape == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    if (!IsFinitePose(position, rotation))
    {
        ErrorString("Invalid parameter because it was infinity or nan.");
        return;
    }
    // Here the shape's world pose becomes the pose of the whole actor, unlike the body-relative
    // pose of ComputeShapePose. A refused pose leaves the actor where it was.
    shape->GetActor().SetGlobalPose(PhysicsPose(position, rotation));
}

PhysicsCCDSkeleton* CapsuleCollider::CreateCCDSkeleton(float scale)
{
    const float r = m_Radius * scale;
    const float a = m_Height * 0.5f * scale;
    const Vector3f local[10] = {Vector3f(0.0f, -r - a, 0.0f), Vector3f(-r, -a, 0.0f), Vector3f(0.0f, -a, -r),
                                Vector3f(r, -a, 0.0f),        Vector3f(0.0f, -a, r),  Vector3f(-r, a, 0.0f),
                                Vector3f(0.0f, a, -r),        Vector3f(r, a, 0.0f),   Vector3f(0.0f, a, r),
                                Vector3f(0.0f, r + a, 0.0f)};
    // The points are laid out along Y like the shape, then turned onto the chosen axis and moved
    // to the centre, all in local space.
    const Quaternionf turn = AxisAngleToQuaternion(m_Direction);
    Vector3f points[10];
    for (int i = 0; i < 10; ++i)
        points[i] = m_Center + RotateVectorByQuaternion(turn, local[i]);
    return MakeCCDSkeleton(points, 10, kCapsuleTriangles, 16);
}

void CapsuleCollider::SetRadius(float radius)
{
    m_Radius = radius;
    if (PhysicsShape* shape = GetShapeIfExists())
    {
        float scaledRadius = 0.0f, scaledHeight = 0.0f;
        GetScaledRadiusAndHeight(scaledRadius, scaledHeight);
        shape->SetRadius(scaledRadius);
        UpdateAttachedMass();
    }
}

void CapsuleCollider::SetHeight(float height)
{
    m_Height = height;
    if (PhysicsShape* shape = GetShapeIfExists())
    {
        float scaledRadius = 0.0f, scaledHeight = 0.0f;
        GetScaledRadiusAndHeight(scaledRadius, scaledHeight);
        shape->SetHeight(scaledHeight);
        UpdateAttachedMass();
    }
}

// The value isn't checked; AxisAngleToQuaternion treats anything but 0 and 2 as Y. The dimensions
// don't depend on it, so only the pose has to follow.
void CapsuleCollider::SetDirection(int direction)
{
    m_Direction = direction;
    TransformChanged(kColliderShapeChanged);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // Moving the centre changes neither radius nor height, so the shape only needs a new pose.
    if (GetShapeIfExists() != nullptr)
        TransformChanged(kColliderCenterChanged);
}

template<class TransferFunction>
void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.AlignStream();
    transfer.Transfer(m_Radius, "m_Radius", kSimpleEditorMask);
    transfer.Transfer(m_Height, "m_Height", kSimpleEditorMask);
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}

QUARN_IMPLEMENT_TRANSFER(CapsuleCollider)
