/*
 * Sets up an SDK and a scene with gravity, default friction and contact flags, then lets tests add
 * actors, step and read back what was reported. Stepping makes the scene call the two report
 * objects, which append a record per call to vectors that are not cleared here, so a test sees the
 * whole history in order. EventsOf turns one actor's contact records into short strings and
 * Collapse folds repeats, which makes long sequences easy to compare.
 */
#pragma once

// A small world for the physics layer's tests: an SDK, one scene stepped like the engine steps
// it (variable timing, 50 steps a second) and report objects that record what they hear.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsReports.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

const float kTestStep = 0.02f;

// Non-finite floats: an unlimited distance, or values the layer must refuse.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// A contact report kept past its callback. Actors are held as plain pointers, good for comparing
// identity as long as the actors exist.
struct RecordedContact
{
    PhysicsActor* actors[2];
    uint32_t events;
    Vector3f sumNormalForce;
    std::vector<PhysicsContactPoint> points;
};

class RecordingContactReport : public PhysicsContactReport
{
public:
    void OnContactNotify(const PhysicsContactPair& pair, uint32_t events) override
    {
        // The points are copied out of the pair's array into a vector of their own; a pair with no
        // points gives an empty one.
        RecordedContact contact{{pair.actors[0], pair.actors[1]}, events, pair.sumNormalForce,
                                std::vector<PhysicsContactPoint>(pair.points, pair.points + pair.pointCount)};
        contacts.push_back(contact);
    }
    std::vector<RecordedContact> contacts;
};

struct RecordedTrigger
{
    PhysicsShape* trigger;
    PhysicsShape* other;
    uint32_t status;
};

class RecordingTriggerReport : public PhysicsTriggerReport
{
public:
    // Keeps the addresses of both shapes, so tests can compare them with those from GetShapes.
    void OnTrigger(PhysicsShape& triggerShape, PhysicsShape& otherShape, uint32_t status) override
    {
        triggers.push_back(RecordedTrigger{&triggerShape, &otherShape, status});
    }
    std::vector<RecordedTrigger> triggers;
};

class PhysicsTestScene
{
public:
    PhysicsTestScene()
    {
        sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
        PhysicsSceneDesc desc;
        desc.gravity = Vector3f(0.0f, -9.81f, 0.0f);
        desc.timestepMethod = kPhysicsTimestepVariable;
        desc.maxTimestep = 1.0f;
        scene = sdk->CreateScene(desc);
        // The scene is handed the addresses of members, so this object must stay where it is:
        // after a move the scene would still report to the old one.
        scene->SetUserContactReport(&contacts);
        scene->SetUserTriggerReport(&triggers);
        // The engine's three actor groups: none, start and end, start, end and touch.
        const uint32_t value[3] = {0, kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnEndTouch,
                                   kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnEndTouch | kPhysicsNotifyOnTouch};
        // A pair gets the flags of both groups together: 0 with 0 reports nothing, 0 with 1 start
        // and end, 0 with 2 also touch. Both orders are set, to the same value.
        for (uint16_t i = 0; i < 3; ++i)
            for (uint16_t j = 0; j < 3; ++j)
                scene->SetActorGroupPairFlags(i, j, value[i] | value[j]);
        PhysicsMaterialDesc material;
        material.dynamicFriction = 0.6f;
        material.staticFriction = 0.6f;
        // Material 0 is changed in place, so shapes that name index 0 get this friction.
        scene->GetMaterialFromIndex(0)->LoadFromDesc(material);
    }

    // Takes half extents: 0.5 on each axis makes a cube 1 m wide.
    static PhysicsShapeDesc Box(const Vector3f& halfExtents)
    {
        PhysicsShapeDesc shape;
        shape.type = kPhysicsShapeBox;
        shape.dimensions = halfExtents;
        return shape;
    }
    static PhysicsShapeDesc Sphere(float radius)
    {
        PhysicsShapeDesc shape;
        shape.type = kPhysicsShapeSphere;
        shape.radius = radius;
        return shape;
    }

    // A static slab whose top face is at y = 0.
    PhysicsActor* AddGround(uint16_t shapeGroup = 0)
    {
        PhysicsShapeDesc shape = Box(Vector3f(50.0f, 0.5f, 50.0f));
        shape.group = shapeGroup;
        // No body description is given, which is what makes the actor static.
        PhysicsActorDesc actor;
        actor.globalPose.position = Vector3f(0.0f, -0.5f, 0.0f);
        // The description holds a pointer to the local shape, so the actor has to be created
        // before this function returns.
        actor.shapes.push_back(&shape);
        return scene->CreateActor(actor);
    }

    // A dynamic actor holding one shape, its mass spread by the shape.
    PhysicsActor* AddBody(const PhysicsShapeDesc& shape, const Vector3f& position, float mass = 1.0f,
                          uint16_t actorGroup = 0)
    {
        PhysicsBodyDesc body;
        body.mass = mass;
        // Just a starting value; UpdateMassFromShapes below works out the real inertia from the
        // shape for the given total mass.
        body.massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
        PhysicsActorDesc actor;
        actor.globalPose.position = position;
        actor.body = &body;
        actor.group = actorGroup;
        actor.shapes.push_back(&shape);
        PhysicsActor* created = scene->CreateActor(actor);
        // A refused actor is passed on as null, for the test to assert on.
        if (created != nullptr)
            created->UpdateMassFromShapes(0.0f, mass);
        return created;
    }

    // Each Simulate is paired with a FetchResults, so results are in before the next step or the
    // caller's checks. Step(150) advances 3 s at the default dt.
    void Step(int count = 1, float dt = kTestStep)
    {
        for (int i = 0; i < count; ++i)
        {
            scene->Simulate(dt);
            scene->FetchResults();
        }
    }

    // "start", "touch", "end" joined by '+' per report, for pairs that include `actor`.
    std::vector<std::string> EventsOf(const PhysicsActor* actor) const
    {
        std::vector<std::string> out;
        for (const RecordedContact& contact : contacts.contacts)
        {
            if (contact.actors[0] != actor && contact.actors[1] != actor)
                continue;
            // Parts are joined in a fixed order: start and touch bits give "start+touch", a lone
            // end bit "end". A record with none of the three bits still adds an empty string.
            std::string text;
            if (contact.events & kPhysicsNotifyOnStartTouch)
                text += "start";
            if (contact.events & kPhysicsNotifyOnTouch)
                text += text.empty() ? "touch" : "+touch";
            if (contact.events & kPhysicsNotifyOnEndTouch)
                text += text.empty() ? "end" : "+end";
            out.push_back(text);
        }
        return out;
    }

    RecordingContactReport contacts;
    RecordingTriggerReport triggers;
    // Declared after the reports, so it is destroyed before them and the scene never outlives the
    // objects it reports to. The scene pointer is not owned here.
    std::unique_ptr<PhysicsSDK> sdk;
    PhysicsScene* scene = nullptr;
};

// Report sequences shortened: runs of the same entry become "entry×n".
inline std::vector<std::string> Collapse(const std::vector<std::string>& entries)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < entries.size())
    {
        // j starts at i and so moves at least one entry, which keeps the outer loop advancing.
        // Only neighbours merge: touch, touch, end, touch becomes "touchx2", "end", "touch".
        size_t j = i;
        while (j < entries.size() && entries[j] == entries[i])
            ++j;
        out.push_back(j - i == 1 ? entries[i] : entries[i] + "x" + std::to_string(j - i));
        i = j;
    }
    return out;
}
