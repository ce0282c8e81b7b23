/*
 * Checks the wheel collider from its stored fields to a driven car. Most tests build a body first,
 * hang wheel objects below it and then activate them, since activation is the point at which a
 * collider looks for its body and creates the SDK wheel. They then compare what the collider
 * reports with what the SDK wheel holds, or read the log when no wheel may come into being. The
 * last test lets the simulation run and judges the car by its position, speed and heading.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsWheelShape.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;

namespace
{
// Both messages are counted in m_Log by their text, so a change of wording in the collider has to
// be made here too.
const char* const kNeedsBody = "WheelCollider requires an attached Rigidbody to function.";
const char* const kIllegal =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
const float kPi = 3.1415927f;

// Adds the car and wheel builders to the dynamics fixture, whose log the tests read to tell a
// refused wheel from a built one.
class WheelColliderTest : public DynamicsTest
{
protected:
    // A 100 kg box; its game object holds the body.
    GameObject& MakeBody(const Vector3f& position)
    {
        GameObject& object = MakeGameObject("car", position);
        Add<BoxCollider>(object).SetSize(Vector3f(2.0f, 0.5f, 4.0f));
        Add<Rigidbody>(object).SetMass(100.0f);
        // Activation comes last, after the box and the body have been added and sized, so the car
        // has its actor before a wheel is hung on it.
        object.Activate();
        return object;
    }
    // Places the wheel in the car's space and parents it before activation, because the wheel
    // joins the actor of a body above it. The values set here (radius 0.4, travel 0.3, spring
    // 5000) are the ones the expected numbers of the driving test are worked out from.
    WheelCollider& AddWheel(GameObject& parent, const Vector3f& localPosition)
    {
        Transform* parentTransform = parent.QueryComponent<Transform>();
        GameObject& object = MakeGameObject("wheel", parentTransform->TransformPoint(localPosition));
        object.QueryComponent<Transform>()->SetParent(parentTransform);
        WheelCollider& wheel = Add<WheelCollider>(object);
        wheel.SetRadius(0.4f);
        wheel.SetSuspensionDistance(0.3f);
        wheel.SetSuspensionSpring(JointSpring{5000.0f, 600.0f, 0.0f});
        wheel.SetMass(20.0f);
        object.Activate();
        return wheel;
    }
    Vector3f BodyVelocity(GameObject& car) { return car.QueryComponent<Rigidbody>()->GetVelocity(); }
};

// The stored form: the Component part and the wheel's fields, no alignment, no Collider fields.
TEST_F(WheelColliderTest, StoredFormHoldsTheWheelFieldsInOrder)
{
    WheelCollider& wheel = *static_cast<WheelCollider*>(Create(ClassID::WheelCollider));
    std::vector<std::string> expected = {
        "Base WheelCollider 0", "  m_GameObject PPtr<GameObject> 10061", "    m_FileID SInt32 10061",
        "    m_PathID SInt32 10061", "  m_Center Vector3f 2000", "    x float 2000", "    y float 2000",
        "    z float 2000", "  m_Radius float 800", "  m_SuspensionDistance float 800",
        "  m_SuspensionSpring JointSpring 800", "    spring float 800", "    damper float 800",
        "    targetPosition float 800", "  m_Mass float 800"};
    // Both curves have the same five floats, so their ten field lines and two headings are
    // generated in stored order, forward before sideways.
    for (const char* curve : {"m_ForwardFriction", "m_SidewaysFriction"})
    {
        expected.push_back(std::string("  ") + curve + " WheelFrictionCurve 0");
        for (const char* field :
             {"extremumSlip", "extremumValue", "asymptoteSlip", "asymptoteValue", "stiffnessFactor"})
            expected.push_back(std::string("    ") + field + " float 800");
    }
    EXPECT_EQ(expected, managertransfertest::Outline(managertransfertest::TypeTreeOf(wheel)));
}

// A collider straight from Create carries the construction curves, and ResetToDefaults has to
// overwrite them in both directions. The second half builds a wheel without calling a setter and
// expects it to be accepted.
TEST_F(WheelColliderTest, ResetToDefaultsReplacesTheConstructionCurvesAndMakesAValidWheel)
{
    WheelCollider* fresh = static_cast<WheelCollider*>(Create(ClassID::WheelCollider));
    EXPECT_FLOAT_EQ(0.02f, fresh->GetForwardFriction().extremumValue);
    EXPECT_FLOAT_EQ(0.01f, fresh->GetSidewaysFriction().asymptoteValue);
    EXPECT_FLOAT_EQ(1000000.0f, fresh->GetForwardFriction().stiffnessFactor);
    fresh->ResetToDefaults();
    for (const WheelFrictionCurve& curve : {fresh->GetForwardFriction(), fresh->GetSidewaysFriction()})
    {
        EXPECT_FLOAT_EQ(1.0f, curve.extremumSlip);
        EXPECT_FLOAT_EQ(20000.0f, curve.extremumValue);
        EXPECT_FLOAT_EQ(2.0f, curve.asymptoteSlip);
        EXPECT_FLOAT_EQ(10000.0f, curve.asymptoteValue);
        EXPECT_FLOAT_EQ(1.0f, curve.stiffnessFactor);
    }
    GameObject& car = MakeBody(Vector3f(0.0f, 5.0f, 0.0f));
    GameObject& object = MakeGameObject("wheel", Vector3f(0.0f, 4.7f, 0.0f));
    object.QueryComponent<Transform>()->SetParent(car.QueryComponent<Transform>());
    WheelCollider& wheel = Add<WheelCollider>(object);
    object.Activate();
    ASSERT_NE(nullptr, wheel.GetWheel());
    // The wheel is a shape on the car's actor and not on one of its own, although it sits on a
    // child object.
    EXPECT_EQ(car.QueryComponent<Rigidbody>()->GetActor(), &wheel.GetWheel()->GetActor());
    EXPECT_FLOAT_EQ(1.0f, wheel.GetWheel()->GetRadius());
    EXPECT_FALSE(wheel.GetIsTrigger());
    // An empty log shows that neither the missing body nor illegal parameters were reported on the
    // way.
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(WheelColliderTest, SettersReachTheWheelAsTheTableSays)
{
    GameObject& car = MakeBody(Vector3f(0.0f, 5.0f, 0.0f));
    WheelCollider& wheel = AddWheel(car, Vector3f(0.9f, -0.3f, 1.5f));
    ASSERT_NE(nullptr, wheel.GetWheel());

    // A mass of 0 would have no finite inverse, so the setter raises it to 0.00001. The SDK wheel
    // takes the inverse, 1 / 0.00001 = 100000, and the tolerance of 1 absorbs float rounding.
    wheel.SetMass(0.0f);
    EXPECT_FLOAT_EQ(0.00001f, wheel.GetMass());
    EXPECT_NEAR(100000.0f, wheel.GetWheel()->GetInverseWheelMass(), 1.0f);

    // The collider speaks degrees and the SDK wheel radians: 30 / 180 * pi is about 0.5236. Both
    // sides are read so that a conversion missing in one direction shows up.
    wheel.SetSteerAngle(30.0f);
    EXPECT_NEAR(30.0f, wheel.GetSteerAngle(), 1e-4f);
    EXPECT_NEAR(30.0f / 180.0f * kPi, wheel.GetWheel()->GetSteerAngle(), 1e-6f);

    // Torques live in the wheel only: a rebuild starts from 0.
    wheel.SetMotorTorque(50.0f);
    // Setting the brake leaves the motor torque alone, as the next check of 50 shows.
    wheel.SetBrakeTorque(10.0f);
    EXPECT_FLOAT_EQ(50.0f, wheel.GetMotorTorque());
    wheel.RecreateShape();
    ASSERT_NE(nullptr, wheel.GetWheel());
    EXPECT_EQ(0.0f, wheel.GetMotorTorque());
    EXPECT_EQ(0.0f, wheel.GetBrakeTorque());
    // The steer angle is lost with the old wheel just like the torques, so a caller who rebuilds
    // the shape has to set it again.
    EXPECT_EQ(0.0f, wheel.GetSteerAngle());
}

// The scale's sign must not reach the wheel: with y = -2 the factor is 2, so radius 0.4 becomes
// 0.8 and travel 0.3 becomes 0.6. A signed factor would give negative lengths.
TEST_F(WheelColliderTest, NegativeScaleYDoublesRadiusAndTravel)
{
    GameObject& car = MakeBody(Vector3f(0.0f, 5.0f, 0.0f));
    GameObject& object = MakeGameObject("wheel", Vector3f(0.0f, 4.7f, 0.0f));
    object.QueryComponent<Transform>()->SetParent(car.QueryComponent<Transform>());
    object.QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, -2.0f, 1.0f));
    WheelCollider& wheel = Add<WheelCollider>(object);
    wheel.SetRadius(0.4f);
    wheel.SetSuspensionDistance(0.3f);
    object.Activate();
    ASSERT_NE(nullptr, wheel.GetWheel());
    EXPECT_FLOAT_EQ(0.8f, wheel.GetWheel()->GetRadius());
    EXPECT_FLOAT_EQ(0.6f, wheel.GetWheel()->GetSuspensionTravel());
}

// Activation without a body logs one error and leaves the collider without a wheel. Setters then
// have nowhere to put torque or angle, so the getters answer 0 afterwards instead of the values
// just given.
TEST_F(WheelColliderTest, WithoutABodyEachBuildLogsOnceAndEverythingReadsZero)
{
    GameObject& object = MakeGameObject("wheel", Vector3f(0.0f, 1.0f, 0.0f));
    WheelCollider& wheel = Add<WheelCollider>(object);
    object.Activate();
    EXPECT_EQ(nullptr, wheel.GetWheel());
    EXPECT_EQ(nullptr, wheel.GetShapeIfExists());
    EXPECT_EQ(1, m_Log.CountOf(kNeedsBody));
    EXPECT_TRUE(m_Log.ContainsError(kNeedsBody, wheel.GetInstanceID()));
    wheel.SetMotorTorque(10.0f);
    wheel.SetSteerAngle(30.0f);
    EXPECT_EQ(0.0f, wheel.GetMotorTorque());
    EXPECT_EQ(0.0f, wheel.GetSteerAngle());
    EXPECT_EQ(0.0f, wheel.GetRpm());
    EXPECT_FALSE(wheel.IsGrounded());
    WheelGroundHit hit;
    EXPECT_FALSE(wheel.GetGroundHit(hit));
    // A second attempt to build logs again: the message belongs to the attempt and is not
    // suppressed after the first time.
    wheel.CreateShape(nullptr);
    EXPECT_EQ(2, m_Log.CountOf(kNeedsBody));
}

TEST_F(WheelColliderTest, IllegalCurvesOrSpringsAreReportedAndMakeNoWheel)
{
    struct Case
    {
        const char* name;
        WheelFrictionCurve curve;
        float spring;
    };
    // Each case breaks one rule. The extremum slip must be above 0, the asymptote slip must be
    // greater than the extremum slip (1 against 1 fails), and stiffness may not be negative. The
    // last case pairs a legal curve with a spring of -5, so the spring alone is to blame.
    const Case cases[] = {
        {"extremum slip 0", {0.0f, 1.0f, 2.0f, 1.0f, 1.0f}, 1.0f},
        {"asymptote not past extremum", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1.0f},
        {"negative stiffness", {1.0f, 1.0f, 2.0f, 1.0f, -1.0f}, 1.0f},
        {"negative spring", {1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f}, -5.0f},
    };
    GameObject& car = MakeBody(Vector3f(0.0f, 5.0f, 0.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject& object = MakeGameObject("wheel", Vector3f(0.0f, 4.7f, 0.0f));
        object.QueryComponent<Transform>()->SetParent(car.QueryComponent<Transform>());
        WheelCollider& wheel = Add<WheelCollider>(object);
        wheel.SetSidewaysFriction(c.curve);
        wheel.SetSuspensionSpring(JointSpring{c.spring, 0.0f, 0.0f});
        // The count is taken just before activation because the log keeps the messages of earlier
        // cases; one more than before means this wheel was reported exactly once.
        const int before = m_Log.CountOf(kIllegal);
        object.Activate();
        EXPECT_EQ(nullptr, wheel.GetWheel());
        EXPECT_EQ(nullptr, wheel.GetShapeIfExists());
        EXPECT_EQ(before + 1, m_Log.CountOf(kIllegal));
        // The rejected wheel is removed so that the car, shared by the cases, does not collect
        // children.
        DestroyNow(object);
    }
}

// The four-wheeled body of the course: it accelerates under motor torque with the wheels turning
// at its speed over their circumference, turns when steered and brakes to rest.
TEST_F(WheelColliderTest, FourWheeledBodyDrivesTurnsAndBrakes)
{
    MakeFloor();
    GameObject& car = MakeBody(Vector3f(0.0f, 1.0f, 0.0f));
    WheelCollider* wheels[4] = {
        &AddWheel(car, Vector3f(-0.9f, -0.3f, 1.5f)), &AddWheel(car, Vector3f(0.9f, -0.3f, 1.5f)),
        &AddWheel(car, Vector3f(-0.9f, -0.3f, -1.5f)), &AddWheel(car, Vector3f(0.9f, -0.3f, -1.5f))};
    // The car starts above its rest height and needs these steps to settle on its springs before
    // contacts and height are read.
    Step(50);
    for (WheelCollider* wheel : wheels)
    {
        ASSERT_TRUE(wheel->IsGrounded());
        WheelGroundHit hit;
        ASSERT_TRUE(wheel->GetGroundHit(hit));
        EXPECT_EQ(std::string("floor"), hit.collider->GetGameObjectPtr()->GetName());
        EXPECT_GT(hit.force, 0.0f);
    }
    // The rest height follows from the springs: 100 kg under 9.81 is 981 N, or 245.25 N a wheel,
    // which presses a 5000 spring in by 0.049. Radius 0.4, remaining travel 0.251 and the mounting
    // offset 0.3 add up to 0.951 above a floor at 0.
    EXPECT_NEAR(0.951f, car.QueryComponent<Transform>()->GetPosition().y, 0.03f);

    for (WheelCollider* wheel : wheels)
        wheel->SetMotorTorque(60.0f);
    Step(100);
    const float speed = BodyVelocity(car).z;
    EXPECT_GT(speed, 2.0f);
    // Rolling without slip ties the two speeds together: at 2 units a second a wheel of radius 0.4
    // makes 2 / 2.513 = 0.796 turns a second, about 47.7 a minute. The tolerance is 5% of the
    // wheel's own figure, so a wheel turning backwards gives a negative tolerance and fails.
    for (WheelCollider* wheel : wheels)
        EXPECT_NEAR(speed / (2.0f * kPi * 0.4f) * 60.0f, wheel->GetRpm(), 0.05f * wheel->GetRpm());

    // The first two wheels sit at z = 1.5, the front, as the car drives towards positive z.
    // Steering them by a positive angle has to turn the car towards positive x.
    wheels[0]->SetSteerAngle(20.0f);
    wheels[1]->SetSteerAngle(20.0f);
    Step(100);
    const Vector3f heading =
        RotateVectorByQuaternion(car.QueryComponent<Transform>()->GetRotation(), Vector3f(0.0f, 0.0f, 1.0f));
    EXPECT_GT(heading.x, 0.3f);
    EXPECT_GT(car.QueryComponent<Transform>()->GetPosition().x, 0.5f);

    for (WheelCollider* wheel : wheels)
    {
        // Motor torque persists until it is changed, so it is cleared before braking; otherwise
        // the wheels would be driven and braked at once.
        wheel->SetMotorTorque(0.0f);
        wheel->SetBrakeTorque(400.0f);
    }
    Step(200);
    EXPECT_LT(Magnitude(BodyVelocity(car)), 0.05f);
    // The wheels are compared with exactly 0, as a locked wheel must not creep, while the body is
    // allowed a small remaining speed.
    for (WheelCollider* wheel : wheels)
        EXPECT_EQ(0.0f, wheel->GetRpm());
}
} // namespace
