/*
 * Checks collision shapes by what bodies do once a PhysicsTestScene has stepped them: where they
 * come to rest, which contacts were recorded and what bounds and poses the shapes report. Meshes
 * are cooked into memory streams, read back from the same streams and hung on shape descriptions
 * before an actor is created. Expected heights follow from geometry: with the floor's top at y =
 * 0, a resting centre sits at half the shape's height. The last test compares two runs that differ
 * only in the continuous collision parameter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCCDSkeleton.h"
#include "External/PhysicsSDK/PhysicsCooking.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "Tests/External/PhysicsSDK/PhysicsTestMeshes.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
// Counts are in vertices and triangles, not array elements: the cube's 24 floats make 8 points and
// its 36 indices make 12 triangles. The description only points at the arrays, so they must live
// until cooking is done.
CookingMeshDesc MeshDesc(const float* points, uint32_t pointCount, const uint32_t* triangles, uint32_t triangleCount)
{
    CookingMeshDesc desc;
    desc.points = points;
    desc.pointCount = pointCount;
    desc.triangles = triangles;
    desc.triangleCount = triangleCount;
    return desc;
}
} // namespace

// Cooked meshes stand in scenes: a convex cube rests on a triangle-mesh floor at half its height.
TEST(PhysicsShapeTest, ConvexAndTriangleMeshShapesFromCookedMeshesCollide)
{
    CookingMemoryStream hullStream(nullptr, 0);
    ASSERT_TRUE(CookConvexMesh(MeshDesc(kCubePoints, 8, kCubeTriangles, 12), hullStream));
    PhysicsConvexMesh* hull = CreatePhysicsConvexMesh(hullStream);
    CookingMemoryStream floorStream(nullptr, 0);
    ASSERT_TRUE(CookTriangleMesh(MeshDesc(kFloorPoints, 4, kFloorTriangles, 2), floorStream));
    PhysicsTriangleMesh* floorMesh = CreatePhysicsTriangleMesh(floorStream);
    ASSERT_NE(hull, nullptr);
    ASSERT_NE(floorMesh, nullptr);
    {
        // The inner block destroys the scene, and with it the shapes built on the two meshes,
        // before the meshes are released below.
        PhysicsTestScene world;
        PhysicsShapeDesc floorShape;
        floorShape.type = kPhysicsShapeTriangleMesh;
        floorShape.triangleMesh = floorMesh;
        PhysicsActorDesc floorActor;
        floorActor.shapes.push_back(&floorShape);
        PhysicsActor* floor = world.scene->CreateActor(floorActor);
        ASSERT_NE(floor, nullptr);
        PhysicsShapeDesc cubeShape;
        cubeShape.type = kPhysicsShapeConvex;
        cubeShape.convexMesh = hull;
        // Group 2 carries the touch bit, so the pair keeps reporting while the cube lies on the
        // floor, not just at first contact.
        PhysicsActor* cube = world.AddBody(cubeShape, Vector3f(0.0f, 2.0f, 0.0f), 1.0f, 2);
        ASSERT_NE(cube, nullptr);
        // 3 s; the 1.5 m fall takes about 0.55 s, the rest lets the cube settle.
        world.Step(150);
        EXPECT_NEAR(cube->GetGlobalPosition().y, 0.5f, 0.04f);
        ASSERT_FALSE(world.contacts.contacts.empty());
        const RecordedContact& last = world.contacts.contacts.back();
        ASSERT_FALSE(last.points.empty());
        // Either actor may come first in the pair, so the floor's side is looked up and the cube's
        // is 1 minus that.
        const int floorSide = last.actors[0] == floor ? 0 : 1;
        EXPECT_EQ(last.points[0].shapes[floorSide], floor->GetShapes()[0]) << "mesh points name the mesh's shape";
        EXPECT_EQ(last.points[0].shapes[1 - floorSide], cube->GetShapes()[0]);
    }
    ReleasePhysicsConvexMesh(hull);
    ReleasePhysicsTriangleMesh(floorMesh);
}

// Sizes change in place; bounds follow the shape in the world.
TEST(PhysicsShapeTest, SizesPosesAndBoundsFollowTheShape)
{
    PhysicsTestScene world;
    world.AddGround();
    PhysicsActor* body = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(3.0f, 0.5f, 0.0f));
    PhysicsShape& box = *body->GetShapes()[0];
    Vector3f low, high;
    box.GetWorldBounds(low, high);
    // 3.0 - 0.5 = 2.5 on x, and 0.5 + 0.5 = 1.0 on y.
    EXPECT_NEAR(low.x, 2.5f, 1e-4f);
    EXPECT_NEAR(high.y, 1.0f, 1e-4f);

    // Dimensions are half extents. The centre is still near 0.5, so the taller box starts with its
    // bottom about 1 m inside the ground and has to be pushed up to 1.5.
    ASSERT_TRUE(box.SetDimensions(Vector3f(0.5f, 1.5f, 0.5f)));
    world.Step(100);
    EXPECT_NEAR(body->GetGlobalPosition().y, 1.5f, 0.03f) << "the taller box stands on its new bottom";

    box.SetLocalPose(PhysicsPose(Vector3f(0.0f, 1.0f, 0.0f), Quaternionf::identity()));
    EXPECT_NEAR(box.GetGlobalPose().position.y, body->GetGlobalPosition().y + 1.0f, 1e-4f);
    // The reverse direction: the world pose is given and the local one must come out as the offset
    // from the actor, which itself stays put.
    box.SetGlobalPose(PhysicsPose(body->GetGlobalPosition() + Vector3f(0.0f, 0.5f, 0.0f), Quaternionf::identity()));
    EXPECT_NEAR(box.GetLocalPose().position.y, 0.5f, 1e-4f);

    PhysicsActor* sphereBody = world.AddBody(PhysicsTestScene::Sphere(0.5f), Vector3f(-3.0f, 0.5f, 0.0f));
    ASSERT_TRUE(sphereBody->GetShapes()[0]->SetRadius(1.0f));
    world.Step(100);
    EXPECT_NEAR(sphereBody->GetGlobalPosition().y, 1.0f, 0.03f);
    EXPECT_FALSE(sphereBody->GetShapes()[0]->SetHeight(2.0f)) << "a sphere has no height";

    // The reference `box` must not be used after this; the actor lives on with no shapes.
    body->ReleaseShape(box);
    EXPECT_EQ(body->GetShapeCount(), 0u);
    body->SetGlobalPosition(Vector3f(3.0f, 1.0f, 0.0f));
    // One second of free fall covers nearly 5 m, well past the -1 limit.
    world.Step(50);
    EXPECT_LT(body->GetGlobalPosition().y, -1.0f) << "without shapes it falls through";
}

namespace
{
// Fires a small sphere at 150 m/s at a thin static wall and answers where it ends up.
float FireAtThinWall(bool continuous)
{
    PhysicsTestScene world;
    // Without gravity the ball flies straight along x, so x alone tells whether it passed the
    // wall.
    world.scene->SetGravity(Vector3f());
    world.sdk->SetParameter(kPhysicsContinuousCollision, continuous ? 1.0f : 0.0f);
    // 0.1 thick and centred on x = 5, the wall fills only 4.95 to 5.05.
    PhysicsShapeDesc wall = PhysicsTestScene::Box(Vector3f(0.05f, 5.0f, 5.0f));
    PhysicsActorDesc wallActor;
    wallActor.globalPose.position = Vector3f(5.0f, 0.0f, 0.0f);
    wallActor.shapes.push_back(&wall);
    world.scene->CreateActor(wallActor);

    // The sphere's skeleton: an octahedron at half its radius.
    const float r = 0.05f;
    const float points[] = {0, -r, 0, -r, 0, 0, 0, 0, -r, r, 0, 0, 0, 0, r, 0, r, 0};
    // Four triangles fan out from the bottom vertex 0 and four from the top vertex 5, over the
    // ring 1 to 4, all wound to face out.
    const uint32_t triangles[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    PhysicsSimpleTriangleMesh mesh;
    mesh.points = points;
    mesh.pointCount = 6;
    mesh.triangles = triangles;
    mesh.triangleCount = 8;
    PhysicsShapeDesc ball = PhysicsTestScene::Sphere(0.1f);
    ball.ccdSkeleton = world.sdk->CreateCCDSkeleton(mesh);
    ball.flags = kPhysicsShapeDynamicDynamicCCD;
    PhysicsActor* body = world.AddBody(ball, Vector3f(0.0f, 0.0f, 0.0f));
    body->SetLinearVelocity(Vector3f(150.0f, 0.0f, 0.0f));
    // At 150 m/s a step of 0.02 s covers 3 m: the ball is at 3, then at 6, and never overlaps the
    // wall at the end of a step. Five steps would carry it to about 15 if nothing stops it.
    world.Step(5);
    return body->GetGlobalPosition().x;
}
} // namespace

// With continuous collision on and a skeleton on the shape, a fast body stops at a wall it
// would otherwise pass in one step.
TEST(PhysicsShapeTest, ContinuousCollisionStopsFastBodiesAtThinWalls)
{
    EXPECT_GT(FireAtThinWall(false), 5.5f) << "without it, the step jumps over the wall";
    EXPECT_LT(FireAtThinWall(true), 5.0f);
}
