/*
 * Checks that body settings reach the physics actor, read back correctly and have their effect in
 * the simulation. A test sets properties on an active unit box, then compares the body's getters
 * with the actor's flags or with the motion after some steps. Some values are stored in the body
 * and others live only in the actor, which is why the same setters are also run on a body that has
 * no actor. Ten steps at 1 m/s cover 0.2 m, so a fixed step lasts 0.02 s.
 */
#include <gtest/gtest.h>

#include <functional>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace dynamicstest;

namespace
{
// Gravity is off unless a test asks for it, so bodies in tests about forces, spin and drag move
// only through what is done to them.
class RigidbodyPropertyTest : public DynamicsTest
{
protected:
    // A unit box with a body, 1 kg, active.
    Rigidbody& MakeBody(const std::string& name, const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f),
                        bool gravity = false)
    {
        GameObject& object = MakeGameObject(name, position);
        Add<BoxCollider>(object);
        Rigidbody& body = Add<Rigidbody>(object);
        body.SetUseGravity(gravity);
        object.Activate();
        return body;
    }
};

// What the six freeze bits become through the constraint and freeze-rotation setters, as the
// actor holds them.
TEST_F(RigidbodyPropertyTest, FreezeBitsFollowTheConstraintAndFreezeRotationSetters)
{
    // The six freeze bits fill the mask 0x7E: 0x0E for the positions and 0x70 for the rotations.
    // So 0xFFFF is cut to 0x7E, 0x81 to 0, unfreezing rotation turns 0x7E into 0x0E, and freezing
    // it turns 0x02 into 0x72. Freeze rotation reads true only when all three rotation bits are
    // set, so 0x30 gives false.
    const struct
    {
        const char* name;
        int start;
        std::function<void(Rigidbody&)> change;
        int constraints;
        bool freezeRotation;
    } cases[] = {
        {"bits outside the six are dropped", 0, [](Rigidbody& b) { b.SetConstraints(0xFFFF); }, 0x7E, true},
        {"kinematic and gravity bits are not constraints", 0, [](Rigidbody& b) { b.SetConstraints(0x81); }, 0, false},
        {"unfreezing rotation keeps the positions", 0x7E, [](Rigidbody& b) { b.SetFreezeRotation(false); }, 0x0E,
         false},
        {"freezing rotation adds the three rotation bits", 0x02, [](Rigidbody& b) { b.SetFreezeRotation(true); },
         0x72, true},
        {"two rotation bits are not a frozen rotation", 0x30, [](Rigidbody&) {}, 0x30, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rigidbody& body = MakeBody(c.name, Vector3f(0.0f, 0.0f, 0.0f), true);
        body.SetConstraints(c.start);
        c.change(body);
        EXPECT_EQ(c.constraints, body.GetConstraints());
        // The actor must hold the same bits as the body, or the simulation would freeze different
        // axes from the ones reported.
        EXPECT_EQ(static_cast<uint32_t>(c.constraints), body.GetActor()->GetBodyFlags() & kPhysicsBodyFrozen);
        EXPECT_EQ(c.freezeRotation, body.GetFreezeRotation());
        // The mask 0xFFFF also covers the actor's kinematic and gravity bits. The body was made
        // dynamic and with gravity, so both must still read that way after any constraint change.
        EXPECT_FALSE(body.GetIsKinematic());
        EXPECT_FALSE(body.GetActor()->ReadBodyFlag(kPhysicsBodyDisableGravity));
    }

    // In the simulation: a body frozen along y hangs where it is; pushed sideways it moves.
    Rigidbody& frozen = MakeBody("frozen in y", Vector3f(0.0f, 5.0f, 0.0f), true);
    frozen.SetConstraints(kPhysicsBodyFrozenPositionY);
    frozen.AddForce(Vector3f(1.0f, 0.0f, 0.0f), kVelocityChange);
    // Ten steps of 0.02 s at 1 m/s give the 0.2 m expected along x, while gravity would have
    // pulled an unfrozen body visibly below 5.
    Step(10);
    EXPECT_NEAR(5.0f, frozen.GetPosition().y, 1e-3f);
    EXPECT_NEAR(0.2f, frozen.GetPosition().x, 0.01f);
}

// Forces of every kind leave a kinematic body still.
TEST_F(RigidbodyPropertyTest, KinematicBodiesTakeNoForce)
{
    const struct
    {
        const char* name;
        std::function<void(Rigidbody&)> push;
    } cases[] = {
        {"force", [](Rigidbody& b) { b.AddForce(Vector3f(5.0f, 0.0f, 0.0f), kVelocityChange); }},
        {"relative force", [](Rigidbody& b) { b.AddRelativeForce(Vector3f(5.0f, 0.0f, 0.0f), kVelocityChange); }},
        {"torque", [](Rigidbody& b) { b.AddTorque(Vector3f(0.0f, 5.0f, 0.0f), kVelocityChange); }},
        {"relative torque", [](Rigidbody& b) { b.AddRelativeTorque(Vector3f(0.0f, 5.0f, 0.0f), kVelocityChange); }},
        {"force at a point",
         [](Rigidbody& b) {
             b.AddForceAtPosition(Vector3f(5.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.5f, 0.0f), kVelocityChange);
         }},
        {"explosion", [](Rigidbody& b) { b.AddExplosionForce(5.0f, Vector3f(2.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rigidbody& body = MakeBody(c.name);
        // The body is already active here, so the switch to kinematic has to reach a live actor
        // and not just the stored value.
        body.SetIsKinematic(true);
        EXPECT_TRUE(body.GetIsKinematic());
        c.push(body);
        Step(2);
        // Velocity, spin and position are all compared exactly, because a kinematic body must not
        // pick up even a small part of the push.
        EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetVelocity());
        EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetAngularVelocity());
        EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetPosition());
    }
}

// Two settings are checked here: the friction flag directly on the actor, and collision detection
// by whether a floor stops the body.
TEST_F(RigidbodyPropertyTest, ConeFrictionIsOnUntilSwitchedOffAndUndetectedBodiesFallThroughTheFloor)
{
    Rigidbody& body = MakeBody("friction");
    EXPECT_TRUE(body.GetUseConeFriction());
    // The actor flag is the reverse of the property: it is clear while cone friction reads as on,
    // and set once it is switched off.
    EXPECT_FALSE(body.GetActor()->ReadActorFlag(kPhysicsActorForceConeFriction));
    body.SetUseConeFriction(false);
    EXPECT_FALSE(body.GetUseConeFriction());
    EXPECT_TRUE(body.GetActor()->ReadActorFlag(kPhysicsActorForceConeFriction));

    MakeFloor();
    // The two bodies fall 10 units apart, so they cannot touch and the only difference between
    // them is collision detection.
    Rigidbody& ghost = MakeBody("ghost", Vector3f(-5.0f, 1.0f, 0.0f), true);
    Rigidbody& solid = MakeBody("solid", Vector3f(5.0f, 1.0f, 0.0f), true);
    EXPECT_TRUE(ghost.GetDetectCollisions());
    ghost.SetDetectCollisions(false);
    EXPECT_FALSE(ghost.GetDetectCollisions());
    // Sixty steps are 1.2 s, long enough for the ghost to drop well below the floor and for the
    // solid box to come to rest with its centre at half its height, 0.5.
    Step(60);
    EXPECT_LT(ghost.GetPosition().y, -2.0f);
    EXPECT_NEAR(0.5f, solid.GetPosition().y, 0.05f);
    ghost.SetDetectCollisions(true);
    EXPECT_TRUE(ghost.GetDetectCollisions());
}

// The mass follows the shapes while the distribution is automatic; a centre of mass or inertia
// set by hand stops that, and a new mass then changes the mass alone.
TEST_F(RigidbodyPropertyTest, MassSpreadsOverTheShapesUntilTheDistributionIsSetByHand)
{
    Rigidbody& body = MakeBody("massive");
    body.SetMass(4.0f);
    EXPECT_FLOAT_EQ(4.0f, body.GetMass());
    EXPECT_FLOAT_EQ(4.0f, body.GetStoredMass());
    // Density changes the actor's mass only: 5 × volume 1 = 5 kg, with 4 still stored. The next
    // SetMass replaces that density-based mass.
    body.SetDensity(5.0f);
    EXPECT_NEAR(5.0f, body.GetMass(), 1e-4f);
    EXPECT_FLOAT_EQ(4.0f, body.GetStoredMass());
    body.SetMass(2.0f);
    EXPECT_FLOAT_EQ(2.0f, body.GetMass());
    // A unit box of 2 kg: 2 × (1 + 1) / 12 about each axis.
    EXPECT_NEAR(1.0f / 3.0f, body.GetInertiaTensor().x, 1e-4f);

    // From here the centre of mass is fixed by hand, so the change to 3 kg must not pull it back
    // to the middle of the box. The body sits unrotated at the origin, so the world centre is at
    // the same height of 1.
    body.SetCenterOfMass(Vector3f(0.0f, 1.0f, 0.0f));
    body.SetMass(3.0f);
    EXPECT_FLOAT_EQ(3.0f, body.GetMass());
    EXPECT_EQ(Vector3f(0.0f, 1.0f, 0.0f), body.GetCenterOfMass());
    EXPECT_NEAR(1.0f, body.GetWorldCenterOfMass().y, 1e-5f);

    Rigidbody& spun = MakeBody("inertia");
    spun.SetInertiaTensor(Vector3f(2.0f, 3.0f, 4.0f));
    const Quaternionf quarterTurn = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f);
    spun.SetInertiaTensorRotation(quarterTurn);
    // Were the inertia still worked out from the shape, 6 kg would give 6 × 2 / 12 = 1 about each
    // axis instead of the values set by hand.
    spun.SetMass(6.0f);
    EXPECT_FLOAT_EQ(6.0f, spun.GetMass());
    EXPECT_EQ(Vector3f(2.0f, 3.0f, 4.0f), spun.GetInertiaTensor());
    EXPECT_TRUE(CompareApproximately(quarterTurn, spun.GetInertiaTensorRotation()));
}

// Settings only the actor keeps read back as set, start from the manager's defaults, and go with
// the actor when its game object is deactivated and activated again.
TEST_F(RigidbodyPropertyTest, ActorSettingsReadBackAndSurviveAMoveBetweenScenes)
{
    Rigidbody& body = MakeBody("settings");
    EXPECT_FLOAT_EQ(m_Manager->GetSleepVelocity(), body.GetSleepVelocity());
    EXPECT_FLOAT_EQ(m_Manager->GetSleepAngularVelocity(), body.GetSleepAngularVelocity());
    EXPECT_FLOAT_EQ(m_Manager->GetMaxAngularVelocity(), body.GetMaxAngularVelocity());
    EXPECT_EQ(m_Manager->GetSolverIterationCount(), body.GetSolverIterationCount());

    body.SetDrag(0.5f);
    body.SetAngularDrag(0.25f);
    body.SetSolverIterationCount(12);
    body.SetSleepVelocity(0.4f);
    body.SetSleepAngularVelocity(0.6f);
    body.SetMaxAngularVelocity(20.0f);
    // No step runs between this and the check, so angular drag cannot slow the spin and it can be
    // compared exactly.
    body.SetAngularVelocity(Vector3f(0.0f, 1.0f, 0.0f));
    GameObject& object = *body.GetGameObjectPtr();
    object.Deactivate(0);
    object.Activate();
    ASSERT_NE(nullptr, body.GetActor());
    EXPECT_FLOAT_EQ(0.5f, body.GetDrag());
    EXPECT_FLOAT_EQ(0.25f, body.GetAngularDrag());
    EXPECT_EQ(12, body.GetSolverIterationCount());
    EXPECT_FLOAT_EQ(0.4f, body.GetSleepVelocity());
    EXPECT_FLOAT_EQ(0.6f, body.GetSleepAngularVelocity());
    EXPECT_FLOAT_EQ(20.0f, body.GetMaxAngularVelocity());
    EXPECT_EQ(Vector3f(0.0f, 1.0f, 0.0f), body.GetAngularVelocity());
    // Counts below 1 are raised to 1, so −3 reads back as 1.
    body.SetSolverIterationCount(-3);
    EXPECT_EQ(1, body.GetSolverIterationCount());
}

// In the simulation: drag slows a body, the angular limit caps a spin.
TEST_F(RigidbodyPropertyTest, DragSlowsAndMaxAngularVelocityCapsTheSpin)
{
    // Both bodies start at the same speed and differ only in drag, so the free one serves as the
    // reference: it must still move at 2 m/s after the steps.
    Rigidbody& free = MakeBody("free", Vector3f(-10.0f, 0.0f, 0.0f));
    Rigidbody& dragged = MakeBody("dragged", Vector3f(10.0f, 0.0f, 0.0f));
    dragged.SetDrag(5.0f);
    for (Rigidbody* body : {&free, &dragged})
        body->SetVelocity(Vector3f(0.0f, 0.0f, 2.0f));
    Rigidbody& spinner = MakeBody("spinner", Vector3f(0.0f, 10.0f, 0.0f));
    spinner.SetMaxAngularVelocity(2.0f);
    // The push asks for 50 rad/s, far above the limit of 2, so the cap must act for the spin to
    // end between 1.9 and 2.
    spinner.AddTorque(Vector3f(0.0f, 50.0f, 0.0f), kVelocityChange);
    Step(10);
    EXPECT_NEAR(2.0f, free.GetVelocity().z, 1e-4f);
    EXPECT_LT(dragged.GetVelocity().z, 1.5f);
    EXPECT_GT(dragged.GetVelocity().z, 0.0f);
    // Capped at 2, then slowed a little by the default angular drag.
    EXPECT_LE(Magnitude(spinner.GetAngularVelocity()), 2.0f + 1e-4f);
    EXPECT_GT(Magnitude(spinner.GetAngularVelocity()), 1.9f);
}

// A body on no game object has no actor: its setters keep only what is stored and its getters
// answer neutral values.
TEST_F(RigidbodyPropertyTest, BodyWithoutAnActorStoresWhatItStoresAndAnswersNeutralValues)
{
    Rigidbody& body = *static_cast<Rigidbody*>(Create(ClassID::Rigidbody));
    body.ResetToDefaults();
    ASSERT_EQ(nullptr, body.GetActor());
    body.SetMass(7.0f);
    body.SetDrag(2.0f);
    body.SetAngularDrag(3.0f);
    // The bits outside the mask are dropped, leaving 0x7E, and unfreezing rotation then clears
    // 0x70. That leaves the stored 0x0E checked below, worked out without an actor.
    body.SetConstraints(0x1FF);
    body.SetFreezeRotation(false);
    body.SetIsKinematic(true);
    body.SetUseGravity(false);
    body.SetCenterOfMass(Vector3f(1.0f, 2.0f, 3.0f));
    body.SetInertiaTensor(Vector3f(1.0f, 2.0f, 3.0f));
    body.SetInertiaTensorRotation(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));
    body.SetAngularVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    body.SetDetectCollisions(false);
    body.SetUseConeFriction(false);
    body.SetSolverIterationCount(9);
    body.SetSleepVelocity(1.0f);
    body.SetSleepAngularVelocity(1.0f);
    body.SetMaxAngularVelocity(1.0f);

    EXPECT_FLOAT_EQ(7.0f, body.GetStoredMass());
    EXPECT_EQ(0x0E, body.GetConstraints());
    EXPECT_TRUE(body.GetIsKinematic());
    EXPECT_FALSE(body.GetUseGravity());
    // These getters ask the actor, so without one they answer zero or identity whatever was set.
    // The mass therefore reads 0 although 7 is stored.
    EXPECT_EQ(0.0f, body.GetMass());
    EXPECT_EQ(0.0f, body.GetDrag());
    EXPECT_EQ(0.0f, body.GetAngularDrag());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetCenterOfMass());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetWorldCenterOfMass());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetInertiaTensor());
    EXPECT_TRUE(CompareApproximately(Quaternionf::identity(), body.GetInertiaTensorRotation()));
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetAngularVelocity());
    // The neutral answer for these two is true, even though both were just set to false.
    EXPECT_TRUE(body.GetDetectCollisions());
    EXPECT_TRUE(body.GetUseConeFriction());
    EXPECT_EQ(0, body.GetSolverIterationCount());
    EXPECT_EQ(0.0f, body.GetSleepVelocity());
    EXPECT_EQ(0.0f, body.GetSleepAngularVelocity());
    EXPECT_EQ(0.0f, body.GetMaxAngularVelocity());
}
} // namespace
