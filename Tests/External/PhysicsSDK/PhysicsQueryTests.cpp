// The scene's queries against real Bullet: rays, capsule sweeps and sphere overlaps, which shapes
// they choose and what their hits say.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCooking.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
PhysicsActor* AddStaticBox(PhysicsTestScene& world, const Vector3f& position, const Vector3f& halfExtents,
                           uint16_t group = 0, uint32_t flags = 0)
{
    PhysicsShapeDesc shape = PhysicsTestScene::Box(halfExtents);
    shape.group = group;
    shape.flags = flags;
    PhysicsActorDesc actor;
    actor.globalPose.position = position;
    actor.shapes.push_back(&shape);
    return world.scene->CreateActor(actor);
}

PhysicsCapsule VerticalCapsule(const Vector3f& centre, float halfHeight, float radius)
{
    PhysicsCapsule capsule;
    capsule.points[0] = centre - Vector3f(0.0f, halfHeight, 0.0f);
    capsule.points[1] = centre + Vector3f(0.0f, halfHeight, 0.0f);
    capsule.radius = radius;
    return capsule;
}

class CountingReport : public PhysicsRaycastReport
{
public:
    bool OnHit(const PhysicsRaycastHit& hit) override
    {
        hits.push_back(hit);
        return true;
    }
    std::vector<PhysicsRaycastHit> hits;
};
} // namespace

// Infinite distances reach far objects: Bullet sees a finite ray cut at the scene's end, and the
// hit's distance is still measured along the whole ray.
TEST(PhysicsQueryTest, InfiniteRayHitsAnObjectAMillionUnitsAway)
{
    PhysicsTestScene world;
    PhysicsActor* far = AddStaticBox(world, Vector3f(1000000.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    const PhysicsRay ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f));

    PhysicsRaycastHit hit;
    ASSERT_EQ(world.scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit, kPhysicsAllGroups, kInfinity),
              far->GetShapes()[0]);
    EXPECT_NEAR(hit.distance, 999999.0f, 1.0f);
    EXPECT_NEAR(hit.worldImpact.x, 999999.0f, 1.0f);
    EXPECT_NEAR(hit.worldNormal.x, -1.0f, 1e-4f);
    EXPECT_TRUE(world.scene->RaycastAnyShape(ray, kPhysicsAllShapes, kPhysicsAllGroups, kInfinity));
    EXPECT_TRUE(world.scene->RaycastAnyShape(ray, kPhysicsAllShapes, kPhysicsAllGroups, kPhysicsMaxFloat));
    // A finite distance short of it stops short of it.
    EXPECT_FALSE(world.scene->RaycastAnyShape(ray, kPhysicsAllShapes, kPhysicsAllGroups, 999990.0f));
}

