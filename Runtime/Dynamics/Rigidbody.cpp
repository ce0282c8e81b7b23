/*
 * Gives a game object a simulated body: an actor in the main scene while the object is active, in
 * the secondary scene while it is not. EnsureActor makes the actor or moves it between the scenes,
 * and ReleaseActor takes it down with its colliders' shapes. The fields hold the serialized
 * settings; AwakeAfterLoad pushes them into the actor, and the setters that have a field write
 * both. Transform changes arrive by message in TransformChanged. The interpolation record, the
 * depth node and m_TransformDriven are kept up to date beside the actor for the physics manager's
 * step.
 */
#include "Runtime/Dynamics/Rigidbody.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Misc/ComponentServices.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Rigidbody)

namespace
{
const uint32_t kFreezeRotationConstraints = kPhysicsBodyFrozenRotationX | kPhysicsBodyFrozenRotationY |
                                            kPhysicsBodyFrozenRotationZ;
// Mode of DeactivateComponent while the game object is being destroyed.
const int kDeactivateForDestruction = 3;

// The cast holds because the callback is registered for ClassID::Rigidbody alone, with an integer
// argument that carries the change mask.
void OnRigidbodyTransformChanged(Object* receiver, int, const MessageArgument& argument)
{
    static_cast<Rigidbody*>(receiver)->TransformChanged(argument.GetInt());
}

// Handed out through the component services, so a caller needs only a Component pointer and not
// this class.
Vector3f VelocityOfRigidbody(Component* rigidbody)
{
    return static_cast<Rigidbody*>(rigidbody)->GetVelocity();
}

// Returns a copy on purpose: the callers clean up or recreate shapes while they loop, which can
// change the actor's own shape array. Shapes without a collider in their user data are left out.
std::vector<Collider*> CollidersOf(const PhysicsActor& actor)
{
    std::vector<Collider*> colliders;
    colliders.reserve(actor.GetShapeCount());
    for (uint32_t i = 0; i < actor.GetShapeCount(); ++i)
    {
        if (Collider* collider = static_cast<Collider*>(actor.GetShapes()[i]->GetUserData()))
            colliders.push_back(collider);
    }
    return colliders;
}
} // namespace

Rigidbody::Rigidbody(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), m_DepthNode(this), m_Actor(nullptr), m_Mass(1.0f), m_Drag(0.0f),
      m_AngularDrag(0.05f), m_InMainScene(false), m_AutomaticMassDistribution(true), m_UseGravity(true),
      m_IsKinematic(false), m_Constraints(0), m_CollisionDetection(0), m_AppliedCollisionDetection(0),
      m_Interpolate(0), m_TransformDriven(0)
{
}

// The colliders lose their shapes but are not given new ones from here, as this body is going
// away.
Rigidbody::~Rigidbody()
{
    ReleaseActor(false);
    m_DepthNode.Unlink();
}

void Rigidbody::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::Rigidbody, kTransformChanged, &OnRigidbodyTransformChanged,
                                        MessageArgument::kIntParameter);
    GetComponentServices().getRigidbodyVelocity = &VelocityOfRigidbody;
}

void Rigidbody::CleanupClass()
{
    GetComponentServices().getRigidbodyVelocity = nullptr;
}

Transform* Rigidbody::GetBodyTransform() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? static_cast<Transform*>(gameObject->GetTransformComponent()) : nullptr;
}

// Returns at once when the actor is already in the wanted scene. If that scene does not exist, an
// actor in the other scene stays untouched. A first actor is described from the fields; a moved
// one from the state saved out of the old actor, so changes made only in the actor, such as its
// velocity, are not lost.
void Rigidbody::EnsureActor(bool inMainScene)
{
    if (m_Actor != nullptr && m_InMainScene == inMainScene)
        return;
    PhysicsScene* scene = inMainScene ? GetPhysicsScene() : GetSecondaryPhysicsScene();
    if (scene == nullptr)
        return;

    PhysicsBodyDesc body;
    body.massSpaceInertia = Vector3f(0.0f, 0.0f, 0.0f);
    body.mass = 0.0f;
    body.wakeUpCounter = 0.4f;
    body.linearDamping = 0.0f;
    body.angularDamping = 0.05f;
    body.flags = kPhysicsBodyVisualization | kPhysicsBodyEnergySleepTest;
    PhysicsManager* manager = GetPhysicsManager();
    // Without a manager the count falls back to 6.
    body.solverIterationCount = static_cast<uint32_t>(manager != nullptr ? manager->GetSolverIterationCount() : 6);
    if (m_Actor != nullptr)
    {
        // Moving between scenes: the body's whole state goes with it.
        m_Actor->SaveBodyToDesc(body);
        // The state has to be saved before this call, which destroys the actor and clears m_Actor.
        // The colliders are recreated without this body, since it has no actor at that moment.
        ReleaseActor(true);
    }
    else
    {
        body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
        body.mass = m_Mass;
        body.linearDamping = m_Drag;
        body.angularDamping = m_AngularDrag;
        if (!m_UseGravity)
            body.flags |= kPhysicsBodyDisableGravity;
        if (m_IsKinematic)
            body.flags |= kPhysicsBodyKinematic;
        // Only the freeze bits may pass from the stored constraints into the flags; a stray bit in
        // loaded data would otherwise switch on some unrelated body flag.
        body.flags |= static_cast<uint32_t>(m_Constraints) & kPhysicsBodyFrozen;
    }

    PhysicsActorDesc actorDesc;
    actorDesc.body = &body;
    // The way back from an actor to its Rigidbody.
    actorDesc.userData = this;
    m_Actor = scene->CreateActor(actorDesc);
    m_HasWrittenPose = false;
    // Recorded even when the creation failed. The early return at the top also asks for an actor,
    // so the next call tries again.
    m_InMainScene = inMainScene;
    if (m_Actor == nullptr)
        return;
    if (inMainScene)
    {
        GameObject* gameObject = GetGameObjectPtr();
        int mask = gameObject != nullptr ? gameObject->GetSupportedMessages() : 0;
        // A mask of -1 means the object's messages have not been worked out yet, so they are
        // computed before the collision group is chosen from them.
        if (gameObject != nullptr && mask == -1)
            mask = gameObject->RecomputeSupportedMessages();
        SupportedMessagesChanged(mask);
    }
    UpdateInterpolationRecord();
}

