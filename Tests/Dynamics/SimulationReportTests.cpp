#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Dynamics/SimulationReports.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace dynamicstest;

namespace
{
using SimulationReportTest = DynamicsTest;

const int kHandlesStay = 0x1;
const int kHandlesEnterExit = 0x2;

// Consecutive repeats of a name collapse into "name xN".
std::vector<std::string> Collapsed(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    int run = 0;
    for (size_t i = 0; i < names.size(); ++i)
    {
        ++run;
        if (i + 1 < names.size() && names[i + 1] == names[i])
            continue;
        out.push_back(run > 1 ? names[i] + " x" + std::to_string(run) : names[i]);
        run = 0;
    }
    return out;
}

std::vector<std::string> HeardBy(const std::string& label)
{
    std::vector<std::string> names;
    for (const HeardMessage& heard : Heard())
    {
        if (heard.label == label)
            names.push_back(heard.message);
    }
    return names;
}

// A box that falls onto the floor, rests, and is then lifted away by a script-like teleport.
TEST_F(SimulationReportTest, RestingBodyHearsEnterStayEveryStepThenExitInGroupTwoAndNoStaysInGroupOne)
{
    const struct
    {
        int mask;
        bool hearsStay;
    } cases[] = {{kHandlesStay | kHandlesEnterExit, true}, {kHandlesEnterExit, false}};
    for (const auto& c : cases)
    {
        Heard().clear();
        GameObject& floor = MakeFloor();
        GameObject& box = MakeGameObject("box", Vector3f(0.0f, 0.6f, 0.0f));
        Add<BoxCollider>(box);
        Add<Rigidbody>(box);
        AddRecorder(box, "box", c.mask);
        box.Activate();
        Step(30);
        box.QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 10.0f, 0.0f));
        Step(2);
        const std::vector<std::string> heard = Collapsed(HeardBy("box"));
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ("OnCollisionEnter", heard.front()) << "mask " << c.mask;
        EXPECT_EQ("OnCollisionExit", heard.back()) << "mask " << c.mask;
        if (c.hearsStay)
        {
            ASSERT_EQ(3u, heard.size());
            EXPECT_EQ(0u, heard[1].find("OnCollisionStay x")) << heard[1];
            const std::vector<std::string> all = HeardBy("box");
            // Every step from the landing until the body sleeps, 0.4 s later.
            EXPECT_GE(std::count(all.begin(), all.end(), "OnCollisionStay"), 18);
        }
        else
        {
            EXPECT_EQ((std::vector<std::string>{"OnCollisionEnter", "OnCollisionExit"}), heard);
        }
        DestroyNow(box);
        DestroyNow(floor);
    }
}