// Arguments that are not numbers never reach Bullet; each query answers no hit.
TEST(PhysicsQueryTest, NonFiniteArgumentsAnswerNoHit)
{
    PhysicsTestScene world;
    AddStaticBox(world, Vector3f(5.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    const Vector3f right(1.0f, 0.0f, 0.0f);
    struct Case
    {
        const char* name;
        PhysicsRay ray;
        float distance;
    };
    const Case cases[] = {
        {"NaN origin", PhysicsRay(Vector3f(kNaN, 0.0f, 0.0f), right), 100.0f},
        {"infinite origin", PhysicsRay(Vector3f(-kInfinity, 0.0f, 0.0f), right), 100.0f},
        {"NaN direction", PhysicsRay(Vector3f(), Vector3f(kNaN, 0.0f, 0.0f)), 100.0f},
        {"zero direction", PhysicsRay(Vector3f(), Vector3f()), 100.0f},
        {"NaN distance", PhysicsRay(Vector3f(), right), kNaN},
        {"negative distance", PhysicsRay(Vector3f(), right), -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsRaycastHit hit;
        CountingReport all;
        EXPECT_FALSE(world.scene->RaycastAnyShape(c.ray, kPhysicsAllShapes, kPhysicsAllGroups, c.distance));
        EXPECT_EQ(world.scene->RaycastClosestShape(c.ray, kPhysicsAllShapes, hit, kPhysicsAllGroups, c.distance),
                  nullptr);
        EXPECT_EQ(world.scene->RaycastAllShapes(c.ray, all, kPhysicsAllShapes, kPhysicsAllGroups, c.distance), 0u);
    }
    PhysicsSweepHit hits[4];
    EXPECT_EQ(world.scene->LinearCapsuleSweep(VerticalCapsule(Vector3f(), 0.5f, 0.5f), Vector3f(kNaN, 0.0f, 0.0f),
                                              kPhysicsSweepStatics | kPhysicsSweepDynamics, kPhysicsAllGroups, 4, hits),
              0u);
    EXPECT_EQ(world.scene->LinearCapsuleSweep(VerticalCapsule(Vector3f(), 0.5f, kNaN), right * 10.0f,
                                              kPhysicsSweepStatics | kPhysicsSweepDynamics, kPhysicsAllGroups, 4, hits),
              0u);
    EXPECT_FALSE(world.scene->CheckOverlapSphere(Vector3f(5.0f, kNaN, 0.0f), 1.0f, kPhysicsAllShapes));
    EXPECT_FALSE(world.scene->CheckOverlapSphere(Vector3f(5.0f, 0.0f, 0.0f), kInfinity, kPhysicsAllShapes));
}

// A capsule cast over a million units stops at the end of its motion; its hits give the fraction
// of the motion travelled.
TEST(PhysicsQueryTest, CapsuleSweepsReportFractionsOfTheirMotion)
{
    PhysicsTestScene world;
    PhysicsActor* near = AddStaticBox(world, Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    AddStaticBox(world, Vector3f(1000002.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    const PhysicsCapsule capsule = VerticalCapsule(Vector3f(), 0.5f, 0.5f);
    const uint32_t both = kPhysicsSweepStatics | kPhysicsSweepDynamics;

    PhysicsSweepHit hits[4];
    const Vector3f motion(1000000.0f, 0.0f, 0.0f);
    ASSERT_EQ(world.scene->LinearCapsuleSweep(capsule, motion, both, kPhysicsAllGroups, 4, hits), 1u);
    EXPECT_EQ(hits[0].shape, near->GetShapes()[0]);
    // The capsule's side (radius 0.5) meets the face at x = 9 after 8.5 units.
    EXPECT_NEAR(hits[0].fraction * 1000000.0f, 8.5f, 0.05f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-3f);
    // All hits: still nothing past the motion's end (the far box begins at 1,000,001).
    EXPECT_EQ(world.scene->LinearCapsuleSweep(capsule, motion, both | kPhysicsSweepAllHits, kPhysicsAllGroups, 4, hits),
              1u);
    // Static shapes only when asked for.
    EXPECT_EQ(world.scene->LinearCapsuleSweep(capsule, motion, kPhysicsSweepDynamics, kPhysicsAllGroups, 4, hits), 0u);
}

// All-hits sweeps stop at the room the caller gives (the engine gives 128), closest first.
TEST(PhysicsQueryTest, AllHitsSweepFillsAtMostTheRoomGiven)
{
    PhysicsTestScene world;
    for (int i = 0; i < 140; ++i)
        AddStaticBox(world, Vector3f(3.0f + 2.0f * static_cast<float>(i), 0.0f, 0.0f), Vector3f(0.25f, 0.25f, 0.25f));
    std::vector<PhysicsSweepHit> hits(128);
    const uint32_t count = world.scene->LinearCapsuleSweep(
        VerticalCapsule(Vector3f(), 0.5f, 0.5f), Vector3f(1000.0f, 0.0f, 0.0f),
        kPhysicsSweepStatics | kPhysicsSweepDynamics | kPhysicsSweepAllHits, kPhysicsAllGroups, 128, hits.data());
    ASSERT_EQ(count, 128u);
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_LT(hits[i - 1].fraction, hits[i].fraction);
    EXPECT_NEAR(hits[0].fraction * 1000.0f, 2.25f, 0.05f);
}

// Per-shape choice: the group mask, the no-raycast flag (how the engine makes rays pass
// triggers), static or dynamic shapes; sweeps pass triggers of themselves.
TEST(PhysicsQueryTest, ShapesAreChosenByGroupFlagsAndKind)
{
    PhysicsTestScene world;
    PhysicsActor* trigger = AddStaticBox(world, Vector3f(3.0f, 0.0f, 0.0f), Vector3f(0.5f, 2.0f, 2.0f), 0,
                                         kPhysicsShapeTriggerEnable | kPhysicsShapeDisableRaycasting);
    PhysicsActor* layered = AddStaticBox(world, Vector3f(6.0f, 0.0f, 0.0f), Vector3f(0.5f, 2.0f, 2.0f), 4);
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 2.0f, 2.0f)), Vector3f(9.0f, 0.0f, 0.0f));
    const PhysicsRay ray(Vector3f(), Vector3f(1.0f, 0.0f, 0.0f));

    PhysicsRaycastHit hit;
    EXPECT_EQ(world.scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit), layered->GetShapes()[0]);
    EXPECT_EQ(world.scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit, ~(1u << 4)), body->GetShapes()[0]);
    EXPECT_EQ(world.scene->RaycastClosestShape(ray, kPhysicsStaticShapes, hit, ~(1u << 4)), nullptr);
    CountingReport all;
    EXPECT_EQ(world.scene->RaycastAllShapes(ray, all, kPhysicsAllShapes), 2u);
    ASSERT_EQ(all.hits.size(), 2u);
    EXPECT_EQ(all.hits[0].shape, layered->GetShapes()[0]);
    EXPECT_EQ(all.hits[1].shape, body->GetShapes()[0]);

    // A trigger that rays may hit is hit; sweeps still pass it.
    trigger->GetShapes()[0]->SetFlag(kPhysicsShapeDisableRaycasting, false);
    EXPECT_EQ(world.scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit), trigger->GetShapes()[0]);
    PhysicsSweepHit sweep[1];
    ASSERT_EQ(world.scene->LinearCapsuleSweep(VerticalCapsule(Vector3f(), 0.2f, 0.2f), Vector3f(20.0f, 0.0f, 0.0f),
                                              kPhysicsSweepStatics | kPhysicsSweepDynamics, kPhysicsAllGroups, 1,
                                              sweep),
              1u);
    EXPECT_EQ(sweep[0].shape, layered->GetShapes()[0]);
}

