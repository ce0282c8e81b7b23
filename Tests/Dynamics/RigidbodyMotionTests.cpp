/*
 * Checks how a rigid body reacts to pushes, sweeps, teleports and queries about its points, and
 * how it answers when it has no actor. The fixture hands out weightless 1 kg unit boxes, so the
 * motion seen comes from the call under test. Pushes and kinematic moves are read after a fixed
 * step, while position setters, closest points and sweeps are checked straight after the call.
 * Expected numbers follow from the box's half extent of 0.5, which offsets the distances in the
 * explosion and sweep cases.
 */
#include <gtest/gtest.h>

#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace dynamicstest;

namespace
{
// Gravity is switched off before activation, so the body is weightless from its first step and
// stays at its start position until a test pushes or moves it.
class RigidbodyMotionTest : public DynamicsTest
{
protected:
    // A weightless unit box at the origin, 1 kg.
    Rigidbody& MakeFloatingBody(const std::string& name, const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f))
    {
        GameObject& object = MakeGameObject(name, position);
        Add<BoxCollider>(object);
        Rigidbody& body = Add<Rigidbody>(object);
        body.SetUseGravity(false);
        object.Activate();
        return body;
    }
};

// The box has a volume of 1, so a density of 5 gives an actor mass of 5 × 1 = 5 kg, while the
// stored mass stays at the 1 kg it started with.
TEST_F(RigidbodyMotionTest, DensityChangesTheReportedMassNotTheStoredOne)
{
    Rigidbody& body = MakeFloatingBody("dense");
    ASSERT_FLOAT_EQ(1.0f, body.GetMass());
    body.SetDensity(5.0f);
    EXPECT_NEAR(5.0f, body.GetMass(), 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, body.GetStoredMass());
}

// Velocity-change explosions on a unit box at the origin: the velocity it takes is the push.
TEST_F(RigidbodyMotionTest, ExplosionPushesFromItsCentreWithLinearFalloff)
{
    // Distance is measured from the nearest point of the box, not its middle. From x = 5 that
    // point is x = 0.5, so the distance is 4.5 and radius 10 leaves 3 × (1 − 4.5 / 10) = 1.65,
    // while radius 2 is too short to reach. A radius of 0 means no falloff. An upwards value of 2
    // lowers the centre to y = −2, below the box, which turns the push upwards.
    const struct
    {
        const char* name;
        Vector3f position;
        float radius;
        float upwards;
        Vector3f velocity;
    } cases[] = {
        {"radius 0 pushes with full magnitude", Vector3f(5.0f, 0.0f, 0.0f), 0.0f, 0.0f, Vector3f(-3.0f, 0.0f, 0.0f)},
        {"4.5 of radius 10 keeps 55 %", Vector3f(5.0f, 0.0f, 0.0f), 10.0f, 0.0f, Vector3f(-1.65f, 0.0f, 0.0f)},
        {"beyond the radius nothing", Vector3f(5.0f, 0.0f, 0.0f), 2.0f, 0.0f, Vector3f(0.0f, 0.0f, 0.0f)},
        {"from inside the bounds straight up", Vector3f(0.1f, 0.2f, 0.0f), 0.0f, 0.0f, Vector3f(0.0f, 3.0f, 0.0f)},
        {"lowered below the box it lifts", Vector3f(0.0f, 0.0f, 0.0f), 0.0f, 2.0f, Vector3f(0.0f, 3.0f, 0.0f)},
    };
    for (const auto& c : cases)
    {
        Rigidbody& body = MakeFloatingBody(c.name);
        body.AddExplosionForce(3.0f, c.position, c.radius, c.upwards, kVelocityChange);
        // The velocity is read only after a step has run; with no gravity the explosion is its
        // only source.
        Step(1);
        const Vector3f velocity = body.GetVelocity();
        EXPECT_NEAR(c.velocity.x, velocity.x, 0.01f) << c.name;
        EXPECT_NEAR(c.velocity.y, velocity.y, 0.01f) << c.name;
        EXPECT_NEAR(c.velocity.z, velocity.z, 0.01f) << c.name;
        // The next case starts at the origin too, so a body left there would overlap it and
        // contacts would disturb the measured push.
        DestroyNow(*body.GetGameObjectPtr());
    }

    Rigidbody& kinematic = MakeFloatingBody("kinematic");
    // A kinematic body has to ignore the same explosion that gives a dynamic one 3 m/s.
    kinematic.SetIsKinematic(true);
    kinematic.AddExplosionForce(3.0f, Vector3f(5.0f, 0.0f, 0.0f), 0.0f, 0.0f, kVelocityChange);
    Step(1);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), kinematic.GetBodyTransform()->GetPosition());
}

