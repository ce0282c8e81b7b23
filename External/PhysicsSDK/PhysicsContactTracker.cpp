/*
 * Turns Bullet's contact manifolds into start, touch and end reports for pairs of actors.
 * NoteNewContacts runs after a sub-step and saves the velocities with which a new pair met; Update
 * then rebuilds the touching state, points and forces from the manifolds and queues events;
 * Deliver hands them out and clears them. Pairs sit in a dense vector, with a map from actor pair
 * to place, and the manifolds carry a hint to that place so that most lookups can skip the map.
 * Whatever adds or removes a pair must keep vector and map in step.
 */
#include "External/PhysicsSDK/PhysicsContactTracker.h"

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsFilter.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

namespace
{
// Bullet keeps manifold points a little beyond touching; closer than this counts as touching.
const btScalar kTouchDistance = btScalar(0.01);

// The limit is inclusive and distances are signed: points at 0.01 or at -0.2 (penetrating) touch,
// one at 0.02 does not. Update applies the same limit point by point, so both passes agree on what
// touching means.
bool HasTouchingPoint(const btPersistentManifold& manifold)
{
    for (int p = 0; p < manifold.getNumContacts(); ++p)
    {
        if (manifold.getContactPoint(p).getDistance() <= kTouchDistance)
            return true;
    }
    return false;
}
} // namespace

// Orders the two addresses so that (A, B) and (B, A) give one key. std::less is used because a
// plain < on pointers to unrelated objects has no guaranteed order. The key depends on addresses,
// so it serves for lookup alone; the pair itself keeps the order in which its actors were first
// given.
PhysicsPointerPair PhysicsContactTracker::MakeKey(const PhysicsActor* a, const PhysicsActor* b)
{
    if (std::less<const PhysicsActor*>()(b, a))
        return PhysicsPointerPair{b, a};
    return PhysicsPointerPair{a, b};
}

// The returned reference points into m_Pairs, so it holds only until a pair is next added or
// removed.
PhysicsContactTracker::Pair& PhysicsContactTracker::FindOrAddPair(PhysicsActor* first, PhysicsActor* second,
                                                                  uint32_t& outIndex)
{
    const PhysicsPointerPair key = MakeKey(first, second);
    const auto found = m_Index.find(key);
    if (found != m_Index.end())
    {
        outIndex = found->second;
        return m_Pairs[found->second];
    }
    // The new pair goes at the end, so its place is the size before the push.
    outIndex = static_cast<uint32_t>(m_Pairs.size());
    m_Index.emplace(key, outIndex);
    // A new pair starts as fresh but not touching: Update has to confirm the touch, or it drops
    // the pair again without an end report.
    m_Pairs.push_back(Pair{{first, second}, false, true, false, 0, {}, Vector3f(), Vector3f(), {}});
    return m_Pairs.back();
}

// Removes in constant time by moving the last pair into the gap, so places are not stable. With
// five pairs, removing place 1 moves the pair at 4 to 1 and changes its map entry from 4 to 1.
// Loops that call this must look at the same index again.
void PhysicsContactTracker::RemovePair(uint32_t index)
{
    // The key is built from the actors in this place, so it has to be erased before another pair
    // is moved in.
    m_Index.erase(MakeKey(m_Pairs[index].actors[0], m_Pairs[index].actors[1]));
    const uint32_t last = static_cast<uint32_t>(m_Pairs.size() - 1);
    // When the removed pair is itself the last, nothing moves; writing the map entry here would
    // bring back the key just erased.
    if (index != last)
    {
        m_Pairs[index] = std::move(m_Pairs[last]);
        m_Index[MakeKey(m_Pairs[index].actors[0], m_Pairs[index].actors[1])] = index;
    }
    m_Pairs.pop_back();
}