// Overlaps test the shape itself after its bounds: a sphere by a rotated box's corner region
// touches its bounds but not the box.
TEST(PhysicsQueryTest, OverlapSphereSkipsShapesWhoseBoundsAloneItTouches)
{
    PhysicsTestScene world;
    PhysicsShapeDesc shape = PhysicsTestScene::Box(Vector3f(1.0f, 1.0f, 1.0f));
    PhysicsActorDesc actor;
    // Turned 45° about y: its bounds reach x = ±1.414, the box itself only along the diagonals.
    const float s = std::sin(0.3926991f);
    actor.globalPose = PhysicsPose(Vector3f(), Quaternionf(0.0f, s, 0.0f, std::cos(0.3926991f)));
    actor.shapes.push_back(&shape);
    PhysicsActor* box = world.scene->CreateActor(actor);
    PhysicsShape* boxShape = box->GetShapes()[0];

    // Near the bounds' corner (1.414, 0, 1.414): inside the bounds' reach, far from the box.
    const Vector3f corner(1.5f, 0.0f, 1.5f);
    std::vector<PhysicsShape*> found;
    EXPECT_EQ(world.scene->OverlapSphereShapes(corner, 0.3f, kPhysicsAllShapes, kPhysicsAllGroups, found), 0u);
    EXPECT_FALSE(world.scene->CheckOverlapSphere(corner, 0.3f, kPhysicsAllShapes));
    EXPECT_FALSE(boxShape->CheckOverlapSphere(corner, 0.3f));
    // Beside a face it overlaps.
    const Vector3f face(1.5f, 0.0f, 0.0f);
    ASSERT_EQ(world.scene->OverlapSphereShapes(face, 0.3f, kPhysicsAllShapes, kPhysicsAllGroups, found), 1u);
    EXPECT_EQ(found[0], boxShape);
    EXPECT_TRUE(boxShape->CheckOverlapSphere(face, 0.3f));
    PhysicsCapsule capsule = VerticalCapsule(face, 1.0f, 0.3f);
    EXPECT_TRUE(world.scene->CheckOverlapCapsule(capsule, kPhysicsAllShapes));
    EXPECT_FALSE(world.scene->CheckOverlapCapsule(capsule, kPhysicsDynamicShapes));
}

