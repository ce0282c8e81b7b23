#pragma once

// A physics scene: its actors, materials, collision rules and reports, stepped on the calling
// thread. Simulate does the whole step (a step of 0 runs collision detection and reports without
// moving anything); FetchResults then delivers the step's reports to the installed report
// objects before it returns. A scene belongs to its SDK (PhysicsSDK::CreateScene / ReleaseScene).
// Main thread only, or one thread per scene.

#include <cstdint>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsActor;
class PhysicsContactReport;
class PhysicsContactSolver;
class PhysicsContactTracker;
class PhysicsFilter;
class PhysicsJoint;
class PhysicsJointReport;
class PhysicsMaterial;
class PhysicsSDK;
class PhysicsShape;
class PhysicsTriggerReport;
class PhysicsTriggerTracker;
struct PhysicsActorDesc;
struct PhysicsJointDesc;
struct PhysicsMaterialDesc;
class btBroadphaseInterface;
struct btCollisionAlgorithmCreateFunc;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btDiscreteDynamicsWorld;

enum PhysicsTimestepMethod : int32_t
{
    kPhysicsTimestepFixed = 0,    // sub-steps of maxTimestep, at most maxIterations of them
    kPhysicsTimestepVariable = 1, // each Simulate advances exactly by its time
};

struct PhysicsSceneDesc
{
    Vector3f gravity;
    float maxTimestep = 1.0f / 60.0f;
    uint32_t maxIterations = 8;
    PhysicsTimestepMethod timestepMethod = kPhysicsTimestepFixed;
    uint32_t flags = 0;

    bool IsValid() const;
};

class PhysicsScene
{
public:
    ~PhysicsScene();
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    PhysicsSDK& GetSDK() const { return m_SDK; }

    Vector3f GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    void SetTiming(float maxTimestep, uint32_t maxIterations, PhysicsTimestepMethod method);

    void Simulate(float elapsedTime);
    // Delivers the last Simulate's reports; false when there was no Simulate to fetch.
    bool FetchResults();

    // Null, with an error, for a descriptor that is not valid.
    PhysicsActor* CreateActor(const PhysicsActorDesc& desc);
    // Releases the actor with its shapes; its pending contacts and trigger overlaps end silently.
    void ReleaseActor(PhysicsActor& actor);
    uint32_t GetActorCount() const { return static_cast<uint32_t>(m_Actors.size()); }
    PhysicsActor* const* GetActors() const { return m_Actors.data(); }
    // Shapes of actors without a body.
    uint32_t GetStaticShapeCount() const;

    // A revolute, D6 or distance joint as the descriptor's type says; null, with an error, for a
    // descriptor that is not valid or names actors of another scene.
    PhysicsJoint* CreateJoint(const PhysicsJointDesc& desc);
    void ReleaseJoint(PhysicsJoint& joint);
    // Broken joints count until their break has been reported.
    uint32_t GetJointCount() const { return static_cast<uint32_t>(m_Joints.size()); }
    PhysicsJoint* const* GetJoints() const { return m_Joints.data(); }

    // Index 0 exists from the start (the default material) and cannot be released; released
    // indices are used again by later materials. Null, with an error, for an invalid descriptor.
    PhysicsMaterial* CreateMaterial(const PhysicsMaterialDesc& desc);
    void ReleaseMaterial(PhysicsMaterial& material);
    // Null for an index that holds no material.
    PhysicsMaterial* GetMaterialFromIndex(uint16_t index) const;
    // One more than the highest index in use.
    uint16_t GetMaterialIndexCount() const { return static_cast<uint16_t>(m_Materials.size()); }

