#pragma once

// Inside the physics layer only: trigger reports. After each step every pair of actors that
// Bullet's broadphase keeps together is looked at; a trigger shape and a shape that is not a
// trigger overlap when Bullet's narrow test finds them touching. Overlaps are compared with the
// last step's: new ones enter, kept ones stay, lost ones leave, each reported as the trigger
// shape's flags ask.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "External/PhysicsSDK/PhysicsPointerPair.h"

class PhysicsActor;
class PhysicsScene;
class PhysicsShape;
class PhysicsTriggerReport;

class PhysicsTriggerTracker
{
public:
    explicit PhysicsTriggerTracker(PhysicsScene& scene) : m_Scene(scene) {}

    void Update();
    void Deliver(PhysicsTriggerReport* report);

    // Overlaps of a released shape end without a report.
    void ForgetShape(const PhysicsShape& shape);

private:
    struct Overlap
    {
        PhysicsShape* trigger;
        PhysicsShape* other;
        bool seen;
    };
    struct Pending
    {
        PhysicsShape* trigger;
        PhysicsShape* other;
        uint32_t status;
    };
    void Visit(PhysicsShape& trigger, PhysicsShape& other, bool awake);
    bool ShapesOverlap(PhysicsShape& trigger, PhysicsShape& other);
    void RebuildIndex();

    PhysicsScene& m_Scene;
    std::vector<Overlap> m_Overlaps;
    std::unordered_map<PhysicsPointerPair, uint32_t, PhysicsPointerPairHash> m_Index;
    std::vector<Pending> m_Pending;
};
