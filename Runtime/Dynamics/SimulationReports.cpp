/*
 * Turns the physics scene's callbacks into records, and later the records into messages to game
 * objects. Three nested report objects, handed to the scene as raw pointers, reduce shapes, actors
 * and joints to instance IDs and append them to the owner's lists. Dispatch resolves the IDs again
 * just before sending, so an object destroyed in between is found missing instead of being reached
 * through a stale pointer. Each dispatch pass swaps its list into a local one first, so a record
 * added by a message handler waits for the next Dispatch. Release has to run before this object
 * dies, since its destructor leaves the scene's pointers alone.
 */
#include "Runtime/Dynamics/SimulationReports.h"

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsJoint.h"
#include "External/PhysicsSDK/PhysicsReports.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
int32_t InstanceIDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// The user data must be null or a Collider, because the cast checks nothing. A result of 0 means
// no collider.
int32_t ColliderIDOfShape(const PhysicsShape* shape)
{
    return shape != nullptr ? InstanceIDOf(static_cast<Collider*>(shape->GetUserData())) : 0;
}

int32_t FirstColliderIDOf(const PhysicsActor* actor)
{
    // An actor with several shapes is represented by its first one, whichever of them touched. The
    // contact points carry the exact colliders.
    return actor != nullptr && actor->GetShapeCount() > 0 ? ColliderIDOfShape(actor->GetShapes()[0]) : 0;
}

uint64_t PairKey(int32_t first, int32_t second)
{
    // The inner casts stop a negative ID from sign-extending over the other half: (1, -2) gives
    // 0x00000001FFFFFFFE. Order matters, so (1, 2) and (2, 1) are different keys.
    return (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) | static_cast<uint32_t>(second);
}

// The receiver of one side of a collision: its body when it has one, else its collider. A side
// whose object has been destroyed since the step hears nothing.
Component* CollisionReceiver(int32_t bodyID, int32_t colliderID)
{
    // A body that was recorded but has since been destroyed yields null; the collider does not
    // step in for it.
    if (bodyID != 0)
        return FindLiveObject<Rigidbody>(bodyID);
    return FindLiveObject<Collider>(colliderID);
}

// Expects a single bit. A mask with two bits set equals neither constant and would come out as a
// stay.
const MessageIdentifier& CollisionMessageFor(uint32_t bit)
{
    if (bit == kCollisionStarted)
        return kCollisionEnter;
    if (bit == kCollisionEnded)
        return kCollisionExit;
    return kCollisionStay;
}

const MessageIdentifier& TriggerMessageFor(uint32_t status)
{
    if (status == kTriggerEntered)
        return kTriggerEnter;
    if (status == kTriggerLeft)
        return kTriggerExit;
    return kTriggerStay;
}

// Immediate destruction is forbidden for as long as one of these lives.
class ForbidImmediateDestroyScope
{
public:
    // Keeps the earlier setting so that a scope inside another one does not lift the ban when it
    // ends.
    ForbidImmediateDestroyScope() : m_Previous(IsImmediateDestroyForbidden()) { SetForbidImmediateDestroy(true); }
    ~ForbidImmediateDestroyScope() { SetForbidImmediateDestroy(m_Previous); }

private:
    bool m_Previous;
};
} // namespace

class SimulationReports::ContactReport : public PhysicsContactReport
{
public:
    explicit ContactReport(SimulationReports& owner) : m_Owner(owner) {}

    void OnContactNotify(const PhysicsContactPair& pair, uint32_t events) override
    {
        const PhysicsActor* first = pair.actors[0];
        const PhysicsActor* second = pair.actors[1];
        Collision record;
        // Other event bits are dropped because RecordCollision recognises a pure stay by comparing
        // the whole value with kCollisionTouching.
        record.events = events & (kCollisionStarted | kCollisionEnded | kCollisionTouching);
        record.flipped = false;
        // An ID of 0 marks a side without a Rigidbody, which makes CollisionReceiver turn to the
        // collider.
        record.bodyA = first != nullptr ? InstanceIDOf(static_cast<Rigidbody*>(first->GetUserData())) : 0;
        record.bodyB = second != nullptr ? InstanceIDOf(static_cast<Rigidbody*>(second->GetUserData())) : 0;
        record.colliderA = FirstColliderIDOf(first);
        record.colliderB = FirstColliderIDOf(second);
        record.normalForceSum = pair.sumNormalForce;
        record.frictionForceSum = pair.sumFrictionForce;
        // At the start of a touch the velocities the actors met with, not the ones the solver
        // left them: a landing reports its impact speed.
        record.relativeVelocity = pair.linearVelocities[0] - pair.linearVelocities[1];
        record.contacts.reserve(pair.pointCount);
        // With a null point array the record is still kept, just without contacts.
        for (uint32_t i = 0; i < pair.pointCount && pair.points != nullptr; ++i)
        {
            const PhysicsContactPoint& point = pair.points[i];
            record.contacts.push_back(ContactPoint{ColliderIDOfShape(point.shapes[0]),
                                                   ColliderIDOfShape(point.shapes[1]), point.point, point.normal});
        }
        m_Owner.RecordCollision(std::move(record));
    }

private:
    SimulationReports& m_Owner;
};

