// Triangle-mesh shapes on bodies: a mesh on a body the solver moves collides as a moving mesh,
// and changes kind when the body turns kinematic or back.

#include <gtest/gtest.h>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCooking.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "Tests/External/PhysicsSDK/PhysicsTestMeshes.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
PhysicsTriangleMesh* Cook(const float* points, uint32_t pointCount, const uint32_t* triangles, uint32_t triangleCount)
{
    CookingMeshDesc desc;
    desc.points = points;
    desc.pointCount = pointCount;
    desc.triangles = triangles;
    desc.triangleCount = triangleCount;
    CookingMemoryStream stream(nullptr, 0);
    if (!CookTriangleMesh(desc, stream))
        return nullptr;
    return CreatePhysicsTriangleMesh(stream);
}
} // namespace

// A mesh cube on a dynamic body falls onto a mesh floor and rests on it (Bullet has no test of
// two tree meshes: a moving one must be of the other kind); made kinematic it holds still where
// it is put and still stops falling boxes; rays hit it either way.
TEST(PhysicsMeshShapeTest, MeshOnAMovingBodyCollidesAndFollowsKinematicChanges)
{
    PhysicsTriangleMesh* mesh = Cook(kCubePoints, 8, kCubeTriangles, 12);
    PhysicsTriangleMesh* floorMesh = Cook(kFloorPoints, 4, kFloorTriangles, 2);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(floorMesh, nullptr);
    {
        PhysicsTestScene world;
        PhysicsShapeDesc floorShape;
        floorShape.type = kPhysicsShapeTriangleMesh;
        floorShape.triangleMesh = floorMesh;
        PhysicsActorDesc floorActor;
        floorActor.shapes.push_back(&floorShape);
        ASSERT_NE(world.scene->CreateActor(floorActor), nullptr);
        PhysicsShapeDesc shape;
        shape.type = kPhysicsShapeTriangleMesh;
        shape.triangleMesh = mesh;
        PhysicsBodyDesc body;
        body.mass = 1.0f;
        body.massSpaceInertia = Vector3f(0.17f, 0.17f, 0.17f);
        PhysicsActorDesc actor;
        actor.globalPose.position = Vector3f(0.0f, 2.0f, 0.0f);
        actor.body = &body;
        actor.shapes.push_back(&shape);
        PhysicsActor* cube = world.scene->CreateActor(actor);
        ASSERT_NE(cube, nullptr);

        world.Step(150);
        EXPECT_NEAR(cube->GetGlobalPosition().y, 0.5f, 0.06f);
        PhysicsRaycastHit hit;
        EXPECT_EQ(world.scene->RaycastClosestShape(PhysicsRay(Vector3f(0.0f, 5.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f)),
                                                   kPhysicsAllShapes, hit),
                  cube->GetShapes()[0]);
        EXPECT_NEAR(hit.worldImpact.y, 1.0f, 0.06f);

        cube->RaiseBodyFlag(kPhysicsBodyKinematic);
        cube->SetGlobalPosition(Vector3f(0.0f, 3.0f, 0.0f));
        PhysicsActor* box =
            world.AddBody(PhysicsTestScene::Box(Vector3f(0.25f, 0.25f, 0.25f)), Vector3f(0.0f, 5.0f, 0.0f));
        world.Step(150);
        EXPECT_NEAR(cube->GetGlobalPosition().y, 3.0f, 1e-4f);
        EXPECT_NEAR(box->GetGlobalPosition().y, 3.75f, 0.06f);

        cube->ClearBodyFlag(kPhysicsBodyKinematic);
        world.Step(150);
        EXPECT_NEAR(cube->GetGlobalPosition().y, 0.5f, 0.06f);
    }
    ReleasePhysicsTriangleMesh(mesh);
    ReleasePhysicsTriangleMesh(floorMesh);
}
