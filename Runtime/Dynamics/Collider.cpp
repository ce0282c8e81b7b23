/*
 * Gives a collider component its physics shape and keeps the two in step. CreateShapeFromDesc
 * either adds the shape to the actor of the nearest active Rigidbody, or makes an actor for this
 * collider alone. The actor's user data tells the cases apart afterwards: it is read as the
 * Rigidbody, and null means the collider's own actor. Messages for layer, transform and forced
 * recreation arrive through static callbacks and act on m_Shape, which is null while there is no
 * shape. CleanupShape undoes either case.
 */
#include "Runtime/Dynamics/Collider.h"

#include <cmath>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsCCDSkeleton.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Collider)

bool IsFinitePose(const Vector3f& position, const Quaternionf& rotation)
{
    // One NaN or infinite component among the seven rejects the whole pose.
    return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
           std::isfinite(rotation.x) && std::isfinite(rotation.y) && std::isfinite(rotation.z) &&
           std::isfinite(rotation.w);
}

namespace
{
const char* const kIllegalParametersMessage =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
const char* const kCouldNotCreateActorMessage =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";

// Without a manager the answer is true, so triggers stay visible to raycasts.
bool RaycastsHitTriggers()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager == nullptr || manager->GetRaycastsHitTriggers();
}

void ReleaseSkeleton(PhysicsCCDSkeleton* skeleton)
{
    if (skeleton != nullptr && GetPhysicsSDK() != nullptr)
        GetPhysicsSDK()->ReleaseCCDSkeleton(*skeleton);
}

// A world pose seen from the body's frame, scale left out.
bool RelativeToBody(const Transform& bodyTransform, const Vector3f& worldPosition, const Quaternionf& worldRotation,
                    PhysicsPose& outPose)
{
    Vector3f bodyPosition;
    Quaternionf bodyRotation;
    bodyTransform.GetPositionAndRotation(bodyPosition, bodyRotation);
    // The offset is turned back by the body's rotation. For a body at (10,0,0) turned 90 degrees
    // about Y, a collider at (10,0,5) lies at (-5,0,0) in the body's frame. On failure outPose is
    // left as it was.
    const Quaternionf toBody = Inverse(bodyRotation);
    const PhysicsPose pose(RotateVectorByQuaternion(toBody, worldPosition - bodyPosition),
                           NormalizeQuaternionSafe(toBody * worldRotation));
    if (!IsFinitePose(pose.position, pose.rotation))
    {
        ErrorString("Invalid parameter because it was infinity or nan.");
        return false;
    }
    outPose = pose;
    return true;
}

void OnLayersChanged(Object* receiver, int, const MessageArgument&)
{
    // Changes the group in place, without rebuilding the shape; a collider without one picks up
    // the layer when its shape is created.
    Collider* collider = static_cast<Collider*>(receiver);
    PhysicsShape* shape = collider->GetShapeIfExists();
    GameObject* gameObject = collider->GetGameObjectPtr();
    if (shape != nullptr && gameObject != nullptr)
        shape->SetGroup(static_cast<uint16_t>(gameObject->GetLayer() & 31u));
}

void OnForceRecreateCollider(Object* receiver, int, const MessageArgument&)
{
    static_cast<Collider*>(receiver)->CreateShape(nullptr);
}

void OnColliderTransformChanged(Object* receiver, int, const MessageArgument& argument)
{
    // The manager is moving Transforms to where the simulation put them: the shapes are there
    // already.
    PhysicsManager* manager = GetPhysicsManager();
    if (manager != nullptr && !manager->GetColliderTransformMessages())
        return;
    static_cast<Collider*>(receiver)->TransformChanged(argument.GetInt());
}
} // namespace

Collider::Collider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), m_Shape(nullptr), m_IsTrigger(false)
{
}

Collider::~Collider()
{
    CleanupShape();
}

// Only the transform message carries an integer, the mask of what changed, which its callback
// reads with GetInt.
void Collider::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::Collider, kLayersChanged, &OnLayersChanged, 0);
    GameObject::RegisterMessageCallback(ClassID::Collider, kForceRecreateCollider, &OnForceRecreateCollider, 0);
    GameObject::RegisterMessageCallback(ClassID::Collider, kTransformChanged, &OnColliderTransformChanged,
                                        MessageArgument::kIntParameter);
}

Transform* Collider::GetColliderTransform() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? static_cast<Transform*>(gameObject->GetTransformComponent()) : nullptr;
}

// Loading writes the fields without going through the setters, so an existing shape is given the
// material and trigger state again here. An inactive or missing game object means no shape at all.
void Collider::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
    {
        CleanupShape();
        return;
    }
    if (m_Shape != nullptr)
    {
        SetMaterial(m_Material);
        SetIsTrigger(m_IsTrigger);
    }
    else
    {
        CreateShape(nullptr);
    }
}

