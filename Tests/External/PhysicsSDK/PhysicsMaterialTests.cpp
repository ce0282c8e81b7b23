#include <gtest/gtest.h>

#include <algorithm>

#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

// Two surfaces meet under the larger of their two combine modes.
TEST(PhysicsMaterialTest, CombineModesAsATable)
{
    struct Case
    {
        int32_t modeA;
        int32_t modeB;
        float expected;
    };
    const float a = 0.2f;
    const float b = 0.6f;
    const Case cases[] = {
        {kPhysicsCombineAverage, kPhysicsCombineAverage, 0.4f},
        {kPhysicsCombineMin, kPhysicsCombineMin, 0.2f},
        {kPhysicsCombineMultiply, kPhysicsCombineMultiply, 0.12f},
        {kPhysicsCombineMax, kPhysicsCombineMax, 0.6f},
        {kPhysicsCombineAverage, kPhysicsCombineMax, 0.6f},
        {kPhysicsCombineMultiply, kPhysicsCombineMin, 0.12f},
        {kPhysicsCombineMin, kPhysicsCombineAverage, 0.2f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(CombinePhysicsMaterialValues(a, c.modeA, b, c.modeB), c.expected) << c.modeA << "/" << c.modeB;
        EXPECT_FLOAT_EQ(CombinePhysicsMaterialValues(b, c.modeB, a, c.modeA), c.expected) << "either order";
    }
}

namespace
{
// Drops a ball of the given material on the ground (no bounce, average) and answers the highest
// point it climbs back to after its first impact.
float ReboundHeight(float restitution, int32_t mode, float dropHeight, float bounceThreshold = -2.0f)
{
    PhysicsTestScene world;
    world.sdk->SetParameter(kPhysicsBounceThreshold, bounceThreshold);
    world.AddGround();
    PhysicsMaterialDesc desc;
    desc.restitution = restitution;
    desc.restitutionCombineMode = mode;
    PhysicsMaterial* material = world.scene->CreateMaterial(desc);
    PhysicsShapeDesc ball = PhysicsTestScene::Sphere(0.5f);
    ball.materialIndex = material->GetMaterialIndex();
    PhysicsActor* body = world.AddBody(ball, Vector3f(0.0f, 0.5f + dropHeight, 0.0f));
    bool rising = false;
    float highest = 0.0f;
    for (int i = 0; i < 150; ++i)
    {
        world.Step();
        const float y = body->GetGlobalPosition().y - 0.5f;
        if (body->GetLinearVelocity().y > 0.0f)
            rising = true;
        if (rising)
            highest = std::max(highest, y);
    }
    return highest;
}

// Slides a box over the ground (friction 0.6, average) at 5 m/s and answers how far it went.
float SlideDistance(float friction, int32_t mode, uint32_t flags = 0)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsMaterialDesc desc;
    desc.dynamicFriction = friction;
    desc.staticFriction = friction;
    desc.frictionCombineMode = mode;
    desc.flags = flags;
    PhysicsMaterial* material = world.scene->CreateMaterial(desc);
    PhysicsShapeDesc box = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    box.materialIndex = material->GetMaterialIndex();
    PhysicsActor* body = world.AddBody(box, Vector3f(0.0f, 0.5f, 0.0f));
    world.Step(5);
    body->SetLinearVelocity(Vector3f(5.0f, 0.0f, 0.0f));
    world.Step(100);
    return body->GetGlobalPosition().x;
}
} // namespace

// The combine modes decide bounce and sliding in the simulation, not only in the table.
TEST(PhysicsMaterialTest, CombinedRestitutionAndFrictionDecideBounceAndSlide)
{
    const float drop = 1.5f;
    const float full = ReboundHeight(1.0f, kPhysicsCombineMax, drop);
    const float half = ReboundHeight(1.0f, kPhysicsCombineAverage, drop);
    const float none = ReboundHeight(1.0f, kPhysicsCombineMin, drop);
    const float product = ReboundHeight(1.0f, kPhysicsCombineMultiply, drop);
    EXPECT_GT(full, 0.8f * drop) << "max of 1 and 0";
    EXPECT_GT(half, 0.08f * drop) << "average 0.5: some bounce, well below full";
    EXPECT_LT(half, 0.4f * drop);
    EXPECT_LT(none, 0.05f) << "min of 1 and 0";
    EXPECT_LT(product, 0.05f) << "1 × 0";

    const float slippery = SlideDistance(0.0f, kPhysicsCombineMin);
    const float rough = SlideDistance(0.0f, kPhysicsCombineMax);
    EXPECT_GT(slippery, 9.0f) << "friction 0 wins under min";
    EXPECT_NEAR(rough, 25.0f / (2.0f * 0.6f * 9.81f), 0.6f) << "0.6 wins under max";
    EXPECT_GT(SlideDistance(1.0f, kPhysicsCombineMax, kPhysicsMaterialDisableFriction), 9.0f);
}

// Impacts slower than the bounce threshold do not bounce.
TEST(PhysicsMaterialTest, SlowImpactsBelowTheBounceThresholdDoNotBounce)
{
    // Falling 0.1 hits at 1.4 m/s.
    EXPECT_LT(ReboundHeight(1.0f, kPhysicsCombineMax, 0.1f, -2.0f), 0.01f);
    EXPECT_GT(ReboundHeight(1.0f, kPhysicsCombineMax, 0.1f, -0.5f), 0.05f);
}

// Index 0 is the scene's default, for good; released indices are used again.
TEST(PhysicsMaterialTest, MaterialIndicesAreKeptAndReused)
{
    PhysicsTestScene world;
    PhysicsMaterial* fallback = world.scene->GetMaterialFromIndex(0);
    ASSERT_NE(fallback, nullptr);
    PhysicsMaterialDesc desc;
    PhysicsMaterial* first = world.scene->CreateMaterial(desc);
    PhysicsMaterial* second = world.scene->CreateMaterial(desc);
    EXPECT_EQ(first->GetMaterialIndex(), 1);
    EXPECT_EQ(second->GetMaterialIndex(), 2);
    world.scene->ReleaseMaterial(*first);
    EXPECT_EQ(world.scene->GetMaterialFromIndex(1), nullptr);
    EXPECT_EQ(world.scene->CreateMaterial(desc)->GetMaterialIndex(), 1);
    world.scene->ReleaseMaterial(*fallback);
    EXPECT_EQ(world.scene->GetMaterialFromIndex(0), fallback) << "the default stays";

    desc.restitution = 0.5f;
    desc.restitutionCombineMode = kPhysicsCombineMax;
    ASSERT_TRUE(fallback->LoadFromDesc(desc));
    PhysicsMaterialDesc saved;
    fallback->SaveToDesc(saved);
    EXPECT_EQ(saved.restitution, 0.5f);
    EXPECT_EQ(saved.restitutionCombineMode, kPhysicsCombineMax);
}
