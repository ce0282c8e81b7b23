/*
 * Cooks meshes into physics triangle meshes and convex hulls and checks the counts and positions
 * that come out. The input is the mesh's collision list, which several tests overwrite before
 * GetSharedTriangleMesh is called, because the result is made from the list as it stands then.
 * Another test takes the loading route: AwakeOnLoadingThread fills cooked streams, and
 * AwakeAfterLoad turns them into shared meshes and drops the streams. Shared meshes are left to
 * the mesh, while those from CreatePhysicsTriangleMesh are released by the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"

using namespace meshtest;

namespace
{
class MeshCookingTest : public MeshTestBase
{
protected:
    // The unit cube's eight corners and twelve outward triangles, with its collision list.
    Mesh* MakeCube()
    {
        Mesh* mesh = MakeMesh("Cube");
        // A corner's number is x + 2y + 4z: corner 5 is (1, 0, 1).
        const Vector3f corners[8] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0),
                                     Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(0, 1, 1), Vector3f(1, 1, 1)};
        EXPECT_TRUE(mesh->SetVertices(corners, 8));
        // The winding gives outward normals: 0, 2, 1 on the z = 0 face has the normal (0, 0, -1).
        const int32_t triangles[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        EXPECT_TRUE(mesh->SetTriangles(triangles, 36, 0, false));
        return mesh;
    }
};
} // namespace

TEST_F(MeshCookingTest, ThreeCollisionIndicesCookTwoCopiesOfTheTriangleAndTwoCookNothing)
{
    struct Case
    {
        std::vector<uint32_t> collision;
        uint32_t triangles; // 0: nothing cooked
    };
    // A single triangle is cooked twice, so three indices give 2. Seven indices also give 2, from
    // two real triangles, and the left-over index is ignored.
    const Case cases[] = {{{0, 1, 2}, 2}, {{0, 1}, 0}, {{}, 0}, {{0, 1, 2, 2, 1, 3, 3}, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.collision.size() << " indices");
        Mesh* mesh = MakeMesh();
        FillMesh(*mesh, 4, {0, 1, 2});
        // Replaces the list after FillMesh, so what is cooked no longer depends on the mesh's own
        // triangles.
        mesh->GetCollisionTrianglesForWriting() = c.collision;
        mesh->SetCollisionVertexCount(c.collision.empty() ? 0 : 4);
        PhysicsTriangleMesh* cooked = mesh->GetSharedTriangleMesh();
        if (c.triangles == 0)
        {
            EXPECT_EQ(nullptr, cooked);
            continue;
        }
        ASSERT_NE(nullptr, cooked);
        EXPECT_EQ(c.triangles, GetPhysicsTriangleMeshTriangleCount(*cooked));
        uint32_t first[3], second[3];
        ASSERT_TRUE(GetPhysicsTriangleMeshTriangle(*cooked, 0, first));
        ASSERT_TRUE(GetPhysicsTriangleMeshTriangle(*cooked, 1, second));
        // Only the three-index row holds a duplicate; the seven-index row's two triangles differ.
        if (c.collision.size() == 3)
        {
            EXPECT_TRUE(std::equal(first, first + 3, second));
        }
    }
}

// Collision data from an older or damaged file can name vertices the mesh does not have; cooking
// it would read past the positions. The triangles are cooked instead when they fit, else nothing.
TEST_F(MeshCookingTest, CollisionDataPointingPastTheVerticesIsRebuiltFromTheTriangles)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> collision;
        int collisionVertexCount;
        bool trianglesFit;
        uint32_t expectedTriangles; // 0: nothing cooked
    };
    // The cube has 8 vertices. Index 9 and a count of 100 go beyond them, while index 7 is a real
    // vertex but lies outside the stated count of 3. The fallback then cooks the cube's own 12
    // triangles.
    const Case cases[] = {
        {"an index past the vertices", {0, 1, 9}, 10, true, 12},
        {"a vertex count past the vertices", {0, 1, 2}, 100, true, 12},
        {"an index past its own vertex count", {0, 1, 7}, 3, true, 12},
        {"the triangles no better", {0, 1, 9}, 10, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeCube();
        if (!c.trianglesFit)
            mesh->GetSubMeshesForWriting()[0].indexCount = 2; // no whole triangle left
        mesh->GetCollisionTrianglesForWriting() = c.collision;
        // Set after the list, so that the two disagree with each other or with the mesh in just
        // the way the row describes.
        mesh->SetCollisionVertexCount(c.collisionVertexCount);
        PhysicsTriangleMesh* cooked = mesh->GetSharedTriangleMesh();
        if (c.expectedTriangles == 0)
        {
            EXPECT_EQ(nullptr, cooked);
            // The hull is refused as well, although the eight positions themselves are intact.
            EXPECT_EQ(nullptr, mesh->GetSharedConvexMesh());
            continue;
        }
        ASSERT_NE(nullptr, cooked);
        EXPECT_EQ(c.expectedTriangles, GetPhysicsTriangleMeshTriangleCount(*cooked));
        PhysicsConvexMesh* hull = mesh->GetSharedConvexMesh();
        ASSERT_NE(nullptr, hull);
        // All eight corners are extreme points, so the hull keeps each of them.
        EXPECT_EQ(8u, GetPhysicsConvexMeshPointCount(*hull));
    }
}

TEST_F(MeshCookingTest, UsageFlagsCookOnTheLoadingThreadAndTheMainThreadOnlyMakesTheMeshes)
{
    Mesh* mesh = MakeCube();
    mesh->SetMeshUsageFlags(kMeshUsageCookConvex | kMeshUsageCookTriangles);
    std::thread loadingThread([mesh]() { mesh->AwakeOnLoadingThread(); });
    // Joined before anything is checked, so the two threads never use the mesh at the same time.
    loadingThread.join();
    ASSERT_NE(nullptr, mesh->GetCookedTriangleStream());
    ASSERT_NE(nullptr, mesh->GetCookedConvexStream());
    // 36 indices of 4 bytes are 144 bytes, and 8 positions of 12 bytes are 96. Streams larger than
    // that hold more than a bare header.
    EXPECT_GT(mesh->GetCookedTriangleStream()->GetWriteSize(), 36u * 4u);
    EXPECT_GT(mesh->GetCookedConvexStream()->GetWriteSize(), 8u * 12u);
    // The loading thread leaves only bytes behind; the physics objects must not exist yet.
    EXPECT_FALSE(mesh->HasSharedPhysicsMesh());

    // Consumes both streams, which is why they are null afterwards while the shared meshes exist.
    mesh->AwakeAfterLoad(kAwakeLoadedOnLoadingThreadAndIntegrated);
    EXPECT_EQ(nullptr, mesh->GetCookedTriangleStream());
    EXPECT_EQ(nullptr, mesh->GetCookedConvexStream());
    EXPECT_TRUE(mesh->HasSharedPhysicsMesh());
    EXPECT_FALSE(mesh->ArePhysicsMeshesStale());
    PhysicsTriangleMesh* triangles = mesh->GetSharedTriangleMesh();
    ASSERT_NE(nullptr, triangles);
    EXPECT_EQ(12u, GetPhysicsTriangleMeshTriangleCount(*triangles));

    // Vertices that change afterwards leave the shared meshes stale for the colliders.
    const std::vector<Vector3f> moved(mesh->GetVertices().begin(), mesh->GetVertices().end());
    // The positions are the same as before: setting vertices marks the meshes stale without
    // comparing values. They were copied first so that the source is not the mesh's own storage.
    ASSERT_TRUE(mesh->SetVertices(moved.data(), 8));
    EXPECT_TRUE(mesh->ArePhysicsMeshesStale());
}

TEST_F(MeshCookingTest, ScaledCookingTransformsThePointsFirst)
{
    Mesh* mesh = MakeCube();
    Matrix4x4f stretch;
    stretch.SetScale(Vector3f(1, 2, 1));
    // Both calls get the same stretch matrix; with 1 the scale is ignored, with 4 it is applied to
    // the points.
    PhysicsTriangleMesh* unscaled = mesh->CreatePhysicsTriangleMesh(stretch, 1);
    PhysicsTriangleMesh* scaled = mesh->CreatePhysicsTriangleMesh(stretch, 4);
    ASSERT_NE(nullptr, unscaled);
    ASSERT_NE(nullptr, scaled);
    // A ray down the y axis at x = z = 0.5 meets the top face at y = 1 unscaled, y = 2 scaled.
    const float from[3] = {0.5f, 4.0f, 0.5f};
    const float to[3] = {0.5f, 0.0f, 0.5f};
    float fraction = 0.0f;
    int triangle = -1;
    // The ray meets the top face on the diagonal its two triangles share, so either may be
    // reported and the triangle number is not checked.
    ASSERT_TRUE(RaycastPhysicsTriangleMesh(*unscaled, from, to, fraction, triangle));
    // The fraction runs along the 4-unit ray from y = 4: (4 - 1) / 4 = 0.75 here, (4 - 2) / 4 =
    // 0.5 for the scaled mesh.
    EXPECT_NEAR(0.75f, fraction, 1e-5f);
    ASSERT_TRUE(RaycastPhysicsTriangleMesh(*scaled, from, to, fraction, triangle));
    EXPECT_NEAR(0.5f, fraction, 1e-5f);
    // These meshes were created for the caller, who has to release them.
    ReleasePhysicsTriangleMesh(unscaled);
    ReleasePhysicsTriangleMesh(scaled);
}
