#pragma once

// Inside the physics layer only: the collision rules of one scene, asked by Bullet for every
// pair of actors (broadphase) and every pair of shapes inside two actors (narrowphase).
// - Two actors meet only when at least one has a body (static actors never touch each other).
// - Two shapes touch when neither is a trigger, at least one actor is dynamic and not kinematic,
//   the 32 × 32 group table lets their groups collide and the pair is not ignored.
// - A trigger notices a shape that is not a trigger under the same group and pair rules when at
//   least one of the two actors has a body.
// It also keeps the actor-group pair rules that choose which contacts are reported.

#include <cstdint>
#include <unordered_map>

#include "External/PhysicsSDK/PhysicsPointerPair.h"

class PhysicsActor;
class PhysicsShape;

class PhysicsFilter
{
public:
    PhysicsFilter();

    void SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable);
    bool GetGroupCollisionFlag(uint16_t group1, uint16_t group2) const;

    void SetShapePairFlags(const PhysicsShape& shape1, const PhysicsShape& shape2, uint32_t flags);
    uint32_t GetShapePairFlags(const PhysicsShape& shape1, const PhysicsShape& shape2) const;
    void ForgetShape(const PhysicsShape& shape);

    void SetActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags);
    uint32_t GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const;

    static bool ActorsMayMeet(const PhysicsActor& actor1, const PhysicsActor& actor2);
    bool ShapesTouch(const PhysicsShape& shape1, const PhysicsShape& shape2) const;
    bool TriggerNotices(const PhysicsShape& trigger, const PhysicsShape& other) const;

private:
    static PhysicsPointerPair MakeKey(const PhysicsShape& shape1, const PhysicsShape& shape2);
    bool GroupsAndPairAllow(const PhysicsShape& shape1, const PhysicsShape& shape2) const;

    static const uint16_t kTableSize = 32;
    // Bit j of entry i: groups i and j collide. Groups past the table collide with everything.
    uint32_t m_GroupCollision[kTableSize];
    std::unordered_map<PhysicsPointerPair, uint32_t, PhysicsPointerPairHash> m_ShapePairs;
    uint32_t m_ActorGroupPairs[kTableSize][kTableSize];
    // Pairs of groups beyond the table, keyed by the smaller group in the high half.
    std::unordered_map<uint32_t, uint32_t> m_WideActorGroupPairs;
};
