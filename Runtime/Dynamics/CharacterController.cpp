/*
 * Moves a character as a capsule through a physics controller instead of a plain shape.
 * CreateShape builds the controller from the fields, through a manager all components share, and
 * links the component into a list of live controllers. Move sweeps the capsule; the shared hit
 * report only queues what it touches, and Move sends the messages once the sweep is done, then
 * records the velocity and writes the Transform. SimpleMove adds gravity on top of Move.
 * UpdateControllers later places the Transforms at the filtered positions, with a flag that keeps
 * those changes from being fed back into the controllers.
 */
#include "Runtime/Dynamics/CharacterController.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsCapsuleController.h"
#include "External/PhysicsSDK/PhysicsControllerManager.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(CharacterController)

namespace
{
const int kCollidedBelow = 0x4;

// A touched shape waiting for its message, filled by the hit report during a move.
struct PendingHit
{
    Collider* collider;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength;
};

// Shared by all controllers. Like the other function-local statics here, it is built on first use,
// whatever the order of static initialisation.
std::vector<PendingHit>& PendingHits()
{
    static std::vector<PendingHit> hits;
    return hits;
}

IntrusiveList& LiveControllers()
{
    static IntrusiveList controllers;
    return controllers;
}

// Filled by the first CreateShape that finds a scene and emptied by CleanupClass, so users must
// expect null.
std::unique_ptr<PhysicsControllerManager>& ControllerManagerHolder()
{
    static std::unique_ptr<PhysicsControllerManager> manager;
    return manager;
}

CharacterController::HitRecordConverter s_HitRecordConverter = nullptr;
// While the controllers move their own Transforms, their change messages are not theirs to follow.
bool s_MovingControllerTransforms = false;

// The one report all controllers share.
class ControllerHitReport : public PhysicsControllerHitReport
{
public:
    // Runs inside the controller's sweep, so it only records the hit; a handler called from here
    // could release the controller while it is still moving. Objects that don't handle the message
    // are skipped, which keeps the queue empty for them.
    int OnShapeHit(const PhysicsControllerShapeHit& hit) override
    {
        CharacterController* controller = static_cast<CharacterController*>(hit.controller->GetUserData());
        GameObject* gameObject = controller != nullptr ? controller->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr || !gameObject->WillHandleMessage(kControllerColliderHit))
            return 0;
        PendingHit pending;
        pending.collider = static_cast<Collider*>(hit.shape->GetUserData());
        pending.point = hit.worldPosition;
        pending.normal = hit.worldNormal;
        pending.moveDirection = hit.direction;
        pending.moveLength = hit.length;
        PendingHits().push_back(pending);
        return 0;
    }
    // Contacts between two controllers are not recorded, so they send no message.
    int OnControllerHit(PhysicsCapsuleController&, PhysicsCapsuleController&) override { return 0; }
};

ControllerHitReport& SharedHitReport()
{
    static ControllerHitReport report;
    return report;
}

float DegreesToRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * 3.1415927f;
}
} // namespace

CharacterController::CharacterController(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode),
      m_Controller(nullptr),
      m_MinMoveDistance(0.0f),
      m_SkinWidth(0.08f),
      m_SlopeLimit(45.0f),
      m_StepOffset(0.3f),
      m_Height(2.0f),
      m_Radius(0.3f),
      m_Center(0.0f, 0.0f, 0.0f),
      m_DetectCollisions(true),
      m_VerticalSpeed(0.0f),
      m_Velocity(0.0f, 0.0f, 0.0f),
      m_LastGroundSpeed(0.0f, 0.0f, 0.0f),
      m_CollisionFlags(0),
      m_ControllerNode(this)
{
}

// Gives the controller back and unlinks the node, so the shared list never points at a destroyed
// component.
CharacterController::~CharacterController()
{
    CleanupShape();
}

void CharacterController::CleanupClass()
{
    // Controllers still alive lose theirs with the manager. When the scenes have gone already,
    // their actors went with them: the controllers are only forgotten, never released.
    const bool scenesAlive = GetPhysicsScene() != nullptr;
    IntrusiveList& live = LiveControllers();
    // The loop ends only because both branches take the first node out of the list: CleanupShape
    // does so itself, the other branch by hand.
    while (IntrusiveListNode* first = live.GetFirst())
    {
        CharacterController* controller = static_cast<IntrusiveListElement<CharacterController>*>(first)->GetOwner();
        if (scenesAlive)
        {
            controller->CleanupShape();
        }
        else
        {
            controller->m_Controller = nullptr;
            controller->m_Shape = nullptr;
            controller->m_ControllerNode.Unlink();
        }
    }
    std::unique_ptr<PhysicsControllerManager>& manager = ControllerManagerHolder();
    // The manager must hear that its actors are gone before the reset destroys it.
    if (manager && !scenesAlive)
        manager->AbandonActors();
    manager.reset();
    // Queued hits hold raw collider pointers and must not outlast the cleanup.
    PendingHits().clear();
}