// The order matters. The colliders are collected while the actor can still list them, their shapes
// go before the actor does, and m_Actor is null before any collider is recreated, so none can
// reach the released actor through this body.
void Rigidbody::ReleaseActor(bool recreateColliders)
{
    if (m_Actor != nullptr)
    {
        const std::vector<Collider*> colliders = CollidersOf(*m_Actor);
        for (Collider* collider : colliders)
            collider->CleanupShape();
        m_Actor->GetScene().ReleaseActor(*m_Actor);
        m_Actor = nullptr;
        if (recreateColliders)
        {
            for (Collider* collider : colliders)
                collider->RecreateIgnoringRigidbody(this);
        }
        m_InterpolationInfo.reset();
        // No shape made with an older mode is left, so the stored mode counts as applied and a
        // later call with the same mode does not rebuild shapes for nothing.
        m_AppliedCollisionDetection = m_CollisionDetection;
    }
    m_DepthNode.Unlink();
}

// The record exists only while interpolation is on and the actor is in the main scene. An existing
// record is kept as it is; a new one starts disabled and so waits for the next fixed step.
void Rigidbody::UpdateInterpolationRecord()
{
    PhysicsManager* manager = GetPhysicsManager();
    if (m_Interpolate == kNoInterpolation || m_Actor == nullptr || !m_InMainScene || manager == nullptr)
    {
        m_InterpolationInfo.reset();
        return;
    }
    if (m_InterpolationInfo == nullptr)
    {
        m_InterpolationInfo.reset(new RigidbodyInterpolationInfo(this));
        manager->GetInterpolationList().PushBack(*m_InterpolationInfo);
    }
}

// One shape that is neither a trigger nor a RaycastCollider is enough to let the layer spread
// m_Mass over the shapes. With none, the body gets plain values: a body of mass 3 that holds only
// a trigger ends with mass 3, its centre of mass at the origin and inertia (1, 1, 1). Does nothing
// once the centre of mass or the inertia has been set by hand.
void Rigidbody::UpdateMassDistribution()
{
    if (!m_AutomaticMassDistribution || m_Actor == nullptr)
        return;
    for (uint32_t i = 0; i < m_Actor->GetShapeCount(); ++i)
    {
        const PhysicsShape* shape = m_Actor->GetShapes()[i];
        const Collider* collider = static_cast<const Collider*>(shape->GetUserData());
        if (shape->GetFlag(kPhysicsShapeTriggerEnable) != 0 ||
            (collider != nullptr && collider->InheritsFrom(ClassID::RaycastCollider)))
            continue;
        m_Actor->UpdateMassFromShapes(0.0f, m_Mass);
        return;
    }
    m_Actor->SetMass(m_Mass);
    m_Actor->SetCMassOffsetLocalPosition(Vector3f(0.0f, 0.0f, 0.0f));
    m_Actor->SetMassSpaceInertiaTensor(Vector3f(1.0f, 1.0f, 1.0f));
}

// Teleports the actor to the Transform. A kinematic body also gets the same pose as its move
// target, so that target and position agree, and is marked as led by its Transform.
void Rigidbody::SetPoseFromTransform()
{
    Transform* transform = GetBodyTransform();
    if (m_Actor == nullptr || transform == nullptr)
        return;
    PhysicsPose pose;
    transform->GetPositionAndRotation(pose.position, pose.rotation);
    m_Actor->SetGlobalPose(pose);
    if (m_Actor->ReadBodyFlag(kPhysicsBodyKinematic))
    {
        m_Actor->MoveGlobalPose(pose);
        m_TransformDriven = 1;
    }
}

