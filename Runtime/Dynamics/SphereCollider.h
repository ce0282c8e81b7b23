#pragma once

// A sphere collision shape: a centre and a radius in local units, the radius scaled by the largest
// axis of the Transform's lossy world scale and never below 0.00001.
//
// Registered class 135. Main thread only.

#include "Runtime/Dynamics/Collider.h"

class SphereCollider : public Collider
{
    QUARN_DECLARE_OBJECT_CLASS(SphereCollider, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    // The version this class writes.
    static const int kSerializedVersion = 2;

    SphereCollider(ObjectAllocator& allocator, ObjectCreationMode mode);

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
    const Vector3f& GetCenter() const { return m_Center; }
    void SetRadius(float radius);
    void SetCenter(const Vector3f& center);
    float GetScaledRadius() const;

private:
    float m_Radius;
    Vector3f m_Center;
};