void Collider::DeactivateComponent(int mode)
{
    Super::DeactivateComponent(mode);
    CleanupShape();
}

// Sets the actor's group from the collision messages the game object handles. An actor with user
// data belongs to a Rigidbody and is left alone, as other colliders may share it.
void Collider::SupportedMessagesChanged(int mask)
{
    if (m_Shape == nullptr || m_Shape->GetActor().GetUserData() != nullptr)
        return;
    uint16_t group = 0;
    // A mask of -1 means not computed yet. It has all bits set and would pass as a stay mask, so
    // it is ruled out first. Stay is tested before enter and exit: an object handling both gets
    // group 2.
    if (mask != -1 && (mask & kCollisionStayMessageBit) != 0)
        group = 2;
    else if (mask != -1 && (mask & kCollisionEnterOrExitMessageBit) != 0)
        group = 1;
    m_Shape->GetActor().SetGroup(group);
}

void Collider::GetBounds(AABB& outBounds)
{
    if (m_Shape != nullptr)
    {
        Vector3f minimum, maximum;
        m_Shape->GetWorldBounds(minimum, maximum);
        // Turns corners into centre and half size: (0,0,0) and (2,4,6) give (1,2,3) for both.
        outBounds = AABB((minimum + maximum) * 0.5f, (maximum - minimum) * 0.5f);
        return;
    }
    // Without a shape the box has no size and sits at the Transform, or at the origin when there
    // is none.
    Transform* transform = GetColliderTransform();
    outBounds = AABB(transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f),
                     Vector3f(0.0f, 0.0f, 0.0f));
}

// Looks on the collider's own object first, then up through the parents, and takes the first body
// that is active and not ignored. Passing ignoreRigidbody searches as if that body were gone, so a
// body further up can take over.
Rigidbody* Collider::FindAttachedRigidbody(Rigidbody* ignoreRigidbody)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return nullptr;
    Rigidbody* own = gameObject->QueryComponent<Rigidbody>();
    if (own != nullptr && gameObject->IsActive() && own != ignoreRigidbody)
        return own;
    Transform* transform = GetColliderTransform();
    for (Transform* ancestor = transform != nullptr ? transform->GetParent() : nullptr; ancestor != nullptr;
         ancestor = ancestor->GetParent())
    {
        GameObject* ancestorObject = ancestor->GetGameObjectPtr();
        Rigidbody* body = ancestorObject != nullptr ? ancestorObject->QueryComponent<Rigidbody>() : nullptr;
        if (body != nullptr && ancestorObject->IsActive() && body != ignoreRigidbody)
            return body;
    }
    return nullptr;
}

// Reads the body from the actor, not the hierarchy: it is the one the shape is attached to now,
// even if the parents have changed since.
Rigidbody* Collider::GetAttachedRigidbody() const
{
    return m_Shape != nullptr ? static_cast<Rigidbody*>(m_Shape->GetActor().GetUserData()) : nullptr;
}

// Creates the shape on demand for an active object; the result is still null when creation fails.
PhysicsShape* Collider::GetShape()
{
    if (m_Shape == nullptr && IsGameObjectActive())
        CreateShape(nullptr);
    return m_Shape;
}

void Collider::RecreateIgnoringRigidbody(Rigidbody* rigidbody)
{
    if (IsGameObjectActive())
        CreateShape(rigidbody);
}

// Only replaces an existing shape, so a collider that has none does not gain one here.
void Collider::RecreateShape()
{
    if (m_Shape == nullptr)
        return;
    CleanupShape();
    CreateShape(nullptr);
}

