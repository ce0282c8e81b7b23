/*
 * Checks a body's life within its scene: falling and settling, loading old stored data, leaving
 * and rejoining the scene, following its transform and writing its pose back to it. A step moves
 * the actors first, and then the pose of each moved body goes to its transform, parents before
 * children. In the other direction a moved transform sends a message that carries the pose to the
 * actor. The last fixture puts its own functions in that message path and counts the calls in
 * globals, which have to be cleared before each measurement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// A body as version 1 stored it: one flag for all three rotation freezes.
struct StoredRigidbodyV1
{
    // The type is named like the real component, so that its data can be read back into one.
    static const char* GetTypeString() { return "Rigidbody"; }
    PPtr<GameObject> gameObject;
    // A test that changes nothing gets a 2 kg body with all rotations frozen; tests that need
    // something else overwrite single fields before reading.
    float mass = 2.0f, drag = 0.0f, angularDrag = 0.05f;
    bool useGravity = true, isKinematic = false;
    uint8_t interpolate = 0;
    bool freezeRotation = true;
    int32_t collisionDetection = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version number marks the data as the old layout, in which one flag has to be turned
        // into three freeze bits.
        transfer.SetFieldVersion(1);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(mass, "m_Mass");
        transfer.Transfer(drag, "m_Drag");
        transfer.Transfer(angularDrag, "m_AngularDrag");
        transfer.Transfer(useGravity, "m_UseGravity");
        transfer.Transfer(isKinematic, "m_IsKinematic");
        transfer.Transfer(interpolate, "m_Interpolate");
        // Three one-byte fields come before this point, so the stream is padded here; the order of
        // the fields and this padding are both part of the stored layout.
        transfer.AlignStream();
        transfer.Transfer(freezeRotation, "m_FreezeRotation");
        transfer.Transfer(collisionDetection, "m_CollisionDetection");
    }
};

using RigidbodyTest = DynamicsTest;

float HeightOf(GameObject& object)
{
    return object.QueryComponent<Transform>()->GetPosition().y;
}

// The box is 2 high, so its centre rests 1 above the floor. After the first 10 steps it is still
// in the air, which shows that it falls rather than being placed on the floor.
TEST_F(RigidbodyTest, BoxDroppedOnAPlaneSettlesAtHalfItsHeight)
{
    MakeFloor();
    GameObject& box = MakeFallingBox("box", Vector3f(0.0f, 3.0f, 0.0f), Vector3f(1.0f, 2.0f, 1.0f));
    Step(10);
    EXPECT_LT(HeightOf(box), 3.0f) << "it falls";
    Step(240);
    EXPECT_NEAR(1.0f, HeightOf(box), 0.05f);
}

// With no solid shape to work from, mass comes from the stored value, inertia is 1 about each axis
// and the centre of mass stays at the body's origin.
TEST_F(RigidbodyTest, WithoutCollidersMassIsTheStoredMassAndTriggersChangeNothing)
{
    GameObject& object = MakeGameObject("body", Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody& body = Add<Rigidbody>(object);
    StoredRigidbodyV1 stored;
    stored.gameObject = &object;
    stored.mass = 3.0f;
    stored.freezeRotation = false;
    // The stored values are read before activation, so the actor is created with the 3 kg instead
    // of being changed afterwards.
    SafeReadStored(body, stored);
    object.Activate();
    EXPECT_FLOAT_EQ(3.0f, body.GetMass());
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), body.GetInertiaTensor());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetCenterOfMass());

    // The trigger sits 3 units to the side, so if it counted as a shape the centre of mass would
    // shift along x.
    GameObject& child = MakeGameObject("trigger", Vector3f(3.0f, 0.0f, 0.0f));
    child.QueryComponent<Transform>()->SetParent(object.QueryComponent<Transform>());
    BoxCollider& trigger = Add<BoxCollider>(child);
    trigger.SetIsTrigger(true);
    child.Activate();
    // The trigger must really belong to the body, otherwise the unchanged values below would prove
    // nothing.
    ASSERT_EQ(&body, trigger.GetAttachedRigidbody());
    EXPECT_FLOAT_EQ(3.0f, body.GetMass());
    EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), body.GetInertiaTensor());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetCenterOfMass());
}

// The three rotation bits together are 0x70. They are checked first on the body after loading and
// then on the actor that activation creates from it.
TEST_F(RigidbodyTest, VersionOneFreezeRotationBecomesTheThreeRotationFreezes)
{
    GameObject& object = MakeGameObject("body", Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody& body = Add<Rigidbody>(object);
    StoredRigidbodyV1 stored;
    stored.gameObject = &object;
    SafeReadStored(body, stored);
    EXPECT_EQ(0x70, body.GetConstraints());
    object.Activate();
    ASSERT_NE(nullptr, body.GetActor());
    EXPECT_EQ(0x70u, body.GetActor()->GetBodyFlags() & kPhysicsBodyFrozen);
}

TEST_F(RigidbodyTest, ReactivationKeepsTheVelocityAndTakesTheTransformsPose)
{
    GameObject& box = MakeFallingBox("box", Vector3f(0.0f, 10.0f, 0.0f));
    Rigidbody* body = box.QueryComponent<Rigidbody>();
    // Without gravity the velocity stays at exactly 2 along x, so a change after reactivation can
    // only come from leaving and rejoining the scene.
    body->SetUseGravity(false);
    body->SetVelocity(Vector3f(2.0f, 0.0f, 0.0f));
    Step(1);
    box.Deactivate(0);
    EXPECT_FALSE(body->IsInMainScene());
    // The transform is moved while the body is out of the scene. On return it decides the pose, so
    // the distance covered in the earlier step is dropped, while the velocity carries over.
    box.QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 20.0f, 0.0f));
    Step(5);
    box.Activate();
    EXPECT_TRUE(body->IsInMainScene());
    EXPECT_NEAR(2.0f, body->GetVelocity().x, 1e-4f);
    EXPECT_EQ(Vector3f(0.0f, 20.0f, 0.0f), body->GetActor()->GetGlobalPosition());
    // The collider's shape has to come back with the actor and be attached to the same body again.
    ASSERT_NE(nullptr, box.QueryComponent<BoxCollider>()->GetShapeIfExists());
    EXPECT_EQ(body, box.QueryComponent<BoxCollider>()->GetAttachedRigidbody());
}

// A step writes back only the bodies it moved: a floating awake body the step left in place is
// not written (a pose set behind the messages' back stays), a falling one is; once its transform
// is moved by a script, the body is written again where the script put it.
TEST_F(RigidbodyTest, OnlyBodiesTheStepMovedAreWrittenBack)
{
    GameObject& falling = MakeFallingBox("falling", Vector3f(0.0f, 10.0f, 0.0f));
    GameObject& floating = MakeFallingBox("floating", Vector3f(5.0f, 10.0f, 0.0f));
    Rigidbody* floatingBody = floating.QueryComponent<Rigidbody>();
    floatingBody->SetUseGravity(false);
    Step(2);
    // A sleeping body might be passed over just for being asleep. The floating one must be awake,
    // so that only its lack of movement can explain why it is not written.
    ASSERT_FALSE(floatingBody->IsSleeping());
    const Quaternionf identity = Quaternionf::identity();
    Transform* fallingTransform = falling.QueryComponent<Transform>();
    Transform* floatingTransform = floating.QueryComponent<Transform>();
    // The silent setter sends no message, so neither actor learns of the 50. A transform that
    // still shows 50 after the step was therefore not written.
    fallingTransform->SetPositionAndRotationSilently(Vector3f(0.0f, 50.0f, 0.0f), identity);
    floatingTransform->SetPositionAndRotationSilently(Vector3f(5.0f, 50.0f, 0.0f), identity);
    Step(1);
    EXPECT_LT(fallingTransform->GetPosition().y, 10.0f);
    EXPECT_EQ(Vector3f(5.0f, 50.0f, 0.0f), floatingTransform->GetPosition());

    // The ordinary setter does send the message, so the actor takes on the new position.
    floatingTransform->SetPosition(Vector3f(5.0f, 20.0f, 0.0f));
    Step(1);
    EXPECT_EQ(Vector3f(5.0f, 20.0f, 0.0f), floatingBody->GetActor()->GetGlobalPosition());
    EXPECT_EQ(Vector3f(5.0f, 20.0f, 0.0f), floatingTransform->GetPosition());
}

// For a kinematic body the transform leads: each change reaches the actor, and the step must leave
// the transform exactly as it was set.
TEST_F(RigidbodyTest, KinematicBodyFollowsItsTransformAndIsNotWrittenBack)
{
    GameObject& box = MakeGameObject("lift", Vector3f(0.0f, 1.0f, 0.0f));
    Add<BoxCollider>(box);
    Rigidbody& body = Add<Rigidbody>(box);
    body.SetIsKinematic(true);
    box.Activate();
    Transform* transform = box.QueryComponent<Transform>();
    for (int i = 1; i <= 5; ++i)
    {
        transform->SetPosition(Vector3f(0.0f, 1.0f + 0.1f * i, 0.0f));
        Step(1);
        EXPECT_FLOAT_EQ(1.0f + 0.1f * i, transform->GetPosition().y);
        EXPECT_NEAR(1.0f + 0.1f * i, body.GetActor()->GetGlobalPosition().y, 1e-5f);
    }
}

TEST_F(RigidbodyTest, BodyOfAGameObjectThatHandlesCollisionStayJoinsGroupTwo)
{
    // The recorder's mask decides the group: none gives 0, 0x2 gives 1 and 0x1 gives 2.
    const struct
    {
        int mask;
        uint16_t group;
    } cases[] = {{0, 0}, {0x2, 1}, {0x1, 2}};
    for (const auto& c : cases)
    {
        GameObject& object = MakeGameObject("body", Vector3f(0.0f, 0.0f, 0.0f));
        Add<BoxCollider>(object);
        Rigidbody& body = Add<Rigidbody>(object);
        // The recorder is added before activation, so it is already there when the actor is
        // created and given its group. No step runs, so the bodies gathering at the origin do not
        // matter.
        AddRecorder(object, "body", c.mask);
        object.Activate();
        EXPECT_EQ(c.group, body.GetActor()->GetGroup()) << "mask " << c.mask;
    }
}

// A chain of bodies 70 deep: the deepest logs the depth error once it is ordered, and still falls;
// each child's pose is written after its parent's.
TEST_F(RigidbodyTest, BodyDeeperThanTheBucketsLogsAndStillMoves)
{
    GameObject* parent = nullptr;
    GameObject* deepest = nullptr;
    // The loop counts from 0 to 70, which makes 71 links and gives the last one 70 ancestors.
    for (int depth = 0; depth <= 70; ++depth)
    {
        GameObject& object = MakeGameObject("link", Vector3f(0.0f, 10.0f, 0.0f));
        if (parent != nullptr)
            object.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        parent = &object;
        deepest = &object;
    }
    // Only the last link gets a collider and a body; the others exist just to add depth.
    Add<SphereCollider>(*deepest);
    Add<Rigidbody>(*deepest);
    // Activation climbs from the last link to the root, where the parent is null and the loop
    // ends.
    for (GameObject* object = deepest; object != nullptr;)
    {
        object->Activate();
        Transform* up = object->QueryComponent<Transform>()->GetParent();
        object = up != nullptr ? up->GetGameObjectPtr() : nullptr;
    }
    EXPECT_TRUE(m_Log.Contains("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange"));
    Step(10);
    EXPECT_LT(HeightOf(*deepest), 10.0f);
}

// If the child were written first, the parent's own write would then drag it down with the falling
// box. Staying at 10 while the parent drops shows the order is right.
TEST_F(RigidbodyTest, ChildBodyIsWrittenAfterItsParent)
{
    GameObject& parent = MakeFallingBox("parent", Vector3f(0.0f, 10.0f, 0.0f));
    GameObject& child = MakeGameObject("child", Vector3f(5.0f, 10.0f, 0.0f));
    child.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
    Add<BoxCollider>(child);
    Rigidbody& childBody = Add<Rigidbody>(child);
    child.Activate();
    childBody.SetUseGravity(false);
    Step(10);
    // The parent fell; the child, weightless, stays where its own body is.
    EXPECT_LT(HeightOf(parent), 9.9f);
    EXPECT_NEAR(10.0f, HeightOf(child), 1e-3f);
}

// Stored values the scene refuses leave the body without an actor: it answers neutral values,
// ignores what it is told and its colliders say why.
TEST_F(RigidbodyTest, BodyWhoseActorWasRefusedIsInert)
{
    GameObject& object = MakeGameObject("body", Vector3f(0.0f, 4.0f, 0.0f));
    Add<BoxCollider>(object);
    // Read before it joins its game object, as a level's loader reads it.
    Rigidbody& body = *static_cast<Rigidbody*>(Create(ClassID::Rigidbody));
    body.ResetToDefaults();
    StoredRigidbodyV1 stored;
    stored.gameObject = &object;
    // A mass that is not a number makes the scene refuse the actor, which is the failure this test
    // needs.
    stored.mass = std::numeric_limits<float>::quiet_NaN();
    SafeReadStored(body, stored);
    object.AddComponentInternal(&body);
    object.Activate();
    EXPECT_EQ(nullptr, body.GetActor());
    EXPECT_TRUE(m_Log.Contains(
        "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?"));
    EXPECT_EQ(0.0f, body.GetMass());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetVelocity());
    // Each of these calls normally reaches an actor. They must all get by without one, as must the
    // steps and the interpolation that follow.
    body.SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    body.SetUseGravity(false);
    body.SetIsKinematic(true);
    body.SetCollisionDetectionMode(1);
    body.SetInterpolation(1);
    body.ResetToDefaults();
    Step(3);
    m_Manager->Interpolate();
    // With no actor there is no pose to write back, so the transform keeps its starting height of
    // 4.
    EXPECT_EQ(Vector3f(0.0f, 4.0f, 0.0f), object.QueryComponent<Transform>()->GetPosition());
}
} // namespace

namespace
{
// Every "OnTransformChanged" a body's Rigidbody heard, counted on its way to the Rigidbody's own
// handler; and what recorders (listeners of another class) saw when they heard one.
int g_BodyTransformMessages = 0;
// One message as a listener heard it: the position is read during the call, which shows whether
// the pose was already written when the message went out.
struct HeardPose
{
    std::string label;
    int mask;
    Vector3f position;
};
// The callbacks are plain functions with no room for a pointer to the test, so the results are
// shared through globals.
std::vector<HeardPose> g_HeardPoses;

// This is the function registered for the Rigidbody class, so it has to pass the message on
// itself; without that the body would no longer follow its transform.
void CountBodyTransformMessage(Object* receiver, int, const MessageArgument& argument)
{
    ++g_BodyTransformMessages;
    static_cast<Rigidbody*>(receiver)->TransformChanged(argument.GetInt());
}

// The cast holds because this function is registered only for the recorder's class.
void RecordTransformChange(Object* receiver, int, const MessageArgument& argument)
{
    ContactRecorder* recorder = static_cast<ContactRecorder*>(receiver);
    Transform* transform = recorder->GetGameObjectPtr()->QueryComponent<Transform>();
    g_HeardPoses.push_back(HeardPose{recorder->label, argument.GetInt(), transform->GetPosition()});
}

class RigidbodyWriteBackMessageTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        GameObject::RegisterMessageCallback(ClassID::Rigidbody, kTransformChanged, &CountBodyTransformMessage,
                                            MessageArgument::kIntParameter);
        GameObject::RegisterMessageCallback(ContactRecorder::kClassID, kTransformChanged, &RecordTransformChange,
                                            MessageArgument::kIntParameter);
        // The tables are built after both registrations, so that the two callbacks are part of
        // them.
        GetMessageHandler().BuildMessageTables();
        g_BodyTransformMessages = 0;
        g_HeardPoses.clear();
    }
};
} // namespace

// A falling box whose transform only its own physics hears is written back without a message;
// a listener of another class on the box or on a child, also one added while it falls, hears one
// message a step with the pose already written. Either way the transform shows the body's pose.
TEST_F(RigidbodyWriteBackMessageTest, WriteBackSendsTheTransformMessageOnlyWhenOthersListen)
{
    enum Listener
    {
        kNone,
        kOnTheBox,
        kOnAChild,
        kAddedAfterTwoSteps
    };
    const struct
    {
        const char* name;
        Listener listener;
        // The expected counts follow from one message a step: a listener present from the start
        // gives 5, and one added after two steps gives 5 − 2 = 3. With no outside listener the
        // body hears nothing either.
        int bodyMessages; // of 5 steps
        int heard;
    } cases[] = {
        {"only physics listens", kNone, 0, 0},
        {"a component on the box", kOnTheBox, 5, 5},
        {"a component on a child", kOnAChild, 5, 5},
        {"a component added while falling", kAddedAfterTwoSteps, 3, 3},
    };
    for (const auto& c : cases)
    {
        GameObject& box = MakeGameObject(c.name, Vector3f(0.0f, 10.0f, 0.0f));
        Add<BoxCollider>(box);
        Rigidbody& body = Add<Rigidbody>(box);
        Transform* transform = box.QueryComponent<Transform>();
        if (c.listener == kOnTheBox)
            AddRecorder(box, "box", 0);
        if (c.listener == kOnAChild)
        {
            GameObject& child = MakeGameObject("child", Vector3f(0.0f, 11.0f, 0.0f));
            AddRecorder(child, "child", 0);
            child.Activate();
            child.QueryComponent<Transform>()->SetParent(transform);
        }
        box.Activate();
        // Setting up the box may already have sent messages, and the previous case ended with a
        // scripted move that the body heard, so counting starts afresh here.
        g_BodyTransformMessages = 0;
        g_HeardPoses.clear();
        for (int step = 0; step < 5; ++step)
        {
            // The recorder joins before the third step and hears steps 2, 3 and 4, counted from 0.
            if (c.listener == kAddedAfterTwoSteps && step == 2)
                AddRecorder(box, "box", 0);
            Step(1);
            EXPECT_EQ(body.GetActor()->GetGlobalPosition(), transform->GetPosition()) << c.name;
            // Row 1, column 3 of the matrix is the height, so this shows that the matrix was
            // brought up to date too, even when no message was sent.
            EXPECT_EQ(body.GetActor()->GetGlobalPosition().y, transform->GetLocalToWorldMatrix().Get(1, 3)) << c.name;
        }
        // Had the box not moved, the pose comparisons above would hold without any write-back.
        EXPECT_LT(transform->GetPosition().y, 10.0f) << c.name;
        EXPECT_EQ(c.bodyMessages, g_BodyTransformMessages) << c.name;
        ASSERT_EQ(static_cast<size_t>(c.heard), g_HeardPoses.size()) << c.name;
        // A write-back reports position and rotation as changed together, even though this box
        // only falls.
        for (const HeardPose& heard : g_HeardPoses)
            EXPECT_EQ(kPositionChanged | kRotationChanged, heard.mask) << c.name;
        // Only a recorder on the box itself reads the box's transform. The one on the child reads
        // the child's, so its positions cannot be compared here.
        if (c.listener == kOnTheBox)
        {
            EXPECT_EQ(transform->GetPosition(), g_HeardPoses.back().position) << c.name;
        }
        // A script moving the transform is still heard by the body.
        transform->SetPosition(Vector3f(20.0f, 10.0f, 0.0f));
        // No step runs after the move, so the message alone must have carried the new position to
        // the actor.
        EXPECT_EQ(Vector3f(20.0f, 10.0f, 0.0f), body.GetActor()->GetGlobalPosition()) << c.name;
        DestroyNow(box);
    }
}
