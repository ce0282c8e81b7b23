#pragma once

// Inside the physics layer only: contact reports made by comparing each step's Bullet manifolds
// with the last step's. An actor pair touches while any of its manifold points lies within a
// small distance; it starts, goes on and ends touching by that test. Reports come in the order of
// the tracker's pair list, which changes only by what the simulation does: the same on every run.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "External/PhysicsSDK/PhysicsPointerPair.h"
#include "External/PhysicsSDK/PhysicsReports.h"

class PhysicsActor;
class PhysicsScene;
class PhysicsShape;
class PhysicsContactReport;
class btPersistentManifold;

class PhysicsContactTracker
{
public:
    explicit PhysicsContactTracker(PhysicsScene& scene) : m_Scene(scene) {}

    // After each of Bullet's sub-steps: a pair that has just started touching keeps its actors'
    // velocities from before the sub-step, for the report that starts its touch.
    void NoteNewContacts();
    // After collision detection of a step of `dt` seconds (0 for the zero step).
    void Update(float dt);
    // Hands the reports of the last Update to `report` (none when it is null) and forgets them.
    void Deliver(PhysicsContactReport* report);

    // A released actor's pairs end without a report; a released shape's points name no shape.
    void ForgetActor(const PhysicsActor& actor);
    void ForgetShape(const PhysicsShape& shape);

private:
    struct Pair
    {
        PhysicsActor* actors[2];
        bool touching;
        bool fresh; // first touched in the last Update (or sub-steps), not yet updated
        bool hasImpactVelocities; // set by NoteNewContacts until the start is delivered
        uint32_t pendingEvents;
        Vector3f impactVelocities[2];
        Vector3f sumNormalForce;
        Vector3f sumFrictionForce;
        std::vector<PhysicsContactPoint> points;
    };
    struct EndedPair
    {
        PhysicsActor* actors[2];
        uint32_t events;
    };
    static PhysicsPointerPair MakeKey(const PhysicsActor* a, const PhysicsActor* b);
    Pair& FindOrAddPair(PhysicsActor* first, PhysicsActor* second, uint32_t& outIndex);
    // The pair at the place the manifold remembers, when that place still holds its actors' pair.
    Pair* RememberedPair(const btPersistentManifold& manifold, const PhysicsActor* actor0,
                         const PhysicsActor* actor1);
    // The pair of the manifold's two actors, added when new: through the place the manifold
    // remembers when that still fits, else through the map (and then remembered).
    Pair& PairOfManifold(btPersistentManifold& manifold, PhysicsActor* actor0, PhysicsActor* actor1);
    void RemovePair(uint32_t index);
    // The touch events the pair's actor groups ask to hear of.
    uint32_t WantedEvents(const Pair& pair) const;

    PhysicsScene& m_Scene;
    std::vector<Pair> m_Pairs;
    std::unordered_map<PhysicsPointerPair, uint32_t, PhysicsPointerPairHash> m_Index;
    std::vector<EndedPair> m_Ended;
};