TEST_F(RigidbodyMotionTest, ClosestPointOnBoundsClampsToTheNearestShape)
{
    Rigidbody& body = MakeFloatingBody("box");
    // Starting at −1, which no squared distance can be, shows that the call really writes its
    // output.
    float sqrDistance = -1.0f;
    // Only x lies outside the box, so it is clamped from 3 to 0.5 and y stays 0.2. The squared
    // distance is 2.5 × 2.5 = 6.25. A point inside the box comes back unchanged at distance 0.
    EXPECT_EQ(Vector3f(0.5f, 0.2f, 0.0f), body.ClosestPointOnBounds(Vector3f(3.0f, 0.2f, 0.0f), &sqrDistance));
    EXPECT_NEAR(6.25f, sqrDistance, 1e-4f);
    EXPECT_EQ(Vector3f(0.1f, 0.1f, 0.1f), body.ClosestPointOnBounds(Vector3f(0.1f, 0.1f, 0.1f), &sqrDistance));
    EXPECT_EQ(0.0f, sqrDistance);
}

// An endless sweep goes 1,000,000 units and no further.
TEST_F(RigidbodyMotionTest, InfiniteSweepReachesAMillionUnits)
{
    Rigidbody& body = MakeFloatingBody("swept");
    // The wall is 10 wide, so its near face is at 999985. The swept box's leading face starts at
    // 0.5, which leaves 999984.5 to travel, just inside the limit. The tolerance of 1 allows for
    // coarse float steps at this size.
    GameObject& wall = MakeGameObject("wall", Vector3f(999990.0f, 0.0f, 0.0f));
    Add<BoxCollider>(wall).SetSize(Vector3f(10.0f, 10.0f, 10.0f));
    wall.Activate();
    RaycastHit hit;
    ASSERT_TRUE(body.SweepTest(Vector3f(1.0f, 0.0f, 0.0f), kInfinity, hit));
    EXPECT_EQ(wall.QueryComponent<BoxCollider>(), hit.collider);
    EXPECT_NEAR(999984.5f, hit.distance, 1.0f);
    EXPECT_EQ(Vector2f(0.0f, 0.0f), hit.barycentricCoordinate);
    EXPECT_EQ(1u, body.SweepTestAll(Vector3f(1.0f, 0.0f, 0.0f), kInfinity).size());

    // The first wall would still be hit by the second sweep, so it has to go before the empty
    // results below mean anything.
    DestroyNow(wall);
    // The near face is now at 1000005, so the box would have to travel 1000004.5, which is past
    // the limit.
    GameObject& beyond = MakeGameObject("beyond", Vector3f(1000010.0f, 0.0f, 0.0f));
    Add<BoxCollider>(beyond).SetSize(Vector3f(10.0f, 10.0f, 10.0f));
    beyond.Activate();
    EXPECT_FALSE(body.SweepTest(Vector3f(1.0f, 0.0f, 0.0f), kInfinity, hit));
    EXPECT_TRUE(body.SweepTestAll(Vector3f(1.0f, 0.0f, 0.0f), kInfinity).empty());
}

// Mode numbers outside the layer's six are refused rather than handed on as a force mode.
TEST_F(RigidbodyMotionTest, UnknownForceModesPushNothing)
{
    Rigidbody& body = MakeFloatingBody("pushed");
    // The values −1 and 6 sit directly on either side of the valid range 0 to 5, and 1000 is far
    // beyond it.
    for (int mode : {-1, 6, 1000})
    {
        body.AddForce(Vector3f(5.0f, 0.0f, 0.0f), mode);
        body.AddRelativeForce(Vector3f(5.0f, 0.0f, 0.0f), mode);
        body.AddTorque(Vector3f(5.0f, 0.0f, 0.0f), mode);
        body.AddRelativeTorque(Vector3f(5.0f, 0.0f, 0.0f), mode);
        body.AddForceAtPosition(Vector3f(5.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), mode);
        body.AddExplosionForce(5.0f, Vector3f(3.0f, 0.0f, 0.0f), 0.0f, 0.0f, mode);
    }
    Step(1);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetVelocity());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetPosition());
}

