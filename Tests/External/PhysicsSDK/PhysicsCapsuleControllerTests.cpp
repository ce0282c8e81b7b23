/*
 * Drives capsule controllers through small physics worlds and checks where they stop, which
 * collision flags a move returns and which hits reach the callback. The fixture holds one world,
 * one manager and one hit report. Tests place static obstacles, create a controller through the
 * manager and then move it, alone or in a walk that steps the world after each move. Controllers
 * keep actors in the scene, so they must be released before their world is replaced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "External/PhysicsSDK/PhysicsCapsuleController.h"
#include "External/PhysicsSDK/PhysicsControllerManager.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
// The height handed to the controller is the cylinder's alone: the capsule is 1.4 + 2 × 0.3 = 2
// units tall, and its centre rests at 0.7 + 0.3 + 0.08 = 1.08 above the ground.
const float kRadius = 0.3f;
const float kCylinder = 1.4f;
const float kSkin = 0.08f;
// Centre height of a capsule standing on a surface at y = 0.
const float kStandingY = kCylinder * 0.5f + kRadius + kSkin;

// Keeps hits in the order they are reported. The pointers are not owned, and changing the world
// does not clear them, so they must not be followed after NewWorld.
class RecordingHitReport : public PhysicsControllerHitReport
{
public:
    int OnShapeHit(const PhysicsControllerShapeHit& hit) override
    {
        shapes.push_back(hit.shape);
        return 0;
    }
    // The second argument is the controller that was run into, not the one moving.
    int OnControllerHit(PhysicsCapsuleController&, PhysicsCapsuleController& other) override
    {
        controllers.push_back(&other);
        return 0;
    }
    std::vector<PhysicsShape*> shapes;
    std::vector<PhysicsCapsuleController*> controllers;
};

class PhysicsCapsuleControllerTest : public ::testing::Test
{
protected:
    // The manager keeps the controller; the caller gets a plain pointer, null if the descriptor is
    // refused.
    PhysicsCapsuleController* MakeController(const Vector3f& position)
    {
        PhysicsCapsuleControllerDesc desc;
        desc.position = position;
        desc.radius = kRadius;
        desc.height = kCylinder;
        desc.skinWidth = kSkin;
        desc.stepOffset = 0.3f;
        // The limit is a cosine, not an angle: 45° gives about 0.707, and steeper slopes have
        // smaller values.
        desc.slopeLimit = std::cos(45.0f / 360.0f * 2.0f * 3.1415927f);
        desc.callback = &report;
        return manager.CreateController(*world->scene, desc);
    }
    // A static box turned by `angleDegrees` about Z.
    PhysicsActor* AddStaticBox(const Vector3f& centre, const Vector3f& halfExtents, float angleDegrees = 0.0f)
    {
        // The actor descriptor holds only this local's address, so the shape must live until
        // CreateActor returns.
        PhysicsShapeDesc shape = PhysicsTestScene::Box(halfExtents);
        PhysicsActorDesc actor;
        // A quaternion takes half the turn, hence 360 with a single π: 40° gives 0.349 radians,
        // which is 20°.
        const float half = angleDegrees / 360.0f * 3.1415927f;
        actor.globalPose = PhysicsPose(centre, Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half)));
        actor.shapes.push_back(&shape);
        return world->scene->CreateActor(actor);
    }
    // A plane rising along +X from the ground line x = 2 at the given angle.
    void AddRamp(float angleDegrees)
    {
        const float angle = angleDegrees / 360.0f * 2.0f * 3.1415927f;
        const Vector3f along(std::cos(angle), std::sin(angle), 0.0f);
        const Vector3f normal(-std::sin(angle), std::cos(angle), 0.0f);
        // From the foot at (2, 0) the centre lies 3 along the slope and 0.25 below its surface,
        // which puts the lower end of the top face exactly on the ground line. The face is 6 units
        // long.
        AddStaticBox(Vector3f(2.0f, 0.0f, 0.0f) + along * 3.0f - normal * 0.25f, Vector3f(3.0f, 0.25f, 2.0f),
                     angleDegrees);
    }
    // Walks along +X at 2.5 units a second with a downward pull, 50 moves a second.
    uint32_t Walk(PhysicsCapsuleController& controller, int moves)
    {
        // Only the last move's flags are returned, so they tell how the walk ended and not what it
        // met on the way.
        uint32_t flags = 0;
        for (int i = 0; i < moves; ++i)
        {
            flags = controller.Move(Vector3f(0.05f, -0.1f, 0.0f), kPhysicsAllGroups, 0.0f);
            world->Step();
        }
        return flags;
    }

    // A new world drops the controllers first: they release their actors in the old one.
    void NewWorld()
    {
        // Index 0 is taken each time because a release shortens the list.
        while (manager.GetControllerCount() > 0)
            manager.ReleaseController(*manager.GetController(0));
        world.reset(new PhysicsTestScene);
    }
    // Releases the controllers while their scene still exists, then leaves an empty world for the
    // fixture to destroy.
    void TearDown() override { NewWorld(); }

    // Members are destroyed in reverse order: the manager goes first, while the report and the
    // world it was given are still there.
    std::unique_ptr<PhysicsTestScene> world{new PhysicsTestScene};
    RecordingHitReport report;
    PhysicsControllerManager manager;
};

// The course: what a walk of two units towards each obstacle reaches, with a step offset of 0.3
// and a slope limit of 45°.
TEST_F(PhysicsCapsuleControllerTest, CourseStepsAndRampsAreClimbedOnlyWithinTheLimits)
{
    struct Case
    {
        const char* name;
        float stepHeight; // 0: a ramp
        float rampDegrees;
        bool passes;
    };
    // The limits are bracketed: a step equal to the offset of 0.3 still passes, and the ramps lie
    // 5° to either side of 45°.
    const Case cases[] = {
        {"step 0.3", 0.3f, 0.0f, true},
        {"step 0.4", 0.4f, 0.0f, false},
        {"ramp 40", 0.0f, 40.0f, true},
        {"ramp 50", 0.0f, 50.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts in an empty world, or the previous obstacle would still stand in the
        // way.
        NewWorld();
        world->AddGround();
        // The box spans x = 2 to 6 with its top at the step's height, so both kinds of obstacle
        // begin at x = 2.
        if (c.stepHeight > 0.0f)
            AddStaticBox(Vector3f(4.0f, c.stepHeight * 0.5f, 0.0f), Vector3f(2.0f, c.stepHeight * 0.5f, 2.0f));
        else
            AddRamp(c.rampDegrees);
        PhysicsCapsuleController* controller = MakeController(Vector3f(0.0f, kStandingY, 0.0f));
        ASSERT_NE(nullptr, controller);
        // 60 moves of 0.05 cover 3 units, so an unhindered walk ends at x = 3, one unit past the
        // obstacle's start.
        const uint32_t flags = Walk(*controller, 60);
        const Vector3f end = controller->GetPosition();
        if (c.passes)
        {
            EXPECT_NEAR(3.0f, end.x, 0.05f);
            const float groundHeight =
                c.stepHeight > 0.0f ? c.stepHeight : (end.x - 2.0f) * std::tan(c.rampDegrees / 180.0f * 3.1415927f);
            // The upper margin is wider because a round bottom rests higher on a slope: at 40° its
            // centre is 0.38 / cos 40° ≈ 0.50 above the surface instead of 0.38, about 0.12 more.
            EXPECT_GT(end.y, kStandingY + groundHeight - 0.15f);
            EXPECT_LT(end.y, kStandingY + groundHeight + 0.25f);
            EXPECT_TRUE((flags & kPhysicsControllerCollisionDown) != 0);
        }
        else
        {
            // A step stops the capsule's side; a ramp's foot lets its rounded bottom in a little.
            EXPECT_LT(end.x, c.stepHeight > 0.0f ? 2.0f - kRadius + 0.05f : 1.9f);
            // A blocked capsule must not have crept upwards either.
            EXPECT_NEAR(kStandingY, end.y, 0.05f);
        }
    }
}

TEST_F(PhysicsCapsuleControllerTest, WallStopsTheMoveWithTheSidesFlagAndGroundSetsBelow)
{
    world->AddGround();
    AddStaticBox(Vector3f(2.5f, 2.0f, 0.0f), Vector3f(0.5f, 2.0f, 2.0f));
    PhysicsCapsuleController* controller = MakeController(Vector3f(0.0f, kStandingY, 0.0f));
    ASSERT_NE(nullptr, controller);
    // The whole value is compared, so a straight push into the ground must not set the sides flag
    // as well.
    EXPECT_EQ(static_cast<uint32_t>(kPhysicsControllerCollisionDown),
              controller->Move(Vector3f(0.0f, -0.1f, 0.0f), kPhysicsAllGroups, 0.0f));
    // The wall's face is at x = 2 and the free walk would end at 3, so the last move is still
    // pressing against both wall and ground.
    const uint32_t flags = Walk(*controller, 60);
    EXPECT_EQ(static_cast<uint32_t>(kPhysicsControllerCollisionSides | kPhysicsControllerCollisionDown), flags);
    // 2 − 0.3 − 0.08 = 1.62: the skin is kept in front of the radius.
    EXPECT_NEAR(2.0f - kRadius - kSkin, controller->GetPosition().x, 0.03f);
    EXPECT_NEAR(kStandingY, controller->GetPosition().y, 0.03f);
}

// Walked into a wall's face, or head-on into a box's upright edge, the capsule rests at its skin
// width from the true face or edge, within 1 mm.
TEST_F(PhysicsCapsuleControllerTest, RestsAtItsSkinWidthFromFacesAndEdges)
{
    struct Case
    {
        const char* name;
        float turnDegrees; // about Y; 45: an edge at x = 2 points at the capsule
    };
    const Case cases[] = {{"face", 0.0f}, {"edge", 45.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewWorld();
        world->AddGround();
        const float half = c.turnDegrees / 360.0f * 3.1415927f;
        // Half a unit deep: its near face or edge is at x = 2.
        const float reach = c.turnDegrees > 0.0f ? 0.5f * std::sqrt(2.0f) : 0.5f;
        // Turned by 45°, the box reaches half its diagonal, 0.707, towards the capsule, so its
        // centre moves back to x = 2.707 to keep the edge at 2.
        PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 2.0f, 0.5f));
        PhysicsActorDesc actor;
        actor.globalPose = PhysicsPose(Vector3f(2.0f + reach, 2.0f, 0.0f),
                                       Quaternionf(0.0f, std::sin(half), 0.0f, std::cos(half)));
        actor.shapes.push_back(&shape);
        ASSERT_NE(world->scene->CreateActor(actor), nullptr);
        PhysicsCapsuleController* controller = MakeController(Vector3f(0.0f, kStandingY, 0.0f));
        ASSERT_NE(nullptr, controller);
        Walk(*controller, 60);
        EXPECT_NEAR(2.0f - kRadius - kSkin, controller->GetPosition().x, 1e-3f);
        // Meeting the edge head-on must not let the capsule slip round to one side.
        EXPECT_NEAR(0.0f, controller->GetPosition().z, 1e-3f);
        EXPECT_NEAR(kStandingY, controller->GetPosition().y, 1e-3f);
    }
}

TEST_F(PhysicsCapsuleControllerTest, EachTouchedShapeIsReportedOnceAndOtherControllersOnlyAsControllers)
{
    PhysicsActor* ground = world->AddGround();
    // The wall's face is at x = 0.5 and the capsule's side at 0.3, so the push of 1 along x is
    // blocked early and the rest of the move slides.
    PhysicsActor* wall = AddStaticBox(Vector3f(1.0f, 2.0f, 0.0f), Vector3f(0.5f, 2.0f, 2.0f));
    PhysicsCapsuleController* controller = MakeController(Vector3f(0.0f, kStandingY, 0.0f));
    PhysicsCapsuleController* other = MakeController(Vector3f(0.0f, kStandingY, -1.0f));
    ASSERT_NE(nullptr, controller);
    ASSERT_NE(nullptr, other);

    // Into the wall and down onto the ground, sliding along the wall for several sweeps.
    controller->Move(Vector3f(1.0f, -0.2f, 0.3f), kPhysicsAllGroups, 0.0f);
    // The wall is met before the ground, and sliding on along it must not add a second entry.
    ASSERT_EQ(2u, report.shapes.size());
    EXPECT_EQ(wall->GetShapes()[0], report.shapes[0]);
    EXPECT_EQ(ground->GetShapes()[0], report.shapes[1]);
    EXPECT_TRUE(report.controllers.empty());

    // Cleared so that the checks below see only the second controller's move.
    report.shapes.clear();
    other->Move(Vector3f(0.0f, 0.0f, 1.0f), kPhysicsAllGroups, 0.0f);
    ASSERT_EQ(1u, report.controllers.size());
    EXPECT_EQ(controller, report.controllers[0]);
    // The controller that was hit has an actor in the scene too, but its shape must not also
    // arrive as a shape hit.
    EXPECT_TRUE(report.shapes.empty());
}

TEST_F(PhysicsCapsuleControllerTest, NonFiniteOrTooShortMotionMovesNothingAndReportsNothing)
{
    world->AddGround();
    PhysicsCapsuleController* controller = MakeController(Vector3f(0.0f, kStandingY, 0.0f));
    ASSERT_NE(nullptr, controller);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The last motion mixes infinities of opposite sign, whose sum is NaN.
    const Vector3f motions[] = {Vector3f(nan, -1.0f, 0.0f), Vector3f(0.0f, -inf, 0.0f), Vector3f(inf, 0.0f, -inf)};
    for (const Vector3f& motion : motions)
    {
        // No flags come back although the capsule stands on the ground: the motion is refused
        // before it can touch anything.
        EXPECT_EQ(0u, controller->Move(motion, kPhysicsAllGroups, 0.0f));
        EXPECT_EQ(Vector3f(0.0f, kStandingY, 0.0f), controller->GetPosition());
    }
    // The last argument is the shortest motion acted on: 0.01 is below 0.05, so the move is
    // dropped.
    EXPECT_EQ(0u, controller->Move(Vector3f(0.0f, -0.01f, 0.0f), kPhysicsAllGroups, 0.05f));
    EXPECT_EQ(Vector3f(0.0f, kStandingY, 0.0f), controller->GetPosition());
    EXPECT_TRUE(report.shapes.empty());
}

TEST_F(PhysicsCapsuleControllerTest, GroupsOutsideTheActiveMaskArePassedThrough)
{
    world->AddGround(5);
    PhysicsCapsuleController* controller = MakeController(Vector3f(0.0f, kStandingY, 0.0f));
    ASSERT_NE(nullptr, controller);
    // Each bit of the mask admits one group. With bit 5 cleared the ground in group 5 is ignored,
    // and the capsule sinks the full 0.5 with no flag set.
    EXPECT_EQ(0u, controller->Move(Vector3f(0.0f, -0.5f, 0.0f), ~(1u << 5), 0.0f));
    EXPECT_NEAR(kStandingY - 0.5f, controller->GetPosition().y, 1e-5f);
}

TEST_F(PhysicsCapsuleControllerTest, FilteredPositionEasesOntoAStepAndTheActorFollows)
{
    world->AddGround();
    // The step starts at x = 1 and is 0.25 high, within the step offset of 0.3, so a single move
    // climbs it.
    AddStaticBox(Vector3f(2.0f, 0.125f, 0.0f), Vector3f(1.0f, 0.125f, 2.0f));
    PhysicsCapsuleController* controller = MakeController(Vector3f(0.6f, kStandingY, 0.0f));
    ASSERT_NE(nullptr, controller);
    controller->Move(Vector3f(0.5f, -0.05f, 0.0f), kPhysicsAllGroups, 0.0f);
    // Without the climb there would be no jump in height to smooth, so the test stops here if it
    // fails.
    ASSERT_NEAR(kStandingY + 0.25f, controller->GetPosition().y, 0.02f);
    manager.UpdateControllers();
    const float first = controller->GetFilteredPosition().y;
    // After one update the filtered height lies strictly between the old 1.08 and the new 1.33.
    EXPECT_GT(first, kStandingY + 0.01f);
    EXPECT_LT(first, controller->GetPosition().y - 0.01f);
    for (int i = 0; i < 20; ++i)
        manager.UpdateControllers();
    // Exact equality: the filter has to arrive at the position, not merely keep approaching it.
    EXPECT_EQ(controller->GetPosition(), controller->GetFilteredPosition());
    // The actor's position is compared only after the world has stepped.
    world->Step();
    EXPECT_NEAR(controller->GetPosition().x, controller->GetActor()->GetGlobalPosition().x, 1e-4f);
}

TEST_F(PhysicsCapsuleControllerTest, RefusedDescriptorsMakeNoController)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        float radius, height, slope, skin, step;
    };
    // Each row spoils one value and keeps the others acceptable, so a refusal points to that
    // value. The slope is a cosine, which cannot exceed 1.
    const Case cases[] = {
        {"radius 0", 0.0f, 1.0f, 0.5f, 0.1f, 0.3f},   {"negative height", 0.3f, -1.0f, 0.5f, 0.1f, 0.3f},
        {"slope above 1", 0.3f, 1.0f, 1.5f, 0.1f, 0.3f}, {"nan skin", 0.3f, 1.0f, 0.5f, nan, 0.3f},
        {"negative step", 0.3f, 1.0f, 0.5f, 0.1f, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsCapsuleControllerDesc desc;
        desc.radius = c.radius;
        desc.height = c.height;
        desc.slopeLimit = c.slope;
        desc.skinWidth = c.skin;
        desc.stepOffset = c.step;
        EXPECT_FALSE(desc.IsValid());
        // CreateController must refuse the descriptor by itself, without relying on the caller to
        // ask IsValid first.
        EXPECT_EQ(nullptr, manager.CreateController(*world->scene, desc));
    }
    // A refusal leaves nothing behind, neither an entry in the manager nor an actor in the scene.
    EXPECT_EQ(0u, manager.GetControllerCount());
    EXPECT_EQ(0u, world->scene->GetActorCount());
}
} // namespace
