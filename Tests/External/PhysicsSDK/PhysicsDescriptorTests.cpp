#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCCDSkeleton.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
struct RefusedActor
{
    const char* name;
    std::function<void(PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc&)> spoil;
};
} // namespace

// Descriptors with values Bullet cannot take are refused before anything reaches it: the scene
// logs an error and answers null, and nothing is added.
TEST(PhysicsDescriptorTest, NonFiniteOrImpossibleDescriptorsAreRefused)
{
    const RefusedActor cases[] = {
        {"NaN position", [](PhysicsActorDesc& a, PhysicsBodyDesc&, PhysicsShapeDesc&) { a.globalPose.position.y = kNaN; }},
        {"infinite rotation",
         [](PhysicsActorDesc& a, PhysicsBodyDesc&, PhysicsShapeDesc&) { a.globalPose.rotation.x = kInfinity; }},
        {"zero rotation",
         [](PhysicsActorDesc& a, PhysicsBodyDesc&, PhysicsShapeDesc&) { a.globalPose.rotation = Quaternionf(); }},
        {"NaN mass", [](PhysicsActorDesc&, PhysicsBodyDesc& b, PhysicsShapeDesc&) { b.mass = kNaN; }},
        {"negative mass", [](PhysicsActorDesc&, PhysicsBodyDesc& b, PhysicsShapeDesc&) { b.mass = -1.0f; }},
        {"no mass at all", [](PhysicsActorDesc&, PhysicsBodyDesc& b, PhysicsShapeDesc&) { b.mass = 0.0f; }},
        {"density without shapes",
         [](PhysicsActorDesc& a, PhysicsBodyDesc& b, PhysicsShapeDesc&) {
             b.mass = 0.0f;
             a.density = 1.0f;
             a.shapes.clear();
         }},
        {"infinite inertia",
         [](PhysicsActorDesc&, PhysicsBodyDesc& b, PhysicsShapeDesc&) { b.massSpaceInertia.z = kInfinity; }},
        {"NaN velocity", [](PhysicsActorDesc&, PhysicsBodyDesc& b, PhysicsShapeDesc&) { b.linearVelocity.x = kNaN; }},
        {"negative damping", [](PhysicsActorDesc&, PhysicsBodyDesc& b, PhysicsShapeDesc&) { b.linearDamping = -1.0f; }},
        {"NaN density", [](PhysicsActorDesc& a, PhysicsBodyDesc&, PhysicsShapeDesc&) { a.density = kNaN; }},
        {"NaN box size", [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) { s.dimensions.x = kNaN; }},
        {"negative box size", [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) { s.dimensions.y = -1.0f; }},
        {"zero sphere radius",
         [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) {
             s.type = kPhysicsShapeSphere;
             s.radius = 0.0f;
         }},
        {"infinite capsule height",
         [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) {
             s.type = kPhysicsShapeCapsule;
             s.height = kInfinity;
         }},
        {"NaN shape pose", [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) { s.localPose.position.z = kNaN; }},
        {"group 32", [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) { s.group = 32; }},
        {"convex without mesh",
         [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) { s.type = kPhysicsShapeConvex; }},
        {"triangle mesh without mesh",
         [](PhysicsActorDesc&, PhysicsBodyDesc&, PhysicsShapeDesc& s) { s.type = kPhysicsShapeTriangleMesh; }},
    };
    for (const RefusedActor& c : cases)
    {
        PhysicsTestScene world;
        PhysicsBodyDesc body;
        body.mass = 1.0f;
        body.massSpaceInertia = Vector3f(1, 1, 1);
        PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
        PhysicsActorDesc actor;
        actor.body = &body;
        actor.shapes.push_back(&shape);
        ASSERT_TRUE(actor.IsValid()) << "the unspoilt descriptor is fine";
        c.spoil(actor, body, shape);
        EXPECT_FALSE(actor.IsValid()) << c.name;
        LogCapture log;
        EXPECT_EQ(world.scene->CreateActor(actor), nullptr) << c.name;
        EXPECT_TRUE(log.Contains("Physics actor descriptor is not valid.")) << c.name;
        EXPECT_EQ(world.scene->GetActorCount(), 0u) << c.name;
    }
}

