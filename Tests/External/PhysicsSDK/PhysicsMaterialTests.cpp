#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

namespace
{
// A unit box set on a static plate tilted by `slopeDegrees` about z, both of the material, left
// for 3 s: how far it went down the slope.
float DistanceDownSlope(float staticFriction, float dynamicFriction, float slopeDegrees)
{
    PhysicsTestScene world;
    PhysicsMaterialDesc desc;
    desc.staticFriction = staticFriction;
    desc.dynamicFriction = dynamicFriction;
    PhysicsMaterial* material = world.scene->CreateMaterial(desc);
    const float angle = slopeDegrees * 3.14159265f / 180.0f;
    const Quaternionf tilt(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
    PhysicsShapeDesc plate = PhysicsTestScene::Box(Vector3f(20.0f, 0.5f, 5.0f));
    plate.materialIndex = material->GetMaterialIndex();
    PhysicsActorDesc plateActor;
    plateActor.globalPose = PhysicsPose(RotateVectorByQuaternion(tilt, Vector3f(0.0f, -0.5f, 0.0f)), tilt);
    plateActor.shapes.push_back(&plate);
    world.scene->CreateActor(plateActor);
    PhysicsShapeDesc box = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    box.materialIndex = material->GetMaterialIndex();
    const Vector3f start = RotateVectorByQuaternion(tilt, Vector3f(0.0f, 0.5f, 0.0f));
    PhysicsActor* body = world.AddBody(box, start);
    body->SetGlobalOrientation(tilt);
    world.Step(150);
    return Magnitude(body->GetGlobalPosition() - start);
}
} // namespace

// Static friction holds a box on a 20° slope (tan 20° = 0.36) that dynamic friction alone could
// not: it sticks with static 0.6 and slides with static 0.2, the dynamic friction 0.2 in both.
TEST(PhysicsMaterialTest, StaticFrictionHoldsAndDynamicFrictionSlides)
{
    EXPECT_LT(DistanceDownSlope(0.6f, 0.2f, 20.0f), 0.005f) << "held by static friction";
    // Sliding on 0.2 from rest: g (sin 20° − 0.2 cos 20°) t² / 2 = 6.8 m in 3 s.
    EXPECT_NEAR(DistanceDownSlope(0.2f, 0.2f, 20.0f), 6.8f, 0.5f) << "slides on dynamic friction";
}

namespace
{
struct FrictionPair
{
    float staticFriction;
    float dynamicFriction;
};

// A unit box of one material pushed down a 5° slope of another (both combining by `mode`) at
// 3 m/s: how far it slides before it stops. The box is set on the slope and left to settle first.
float StoppingDistanceDownSlope(FrictionPair box, FrictionPair slope, int32_t mode)
{
    PhysicsTestScene world;
    PhysicsMaterialDesc boxDesc;
    boxDesc.staticFriction = box.staticFriction;
    boxDesc.dynamicFriction = box.dynamicFriction;
    boxDesc.frictionCombineMode = mode;
    PhysicsMaterialDesc slopeDesc = boxDesc;
    slopeDesc.staticFriction = slope.staticFriction;
    slopeDesc.dynamicFriction = slope.dynamicFriction;
    PhysicsMaterial* boxMaterial = world.scene->CreateMaterial(boxDesc);
    PhysicsMaterial* slopeMaterial = world.scene->CreateMaterial(slopeDesc);
    const float angle = 5.0f * 3.14159265f / 180.0f;
    const Quaternionf tilt(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
    PhysicsShapeDesc plate = PhysicsTestScene::Box(Vector3f(30.0f, 0.5f, 5.0f));
    plate.materialIndex = slopeMaterial->GetMaterialIndex();
    PhysicsActorDesc plateActor;
    plateActor.globalPose = PhysicsPose(RotateVectorByQuaternion(tilt, Vector3f(0.0f, -0.5f, 0.0f)), tilt);
    plateActor.shapes.push_back(&plate);
    world.scene->CreateActor(plateActor);
    PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
    shape.materialIndex = boxMaterial->GetMaterialIndex();
    const Vector3f start = RotateVectorByQuaternion(tilt, Vector3f(10.0f, 0.5f, 0.0f));
    PhysicsActor* body = world.AddBody(shape, start);
    body->SetGlobalOrientation(tilt);
    world.Step(10);
    const Vector3f settled = body->GetGlobalPosition();
    // Down the slope: the slope rises along its own +x.
    body->SetLinearVelocity(RotateVectorByQuaternion(tilt, Vector3f(-3.0f, 0.0f, 0.0f)));
    world.Step(200);
    return Magnitude(body->GetGlobalPosition() - settled);
}
} // namespace

// While a contact slides only the dynamic friction the two materials combine to acts, however much
// higher their static friction is: v² / (2 g (µ cos 5° − sin 5°)) to a stop. Once stopped, static
// friction holds the box.
TEST(PhysicsMaterialTest, ASlidingBoxIsSlowedByTheCombinedDynamicFrictionAlone)
{
    struct Case
    {
        const char* name;
        FrictionPair box;
        FrictionPair slope;
        int32_t mode;
        float dynamic; // what the combine mode makes of the two dynamic frictions
    };
    const Case cases[] = {
        {"static 0.6, dynamic 0.2", {0.6f, 0.2f}, {0.6f, 0.2f}, kPhysicsCombineAverage, 0.2f},
        {"static 0.9, dynamic 0.4", {0.9f, 0.4f}, {0.9f, 0.4f}, kPhysicsCombineAverage, 0.4f},
        {"average of 0.2 and 0.4", {0.6f, 0.2f}, {0.9f, 0.4f}, kPhysicsCombineAverage, 0.3f},
        {"minimum of 0.2 and 0.4", {0.6f, 0.2f}, {0.9f, 0.4f}, kPhysicsCombineMin, 0.2f},
        {"maximum of 0.2 and 0.4", {0.6f, 0.2f}, {0.9f, 0.4f}, kPhysicsCombineMax, 0.4f},
        {"product of 0.5 and 0.6", {0.9f, 0.5f}, {0.9f, 0.6f}, kPhysicsCombineMultiply, 0.3f},
    };
    const float g = 9.81f;
    const float angle = 5.0f * 3.14159265f / 180.0f;
    for (const Case& c : cases)
    {
        const float deceleration = g * (c.dynamic * std::cos(angle) - std::sin(angle));
        const float expected = 3.0f * 3.0f / (2.0f * deceleration);
        EXPECT_NEAR(expected, StoppingDistanceDownSlope(c.box, c.slope, c.mode), 0.1f * expected) << c.name;
    }
}

// An anisotropic plate, frictionless along its direction of anisotropy (its second pair of
// frictions 0, combined by their minimum) and rough across it: a box pushed along the direction
// slides on, one pushed across it stops; turning the plate turns the direction with it.
TEST(PhysicsMaterialTest, AnisotropicFrictionActsAlongTheSecondDirection)
{
    struct Case
    {
        const char* name;
        float plateYawDegrees;
        Vector3f push;
        bool slides;
    };
    const Case cases[] = {
        {"along the direction", 0.0f, Vector3f(2.0f, 0.0f, 0.0f), true},
        {"across the direction", 0.0f, Vector3f(0.0f, 0.0f, 2.0f), false},
        {"plate turned, along x", 90.0f, Vector3f(2.0f, 0.0f, 0.0f), false},
        {"plate turned, along z", 90.0f, Vector3f(0.0f, 0.0f, 2.0f), true},
    };
    for (const Case& c : cases)
    {
        PhysicsTestScene world;
        PhysicsMaterialDesc desc;
        desc.staticFriction = 1.0f;
        desc.dynamicFriction = 1.0f;
        desc.dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
        desc.flags = kPhysicsMaterialAnisotropic;
        desc.frictionCombineMode = kPhysicsCombineMin;
        PhysicsMaterial* anisotropic = world.scene->CreateMaterial(desc);
        const float yaw = c.plateYawDegrees * 3.14159265f / 180.0f;
        PhysicsShapeDesc plate = PhysicsTestScene::Box(Vector3f(20.0f, 0.5f, 20.0f));
        plate.materialIndex = anisotropic->GetMaterialIndex();
        PhysicsActorDesc plateActor;
        plateActor.globalPose =
            PhysicsPose(Vector3f(0.0f, -0.5f, 0.0f), Quaternionf(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)));
        plateActor.shapes.push_back(&plate);
        world.scene->CreateActor(plateActor);
        PhysicsActor* box = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.0f, 0.5f, 0.0f));
        world.Step(5);
        box->SetLinearVelocity(c.push);
        world.Step(50);
        const float travelled = Magnitude(box->GetGlobalPosition() - Vector3f(0.0f, 0.5f, 0.0f));
        if (c.slides)
            EXPECT_GT(travelled, 1.9f) << c.name;
        else
            EXPECT_LT(travelled, 0.5f) << c.name;
    }
}
