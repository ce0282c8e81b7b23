#pragma once

// A capsule collision shape along the local X, Y or Z axis. Its height follows the Y scale and its
// radius the larger of the X and Z scales, whatever the direction; the shape's height is the
// distance between the caps' centres, never below 0.00001.
//
// Registered class 136. Main thread only.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Quaternion.h"

class CapsuleCollider : public Collider
{
    QUARN_DECLARE_OBJECT_CLASS(CapsuleCollider, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    CapsuleCollider(ObjectAllocator& allocator, ObjectCreationMode mode);

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void ResetFromOwner() override;

    void GetBounds(AABB& outBounds) override;
    void CreateShape(Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                          PhysicsPose& outPose) override;
    void TransformChanged(int mask) override;
    void UpdateStaticShapePose() override;
    PhysicsCCDSkeleton* CreateCCDSkeleton(float scale) override;

    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    int GetDirection() const { return m_Direction; }
    const Vector3f& GetCenter() const { return m_Center; }
    // Sends only the radius to a live shape: its height stays until the next height change, scale
    // change or rebuild.
    void SetRadius(float radius);
    void SetHeight(float height);
    void SetDirection(int direction);
    void SetCenter(const Vector3f& center);

    // The shape's radius and height from the fields and the world scale.
    void GetScaledRadiusAndHeight(float& outRadius, float& outHeight) const;
    // World position of the centre and world rotation turned onto the capsule's axis.
    void GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation) const;
    // The turn that lays the Y-axis capsule along the direction (a half turn about X for Y).
    static Quaternionf AxisAngleToQuaternion(int direction);

private:
    float m_Radius;
    float m_Height;
    int32_t m_Direction;
    Vector3f m_Center;
};