// The same values refused by setters leave the object as it was.
TEST(PhysicsDescriptorTest, SettersRefuseNonFiniteValues)
{
    PhysicsTestScene world;
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(1, 2, 3), 2.0f);
    PhysicsShape& shape = *body->GetShapes()[0];
    LogCapture log;
    body->SetGlobalPosition(Vector3f(kNaN, 0, 0));
    body->MoveGlobalPose(PhysicsPose(Vector3f(), Quaternionf()));
    body->SetMass(kInfinity);
    body->SetMass(0.0f);
    body->SetLinearVelocity(Vector3f(0, kNaN, 0));
    body->AddForce(Vector3f(0, 0, kInfinity));
    body->SetMassSpaceInertiaTensor(Vector3f(-1, 1, 1));
    body->SetCMassOffsetLocalPosition(Vector3f(kNaN, 0, 0));
    body->SetLinearDamping(kNaN);
    EXPECT_FALSE(shape.SetDimensions(Vector3f(kNaN, 1, 1)));
    EXPECT_FALSE(shape.SetRadius(1.0f)) << "not a sphere";
    shape.SetLocalPose(PhysicsPose(Vector3f(0, kInfinity, 0), Quaternionf::identity()));
    shape.SetGroup(40);
    world.scene->Simulate(kNaN);
    EXPECT_FALSE(world.scene->FetchResults());
    EXPECT_GE(log.GetEntries().size(), 10u);

    EXPECT_EQ(body->GetGlobalPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 2.0f);
    EXPECT_EQ(body->GetLinearVelocity().y, 0.0f);
    EXPECT_EQ(body->GetCMassLocalPosition().x, 0.0f);
    EXPECT_EQ(shape.GetDimensions().x, 0.5f);
    EXPECT_EQ(shape.GetLocalPose().position.y, 0.0f);
    EXPECT_EQ(shape.GetGroup(), 0);
    world.Step(5);
    EXPECT_TRUE(std::isfinite(body->GetGlobalPosition().y));
}

// Materials and skeletons have their own tests; the SDK answers only to its version.
TEST(PhysicsDescriptorTest, MaterialsSkeletonsAndTheSDKRefuseWhatTheyCannotUse)
{
    PhysicsMaterialDesc material;
    EXPECT_TRUE(material.IsValid());
    material.restitution = 1.5f;
    EXPECT_FALSE(material.IsValid());
    material.restitution = 0.0f;
    material.dynamicFriction = kNaN;
    EXPECT_FALSE(material.IsValid());
    material.dynamicFriction = 0.0f;
    material.frictionCombineMode = 4;
    EXPECT_FALSE(material.IsValid());

    LogCapture log;
    EXPECT_EQ(PhysicsSDK::Create(kPhysicsSDKVersion + 1), nullptr);
    EXPECT_TRUE(log.Contains("Physics SDK version is not supported."));

    PhysicsTestScene world;
    EXPECT_EQ(world.scene->CreateMaterial(material), nullptr);
    EXPECT_FALSE(world.sdk->SetParameter(kPhysicsSkinWidth, kNaN));
    EXPECT_TRUE(world.sdk->SetParameter(kPhysicsSkinWidth, 0.01f));
    EXPECT_FLOAT_EQ(world.sdk->GetParameter(kPhysicsSkinWidth), 0.01f);

    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint32_t triangles[] = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};
    PhysicsSimpleTriangleMesh mesh;
    mesh.points = points;
    mesh.pointCount = 4;
    mesh.triangles = triangles;
    mesh.triangleCount = 4;
    PhysicsCCDSkeleton* skeleton = world.sdk->CreateCCDSkeleton(mesh);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(world.sdk->GetCCDSkeletonCount(), 1u);
    const uint32_t outOfRange[] = {0, 1, 4};
    mesh.triangles = outOfRange;
    mesh.triangleCount = 1;
    EXPECT_EQ(world.sdk->CreateCCDSkeleton(mesh), nullptr);
    world.sdk->ReleaseCCDSkeleton(*skeleton);
    EXPECT_EQ(world.sdk->GetCCDSkeletonCount(), 0u);
}