// A hit on a triangle mesh names the triangle and where in it the ray struck.
TEST(PhysicsQueryTest, MeshHitsGiveTheTriangleAndItsBarycentricCoordinates)
{
    // Two triangles making the square 0 … 4 in x and z at y = 0.
    const float points[] = {0, 0, 0, 4, 0, 0, 4, 0, 4, 0, 0, 4};
    const uint32_t triangles[] = {0, 2, 1, 0, 3, 2};
    CookingMeshDesc desc;
    desc.points = points;
    desc.pointCount = 4;
    desc.triangles = triangles;
    desc.triangleCount = 2;
    CookingMemoryStream stream(nullptr, 0);
    ASSERT_TRUE(CookTriangleMesh(desc, stream));
    PhysicsTriangleMesh* mesh = CreatePhysicsTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    {
        PhysicsTestScene world;
        PhysicsShapeDesc shape;
        shape.type = kPhysicsShapeTriangleMesh;
        shape.triangleMesh = mesh;
        PhysicsActorDesc actor;
        actor.globalPose.position = Vector3f(10.0f, 0.0f, 0.0f);
        actor.shapes.push_back(&shape);
        ASSERT_NE(world.scene->CreateActor(actor), nullptr);

        struct Case
        {
            float x, z;
            uint32_t face;
            float u, v;
        };
        // Triangle 0 is corners 0, 2, 1; triangle 1 is corners 0, 3, 2 (impact = (1−u−v)·c0 + u·c1 + v·c2).
        const Case cases[] = {
            {3.0f, 1.0f, 0, 0.25f, 0.5f},
            {1.0f, 3.0f, 1, 0.5f, 0.25f},
            {2.0f, 1.0f, 0, 0.25f, 0.25f},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.z);
            PhysicsRaycastHit hit;
            const PhysicsRay ray(Vector3f(10.0f + c.x, 5.0f, c.z), Vector3f(0.0f, -1.0f, 0.0f));
            ASSERT_NE(world.scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit), nullptr);
            EXPECT_EQ(hit.faceIndex, c.face);
            EXPECT_NEAR(hit.u, c.u, 1e-4f);
            EXPECT_NEAR(hit.v, c.v, 1e-4f);
            EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
        }
    }
    ReleasePhysicsTriangleMesh(mesh);
}