// A teleport restarts the interpolation from the next fixed step; a move keeps it going.
TEST_F(RigidbodyMotionTest, MovePositionKeepsInterpolationAndTeleportResetsIt)
{
    Rigidbody& body = MakeFloatingBody("interpolated");
    body.SetInterpolation(Rigidbody::kInterpolate);
    Step(2);
    ASSERT_NE(nullptr, body.GetInterpolationInfo());
    // The flag must be 0 before the two setters are compared; otherwise a 1 after the teleport
    // would prove nothing.
    m_Manager->ResetInterpolation();
    ASSERT_EQ(0, body.GetInterpolationInfo()->disabled);

    body.MovePosition(Vector3f(1.0f, 2.0f, 3.0f));
    // Both setters show the new position at once, without a step; they differ only in what they do
    // to the interpolation.
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), body.GetPosition());
    EXPECT_EQ(0, body.GetInterpolationInfo()->disabled);
    body.SetPosition(Vector3f(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(Vector3f(4.0f, 5.0f, 6.0f), body.GetPosition());
    EXPECT_EQ(1, body.GetInterpolationInfo()->disabled);

    // A kinematic body moved is carried to its target by the next step and written back.
    Rigidbody& kinematic = MakeFloatingBody("kinematic");
    kinematic.SetIsKinematic(true);
    kinematic.MovePosition(Vector3f(0.0f, 3.0f, 0.0f));
    Step(1);
    EXPECT_NEAR(3.0f, kinematic.GetBodyTransform()->GetPosition().y, 1e-4f);
}

// A body on no game object has no actor: every operation is a no-op with a neutral answer.
TEST_F(RigidbodyMotionTest, BodyWithoutAnActorAnswersNeutralValues)
{
    Rigidbody& body = *static_cast<Rigidbody*>(Create(ClassID::Rigidbody));
    body.ResetToDefaults();
    ASSERT_EQ(nullptr, body.GetActor());
    body.SetDensity(3.0f);
    body.AddExplosionForce(10.0f, Vector3f(1.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0);
    body.WakeUp();
    body.Sleep();
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetPointVelocity(Vector3f(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetRelativePointVelocity(Vector3f(1.0f, 2.0f, 3.0f)));
    // With no shapes to clamp to, the query point itself is the answer.
    EXPECT_EQ(Vector3f(4.0f, 5.0f, 6.0f), body.ClosestPointOnBounds(Vector3f(4.0f, 5.0f, 6.0f)));
    RaycastHit hit;
    EXPECT_FALSE(body.SweepTest(Vector3f(1.0f, 0.0f, 0.0f), 10.0f, hit));
    EXPECT_TRUE(body.SweepTestAll(Vector3f(1.0f, 0.0f, 0.0f), 10.0f).empty());
    EXPECT_EQ(0.0f, body.GetMass());
    body.SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
    body.MovePosition(Vector3f(1.0f, 0.0f, 0.0f));
    body.SetRotation(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));
    body.MoveRotation(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));
    // The position and rotation setters above had no actor to write to, so the pose still reads as
    // zero and identity.
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetPosition());
    EXPECT_TRUE(CompareApproximately(Quaternionf::identity(), body.GetRotation()));
}

TEST_F(RigidbodyMotionTest, PointVelocityAddsTheSpinAboutTheCentreOfMass)
{
    Rigidbody& body = MakeFloatingBody("spinning");
    // 2 rad/s about z and 1 m/s along x: 5 units above the centre the material moves at 1 − 10.
    body.AddTorque(Vector3f(0.0f, 0.0f, 2.0f), kVelocityChange);
    body.AddForce(Vector3f(1.0f, 0.0f, 0.0f), kVelocityChange);
    Step(1);
    // The step has already carried the body along x, so the centre is read afresh instead of being
    // taken as the origin.
    const Vector3f centre = body.GetBodyTransform()->GetPosition();
    // The spin adds ω × r: for (0, 0, 2) and (0, 5, 0) the x part is −2 × 5 = −10, and with the
    // body's own 1 m/s that makes −9. At the centre r is zero and only the 1 m/s remains.
    EXPECT_NEAR(-9.0f, body.GetPointVelocity(centre + Vector3f(0.0f, 5.0f, 0.0f)).x, 0.05f);
    EXPECT_NEAR(1.0f, body.GetPointVelocity(centre).x, 0.05f);
    // Here the point is given in the body's own space, which has turned slightly during the step,
    // hence the wider tolerance.
    EXPECT_NEAR(-9.0f, body.GetRelativePointVelocity(Vector3f(0.0f, 5.0f, 0.0f)).x, 0.3f);
}
} // namespace
