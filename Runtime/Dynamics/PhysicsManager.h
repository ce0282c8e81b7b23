#pragma once

// The global manager of the physics: the project's physics settings (gravity, the default surface
// material, solver and sleep tuning, whether raycasts hit triggers, the 32 × 32 layer collision
// matrix) and the time-driven side of the simulation: the zero-time step, the fixed step with the
// write-back of simulated poses into Transforms (parents before children), the dispatch of the
// step's reports as messages, and the interpolation of Transforms between fixed steps.
//
// The SDK and its scenes are process-wide globals made by the class's initialise function, so
// they exist before "mainData" is read and survive the replacement of managers. Without an SDK
// (its creation failed: "Couldn't load physics") every call here is inert.
//
// Registered class 55, manager-table slot 10. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Collider;
class PhysicMaterial;
class PhysicsSDK;
class PhysicsScene;
struct PhysicsRaycastHit;
struct PhysicsSweepHit;
class Rigidbody;
class SimulationReports;

// A body's entry in the interpolation list: its pose before the last fixed step, and whether the
// interpolation must wait for the next fixed step (the body was created or teleported).
struct RigidbodyInterpolationInfo : public IntrusiveListElement<RigidbodyInterpolationInfo>
{
    explicit RigidbodyInterpolationInfo(Rigidbody* inBody)
        : IntrusiveListElement<RigidbodyInterpolationInfo>(this), body(inBody)
    {
    }
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf rotation = Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
    Rigidbody* body;
    int32_t disabled = 1;
};

class PhysicsManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(PhysicsManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    static const int kLayerCount = 32;
    static const int kDepthBucketCount = 64;

    PhysicsManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~PhysicsManager() override;

    // The class's initialise and clean-up functions: the SDK with its scenes, and their release.
    static void InitializePhysics();
    // The SDK version the next InitializePhysics asks for; any other than the layer's own fails,
    // which is how a machine without physics looks.
    static void SetRequestedSDKVersion(uint32_t version);
    // Colliders, bodies and joints that outlive it hold nothing of the released scenes.
    static void CleanupPhysics();

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    // Gives the layer matrix its 32 entries whatever was read.
    void CheckConsistency() override;

    // ---- Settings ----
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    float GetBounceThreshold() const;
    void SetBounceThreshold(float threshold);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    // 1.0 without an SDK.
    float GetMinPenetrationForPenalty() const;
    void SetMinPenetrationForPenalty(float penetration);
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    // Kept in 1 … 100.
    void SetSolverIterationCount(int count);
    bool GetRaycastsHitTriggers() const { return m_RaycastsHitTriggers; }
    void SetRaycastsHitTriggers(bool hit) { m_RaycastsHitTriggers = hit; }
    PhysicMaterial* GetDefaultMaterial() const { return m_CachedDefaultMaterial; }
    void SetDefaultMaterial(PhysicMaterial* material);
    // Entry i: the layers that layer i collides with.
    const std::vector<uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }
    // Layers outside 0 … 31 are refused with an error (and the answer false).
    void IgnoreLayerCollision(int layer1, int layer2, bool ignore);
    bool GetIgnoreLayerCollision(int layer1, int layer2) const;
    // Keeps two colliders from touching until either shape is made anew; both need live shapes.
    void IgnoreCollision(Collider& collider1, Collider& collider2, bool ignore);

    // ---- Queries of the main scene ----
    // Rays start at `origin` along the unit vector `direction`; a distance of +infinity means the
    // whole ray, while sweeps stop at 1,000,000. Only shapes whose layer bit is set in `layerMask`
    // count. Non-finite arguments answer no hit. The lists answered stay valid until the next call
    // of the same query.
    bool Raycast(const Ray& ray, float distance, RaycastHit& outHit, int layerMask);
    bool RaycastTest(const Ray& ray, float distance, int layerMask);
    bool RaycastAny(const Ray& ray, float distance, int layerMask) override;
    const std::vector<RaycastHit>& RaycastAll(const Ray& ray, float distance, int layerMask);
    bool CapsuleCast(const Vector3f& point1, const Vector3f& point2, float radius, const Vector3f& direction,
                     float distance, RaycastHit& outHit, int layerMask);
    // At most kMaxCapsuleCastHits hits.
    const std::vector<RaycastHit>& CapsuleCastAll(const Vector3f& point1, const Vector3f& point2, float radius,
                                                  const Vector3f& direction, float distance, int layerMask);
    bool CheckSphere(const Vector3f& centre, float radius, int layerMask);
    bool CheckCapsule(const Vector3f& point1, const Vector3f& point2, float radius, int layerMask);
    // The colliders the sphere truly overlaps, not those whose bounds alone it touches.
    const std::vector<Collider*>& OverlapSphere(const Vector3f& centre, float radius, int layerMask);

    static const int kMaxCapsuleCastHits = 128;
    // Sweeps over an endless distance stop here: the motion must be a finite vector.
    static constexpr float kInfiniteSweepDistance = 1000000.0f;
    // A layer hit in the engine's form; sweep distances are the travelled part × `sweepDistance`.
    static RaycastHit ConvertRaycastHit(const PhysicsRaycastHit& hit);
    static RaycastHit ConvertSweepHit(const PhysicsSweepHit& hit, float sweepDistance);

    // Resolves m_DefaultMaterial and loads the scene's default material from it (or from the
    // built-in 0.6 / 0.6 / no bounce).
    void UpdateDefaultMaterial();

    // ---- Player-loop hooks ----
    void ZeroTimeStep() override;
    void ResetInterpolation() override;
    void FixedStep() override;
    void Interpolate() override;
    // The character controllers' Transforms follow their filtered positions.
    void UpdateAfterBehaviours() override;
    // On rendered frames: the skinned cloths' step between the two halves of their skinning pass.
    void UpdateBeforeRender() override;
    // Rebuilds the main scene when the old level left nothing in it.
    void ResetForNewLevel() override;

    // ---- Bookkeeping of the bodies ----
    // Depths of 63 or more share the last bucket, with an error.
    void AddRigidbodyToDepthBucket(int depth, IntrusiveListNode& node);
    IntrusiveList& GetInterpolationList() { return m_InterpolationList; }
    // While off, colliders ignore "OnTransformChanged" and bodies follow their Transforms only
    // when asleep: the manager is moving the Transforms itself.
    void SetColliderTransformMessages(bool enabled) { m_ColliderTransformMessages = enabled; }
    bool GetColliderTransformMessages() const { return m_ColliderTransformMessages; }

    SimulationReports& GetSimulationReports() { return *m_Reports; }

private:
    void ApplyLayerCollisionMatrix();
    void ResizeLayerMatrix();
    void WriteBackBodies();

    template<class TransferFunction>
    void TransferSDKSettings(TransferFunction& transfer);

    Vector3f m_Gravity;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    PhysicMaterial* m_CachedDefaultMaterial;
    int32_t m_SolverIterationCount;
    bool m_RaycastsHitTriggers;
    std::vector<uint32_t> m_LayerCollisionMatrix;

    bool m_ColliderTransformMessages;
    std::unique_ptr<SimulationReports> m_Reports;
    IntrusiveList m_InterpolationList;
    IntrusiveList m_DepthBuckets[kDepthBucketCount];
    std::vector<Collider*> m_OverlapSphereColliders;
    std::vector<RaycastHit> m_RaycastAllHits;
    std::vector<RaycastHit> m_CapsuleCastAllHits;
};

// Manager-table slot 10; null before "mainData" is loaded.
PhysicsManager* GetPhysicsManager();
// Null when the SDK could not be made.
PhysicsSDK* GetPhysicsSDK();
PhysicsScene* GetPhysicsScene();
PhysicsScene* GetSecondaryPhysicsScene();