// Carries a moved Transform into the actor with the narrowest call that covers the change, so a
// pure rotation leaves the simulated position alone. Kinematic bodies get a move target as well.
void Rigidbody::TransformChanged(int mask)
{
    if (m_Actor == nullptr)
        return;
    const bool kinematic = m_Actor->ReadBodyFlag(kPhysicsBodyKinematic);
    PhysicsManager* manager = GetPhysicsManager();
    // Whatever moved the transform (a script, a parent written back before it, its own write,
    // which records the pose right after), it no longer shows the pose last written.
    m_HasWrittenPose = false;
    // While the manager writes simulated poses back, an awake body must not hear its own pose.
    if (manager != nullptr && !manager->GetColliderTransformMessages() && !kinematic && !m_Actor->IsSleeping())
        return;
    Transform* transform = GetBodyTransform();
    if (transform == nullptr)
        return;
    const bool position = (mask & kPositionChanged) != 0;
    const bool rotation = (mask & kRotationChanged) != 0;
    // A change of scale counts as a full pose, even when neither the position bit nor the rotation
    // bit is set.
    const bool fullPose = (position && rotation) || (mask & kScaleChanged) != 0;
    if (!fullPose && !position && !rotation)
        return;
    PhysicsPose pose;
    transform->GetPositionAndRotation(pose.position, pose.rotation);
    if (kinematic)
    {
        // With this bit the body is not teleported: it gets only the target below and travels
        // there in the simulation. Without it the body jumps first, and the target then matches
        // where it already is.
        if ((mask & kAnimatePhysicsChanged) == 0)
        {
            if (fullPose)
                m_Actor->SetGlobalPose(pose);
            else if (rotation)
                m_Actor->SetGlobalOrientation(pose.rotation);
            else
                m_Actor->SetGlobalPosition(pose.position);
        }
        if (fullPose)
            m_Actor->MoveGlobalPose(pose);
        else if (rotation)
            m_Actor->MoveGlobalOrientation(pose.rotation);
        else
            m_Actor->MoveGlobalPosition(pose.position);
        m_TransformDriven = 1;
        return;
    }
    if (fullPose)
        m_Actor->SetGlobalPose(pose);
    else if (rotation)
        m_Actor->SetGlobalOrientation(pose.rotation);
    else
        m_Actor->SetGlobalPosition(pose.position);
    // After a teleport, blending from the pose before the last step would smear the jump over the
    // rendered frames.
    if (m_InterpolationInfo != nullptr)
        m_InterpolationInfo->disabled = 1;
}

// Sorts the actor into a collision group by the messages its object listens to: 2 for stay, 1 for
// enter or exit alone, 0 for none or an unknown mask of -1. Stay is tested first, so an object
// that listens to both gets 2.
void Rigidbody::SupportedMessagesChanged(int mask)
{
    if (m_Actor == nullptr)
        return;
    uint16_t group = 0;
    if (mask != -1 && (mask & kCollisionStayMessageBit) != 0)
        group = 2;
    else if (mask != -1 && (mask & kCollisionEnterOrExitMessageBit) != 0)
        group = 1;
    m_Actor->SetGroup(group);
}

// Needs a live actor. The bits are cleared first because raising only adds: going from a frozen
// rotation to a frozen position would otherwise leave both frozen.
void Rigidbody::ApplyConstraints()
{
    m_Actor->ClearBodyFlag(kPhysicsBodyFrozen);
    m_Actor->RaiseBodyFlag(static_cast<uint32_t>(m_Constraints) & kPhysicsBodyFrozen);
    m_Constraints &= static_cast<int32_t>(kPhysicsBodyFrozen);
}

// Brings the actor in line with the fields after loading or activation. The actor must exist
// first, then take its settings, then its pose; only after that are the colliders told to recreate
// themselves and the body filed by depth.
void Rigidbody::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    EnsureActor(IsGameObjectActive());
    // Loading may have rewritten the fields of a body whose actor already exists, so the settings
    // are pushed again one by one.
    if ((mode & kAwakeLoadedOnMainThread) == 0 && m_Actor != nullptr)
    {
        if (m_IsKinematic)
            m_Actor->RaiseBodyFlag(kPhysicsBodyKinematic);
        else
            m_Actor->ClearBodyFlag(kPhysicsBodyKinematic);
        UpdateInterpolationRecord();
        m_TransformDriven = 0;
        if (m_AutomaticMassDistribution)
            UpdateMassDistribution();
        else
            m_Actor->SetMass(m_Mass);
        m_Actor->SetLinearDamping(m_Drag);
        m_Actor->SetAngularDamping(m_AngularDrag);
        SetUseGravity(m_UseGravity);
        // Rebuilds the colliders' shapes only if the loaded mode differs from the one last
        // applied.
        SetCollisionDetectionMode(m_CollisionDetection);
        ApplyConstraints();
    }
    UpdateInterpolationRecord();
    // An inactive object's actor sits in the secondary scene and is not moved to the Transform.
    if (IsGameObjectActive())
        SetPoseFromTransform();
    if (!m_IsKinematic)
        m_TransformDriven = 0;
    Transform* transform = GetBodyTransform();
    // Sent once the actor is in place and posed, so colliders recreated in answer find the
    // finished body.
    if ((mode & kAwakeActivation) != 0 && transform != nullptr)
        BroadcastMessageToHierarchy(*transform, kForceRecreateCollider, MessageArgument());
    // The depth may have changed since the body was last filed, so it leaves its old bucket first.
    // The bucket is the number of ancestors: a body with two Transforms above it goes into bucket
    // 2, and parents are written back before their children.
    m_DepthNode.Unlink();
    PhysicsManager* manager = GetPhysicsManager();
    if (m_Actor != nullptr && m_InMainScene && manager != nullptr && transform != nullptr)
        manager->AddRigidbodyToDepthBucket(transform->CountAncestors(), m_DepthNode);
}

