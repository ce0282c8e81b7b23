#include <gtest/gtest.h>

#include <cmath>

#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
// Start+touch once, then touch for every further step, then end: the collapsed sequence.
bool IsStartTouchesEnd(const std::vector<std::string>& collapsed)
{
    return collapsed.size() == 3 && collapsed[0] == "start+touch" && collapsed[1].rfind("touchx", 0) == 0 &&
           collapsed[2] == "end";
}
} // namespace

// A body lands, rests and is lifted off: the three actor groups hear what their pair asks for.
TEST(PhysicsReportsTest, ActorGroupsChooseTheStartTouchAndEndReportsOfARestingBody)
{
    struct Case
    {
        uint16_t group;
        std::vector<std::string> expected; // empty: start, touches, end
    };
    const Case cases[] = {
        {2, {}},
        {1, {"start", "end"}},
        {0, {}},
    };
    for (const Case& c : cases)
    {
        PhysicsTestScene world;
        world.AddGround();
        PhysicsActor* body =
            world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 1.0f, 0.0f), 1.0f, c.group);
        body->SetSleepLinearVelocity(0.0f); // stays awake, so touching goes on being reported
        body->SetSleepAngularVelocity(0.0f);
        world.Step(40);
        body->SetGlobalPosition(Vector3f(0.0f, 5.0f, 0.0f));
        body->SetLinearVelocity(Vector3f());
        world.Step(2);
        const std::vector<std::string> collapsed = Collapse(world.EventsOf(body));
        if (c.group == 2)
            EXPECT_TRUE(IsStartTouchesEnd(collapsed)) << testing::PrintToString(collapsed);
        else if (c.group == 1)
            EXPECT_EQ(collapsed, c.expected);
        else
            EXPECT_TRUE(collapsed.empty()) << testing::PrintToString(collapsed);
    }
}

// The points of a report belong to the first actor of the pair: normals point at it, the force
// sum holds it up, and its shapes come first.
TEST(PhysicsReportsTest, PointsNormalsAndForcesAreGivenForTheFirstActor)
{
    PhysicsTestScene world;
    PhysicsActor* ground = world.AddGround();
    PhysicsActor* body =
        world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 0.5f, 0.0f), 2.0f, 2);
    world.Step(30);
    ASSERT_FALSE(world.contacts.contacts.empty());
    const RecordedContact& last = world.contacts.contacts.back();
    ASSERT_EQ(last.events, kPhysicsNotifyOnTouch);
    ASSERT_FALSE(last.points.empty());
    const bool bodyFirst = last.actors[0] == body;
    EXPECT_EQ(last.actors[bodyFirst ? 1 : 0], ground);
    const float up = bodyFirst ? 1.0f : -1.0f;
    for (const PhysicsContactPoint& point : last.points)
    {
        EXPECT_NEAR(point.normal.y, up, 1e-3f);
        EXPECT_EQ(point.shapes[0], last.actors[0]->GetShapes()[0]);
        EXPECT_EQ(point.shapes[1], last.actors[1]->GetShapes()[0]);
        EXPECT_NEAR(point.point.y, 0.0f, 0.05f);
        EXPECT_LT(point.separation, 0.011f);
    }
    // Resting: the ground pushes with the body's weight (Σ impulse / dt).
    EXPECT_NEAR(last.sumNormalForce.y * up, 2.0f * 9.81f, 2.0f * 9.81f * 0.2f);
}

