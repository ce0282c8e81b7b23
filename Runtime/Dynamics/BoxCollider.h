#pragma once

// A box collision shape: a centre and full edge lengths in the Transform's local space, scaled by
// the Transform's lossy world scale (negative scales give positive half extents).
//
// Registered class 65. Main thread only.

#include "Runtime/Dynamics/Collider.h"

class BoxCollider : public Collider
{
    QUARN_DECLARE_OBJECT_CLASS(BoxCollider, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    // The version this class writes.
    static const int kSerializedVersion = 2;

    BoxCollider(ObjectAllocator& allocator, ObjectCreationMode mode);

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    // Fits the box to the game object's local bounds (a unit box without them).
    void ResetFromOwner() override;

    void CreateShape(Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                          PhysicsPose& outPose) override;
    void TransformChanged(int mask) override;
    void UpdateStaticShapePose() override;
    PhysicsCCDSkeleton* CreateCCDSkeleton(float scale) override;

    const Vector3f& GetSize() const { return m_Size; }
    const Vector3f& GetCenter() const { return m_Center; }
    // Both update a live shape even when the value is unchanged.
    void SetSize(const Vector3f& size);
    void SetCenter(const Vector3f& center);
    // The half extents the shape gets: |size × world scale × 0.5| per axis.
    Vector3f GetGlobalExtents() const;

private:
    Vector3f m_Size;
    Vector3f m_Center;
};
