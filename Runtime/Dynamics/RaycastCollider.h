#pragma once

// The collider that gives a game object a thin downward ray of a given length, the kind used as
// a simple wheel: a capsule of almost no radius (a trigger's is 0.05) that starts half its length
// below the centre and points down the Transform's negative Y axis. Its shape never counts for a
// body's mass, and following the Transform never rebuilds it.
//
// Also here: CalculateRaycastTexCoord, the texture coordinate of a ray's hit on a mesh or terrain
// collider.
//
// Registered class 140. Main thread only.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"

class RaycastCollider : public Collider
{
    QUARN_DECLARE_OBJECT_CLASS(RaycastCollider, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    RaycastCollider(ObjectAllocator& allocator, ObjectCreationMode mode);

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void ResetFromOwner() override;

    void CreateShape(Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    bool ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                          PhysicsPose& outPose) override;
    void TransformChanged(int mask) override;
    void UpdateStaticShapePose() override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetLength() const { return m_Length; }
    void SetLength(float length);

    // max(|length × world scale Y|, 0.00001).
    float GetScaledLength() const;
    // The ray shape's world position and rotation.
    void GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation) const;

private:
    Vector3f m_Center;
    float m_Length;
};

// The texture coordinate (UV set `channel`: 1 is the second set when the mesh has one, else the
// first) of a hit on a mesh collider's face, blended by the hit's barycentric coordinate; (0, 0)
// for other colliders, a null one, a missing mesh or a face or vertex outside the mesh.
Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& hitPoint,
                                  int faceIndex, int channel);
