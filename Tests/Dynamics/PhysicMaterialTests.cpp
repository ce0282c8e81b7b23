/*
 * Follows a PhysicMaterial from its stored fields to the scene material the simulation uses. A
 * local struct writes the layout, a reader fills the component, and AwakeAfterLoad runs before the
 * scene material is inspected. The component keeps values as given while its scene material holds
 * the clamped or normalised ones, so both sides are compared. Other tests change a live material,
 * copy one for a collider, and let a body bounce on a floor.
 */
#include <gtest/gtest.h>

#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// The documented stored layout, with the bounce field's name as the data has it.
struct StoredPhysicMaterial
{
    static const char* GetTypeString() { return "PhysicMaterial"; }
    std::string name = "Rubber";
    // Bounciness 1.5 is above the limit of 1 and the direction below has length 2, so the stored
    // values differ from what the scene material must hold.
    float dynamicFriction = 0.2f, staticFriction = 0.3f, bounciness = 1.5f;
    int32_t frictionCombine = 1, bounceCombine = 3;
    Vector3f frictionDirection2 = Vector3f(0.0f, 0.0f, 2.0f);
    float dynamicFriction2 = 0.1f, staticFriction2 = 0.15f;
    // A variable rather than a literal, so a test can write the same layout under the older
    // spelling.
    const char* bouncinessName = "bounciness";
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.AlignStream();
        transfer.Transfer(dynamicFriction, "dynamicFriction");
        transfer.Transfer(staticFriction, "staticFriction");
        transfer.Transfer(bounciness, bouncinessName);
        transfer.Transfer(frictionCombine, "frictionCombine");
        transfer.Transfer(bounceCombine, "bounceCombine");
        transfer.Transfer(frictionDirection2, "frictionDirection2");
        transfer.Transfer(dynamicFriction2, "dynamicFriction2");
        transfer.Transfer(staticFriction2, "staticFriction2");
    }
};

using PhysicMaterialTest = DynamicsTest;

TEST_F(PhysicMaterialTest, StoredMaterialGetsItsSceneMaterialWithBouncinessClamped)
{
    for (StoredReader reader : kAllReaders)
    {
        // A new material for each reader, so values left by one cannot make the next one pass.
        PhysicMaterial* material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
        material->ResetToDefaults();
        StoredPhysicMaterial stored;
        ReadStored(reader, *material, stored);
        material->AwakeAfterLoad(0);
        const PhysicsMaterial* scene = material->GetSceneMaterial();
        ASSERT_NE(nullptr, scene) << ReaderName(reader);
        EXPECT_FLOAT_EQ(1.5f, material->GetBounciness()) << ReaderName(reader);
        EXPECT_FLOAT_EQ(1.0f, scene->GetRestitution()) << ReaderName(reader);
        EXPECT_FLOAT_EQ(0.2f, scene->GetDynamicFriction());
        EXPECT_EQ(1, scene->GetFrictionCombineMode());
        EXPECT_EQ(3, scene->GetRestitutionCombineMode());
        // Anisotropy on, along the normalised direction; the field keeps its length.
        EXPECT_EQ(Vector3f(0.0f, 0.0f, 1.0f), scene->GetDirOfAnisotropy());
        EXPECT_NE(0u, scene->GetFlags() & kPhysicsMaterialAnisotropic);
        EXPECT_EQ(Vector3f(0.0f, 0.0f, 2.0f), material->GetFrictionDirection2());
    }
}

TEST_F(PhysicMaterialTest, OldBouncynessFieldReadsIntoBounciness)
{
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    material->ResetToDefaults();
    StoredPhysicMaterial stored;
    stored.bouncinessName = "bouncyness";
    stored.bounciness = 0.7f;
    // Only the safe reader is used here: it goes by the stored type tree, so it can tell the old
    // field name from the new one.
    SafeReadStored(*material, stored);
    EXPECT_FLOAT_EQ(0.7f, material->GetBounciness());
}

TEST_F(PhysicMaterialTest, ShortDirectionSwitchesAnisotropyOff)
{
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    material->ResetToDefaults();
    material->AwakeAfterLoad(0);
    EXPECT_FLOAT_EQ(0.4f, material->GetSceneMaterial()->GetDynamicFriction());
    material->SetFrictionDirection2(Vector3f(0.0f, 0.0f, 2.0f));
    EXPECT_NE(0u, material->GetSceneMaterial()->GetFlags() & kPhysicsMaterialAnisotropic);
    // Length 0.05 counts as too short to give a direction: it is not normalised to (0, 0, 1) but
    // replaced by zero, and the flag set by the previous direction is cleared.
    material->SetFrictionDirection2(Vector3f(0.0f, 0.0f, 0.05f));
    EXPECT_EQ(0u, material->GetSceneMaterial()->GetFlags() & kPhysicsMaterialAnisotropic);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), material->GetSceneMaterial()->GetDirOfAnisotropy());
}

TEST_F(PhysicMaterialTest, ColliderCopyIsMadeOnceAndNamedAfterItsSource)
{
    GameObject& object = MakeGameObject("thing", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider& box = Add<BoxCollider>(object);
    object.Activate();
    PhysicMaterial* copy = PhysicMaterial::CreateMaterialInstance(nullptr, &box);
    Track(copy);
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("Default (Instance)", copy->GetName());
    EXPECT_EQ(copy, PhysicMaterial::CreateMaterialInstance(copy, &box));
    copy->SetName("Ice");
    // The call above returned the same copy because its collider was unchanged. With another
    // owner, here null, the copy is copied again, and the suffix is added to the source's current
    // name.
    PhysicMaterial* second = PhysicMaterial::CreateMaterialInstance(copy, nullptr);
    Track(second);
    EXPECT_STREQ("Ice (Instance)", second->GetName());
    box.SetMaterial(copy);
    EXPECT_EQ(copy->GetMaterialIndex(), box.GetShapeIfExists()->GetMaterialIndex());
}

TEST_F(PhysicMaterialTest, BouncyFloorThrowsABoxBackUp)
{
    PhysicMaterial* bouncy = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    bouncy->ResetToDefaults();
    // In max mode the floor's bounciness of 1 is not averaged down by the ball, which is given no
    // material here.
    bouncy->SetBounceCombine(kPhysicsCombineMax);
    bouncy->SetBounciness(1.0f);
    bouncy->AwakeAfterLoad(0);
    GameObject& floor = MakeFloor();
    floor.QueryComponent<BoxCollider>()->SetMaterial(bouncy);
    GameObject& ball = MakeGameObject("ball", Vector3f(0.0f, 3.0f, 0.0f));
    Add<SphereCollider>(ball);
    Rigidbody& body = Add<Rigidbody>(ball);
    ball.Activate();
    bool wentUp = false;
    // Steps singly and stops at the first upward speed above 2, since one check after all 150
    // steps could find the ball falling again or at rest.
    for (int i = 0; i < 150 && !wentUp; ++i)
    {
        Step(1);
        wentUp = body.GetVelocity().y > 2.0f;
    }
    EXPECT_TRUE(wentUp);
}
} // namespace
