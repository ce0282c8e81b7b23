/*
 * Gives a collider its ray as a thin capsule and keeps that capsule in step with the centre, the
 * length and the Transform. GetWorldPose and GetScaledLength derive pose and height from the
 * fields. TransformChanged sends the pose to the shape relative to the body when there is one,
 * else to the shape's own actor. With no live shape the setters only store their value, which
 * CreateShape uses later. A free function at the end turns a ray's hit on a collider into a
 * texture coordinate.
 */
#include "Runtime/Dynamics/RaycastCollider.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(RaycastCollider)

namespace
{
const float kTriggerRadius = 0.05f;
// Half a turn about X: the capsule's +Y axis points down the Transform's -Y.
const Quaternionf kPointDown(1.0f, 0.0f, 0.0f, 0.0f);
} // namespace

RaycastCollider::RaycastCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode), m_Center(0.0f, 0.0f, 0.0f), m_Length(1.0f)
{
}

void RaycastCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_Length = 1.0f;
}

// The length comes from m_Extent.y, half the height of the local bounds: a mesh 2 units tall gives
// a ray of length 1. The length is set before the centre so that a re-placement made by SetCenter
// already works with the new length.
void RaycastCollider::ResetFromOwner()
{
    Super::ResetFromOwner();
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        SetLength(bounds.m_Extent.y);
        SetCenter(bounds.m_Center);
        return;
    }
    SetLength(1.0f);
    SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
}

// Loading writes the fields directly, past the setters, so a shape that already exists is given
// its height and pose again here.
void RaycastCollider::AwakeAfterLoad(int mode)
{
    if (PhysicsShape* shape = GetShapeIfExists())
    {
        shape->SetHeight(GetScaledLength());
        TransformChanged(0x3);
    }
    Super::AwakeAfterLoad(mode);
}

// The absolute value keeps a mirrored Transform from giving a negative height: length 2 under a Y
// scale of -0.5 gives 1. A zero length or scale ends at kMinimumSize.
float RaycastCollider::GetScaledLength() const
{
    Transform* transform = GetColliderTransform();
    const float scaleY = transform != nullptr ? transform->GetWorldScaleLossy().y : 1.0f;
    return std::max(std::fabs(m_Length * scaleY), kMinimumSize);
}

// Half the unscaled length is taken off while the point is still in local space, before
// TransformPoint carries it to the world. Centre (0, 1, 0) with length 2 gives the local point (0,
// 0, 0). Without a Transform the local values serve as world values.
void RaycastCollider::GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation) const
{
    const Vector3f start = m_Center - Vector3f(0.0f, m_Length * 0.5f, 0.0f);
    Transform* transform = GetColliderTransform();
    if (transform == nullptr)
    {
        outPosition = start;
        outRotation = kPointDown;
        return;
    }
    outPosition = transform->TransformPoint(start);
    outRotation = transform->GetRotation() * kPointDown;
}

void RaycastCollider::CreateShape(Rigidbody* ignoreRigidbody)
{
    CleanupShape();
    PhysicsShapeDesc desc;
    desc.type = kPhysicsShapeCapsule;
    // A solid ray is as thin as the layer allows; a trigger gets some girth so it can be met.
    desc.radius = m_IsTrigger ? kTriggerRadius : kMinimumSize;
    desc.height = GetScaledLength();
    CreateShapeFromDesc(desc, true, ignoreRigidbody);
}

// Only the height follows the scale; the radius stays as CreateShape chose it.
void RaycastCollider::ScaleChanged()
{
    if (PhysicsShape* shape = GetShapeIfExists())
        shape->SetHeight(GetScaledLength());
}

// Expresses the world pose in the body's frame: the offset from the body is turned by the inverse
// of its rotation. An unrotated body at (0, 5, 0) and a ray at (0, 4, 0) give (0, -1, 0). A
// non-finite result leaves outPose unwritten, and TransformChanged then keeps the shape's last
// local pose.
bool RaycastCollider::ComputeShapePose(const Transform&, const Transform& bodyTransform, PhysicsPose& outPose)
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
    if (!IsFinitePose(localPosition, localRotation))
    {
        ErrorString("Invalid parameter because it was infinity or nan.");
        return false;
    }
    outPose = PhysicsPose(localPosition, localRotation);
    return true;
}

// Without a body the shape's actor is moved as a whole, so the world pose is used unconverted. A
// non-finite pose leaves the actor where it was.
void RaycastCollider::UpdateStaticShapePose()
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
    shape->GetActor().SetGlobalPose(PhysicsPose(position, rotation));
}