class SimulationReports::TriggerReport : public PhysicsTriggerReport
{
public:
    explicit TriggerReport(SimulationReports& owner) : m_Owner(owner) {}

    void OnTrigger(PhysicsShape& triggerShape, PhysicsShape& otherShape, uint32_t status) override
    {
        m_Owner.RecordTrigger(TriggerRecord{status, ColliderIDOfShape(&triggerShape), ColliderIDOfShape(&otherShape)});
    }

private:
    SimulationReports& m_Owner;
};

// The scene's joints carry their Joint component as user data.
class SimulationReports::JointReport : public PhysicsJointReport
{
public:
    explicit JointReport(SimulationReports& owner) : m_Owner(owner) {}

    void OnJointBreak(float breakingImpulse, PhysicsJoint& joint) override
    {
        Joint* component = static_cast<Joint*>(joint.GetUserData());
        if (component == nullptr)
            return;
        // The scene frees the broken joint as soon as this returns.
        component->ForgetPhysicsJoint(joint);
        // Only the ID and the impulse are kept; the message and the component's destruction wait
        // for DispatchJointBreaks.
        m_Owner.AddJointBreak(breakingImpulse, component->GetInstanceID());
    }

    // A release only clears the component's reference. It adds no record, so no break message
    // follows and the component is not destroyed.
    void OnJointReleased(PhysicsJoint& joint) override
    {
        if (Joint* component = static_cast<Joint*>(joint.GetUserData()))
            component->ForgetPhysicsJoint(joint);
    }

private:
    SimulationReports& m_Owner;
};

// The report objects receive a reference to an owner still under construction, which works because
// their constructors only store it.
SimulationReports::SimulationReports()
    : m_ContactReport(new ContactReport(*this)), m_TriggerReport(new TriggerReport(*this)),
      m_JointReport(new JointReport(*this)), m_CollapseRepeatedStays(false)
{
}

// Defined here, where the nested report classes are complete, as unique_ptr needs that to delete
// them.
SimulationReports::~SimulationReports() = default;

void SimulationReports::Install(PhysicsScene& scene)
{
    scene.SetUserContactReport(m_ContactReport.get());
    scene.SetUserTriggerReport(m_TriggerReport.get());
    scene.SetUserJointReport(m_JointReport.get());
}

void SimulationReports::Release(PhysicsScene& scene)
{
    // Each slot is cleared only while it still holds this object's report, so reports installed
    // later by another owner stay in place.
    if (scene.GetUserContactReport() == m_ContactReport.get())
        scene.SetUserContactReport(nullptr);
    if (scene.GetUserTriggerReport() == m_TriggerReport.get())
        scene.SetUserTriggerReport(nullptr);
    if (scene.GetUserJointReport() == m_JointReport.get())
        scene.SetUserJointReport(nullptr);
}

void SimulationReports::RecordTrigger(const TriggerRecord& record)
{
    if (m_CollapseRepeatedStays && record.status == kTriggerStays)
    {
        // Searches backwards for the pair's latest record. Enter, stay, stay is stored as enter,
        // stay.
        for (auto it = m_Triggers.rbegin(); it != m_Triggers.rend(); ++it)
        {
            if (it->triggerColliderID != record.triggerColliderID || it->otherColliderID != record.otherColliderID)
                continue;
            if (it->status == kTriggerStays)
                return;
            // The latest record is an enter or an exit, so this stay is news. Searching further
            // could find a stay from before that change and wrongly drop this one.
            break;
        }
    }
    m_Triggers.push_back(record);
}

