#pragma once

// A joint of a scene: it ties actor 0 to actor 1, or to the world where a slot is empty. The
// descriptor gives each actor a frame in the actor's own frame (world coordinates for an empty
// slot): an anchor, an axis (the joint frame's first direction, about which a hinge turns and a
// D6 joint twists) and a normal (the second direction). A joint breaks when the impulse it
// applies in a step exceeds its break force (or torque) × the step's time: it stops acting at
// once, its state turns to broken, and after the step the scene reports it to the joint report
// (PhysicsScene::SetUserJointReport) with that impulse and then releases it. The engine's user
// data is its Joint. A joint belongs to its scene (PhysicsScene::CreateJoint / ReleaseJoint); it
// is released with either of its actors.
//
// Projection (a projection mode other than 0 on a D6 or revolute joint): after each sub-step,
// where the anchors of a joint have come apart by more than its projection distance (past what
// its linear motions allow), the dynamic body of slot 0 (or of slot 1 when slot 0 cannot move) is
// moved back so that they meet again. Joints are taken in the order they were made, in a few
// passes, so a chain pulled apart comes back link by link.

#include <cstdint>
#include <memory>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsActor;
class PhysicsD6Joint;
class PhysicsDistanceJoint;
class PhysicsRevoluteJoint;
class PhysicsScene;
class btRigidBody;
class btTransform;
class btTypedConstraint;
class btVector3;
struct btJointFeedback;

enum PhysicsJointType : int32_t
{
    kPhysicsJointRevolute = 0,
    kPhysicsJointD6 = 1,
    kPhysicsJointDistance = 2,
};

enum PhysicsJointState : int32_t
{
    kPhysicsJointSimulating = 1,
    kPhysicsJointBroken = 2,
};

// Joint flags: whether the two actors still collide with each other, and whether the joint is drawn.
enum PhysicsJointFlag : uint32_t
{
    kPhysicsJointCollisionEnabled = 0x1,
    kPhysicsJointVisualization = 0x2,
};

// Value records the joint descriptors share, with PhysicsSpringDesc (PhysicsTypes.h). Angles are
// radians.
struct PhysicsJointLimitDesc
{
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f; // kept, not simulated
};

struct PhysicsJointLimitPairDesc
{
    PhysicsJointLimitDesc low;
    PhysicsJointLimitDesc high;
};

struct PhysicsMotorDesc
{
    float velTarget = kPhysicsMaxFloat;
    float maxForce = 0.0f;
    uint32_t freeSpin = 0; // kept, not simulated
};

struct PhysicsJointDesc
{
    PhysicsActor* actor[2] = {nullptr, nullptr};
    Vector3f localNormal[2] = {Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)};
    Vector3f localAxis[2] = {Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 0.0f, 1.0f)};
    Vector3f localAnchor[2];
    float maxForce = kPhysicsMaxFloat;
    float maxTorque = kPhysicsMaxFloat;
    float solverExtrapolationFactor = 1.0f; // kept, not simulated
    uint32_t useAccelerationSpring = 0;     // kept, not simulated
    void* userData = nullptr;
    uint32_t jointFlags = kPhysicsJointVisualization;

    PhysicsJointType GetType() const { return m_Type; }

    // Refuses two empty slots, one actor in both, two actors without a body between them,
    // non-finite or zero frames, an axis along its normal and break limits that are negative or
    // not numbers. Each joint type adds its own tests.
    bool IsValid() const;

protected:
    explicit PhysicsJointDesc(PhysicsJointType type) : m_Type(type) {}
    PhysicsJointDesc(const PhysicsJointDesc&) = default;
    PhysicsJointDesc& operator=(const PhysicsJointDesc&) = default;

private:
    PhysicsJointType m_Type;
};

class PhysicsJoint
{
public:
    virtual ~PhysicsJoint();
    PhysicsJoint(const PhysicsJoint&) = delete;
    PhysicsJoint& operator=(const PhysicsJoint&) = delete;