PhysicsContactTracker::Pair* PhysicsContactTracker::RememberedPair(const btPersistentManifold& manifold,
                                                                   const PhysicsActor* actor0,
                                                                   const PhysicsActor* actor1)
{
    // The manifold remembers its pair's place from the last step (Bullet leaves this member to its
    // users); the place may have gone to another pair since.
    const int hint = manifold.m_companionIdA - 1;
    // The range check comes first because the list may have shrunk since the hint was stored.
    // Comparing the actors, in either order, then proves the hint: an actor pair has one place at
    // most, so a match cannot be the wrong pair.
    if (hint >= 0 && hint < static_cast<int>(m_Pairs.size()) &&
        ((m_Pairs[hint].actors[0] == actor0 && m_Pairs[hint].actors[1] == actor1) ||
         (m_Pairs[hint].actors[0] == actor1 && m_Pairs[hint].actors[1] == actor0)))
    {
        return &m_Pairs[hint];
    }
    return nullptr;
}

PhysicsContactTracker::Pair& PhysicsContactTracker::PairOfManifold(btPersistentManifold& manifold,
                                                                    PhysicsActor* actor0, PhysicsActor* actor1)
{
    if (Pair* remembered = RememberedPair(manifold, actor0, actor1))
        return *remembered;
    uint32_t index = 0;
    Pair& pair = FindOrAddPair(actor0, actor1, index);
    // Stored one higher than the place, so that 0, the value in a new manifold, means nothing is
    // remembered: place 0 is kept as 1, and RememberedPair takes the 1 off again.
    manifold.m_companionIdA = static_cast<int>(index) + 1;
    return pair;
}

// Looked up from the actors' current groups on each call, so a changed group or filter takes
// effect at the next Update. The mask drops flags that are not touch events, which lets callers
// compare the result with 0.
uint32_t PhysicsContactTracker::WantedEvents(const Pair& pair) const
{
    return PhysicsLayerAccess::Filter(m_Scene).GetActorGroupPairFlags(pair.actors[0]->GetGroup(),
                                                                      pair.actors[1]->GetGroup()) &
           (kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnEndTouch | kPhysicsNotifyOnTouch);
}

// Must run before the next sub-step overwrites the actors' saved velocities. It creates pairs but
// queues no events; that is left to Update, which sees whether the touch lasted to the end of the
// step.
void PhysicsContactTracker::NoteNewContacts()
{
    btDispatcher& dispatcher = *PhysicsLayerAccess::World(m_Scene).getDispatcher();
    const int manifoldCount = dispatcher.getNumManifolds();
    for (int m = 0; m < manifoldCount; ++m)
    {
        btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(m);
        PhysicsActor* actor0 = GetPhysicsActor(manifold.getBody0());
        PhysicsActor* actor1 = GetPhysicsActor(manifold.getBody1());
        if (actor0 == nullptr || actor1 == nullptr)
            continue;
        // Pairs touching since an earlier step (most of them), or since an earlier sub-step of
        // this one, keep what they have.
        const Pair* remembered = RememberedPair(manifold, actor0, actor1);
        if (remembered != nullptr && (!remembered->fresh || remembered->hasImpactVelocities))
            continue;
        if (!HasTouchingPoint(manifold))
            continue;
        Pair& pair = PairOfManifold(manifold, actor0, actor1);
        // Asked again because the hint may have missed: the map can still find an old pair, or one
        // whose velocities another manifold of the same actors has already noted.
        if (!pair.fresh || pair.hasImpactVelocities)
            continue;
        // The sub-step that found the touch has already solved it: the velocities it began with
        // are the ones the actors met with.
        for (int side = 0; side < 2; ++side)
        {
            const PhysicsActor& actor = *pair.actors[side];
            // An actor that is not dynamic counts as standing still here, so its impact velocity
            // is zero.
            pair.impactVelocities[side] = actor.IsDynamic() ? actor.m_LinearVelocityBeforeSubstep : Vector3f();
        }
        pair.hasImpactVelocities = true;
    }
}

