/*
 * Runs ConstantForce inside a small physics scene and checks both how it is read and what it does
 * to a body. The stored record is fed through the readers first, to show that the four vectors
 * arrive intact. The motion tests build a weightless box, add and set up the component, activate
 * the object, and then alternate the behaviours' update with the simulation, so a force reaches
 * the body before it moves. The last tests cover the cases in which a force must have no effect.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// The stored form: the behaviour's part, then the four vectors.
struct StoredConstantForce
{
    static const char* GetTypeString() { return "ConstantForce"; }
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    // The twelve components all differ, so a swapped vector or a swapped axis shows up in the
    // comparison.
    Vector3f force = Vector3f(1.0f, 2.0f, 3.0f);
    Vector3f relativeForce = Vector3f(4.0f, 5.0f, 6.0f);
    Vector3f torque = Vector3f(7.0f, 8.0f, 9.0f);
    Vector3f relativeTorque = Vector3f(10.0f, 11.0f, 12.0f);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        // The enabled flag is a single byte, so the stream is realigned before the vectors'
        // floats.
        transfer.AlignStream();
        transfer.Transfer(force, "m_Force");
        transfer.Transfer(relativeForce, "m_RelativeForce");
        transfer.Transfer(torque, "m_Torque");
        transfer.Transfer(relativeTorque, "m_RelativeTorque");
    }
};

class ConstantForceTest : public DynamicsTest
{
protected:
    // A weightless 1 kg box, turned so that its own x axis is the world's −z axis.
    GameObject& MakeFloatingBox(const std::string& name)
    {
        // A turn by t about y takes (1, 0, 0) to (cos t, 0, -sin t), which is (0, 0, -1) for a
        // quarter turn.
        GameObject& object =
            MakeGameObject(name, Vector3f(0.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.5707964f));
        Add<BoxCollider>(object);
        Rigidbody& body = Add<Rigidbody>(object);
        body.SetUseGravity(false);
        // Still inactive, so a test can add and set up its ConstantForce before activation wakes
        // the object.
        return object;
    }
    // A fixed step as the player loop takes it: the behaviours' FixedUpdate, then the simulation.
    void FixedStep(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // With the order reversed, the first simulation would see no force, and ten rounds at
            // 10 N would reach 1.8 m/s instead of 2.0.
            GetFixedUpdateBehaviourList().Run();
            m_Manager->FixedStep();
        }
    }
};

TEST_F(ConstantForceTest, StoredVectorsReadThroughEveryReader)
{
    GameObject& object = MakeGameObject("holder", Vector3f(0.0f, 0.0f, 0.0f));
    ConstantForce& constant = Add<ConstantForce>(object);
    for (StoredReader reader : kAllReaders)
    {
        // Clears what the previous reader left, which would otherwise let a reader that reads
        // nothing pass.
        constant.ResetToDefaults();
        StoredConstantForce stored;
        stored.gameObject = &object;
        ReadStored(reader, constant, stored);
        EXPECT_EQ(stored.force, constant.GetForce()) << ReaderName(reader);
        EXPECT_EQ(stored.relativeForce, constant.GetRelativeForce()) << ReaderName(reader);
        EXPECT_EQ(stored.torque, constant.GetTorque()) << ReaderName(reader);
        EXPECT_EQ(stored.relativeTorque, constant.GetRelativeTorque()) << ReaderName(reader);
    }
}

// Each vector pushes the body in its own frame; a new value counts from the next step only.
TEST_F(ConstantForceTest, WorldAndBodyVectorsPushTheBodyEachFixedStep)
{
    GameObject& object = MakeFloatingBox("pushed");
    ConstantForce& constant = Add<ConstantForce>(object);
    constant.SetForce(Vector3f(0.0f, 10.0f, 0.0f));
    constant.SetRelativeForce(Vector3f(5.0f, 0.0f, 0.0f));
    object.Activate();
    Rigidbody& body = *object.QueryComponent<Rigidbody>();
    // The update list is the only way FixedStep reaches the component, so the pushes below depend
    // on this.
    ASSERT_TRUE(constant.IsInFixedUpdateList());
    FixedStep(10);
    // 0.2 s of 10 N up and 5 N along the body's x (the world's −z) on 1 kg.
    EXPECT_NEAR(2.0f, body.GetVelocity().y, 0.05f);
    // 5 N for 0.2 s on 1 kg gives 1 m/s. Taken as a world vector, the push would show in x
    // instead.
    EXPECT_NEAR(-1.0f, body.GetVelocity().z, 0.05f);
    EXPECT_NEAR(0.0f, body.GetVelocity().x, 0.05f);

    constant.SetForce(Vector3f(0.0f, 0.0f, 0.0f));
    constant.SetRelativeForce(Vector3f(0.0f, 0.0f, 0.0f));
    FixedStep(10);
    // Without gravity the speed stays as it was. Had the old force lasted, ten more steps would
    // have made it 4 m/s.
    EXPECT_NEAR(2.0f, body.GetVelocity().y, 0.05f);
}

TEST_F(ConstantForceTest, KinematicDisabledOrBodilessApplyNothing)
{
    GameObject& kinematicObject = MakeFloatingBox("kinematic");
    kinematicObject.QueryComponent<Rigidbody>()->SetIsKinematic(true);
    // Five steps of 100 N would bring 1 kg to 10 m/s, far beyond the tolerance below.
    Add<ConstantForce>(kinematicObject).SetForce(Vector3f(0.0f, 100.0f, 0.0f));
    kinematicObject.Activate();

    GameObject& disabledObject = MakeFloatingBox("disabled");
    ConstantForce& disabled = Add<ConstantForce>(disabledObject);
    disabled.SetForce(Vector3f(0.0f, 100.0f, 0.0f));
    disabledObject.Activate();
    // Disabled after activation, so the component has to leave the update list, not merely stay
    // out of it.
    disabled.SetEnabled(false);

    // Without a Rigidbody the step is skipped.
    GameObject& bodiless = MakeGameObject("bodiless", Vector3f(0.0f, 0.0f, 0.0f));
    Add<ConstantForce>(bodiless).SetForce(Vector3f(0.0f, 100.0f, 0.0f));
    bodiless.Activate();

    FixedStep(5);
    EXPECT_FALSE(disabled.IsInFixedUpdateList());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), disabledObject.QueryComponent<Rigidbody>()->GetVelocity());
    EXPECT_NEAR(0.0f, kinematicObject.QueryComponent<Transform>()->GetPosition().y, 0.0001f);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), bodiless.QueryComponent<Transform>()->GetPosition());
    // The cases that apply nothing must also do so without logging.
    EXPECT_TRUE(m_Log.GetMessages().empty());
}

// A body without an actor (on no game object yet) takes forces as no-ops.
TEST_F(ConstantForceTest, BodyWithoutAnActorIgnoresForces)
{
    // Made by Create alone and never added to a game object, which is why it has no actor.
    Rigidbody& body = *static_cast<Rigidbody*>(Create(ClassID::Rigidbody));
    body.ResetToDefaults();
    ASSERT_EQ(nullptr, body.GetActor());
    // The calls pass different modes, so the no-op is not tied to a single one.
    body.AddForce(Vector3f(1.0f, 0.0f, 0.0f), 0);
    body.AddRelativeForce(Vector3f(1.0f, 0.0f, 0.0f), 1);
    body.AddTorque(Vector3f(1.0f, 0.0f, 0.0f), 2);
    body.AddRelativeTorque(Vector3f(1.0f, 0.0f, 0.0f), 5);
    body.AddForceAtPosition(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), 0);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), body.GetVelocity());
}
} // namespace
