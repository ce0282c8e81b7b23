#pragma once

// An actor of a scene: a static actor (no body) or a dynamic one (a body, maybe kinematic) with
// its shapes. The engine's user data is its Rigidbody (null for a collider's static actor). The
// actor's pose is its own frame; its centre of mass sits at a local offset that follows the
// shapes (UpdateMassFromShapes) or the engine's choice. An actor belongs to its scene
// (PhysicsScene::CreateActor / ReleaseActor).

#include <cstdint>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsScene;
class PhysicsShape;
struct PhysicsShapeDesc;
struct PhysicsSweepHit;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;

struct PhysicsBodyDesc
{
    PhysicsPose massLocalPose; // the centre of mass and the inertia's axes in the actor's frame
    Vector3f massSpaceInertia;
    float mass = 0.0f;
    Vector3f linearVelocity;
    Vector3f angularVelocity;
    float wakeUpCounter = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxAngularVelocity = -1.0f;   // below 0: the SDK's kPhysicsMaxAngularVelocity
    float CCDMotionThreshold = 0.0f;
    uint32_t flags = kPhysicsBodyVisualization | kPhysicsBodyEnergySleepTest; // PhysicsBodyFlag
    float sleepLinearVelocity = -1.0f;  // below 0: the SDK's default
    float sleepAngularVelocity = -1.0f; // below 0: the SDK's default
    uint32_t solverIterationCount = 4;
    float sleepEnergyThreshold = -1.0f;
    float sleepDamping = 0.0f;
    float contactReportThreshold = kPhysicsMaxFloat;

    // Refuses non-finite values, a negative mass, inertia, damping or wake-up counter, and a
    // solver iteration count of 0.
    bool IsValid() const;
};

struct PhysicsActorDesc
{
    PhysicsPose globalPose;
    const PhysicsBodyDesc* body = nullptr; // null: a static actor
    float density = 0.0f;
    uint32_t flags = 0;
    uint16_t group = 0; // the actor group that chooses which contacts are reported
    uint16_t dominanceGroup = 0;
    uint32_t contactReportFlags = 0;
    void* userData = nullptr;
    std::vector<const PhysicsShapeDesc*> shapes;

    // Refuses a pose that is not valid, a non-finite or negative density, a body that is not
    // valid, a dynamic actor that could have no mass (mass 0 or less without both a density and
    // shapes) and any shape that is not valid.
    bool IsValid() const;
};

class PhysicsActor
{
public:
    ~PhysicsActor();
    PhysicsActor(const PhysicsActor&) = delete;
    PhysicsActor& operator=(const PhysicsActor&) = delete;

    PhysicsScene& GetScene() const { return m_Scene; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* userData) { m_UserData = userData; }
    bool IsDynamic() const { return m_IsDynamic; }

    // Shapes in creation order (a released shape's place is taken by the ones after it).
    uint32_t GetShapeCount() const { return static_cast<uint32_t>(m_Shapes.size()); }
    PhysicsShape* const* GetShapes() const { return m_Shapes.data(); }
    // Null, with an error, for a descriptor that is not valid.
    PhysicsShape* CreateShape(const PhysicsShapeDesc& desc);
    // The mass properties stay as they were.
    void ReleaseShape(PhysicsShape& shape);

    // Pose setters refuse poses that are not valid, with an error.
    PhysicsPose GetGlobalPose() const;
    Vector3f GetGlobalPosition() const { return GetGlobalPose().position; }
    Quaternionf GetGlobalOrientation() const { return GetGlobalPose().rotation; }
    void SetGlobalPose(const PhysicsPose& pose);
    void SetGlobalPosition(const Vector3f& position);
    void SetGlobalOrientation(const Quaternionf& rotation);
    // Kinematic targets: the actor reaches them in the next step, moving (and pushing) on the way.
    void MoveGlobalPose(const PhysicsPose& pose);
    void MoveGlobalPosition(const Vector3f& position);
    void MoveGlobalOrientation(const Quaternionf& rotation);