// Several shapes on one body: one report for the actor pair, each point naming its own shape.
TEST(PhysicsReportsTest, ACompoundBodyReportsOncePerPairWithEachPointsShape)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsShapeDesc left = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    left.localPose.position = Vector3f(-1.5f, 0.0f, 0.0f);
    PhysicsShapeDesc right = left;
    right.localPose.position = Vector3f(1.5f, 0.0f, 0.0f);
    PhysicsShapeDesc bar = PhysicsTestScene::Box(Vector3f(1.0f, 0.1f, 0.1f));
    bar.localPose.position = Vector3f(0.0f, 0.3f, 0.0f);
    PhysicsBodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = Vector3f(1, 1, 1);
    PhysicsActorDesc desc;
    desc.body = &body;
    desc.group = 2;
    desc.globalPose.position = Vector3f(0.0f, 0.6f, 0.0f);
    desc.shapes = {&left, &bar, &right};
    PhysicsActor* actor = world.scene->CreateActor(desc);
    ASSERT_NE(actor, nullptr);
    actor->UpdateMassFromShapes(0.0f, 1.0f);
    actor->SetSleepLinearVelocity(0.0f);
    actor->SetSleepAngularVelocity(0.0f);
    world.Step(30);
    world.contacts.contacts.clear();
    world.Step(10);

    ASSERT_EQ(world.contacts.contacts.size(), 10u) << "one report per step for the one pair";
    const RecordedContact& last = world.contacts.contacts.back();
    const int side = last.actors[0] == actor ? 0 : 1;
    bool sawLeft = false;
    bool sawRight = false;
    for (const PhysicsContactPoint& point : last.points)
    {
        ASSERT_NE(point.shapes[side], nullptr);
        EXPECT_NE(point.shapes[side], actor->GetShapes()[1]) << "the bar never touches the ground";
        if (point.shapes[side] == actor->GetShapes()[0])
        {
            sawLeft = true;
            EXPECT_LT(point.point.x, -0.9f);
        }
        if (point.shapes[side] == actor->GetShapes()[2])
        {
            sawRight = true;
            EXPECT_GT(point.point.x, 0.9f);
        }
    }
    EXPECT_TRUE(sawLeft);
    EXPECT_TRUE(sawRight);
}

// A released actor's pair ends without a report, and a paused game (zero steps) keeps hearing
// touches of the pairs it had.
TEST(PhysicsReportsTest, ReleasedActorsEndSilentlyAndZeroStepsKeepReporting)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsActor* body =
        world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 0.5f, 0.0f), 1.0f, 2);
    body->SetSleepLinearVelocity(0.0f);
    body->SetSleepAngularVelocity(0.0f);
    world.Step(5);
    world.contacts.contacts.clear();
    world.Step(3, 0.0f);
    EXPECT_EQ(world.EventsOf(body), std::vector<std::string>({"touch", "touch", "touch"}));

    world.contacts.contacts.clear();
    world.scene->Simulate(kTestStep);
    world.scene->ReleaseActor(*body);
    world.scene->FetchResults();
    world.Step(3);
    EXPECT_TRUE(world.contacts.contacts.empty()) << "nothing about the released actor";
}

struct TriggerCase
{
    const char* name;
    uint32_t triggerFlags;
    bool triggerOnBody; // else the falling body carries the trigger
    std::vector<uint32_t> expectedStatuses; // collapsed: enter, stay (any count), leave
};

