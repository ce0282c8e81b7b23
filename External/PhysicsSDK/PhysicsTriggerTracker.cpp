/*
 * Turns overlaps between trigger shapes and other shapes into enter, stay and leave events by
 * comparing each Update with the pairs recorded by earlier ones. Update walks Bullet's broadphase
 * pairs and passes candidates to Visit, which confirms them with the filter and a narrow test,
 * then records them in m_Overlaps and queues events in m_Pending. Deliver hands that queue to a
 * report and empties it. m_Index maps a pair to its position in m_Overlaps, so removing records
 * calls for RebuildIndex. Records and events hold raw shape pointers, so ForgetShape has to run
 * before a shape is destroyed.
 */
#include "External/PhysicsSDK/PhysicsTriggerTracker.h"

#include <algorithm>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsFilter.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsReports.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

namespace
{
bool HasTrigger(const PhysicsActor& actor)
{
    for (uint32_t i = 0; i < actor.GetShapeCount(); ++i)
    {
        if (actor.GetShapes()[i]->IsTrigger())
            return true;
    }
    return false;
}

// Boxes that merely share a face count as overlapping, since the comparisons are inclusive: an A
// ending at x = 2 meets a B starting at x = 2.
bool BoundsOverlap(const PhysicsShape& a, const PhysicsShape& b)
{
    Vector3f minA, maxA, minB, maxB;
    a.GetWorldBounds(minA, maxA);
    b.GetWorldBounds(minB, maxB);
    return minA.x <= maxB.x && minB.x <= maxA.x && minA.y <= maxB.y && minB.y <= maxA.y && minA.z <= maxB.z &&
           minB.z <= maxA.z;
}

// Bullet may report points that are still a gap apart, so only a distance of 0 or less counts:
// 0.01 leaves touching false, -0.02 sets it.
class TouchResult : public btCollisionWorld::ContactResultCallback
{
public:
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        if (point.getDistance() <= btScalar(0))
            touching = true;
        return 0;
    }
    bool touching = false;
};
} // namespace

bool PhysicsTriggerTracker::ShapesOverlap(PhysicsShape& trigger, PhysicsShape& other)
{
    if (!BoundsOverlap(trigger, other))
        return false;
    // Stand-alone objects for the two shapes where they are in the world: Bullet's narrow test
    // of one pair, outside the simulation.
    btCollisionObject triggerObject;
    triggerObject.setCollisionShape(PhysicsLayerAccess::BulletShape(trigger));
    // The shape's own world pose is used, not the actor's, because the Bullet shape is tested here
    // outside the actor's compound and would otherwise lose its local pose.
    triggerObject.setWorldTransform(ToBullet(trigger.GetGlobalPose()));
    btCollisionObject otherObject;
    otherObject.setCollisionShape(PhysicsLayerAccess::BulletShape(other));
    otherObject.setWorldTransform(ToBullet(other.GetGlobalPose()));
    TouchResult result;
    PhysicsLayerAccess::World(m_Scene).contactPairTest(&triggerObject, &otherObject, result);
    return result.touching;
}

// A pair met for the first time yields an enter at most; a stay needs a record from an earlier
// Update.
void PhysicsTriggerTracker::Visit(PhysicsShape& trigger, PhysicsShape& other, bool awake)
{
    const PhysicsFilter& filter = PhysicsLayerAccess::Filter(m_Scene);
    if (!filter.TriggerNotices(trigger, other) || !ShapesOverlap(trigger, other))
        return;
    const PhysicsPointerPair key{&trigger, &other};
    const auto found = m_Index.find(key);
    if (found == m_Index.end())
    {
        // The size before push_back is the position the new record will take: with 3 records it is
        // stored under 3. Swapping the two statements would leave the index one too high.
        m_Index.emplace(key, static_cast<uint32_t>(m_Overlaps.size()));
        // The record starts as seen, or the leave pass of this same Update would drop it. It is
        // kept even when the trigger wants no enter event, so that stay and leave still work.
        m_Overlaps.push_back(Overlap{&trigger, &other, true});
        if (trigger.GetFlag(kPhysicsShapeTriggerOnEnter) != 0)
            m_Pending.push_back(Pending{&trigger, &other, kPhysicsTriggerEnter});
        return;
    }
    Overlap& overlap = m_Overlaps[found->second];
    // Meeting the pair again in the same Update must not queue a second stay.
    if (overlap.seen)
        return;
    overlap.seen = true;
    // Shapes resting in a trigger while their island sleeps are still inside, quietly.
    if (awake && trigger.GetFlag(kPhysicsShapeTriggerOnStay) != 0)
        m_Pending.push_back(Pending{&trigger, &other, kPhysicsTriggerStay});
}