// Without an actor only the fields are reset. With one, each default must also reach the actor,
// since many of the getters read it and not the field.
void Rigidbody::ResetToDefaults()
{
    Super::ResetToDefaults();
    if (m_Actor == nullptr)
    {
        m_Mass = 1.0f;
        m_Constraints = 0;
        m_IsKinematic = false;
        m_AngularDrag = 0.05f;
        m_CollisionDetection = 0;
        // There are no shapes to rebuild without an actor, so the applied mode is set directly.
        m_AppliedCollisionDetection = 0;
        m_Interpolate = 0;
        m_Drag = 0.0f;
        m_UseGravity = true;
        return;
    }
    m_Mass = 1.0f;
    if (m_AutomaticMassDistribution)
        UpdateMassDistribution();
    else
        m_Actor->SetMass(1.0f);
    m_AngularDrag = 0.05f;
    m_Actor->SetAngularDamping(0.05f);
    m_Drag = 0.0f;
    m_Actor->SetLinearDamping(0.0f);
    m_Actor->ClearBodyFlag(kPhysicsBodyFrozen);
    m_Constraints = 0;
    m_Actor->ClearBodyFlag(kPhysicsBodyKinematic);
    m_IsKinematic = false;
    UpdateInterpolationRecord();
    m_TransformDriven = 0;
    SetUseGravity(true);
    SetCollisionDetectionMode(0);
    m_Interpolate = 0;
}

// Deactivation moves the body into the secondary scene with its state, ready to come back. During
// destruction that move would only build an actor that the destructor has to release again. Either
// way the body leaves its depth bucket.
void Rigidbody::DeactivateComponent(int mode)
{
    Super::DeactivateComponent(mode);
    if (mode != kDeactivateForDestruction)
        EnsureActor(false);
    m_DepthNode.Unlink();
}

// Without an actor this answers 0 and not m_Mass. The drags behave alike, while GetUseGravity and
// GetIsKinematic fall back to their fields.
float Rigidbody::GetMass() const
{
    return m_Actor != nullptr ? m_Actor->GetMass() : 0.0f;
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    return m_Actor != nullptr ? m_Actor->GetCMassLocalPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    return m_Actor != nullptr ? m_Actor->GetMassSpaceInertiaTensor() : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor != nullptr ? m_Actor->GetLinearVelocity() : Vector3f(0.0f, 0.0f, 0.0f);
}

// A non-finite velocity is dropped silently and the body keeps its old one.
void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (m_Actor != nullptr && IsFiniteVector(velocity))
        m_Actor->SetLinearVelocity(velocity);
}

bool Rigidbody::IsSleeping() const
{
    return m_Actor != nullptr && m_Actor->IsSleeping();
}

// Switching gravity on wakes the body, because a sleeping one would stay hanging where it is;
// switching it off does not. The field is set even without an actor, for EnsureActor to use later.
void Rigidbody::SetUseGravity(bool useGravity)
{
    if (m_Actor != nullptr)
    {
        if (useGravity)
        {
            m_Actor->ClearBodyFlag(kPhysicsBodyDisableGravity);
            m_Actor->WakeUp(0.4f);
        }
        else
        {
            m_Actor->RaiseBodyFlag(kPhysicsBodyDisableGravity);
        }
    }
    m_UseGravity = useGravity;
}

// The actor's flag means that gravity is disabled, hence the negation.
bool Rigidbody::GetUseGravity() const
{
    return m_Actor != nullptr ? !m_Actor->ReadBodyFlag(kPhysicsBodyDisableGravity) : m_UseGravity;
}

bool Rigidbody::GetIsKinematic() const
{
    return m_Actor != nullptr ? m_Actor->ReadBodyFlag(kPhysicsBodyKinematic) : m_IsKinematic;
}

// The field is kept even without an actor, and EnsureActor turns it into the body flag later.
void Rigidbody::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    if (m_Actor == nullptr)
        return;
    if (kinematic)
        m_Actor->RaiseBodyFlag(kPhysicsBodyKinematic);
    else
        m_Actor->ClearBodyFlag(kPhysicsBodyKinematic);
    UpdateInterpolationRecord();
    // Until its Transform moves again the simulation owns the pose, either way.
    m_TransformDriven = 0;
}

