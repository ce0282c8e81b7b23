#pragma once

// The base of the components that give a game object a collision shape in the main physics scene.
// The shape sits on the actor of the nearest active Rigidbody (on the game object itself or an
// ancestor), placed relative to that body, or else on a static actor the collider makes for this
// one shape. The base decides where the shape goes, fills what every shape shares (trigger flags,
// collision group = layer, material index, user data = the collider, the continuous-collision
// skeleton the body's mode asks for) and follows the game object through activation, layer and
// Transform changes and the coming and going of bodies. Concrete colliders fill the shape's type
// and size and their pose rule.
//
// Abstract class 56. Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AABB;
class PhysicMaterial;
class PhysicsCCDSkeleton;
class PhysicsShape;
class Rigidbody;
class Transform;
struct PhysicsPose;
struct PhysicsShapeDesc;

class Collider : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(Collider, Component)
    QUARN_DECLARE_TRANSFER()
public:
    Collider(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the shape.
    ~Collider() override;

    // Registers "OnLayersChanged", "ForceRecreateCollider" and "OnTransformChanged".
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;
    void SupportedMessagesChanged(int mask) override;
    void DeactivateComponent(int mode) override;

    // ---- What concrete colliders fill ----
    // The world box around the shape; without a shape a point at the Transform's position.
    virtual void GetBounds(AABB& outBounds);
    // Releases any shape, fills the class's descriptor and hands it to CreateShapeFromDesc.
    virtual void CreateShape(Rigidbody* ignoreRigidbody) = 0;
    // Resizes the live shape from the Transform's scale.
    virtual void ScaleChanged() = 0;
    virtual void CleanupShape();
    virtual void RecreateShape();
    // The shape's pose relative to the body; false (logged) for a non-finite result.
    virtual bool ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                                  PhysicsPose& outPose);
    // Re-places (and on a parent change rebuilds) the live shape.
    virtual void TransformChanged(int mask);
    // The shape's world pose from the Transform (static actors).
    virtual void UpdateStaticShapePose();
    // Null: no skeleton.
    virtual PhysicsCCDSkeleton* CreateCCDSkeleton(float scale);
    // The texture coordinate of a ray's hit at a world point on a surface that maps onto its
    // textures by position alone (a terrain's: the point over the terrain's size); false for the
    // others, whose coordinates come from the hit triangle.
    virtual bool GetTextureCoordAt(const Vector3f& worldPoint, Vector2f& outCoord) const;

    // ---- Shared operations ----
    // Completes the descriptor and creates the shape on the attached body or a new static actor.
    void CreateShapeFromDesc(PhysicsShapeDesc& desc, bool applyMaterial, Rigidbody* ignoreRigidbody);
    // The nearest active body on this game object or an ancestor, other than ignoreRigidbody.
    Rigidbody* FindAttachedRigidbody(Rigidbody* ignoreRigidbody);
    // The body the shape sits on; null without a shape or on a static actor.
    Rigidbody* GetAttachedRigidbody() const;
    PhysicsShape* GetShapeIfExists() const { return m_Shape; }
    // Makes the shape first when there is none and the game object is active.
    PhysicsShape* GetShape();
    void RecreateIgnoringRigidbody(Rigidbody* rigidbody);

    void SetMaterial(PPtr<PhysicMaterial> material);
    PPtr<PhysicMaterial> GetMaterial() const { return m_Material; }
    uint16_t GetMaterialIndex() const;
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);
    // The attached body's mass update from its shapes.
    void UpdateAttachedMass();

    // As ComputeShapePose with the shape's origin at the local offset.
    bool ComputeShapePoseWithOffset(const Transform& colliderTransform, const Transform& bodyTransform,
                                    const Vector3f& offset, PhysicsPose& outPose);
    void UpdateStaticShapePoseWithOffset(const Vector3f& offset);
    Transform* GetColliderTransform() const;

protected:
    // The smallest radius, height or length a shape is made with, so that a zero scale still gives
    // the physics layer a valid shape.
    static constexpr float kMinimumSize = 0.00001f;

    // The common Transform follow-up of the concrete colliders: re-place the shape, update the
    // body's mass when the shape sits on another game object's body or the mask has a scale change
    // (or, with massOnOwnChange, the collider's own change bit 0x80000000), resize on scale.
    void FollowTransformChange(int mask, bool massOnOwnChange);
    // A skeleton from a small closed mesh (points of 3 floats, triangles of 3 indices); null
    // without an SDK or when the SDK refuses the mesh.
    static PhysicsCCDSkeleton* MakeCCDSkeleton(const Vector3f* points, uint32_t pointCount,
                                               const uint32_t* triangles, uint32_t triangleCount);

    PPtr<PhysicMaterial> m_Material;
    PhysicsShape* m_Shape;
    bool m_IsTrigger;
};

// True when every component of the position and the rotation is finite.
bool IsFinitePose(const Vector3f& position, const Quaternionf& rotation);

// Bits of a game object's supported-messages mask: a script there hears collision stays, or
// collision enters or exits.
const int kCollisionStayMessageBit = 0x1;
const int kCollisionEnterOrExitMessageBit = 0x2;

// Bits a collider sends itself in a change mask (never from the Transform).
const int kColliderShapeChanged = static_cast<int>(0x80000000u);
const int kColliderCenterChanged = static_cast<int>(0x80000003u);