// A body falls through a trigger: it enters, stays and leaves, each as the trigger's flags ask.
TEST(PhysicsReportsTest, TriggersReportEnterStayAndLeaveAsTheirFlagsAsk)
{
    const TriggerCase cases[] = {
        {"all", kPhysicsShapeTriggerEnable, false, {kPhysicsTriggerEnter, kPhysicsTriggerStay, kPhysicsTriggerLeave}},
        {"enter and leave", kPhysicsShapeTriggerOnEnter | kPhysicsShapeTriggerOnLeave, false,
         {kPhysicsTriggerEnter, kPhysicsTriggerLeave}},
        {"stay only", kPhysicsShapeTriggerOnStay, false, {kPhysicsTriggerStay}},
        {"falling trigger", kPhysicsShapeTriggerEnable, true,
         {kPhysicsTriggerEnter, kPhysicsTriggerStay, kPhysicsTriggerLeave}},
    };
    for (const TriggerCase& c : cases)
    {
        PhysicsTestScene world;
        PhysicsShapeDesc zone = PhysicsTestScene::Box(Vector3f(2.0f, 1.0f, 2.0f));
        PhysicsShapeDesc ball = PhysicsTestScene::Sphere(0.25f);
        (c.triggerOnBody ? ball : zone).flags = c.triggerFlags;
        PhysicsActorDesc zoneActor;
        zoneActor.globalPose.position = Vector3f(0.0f, 0.0f, 0.0f);
        zoneActor.shapes.push_back(&zone);
        PhysicsActor* zoneOwner = world.scene->CreateActor(zoneActor);
        PhysicsActor* body = world.AddBody(ball, Vector3f(0.0f, 2.0f, 0.0f));
        world.Step(60);
        EXPECT_LT(body->GetGlobalPosition().y, -2.0f) << c.name << ": fell through, triggers do not collide";

        std::vector<uint32_t> statuses;
        for (const RecordedTrigger& t : world.triggers.triggers)
        {
            if (statuses.empty() || statuses.back() != t.status)
                statuses.push_back(t.status);
            EXPECT_EQ(t.trigger, (c.triggerOnBody ? body : zoneOwner)->GetShapes()[0]) << c.name;
            EXPECT_EQ(t.other, (c.triggerOnBody ? zoneOwner : body)->GetShapes()[0]) << c.name;
        }
        EXPECT_EQ(statuses, c.expectedStatuses) << c.name;
    }
}

// Shapes and actors released while inside a trigger leave no report behind and nothing that
// points at them.
TEST(PhysicsReportsTest, ReleasedShapesLeaveTriggersSilently)
{
    PhysicsTestScene world;
    world.scene->SetGravity(Vector3f());
    PhysicsShapeDesc zone = PhysicsTestScene::Box(Vector3f(2.0f, 2.0f, 2.0f));
    zone.flags = kPhysicsShapeTriggerEnable;
    PhysicsActorDesc zoneActor;
    zoneActor.shapes.push_back(&zone);
    PhysicsActor* trigger = world.scene->CreateActor(zoneActor);
    PhysicsActor* first = world.AddBody(PhysicsTestScene::Sphere(0.25f), Vector3f(0.5f, 0.0f, 0.0f));
    PhysicsActor* second = world.AddBody(PhysicsTestScene::Sphere(0.25f), Vector3f(-0.5f, 0.0f, 0.0f));
    world.scene->SetShapePairFlags(*trigger->GetShapes()[0], *second->GetShapes()[0], kPhysicsPairIgnore);
    world.Step(2);
    ASSERT_EQ(world.triggers.triggers.size(), 2u) << "enter and stay of the first ball; the second is ignored";
    world.triggers.triggers.clear();

    world.scene->Simulate(kTestStep);
    first->ReleaseShape(*first->GetShapes()[0]); // its pending stay goes with it
    world.scene->ReleaseActor(*second);
    world.scene->FetchResults();
    world.Step(3);
    EXPECT_TRUE(world.triggers.triggers.empty());
    PhysicsActor* third = world.AddBody(PhysicsTestScene::Sphere(0.25f), Vector3f(-0.5f, 0.0f, 0.0f));
    world.Step(1);
    ASSERT_EQ(world.triggers.triggers.size(), 1u) << "a new shape is not ignored by a released one's rule";
    EXPECT_EQ(world.triggers.triggers[0].other, third->GetShapes()[0]);
}

