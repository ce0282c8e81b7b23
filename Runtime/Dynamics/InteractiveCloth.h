#pragma once

// A free cloth in the main physics scene: it falls, collides with colliders (and, two-way, pushes
// their bodies), can be pinned to colliders, can hold an inner pressure and can tear. The
// particles are placed in world space when the cloth is created; the main scene's solver steps
// it after the rigid bodies of each fixed step. Tear factors are kept as the amount above the
// solver's minimum of 1.
//
// Class 160. Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Collider;

// A collider the cloth is pinned to whenever it is created.
struct ClothAttachment
{
    QUARN_DECLARE_SERIALIZE(ClothAttachment)
    PPtr<Collider> m_Collider;
    bool m_TwoWayInteraction = false;
    bool m_Tearable = false;
};

class InteractiveCloth : public Cloth
{
    QUARN_DECLARE_OBJECT_CLASS(InteractiveCloth, Cloth)
    QUARN_DECLARE_TRANSFER()
public:
    InteractiveCloth(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~InteractiveCloth() override;

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void FixedUpdate() override;
    void UpdateRenderData() override;
    void Pause() override;
    void Resume() override;
    void Create() override;

    float GetFriction() const { return m_Friction; }
    void SetFriction(float value);
    float GetDensity() const { return m_Density; }
    void SetDensity(float value);
    float GetPressure() const { return m_Pressure; }
    void SetPressure(float value);
    float GetCollisionResponse() const { return m_CollisionResponse; }
    void SetCollisionResponse(float value);
    float GetTearFactor() const { return m_TearFactor; }
    void SetTearFactor(float value);
    float GetAttachmentTearFactor() const { return m_AttachmentTearFactor; }
    void SetAttachmentTearFactor(float value);
    float GetAttachmentResponse() const { return m_AttachmentResponse; }
    void SetAttachmentResponse(float value);

    // Re-creates the cloth from another mesh; the mesh it was built from changes nothing.
    void SetMesh(int32_t meshInstanceID);
    bool IsTeared() const { return m_IsTeared; }

    std::vector<ClothAttachment>& GetAttachedColliders() { return m_AttachedColliders; }
    // Pins the particles inside the collider's shape; not remembered for a later creation.
    void AttachToCollider(Collider* collider, bool tearable, bool twoWayInteraction);
    void DetachFromCollider(Collider* collider);
    // Force modes as for rigid bodies; a paused cloth stays asleep.
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int32_t mode);

private:
    // More particles written than the render data knows: the cloth tore, and a torn cloth
    // has no inside to hold a pressure.
    void CheckForTear();

    float m_Friction;
    float m_Density;
    float m_Pressure;
    float m_CollisionResponse;
    float m_TearFactor;
    float m_AttachmentTearFactor;
    float m_AttachmentResponse;
    std::vector<ClothAttachment> m_AttachedColliders;
    bool m_IsTeared;
    int32_t m_CreatedMesh;
};
