#pragma once

// The collider that moves a game object as an upright capsule sliding along walls, climbing steps
// and standing on slopes, without being pushed by the simulation. Each component has one capsule
// controller of the physics layer while its game object is active; the controller's kinematic
// actor holds the collider's shape, so rays, triggers and bodies see the character like any other
// collider. Scripts move it by a displacement (Move) or a speed with gravity (SimpleMove); every
// shape a move touched is announced to the game object as "OnControllerColliderHit".
//
// The controller manager, the shared hit report with its pending hits and the list of live
// controllers are process-wide. Registered class 143. Main thread only.

#include <cstdint>

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/IntrusiveList.h"

class CharacterController;
class PhysicsCapsuleController;
class PhysicsControllerManager;

// One touched shape of a move, as the message's receivers see it.
struct ControllerColliderHit
{
    CharacterController* controller = nullptr;
    Collider* collider = nullptr;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength = 0.0f;
    int16_t push = 0;
};

class CharacterController : public Collider
{
    QUARN_DECLARE_OBJECT_CLASS(CharacterController, Collider)
    QUARN_DECLARE_TRANSFER()
public:
    static const int kSerializedVersion = 2;

    CharacterController(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the controller before the Collider part, which would release the actor itself.
    ~CharacterController() override;

    // Releases the controller manager (every controller still alive forgets its controller).
    static void CleanupClass();
    // After the behaviours' update: moves every live controller's Transform to its filtered
    // position, without the controllers hearing their own Transform changes.
    static void UpdateControllers();
    // Makes the record a hit message carries from the native hit (the scripting layer gives the
    // managed object; native listeners may pass the hit itself, valid for the call only). Without
    // one the message carries null: script receivers would take any other pointer for a managed
    // object.
    typedef void* (*HitRecordConverter)(const ControllerColliderHit& hit);
    static void SetHitRecordConverter(HitRecordConverter converter);
    // Null before the first controller was made.
    static PhysicsControllerManager* GetControllerManager();

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void ResetFromOwner() override;

    void CreateShape(Rigidbody* ignoreRigidbody) override;
    void ScaleChanged() override;
    void CleanupShape() override;
    void TransformChanged(int mask) override;

    // The collision flags (0x1 sides, 0x2 above, 0x4 below); 0 without a controller. A
    // non-finite motion moves nothing and answers 0.
    int Move(const Vector3f& motion);
    // Moves at `speed` horizontally with gravity; answers whether the move ended grounded.
    bool SimpleMove(const Vector3f& speed);
    bool IsGrounded() const { return (m_CollisionFlags & 0x4) != 0; }
    Vector3f GetVelocity() const { return m_Velocity; }
    int GetCollisionFlags() const { return m_CollisionFlags; }
    float GetVerticalSpeed() const { return m_VerticalSpeed; }
    PhysicsCapsuleController* GetController() const { return m_Controller; }

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    float GetSkinWidth() const { return m_SkinWidth; }
    void SetSkinWidth(float width) { m_SkinWidth = width; }
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    void SetMinMoveDistance(float distance) { m_MinMoveDistance = distance; }
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);

    // The controller's radius and cylinder length from the fields and the world scale.
    void GetScaledRadiusAndHeight(float& outRadius, float& outHeight) const;

private:
    Vector3f GetWorldCenter() const;
    // Places the Transform so that the capsule's centre is at `centre`.
    Vector3f TransformPositionForCenter(const Vector3f& centre) const;

    PhysicsCapsuleController* m_Controller;
    float m_MinMoveDistance;
    float m_SkinWidth;
    float m_SlopeLimit;
    float m_StepOffset;
    float m_Height;
    float m_Radius;
    Vector3f m_Center;
    bool m_DetectCollisions;
    float m_VerticalSpeed;
    Vector3f m_Velocity;
    Vector3f m_LastGroundSpeed;
    int32_t m_CollisionFlags;
    IntrusiveListElement<CharacterController> m_ControllerNode;
};