    // Which contacts of two actor groups are reported (PhysicsContactPairFlag notify bits).
    void SetActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags);
    uint32_t GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const;
    // kPhysicsPairIgnore keeps two shapes from touching and from reporting triggers; forgotten
    // when either shape is released.
    void SetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2, uint32_t flags);
    uint32_t GetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2) const;
    // Whether shapes of two collision groups (0 … 31) touch; all pairs do at first.
    void SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable);
    bool GetGroupCollisionFlag(uint16_t group1, uint16_t group2) const;

    // The scene does not own its report objects; null removes one.
    void SetUserContactReport(PhysicsContactReport* report) { m_ContactReport = report; }
    PhysicsContactReport* GetUserContactReport() const { return m_ContactReport; }
    void SetUserTriggerReport(PhysicsTriggerReport* report) { m_TriggerReport = report; }
    PhysicsTriggerReport* GetUserTriggerReport() const { return m_TriggerReport; }
    void SetUserJointReport(PhysicsJointReport* report) { m_JointReport = report; }
    PhysicsJointReport* GetUserJointReport() const { return m_JointReport; }

    // Steps taken so far (zero steps included).
    uint64_t GetStepCount() const { return m_StepCount; }

    // Queries. A shape takes part when `shapesType` names its kind (static or on a body) and the
    // bit of its group is set in `groups`; raycasts never hit shapes flagged
    // kPhysicsShapeDisableRaycasting and sweeps pass through triggers. Non-finite arguments, a
    // zero direction and distances of 0 or less answer no hit; +infinity means the whole ray.
    // Raycasts report one hit per shape (its closest), all-hits reports closest first.
    bool RaycastAnyShape(const PhysicsRay& ray, PhysicsShapesType shapesType, uint32_t groups = kPhysicsAllGroups,
                         float maxDistance = kPhysicsMaxFloat) const;
    PhysicsShape* RaycastClosestShape(const PhysicsRay& ray, PhysicsShapesType shapesType, PhysicsRaycastHit& hit,
                                      uint32_t groups = kPhysicsAllGroups, float maxDistance = kPhysicsMaxFloat) const;
    // The number of hits reported (the report may stop it early).
    uint32_t RaycastAllShapes(const PhysicsRay& ray, PhysicsRaycastReport& report, PhysicsShapesType shapesType,
                              uint32_t groups = kPhysicsAllGroups, float maxDistance = kPhysicsMaxFloat) const;
    // The capsule moved by `motion`; `flags` are PhysicsSweepFlag bits. Fills at most `maxHits`
    // (one without kPhysicsSweepAllHits), closest first, and answers how many. The shapes of
    // `ignoreActor` are not looked at (a capsule controller's own).
    uint32_t LinearCapsuleSweep(const PhysicsCapsule& capsule, const Vector3f& motion, uint32_t flags, uint32_t groups,
                                uint32_t maxHits, PhysicsSweepHit* hits,
                                const PhysicsActor* ignoreActor = nullptr) const;
    bool CheckOverlapSphere(const Vector3f& centre, float radius, PhysicsShapesType shapesType,
                            uint32_t groups = kPhysicsAllGroups) const;
    bool CheckOverlapCapsule(const PhysicsCapsule& capsule, PhysicsShapesType shapesType,
                             uint32_t groups = kPhysicsAllGroups) const;
    // The shapes whose bounds the sphere touches and that it truly overlaps.
    uint32_t OverlapSphereShapes(const Vector3f& centre, float radius, PhysicsShapesType shapesType, uint32_t groups,
                                 std::vector<PhysicsShape*>& outShapes) const;

private:
    friend class PhysicsSDK;
    friend struct PhysicsLayerAccess;
    friend class PhysicsActor;
    friend class PhysicsShape;
    PhysicsScene(PhysicsSDK& sdk, const PhysicsSceneDesc& desc);

    btDiscreteDynamicsWorld& GetWorld() const { return *m_World; }
    const PhysicsFilter& GetFilter() const { return *m_Filter; }
    // Drops Bullet's cached contacts of an actor, after its shapes or collision rules changed.
    void ForgetContacts(PhysicsActor& actor);
    void ForgetAllContacts();
    void ShapeReleased(PhysicsShape& shape);
    void ApplySolverSettings();
    // Whether a material of the scene has a direction of anisotropy.
    bool HasAnisotropicMaterial() const;
    // After each of Bullet's sub-steps: joints that gave way break, pairs that just met keep the
    // velocities they met with, and every body's velocity is kept for the next sub-step.
    void AfterSubstep(float dt);
    void CheckJointBreaks(float dt);
    void ProjectJoints();
    void RememberVelocitiesBeforeSubstep();
    void ReleaseJointsOf(PhysicsActor& actor);

    PhysicsSDK& m_SDK;
    Vector3f m_Gravity;
    float m_MaxTimestep;
    uint32_t m_MaxIterations;
    PhysicsTimestepMethod m_TimestepMethod;

    std::unique_ptr<PhysicsFilter> m_Filter;
    std::unique_ptr<btCollisionConfiguration> m_CollisionConfiguration;
    std::unique_ptr<btCollisionDispatcher> m_Dispatcher;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> m_BoxBoxCollision;
    std::unique_ptr<btBroadphaseInterface> m_Broadphase;
    std::unique_ptr<PhysicsContactSolver> m_Solver;
    std::unique_ptr<btDiscreteDynamicsWorld> m_World;
    std::unique_ptr<PhysicsContactTracker> m_ContactTracker;
    std::unique_ptr<PhysicsTriggerTracker> m_TriggerTracker;

    std::vector<PhysicsActor*> m_Actors;
    std::vector<PhysicsMaterial*> m_Materials;
    PhysicsContactReport* m_ContactReport = nullptr;
    PhysicsTriggerReport* m_TriggerReport = nullptr;
    PhysicsJointReport* m_JointReport = nullptr;
    std::vector<PhysicsJoint*> m_Joints;
    // Broken in the last step, reported and released by FetchResults.
    std::vector<PhysicsJoint*> m_BrokenJoints;
    bool m_HasResultsToFetch = false;
    uint64_t m_StepCount = 0;
};