// Triggers need a body on one side and follow the group table and ignored pairs.
TEST(PhysicsReportsTest, TriggersFollowTheCollisionRules)
{
    PhysicsTestScene world;
    PhysicsShapeDesc zone = PhysicsTestScene::Box(Vector3f(1.0f, 1.0f, 1.0f));
    zone.flags = kPhysicsShapeTriggerEnable;
    zone.group = 4;
    PhysicsActorDesc zoneActor;
    zoneActor.shapes.push_back(&zone);
    world.scene->CreateActor(zoneActor);

    PhysicsShapeDesc crate = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    PhysicsActorDesc staticCrate;
    staticCrate.shapes.push_back(&crate);
    world.scene->CreateActor(staticCrate);

    PhysicsActor* kinematic = world.AddBody(crate, Vector3f(0.2f, 0.0f, 0.0f));
    kinematic->RaiseBodyFlag(kPhysicsBodyKinematic);
    PhysicsShapeDesc ignored = crate;
    ignored.group = 6;
    PhysicsActor* other = world.AddBody(ignored, Vector3f(-0.2f, 0.0f, 0.0f));
    other->RaiseBodyFlag(kPhysicsBodyKinematic);
    world.scene->SetGroupCollisionFlag(4, 6, false);

    world.Step(1);
    ASSERT_EQ(world.triggers.triggers.size(), 1u) << "only the kinematic body of a colliding group";
    EXPECT_EQ(world.triggers.triggers[0].other, kinematic->GetShapes()[0]);
    EXPECT_EQ(world.triggers.triggers[0].status, kPhysicsTriggerEnter);
}

// Boxes are not rounded at their edges: a capsule lying across a box's upturned edge, or a
// sphere on it, sunk 2 mm into it, touches with its point on the true edge and a separation of
// −2 mm, each within 1 mm (a zero step: collision detection alone). A rounded edge lies 1.6 cm
// lower and would not touch at all.
TEST(PhysicsReportsTest, ContactsOnBoxEdgesLieOnTheTrueEdge)
{
    PhysicsTestScene world;
    PhysicsShapeDesc ridge = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 2.0f));
    PhysicsActorDesc ridgeActor;
    // Turned 45° about z: its top edge runs along z at x = 0, y = √½.
    ridgeActor.globalPose.rotation = Quaternionf(0.0f, 0.0f, std::sin(0.3926991f), std::cos(0.3926991f));
    ridgeActor.shapes.push_back(&ridge);
    ASSERT_NE(world.scene->CreateActor(ridgeActor), nullptr);
    const float edge = std::sqrt(0.5f);
    const float gap = -0.002f;

    struct Case
    {
        const char* name;
        PhysicsShapeDesc shape;
        // From the shape's centre down to its lowest point over the edge.
        float reach;
    };
    PhysicsShapeDesc capsule = PhysicsTestScene::Sphere(0.25f);
    capsule.type = kPhysicsShapeCapsule;
    capsule.height = 1.0f;
    // Lying along x, across the edge.
    capsule.localPose.rotation = Quaternionf(0.0f, 0.0f, std::sin(0.7853982f), std::cos(0.7853982f));
    const Case cases[] = {
        {"capsule", capsule, 0.25f},
        {"sphere", PhysicsTestScene::Sphere(0.3f), 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world.contacts.contacts.clear();
        PhysicsActor* body = world.AddBody(c.shape, Vector3f(0.0f, edge + gap + c.reach, 0.3f), 1.0f, 2);
        ASSERT_NE(body, nullptr);
        world.Step(1, 0.0f);
        ASSERT_EQ(world.contacts.contacts.size(), 1u);
        const RecordedContact& contact = world.contacts.contacts[0];
        ASSERT_FALSE(contact.points.empty());
        for (const PhysicsContactPoint& point : contact.points)
        {
            EXPECT_NEAR(point.point.x, 0.0f, 1e-3f);
            EXPECT_NEAR(point.separation, gap, 1e-3f);
            // The point is on one of the two surfaces: the edge, or the body's lowest point below it.
            EXPECT_TRUE(std::fabs(point.point.y - edge) < 1e-3f || std::fabs(point.point.y - edge - gap) < 1e-3f)
                << point.point.y;
        }
        world.scene->ReleaseActor(*body);
    }
}