void Rigidbody::SetConstraints(int constraints)
{
    m_Constraints = static_cast<int32_t>(static_cast<uint32_t>(constraints) & kPhysicsBodyFrozen);
    if (m_Actor != nullptr)
        ApplyConstraints();
}

// True only when all three axes are frozen: X and Y without Z answer false.
bool Rigidbody::GetFreezeRotation() const
{
    return (static_cast<uint32_t>(GetConstraints()) & kFreezeRotationConstraints) == kFreezeRotationConstraints;
}

// Position bits survive, single rotation axes do not. From position Y plus rotation X, true gives
// position Y with all three rotation axes, and false gives position Y alone.
void Rigidbody::SetFreezeRotation(bool freeze)
{
    const uint32_t positionBits =
        kPhysicsBodyFrozenPositionX | kPhysicsBodyFrozenPositionY | kPhysicsBodyFrozenPositionZ;
    const uint32_t positions = static_cast<uint32_t>(GetConstraints()) & positionBits;
    SetConstraints(static_cast<int>(positions | (freeze ? kFreezeRotationConstraints : 0u)));
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor != nullptr ? m_Actor->GetAngularVelocity() : Vector3f(0.0f, 0.0f, 0.0f);
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (m_Actor != nullptr && IsFiniteVector(velocity))
        m_Actor->SetAngularVelocity(velocity);
}

float Rigidbody::GetDrag() const
{
    return m_Actor != nullptr ? m_Actor->GetLinearDamping() : 0.0f;
}

void Rigidbody::SetDrag(float drag)
{
    m_Drag = drag;
    if (m_Actor != nullptr)
        m_Actor->SetLinearDamping(drag);
}

float Rigidbody::GetAngularDrag() const
{
    return m_Actor != nullptr ? m_Actor->GetAngularDamping() : 0.0f;
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    if (m_Actor != nullptr)
        m_Actor->SetAngularDamping(drag);
}

// Under the automatic distribution the inertia is worked out again for the new mass. Otherwise
// only the mass changes, and a centre or inertia set by hand stays.
void Rigidbody::SetMass(float mass)
{
    m_Mass = mass;
    if (m_Actor == nullptr)
        return;
    if (m_AutomaticMassDistribution)
        UpdateMassDistribution();
    else
        m_Actor->SetMass(mass);
}

// Turns the automatic distribution off, since the next UpdateMassDistribution would overwrite the
// given centre. A refused value leaves it on.
void Rigidbody::SetCenterOfMass(const Vector3f& localPosition)
{
    if (m_Actor == nullptr || !IsFiniteVector(localPosition))
        return;
    m_Actor->SetCMassOffsetLocalPosition(localPosition);
    m_AutomaticMassDistribution = false;
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
    return m_Actor != nullptr ? m_Actor->GetCMassGlobalPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// Ends the automatic distribution for the same reason as SetCenterOfMass.
void Rigidbody::SetInertiaTensor(const Vector3f& inertia)
{
    if (m_Actor == nullptr || !IsFiniteVector(inertia))
        return;
    m_AutomaticMassDistribution = false;
    m_Actor->SetMassSpaceInertiaTensor(inertia);
}

Quaternionf Rigidbody::GetInertiaTensorRotation() const
{
    return m_Actor != nullptr ? m_Actor->GetCMassLocalOrientation() : Quaternionf::identity();
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    // The current centre of mass only completes the pose for the validity check; the rotation
    // alone is applied.
    const PhysicsPose pose(m_Actor->GetCMassLocalPosition(), NormalizeQuaternionSafe(rotation));
    // The layer would refuse a non-finite rotation anyway; refused here it leaves the automatic
    // distribution on.
    if (!IsValidPhysicsPose(pose))
        return;
    m_AutomaticMassDistribution = false;
    m_Actor->SetCMassOffsetLocalOrientation(pose.rotation);
}

// The state lives only in the actor, as a flag with the opposite meaning. Without an actor the
// answer is true, and SetDetectCollisions has no effect.
bool Rigidbody::GetDetectCollisions() const
{
    return m_Actor == nullptr || !m_Actor->ReadActorFlag(kPhysicsActorDisableCollision);
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    if (m_Actor == nullptr)
        return;
    if (detect)
        m_Actor->ClearActorFlag(kPhysicsActorDisableCollision);
    else
        m_Actor->RaiseActorFlag(kPhysicsActorDisableCollision);
}

bool Rigidbody::GetUseConeFriction() const
{
    return m_Actor == nullptr || !m_Actor->ReadActorFlag(kPhysicsActorForceConeFriction);
}

void Rigidbody::SetUseConeFriction(bool useConeFriction)
{
    if (m_Actor == nullptr)
        return;
    if (useConeFriction)
        m_Actor->ClearActorFlag(kPhysicsActorForceConeFriction);
    else
        m_Actor->RaiseActorFlag(kPhysicsActorForceConeFriction);
}

int Rigidbody::GetSolverIterationCount() const
{
    return m_Actor != nullptr ? static_cast<int>(m_Actor->GetSolverIterationCount()) : 0;
}

void Rigidbody::SetSolverIterationCount(int count)
{
    // A negative count must not turn into four billion iterations; the layer makes 0 one.
    if (m_Actor != nullptr)
        m_Actor->SetSolverIterationCount(static_cast<uint32_t>(std::max(count, 0)));
}

namespace
{
// The actor's own value, or the scene-wide default it follows while it has none (below 0).
float ActorValueOrDefault(float own, PhysicsParameter parameter, bool squared)
{
    if (own >= 0.0f)
        return own;
    PhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return 0.0f;
    // The sleep defaults are kept squared, while an actor's own value is plain. With an own value
    // of -1 and a parameter of 0.0225 the answer is 0.15. Clamping at 0 keeps the root from
    // becoming NaN.
    const float value = sdk->GetParameter(parameter);
    return squared ? std::sqrt(std::max(0.0f, value)) : value;
}
} // namespace

float Rigidbody::GetSleepVelocity() const
{
    if (m_Actor == nullptr)
        return 0.0f;
    return ActorValueOrDefault(m_Actor->GetSleepLinearVelocity(), kPhysicsDefaultSleepLinearVelocitySquared, true);
}

void Rigidbody::SetSleepVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->SetSleepLinearVelocity(velocity);
}

