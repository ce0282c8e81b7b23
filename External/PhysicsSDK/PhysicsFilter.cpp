/*
 * Answers whether two shapes or two actors of a scene may collide or set off a trigger. The rules
 * sit in three stores: a bit table for shape groups, a map of flags for single shape pairs, and
 * flags for pairs of actor groups. Each setter writes both directions or sorts its key, so the
 * order of the two arguments does not matter when the rules are read back. ShapesTouch and
 * TriggerNotices make their own tests on the actors, then share GroupsAndPairAllow; neither reads
 * the actor-group flags, which are only stored and handed back here.
 */
#include "External/PhysicsSDK/PhysicsFilter.h"

#include <functional>
#include <utility>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsShape.h"

PhysicsFilter::PhysicsFilter()
{
    for (uint16_t i = 0; i < kTableSize; ++i)
    {
        // All 32 bits set: every group collides with every group until a pair is switched off.
        m_GroupCollision[i] = 0xFFFFFFFFu;
        for (uint16_t j = 0; j < kTableSize; ++j)
            m_ActorGroupPairs[i][j] = 0;
    }
}

void PhysicsFilter::SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable)
{
    // Besides guarding the array, this keeps the shift below 32, past which shifting a 32-bit
    // value is undefined.
    if (group1 >= kTableSize || group2 >= kTableSize)
        return;
    if (enable)
    {
        // Both rows are written so that the getter may read either one: for groups 3 and 5, bit 5
        // of row 3 and bit 3 of row 5.
        m_GroupCollision[group1] |= 1u << group2;
        m_GroupCollision[group2] |= 1u << group1;
    }
    else
    {
        m_GroupCollision[group1] &= ~(1u << group2);
        m_GroupCollision[group2] &= ~(1u << group1);
    }
}

bool PhysicsFilter::GetGroupCollisionFlag(uint16_t group1, uint16_t group2) const
{
    if (group1 >= kTableSize || group2 >= kTableSize)
        return true;
    return (m_GroupCollision[group1] & (1u << group2)) != 0;
}

// std::less orders pointers to unrelated objects consistently, which the built-in comparison does
// not promise.
PhysicsPointerPair PhysicsFilter::MakeKey(const PhysicsShape& shape1, const PhysicsShape& shape2)
{
    // Unordered pair: the lower address first.
    if (std::less<const PhysicsShape*>()(&shape2, &shape1))
        return PhysicsPointerPair{&shape2, &shape1};
    return PhysicsPointerPair{&shape1, &shape2};
}

void PhysicsFilter::SetShapePairFlags(const PhysicsShape& shape1, const PhysicsShape& shape2, uint32_t flags)
{
    // Flags of 0 mean the same as no entry, so the pair is dropped and the map holds only pairs
    // with a rule.
    if (flags == 0)
        m_ShapePairs.erase(MakeKey(shape1, shape2));
    else
        m_ShapePairs[MakeKey(shape1, shape2)] = flags;
}

uint32_t PhysicsFilter::GetShapePairFlags(const PhysicsShape& shape1, const PhysicsShape& shape2) const
{
    if (m_ShapePairs.empty())
        return 0;
    const auto found = m_ShapePairs.find(MakeKey(shape1, shape2));
    return found == m_ShapePairs.end() ? 0 : found->second;
}

// The keys are addresses: an entry left behind after a shape is destroyed would apply to a new
// shape made at the same address. Walks the whole map, as the shape may be either half of a key.
void PhysicsFilter::ForgetShape(const PhysicsShape& shape)
{
    for (auto it = m_ShapePairs.begin(); it != m_ShapePairs.end();)
    {
        if (it->first.first == &shape || it->first.second == &shape)
            it = m_ShapePairs.erase(it);
        else
            ++it;
    }
}

void PhysicsFilter::SetActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags)
{
    if (group1 < kTableSize && group2 < kTableSize)
    {
        m_ActorGroupPairs[group1][group2] = flags;
        m_ActorGroupPairs[group2][group1] = flags;
        return;
    }
    const uint16_t low = group1 < group2 ? group1 : group2;
    const uint16_t high = group1 < group2 ? group2 : group1;
    // With one group beyond the table the pair goes here, smaller group first: groups 40 and 7
    // give (7 << 16) | 40 = 458792. Flags of 0 are stored too and read the same as a missing
    // entry.
    m_WideActorGroupPairs[(static_cast<uint32_t>(low) << 16) | high] = flags;
}

uint32_t PhysicsFilter::GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const
{
    if (group1 < kTableSize && group2 < kTableSize)
        return m_ActorGroupPairs[group1][group2];
    const uint16_t low = group1 < group2 ? group1 : group2;
    const uint16_t high = group1 < group2 ? group2 : group1;
    const auto found = m_WideActorGroupPairs.find((static_cast<uint32_t>(low) << 16) | high);
    return found == m_WideActorGroupPairs.end() ? 0 : found->second;
}

bool PhysicsFilter::ActorsMayMeet(const PhysicsActor& actor1, const PhysicsActor& actor2)
{
    return &actor1 != &actor2 && (actor1.IsDynamic() || actor2.IsDynamic());
}

bool PhysicsFilter::GroupsAndPairAllow(const PhysicsShape& shape1, const PhysicsShape& shape2) const
{
    if (!GetGroupCollisionFlag(shape1.GetGroup(), shape2.GetGroup()))
        return false;
    return (GetShapePairFlags(shape1, shape2) & kPhysicsPairIgnore) == 0;
}

bool PhysicsFilter::ShapesTouch(const PhysicsShape& shape1, const PhysicsShape& shape2) const
{
    if (shape1.IsTrigger() || shape2.IsTrigger())
        return false;
    const PhysicsActor& actor1 = shape1.GetActor();
    const PhysicsActor& actor2 = shape2.GetActor();
    if (&actor1 == &actor2)
        return false;
    if (actor1.ReadActorFlag(kPhysicsActorDisableCollision) || actor2.ReadActorFlag(kPhysicsActorDisableCollision))
        return false;
    // A kinematic body counts as not moving, so two kinematic actors, or a kinematic and a static
    // one, do not touch.
    const bool moves1 = actor1.IsDynamic() && !actor1.ReadBodyFlag(kPhysicsBodyKinematic);
    const bool moves2 = actor2.IsDynamic() && !actor2.ReadBodyFlag(kPhysicsBodyKinematic);
    if (!moves1 && !moves2)
        return false;
    return GroupsAndPairAllow(shape1, shape2);
}

bool PhysicsFilter::TriggerNotices(const PhysicsShape& trigger, const PhysicsShape& other) const
{
    // The order of the arguments matters here: the trigger comes first. Two triggers do not notice
    // each other.
    if (!trigger.IsTrigger() || other.IsTrigger())
        return false;
    // Looser than the test in ShapesTouch: the kinematic flag is not asked about, so a kinematic
    // body can set off a static trigger.
    if (!ActorsMayMeet(trigger.GetActor(), other.GetActor()))
        return false;
    if (trigger.GetActor().ReadActorFlag(kPhysicsActorDisableCollision) ||
        other.GetActor().ReadActorFlag(kPhysicsActorDisableCollision))
        return false;
    return GroupsAndPairAllow(trigger, other);
}