// Both sides of one contact read one record: the second sees the normals negated, the colliders
// of each point swapped and the relative velocity with the opposite sign.
TEST_F(SimulationReportTest, SecondSideSeesTheContactFromItsOwnSide)
{
    GameObject& lower = MakeGameObject("lower", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider& lowerBox = Add<BoxCollider>(lower);
    Rigidbody& lowerBody = Add<Rigidbody>(lower);
    AddRecorder(lower, "lower", kHandlesEnterExit);
    lower.Activate();
    lowerBody.SetUseGravity(false);
    GameObject& upper = MakeGameObject("upper", Vector3f(0.0f, 1.2f, 0.0f));
    BoxCollider& upperBox = Add<BoxCollider>(upper);
    Rigidbody& upperBody = Add<Rigidbody>(upper);
    AddRecorder(upper, "upper", kHandlesEnterExit);
    upper.Activate();
    upperBody.SetUseGravity(false);
    upperBody.SetVelocity(Vector3f(0.0f, -5.0f, 0.0f));

    for (int i = 0; i < 10 && Heard().size() < 2; ++i)
        Step(1);
    ASSERT_EQ(2u, Heard().size());
    const HeardMessage& first = Heard()[0];
    const HeardMessage& second = Heard()[1];
    EXPECT_EQ("OnCollisionEnter", first.message);
    EXPECT_EQ("OnCollisionEnter", second.message);
    EXPECT_NE(first.label, second.label);
    EXPECT_EQ(first.relativeVelocity, -second.relativeVelocity);
    ASSERT_FALSE(first.contacts.empty());
    ASSERT_EQ(first.contacts.size(), second.contacts.size());
    for (size_t i = 0; i < first.contacts.size(); ++i)
    {
        EXPECT_EQ(first.contacts[i].point, second.contacts[i].point);
        EXPECT_EQ(first.contacts[i].normal, -second.contacts[i].normal);
        EXPECT_EQ(first.contacts[i].thisCollider, second.contacts[i].otherCollider);
        EXPECT_EQ(first.contacts[i].otherCollider, second.contacts[i].thisCollider);
    }
    // Each side names the other's collider and body; the falling box sees the other come up.
    const HeardMessage& upperHeard = first.label == "upper" ? first : second;
    EXPECT_EQ(lowerBox.GetInstanceID(), upperHeard.otherColliderID);
    EXPECT_EQ(lowerBody.GetInstanceID(), upperHeard.otherBodyID);
    EXPECT_EQ(&upperBox, upperHeard.contacts[0].thisCollider);
}

// Colliders on children put their shapes on the parent's body: the body's game object hears the
// collision, and each point names the child collider that touched.
TEST_F(SimulationReportTest, CompoundBodyHearsOnItsOwnGameObjectWithEachPointsCollider)
{
    MakeFloor();
    GameObject& body = MakeGameObject("body", Vector3f(0.0f, 0.8f, 0.0f));
    Add<Rigidbody>(body);
    AddRecorder(body, "body", kHandlesEnterExit);
    GameObject& left = MakeGameObject("left", Vector3f(-1.0f, 0.8f, 0.0f));
    GameObject& right = MakeGameObject("right", Vector3f(1.0f, 2.0f, 0.0f));
    for (GameObject* child : {&left, &right})
    {
        child->QueryComponent<Transform>()->SetParent(body.QueryComponent<Transform>());
        Add<BoxCollider>(*child);
    }
    body.Activate();
    left.Activate();
    right.Activate();
    for (int i = 0; i < 20 && Heard().empty(); ++i)
        Step(1);
    ASSERT_FALSE(Heard().empty());
    const HeardMessage& heard = Heard().front();
    EXPECT_EQ("body", heard.label);
    EXPECT_EQ("OnCollisionEnter", heard.message);
    ASSERT_FALSE(heard.contacts.empty());
    EXPECT_EQ(left.QueryComponent<BoxCollider>(), heard.contacts[0].thisCollider);
    EXPECT_EQ(HeardBy("left").size(), 0u);
}

// The game paused (time scale 0): each frame runs a zero step only. What it finds waits for the
// next fixed step, and a pair's stays of many paused frames do not pile up.
TEST_F(SimulationReportTest, ZeroStepContactsWaitForTheNextFixedStepAndRepeatedStaysCollapse)
{
    MakeFloor();
    GameObject& box = MakeGameObject("box", Vector3f(0.0f, 0.6f, 0.0f));
    Add<BoxCollider>(box);
    Add<Rigidbody>(box);
    AddRecorder(box, "box", kHandlesStay | kHandlesEnterExit);
    box.Activate();
    Step(20);
    Heard().clear();
    for (int frame = 0; frame < 50; ++frame)
        m_Manager->ZeroTimeStep();
    EXPECT_TRUE(Heard().empty()) << "nothing is sent by a zero step";
    EXPECT_EQ(1u, m_Manager->GetSimulationReports().GetCollisionRecords().size());
    Step(1);
    EXPECT_EQ((std::vector<std::string>{"OnCollisionStay", "OnCollisionStay"}), HeardBy("box"));
    EXPECT_TRUE(m_Manager->GetSimulationReports().GetCollisionRecords().empty());
}

// A script destroys the other side from inside the first side's message: the records name objects
// by instance ID, so the destroyed side is skipped instead of being reached through a dangling
// pointer.
TEST_F(SimulationReportTest, SideDestroyedByAnEarlierMessageIsSkipped)
{
    GameObject& lower = MakeGameObject("lower", Vector3f(0.0f, 0.0f, 0.0f));
    Add<BoxCollider>(lower);
    Rigidbody& lowerBody = Add<Rigidbody>(lower);
    ContactRecorder& lowerRecorder = AddRecorder(lower, "lower", kHandlesEnterExit);
    lower.Activate();
    lowerBody.SetUseGravity(false);
    GameObject& upper = MakeGameObject("upper", Vector3f(0.0f, 1.1f, 0.0f));
    Add<BoxCollider>(upper);
    Rigidbody& upperBody = Add<Rigidbody>(upper);
    ContactRecorder& upperRecorder = AddRecorder(upper, "upper", kHandlesEnterExit);
    upper.Activate();
    upperBody.SetUseGravity(false);
    upperBody.SetVelocity(Vector3f(0.0f, -5.0f, 0.0f));

    // Whichever side hears first takes the other's Rigidbody away (destruction of components is
    // allowed to the test; scripts get it deferred).
    GameObject* lowerObject = &lower;
    GameObject* upperObject = &upper;
    auto destroyOther = [](GameObject* other) {
        return [other](const std::string&) {
            SetForbidImmediateDestroy(false);
            DestroyObjectImmediate(other);
            SetForbidImmediateDestroy(true);
        };
    };
    lowerRecorder.onMessage = destroyOther(upperObject);
    upperRecorder.onMessage = destroyOther(lowerObject);
    for (int i = 0; i < 10 && Heard().empty(); ++i)
        Step(1);
    EXPECT_EQ(1u, Heard().size());
}

TEST_F(SimulationReportTest, TriggerTellsBothSidesAndTheBodyHearsForItsChildCollider)
{
    GameObject& zone = MakeGameObject("zone", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider& zoneBox = Add<BoxCollider>(zone);
    zoneBox.SetIsTrigger(true);
    zoneBox.SetSize(Vector3f(4.0f, 1.0f, 4.0f));
    AddRecorder(zone, "zone", 0);
    zone.Activate();

    GameObject& body = MakeGameObject("body", Vector3f(0.0f, 3.0f, 0.0f));
    Add<Rigidbody>(body);
    AddRecorder(body, "body", 0);
    GameObject& child = MakeGameObject("child", Vector3f(0.0f, 3.0f, 0.0f));
    child.QueryComponent<Transform>()->SetParent(body.QueryComponent<Transform>());
    SphereCollider& childSphere = Add<SphereCollider>(child);
    body.Activate();
    child.Activate();
    for (int i = 0; i < 200 && (HeardBy("zone").empty() || HeardBy("zone").back() != "OnTriggerExit"); ++i)
        Step(1);
    const std::vector<std::string> zoneHeard = Collapsed(HeardBy("zone"));
    ASSERT_GE(zoneHeard.size(), 3u);
    EXPECT_EQ("OnTriggerEnter", zoneHeard[0]);
    EXPECT_EQ("OnTriggerExit", zoneHeard.back());
    EXPECT_EQ(0u, zoneHeard[1].find("OnTriggerStay"));
    EXPECT_EQ(zoneHeard, Collapsed(HeardBy("body")));
    for (const HeardMessage& heard : Heard())
    {
        if (heard.label == "zone")
            EXPECT_EQ(childSphere.GetInstanceID(), heard.argumentID);
        else
            EXPECT_EQ(zoneBox.GetInstanceID(), heard.argumentID);
    }
}
} // namespace

namespace
{
// A reader may make and drop a manager of its own (type trees, scratch copies): the manager in
// charge still hears the scene.
TEST_F(SimulationReportTest, ReportsStillArriveAfterAScratchManagerCameAndWent)
{
    MakeFloor();
    GameObject& box = MakeGameObject("box", Vector3f(0.0f, 0.6f, 0.0f));
    Add<BoxCollider>(box);
    Add<Rigidbody>(box);
    AddRecorder(box, "box", kHandlesEnterExit);
    box.Activate();
    DeleteObject(CreateObjectOfClass(ClassID::PhysicsManager));
    Step(20);
    EXPECT_EQ((std::vector<std::string>{"OnCollisionEnter"}), HeardBy("box"));
}
} // namespace

namespace
{
// A sphere dropped onto the floor tells of its impact: the enter record carries the speed it
// landed with, sqrt(2gh), not the little the solver left of it; once it rests, its stay records
// tell of no motion.
TEST_F(SimulationReportTest, LandingReportsTheImpactSpeedAndRestingStaysReportStillness)
{
    const float gravity = 9.81f;
    const float heights[] = {0.5f, 1.25f, 3.0f};
    for (float height : heights)
    {
        Heard().clear();
        GameObject& floor = MakeFloor();
        GameObject& ball = MakeGameObject("ball", Vector3f(0.0f, height + 0.5f, 0.0f));
        Add<SphereCollider>(ball);
        Add<Rigidbody>(ball);
        AddRecorder(ball, "ball", kHandlesStay | kHandlesEnterExit);
        ball.Activate();
        for (int i = 0; i < 200 && Heard().empty(); ++i)
            Step(1);
        ASSERT_FALSE(Heard().empty()) << "height " << height;
        const HeardMessage& enter = Heard().front();
        EXPECT_EQ("OnCollisionEnter", enter.message);
        // The ball sees the floor come up at it.
        const float expected = std::sqrt(2.0f * gravity * height);
        EXPECT_NEAR(expected, enter.relativeVelocity.y, 0.03f * expected) << "height " << height;
        EXPECT_NEAR(0.0f, enter.relativeVelocity.x, 1e-3f);
        EXPECT_NEAR(0.0f, enter.relativeVelocity.z, 1e-3f);

        Step(60);
        ASSERT_EQ("OnCollisionStay", Heard().back().message) << "height " << height;
        EXPECT_LT(std::fabs(Heard().back().relativeVelocity.y), 0.25f) << "height " << height;
        DestroyNow(ball);
        DestroyNow(floor);
    }
}
} // namespace