float Rigidbody::GetSleepAngularVelocity() const
{
    if (m_Actor == nullptr)
        return 0.0f;
    return ActorValueOrDefault(m_Actor->GetSleepAngularVelocity(), kPhysicsDefaultSleepAngularVelocitySquared, true);
}

void Rigidbody::SetSleepAngularVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->SetSleepAngularVelocity(velocity);
}

float Rigidbody::GetMaxAngularVelocity() const
{
    if (m_Actor == nullptr)
        return 0.0f;
    // This default is not squared, so it is returned as it stands.
    return ActorValueOrDefault(m_Actor->GetMaxAngularVelocity(), kPhysicsMaxAngularVelocity, false);
}

void Rigidbody::SetMaxAngularVelocity(float velocity)
{
    if (m_Actor != nullptr)
        m_Actor->SetMaxAngularVelocity(velocity);
}

// The record is created or dropped at once, so the choice needs no reload.
void Rigidbody::SetInterpolation(int interpolation)
{
    m_Interpolate = static_cast<uint8_t>(interpolation);
    UpdateInterpolationRecord();
}

// Compares with the applied mode and not with m_CollisionDetection, because AwakeAfterLoad passes
// that very field and would always find it equal. Existing shapes are recreated to take up the new
// mode.
void Rigidbody::SetCollisionDetectionMode(int mode)
{
    if (mode == m_AppliedCollisionDetection)
        return;
    m_CollisionDetection = mode;
    m_AppliedCollisionDetection = mode;
    if (m_Actor == nullptr)
        return;
    for (Collider* collider : CollidersOf(*m_Actor))
        collider->RecreateShape();
}

template<class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.Transfer(m_Mass, "m_Mass", kSimpleEditorMask);
    transfer.Transfer(m_Drag, "m_Drag", kSimpleEditorMask);
    transfer.Transfer(m_AngularDrag, "m_AngularDrag", kSimpleEditorMask);
    transfer.Transfer(m_UseGravity, "m_UseGravity", kSimpleEditorMask);
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    // The bools and the interpolation byte are narrower than the constraints that follow, so the
    // stream is padded here.
    transfer.AlignStream();
    // Version 1 stored a single flag for the rotation. It becomes all three rotation bits or none,
    // and no position bit.
    if (transfer.IsStoredVersion(1))
    {
        bool freezeRotation = false;
        transfer.Transfer(freezeRotation, "m_FreezeRotation");
        m_Constraints = freezeRotation ? static_cast<int32_t>(kFreezeRotationConstraints) : 0;
    }
    else
    {
        transfer.Transfer(m_Constraints, "m_Constraints", kHideInEditorMask);
    }
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
}

QUARN_IMPLEMENT_TRANSFER(Rigidbody)

namespace
{
// The actor that a force may push: none without an actor or while kinematic; an unknown mode
// is refused rather than handed to the layer.
PhysicsActor* PushableActor(PhysicsActor* actor, int mode)
{
    if (actor == nullptr || actor->ReadBodyFlag(kPhysicsBodyKinematic))
        return nullptr;
    // The range test relies on the force modes being consecutive values from kPhysicsForce to
    // kPhysicsAcceleration.
    if (mode < kPhysicsForce || mode > kPhysicsAcceleration)
        return nullptr;
    return actor;
}
} // namespace

void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    if (PhysicsActor* actor = PushableActor(m_Actor, mode))
        actor->AddForce(force, static_cast<PhysicsForceMode>(mode), true);
}

