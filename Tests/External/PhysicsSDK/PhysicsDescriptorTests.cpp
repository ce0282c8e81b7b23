/*
 * Feeds the physics layer bad numbers and checks that they are either turned away or do no harm.
 * The refusal tests start from something valid, spoil one part of it, and look at the return
 * value, the log and the state left behind. The last test lets extreme values through wherever the
 * layer takes them, then steps a small scene and watches the poses. Its cases are tables of
 * lambdas that edit a descriptor before creation or call setters on the live scene. Each table
 * case builds its own scene, so nothing carries over from one case to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCCDSkeleton.h"
#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// One way to spoil a valid actor. The lambda gets the body and shape beside the actor because the
// actor descriptor only points at them: an edit to either is seen through the actor without
// linking them again.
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
             // With the body's mass at 0 the density has to supply it, and with the shapes cleared
             // there is no volume to apply the density to.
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
             // The shape handed in is a box, so its type has to change before the radius counts.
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
        // Body and shape are linked by address, so both must outlive the CreateActor call below,
        // and what spoil does to them afterwards still reaches the actor.
        actor.body = &body;
        actor.shapes.push_back(&shape);
        // Checked before spoiling, so that the refusal below can only come from the one change the
        // case makes.
        ASSERT_TRUE(actor.IsValid()) << "the unspoilt descriptor is fine";
        c.spoil(actor, body, shape);
        EXPECT_FALSE(actor.IsValid()) << c.name;
        // Capturing starts just before CreateActor, so that the message looked for is logged while
        // the capture is alive.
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
    // The position and mass differ from zero, so a setter that wrongly reset them would show up
    // below as well as one that stored the bad value.
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(1, 2, 3), 2.0f);
    PhysicsShape& shape = *body->GetShapes()[0];
    LogCapture log;
    body->SetGlobalPosition(Vector3f(kNaN, 0, 0));
    // The position is fine here; it is the default quaternion, the same one the "zero rotation"
    // case above uses, that makes the pose unusable.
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
    // A refused time step starts no simulation, so there are no results for FetchResults to hand
    // over.
    world.scene->Simulate(kNaN);
    EXPECT_FALSE(world.scene->FetchResults());
    // Fourteen calls above are given something to refuse: nine on the body, four on the shape and
    // Simulate. The bound is looser than that and does not tie the test to one message for each.
    EXPECT_GE(log.GetEntries().size(), 10u);

    // No step has run yet, so gravity has changed nothing, and each getter must still return what
    // the body or shape was created with.
    EXPECT_EQ(body->GetGlobalPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(body->GetMass(), 2.0f);
    EXPECT_EQ(body->GetLinearVelocity().y, 0.0f);
    EXPECT_EQ(body->GetCMassLocalPosition().x, 0.0f);
    EXPECT_EQ(shape.GetDimensions().x, 0.5f);
    EXPECT_EQ(shape.GetLocalPose().position.y, 0.0f);
    EXPECT_EQ(shape.GetGroup(), 0);
    // The getters could look right while a bad value had already reached Bullet; a few real steps
    // would spread it into the position.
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
    // Each field is put back to a valid value before the next is spoilt, so that every refusal has
    // a single cause.
    material.restitution = 0.0f;
    material.dynamicFriction = kNaN;
    EXPECT_FALSE(material.IsValid());
    material.dynamicFriction = 0.0f;
    // This one is not put back: the material stays invalid, and CreateMaterial below has to refuse
    // it.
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

    // A tetrahedron with corners at the origin and one unit along each axis: 12 floats make 4
    // points, and 12 indices make 4 triangles. The mesh descriptor points at these arrays, so they
    // must stay alive while it is used.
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
    // With 4 points the valid indices are 0 to 3, so 4 is the first one out of range.
    const uint32_t outOfRange[] = {0, 1, 4};
    mesh.triangles = outOfRange;
    mesh.triangleCount = 1;
    EXPECT_EQ(world.sdk->CreateCCDSkeleton(mesh), nullptr);
    world.sdk->ReleaseCCDSkeleton(*skeleton);
    // Reaching 0 after one release also shows that the refused mesh left no skeleton behind.
    EXPECT_EQ(world.sdk->GetCCDSkeletonCount(), 0u);
}

namespace
{
// A box of 1 kg resting on the ground, a second hanging from it by a joint and a ball rolling on
// the ground, one hostile value set in them (through a descriptor, or a setter after creation):
// whatever the value, every pose stays finite.
struct HostileScene
{
    PhysicsTestScene world;
    // These pointers do not own anything: the objects are created through the world's scene, and
    // the test fills them in as it builds each case.
    PhysicsActor* base = nullptr;
    PhysicsActor* hanging = nullptr;
    PhysicsActor* ball = nullptr;
    PhysicsMaterial* material = nullptr;
};

// One hostile value and the moment it is applied: body before the hanging actor is created, d6
// before the joint is created, after once everything exists but before the first step. An empty
// function is skipped.
struct HostileCase
{
    const char* name;
    std::function<void(PhysicsBodyDesc&)> body; // the hanging body's descriptor
    std::function<void(PhysicsD6JointDesc&)> d6;
    std::function<void(HostileScene&)> after; // setters on the live scene
};

// Finite, but close to the largest float, about 3.4e38: doubling it gives 6e38 and squaring it
// 9e76, and both overflow to infinity in float arithmetic.
const float kHuge = 3.0e38f;

// Joins the hanging box to the base with every motion limited, a slerp drive and projection
// switched on, so that whichever field a case changes belongs to a feature in use. Needs both
// actors created first. Returns null when the scene refuses the descriptor.
PhysicsJoint* HostileJoint(HostileScene& scene, const HostileCase& c)
{
    PhysicsD6JointDesc desc;
    desc.actor[0] = scene.hanging;
    desc.actor[1] = scene.base;
    // With the boxes centred at (1, 2, 0) and (0, 0.5, 0), the anchors start at (1, 2.5, 0) and
    // (1, 0, 0). That is 2.5 apart against a limit of 0.2, so the linear limit has work to do from
    // the first step.
    desc.localAnchor[0] = Vector3f(0.0f, 0.5f, 0.0f);
    desc.localAnchor[1] = Vector3f(1.0f, -0.5f, 0.0f);
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLimited;
    desc.linearLimit.value = 0.2f;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
    desc.swing1Limit.value = desc.swing2Limit.value = 0.5f;
    desc.twistLimit.low.value = -0.5f;
    desc.twistLimit.high.value = 0.5f;
    desc.slerpDrive.driveType = kPhysicsD6DrivePosition | kPhysicsD6DriveVelocity;
    desc.slerpDrive.spring = 10.0f;
    desc.flags = kPhysicsD6SlerpDrive;
    desc.projectionMode = 1;
    // Runs last, so that the case's values replace the ordinary ones above.
    if (c.d6)
        c.d6(desc);
    return scene.world.scene->CreateJoint(desc);
}
} // namespace

// Values that are finite but absurd (or refused, where a setter refuses them) in masses, inertia,
// friction, limits, springs and drives never make a pose that is not finite.
TEST(PhysicsDescriptorTest, HostileValuesNeverMakeAPoseNonFinite)
{
    const HostileCase cases[] = {
        {"huge mass", [](PhysicsBodyDesc& b) { b.mass = kHuge; }, nullptr, nullptr},
        {"tiny mass", [](PhysicsBodyDesc& b) { b.mass = 1e-38f; }, nullptr, nullptr},
        {"huge inertia", [](PhysicsBodyDesc& b) { b.massSpaceInertia = Vector3f(kHuge, kHuge, kHuge); }, nullptr,
         nullptr},
        {"tiny inertia", [](PhysicsBodyDesc& b) { b.massSpaceInertia = Vector3f(1e-38f, 1e-38f, 1e-38f); }, nullptr,
         nullptr},
        {"huge velocity", [](PhysicsBodyDesc& b) { b.linearVelocity = Vector3f(kHuge, 0.0f, 0.0f); }, nullptr, nullptr},
        {"huge damping", [](PhysicsBodyDesc& b) { b.linearDamping = b.angularDamping = kHuge; }, nullptr, nullptr},
        {"huge mass and inertia set", nullptr, nullptr,
         [](HostileScene& s) {
             s.ball->SetMass(kHuge);
             s.ball->SetMassSpaceInertiaTensor(Vector3f(kHuge, kHuge, kHuge));
             // A tiny mass next to a huge one in the same scene. The inverse of 1e-38 is 1e38,
             // which still fits in a float, but little can be multiplied onto it before it
             // overflows.
             s.hanging->SetMass(1e-38f);
         }},
        {"non-finite mass and inertia set", nullptr, nullptr,
         [](HostileScene& s) {
             s.ball->SetMass(kNaN);
             s.ball->SetMass(-1.0f);
             s.ball->SetMassSpaceInertiaTensor(Vector3f(kInfinity, 1.0f, 1.0f));
         }},
        {"huge friction, average", nullptr, nullptr,
         [](HostileScene& s) {
             s.material->SetDynamicFriction(kHuge);
             s.material->SetStaticFriction(kHuge);
         }},
        {"huge friction, multiplied", nullptr, nullptr,
         [](HostileScene& s) {
             s.material->SetDynamicFriction(kHuge);
             s.material->SetStaticFriction(kHuge);
             // The product of two such frictions is 9e76, far outside float's range, where
             // averaging them already overflows if they are summed first.
             s.material->SetFrictionCombineMode(kPhysicsCombineMultiply);
         }},
        {"non-finite friction and restitution", nullptr, nullptr,
         [](HostileScene& s) {
             s.material->SetDynamicFriction(kNaN);
             s.material->SetStaticFriction(kInfinity);
             s.material->SetRestitution(kNaN);
         }},
        {"huge anisotropic friction", nullptr, nullptr,
         [](HostileScene& s) {
             // The flag comes with the values because the direction and the V frictions belong to
             // anisotropic friction.
             s.material->SetFlags(kPhysicsMaterialAnisotropic);
             s.material->SetDirOfAnisotropy(Vector3f(kHuge, kHuge, 0.0f));
             s.material->SetDynamicFrictionV(kHuge);
             s.material->SetStaticFrictionV(kInfinity);
         }},
        {"non-finite direction of anisotropy", nullptr, nullptr,
         [](HostileScene& s) {
             s.material->SetFlags(kPhysicsMaterialAnisotropic);
             s.material->SetDirOfAnisotropy(Vector3f(kNaN, 0.0f, 0.0f));
         }},
        {"huge limits", nullptr,
         [](PhysicsD6JointDesc& d) {
             d.linearLimit.value = kHuge;
             d.swing1Limit.value = kHuge;
             d.swing2Limit.value = -kHuge;
             // Low and high are each finite, but the range between them, 6e38, is not in float.
             d.twistLimit.low.value = -kHuge;
             d.twistLimit.high.value = kHuge;
         },
         nullptr},
        {"huge soft limits", nullptr,
         [](PhysicsD6JointDesc& d) {
             d.linearLimit.spring = kHuge;
             d.linearLimit.damping = kHuge;
             d.swing1Limit.spring = kHuge;
             d.twistLimit.low.damping = kHuge;
             // A spring above 0 makes this a soft limit, where 0 would leave it hard, so the huge
             // damping is tried on a limit that gives.
             d.twistLimit.low.spring = 1.0f;
             d.linearLimit.restitution = kHuge;
         },
         nullptr},
        {"negative soft limits", nullptr,
         [](PhysicsD6JointDesc& d) {
             d.linearLimit.spring = -1.0f;
             d.swing1Limit.damping = -kHuge;
             d.swing1Limit.spring = 5.0f;
             d.twistLimit.high.restitution = -kHuge;
         },
         nullptr},
        {"huge drives", nullptr,
         [](PhysicsD6JointDesc& d) {
             d.slerpDrive.spring = kHuge;
             d.slerpDrive.damping = kHuge;
             d.driveAngularVelocity = Vector3f(kHuge, 0.0f, 0.0f);
             // Frees x from the linear limit HostileJoint set, so that the drive on x does not
             // work against that limit.
             d.xMotion = kPhysicsD6MotionFree;
             d.xDrive.driveType = kPhysicsD6DrivePosition | kPhysicsD6DriveVelocity;
             d.xDrive.spring = kHuge;
             d.drivePosition = Vector3f(kHuge, 0.0f, 0.0f);
             // Opposite in sign to the position target, so that the two halves of the drive pull
             // against each other.
             d.driveLinearVelocity = Vector3f(-kHuge, 0.0f, 0.0f);
         },
         nullptr},
        {"huge projection", nullptr,
         [](PhysicsD6JointDesc& d) {
             d.projectionDistance = -kHuge;
             d.projectionAngle = kHuge;
         },
         nullptr},
        {"non-finite drive targets set", nullptr, nullptr,
         [](HostileScene& s) {
             // Index 0 is the joint under test: the loop below asserts that the scene holds
             // exactly one before it calls this.
             PhysicsD6Joint* joint = s.world.scene->GetJoints()[0]->IsD6Joint();
             joint->SetDrivePosition(Vector3f(kNaN, 0.0f, 0.0f));
             joint->SetDriveOrientation(Quaternionf(kInfinity, 0.0f, 0.0f, 1.0f));
             joint->SetDriveAngularVelocity(Vector3f(kHuge, kHuge, kHuge));
             joint->SetDriveLinearVelocity(Vector3f(kHuge, kHuge, kHuge));
         }},
    };
    for (const HostileCase& c : cases)
    {
        HostileScene scene;
        scene.world.AddGround();
        PhysicsMaterialDesc materialDesc;
        materialDesc.dynamicFriction = materialDesc.staticFriction = 0.5f;
        scene.material = scene.world.scene->CreateMaterial(materialDesc);
        PhysicsShapeDesc box = PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
        // Base, ball and hanging box all use this material, the last because it reuses the same
        // shape descriptor, so the friction cases reach every moving body.
        box.materialIndex = scene.material->GetMaterialIndex();
        scene.base = scene.world.AddBody(box, Vector3f(0.0f, 0.5f, 0.0f));
        PhysicsShapeDesc ballShape = PhysicsTestScene::Sphere(0.5f);
        ballShape.materialIndex = scene.material->GetMaterialIndex();
        scene.ball = scene.world.AddBody(ballShape, Vector3f(-3.0f, 0.5f, 0.0f));
        // Sends the ball towards the base. Its centre starts 3 m away, and with a radius of 0.5
        // and a half width of 0.5 there are 2 m to cover before they touch.
        scene.ball->SetLinearVelocity(Vector3f(2.0f, 0.0f, 0.0f));
        PhysicsBodyDesc body;
        body.mass = 1.0f;
        body.massSpaceInertia = Vector3f(0.2f, 0.2f, 0.2f);
        if (c.body)
            c.body(body);
        PhysicsActorDesc actor;
        actor.globalPose.position = Vector3f(1.0f, 2.0f, 0.0f);
        actor.body = &body;
        actor.shapes.push_back(&box);
        LogCapture log;
        scene.hanging = scene.world.scene->CreateActor(actor);
        // A refused descriptor is an acceptable outcome, but the scene still needs its hanging
        // box. The actor already points at body, so resetting body in place is enough to try
        // again.
        if (scene.hanging == nullptr)
        {
            body = PhysicsBodyDesc();
            body.mass = 1.0f;
            body.massSpaceInertia = Vector3f(0.2f, 0.2f, 0.2f);
            scene.hanging = scene.world.scene->CreateActor(actor);
        }
        ASSERT_NE(scene.hanging, nullptr) << c.name;
        // Likewise for a refused joint: the second try has the same name and no hooks, and so
        // builds the ordinary joint.
        if (HostileJoint(scene, c) == nullptr)
            HostileJoint(scene, HostileCase{c.name, nullptr, nullptr, nullptr});
        // Exactly one also shows that a refused first try left no joint in the scene.
        ASSERT_EQ(scene.world.scene->GetJointCount(), 1u) << c.name;
        if (c.after)
            c.after(scene);
        // Once a pose goes bad this ends both loops, so a case reports the first actor and step
        // that failed, not every one after it; the remaining cases still run.
        bool finite = true;
        for (int step = 0; step < 100 && finite; ++step)
        {
            scene.world.Step();
            for (uint32_t i = 0; i < scene.world.scene->GetActorCount() && finite; ++i)
            {
                const PhysicsPose pose = scene.world.scene->GetActors()[i]->GetGlobalPose();
                // The rotation is checked component by component, since it can go bad while the
                // position still looks fine.
                finite = IsFiniteVector(pose.position) && std::isfinite(pose.rotation.x) &&
                         std::isfinite(pose.rotation.y) && std::isfinite(pose.rotation.z) &&
                         std::isfinite(pose.rotation.w);
                EXPECT_TRUE(finite) << c.name << ", actor " << i << ", step " << step;
            }
        }
    }
}