// Completes the description, then attaches the shape to a body's actor or to a new one. m_Shape
// has to be null on entry: it is overwritten without a release, and the body path takes a null
// m_Shape as failure. Failures after the skeleton is made must release it, because no shape has
// taken it over.
void Collider::CreateShapeFromDesc(PhysicsShapeDesc& desc, bool applyMaterial, Rigidbody* ignoreRigidbody)
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = GetColliderTransform();
    PhysicsScene* scene = GetPhysicsScene();
    if (gameObject == nullptr || transform == nullptr || scene == nullptr)
        return;
    // The flags are only ever added here, so desc must arrive without them.
    if (m_IsTrigger)
    {
        desc.flags |= kPhysicsShapeTriggerEnable;
        if (!RaycastsHitTriggers())
            desc.flags |= kPhysicsShapeDisableRaycasting;
    }
    Rigidbody* body = FindAttachedRigidbody(ignoreRigidbody);
    desc.userData = this;
    if (applyMaterial)
        desc.materialIndex = GetMaterialIndex();
    // The mask keeps the group within 0 to 31.
    desc.group = static_cast<uint16_t>(gameObject->GetLayer() & 31u);
    if (!desc.IsValid())
    {
        ErrorStringObject(kIllegalParametersMessage, GetInstanceID());
        return;
    }

    if (body != nullptr)
    {
        const int mode = body->GetCollisionDetectionMode();
        if (mode != Rigidbody::kDiscrete)
        {
            if (mode == Rigidbody::kContinuousDynamic)
                desc.flags |= kPhysicsShapeDynamicDynamicCCD;
            desc.ccdSkeleton = CreateCCDSkeleton(0.5f);
        }
        // The actor may not exist yet, so it is ensured before being fetched; both it and the
        // body's Transform are needed for the local pose.
        body->EnsureActor(true);
        PhysicsActor* actor = body->GetActor();
        Transform* bodyTransform = body->GetBodyTransform();
        if (actor == nullptr || bodyTransform == nullptr)
        {
            ErrorStringObject(kCouldNotCreateActorMessage, GetInstanceID());
            // The skeleton belongs to the shape that was not made.
            ReleaseSkeleton(desc.ccdSkeleton);
            return;
        }
        PhysicsPose pose;
        // A pose that isn't finite leaves m_Shape null and ends in the failure branch below,
        // having already logged its error.
        if (ComputeShapePose(*transform, *bodyTransform, pose))
        {
            desc.localPose = pose;
            m_Shape = actor->CreateShape(desc);
        }
        if (m_Shape == nullptr)
        {
            ReleaseSkeleton(desc.ccdSkeleton);
            return;
        }
        // A new solid shape shifts the mass distribution, while the actor's own mass is passed
        // back in. Triggers and RaycastCollider leave it untouched.
        if (!m_IsTrigger && !InheritsFrom(ClassID::RaycastCollider))
            actor->UpdateMassFromShapes(0.0f, actor->GetMass());
        return;
    }

    // No user data is set on this actor, which is how the other methods know that it belongs to
    // the collider alone.
    PhysicsActorDesc actorDesc;
    actorDesc.shapes.push_back(&desc);
    PhysicsActor* actor = scene->CreateActor(actorDesc);
    if (actor == nullptr || actor->GetShapeCount() == 0)
    {
        ErrorStringObject(kCouldNotCreateActorMessage, GetInstanceID());
        if (actor != nullptr)
            scene->ReleaseActor(*actor);
        ReleaseSkeleton(desc.ccdSkeleton);
        return;
    }
    // m_Shape must be set before the calls below, since both return at once without it. The actor
    // was described without a pose, so it is placed only now.
    m_Shape = actor->GetShapes()[0];
    UpdateStaticShapePose();
    // A mask of -1 is recomputed first; otherwise the actor would be left in group 0 whatever
    // messages the object handles.
    int mask = gameObject->GetSupportedMessages();
    if (mask == -1)
        mask = gameObject->RecomputeSupportedMessages();
    SupportedMessagesChanged(mask);
}

// Safe to call twice, as the second call finds m_Shape null. The skeleton and actor are read while
// the shape still exists, and the skeleton is released last, once no shape uses it.
void Collider::CleanupShape()
{
    if (m_Shape == nullptr)
        return;
    PhysicsShape* shape = m_Shape;
    m_Shape = nullptr;
    PhysicsCCDSkeleton* skeleton = shape->GetCCDSkeleton();
    PhysicsActor& actor = shape->GetActor();
    // On a body only this shape goes, and the actor stays for the body and its other shapes.
    // Without a body the actor was made for this shape and goes whole.
    if (actor.GetUserData() != nullptr)
        actor.ReleaseShape(*shape);
    else
        actor.GetScene().ReleaseActor(actor);
    ReleaseSkeleton(skeleton);
}

bool Collider::ComputeShapePose(const Transform& colliderTransform, const Transform& bodyTransform,
                                PhysicsPose& outPose)
{
    // A collider on the body's own Transform needs no computation and gets the default pose.
    if (&colliderTransform == &bodyTransform)
    {
        outPose = PhysicsPose();
        return true;
    }
    Vector3f position;
    Quaternionf rotation;
    colliderTransform.GetPositionAndRotation(position, rotation);
    return RelativeToBody(bodyTransform, position, rotation, outPose);
}

bool Collider::ComputeShapePoseWithOffset(const Transform& colliderTransform, const Transform& bodyTransform,
                                          const Vector3f& offset, PhysicsPose& outPose)
{
    // The offset is in the collider's local space, so it is taken to world space before the result
    // is moved into the body's frame.
    return RelativeToBody(bodyTransform, colliderTransform.TransformPoint(offset), colliderTransform.GetRotation(),
                          outPose);
}