// As AddForce, but the vector is given in the body's own axes and turns with it.
void Rigidbody::AddRelativeForce(const Vector3f& force, int mode)
{
    if (PhysicsActor* actor = PushableActor(m_Actor, mode))
        actor->AddLocalForce(force, static_cast<PhysicsForceMode>(mode), true);
}

void Rigidbody::AddTorque(const Vector3f& torque, int mode)
{
    if (PhysicsActor* actor = PushableActor(m_Actor, mode))
        actor->AddTorque(torque, static_cast<PhysicsForceMode>(mode), true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode)
{
    if (PhysicsActor* actor = PushableActor(m_Actor, mode))
        actor->AddLocalTorque(torque, static_cast<PhysicsForceMode>(mode), true);
}

// Both vectors are in world space; a push that does not pass through the centre of mass also turns
// the body.
void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    if (PhysicsActor* actor = PushableActor(m_Actor, mode))
        actor->AddForceAtPosition(force, position, static_cast<PhysicsForceMode>(mode), true);
}

// Works on the shapes' world bounding boxes and not on their surfaces. Without shapes the centre
// of mass stands in for them; without an actor the answer is the given position at distance 0.
Vector3f Rigidbody::ClosestPointOnBounds(const Vector3f& position, float* outSqrDistance) const
{
    Vector3f best = position;
    float bestSqrDistance = 0.0f;
    if (m_Actor != nullptr && m_Actor->GetShapeCount() == 0)
    {
        best = m_Actor->GetCMassGlobalPosition();
        bestSqrDistance = SqrMagnitude(position - best);
    }
    else if (m_Actor != nullptr)
    {
        // Starting from infinity lets the first shape with a finite distance win.
        bestSqrDistance = std::numeric_limits<float>::infinity();
        PhysicsShape* const* shapes = m_Actor->GetShapes();
        for (uint32_t i = 0; i < m_Actor->GetShapeCount(); ++i)
        {
            Vector3f min, max;
            shapes[i]->GetWorldBounds(min, max);
            Vector3f point;
            float sqrDistance = 0.0f;
            // The box is built from centre and half size: corners (0, 0, 0) and (2, 4, 2) give
            // centre (1, 2, 1) and extent (1, 2, 1).
            ClosestPointToAABB(position, AABB((min + max) * 0.5f, (max - min) * 0.5f), point, sqrDistance);
            // Ties keep the earlier shape.
            if (sqrDistance < bestSqrDistance)
            {
                best = point;
                bestSqrDistance = sqrDistance;
            }
        }
    }
    if (outSqrDistance != nullptr)
        *outSqrDistance = bestSqrDistance;
    return best;
}

void Rigidbody::AddExplosionForce(float magnitude, const Vector3f& position, float radius, float upwardsModifier,
                                  int mode)
{
    // Also guarantees that m_Actor is not null for the rest of the method.
    if (PushableActor(m_Actor, mode) == nullptr)
        return;
    // Aiming from below the explosion tilts the push upwards. For an explosion at the origin and a
    // modifier of 1, a closest point of (3, 0, 0) is pushed along (3, 1, 0) instead of (3, 0, 0).
    const Vector3f lowered = position - Vector3f(0.0f, upwardsModifier, 0.0f);
    float sqrDistance = 0.0f;
    Vector3f closest = ClosestPointOnBounds(position, &sqrDistance);
    // The falloff keeps the distance to the explosion itself; only the aim is lowered.
    if (upwardsModifier != 0.0f)
        closest = ClosestPointOnBounds(lowered);
    // Linear falloff from 1 at the explosion to 0 at the radius and beyond: distance 3 in a radius
    // of 10 leaves 0.7, so magnitude 100 pushes with 70. A radius of about zero or less means no
    // falloff at all.
    float falloff = 1.0f;
    if (radius > 0.00001f)
        falloff = 1.0f - std::min(1.0f, std::max(0.0f, std::sqrt(sqrDistance) / radius));
    Vector3f direction = closest - lowered;
    const float length = Magnitude(direction);
    // When the aim point lies on the closest point there is no direction to normalise, so the push
    // goes straight up.
    direction = length > 0.00001f ? direction / length : Vector3f(0.0f, 1.0f, 0.0f);
    m_Actor->AddForceAtPosition(direction * (magnitude * falloff), closest, static_cast<PhysicsForceMode>(mode), true);
}

// The reverse of the call in UpdateMassDistribution: the density is given and the mass follows
// from the shapes. The result is kept in the actor alone; m_Mass is unchanged.
void Rigidbody::SetDensity(float density)
{
    if (m_Actor != nullptr)
        m_Actor->UpdateMassFromShapes(density, 0.0f);
}

Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const
{
    return m_Actor != nullptr ? m_Actor->GetPointVelocity(worldPoint) : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& localPoint) const
{
    return m_Actor != nullptr ? m_Actor->GetLocalPointVelocity(localPoint) : Vector3f(0.0f, 0.0f, 0.0f);
}