void RaycastCollider::TransformChanged(int mask)
{
    // Re-placed in place for any change: no rebuild on a parent change, no mass update.
    PhysicsShape* shape = GetShapeIfExists();
    if (shape == nullptr)
        return;
    Rigidbody* body = GetAttachedRigidbody();
    Transform* transform = GetColliderTransform();
    Transform* bodyTransform = body != nullptr ? body->GetBodyTransform() : nullptr;
    if (bodyTransform != nullptr && transform != nullptr)
    {
        PhysicsPose pose;
        if (ComputeShapePose(*transform, *bodyTransform, pose))
            shape->SetLocalPose(pose);
    }
    else
    {
        UpdateStaticShapePose();
    }
    // The height is not part of the pose, so a change of scale needs this extra step.
    if ((mask & kScaleChanged) != 0)
        ScaleChanged();
}

// The new centre must be stored before TransformChanged, which reads it back through GetWorldPose.
void RaycastCollider::SetCenter(const Vector3f& center)
{
    if (center == m_Center)
        return;
    m_Center = center;
    if (GetShapeIfExists() != nullptr)
        TransformChanged(0x3);
}

void RaycastCollider::SetLength(float length)
{
    if (length == m_Length)
        return;
    m_Length = length;
    if (PhysicsShape* shape = GetShapeIfExists())
        shape->SetHeight(GetScaledLength());
}

template<class TransferFunction>
void RaycastCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.AlignStream();
    transfer.Transfer(m_Center, "m_Center", kSimpleEditorMask);
    transfer.Transfer(m_Length, "m_Length", kSimpleEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(RaycastCollider)

Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point,
                                  int faceIndex, int channel)
{
    // Each failure below answers this value, so a caller cannot tell it from a real coordinate of
    // (0, 0).
    const Vector2f none(0.0f, 0.0f);
    if (collider == nullptr)
        return none;
    // A terrain's surface maps onto its textures by position.
    Vector2f byPosition;
    if (collider->GetTextureCoordAt(point, byPosition))
        return byPosition;
    // A negative face must be refused here, because it is cast to an unsigned index further down.
    if (!collider->InheritsFrom(ClassID::MeshCollider) || faceIndex < 0)
        return none;
    const MeshCollider& meshCollider = static_cast<const MeshCollider&>(*collider);
    const Mesh* mesh = meshCollider.GetSharedMesh();
    if (mesh == nullptr)
        return none;

    // The face as the shape was cooked, read in place; the mesh's own list (copied whole) only
    // when there is no cooked triangle mesh to read.
    int64_t corners[3];
    const PhysicsShape* shape = collider->GetShapeIfExists();
    const PhysicsTriangleMesh* cooked = shape != nullptr ? shape->GetTriangleMesh() : nullptr;
    if (cooked != nullptr)
    {
        uint32_t indices[3];
        if (!GetPhysicsTriangleMeshTriangle(*cooked, static_cast<uint32_t>(faceIndex), indices))
            return none;
        // The 64-bit corners hold these unsigned indices as well as the signed ones of the mesh,
        // so one range check serves both.
        for (int i = 0; i < 3; ++i)
            corners[i] = indices[i];
    }
    else
    {
        int32_t indices[3];
        if (!mesh->GetTriangle(faceIndex, indices))
            return none;
        for (int i = 0; i < 3; ++i)
            corners[i] = indices[i];
    }

    // Channel 1 falls back to the first set when the second is empty.
    const std::vector<Vector2f>* uv = nullptr;
    if (channel == 1 && !mesh->GetUV1().empty())
        uv = &mesh->GetUV1();
    else if (!mesh->GetUV().empty())
        uv = &mesh->GetUV();
    if (uv == nullptr)
        return none;
    // A coordinate set may be shorter than the vertex list the indices refer to, so each corner is
    // checked against the set itself.
    for (int64_t corner : corners)
    {
        if (corner < 0 || static_cast<size_t>(corner) >= uv->size())
            return none;
    }
    const Vector2f& uv0 = (*uv)[static_cast<size_t>(corners[0])];
    const Vector2f& uv1 = (*uv)[static_cast<size_t>(corners[1])];
    const Vector2f& uv2 = (*uv)[static_cast<size_t>(corners[2])];
    // The barycentric pair weighs corners 1 and 2, and corner 0 takes the rest. For (0.25, 0.5)
    // the weights are 0.25 for corner 1, 0.5 for corner 2 and 0.25 for corner 0; coordinates (0,
    // 0), (1, 0), (0, 1) for corners 0, 1, 2 blend to (0.25, 0.5).
    const float u = barycentric.x;
    const float v = barycentric.y;
    const float w = 1.0f - u - v;
    return Vector2f(uv1.x * u + uv2.x * v + uv0.x * w, uv1.y * u + uv2.y * v + uv0.y * w);
}