void Collider::UpdateStaticShapePose()
{
    UpdateStaticShapePoseWithOffset(Vector3f(0.0f, 0.0f, 0.0f));
}

// Places the shape in world space, as suits a collider without a body. A pose that isn't finite is
// logged and the shape stays where it was.
void Collider::UpdateStaticShapePoseWithOffset(const Vector3f& offset)
{
    Transform* transform = GetColliderTransform();
    if (m_Shape == nullptr || transform == nullptr)
        return;
    const PhysicsPose pose(transform->TransformPoint(offset), transform->GetRotation());
    if (!IsFinitePose(pose.position, pose.rotation))
    {
        ErrorString("Invalid parameter because it was infinity or nan.");
        return;
    }
    m_Shape->SetGlobalPose(pose);
}

// The base collider makes no skeleton. CreateShapeFromDesc accepts null, and ReleaseSkeleton
// ignores it.
PhysicsCCDSkeleton* Collider::CreateCCDSkeleton(float)
{
    return nullptr;
}

// False tells the caller there is no coordinate; the output is not written.
bool Collider::GetTextureCoordAt(const Vector3f&, Vector2f&) const
{
    return false;
}

// The triangles are three 32-bit indices each, packed 12 bytes apart. The result belongs to the
// caller until a shape takes it, and is null without an SDK.
PhysicsCCDSkeleton* Collider::MakeCCDSkeleton(const Vector3f* points, uint32_t pointCount,
                                              const uint32_t* triangles, uint32_t triangleCount)
{
    PhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return nullptr;
    PhysicsSimpleTriangleMesh mesh;
    mesh.points = points;
    mesh.pointCount = pointCount;
    mesh.pointStrideBytes = sizeof(Vector3f);
    mesh.triangles = triangles;
    mesh.triangleCount = triangleCount;
    mesh.triangleStrideBytes = 3 * sizeof(uint32_t);
    return sdk->CreateCCDSkeleton(mesh);
}

// A new parent can mean another Rigidbody or none, so the shape is rebuilt to repeat the search.
// Other changes are not handled here.
void Collider::TransformChanged(int mask)
{
    if (m_Shape != nullptr && (mask & kParentingChanged) != 0)
        RecreateShape();
}

// For colliders whose shape can be moved in place. The qualified call runs just the base step,
// even if an override leads here. That step may rebuild the shape and fail, hence the null check
// after it.
void Collider::FollowTransformChange(int mask, bool massOnOwnChange)
{
    Collider::TransformChanged(mask);
    if (m_Shape == nullptr)
        return;
    Rigidbody* body = GetAttachedRigidbody();
    Transform* transform = GetColliderTransform();
    if (body != nullptr && transform != nullptr)
    {
        PhysicsPose pose;
        Transform* bodyTransform = body->GetBodyTransform();
        if (bodyTransform != nullptr && ComputeShapePose(*transform, *bodyTransform, pose))
            m_Shape->SetLocalPose(pose);
        const int massBits = massOnOwnChange ? (kColliderShapeChanged | kScaleChanged)
                                             : kScaleChanged;
        // A shape on another object than the body moves relative to it, so any change affects the
        // mass. On the body's own object only the bits in massBits do: a plain move carries both
        // along.
        if (body->GetGameObjectPtr() != GetGameObjectPtr() || (mask & massBits) != 0)
            UpdateAttachedMass();
    }
    else
    {
        UpdateStaticShapePose();
    }
    if ((mask & kScaleChanged) != 0)
        ScaleChanged();
}

void Collider::SetMaterial(PPtr<PhysicMaterial> material)
{
    m_Material = material;
    if (m_Shape != nullptr)
        m_Shape->SetMaterialIndex(GetMaterialIndex());
}

// Index 0 serves for no material and for one with a negative index, which would otherwise wrap to
// a large number in the cast.
uint16_t Collider::GetMaterialIndex() const
{
    PhysicMaterial* material = m_Material.ResolveChecked();
    if (material == nullptr || material->GetMaterialIndex() < 0)
        return 0;
    return static_cast<uint16_t>(material->GetMaterialIndex());
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (m_Shape == nullptr)
        return;
    m_Shape->SetFlag(kPhysicsShapeTriggerEnable, trigger);
    // Raycasting is disabled only for a trigger while raycasts skip triggers. Turning the trigger
    // off clears the flag again.
    m_Shape->SetFlag(kPhysicsShapeDisableRaycasting, trigger && !RaycastsHitTriggers());
    UpdateAttachedMass();
}

// Does nothing for a collider without a shape or without a body.
void Collider::UpdateAttachedMass()
{
    if (Rigidbody* body = GetAttachedRigidbody())
        body->UpdateMassDistribution();
}

template<class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material", kSimpleEditorMask);
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", kSimpleEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(Collider)