void PhysicsTriggerTracker::Update()
{
    for (Overlap& overlap : m_Overlaps)
        overlap.seen = false;

    // With no trigger anywhere and none overlapping before, no pair has anything to tell: a scene
    // holds far fewer actors than a heap of them has overlapping pairs.
    if (m_Overlaps.empty())
    {
        bool anyTrigger = false;
        for (uint32_t i = 0; i < m_Scene.GetActorCount() && !anyTrigger; ++i)
            anyTrigger = HasTrigger(*m_Scene.GetActors()[i]);
        // Recorded overlaps skip this early exit even if no trigger remains, because their leave
        // events come from the pass at the end.
        if (!anyTrigger)
            return;
    }
    btOverlappingPairCache& pairs = *PhysicsLayerAccess::World(m_Scene).getPairCache();
    const int pairCount = pairs.getNumOverlappingPairs();
    btBroadphasePair* pairArray = pairs.getOverlappingPairArrayPtr();
    for (int i = 0; i < pairCount; ++i)
    {
        PhysicsActor* actor0 = GetPhysicsActor(static_cast<const btCollisionObject*>(pairArray[i].m_pProxy0->m_clientObject));
        PhysicsActor* actor1 = GetPhysicsActor(static_cast<const btCollisionObject*>(pairArray[i].m_pProxy1->m_clientObject));
        if (actor0 == nullptr || actor1 == nullptr)
            continue;
        const bool triggers0 = HasTrigger(*actor0);
        const bool triggers1 = HasTrigger(*actor1);
        if (!triggers0 && !triggers1)
            continue;
        // One awake body is enough for stay events; the pair falls quiet only when neither is
        // awake.
        const bool awake = IsAwakeBody(*actor0) || IsAwakeBody(*actor1);
        // Broadphase pairs join whole actors, so each shape of one is tried against each of the
        // other: 2 shapes against 3 give 6 combinations.
        for (uint32_t a = 0; a < actor0->GetShapeCount(); ++a)
        {
            PhysicsShape& shape0 = *actor0->GetShapes()[a];
            for (uint32_t b = 0; b < actor1->GetShapeCount(); ++b)
            {
                PhysicsShape& shape1 = *actor1->GetShapes()[b];
                if (shape0.IsTrigger())
                    Visit(shape0, shape1, awake);
                else if (shape1.IsTrigger())
                    Visit(shape1, shape0, awake);
            }
        }
    }

    bool anyLeft = false;
    // A record left unseen has ended, whether the shapes parted, the broadphase dropped the pair
    // or the filter now refuses it. The leave is queued before the record is erased.
    for (const Overlap& overlap : m_Overlaps)
    {
        if (overlap.seen)
            continue;
        anyLeft = true;
        if (overlap.trigger->GetFlag(kPhysicsShapeTriggerOnLeave) != 0)
            m_Pending.push_back(Pending{overlap.trigger, overlap.other, kPhysicsTriggerLeave});
    }
    if (anyLeft)
    {
        m_Overlaps.erase(std::remove_if(m_Overlaps.begin(), m_Overlaps.end(),
                                        [](const Overlap& overlap) { return !overlap.seen; }),
                         m_Overlaps.end());
        // Erasing shifts later records down: if the second of three goes, the third moves from
        // position 2 to 1 while m_Index still says 2.
        RebuildIndex();
    }
}

// Without a report the events are discarded, not saved for a later call. The loop runs over
// m_Pending itself, so OnTrigger must not lead to Update or ForgetShape on this tracker.
void PhysicsTriggerTracker::Deliver(PhysicsTriggerReport* report)
{
    if (report != nullptr)
    {
        for (const Pending& pending : m_Pending)
            report->OnTrigger(*pending.trigger, *pending.other, pending.status);
    }
    m_Pending.clear();
}

void PhysicsTriggerTracker::RebuildIndex()
{
    m_Index.clear();
    for (uint32_t i = 0; i < m_Overlaps.size(); ++i)
        m_Index.emplace(PhysicsPointerPair{m_Overlaps[i].trigger, m_Overlaps[i].other}, i);
}

// Drops the shape on either side of a pair and queues no leave event for it.
void PhysicsTriggerTracker::ForgetShape(const PhysicsShape& shape)
{
    const auto involves = [&shape](const PhysicsShape* a, const PhysicsShape* b) { return a == &shape || b == &shape; };
    const size_t before = m_Overlaps.size();
    m_Overlaps.erase(std::remove_if(m_Overlaps.begin(), m_Overlaps.end(),
                                    [&](const Overlap& overlap) { return involves(overlap.trigger, overlap.other); }),
                     m_Overlaps.end());
    if (m_Overlaps.size() != before)
        RebuildIndex();
    // Undelivered events go too, since Deliver dereferences both pointers.
    m_Pending.erase(std::remove_if(m_Pending.begin(), m_Pending.end(),
                                   [&](const Pending& pending) { return involves(pending.trigger, pending.other); }),
                    m_Pending.end());
}
