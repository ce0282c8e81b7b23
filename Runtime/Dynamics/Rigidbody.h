#pragma once

// The component that makes a game object a dynamic or kinematic body. It owns one actor of the
// physics scene: in the main scene while its game object is active, in the secondary scene
// (never simulated, so velocities and flags are kept) while it is inactive. The colliders of its
// game object, and of descendants whose nearest active body it is, put their shapes on the actor.
// The body keeps the actor and the Transform in step, its mass distribution up to date, its place
// in the manager's depth buckets (parents are written back before children) and its
// interpolation record, and chooses the actor's contact-report group from the messages its game
// object handles.
//
// A body whose actor could not be made (the scene refused the stored values) answers neutral
// values and does nothing. Registered class 54. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "External/PhysicsSDK/PhysicsTypes.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class PhysicsActor;
class Transform;
struct RigidbodyInterpolationInfo;

class Rigidbody : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(Rigidbody, Component)
    QUARN_DECLARE_TRANSFER()
public:
    // The version this class writes.
    static const int kSerializedVersion = 2;

    enum Interpolation
    {
        kNoInterpolation = 0,
        kInterpolate = 1,
        kExtrapolate = 2,
    };
    enum CollisionDetectionMode
    {
        kDiscrete = 0,
        kContinuous = 1,
        kContinuousDynamic = 2,
    };

    Rigidbody(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the actor with its shapes.
    ~Rigidbody() override;

    // Registers the "OnTransformChanged" handler.
    // Registers the body's message handlers and hands its velocity to the component services (the
    // sound of a moving source); CleanupClass takes it back.
    static void InitializeClass();
    static void CleanupClass();

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void SupportedMessagesChanged(int mask) override;
    void DeactivateComponent(int mode) override;

    // Makes the actor exist in the main or the secondary scene, carrying an existing actor's body
    // state over.
    void EnsureActor(bool inMainScene);
    // Releases the actor; with recreateColliders its former colliders rebuild elsewhere.
    void ReleaseActor(bool recreateColliders);
    // Mass, centre of mass and inertia from the shapes (while automatic), else from m_Mass alone.
    void UpdateMassDistribution();
    void SetPoseFromTransform();
    // Handler of "OnTransformChanged".
    void TransformChanged(int mask);

    PhysicsActor* GetActor() const { return m_Actor; }
    bool IsInMainScene() const { return m_InMainScene; }
    Transform* GetBodyTransform() const;
    bool IsTransformDriven() const { return m_TransformDriven != 0; }
    // The pose the simulation last wrote into the transform: a step that leaves the actor there
    // writes nothing. Forgotten whenever something else sets the transform.
    bool WasWrittenAt(const PhysicsPose& pose) const
    {
        return m_HasWrittenPose && pose.position == m_WrittenPose.position &&
               pose.rotation.x == m_WrittenPose.rotation.x && pose.rotation.y == m_WrittenPose.rotation.y &&
               pose.rotation.z == m_WrittenPose.rotation.z && pose.rotation.w == m_WrittenPose.rotation.w;
    }
    void SetWrittenPose(const PhysicsPose& pose)
    {
        m_WrittenPose = pose;
        m_HasWrittenPose = true;
    }
    void ForgetWrittenPose() { m_HasWrittenPose = false; }
    IntrusiveListElement<Rigidbody>& GetDepthNode() { return m_DepthNode; }
    RigidbodyInterpolationInfo* GetInterpolationInfo() const { return m_InterpolationInfo.get(); }

    // The actor's mass; 0 without an actor.
    float GetMass() const;
    float GetStoredMass() const { return m_Mass; }
    // Centre of mass in the body's frame and the inertia along its axes; zero without an actor.
    Vector3f GetCenterOfMass() const;
    Vector3f GetInertiaTensor() const;
    // Zero without an actor.
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    bool IsSleeping() const;

    // Settings held by the actor alone (not stored, kept while the actor moves between scenes,
    // lost with it). Without an actor the setters do nothing (drag and mass are still stored)
    // and the getters answer 0, or true for the two collision switches.
    float GetDrag() const;
    void SetDrag(float drag);
    float GetAngularDrag() const;
    void SetAngularDrag(float drag);
    // While the mass is spread automatically the shapes share the new mass again; after a
    // centre of mass or inertia was set by hand only the mass changes.
    void SetMass(float mass);
    // Setting any of the three turns the automatic mass distribution off.
    void SetCenterOfMass(const Vector3f& localPosition);
    Vector3f GetWorldCenterOfMass() const;
    void SetInertiaTensor(const Vector3f& inertia);
    Quaternionf GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternionf& rotation);
    bool GetDetectCollisions() const;
    void SetDetectCollisions(bool detect);
    bool GetUseConeFriction() const;
    void SetUseConeFriction(bool useConeFriction);
    int GetSolverIterationCount() const;
    void SetSolverIterationCount(int count);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);

    // The switches below read the actor's flags; without an actor they answer the stored fields.
    bool GetUseGravity() const;
    void SetUseGravity(bool useGravity);
    bool GetIsKinematic() const;
    // Also restarts the body's interpolation and hands its pose back to the simulation.
    void SetIsKinematic(bool kinematic);
    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int interpolation);
    // The six freeze bits (0x2 … 0x40); the actor holds the same from its next awake on (a
    // stored value just read waits for it). Other bits are dropped when set.
    int GetConstraints() const { return m_Constraints; }
    void SetConstraints(int constraints);
    // True when all three rotation bits are set; setting keeps the position bits.
    bool GetFreezeRotation() const;
    void SetFreezeRotation(bool freeze);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    // Rebuilds every shape of the actor when the mode differs from the one they were built with.
    void SetCollisionDetectionMode(int mode);

    // Forces and torques, `mode` in the layer's force-mode numbering (0 force … 5 acceleration).
    // They wake the body; a kinematic body, or one without an actor, takes none.
    void AddForce(const Vector3f& force, int mode);
    void AddRelativeForce(const Vector3f& force, int mode);
    void AddTorque(const Vector3f& torque, int mode);
    void AddRelativeTorque(const Vector3f& torque, int mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode);
    // A push away from `position` at the closest point of the body's bounds, weakened linearly to
    // nothing at `radius` (full strength for a radius of 0) and aimed from `position` lowered by
    // `upwardsModifier`; straight up when the body's bounds hold that point.
    void AddExplosionForce(float magnitude, const Vector3f& position, float radius, float upwardsModifier,
                           int mode);
    // The point of the shapes' world bounds nearest `position` (its centre of mass without
    // shapes); `position` itself when outside no actor.
    Vector3f ClosestPointOnBounds(const Vector3f& position, float* outSqrDistance = nullptr) const;
    // Mass from the shapes' volumes at that density; m_Mass is left as stored. Nothing without an
    // actor.
    void SetDensity(float density);
    // Zero without an actor.
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetRelativePointVelocity(const Vector3f& localPoint) const;
    void WakeUp();
    void Sleep();
    // The actor's world pose; the origin and identity without an actor.
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    // Teleports: a kinematic body is placed and given the pose as its target, a dynamic one is
    // placed and its interpolation starts over from the next fixed step.
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    // Moves: a kinematic body gets the pose as its target only; a dynamic one is placed without
    // disturbing its interpolation.
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);
    // Sweeps the body's shapes along the unit `direction`; +infinity sweeps 1,000,000 units. No
    // hit without an actor or with a non-finite direction. SweepTestAll answers at most 128 hits,
    // valid until its next call.
    bool SweepTest(const Vector3f& direction, float distance, RaycastHit& outHit);
    const std::vector<RaycastHit>& SweepTestAll(const Vector3f& direction, float distance);

private:
    void UpdateInterpolationRecord();
    void ApplyConstraints();

    IntrusiveListElement<Rigidbody> m_DepthNode;
    PhysicsActor* m_Actor;
    float m_Mass;
    float m_Drag;
    float m_AngularDrag;
    bool m_InMainScene;
    bool m_AutomaticMassDistribution;
    bool m_UseGravity;
    bool m_IsKinematic;
    int32_t m_Constraints;
    int32_t m_CollisionDetection;
    int32_t m_AppliedCollisionDetection;
    uint8_t m_Interpolate;
    int32_t m_TransformDriven;
    PhysicsPose m_WrittenPose;
    bool m_HasWrittenPose = false;
    std::unique_ptr<RigidbodyInterpolationInfo> m_InterpolationInfo;
};
