#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace dynamicstest;

namespace
{
// Components that outlive the physics scenes (released at shut-down): every kind that holds
// something of a scene, active and inactive. Touching a released actor or shape afterwards is a
// use after free the address sanitizer reports.
class PhysicsSceneReleaseTest : public DynamicsTest
{
protected:
    void MakeWorld()
    {
        m_Floor = &MakeFloor();
        m_FloorBox = m_Floor->QueryComponent<BoxCollider>();

        m_Crate = &MakeGameObject("crate", Vector3f(0.0f, 3.0f, 0.0f));
        m_CrateBox = &Add<BoxCollider>(*m_Crate);
        m_CrateBody = &Add<Rigidbody>(*m_Crate);
        m_Hinge = &Add<HingeJoint>(*m_Crate);
        m_Crate->Activate();

        // Inactive: its body lives in the secondary scene (its collider makes no shape meanwhile).
        m_Stored = &MakeGameObject("stored", Vector3f(5.0f, 3.0f, 0.0f));
        m_StoredBall = &Add<SphereCollider>(*m_Stored);
        m_StoredBody = &Add<Rigidbody>(*m_Stored);
        m_Stored->Activate();
        m_Stored->Deactivate(0);

        m_Cart = &MakeGameObject("cart", Vector3f(-5.0f, 3.0f, 0.0f));
        m_CartBody = &Add<Rigidbody>(*m_Cart);
        m_Wheel = &Add<WheelCollider>(*m_Cart);
        m_Cart->Activate();

        m_Walker = &MakeGameObject("walker", Vector3f(0.0f, 3.0f, 5.0f));
        m_Controller = &Add<CharacterController>(*m_Walker);
        m_Walker->Activate();
    }

    // What every component held of the scenes, as "held" flags in a fixed order.
    std::vector<bool> Held() const
    {
        return {m_FloorBox->GetShapeIfExists() != nullptr,   m_CrateBox->GetShapeIfExists() != nullptr,
                m_CrateBody->GetActor() != nullptr,          m_Hinge->GetPhysicsJoint() != nullptr,
                m_StoredBody->GetActor() != nullptr,         m_CartBody->GetActor() != nullptr,
                m_Wheel->GetShapeIfExists() != nullptr,      m_Controller->GetController() != nullptr,
                m_Controller->GetShapeIfExists() != nullptr};
    }

    GameObject* m_Floor = nullptr;
    BoxCollider* m_FloorBox = nullptr;
    GameObject* m_Crate = nullptr;
    BoxCollider* m_CrateBox = nullptr;
    Rigidbody* m_CrateBody = nullptr;
    HingeJoint* m_Hinge = nullptr;
    GameObject* m_Stored = nullptr;
    SphereCollider* m_StoredBall = nullptr;
    Rigidbody* m_StoredBody = nullptr;
    GameObject* m_Cart = nullptr;
    Rigidbody* m_CartBody = nullptr;
    WheelCollider* m_Wheel = nullptr;
    GameObject* m_Walker = nullptr;
    CharacterController* m_Controller = nullptr;
};

TEST_F(PhysicsSceneReleaseTest, ComponentsOutlivingTheScenesHoldNothingAndAreSafeToChangeAndDestroy)
{
    MakeWorld();
    ASSERT_EQ(std::vector<bool>(9, true), Held());

    PhysicsManager::CleanupPhysics();
    EXPECT_EQ(std::vector<bool>(9, false), Held());

    // Setters, queries and Transform changes find nothing to update and make nothing.
    m_CrateBody->SetVelocity(Vector3f(1.0f, 0.0f, 0.0f));
    m_CrateBody->SetMass(3.0f);
    m_CrateBody->SetIsKinematic(true);
    m_CrateBody->AddForce(Vector3f(0.0f, 10.0f, 0.0f), 0);
    m_CrateBody->WakeUp();
    m_CrateBox->SetSize(Vector3f(2.0f, 2.0f, 2.0f));
    m_CrateBox->SetIsTrigger(true);
    m_Crate->QueryComponent<Transform>()->SetPosition(Vector3f(1.0f, 4.0f, 0.0f));
    m_Hinge->SetBreakForce(5.0f);
    m_StoredBody->SetDrag(2.0f);
    m_StoredBall->SetRadius(2.0f);
    m_Wheel->SetMotorTorque(10.0f);
    m_Wheel->SetRadius(0.8f);
    m_Controller->SetHeight(3.0f);
    EXPECT_EQ(0, m_Controller->Move(Vector3f(0.0f, -1.0f, 0.0f)));
    m_FloorBox->SetCenter(Vector3f(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(std::vector<bool>(9, false), Held());

    // Waking and destroying touch nothing of the released scenes.
    m_Stored->Activate();
    for (GameObject* gameObject : {m_Walker, m_Cart, m_Stored, m_Crate, m_Floor})
        DestroyNow(*gameObject);
}

// A new SDK and scenes, as after a restart of physics: the components that lived on make their
// actors and shapes again when woken, and the free bodies fall (the crate hangs on its hinge).
TEST_F(PhysicsSceneReleaseTest, ComponentsWokenInNewScenesMakeTheirActorsAgainAndFall)
{
    MakeWorld();
    PhysicsManager::CleanupPhysics();
    PhysicsManager::InitializePhysics();
    m_Manager->AwakeAfterLoad(0);
    ASSERT_NE(nullptr, GetPhysicsScene());

    for (GameObject* gameObject : {m_Floor, m_Crate, m_Stored, m_Cart, m_Walker})
    {
        gameObject->Deactivate(0);
        gameObject->Activate();
    }
    EXPECT_EQ(std::vector<bool>(9, true), Held());
    Step(20);
    EXPECT_LT(m_StoredBody->GetPosition().y, 2.5f);
    EXPECT_LT(m_CartBody->GetPosition().y, 2.5f);
    EXPECT_NEAR(3.0f, m_CrateBody->GetPosition().y, 0.01f);
}
} // namespace