// Turns a hit into the record its message carries. With a null converter the messages are still
// sent, with a null record.
void CharacterController::SetHitRecordConverter(HitRecordConverter converter)
{
    s_HitRecordConverter = converter;
}

PhysicsControllerManager* CharacterController::GetControllerManager()
{
    return ControllerManagerHolder().get();
}

void CharacterController::UpdateControllers()
{
    PhysicsControllerManager* manager = GetControllerManager();
    if (manager == nullptr)
        return;
    // SetPosition below can bring TransformChanged back to a controller. Without the flag that
    // would put the controller at the filtered position and clear its falling speed.
    s_MovingControllerTransforms = true;
    manager->UpdateControllers();
    for (CharacterController& controller : LiveControllers().Elements<CharacterController>())
    {
        Transform* transform = controller.GetColliderTransform();
        if (transform == nullptr || controller.m_Controller == nullptr)
            continue;
        const Vector3f filtered = controller.m_Controller->GetFilteredPosition();
        transform->SetPosition(controller.TransformPositionForCenter(filtered));
    }
    s_MovingControllerTransforms = false;
}

void CharacterController::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_MinMoveDistance = 0.0f;
    m_SkinWidth = 0.08f;
    m_SlopeLimit = 45.0f;
    m_StepOffset = 0.3f;
    m_Height = 2.0f;
    m_Radius = 0.3f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

// Radius and height are measured from the local origin to the positive faces of the bounds, and
// m_Center isn't set here: a bounds centre of y 0.5 with extent 1 gives height 3.
void CharacterController::ResetFromOwner()
{
    Super::ResetFromOwner();
    AABB bounds;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && GetGameObjectLocalAABB(*gameObject, bounds))
    {
        SetRadius(std::max(bounds.m_Center.x + bounds.m_Extent.x, bounds.m_Center.z + bounds.m_Extent.z));
        SetHeight(2.0f * (bounds.m_Center.y + bounds.m_Extent.y));
        return;
    }
    SetRadius(0.5f);
    SetHeight(2.0f);
}

void CharacterController::AwakeAfterLoad(int mode)
{
    // A live controller is rebuilt from the loaded fields; a missing one is made once, by the
    // Collider step, so a refused descriptor is reported once.
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive() && m_Controller != nullptr)
        CreateShape(nullptr);
    Super::AwakeAfterLoad(mode);
}

Vector3f CharacterController::GetWorldCenter() const
{
    Transform* transform = GetColliderTransform();
    return transform != nullptr ? transform->TransformPoint(m_Center) : m_Center;
}

// The inverse of GetWorldCenter for the current rotation and scale. With the Transform at (0, 1,
// 0), m_Center (0, 1, 0) and scale 2, the centre lies 2 above the position, so a centre at (5, 3,
// 0) gives (5, 1, 0).
Vector3f CharacterController::TransformPositionForCenter(const Vector3f& centre) const
{
    Transform* transform = GetColliderTransform();
    if (transform == nullptr)
        return centre;
    return centre - (transform->TransformPoint(m_Center) - transform->GetPosition());
}

// The height handed out is the distance between the cap centres: the default height 2 and radius
// 0.3 give 2 - 0.6 = 1.4 at unit scale.
void CharacterController::GetScaledRadiusAndHeight(float& outRadius, float& outHeight) const
{
    Transform* transform = GetColliderTransform();
    const Vector3f scale = transform != nullptr ? transform->GetWorldScaleLossy() : Vector3f(1.0f, 1.0f, 1.0f);
    const float height = std::max(std::fabs(m_Height * scale.y), kMinimumSize);
    const float radius = m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
    outRadius = std::max(radius, kMinimumSize);
    outHeight = std::max(height - 2.0f * radius, kMinimumSize);
}