    PhysicsScene& GetScene() const { return m_Scene; }
    PhysicsJointType GetType() const { return m_Type; }
    PhysicsJointState GetState() const { return m_State; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* userData) { m_UserData = userData; }
    PhysicsActor* GetActor(int slot) const { return slot == 0 || slot == 1 ? m_Actors[slot] : nullptr; }

    // +infinity is kept as the largest float; negative or not-a-number limits are refused.
    void SetBreakable(float maxForce, float maxTorque);
    void GetBreakable(float& maxForce, float& maxTorque) const;

    // Null unless the joint is of that type.
    PhysicsRevoluteJoint* IsRevoluteJoint();
    PhysicsD6Joint* IsD6Joint();
    PhysicsDistanceJoint* IsDistanceJoint();

protected:
    PhysicsJoint(PhysicsScene& scene, PhysicsJointType type);

    // The common part of a descriptor: stored, then the joint is rebuilt by the caller.
    void LoadCommon(const PhysicsJointDesc& desc);
    void SaveCommon(PhysicsJointDesc& desc) const;
    // The joint frame of a slot relative to its Bullet body (the centre of mass), or to the world.
    btTransform BodyFrame(int slot) const;
    // The Bullet body of a slot; Bullet's fixed body stands for the world.
    btRigidBody& SlotBody(int slot) const;
    // Replaces the Bullet constraint (null: none) and puts it in the world. A joint may add a
    // second constraint beside it (SetLimitConstraint, after SetConstraint): the two break together.
    void SetConstraint(btTypedConstraint* constraint);
    void SetLimitConstraint(btTypedConstraint* constraint);
    btTypedConstraint* GetConstraint() const { return m_Constraint.get(); }
    btTypedConstraint* GetLimitConstraint() const { return m_LimitConstraint.get(); }
    // Projection: the distance the anchors may be apart before the joint is projected, negative
    // when the joint is not projected; and the nearest offset of anchor 0 from anchor 1 that the
    // joint's linear motions allow, both in frame 1's directions.
    virtual float GetProjectionDistance() const { return -1.0f; }
    virtual btVector3 AllowedOffset(const btVector3& offset) const;
    // Built again from the stored descriptor after any change.
    virtual void Rebuild() = 0;
    // The frames again after an actor's centre of mass moved.
    virtual void SetBodyFrames(const btTransform& frame0, const btTransform& frame1) = 0;

private:
    friend class PhysicsScene;
    // The scene's calls around its steps: frames follow the actors' centres of mass; after each
    // sub-step, true when the joint has just broken.
    void BeforeStep();
    bool CheckBreak(float dt);
    // True when the joint moved a body back to its place.
    bool Project();
    float GetBreakingImpulse() const { return m_BreakingImpulse; }
    // Takes the constraint out of the world; the joint then does nothing.
    void Detach();

    PhysicsScene& m_Scene;
    PhysicsJointType m_Type;
    PhysicsJointState m_State = kPhysicsJointSimulating;
    void* m_UserData = nullptr;
    PhysicsActor* m_Actors[2] = {nullptr, nullptr};
    Vector3f m_LocalNormal[2];
    Vector3f m_LocalAxis[2];
    Vector3f m_LocalAnchor[2];
    float m_MaxForce = kPhysicsMaxFloat;
    float m_MaxTorque = kPhysicsMaxFloat;
    float m_SolverExtrapolationFactor = 1.0f;
    uint32_t m_UseAccelerationSpring = 0;
    uint32_t m_JointFlags = kPhysicsJointVisualization;
    // The actors' centres of mass as the frames were built on them.
    PhysicsPose m_MassPoses[2];
    float m_BreakingImpulse = 0.0f;
    std::unique_ptr<btJointFeedback> m_Feedback;
    std::unique_ptr<btJointFeedback> m_LimitFeedback;
    std::unique_ptr<btTypedConstraint> m_Constraint;
    std::unique_ptr<btTypedConstraint> m_LimitConstraint;
};