    // Velocities of the centre of mass, world space. Static actors answer zero and ignore sets.
    Vector3f GetLinearVelocity() const;
    void SetLinearVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    void AddForce(const Vector3f& force, PhysicsForceMode mode = kPhysicsForce, bool wakeUp = true);
    void AddTorque(const Vector3f& torque, PhysicsForceMode mode = kPhysicsForce, bool wakeUp = true);
    // The same with the vector in the actor's own frame.
    void AddLocalForce(const Vector3f& force, PhysicsForceMode mode = kPhysicsForce, bool wakeUp = true);
    void AddLocalTorque(const Vector3f& torque, PhysicsForceMode mode = kPhysicsForce, bool wakeUp = true);
    // A force at a world point: it pushes the centre of mass and turns the body about it. The
    // velocity-change and acceleration modes are taken per unit of mass.
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, PhysicsForceMode mode = kPhysicsForce,
                            bool wakeUp = true);
    // The velocity of the body's material at a world point, or at a point of the actor's frame.
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetLocalPointVelocity(const Vector3f& localPoint) const;
    // Sweeps the actor's solid convex shapes by `motion` against the other actors' shapes (mesh
    // shapes of its own are not swept); `flags` are PhysicsSweepFlag bits. One hit per shape hit,
    // closest first, at most `maxHits` (one without kPhysicsSweepAllHits); answers how many.
    uint32_t LinearSweep(const Vector3f& motion, uint32_t flags, uint32_t maxHits, PhysicsSweepHit* hits) const;

    // Mass properties; a kinematic actor keeps them while the solver treats it as immovable.
    float GetMass() const { return m_Mass; }
    void SetMass(float mass);
    Vector3f GetCMassLocalPosition() const { return m_MassLocalPose.position; }
    PhysicsPose GetCMassLocalPose() const { return m_MassLocalPose; }
    void SetCMassOffsetLocalPosition(const Vector3f& position);
    void SetCMassOffsetLocalPose(const PhysicsPose& pose);
    Quaternionf GetCMassLocalOrientation() const { return m_MassLocalPose.rotation; }
    void SetCMassOffsetLocalOrientation(const Quaternionf& rotation)
    {
        SetCMassOffsetLocalPose(PhysicsPose(m_MassLocalPose.position, rotation));
    }
    Vector3f GetCMassGlobalPosition() const;
    Vector3f GetMassSpaceInertiaTensor() const { return m_MassSpaceInertia; }
    void SetMassSpaceInertiaTensor(const Vector3f& inertia);
    // The centre of mass and inertia from the shapes that are not triggers, each weighed by its
    // volume; the total mass is `totalMass` when above 0, else volume × density. False, leaving
    // everything as it was, without such shapes or mass.
    bool UpdateMassFromShapes(float density, float totalMass);

    // Damping slows the body by v / (1 + damping × dt) each step, any damping ≥ 0 being stable.
    float GetLinearDamping() const { return m_LinearDamping; }
    void SetLinearDamping(float damping);
    float GetAngularDamping() const { return m_AngularDamping; }
    void SetAngularDamping(float damping);
    // Below 0: the SDK's kPhysicsMaxAngularVelocity.
    float GetMaxAngularVelocity() const { return m_MaxAngularVelocity; }
    void SetMaxAngularVelocity(float maxAngularVelocity) { m_MaxAngularVelocity = maxAngularVelocity; }

    // PhysicsActorFlag bits, for static actors too.
    bool ReadActorFlag(uint32_t flag) const { return (m_ActorFlags & flag) != 0; }
    void RaiseActorFlag(uint32_t flags);
    void ClearActorFlag(uint32_t flags);

    bool ReadBodyFlag(uint32_t flag) const { return (m_BodyFlags & flag) != 0; }
    uint32_t GetBodyFlags() const { return m_BodyFlags; }
    void RaiseBodyFlag(uint32_t flags);
    void ClearBodyFlag(uint32_t flags);

    // A body sleeps once its velocities have stayed below its sleep velocities for its wake-up
    // time (0.4 s, or what the last WakeUp gave), together with every body it touches.
    bool IsSleeping() const;
    void WakeUp(float wakeCounter = kPhysicsWakeUpTime);
    void PutToSleep();
    // Below 0: the SDK's default sleep velocity.
    float GetSleepLinearVelocity() const { return m_SleepLinearVelocity; }
    void SetSleepLinearVelocity(float velocity);
    float GetSleepAngularVelocity() const { return m_SleepAngularVelocity; }
    void SetSleepAngularVelocity(float velocity);

    uint32_t GetSolverIterationCount() const { return m_SolverIterationCount; }
    void SetSolverIterationCount(uint32_t count) { m_SolverIterationCount = count > 0 ? count : 1; }
    float GetCCDMotionThreshold() const { return m_CCDMotionThreshold; }
    void SetCCDMotionThreshold(float threshold) { m_CCDMotionThreshold = threshold; }

    uint16_t GetGroup() const { return m_Group; }
    void SetGroup(uint16_t group) { m_Group = group; }

    // The body's current state as a descriptor; false for a static actor.
    bool SaveBodyToDesc(PhysicsBodyDesc& desc) const;