// A shape's size, place, group or trigger flag changed between steps is what the very next ray
// meets: on a static actor (Bullet refreshes only moved bodies' bounds in a step), with the shape
// at the actor's origin or beside it, growing past its old bounds.
TEST(PhysicsQueryTest, ShapeChangesAreSeenByTheNextRay)
{
    struct Case
    {
        const char* name;
        PhysicsShapeType type;
        Vector3f offset;
        void (*change)(PhysicsShape&);
        // A ray down through this point at y = 10: missed before the change, hit after (or the
        // other way round when `hitsBefore`).
        Vector3f through;
        bool hitsBefore;
        uint32_t groups;
    };
    const Case cases[] = {
        {"sphere 0.5 to 1", kPhysicsShapeSphere, Vector3f(), [](PhysicsShape& s) { s.SetRadius(1.0f); },
         Vector3f(0.8f, 0.0f, 0.0f), false, kPhysicsAllGroups},
        {"offset sphere 0.5 to 1", kPhysicsShapeSphere, Vector3f(0.0f, 0.0f, 2.0f),
         [](PhysicsShape& s) { s.SetRadius(1.0f); }, Vector3f(0.8f, 0.0f, 2.0f), false, kPhysicsAllGroups},
        {"box 1 to 6x1x6", kPhysicsShapeBox, Vector3f(), [](PhysicsShape& s) { s.SetDimensions(Vector3f(3.0f, 0.5f, 3.0f)); },
         Vector3f(2.5f, 0.0f, -2.5f), false, kPhysicsAllGroups},
        {"offset box 1 to 6x1x6", kPhysicsShapeBox, Vector3f(1.0f, 0.0f, 0.0f),
         [](PhysicsShape& s) { s.SetDimensions(Vector3f(3.0f, 0.5f, 3.0f)); }, Vector3f(3.5f, 0.0f, 2.5f), false,
         kPhysicsAllGroups},
        {"centre moved", kPhysicsShapeBox, Vector3f(),
         [](PhysicsShape& s) { s.SetLocalPose(PhysicsPose(Vector3f(4.0f, 0.0f, 0.0f), Quaternionf::identity())); },
         Vector3f(4.0f, 0.0f, 0.0f), false, kPhysicsAllGroups},
        {"group left the mask", kPhysicsShapeBox, Vector3f(), [](PhysicsShape& s) { s.SetGroup(5); }, Vector3f(), true,
         ~(1u << 5)},
        {"turned trigger", kPhysicsShapeSphere, Vector3f(),
         [](PhysicsShape& s) { s.SetFlag(kPhysicsShapeTriggerEnable | kPhysicsShapeDisableRaycasting, true); },
         Vector3f(), true, kPhysicsAllGroups},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsTestScene world;
        PhysicsShapeDesc shape =
            c.type == kPhysicsShapeSphere ? PhysicsTestScene::Sphere(0.5f) : PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f));
        shape.localPose.position = c.offset;
        PhysicsActorDesc actor;
        actor.shapes.push_back(&shape);
        PhysicsActor* created = world.scene->CreateActor(actor);
        ASSERT_NE(created, nullptr);
        // Some steps first, so Bullet has settled its bounds as it keeps them.
        world.Step(3);
        const PhysicsRay ray(c.through + Vector3f(0.0f, 10.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f));
        EXPECT_EQ(world.scene->RaycastAnyShape(ray, kPhysicsAllShapes, c.groups, 20.0f), c.hitsBefore);
        c.change(*created->GetShapes()[0]);
        EXPECT_EQ(world.scene->RaycastAnyShape(ray, kPhysicsAllShapes, c.groups, 20.0f), !c.hitsBefore);
    }
}