// Also serves as the rebuild for settings a live controller isn't given directly. Without a scene
// it returns early and leaves any existing controller alone.
void CharacterController::CreateShape(Rigidbody*)
{
    PhysicsScene* scene = GetPhysicsScene();
    if (scene == nullptr)
        return;
    PhysicsCapsuleControllerDesc desc;
    desc.position = GetWorldCenter();
    desc.upDirection = 1;
    const float slopeCosine = std::cos(DegreesToRadians(m_SlopeLimit));
    // The limit is passed as a cosine, so steeper limits give smaller values: 45 degrees gives
    // about 0.707, 60 gives 0.5, and from 90 up it is held at 0.
    desc.slopeLimit = slopeCosine > 0.0f ? slopeCosine : 0.0f;
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.callback = &SharedHitReport();
    desc.interactionFlag = 2;
    desc.userData = this;
    GetScaledRadiusAndHeight(desc.radius, desc.height);
    desc.climbingMode = 1;

    // The old controller has to be released before m_Controller is overwritten. If the creation
    // below fails, the component is therefore left with none.
    CleanupShape();
    std::unique_ptr<PhysicsControllerManager>& manager = ControllerManagerHolder();
    if (!manager)
        manager.reset(new PhysicsControllerManager);
    // The layer has logged why it refused; the component carries on without a controller.
    m_Controller = manager->CreateController(*scene, desc);
    if (m_Controller == nullptr)
        return;
    PhysicsActor* actor = m_Controller->GetActor();
    // The shape belongs to the controller's actor, so m_Shape is only borrowed and lasts no longer
    // than the controller.
    m_Shape = actor->GetShapeCount() > 0 ? actor->GetShapes()[0] : nullptr;
    if (m_Shape != nullptr)
    {
        // Lets a hit on this shape be traced back to its collider; OnShapeHit reads the same field
        // on the shapes it is given.
        m_Shape->SetUserData(this);
        if (GameObject* gameObject = GetGameObjectPtr())
            m_Shape->SetGroup(static_cast<uint16_t>(gameObject->GetLayer() & 31u));
    }
    // A new controller doesn't know the switch, so a rebuild would otherwise lose an earlier
    // SetDetectCollisions.
    m_Controller->SetCollision(m_DetectCollisions);
    // Reached only on success, so a component enters the list together with its controller.
    LiveControllers().PushBack(m_ControllerNode);
}

// May be called with no controller, as the first CreateShape does.
void CharacterController::CleanupShape()
{
    if (m_Controller != nullptr)
    {
        PhysicsCapsuleController* controller = m_Controller;
        // Cleared before the release, so code reached from it already sees a component without a
        // controller.
        m_Controller = nullptr;
        if (PhysicsControllerManager* manager = GetControllerManager())
            manager->ReleaseController(*controller);
    }
    m_ControllerNode.Unlink();
    // Only forgotten: the shape goes with the controller's actor.
    m_Shape = nullptr;
}

void CharacterController::ScaleChanged()
{
    if (m_Controller == nullptr)
        return;
    float radius = 0.0f, height = 0.0f;
    // Both values are recomputed even when one field changed, because a larger radius leaves less
    // height between the caps.
    GetScaledRadiusAndHeight(radius, height);
    m_Controller->SetRadius(radius);
    m_Controller->SetHeight(height);
}

void CharacterController::TransformChanged(int mask)
{
    if (s_MovingControllerTransforms)
        return;
    Collider::TransformChanged(mask);
    if (m_Controller == nullptr)
        return;
    if ((mask & kScaleChanged) != 0)
        ScaleChanged();
    // A position set from outside counts as a teleport: the controller jumps to the new centre and
    // any built-up falling speed is dropped.
    if ((mask & kPositionChanged) != 0)
    {
        m_Controller->SetPosition(GetWorldCenter());
        m_VerticalSpeed = 0.0f;
    }
}

// Returns the collision flags of the sweep, or 0 without a controller or for motion that isn't
// finite. Handlers run before it returns and may move or release this very controller.
int CharacterController::Move(const Vector3f& motion)
{
    if (m_Controller == nullptr || !IsFiniteVector(motion))
        return 0;
    const Vector3f oldPosition = m_Controller->GetPosition();
    m_Controller->ReportSceneChanged();
    uint32_t groups = 0xFFFFFFFFu;
    PhysicsManager* physics = GetPhysicsManager();
    GameObject* gameObject = GetGameObjectPtr();
    if (physics != nullptr && gameObject != nullptr)
    {
        const std::vector<uint32_t>& matrix = physics->GetLayerCollisionMatrix();
        const uint32_t layer = gameObject->GetLayer() & 31u;
        // The row for the object's layer limits what the sweep collides with; without a manager, a
        // game object or such a row, all groups stay enabled.
        if (layer < matrix.size())
            groups = matrix[layer];
    }
    const int flags = static_cast<int>(m_Controller->Move(motion, groups, m_MinMoveDistance, 1.0f));

    // Taken out of the shared array first: a handler that moves a controller fills it anew.
    std::vector<PendingHit> hits;
    hits.swap(PendingHits());
    if (!hits.empty() && gameObject != nullptr)
    {
        const bool wasForbidden = IsImmediateDestroyForbidden();
        // The queued hits hold raw collider pointers, so a handler must not destroy objects on the
        // spot. The former setting is restored afterwards rather than cleared, because a handler
        // may call Move again inside this loop.
        SetForbidImmediateDestroy(true);
        for (const PendingHit& pending : hits)
        {
            ControllerColliderHit hit;
            hit.controller = this;
            hit.collider = pending.collider;
            hit.point = pending.point;
            hit.normal = pending.normal;
            hit.moveDirection = pending.moveDirection;
            hit.moveLength = pending.moveLength;
            void* record = s_HitRecordConverter != nullptr ? s_HitRecordConverter(hit) : nullptr;
            const MessageArgument argument =
                MessageArgument::Record(MessageArgument::kControllerColliderHitParameter, record);
            gameObject->DispatchMessage(kControllerColliderHit, argument);
        }
        SetForbidImmediateDestroy(wasForbidden);
    }

    // Set after the messages, so handlers still see the flags of the move before, and an outer
    // Move overwrites those of a nested one.
    m_CollisionFlags = flags;
    // Landing ends the fall. Otherwise SimpleMove would go on adding gravity while the character
    // stands and the next drop would start at that speed.
    if ((flags & kCollidedBelow) != 0 && m_VerticalSpeed < 0.0f)
        m_VerticalSpeed = 0.0f;
    // A handler may have released the controller (deactivating its game object).
    if (m_Controller == nullptr)
        return flags;
    const Vector3f newPosition = m_Controller->GetPosition();
    TimeManager* time = GetTimeManager();
    const float inverseDeltaTime = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    // Measured from the distance really covered, so a blocked move yields less than was asked for:
    // 0.1 units in a 0.02 s frame is 5 units per second. Without a time manager it is zero.
    m_Velocity = (newPosition - oldPosition) * inverseDeltaTime;
    if (Transform* transform = GetColliderTransform())
        transform->SetPositionSilently(TransformPositionForCenter(newPosition));
    return flags;
}