// Works in three passes: clear what the last step left, mark and fill the pairs that touch now,
// then compare with the earlier state to queue events and drop pairs that parted. The order
// matters, since a pair left unmarked by the second pass is taken as parted in the third.
void PhysicsContactTracker::Update(float dt)
{
    for (Pair& pair : m_Pairs)
    {
        pair.touching = false;
        pair.sumNormalForce = Vector3f();
        pair.sumFrictionForce = Vector3f();
        pair.points.clear();
    }

    // Impulse divided by time gives force: an impulse of 2 over a step of 0.02 s is 2 * 50 = 100.
    // The zero step gives zero forces instead of a division by zero.
    const btScalar inverseDt = dt > 0.0f ? btScalar(1) / btScalar(dt) : btScalar(0);
    btDispatcher& dispatcher = *PhysicsLayerAccess::World(m_Scene).getDispatcher();
    const int manifoldCount = dispatcher.getNumManifolds();
    for (int m = 0; m < manifoldCount; ++m)
    {
        btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(m);
        const int pointCount = manifold.getNumContacts();
        if (pointCount == 0)
            continue;
        PhysicsActor* actor0 = GetPhysicsActor(manifold.getBody0());
        PhysicsActor* actor1 = GetPhysicsActor(manifold.getBody1());
        if (actor0 == nullptr || actor1 == nullptr)
            continue;
        Pair* pair = nullptr;
        bool flipped = false;
        for (int p = 0; p < pointCount; ++p)
        {
            const btManifoldPoint& point = manifold.getContactPoint(p);
            if (point.getDistance() > kTouchDistance)
                continue;
            // The pair is looked up at the first touching point, so a manifold whose points are
            // all too far apart creates none. Several manifolds may lead to the same pair; their
            // points and forces add up.
            if (pair == nullptr)
            {
                pair = &PairOfManifold(manifold, actor0, actor1);
                // The pair keeps the actor order of its first meeting, while a manifold may hold
                // the same two bodies the other way round. Shapes, normal and impulses are then
                // turned, so that reports keep one direction for as long as the pair lasts.
                flipped = pair->actors[0] != actor0;
                pair->touching = true;
                // Points and forces go only into reports: a pair nobody hears from (most of a
                // heap's) only needs to be known to touch.
                if (pair->pendingEvents == 0 && WantedEvents(*pair) == 0)
                    break;
            }
            // The material callback left each point's child indices in its part ids.
            PhysicsShape* shape0 = GetChildPhysicsShape(manifold.getBody0(), point.m_partId0);
            PhysicsShape* shape1 = GetChildPhysicsShape(manifold.getBody1(), point.m_partId1);
            // Bullet's normal lies on body 1 and points at body 0: the way body 0 is pushed.
            btVector3 normal = point.m_normalWorldOnB;
            btVector3 normalImpulse = normal * point.m_appliedImpulse;
            btVector3 frictionImpulse = point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                        point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2;
            if (flipped)
            {
                std::swap(shape0, shape1);
                normal = -normal;
                normalImpulse = -normalImpulse;
                frictionImpulse = -frictionImpulse;
            }
            PhysicsContactPoint contact;
            contact.shapes[0] = shape0;
            contact.shapes[1] = shape1;
            // Bullet gives one point on each body's surface; the report takes the middle. Surfaces
            // at heights 0 and 0.01 give 0.005.
            contact.point = FromBullet((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * btScalar(0.5));
            contact.normal = FromBullet(normal);
            contact.separation = static_cast<float>(point.getDistance());
            pair->points.push_back(contact);
            pair->sumNormalForce += FromBullet(normalImpulse * inverseDt);
            pair->sumFrictionForce += FromBullet(frictionImpulse * inverseDt);
        }
    }

    // The index advances only past pairs that stay. The end event copies the actors before
    // RemovePair, because afterwards the reference names another pair or none.
    for (uint32_t i = 0; i < m_Pairs.size();)
    {
        Pair& pair = m_Pairs[i];
        const uint32_t wanted = WantedEvents(pair);
        if (!pair.touching)
        {
            // A pair that met in one sub-step and parted in a later one never started touching.
            if (!pair.fresh && (wanted & kPhysicsNotifyOnEndTouch) != 0)
                m_Ended.push_back(EndedPair{{pair.actors[0], pair.actors[1]}, kPhysicsNotifyOnEndTouch});
            // The last pair moves into this place and is looked at next.
            RemovePair(i);
            continue;
        }
        uint32_t events = 0;
        // A first touch raises both events, and the mask below keeps those asked for: groups that
        // want only the ongoing touch still hear of it in the first step.
        if (pair.fresh)
            events = kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnTouch;
        else if (IsAwakeBody(*pair.actors[0]) || IsAwakeBody(*pair.actors[1]))
            // A pair at rest in a sleeping island goes on touching without telling anyone.
            events = kPhysicsNotifyOnTouch;
        // Events are added to those not yet delivered, so a start survives a second Update before
        // Deliver.
        pair.pendingEvents |= events & wanted;
        // Cleared even when nobody wants the start, since the flag also decides whether a later
        // parting counts as an end.
        pair.fresh = false;
        ++i;
    }
}

// Pairs that still touch are reported first, in list order, then the ended ones in the order
// Update found them. Actors are read here, so a released one must have gone through ForgetActor
// before this runs.
void PhysicsContactTracker::Deliver(PhysicsContactReport* report)
{
    if (report != nullptr)
    {
        for (const Pair& pair : m_Pairs)
        {
            if (pair.pendingEvents == 0)
                continue;
            PhysicsContactPair contactPair;
            contactPair.actors[0] = pair.actors[0];
            contactPair.actors[1] = pair.actors[1];
            contactPair.sumNormalForce = pair.sumNormalForce;
            contactPair.sumFrictionForce = pair.sumFrictionForce;
            // By now the solver has changed the velocities, so a start report takes those noted
            // before the sub-step. Without noted ones, and for a touch that goes on, the current
            // velocities are used.
            const bool starts = (pair.pendingEvents & kPhysicsNotifyOnStartTouch) != 0;
            for (int side = 0; side < 2; ++side)
            {
                contactPair.linearVelocities[side] = starts && pair.hasImpactVelocities
                                                         ? pair.impactVelocities[side]
                                                         : pair.actors[side]->GetLinearVelocity();
            }
            // Lends the pair's own array without a copy; the next Update clears it, so the
            // receiver must not keep the pointer.
            contactPair.points = pair.points.data();
            contactPair.pointCount = static_cast<uint32_t>(pair.points.size());
            report->OnContactNotify(contactPair, pair.pendingEvents);
        }
        for (const EndedPair& ended : m_Ended)
        {
            // An ended pair has no contact left to describe, so just the actors, their current
            // velocities and the event are filled in.
            PhysicsContactPair contactPair;
            contactPair.actors[0] = ended.actors[0];
            contactPair.actors[1] = ended.actors[1];
            contactPair.linearVelocities[0] = ended.actors[0]->GetLinearVelocity();
            contactPair.linearVelocities[1] = ended.actors[1]->GetLinearVelocity();
            report->OnContactNotify(contactPair, ended.events);
        }
    }
    // Runs without a receiver too, so events nobody took do not turn up in a later delivery.
    for (Pair& pair : m_Pairs)
    {
        pair.pendingEvents = 0;
        pair.hasImpactVelocities = false;
    }
    m_Ended.clear();
}

// Also drops end events not yet delivered that name the actor. It compares addresses and does not
// read the actor, here or in RemovePair.
void PhysicsContactTracker::ForgetActor(const PhysicsActor& actor)
{
    const auto involves = [&actor](PhysicsActor* const actors[2]) { return actors[0] == &actor || actors[1] == &actor; };
    for (uint32_t i = 0; i < m_Pairs.size();)
    {
        // After a removal the index stays, because the former last pair now sits here and may
        // involve the actor as well.
        if (involves(m_Pairs[i].actors))
            RemovePair(i);
        else
            ++i;
    }
    m_Ended.erase(std::remove_if(m_Ended.begin(), m_Ended.end(),
                                 [&](const EndedPair& ended) { return involves(ended.actors); }),
                  m_Ended.end());
}

// Points outlive Deliver until the next Update, so they could still name the shape. The point
// itself stays and counts in reports; either of its shapes may therefore be null.
void PhysicsContactTracker::ForgetShape(const PhysicsShape& shape)
{
    for (Pair& pair : m_Pairs)
    {
        for (PhysicsContactPoint& point : pair.points)
        {
            if (point.shapes[0] == &shape)
                point.shapes[0] = nullptr;
            if (point.shapes[1] == &shape)
                point.shapes[1] = nullptr;
        }
    }
}