private:
    friend class PhysicsScene;
    friend struct PhysicsLayerAccess;
    friend class PhysicsShape;
    friend class PhysicsContactTracker;
    PhysicsActor(PhysicsScene& scene, const PhysicsActorDesc& desc);

    btRigidBody& GetBody() const { return *m_Body; }
    // Called by the scene around each step.
    void BeforeStep(float dt);
    void AfterStep(float dt);
    // Before each of Bullet's sub-steps, for the contacts the sub-step starts.
    void RememberVelocityBeforeSubstep();
    // After each of Bullet's sub-steps: the rest time that decides sleep, in place of Bullet's.
    void UpdateSleepCountdown(float dt);
    // Shape changes: the compound's children, the body's mass and CCD settings follow.
    void UpdateCompoundChildTransform(const PhysicsShape& shape);
    // Puts the shape's new Bullet shape in the compound in place of its old one.
    void ReplaceCompoundChild(PhysicsShape& shape, std::unique_ptr<btCollisionShape> bulletShape);
    void ApplyMassToBody();
    // Triangle meshes of a body the solver moves need Bullet's moving-mesh shape; static and
    // kinematic ones keep the tree mesh, which Bullet tests faster but only holds still.
    bool HasMovingMeshes() const { return m_IsDynamic && !ReadBodyFlag(kPhysicsBodyKinematic); }
    void RebuildMeshShapes();
    // A single shape at the centre of mass is the body's own shape; anything else goes through
    // the compound (Bullet's compound pairs cost several times a plain pair).
    void ChooseBodyShape();
    void ApplyBodyFlagsToBody();
    void ApplySleepThresholds();
    void ApplyContinuousCollision();
    // Bullet sweeps only single convex bodies: an actor's compound is swept here instead.
    void SweepContinuousCollision();
    void ForgetContacts();
    void SetBodyPoseFromActorPose(const PhysicsPose& pose);

    PhysicsScene& m_Scene;
    bool m_IsDynamic;
    void* m_UserData;
    std::vector<PhysicsShape*> m_Shapes;
    std::unique_ptr<btCompoundShape> m_Compound;
    // Stands in the compound while the actor has no shape, so its bounds stay a point.
    std::unique_ptr<btCollisionShape> m_Placeholder;
    std::unique_ptr<btRigidBody> m_Body;

    PhysicsPose m_MassLocalPose;
    Vector3f m_MassSpaceInertia;
    float m_Mass = 0.0f;
    float m_LinearDamping = 0.0f;
    float m_AngularDamping = 0.0f;
    float m_MaxAngularVelocity = -1.0f;
    uint32_t m_BodyFlags = 0;
    uint32_t m_ActorFlags = 0;
    float m_SleepLinearVelocity = -1.0f;
    float m_SleepAngularVelocity = -1.0f;
    uint32_t m_SolverIterationCount = 4;
    float m_CCDMotionThreshold = 0.0f;
    // The body's linear velocity as the current sub-step began, before the solver pushed it out of
    // the contacts the sub-step found: the velocity a contact starting in that sub-step was met with.
    Vector3f m_LinearVelocityBeforeSubstep;
    uint16_t m_Group = 0;

    // What is left of the rest the body needs before it may sleep, and whether it slept after the
    // last sub-step (a body woken by the bodies around it rests its full time again).
    float m_SleepCountdown = kPhysicsWakeUpTime;
    bool m_WasSleeping = false;

    bool m_HasKinematicTarget = false;
    PhysicsPose m_KinematicTarget;

    // Continuous collision: the sweep sphere's radius (0 = off), the shape whose rules the sweep
    // follows and where the centre of mass was before the step.
    float m_CCDRadius = 0.0f;
    const PhysicsShape* m_CCDShape = nullptr;
    Vector3f m_StepStartPosition;
};

// A dynamic body that is not sleeping.
inline bool IsAwakeBody(const PhysicsActor& actor)
{
    return actor.IsDynamic() && !actor.IsSleeping();
}