// Takes a speed per second and ignores its y part, since gravity alone drives the vertical speed.
// Returns whether the move touched something below.
bool CharacterController::SimpleMove(const Vector3f& speed)
{
    if (!IsFiniteVector(speed))
        return false;
    TimeManager* time = GetTimeManager();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    PhysicsManager* physics = GetPhysicsManager();
    const float gravity = physics != nullptr ? physics->GetGravity().y : 0.0f;
    // From rest with gravity -9.81 and a 0.02 s frame, the speed becomes -0.1962 and the step down
    // about 0.0039. The sum grows from call to call until Move or a teleport clears it.
    m_VerticalSpeed += gravity * dt;
    Vector3f velocity;
    if (IsGrounded())
    {
        velocity = Vector3f(speed.x, m_VerticalSpeed, speed.z);
        m_LastGroundSpeed = velocity;
    }
    else
    {
        // In the air the horizontal speed of the last grounded call is kept, so new input has no
        // effect until landing.
        velocity = Vector3f(m_LastGroundSpeed.x, m_VerticalSpeed, m_LastGroundSpeed.z);
    }
    return (Move(velocity * dt) & kCollidedBelow) != 0;
}

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    ScaleChanged();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    ScaleChanged();
}

void CharacterController::SetSlopeLimit(float degrees)
{
    m_SlopeLimit = degrees;
    // The limit reaches the controller through the descriptor, so a live one is rebuilt; otherwise
    // the next CreateShape picks it up.
    if (m_Controller != nullptr)
        CreateShape(nullptr);
}

void CharacterController::SetStepOffset(float offset)
{
    m_StepOffset = offset;
    if (m_Controller != nullptr)
        m_Controller->SetStepOffset(offset);
}

void CharacterController::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // The rebuild places the new controller at GetWorldCenter, which already uses the new value,
    // and leaves the Transform and the vertical speed alone.
    if (m_Controller != nullptr)
        CreateShape(nullptr);
}

void CharacterController::SetDetectCollisions(bool detect)
{
    // Kept in the field as well, since CreateShape applies it to each new controller.
    m_DetectCollisions = detect;
    if (m_Controller != nullptr)
        m_Controller->SetCollision(detect);
}

// The stored values are the unscaled fields; the controller, speeds and collision flags are not
// written. A slope limit of 60 from version 1 loads as 45, while 30 stays 30.
template<class TransferFunction>
void CharacterController::Transfer(TransferFunction& transfer)
{
    // The Collider's material and trigger switch are not stored: a controller has neither.
    Component::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.AlignStream();
    transfer.Transfer(m_Height, "m_Height", kSimpleEditorMask);
    transfer.Transfer(m_Radius, "m_Radius", kSimpleEditorMask);
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit", kSimpleEditorMask);
    transfer.Transfer(m_StepOffset, "m_StepOffset", kSimpleEditorMask);
    transfer.Transfer(m_SkinWidth, "m_SkinWidth", kSimpleEditorMask);
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
    // Slopes above 45° were stored by version 1 for a controller that could not climb them.
    if (transfer.IsStoredVersionAtMost(1))
        m_SlopeLimit = std::min(m_SlopeLimit, 45.0f);
}

QUARN_IMPLEMENT_TRANSFER(CharacterController)
