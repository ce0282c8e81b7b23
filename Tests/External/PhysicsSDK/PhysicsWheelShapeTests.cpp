/*
 * Puts a box car on four wheel shapes over flat ground and checks how it rests, drives, steers,
 * brakes and tips, and that bad values are refused. Each test starts from MakeCar, which leaves
 * the car settled on its springs, then sets torques and angles on the wheels, steps the world and
 * reads back the body's pose and velocity and the wheels' contacts and axle speeds. A torque or
 * angle stays in force over the steps that follow, so the tests that brake first set the motor
 * torque to zero. The wheels are created on the car's body, so TearDown releases them while the
 * car and the world still exist.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "External/PhysicsSDK/PhysicsWheelShape.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
// Shared by the wheel description and the speed checks: a rolling wheel turns at speed / radius,
// so 6 m/s is 15 rad/s. A wheel built with another radius would break those conversions.
const float kWheelRadius = 0.4f;
const float kPi = 3.1415927f;

class PhysicsWheelShapeTest : public ::testing::Test
{
protected:
    // A valid description that the refusal test spoils one value at a time. Radius and travel add
    // up to a reach of 0.4 + 0.3 = 0.7 m from the wheel's mounting point down to the ground, the
    // figure the resting height is worked out from.
    static PhysicsWheelShapeDesc WheelDesc(const Vector3f& position)
    {
        PhysicsWheelShapeDesc desc;
        desc.localPose.position = position;
        desc.radius = kWheelRadius;
        desc.suspensionTravel = 0.3f;
        desc.suspension.spring = 5000.0f;
        desc.suspension.damper = 600.0f;
        // In order: extremum slip and value, asymptote slip and value, stiffness. The force peaks
        // at slip 1 and falls to half of that by slip 2.
        desc.longitudalTireForceFunction = {1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};
        desc.lateralTireForceFunction = {1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};
        desc.inverseWheelMass = 1.0f / 20.0f;
        return desc;
    }
    // A 100 kg box on four wheels, rolling along +Z; front wheels first.
    void MakeCar()
    {
        world.AddGround();
        // The body starts at 1.0 and the wheels are mounted 0.3 below it, so at 0.7 they just
        // reach the ground with their springs unloaded. The steps at the end let the car sink onto
        // them.
        car = world.AddBody(PhysicsTestScene::Box(Vector3f(1.0f, 0.25f, 2.0f)), Vector3f(0.0f, 1.0f, 0.0f), 100.0f);
        ASSERT_NE(nullptr, car);
        const Vector3f corners[4] = {Vector3f(-0.9f, -0.3f, 1.5f), Vector3f(0.9f, -0.3f, 1.5f),
                                     Vector3f(-0.9f, -0.3f, -1.5f), Vector3f(0.9f, -0.3f, -1.5f)};
        for (int i = 0; i < 4; ++i)
        {
            wheels[i] = PhysicsWheelShape::Create(*car, WheelDesc(corners[i]));
            ASSERT_NE(nullptr, wheels[i]);
        }
        world.Step(50);
    }
    void TearDown() override
    {
        for (PhysicsWheelShape*& wheel : wheels)
        {
            // Setting each pointer to null lets a test call TearDown itself, rebuild the car and
            // have the fixture call it again, without releasing the same wheel twice.
            PhysicsWheelShape::Release(wheel);
            wheel = nullptr;
        }
    }
    float ForwardSpeed() const
    {
        // Speed along the car's own nose rather than world +Z, so the figure stays right after a
        // turn and is negative when rolling backwards.
        const Vector3f forward = RotateVectorByQuaternion(car->GetGlobalOrientation(), Vector3f(0.0f, 0.0f, 1.0f));
        return Dot(car->GetLinearVelocity(), forward);
    }

    PhysicsTestScene world;
    PhysicsActor* car = nullptr;
    PhysicsWheelShape* wheels[4] = {};
};

TEST_F(PhysicsWheelShapeTest, CarRestsOnItsSuspensionWithEveryWheelTouching)
{
    MakeCar();
    world.Step(100);
    // Each spring carries a quarter of the weight, 245 N over 5000 N/m: the wheels' centres stand
    // the reach less that above the ground, the body 0.3 above them.
    EXPECT_NEAR(0.3f + (0.7f - 0.049f), car->GetGlobalPosition().y, 0.02f);
    float load = 0.0f;
    for (PhysicsWheelShape* wheel : wheels)
    {
        PhysicsWheelContact contact;
        EXPECT_NE(nullptr, wheel->GetContact(contact));
        EXPECT_GT(contact.contactForce, 150.0f);
        EXPECT_NEAR(1.0f, contact.contactNormal.y, 1e-4f);
        load += contact.contactForce;
    }
    // The four contact forces together carry the whole weight, 100 kg times 9.81.
    EXPECT_NEAR(981.0f, load, 50.0f);
    EXPECT_LT(Magnitude(car->GetLinearVelocity()), 0.05f);
}

TEST_F(PhysicsWheelShapeTest, MotorTorqueAcceleratesWithRpmMatchingTheSpeedOverTheCircumference)
{
    MakeCar();
    for (PhysicsWheelShape* wheel : wheels)
        wheel->SetMotorTorque(60.0f);
    world.Step(100);
    const float speed = ForwardSpeed();
    EXPECT_GT(speed, 2.0f);
    for (PhysicsWheelShape* wheel : wheels)
    {
        // Radians per second to turns per minute. At 4 m/s a 0.4 m wheel turns at 10 rad/s, and
        // both sides of the check come to about 95.5.
        const float rpm = wheel->GetAxleSpeed() / (2.0f * kPi) * 60.0f;
        EXPECT_NEAR(speed / (2.0f * kPi * kWheelRadius) * 60.0f, rpm, 0.05f * rpm);
    }
    world.Step(100);
    EXPECT_GT(car->GetGlobalPosition().z, 15.0f);
    EXPECT_NEAR(0.0f, car->GetGlobalPosition().x, 0.1f) << "it runs straight";
}

TEST_F(PhysicsWheelShapeTest, SteeredFrontWheelsTurnTheCarAndBrakesBringItToRest)
{
    MakeCar();
    for (PhysicsWheelShape* wheel : wheels)
        wheel->SetMotorTorque(60.0f);
    world.Step(50);
    wheels[0]->SetSteerAngle(20.0f / 180.0f * kPi);
    wheels[1]->SetSteerAngle(20.0f / 180.0f * kPi);
    world.Step(100);
    // Turning towards +X: the heading swings round and the car leaves its straight line.
    const Vector3f heading = RotateVectorByQuaternion(car->GetGlobalOrientation(), Vector3f(0.0f, 0.0f, 1.0f));
    // The x of a unit heading is the sine of the turn, so 0.3 means more than about 17 degrees.
    EXPECT_GT(heading.x, 0.3f);
    EXPECT_GT(car->GetGlobalPosition().x, 0.5f);

    for (PhysicsWheelShape* wheel : wheels)
    {
        wheel->SetMotorTorque(0.0f);
        wheel->SetBrakeTorque(400.0f);
    }
    world.Step(200);
    EXPECT_LT(Magnitude(car->GetLinearVelocity()), 0.05f);
    // Exactly zero, not just slow: the brake has to hold a stopped wheel still, without creep or a
    // swing into reverse.
    for (PhysicsWheelShape* wheel : wheels)
        EXPECT_EQ(0.0f, wheel->GetAxleSpeed());
}

// The tyres pull at the ground, below the centre of mass: hard braking loads the front wheels
// and dips the nose, and fast cornering on a high centre of mass rolls the car over, where the
// same turn on the body's own centre of mass stays on its wheels.
TEST_F(PhysicsWheelShapeTest, BrakingPitchesForwardAndFastCorneringTipsAHighCar)
{
    MakeCar();
    for (PhysicsWheelShape* wheel : wheels)
        wheel->SetMotorTorque(200.0f);
    world.Step(100);
    // Too little speed would leave the braking checks below without meaning, so the test stops
    // here.
    ASSERT_GT(ForwardSpeed(), 8.0f);
    for (PhysicsWheelShape* wheel : wheels)
    {
        wheel->SetMotorTorque(0.0f);
        wheel->SetBrakeTorque(400.0f);
    }
    // The peak over 15 steps, since the nose dips and comes up again. Forward.y is minus the sine
    // of the dip, so 2 degrees needs a forward.y below about -0.035.
    float nosePitch = 0.0f;
    bool frontCarriesMore = false;
    for (int i = 0; i < 15; ++i)
    {
        world.Step();
        const Vector3f forward = RotateVectorByQuaternion(car->GetGlobalOrientation(), Vector3f(0.0f, 0.0f, 1.0f));
        nosePitch = std::max(nosePitch, -std::asin(forward.y) * 180.0f / kPi);
        PhysicsWheelContact front, rear;
        wheels[0]->GetContact(front);
        wheels[2]->GetContact(rear);
        frontCarriesMore = frontCarriesMore || front.contactForce > 1.5f * rear.contactForce;
    }
    EXPECT_GT(nosePitch, 2.0f);
    EXPECT_TRUE(frontCarriesMore);

    struct Case
    {
        const char* name;
        float centreOfMassRise;
        bool tips;
    };
    const Case cases[] = {{"own centre of mass", 0.0f, false}, {"centre of mass 1.5 up", 1.5f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The wheels go before the body they were created on, and MakeCar then fills both members
        // afresh. The first round clears away the braking car, the second the car of the round
        // before.
        TearDown();
        world.scene->ReleaseActor(*car);
        MakeCar();
        car->SetCMassOffsetLocalPosition(Vector3f(0.0f, c.centreOfMassRise, 0.0f));
        // Coasting at 6 m/s into a turn of 6.4 m: about 0.6 g, which tips a car whose centre of
        // mass stands more than 1.5 m over the ground (the half track, 0.9 m, over 0.6), not one
        // at 0.95 m.
        car->SetLinearVelocity(Vector3f(0.0f, 0.0f, 6.0f));
        // Wheels already turning at 6 / 0.4 = 15 rad/s match the body's speed. Left at rest, they
        // would drag on the ground and slow the car before it turned.
        for (PhysicsWheelShape* wheel : wheels)
            wheel->SetAxleSpeed(6.0f / kWheelRadius);
        // With 3 m between the axles, 25 degrees gives 3 / tan 25° = 6.4 m, the turn worked with
        // above.
        wheels[0]->SetSteerAngle(25.0f / 180.0f * kPi);
        wheels[1]->SetSteerAngle(25.0f / 180.0f * kPi);
        // The y of the body's up axis is the cosine of its tilt: 0.5 is 60 degrees, 0.95 about 18.
        // The lowest value is kept because a car that rolls right over could end the run upright.
        float lowestUp = 1.0f;
        for (int i = 0; i < 100; ++i)
        {
            world.Step();
            lowestUp = std::min(lowestUp, RotateVectorByQuaternion(car->GetGlobalOrientation(), Vector3f(0.0f, 1.0f, 0.0f)).y);
        }
        if (c.tips)
            EXPECT_LT(lowestUp, 0.5f) << "rolled past 60°";
        else
            EXPECT_GT(lowestUp, 0.95f);
    }
}

TEST_F(PhysicsWheelShapeTest, HostileCurvesAndSizesAreRefusedAndNothingTurnsToNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        PhysicsTireFunctionDesc curve;
        float radius;
        float spring;
    };
    // Each row has one bad value among good ones, so a refusal can be laid to that value. The
    // second row shows that equal slips are refused too: the asymptote must lie beyond the
    // extremum.
    const Case refused[] = {
        {"extremum slip 0", {0.0f, 1.0f, 2.0f, 1.0f, 1.0f}, 0.4f, 1.0f},
        {"asymptote before extremum", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.4f, 1.0f},
        {"extremum value 0", {1.0f, 0.0f, 2.0f, 1.0f, 1.0f}, 0.4f, 1.0f},
        {"asymptote value 0", {1.0f, 1.0f, 2.0f, 0.0f, 1.0f}, 0.4f, 1.0f},
        {"negative stiffness", {1.0f, 1.0f, 2.0f, 1.0f, -1.0f}, 0.4f, 1.0f},
        {"nan curve", {nan, 1.0f, 2.0f, 1.0f, 1.0f}, 0.4f, 1.0f},
        {"radius 0", {1.0f, 1.0f, 2.0f, 1.0f, 1.0f}, 0.0f, 1.0f},
        {"infinite radius", {1.0f, 1.0f, 2.0f, 1.0f, 1.0f}, inf, 1.0f},
        {"negative spring", {1.0f, 1.0f, 2.0f, 1.0f, 1.0f}, 0.4f, -1.0f},
    };
    MakeCar();
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        PhysicsWheelShapeDesc desc = WheelDesc(Vector3f(0.0f, -0.3f, 0.0f));
        desc.longitudalTireForceFunction = c.curve;
        desc.radius = c.radius;
        desc.suspension.spring = c.spring;
        EXPECT_FALSE(desc.IsValid());
        EXPECT_EQ(nullptr, PhysicsWheelShape::Create(*car, desc));
        // One bad value per row means one of the three setters must refuse, and && stops there.
        // Setters ahead of it have accepted the row's good values, so wheel 0 does not keep its
        // first curve.
        EXPECT_FALSE(wheels[0]->SetLateralTireForceFunction(c.curve) && wheels[0]->SetRadius(c.radius) &&
                     wheels[0]->SetSuspension(PhysicsSpringDesc{c.spring, 0.0f, 0.0f}));
    }
    EXPECT_FALSE(wheels[0]->SetMotorTorque(nan));
    EXPECT_FALSE(wheels[0]->SetSteerAngle(inf));
    EXPECT_FALSE(wheels[0]->SetInverseWheelMass(0.0f));

    // Valid but extreme: the forces overflow and are dropped, never reaching the body as NaN.
    wheels[1]->SetSuspension(PhysicsSpringDesc{3.0e38f, 3.0e38f, 0.0f});
    // Value times stiffness is 3e38 times 3e38, far past the largest float of about 3.4e38, so it
    // becomes infinite. Infinities that are then subtracted or multiplied by zero would give
    // not-a-number.
    wheels[2]->SetLongitudalTireForceFunction({1e-30f, 3.0e38f, 1e30f, 3.0e38f, 3.0e38f});
    wheels[3]->SetMotorTorque(3.0e38f);
    world.Step(50);
    EXPECT_TRUE(IsFiniteVector(car->GetGlobalPosition()));
    EXPECT_TRUE(IsFiniteVector(car->GetLinearVelocity()));
}
} // namespace