// Rays on spheres, capsules and boxes, turned and placed anywhere, hit the true surface: the point
// lies on the ray and on the surface within 0.1 mm, the normal is the surface's within 0.1°.
TEST(PhysicsQueryTest, RayHitsOnSpheresCapsulesAndBoxesAreExact)
{
    PhysicsTestScene world;
    const Quaternionf turn = NormalizeQuaternion(Quaternionf(0.3f, 0.5f, -0.2f, 0.8f));
    const Vector3f centre(2.0f, 1.0f, -3.0f);
    PhysicsShapeDesc shapes[3] = {PhysicsTestScene::Sphere(0.7f), PhysicsTestScene::Box(Vector3f(0.4f, 0.9f, 0.6f)),
                                  PhysicsTestScene::Sphere(0.5f)};
    shapes[2].type = kPhysicsShapeCapsule;
    shapes[2].height = 1.2f;
    const float cosTolerance = std::cos(0.1f * 3.14159265f / 180.0f);
    for (const PhysicsShapeDesc& shape : shapes)
    {
        SCOPED_TRACE(testing::Message() << "shape type " << shape.type);
        PhysicsActorDesc actor;
        actor.globalPose = PhysicsPose(centre, turn);
        actor.shapes.push_back(&shape);
        PhysicsActor* created = world.scene->CreateActor(actor);
        ASSERT_NE(created, nullptr);
        int hits = 0;
        // Rays from a ring of origins around the shape, each aimed a little off its centre.
        for (int i = 0; i < 48; ++i)
        {
            const float a = 0.37f * static_cast<float>(i);
            const float b = 0.23f * static_cast<float>(i);
            const Vector3f from = centre + Vector3f(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)) * 5.0f;
            const Vector3f aim = centre + Vector3f(std::sin(1.3f * a), std::cos(0.7f * b), std::sin(b - a)) * 0.35f;
            const Vector3f direction = NormalizeVector3(aim - from);
            PhysicsRaycastHit hit;
            if (world.scene->RaycastClosestShape(PhysicsRay(from, direction), kPhysicsAllShapes, hit) == nullptr)
                continue;
            ++hits;
            EXPECT_NEAR(Magnitude(from + direction * hit.distance - hit.worldImpact), 0.0f, 1e-4f);
            // The hit in the shape's frame, and the surface's own normal there.
            const Vector3f local = RotateVectorByQuaternion(Inverse(turn), hit.worldImpact - centre);
            Vector3f normal;
            float off = 0.0f;
            if (shape.type == kPhysicsShapeSphere)
            {
                off = Magnitude(local) - shape.radius;
                normal = NormalizeVector3(local);
            }
            else if (shape.type == kPhysicsShapeCapsule)
            {
                const float half = shape.height * 0.5f;
                const Vector3f axis(0.0f, std::max(-half, std::min(half, local.y)), 0.0f);
                off = Magnitude(local - axis) - shape.radius;
                normal = NormalizeVector3(local - axis);
            }
            else
            {
                // The face the point lies on: the axis where it is furthest out for its size.
                const Vector3f h = shape.dimensions;
                const float ratio[3] = {std::fabs(local.x) / h.x, std::fabs(local.y) / h.y, std::fabs(local.z) / h.z};
                const int axis = ratio[0] >= ratio[1] && ratio[0] >= ratio[2] ? 0 : (ratio[1] >= ratio[2] ? 1 : 2);
                const float coordinate = axis == 0 ? local.x : (axis == 1 ? local.y : local.z);
                const float extent = axis == 0 ? h.x : (axis == 1 ? h.y : h.z);
                off = std::fabs(coordinate) - extent;
                normal = Vector3f(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f) *
                         (coordinate < 0.0f ? -1.0f : 1.0f);
                for (int other = 0; other < 3; ++other)
                    EXPECT_LE(ratio[other], 1.0f + 1e-4f);
            }
            EXPECT_NEAR(off, 0.0f, 1e-4f);
            EXPECT_GE(Dot(RotateVectorByQuaternion(turn, normal), hit.worldNormal), cosTolerance)
                << "ray " << i;
        }
        EXPECT_GT(hits, 30);
        world.scene->ReleaseActor(*created);
    }
}

// A sphere swept at a box's corner along the diagonal stops where it first touches the true
// corner, not Bullet's rounded one.
TEST(PhysicsQueryTest, SweepsReachTheTrueCornersOfBoxes)
{
    PhysicsTestScene world;
    AddStaticBox(world, Vector3f(), Vector3f(0.5f, 0.5f, 0.5f));
    const Vector3f diagonal = NormalizeVector3(Vector3f(1.0f, 1.0f, 1.0f));
    const float radius = 0.3f;
    // A capsule of no length is a sphere.
    const PhysicsCapsule sphere = VerticalCapsule(diagonal * 5.0f, 0.0f, radius);
    PhysicsSweepHit hit[1];
    ASSERT_EQ(world.scene->LinearCapsuleSweep(sphere, diagonal * -10.0f, kPhysicsSweepStatics, kPhysicsAllGroups, 1, hit),
              1u);
    // The centre stops `radius` from the corner (0.5, 0.5, 0.5).
    const float expected = 5.0f - Magnitude(Vector3f(0.5f, 0.5f, 0.5f)) - radius;
    EXPECT_NEAR(hit[0].fraction * 10.0f, expected, 1e-3f);
    EXPECT_NEAR(Magnitude(hit[0].point - Vector3f(0.5f, 0.5f, 0.5f)), 0.0f, 1e-3f);
    // Along an edge's outward diagonal too.
    const Vector3f edge = NormalizeVector3(Vector3f(1.0f, 1.0f, 0.0f));
    const PhysicsCapsule upright = VerticalCapsule(edge * 5.0f + Vector3f(0.0f, 0.0f, 0.1f), 0.0f, radius);
    ASSERT_EQ(world.scene->LinearCapsuleSweep(upright, edge * -10.0f, kPhysicsSweepStatics, kPhysicsAllGroups, 1, hit), 1u);
    EXPECT_NEAR(hit[0].fraction * 10.0f, 5.0f - Magnitude(Vector3f(0.5f, 0.5f, 0.0f)) - radius, 1e-3f);
}