void SimulationReports::RecordCollision(Collision&& record)
{
    const uint64_t key = PairKey(record.colliderA, record.colliderB);
    // Equality, not a bit test: a record that also holds a start or an end must keep its own
    // entry.
    if (m_CollapseRepeatedStays && record.events == kCollisionTouching)
    {
        auto found = m_LastRecordOfPair.find(key);
        if (found != m_LastRecordOfPair.end() && m_Collisions[found->second].events == kCollisionTouching)
        {
            // The newer stay takes over the old slot, so forces and contacts are the latest while
            // the position in the list, and the stored index, remain valid.
            m_Collisions[found->second] = std::move(record);
            return;
        }
    }
    // Taken before the push, the size is the new record's index: with 3 records stored, it lands
    // at 3. The map is kept up even when not collapsing, so a later stay can find its predecessor.
    m_LastRecordOfPair[key] = m_Collisions.size();
    m_Collisions.push_back(std::move(record));
}

void SimulationReports::Dispatch()
{
    ForbidImmediateDestroyScope forbid;
    DispatchTriggers();
    DispatchCollisions();
    DispatchJointBreaks();
}

void SimulationReports::DispatchTriggers()
{
    std::vector<TriggerRecord> records;
    records.swap(m_Triggers);
    for (const TriggerRecord& record : records)
    {
        const MessageIdentifier& message = TriggerMessageFor(record.status);
        Collider* trigger = FindLiveObject<Collider>(record.triggerColliderID);
        Collider* other = FindLiveObject<Collider>(record.otherColliderID);
        if (trigger != nullptr && other != nullptr)
            trigger->DispatchMessageToGameObject(message, MessageArgument::ObjectOfClass(ClassID::Collider, other));
        // Looked up again: the first message may have destroyed either side.
        trigger = FindLiveObject<Collider>(record.triggerColliderID);
        other = FindLiveObject<Collider>(record.otherColliderID);
        if (trigger == nullptr || other == nullptr)
            continue;
        // The other side is told through its attached body when it has one, while the trigger's
        // side was told through the collider itself.
        Component* receiver = other->GetAttachedRigidbody();
        if (receiver == nullptr)
            receiver = other;
        receiver->DispatchMessageToGameObject(message, MessageArgument::ObjectOfClass(ClassID::Collider, trigger));
    }
}

void SimulationReports::DispatchCollisions()
{
    std::vector<Collision> records;
    records.swap(m_Collisions);
    // The indices refer to the list just swapped out; left in place, they would point past the end
    // of the new one.
    m_LastRecordOfPair.clear();
    // Sets the sending order within a record: one with both the start and touching bits sends
    // enter to both sides, then stay to both.
    const uint32_t kBits[] = {kCollisionStarted, kCollisionEnded, kCollisionTouching};
    for (Collision& record : records)
    {
        for (uint32_t bit : kBits)
        {
            if ((record.events & bit) == 0)
                continue;
            const MessageIdentifier& message = CollisionMessageFor(bit);
            // Both sides get a pointer to the same record, with flipped set before each send to
            // tell them apart. The record lives only until this function returns.
            const MessageArgument argument = MessageArgument::Record(MessageArgument::kCollisionParameter, &record);
            record.flipped = false;
            if (Component* first = CollisionReceiver(record.bodyA, record.colliderA))
                first->DispatchMessageToGameObject(message, argument);
            record.flipped = true;
            // Resolved only after the first side's message, whose handler may have destroyed this
            // side.
            if (Component* second = CollisionReceiver(record.bodyB, record.colliderB))
                second->DispatchMessageToGameObject(message, argument);
        }
    }
}

void SimulationReports::DispatchJointBreaks()
{
    std::vector<JointBreakRecord> records;
    records.swap(m_JointBreaks);
    for (const JointBreakRecord& record : records)
    {
        Component* joint = PPtr<Component>(record.jointID).ResolveChecked();
        GameObject* gameObject = joint != nullptr ? joint->GetGameObjectPtr() : nullptr;
        // An inactive game object gets no message, but its broken joint is still destroyed below.
        if (gameObject != nullptr && gameObject->IsActive())
            gameObject->DispatchMessage(kJointBreak, MessageArgument::Float(record.impulse));
        // Looked up afresh, since the break message's handler may have removed the joint.
        joint = DynamicObjectCast<Component>(FindObjectByInstanceID(record.jointID));
        if (joint == nullptr || joint->GetGameObjectPtr() == nullptr)
            continue;
        // Lifts the ban for this one destruction. It is set back to true rather than to a saved
        // value because Dispatch's scope holds it at true throughout, so this pass must run inside
        // that scope.
        SetForbidImmediateDestroy(false);
        DestroyObjectImmediate(joint);
        SetForbidImmediateDestroy(true);
    }
}