void Rigidbody::WakeUp()
{
    if (m_Actor != nullptr)
        m_Actor->WakeUp(0.4f);
}

void Rigidbody::Sleep()
{
    if (m_Actor != nullptr)
        m_Actor->PutToSleep();
}

namespace
{
// Zero, negative and NaN distances are refused, but positive infinity passes and is replaced by
// SweepDistance.
bool CanSweep(const PhysicsActor* actor, const Vector3f& direction, float distance)
{
    return actor != nullptr && IsFiniteVector(direction) && !std::isnan(distance) && distance > 0.0f;
}

// An infinite distance times a zero component of the direction would be NaN, so a large finite one
// takes its place.
float SweepDistance(float distance)
{
    return std::isinf(distance) ? PhysicsManager::kInfiniteSweepDistance : distance;
}
} // namespace

// Asks for one hit and leaves outHit untouched on a miss. The layer reports how far along the
// motion the hit lies, so the conversion needs the length really swept: a quarter of a sweep of 20
// becomes distance 5.
bool Rigidbody::SweepTest(const Vector3f& direction, float distance, RaycastHit& outHit)
{
    if (!CanSweep(m_Actor, direction, distance))
        return false;
    const float sweepDistance = SweepDistance(distance);
    PhysicsSweepHit hit;
    if (m_Actor->LinearSweep(direction * sweepDistance, kPhysicsSweepStatics | kPhysicsSweepDynamics, 1, &hit) == 0)
        return false;
    outHit = PhysicsManager::ConvertSweepHit(hit, sweepDistance);
    return true;
}

const std::vector<RaycastHit>& Rigidbody::SweepTestAll(const Vector3f& direction, float distance)
{
    // One list serves all bodies: the next call, on this body or another, overwrites what an
    // earlier caller still refers to.
    static std::vector<RaycastHit> s_Hits;
    s_Hits.clear();
    if (!CanSweep(m_Actor, direction, distance))
        return s_Hits;
    const float sweepDistance = SweepDistance(distance);
    PhysicsSweepHit hits[PhysicsManager::kMaxCapsuleCastHits];
    const uint32_t count =
        m_Actor->LinearSweep(direction * sweepDistance, kPhysicsSweepStatics | kPhysicsSweepDynamics | kPhysicsSweepAllHits,
                             PhysicsManager::kMaxCapsuleCastHits, hits);
    // The second bound keeps the loop inside the array whatever count the layer reports.
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(PhysicsManager::kMaxCapsuleCastHits); ++i)
        s_Hits.push_back(PhysicsManager::ConvertSweepHit(hits[i], sweepDistance));
    return s_Hits;
}

// This is the simulated position, which can differ from the Transform's while interpolation is
// showing a pose between two steps.
Vector3f Rigidbody::GetPosition() const
{
    return m_Actor != nullptr ? m_Actor->GetGlobalPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

Quaternionf Rigidbody::GetRotation() const
{
    return m_Actor != nullptr ? m_Actor->GetGlobalOrientation() : Quaternionf::identity();
}

// A teleport. On a kinematic body the move target is set to the same place, so an earlier target
// cannot pull it away again, and the Transform no longer leads. On a dynamic body interpolation
// pauses until the next fixed step instead of blending across the jump.
void Rigidbody::SetPosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    if (m_Actor->ReadBodyFlag(kPhysicsBodyKinematic))
    {
        m_Actor->SetGlobalPosition(position);
        m_Actor->MoveGlobalPosition(position);
        m_TransformDriven = 0;
        return;
    }
    if (m_InterpolationInfo != nullptr)
        m_InterpolationInfo->disabled = 1;
    m_Actor->SetGlobalPosition(position);
}

// Follows the same rules as SetPosition, for the orientation alone.
void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    if (m_Actor->ReadBodyFlag(kPhysicsBodyKinematic))
    {
        m_Actor->SetGlobalOrientation(rotation);
        m_Actor->MoveGlobalOrientation(rotation);
        m_TransformDriven = 0;
        return;
    }
    if (m_InterpolationInfo != nullptr)
        m_InterpolationInfo->disabled = 1;
    m_Actor->SetGlobalOrientation(rotation);
}

// A kinematic body gets only a target and travels there in the simulation. A dynamic body is
// placed at once, but unlike in SetPosition its interpolation stays on.
void Rigidbody::MovePosition(const Vector3f& position)
{
    if (m_Actor == nullptr)
        return;
    if (m_Actor->ReadBodyFlag(kPhysicsBodyKinematic))
    {
        m_Actor->MoveGlobalPosition(position);
        m_TransformDriven = 0;
        return;
    }
    m_Actor->SetGlobalPosition(position);
}

// The counterpart of MovePosition for the orientation; the position is left alone.
void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    if (m_Actor->ReadBodyFlag(kPhysicsBodyKinematic))
    {
        m_Actor->MoveGlobalOrientation(rotation);
        m_TransformDriven = 0;
        return;
    }
    m_Actor->SetGlobalOrientation(rotation);
}
