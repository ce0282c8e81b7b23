/*
 * Drives character controllers through moves, simple moves, teleports, loading and shut-down, and
 * checks where they end, what they touched and which flags they report. The fixture builds box
 * obstacles and characters in a physics scene; time advances only when a test or its frame helper
 * updates the time manager, and the controllers' update follows the move. Hits come back through a
 * recorder on the character's game object, by way of a converter installed for each test. Settings
 * that shape the native controller are made before the game object is activated, because
 * activation creates it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "External/PhysicsSDK/PhysicsCapsuleController.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// A controller as version 1 stored it: the same fields, before slopes were capped at 45°.
struct StoredCharacterControllerV1
{
    static const char* GetTypeString() { return "CharacterController"; }
    PPtr<GameObject> gameObject;
    float height = 2.0f, radius = 0.3f, slopeLimit = 45.0f, stepOffset = 0.3f, skinWidth = 0.08f;
    float minMoveDistance = 0.0f;
    Vector3f center;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Marks the data as the older layout, so the reader converts the slope limit instead of
        // taking it as it stands.
        transfer.SetFieldVersion(1);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.AlignStream();
        transfer.Transfer(height, "m_Height");
        transfer.Transfer(radius, "m_Radius");
        transfer.Transfer(slopeLimit, "m_SlopeLimit");
        transfer.Transfer(stepOffset, "m_StepOffset");
        transfer.Transfer(skinWidth, "m_SkinWidth");
        transfer.Transfer(minMoveDistance, "m_MinMoveDistance");
        transfer.Transfer(center, "m_Center");
    }
};

// Passes the address of the caller's own hit record on as the message argument, so no scripting
// object is needed. Nothing is copied, hence the cast that drops const.
void* PassNativeHit(const ControllerColliderHit& hit)
{
    return const_cast<ControllerColliderHit*>(&hit);
}

const float kStandingY = 1.0f + 0.08f; // a default capsule's centre on a surface at y = 0

class CharacterControllerTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        CharacterController::SetHitRecordConverter(&PassNativeHit);
        // A capture rate of 50 frames a second keeps the time step independent of how fast the
        // test runs.
        m_Time->SetCaptureFramerate(50);
        m_Time->Update();
    }
    void TearDown() override
    {
        // The converter is static and would otherwise stay installed for later tests.
        CharacterController::SetHitRecordConverter(nullptr);
        DynamicsTest::TearDown();
    }

    // The component is added while the object is still inactive, and activation then creates the
    // native controller at the given position. The object is handed out for tests that add a
    // recorder to it or destroy it.
    CharacterController& MakeCharacter(const Vector3f& position, GameObject** outObject = nullptr)
    {
        GameObject& object = MakeGameObject("character", position);
        CharacterController& controller = Add<CharacterController>(object);
        object.Activate();
        if (outObject != nullptr)
            *outObject = &object;
        return controller;
    }
    GameObject& MakeBox(const std::string& name, const Vector3f& centre, const Vector3f& size,
                        float angleDegrees = 0.0f)
    {
        // Half the angle in radians, as a quaternion needs: 50 degrees gives 50 / 360 * pi =
        // 0.436, whose sine and cosine make a rotation about z.
        const float half = angleDegrees / 360.0f * 3.1415927f;
        GameObject& box =
            MakeGameObject(name, centre, Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half)));
        Add<BoxCollider>(box).SetSize(size);
        box.Activate();
        return box;
    }
    // One player-loop frame: time, the script's move, then the controllers' update.
    int Frame(CharacterController& controller, const Vector3f& motion)
    {
        m_Time->Update();
        const int flags = controller.Move(motion);
        m_Manager->UpdateAfterBehaviours();
        return flags;
    }
    static Vector3f PositionOf(CharacterController& controller)
    {
        return controller.GetGameObjectPtr()->QueryComponent<Transform>()->GetPosition();
    }
};

// Only limits above the cap change: 60 loads as 45, while 30 and 45 load as stored.
TEST_F(CharacterControllerTest, VersionOneSlopeLimitsAboveFortyFiveLoadAsFortyFive)
{
    struct Case
    {
        float stored;
        float loaded;
    };
    const Case cases[] = {{60.0f, 45.0f}, {30.0f, 30.0f}, {45.0f, 45.0f}};
    for (const Case& c : cases)
    {
        GameObject& object = MakeGameObject("character", Vector3f(0.0f, 0.0f, 0.0f));
        CharacterController& controller = Add<CharacterController>(object);
        StoredCharacterControllerV1 stored;
        stored.gameObject = &object;
        stored.slopeLimit = c.stored;
        // Differs from the 0.3 that the stored struct starts with, so the check below shows that
        // this value was really read and that the conversion leaves other fields alone.
        stored.stepOffset = 0.25f;
        SafeReadStored(controller, stored);
        EXPECT_FLOAT_EQ(c.loaded, controller.GetSlopeLimit()) << c.stored;
        EXPECT_FLOAT_EQ(0.25f, controller.GetStepOffset());
    }
    // The current version keeps what it stored.
    GameObject& object = MakeGameObject("current", Vector3f(0.0f, 0.0f, 0.0f));
    CharacterController& written = Add<CharacterController>(object);
    written.SetSlopeLimit(60.0f);
    CharacterController& read = Add<CharacterController>(MakeGameObject("read", Vector3f(0.0f, 0.0f, 0.0f)));
    // Reading with the type tree of the written object makes this data of the current version, so
    // 60 passes through without the cap.
    SafeRead(read, TypeTreeOf(written), Write(written));
    EXPECT_FLOAT_EQ(60.0f, read.GetSlopeLimit());
}

// The stored form: the Component part, aligned, then the seven fields; the Collider's own fields
// are not stored.
TEST_F(CharacterControllerTest, StoredFormIsVersionTwoWithoutTheColliderFields)
{
    CharacterController& controller = *static_cast<CharacterController*>(Create(ClassID::CharacterController));
    const TypeTree tree = TypeTreeOf(controller);
    EXPECT_EQ(2, tree.m_Version);
    // Indentation shows nesting, so the parts of the reference and of the vector stand below their
    // owners. The whole list is compared, so a field that is added, dropped, renamed or reordered
    // fails the test.
    const std::vector<std::string> expected = {
        "Base CharacterController 0", "  m_GameObject PPtr<GameObject> 14061", "    m_FileID SInt32 10061",
        "    m_PathID SInt32 10061",  "  m_Height float 800",                  "  m_Radius float 800",
        "  m_SlopeLimit float 800",   "  m_StepOffset float 800",              "  m_SkinWidth float 800",
        "  m_MinMoveDistance float 0", "  m_Center Vector3f 2000",             "    x float 2000",
        "    y float 2000",           "    z float 2000"};
    EXPECT_EQ(expected, Outline(tree));
}

TEST_F(CharacterControllerTest, SlopeLimitAndSizeReachTheControllerAsTheTableSays)
{
    struct Case
    {
        float slopeDegrees;
        float radius;
        float expectedSlope;
        float expectedRadius;
        float expectedHeight;
    };
    // The native limit is the cosine of the angle, never below 0: 60 degrees gives 0.5, and 180
    // gives 0 rather than -1. The native height is only the part between the caps, 2 - 2 * 0.3 =
    // 1.4. It uses the radius as set, so -0.5 gives 2 + 1 = 3 although the radius itself is raised
    // to 0.00001.
    const Case cases[] = {
        {0.0f, 0.3f, 1.0f, 0.3f, 1.4f},
        {60.0f, 0.3f, 0.5f, 0.3f, 1.4f},
        {90.0f, 0.3f, 0.0f, 0.3f, 1.4f},
        {180.0f, 0.3f, 0.0f, 0.3f, 1.4f},
        {270.0f, 0.3f, 0.0f, 0.3f, 1.4f},
        // A negative radius: the smallest radius, and a cylinder longer than the whole height.
        {45.0f, -0.5f, 0.70710677f, 0.00001f, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "slope " << c.slopeDegrees << " radius " << c.radius);
        GameObject& object = MakeGameObject("character", Vector3f(0.0f, 5.0f, 0.0f));
        CharacterController& controller = Add<CharacterController>(object);
        controller.SetSlopeLimit(c.slopeDegrees);
        controller.SetRadius(c.radius);
        object.Activate();
        ASSERT_NE(nullptr, controller.GetController());
        EXPECT_NEAR(c.expectedSlope, controller.GetController()->GetSlopeLimit(), 1e-5f);
        // The tolerance must be finer than the smallest radius, 0.00001, or a radius of 0 would
        // pass as well.
        EXPECT_NEAR(c.expectedRadius, controller.GetController()->GetRadius(), 1e-7f);
        EXPECT_NEAR(c.expectedHeight, controller.GetController()->GetHeight(), 1e-5f);
        DestroyNow(object);
    }
}

// The course: each obstacle met by a controller walking two units along +X with a downward pull,
// step offset 0.3 and slope limit 45°.
TEST_F(CharacterControllerTest, CourseOfStepsRampsAndWallEndsWhereExpected)
{
    MakeFloor();
    struct Case
    {
        const char* name;
        float stepHeight;
        float rampDegrees;
        // The x of the wall's near face; the box is one unit thick, so its centre lies 0.5 further
        // on.
        float wallX;
        float endX;
        // Height of the feet, not of the capsule's centre; the standing height is added when it is
        // compared.
        float endFootY;
        // 0x4 is contact below and 0x1 contact at the sides, so 0x5 is standing while blocked. A
        // negative value leaves the flags unchecked.
        int lastFlags;
    };
    const float tan40 = std::tan(40.0f / 180.0f * 3.1415927f);
    // Step and ramps begin at x = 2. An unhindered walk ends at x = 3, one unit past that edge, so
    // the 40 degree ramp lifts the feet by tan 40 = 0.84. The 0.4 step is higher than the step
    // offset and stops the capsule's centre one radius short, at 2 - 0.3 = 1.7.
    const Case cases[] = {
        {"step 0.3", 0.3f, 0.0f, 0.0f, 3.0f, 0.3f, 0x4},
        // Held at the step's edge: whether its side still touches is the edge's geometry.
        {"step 0.4", 0.4f, 0.0f, 0.0f, 1.7f, 0.0f, -1},
        {"ramp 40", 0.0f, 40.0f, 0.0f, 3.0f, 1.0f * tan40, 0x4},
        {"ramp 50", 0.0f, 50.0f, 0.0f, 1.85f, 0.0f, 0x5},
        {"wall", 0.0f, 0.0f, 2.0f, 2.0f - 0.3f - 0.08f, 0.0f, 0x5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* obstacle = nullptr;
        if (c.stepHeight > 0.0f)
            obstacle = &MakeBox("step", Vector3f(4.0f, c.stepHeight * 0.5f, 0.0f), Vector3f(4.0f, c.stepHeight, 4.0f));
        else if (c.rampDegrees > 0.0f)
        {
            const float angle = c.rampDegrees / 180.0f * 3.1415927f;
            const Vector3f along(std::cos(angle), std::sin(angle), 0.0f);
            const Vector3f normal(-std::sin(angle), std::cos(angle), 0.0f);
            // The centre lies half the length, 3, up the slope and half the thickness, 0.25, below
            // the surface. That puts the lower edge of the top face exactly at (2, 0), level with
            // the floor, so the character meets no lip.
            obstacle = &MakeBox("ramp", Vector3f(2.0f, 0.0f, 0.0f) + along * 3.0f - normal * 0.25f,
                                Vector3f(6.0f, 0.5f, 4.0f), c.rampDegrees);
        }
        else
            obstacle = &MakeBox("wall", Vector3f(c.wallX + 0.5f, 2.0f, 0.0f), Vector3f(1.0f, 4.0f, 4.0f));
        GameObject* object = nullptr;
        CharacterController& controller = MakeCharacter(Vector3f(0.0f, kStandingY, 0.0f), &object);
        int flags = 0;
        // Sixty moves of 0.05 make 3 units along x when nothing blocks. The pull of 0.1 in each
        // move keeps the character on the ground, so the last move can report contact below.
        for (int i = 0; i < 60; ++i)
            flags = Frame(controller, Vector3f(0.05f, -0.1f, 0.0f));
        // Controller updates without a new move; the flags compared below must still be those of
        // the last move.
        for (int i = 0; i < 10; ++i)
            m_Manager->UpdateAfterBehaviours();
        const Vector3f end = PositionOf(controller);
        EXPECT_NEAR(c.endX, end.x, 0.1f);
        EXPECT_NEAR(kStandingY + c.endFootY, end.y, 0.2f);
        if (c.lastFlags >= 0)
        {
            EXPECT_EQ(c.lastFlags, flags);
        }
        EXPECT_EQ(flags, controller.GetCollisionFlags());
        EXPECT_TRUE(controller.IsGrounded());
        // The floor stays, but character and obstacle go, so the next case does not collide with
        // leftovers.
        DestroyNow(*object);
        DestroyNow(*obstacle);
    }
}

TEST_F(CharacterControllerTest, TouchedCollidersAreAnnouncedInOrderOnlyToHandlers)
{
    MakeFloor();
    // The near face is at x = 0.5. The capsule reaches 0.3 + 0.08 = 0.38 from its centre, so a
    // move of 0.5 along x must hit.
    GameObject& wall = MakeBox("wall", Vector3f(1.0f, 2.0f, 0.0f), Vector3f(1.0f, 4.0f, 4.0f));
    GameObject* object = nullptr;
    CharacterController& controller = MakeCharacter(Vector3f(0.0f, kStandingY, 0.0f), &object);

    // Nobody listens: no records wait for a later listener.
    Frame(controller, Vector3f(0.5f, -0.2f, 0.0f));
    EXPECT_TRUE(Heard().empty());

    AddRecorder(*object, "character", 0);
    Frame(controller, Vector3f(0.5f, -0.2f, 0.3f));
    // Exactly two, the wall and then the floor, both from the second frame. Hits of the first
    // frame, when no recorder was attached, must not turn up here.
    ASSERT_EQ(2u, Heard().size());
    EXPECT_EQ("character:OnControllerColliderHit", HeardNames()[0]);
    EXPECT_EQ(wall.QueryComponent<BoxCollider>()->GetInstanceID(), Heard()[0].argumentID);
    // An argument ID of 0 means no collider was passed; it becomes null, so the assertion fails
    // instead of the lookup being dereferenced.
    GameObject* floor = Heard()[1].argumentID != 0
                            ? static_cast<Collider*>(FindObjectByInstanceID(Heard()[1].argumentID))->GetGameObjectPtr()
                            : nullptr;
    ASSERT_NE(nullptr, floor);
    EXPECT_EQ(std::string("floor"), floor->GetName());
}

// A handler may call Move on the controller whose hit it is handling. The inner move announces its
// own hit, and the outer move must then go on with the hits it still has.
TEST_F(CharacterControllerTest, MoveFromInsideAHitHandlerWorksOnItsOwnHits)
{
    MakeFloor();
    GameObject& wall = MakeBox("wall", Vector3f(1.0f, 2.0f, 0.0f), Vector3f(1.0f, 4.0f, 4.0f));
    GameObject* object = nullptr;
    CharacterController& controller = MakeCharacter(Vector3f(0.0f, kStandingY, 0.0f), &object);
    ContactRecorder& recorder = AddRecorder(*object, "character", 0);
    bool nested = false;
    recorder.onMessage = [&](const std::string&)
    {
        // The inner move sends the same message and so enters this handler again. The flag is set
        // before that move, which limits the nesting to one level.
        if (nested)
            return;
        nested = true;
        // Straight down onto the floor: one hit of its own.
        controller.Move(Vector3f(0.0f, -0.3f, 0.0f));
    };
    controller.Move(Vector3f(0.5f, -0.2f, 0.3f));
    // The outer move's wall, the nested move's floor, then the outer move's floor.
    ASSERT_EQ(3u, Heard().size());
    const int wallID = wall.QueryComponent<BoxCollider>()->GetInstanceID();
    EXPECT_EQ(wallID, Heard()[0].argumentID);
    EXPECT_NE(wallID, Heard()[1].argumentID);
    // The inner and the outer move met the same floor collider, so both carry the same ID.
    EXPECT_EQ(Heard()[1].argumentID, Heard()[2].argumentID);
}

TEST_F(CharacterControllerTest, SimpleMoveKeepsTheGroundSpeedInTheAirAndLandingStopsTheFall)
{
    MakeFloor();
    CharacterController& controller = MakeCharacter(Vector3f(0.0f, kStandingY, 0.0f));
    const float dt = m_Time->GetDeltaTime();
    ASSERT_GT(dt, 0.0f);
    m_Time->Update();
    // A small downward move first, because SimpleMove takes a new horizontal speed only when the
    // controller is already on the ground.
    controller.Move(Vector3f(0.0f, -0.1f, 0.0f));
    ASSERT_TRUE(controller.IsGrounded());
    m_Time->Update();
    EXPECT_TRUE(controller.SimpleMove(Vector3f(2.0f, 0.0f, 0.0f)));
    EXPECT_NEAR(2.0f, controller.GetVelocity().x, 0.05f);

    // Lifted off the ground: the new speed is ignored, gravity gathers.
    m_Time->Update();
    // No flags means nothing was touched, so the controller now counts as airborne.
    EXPECT_EQ(0, controller.Move(Vector3f(0.0f, 1.0f, 0.0f)));
    const float gravity = m_Manager->GetGravity().y;
    float expectedVertical = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        m_Time->Update();
        // Gravity adds up frame by frame from 0, so after n frames the speed is n * gravity * time
        // step. The lifting move must not leave a vertical speed of its own.
        expectedVertical += gravity * m_Time->GetDeltaTime();
        EXPECT_FALSE(controller.SimpleMove(Vector3f(-5.0f, 0.0f, 0.0f)));
        EXPECT_NEAR(expectedVertical, controller.GetVerticalSpeed(), 1e-4f);
        // Still the 2 from the last grounded SimpleMove: neither the -5 asked for in the air nor
        // the purely vertical Move in between replaces it.
        EXPECT_NEAR(2.0f, controller.GetVelocity().x, 0.05f);
    }
    bool landed = false;
    // The bound makes a controller that never lands fail at the assertion below instead of looping
    // forever.
    for (int i = 0; i < 100 && !landed; ++i)
    {
        m_Time->Update();
        landed = controller.SimpleMove(Vector3f(-5.0f, 0.0f, 0.0f));
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(0.0f, controller.GetVerticalSpeed());
    EXPECT_NEAR(kStandingY, PositionOf(controller).y, 0.02f);
}

TEST_F(CharacterControllerTest, TeleportingTheTransformMovesTheControllerAndClearsTheVerticalSpeed)
{
    CharacterController& controller = MakeCharacter(Vector3f(0.0f, 10.0f, 0.0f));
    m_Time->Update();
    // With no floor in this test the controller is in the air, so one call is enough to gather a
    // downward speed that the teleport can clear.
    controller.SimpleMove(Vector3f(0.0f, 0.0f, 0.0f));
    ASSERT_LT(controller.GetVerticalSpeed(), 0.0f);
    controller.GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(5.0f, 20.0f, 0.0f));
    // Checked without any update in between: the change of the transform itself must reach the
    // native controller at once.
    EXPECT_EQ(0.0f, controller.GetVerticalSpeed());
    EXPECT_EQ(Vector3f(5.0f, 20.0f, 0.0f), controller.GetController()->GetPosition());
}

TEST_F(CharacterControllerTest, FailedCreationLogsOnceAndMovesAnswerZero)
{
    MakeFloor();
    GameObject& object = MakeGameObject("character", Vector3f(0.0f, kStandingY, 0.0f));
    CharacterController& controller = Add<CharacterController>(object);
    // A negative skin width makes the creation fail. It has to be set before activation, which is
    // when the controller is created.
    controller.SetSkinWidth(-1.0f);
    object.Activate();
    EXPECT_EQ(nullptr, controller.GetController());
    EXPECT_EQ(nullptr, controller.GetShapeIfExists());
    EXPECT_EQ(1u, m_Log.GetEntries().size());
    m_Time->Update();
    EXPECT_EQ(0, controller.Move(Vector3f(0.0f, -1.0f, 0.0f)));
    EXPECT_FALSE(controller.SimpleMove(Vector3f(1.0f, 0.0f, 0.0f)));
    m_Manager->UpdateAfterBehaviours();
    EXPECT_EQ(Vector3f(0.0f, kStandingY, 0.0f), PositionOf(controller));
    // Still one entry: moving and updating a component without a native controller neither logs
    // again nor shifts its transform.
    EXPECT_EQ(1u, m_Log.GetEntries().size());
}

TEST_F(CharacterControllerTest, NonFiniteMotionOrSpeedMovesNothingAndReportsNoFlags)
{
    MakeFloor();
    CharacterController& controller = MakeCharacter(Vector3f(0.0f, kStandingY, 0.0f));
    m_Time->Update();
    // One good move first, so that there is a grounded state which the rejected calls could spoil.
    ASSERT_EQ(0x4, controller.Move(Vector3f(0.0f, -0.1f, 0.0f)));
    const Vector3f before = PositionOf(controller);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(0, controller.Move(Vector3f(nan, 0.0f, 0.0f)));
    EXPECT_EQ(0, controller.Move(Vector3f(0.0f, -inf, 0.0f)));
    EXPECT_FALSE(controller.SimpleMove(Vector3f(inf, 0.0f, 0.0f)));
    // Compared exactly, since a rejected motion must not shift the position even slightly.
    EXPECT_EQ(before, PositionOf(controller));
    // The last good move's ground and speed stand.
    EXPECT_TRUE(controller.SimpleMove(Vector3f(1.0f, 0.0f, 0.0f)));
    // Shows that none of the rejected values was carried over into the velocity.
    EXPECT_TRUE(std::isfinite(controller.GetVelocity().x));
}
// At shut-down the scenes may go before the controllers' clean-up: the live controllers are then
// forgotten without touching the released scene.
TEST_F(CharacterControllerTest, CleanupAfterTheScenesWentForgetsLiveControllers)
{
    CharacterController& controller = MakeCharacter(Vector3f(0.0f, 5.0f, 0.0f));
    ASSERT_NE(nullptr, controller.GetController());
    // The order is the point of the test: the scenes are released first, and only then does the
    // class clean up.
    PhysicsManager::CleanupPhysics();
    CharacterController::CleanupClass();
    EXPECT_EQ(nullptr, controller.GetController());
    EXPECT_EQ(nullptr, controller.GetShapeIfExists());
    EXPECT_EQ(nullptr, CharacterController::GetControllerManager());
    // The component outlives its native controller and answers a move with no flags, as it does
    // after a failed creation.
    EXPECT_EQ(0, controller.Move(Vector3f(0.0f, -1.0f, 0.0f)));
}
} // namespace
