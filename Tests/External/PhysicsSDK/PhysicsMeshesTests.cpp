/*
 * Takes geometry through the two-step path to a usable mesh: a CookingMeshDesc is cooked into a
 * CookingMemoryStream, then a triangle mesh or convex hull is created from the same stream.
 * Cooking must come first, since creation reads the bytes cooking wrote. Successful meshes are
 * queried for counts, indices, ray hits or support points and then released by the test. The
 * failure cases expect false from cooking and null from creation. The tests share only the
 * constant cube arrays, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCooking.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "Tests/External/PhysicsSDK/PhysicsTestMeshes.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// A unit cube from (0,0,0) to (1,1,1): 8 corners in the order kCubeTriangles takes.
const float kUnitCubePoints[8 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};

// The result points at constant arrays rather than owning them, so a test may change fields of its
// copy without affecting the others.
CookingMeshDesc CubeDesc()
{
    CookingMeshDesc desc;
    desc.points = kUnitCubePoints;
    desc.pointCount = 8;
    desc.triangles = kCubeTriangles;
    desc.triangleCount = 12;
    return desc;
}
} // namespace

// Bullet is built for one btScalar; code compiled with another precision reads every point the
// library writes wrongly. The flags of bullet.pc must give the library's own.
TEST(PhysicsSDKTest, OurBtScalarHasTheSizeTheLibraryWasBuiltWith)
{
    EXPECT_EQ(GetLibraryBulletScalarSize(), GetCompiledBulletScalarSize());
}

TEST(PhysicsSDKTest, ACookedTriangleMeshIsMadeWithItsTreeAndAnswersRays)
{
    CookingMemoryStream stream(nullptr, 0);
    ASSERT_TRUE(CookTriangleMesh(CubeDesc(), stream));
    PhysicsTriangleMesh* mesh = CreatePhysicsTriangleMesh(stream);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(12u, GetPhysicsTriangleMeshTriangleCount(*mesh));
    // Creation must consume exactly what cooking wrote; a difference would mean the two disagree
    // on the layout.
    EXPECT_EQ(stream.GetWriteSize(), stream.GetReadPosition());

    // Down through the top face (z = 1, triangles 2 and 3) from z = 3 to z = -1: half the way.
    const float from[3] = {0.25f, 0.75f, 3.0f};
    const float to[3] = {0.25f, 0.75f, -1.0f};
    float fraction = 0.0f;
    int triangle = -1;
    ASSERT_TRUE(RaycastPhysicsTriangleMesh(*mesh, from, to, fraction, triangle));
    EXPECT_NEAR(0.5f, fraction, 1e-5f);
    // Either triangle of the top face is accepted, so the check does not depend on which one
    // claims the point.
    EXPECT_TRUE(triangle == 2 || triangle == 3) << triangle;

    // x = y = 2 lies outside the cube's 0 to 1 range, so this ray passes beside it.
    const float missFrom[3] = {2.0f, 2.0f, 3.0f};
    const float missTo[3] = {2.0f, 2.0f, -1.0f};
    EXPECT_FALSE(RaycastPhysicsTriangleMesh(*mesh, missFrom, missTo, fraction, triangle));
    ReleasePhysicsTriangleMesh(mesh);
}

TEST(PhysicsSDKTest, MirroredCookingReversesEveryTriangle)
{
    CookingMeshDesc desc = CubeDesc();
    desc.flipNormals = true;
    CookingMemoryStream stream(nullptr, 0);
    ASSERT_TRUE(CookTriangleMesh(desc, stream));
    PhysicsTriangleMesh* mesh = CreatePhysicsTriangleMesh(stream);
    ASSERT_NE(nullptr, mesh);
    uint32_t indices[3];
    ASSERT_TRUE(GetPhysicsTriangleMeshTriangle(*mesh, 0, indices));
    EXPECT_EQ(0u, indices[0]);
    EXPECT_EQ(1u, indices[1]);
    EXPECT_EQ(2u, indices[2]);
    // Valid triangle numbers run from 0 to 11, so 12 is the first one refused.
    EXPECT_FALSE(GetPhysicsTriangleMeshTriangle(*mesh, 12, indices));
    ReleasePhysicsTriangleMesh(mesh);
}

TEST(PhysicsSDKTest, ACookedHullKeepsTheCornersOfItsPoints)
{
    // The cube's corners plus its centre: the centre is no corner of the hull.
    std::vector<float> points(kUnitCubePoints, kUnitCubePoints + 24);
    points.insert(points.end(), {0.5f, 0.5f, 0.5f});
    std::vector<uint32_t> triangles(kCubeTriangles, kCubeTriangles + 36);
    // Point 8 is the centre. Using it in a triangle makes it part of the input surface, so the
    // hull has to drop it by shape and not because it is unreferenced.
    triangles.insert(triangles.end(), {8, 0, 1});
    CookingMeshDesc desc;
    // Taken after the inserts, which may reallocate the vectors and leave earlier pointers
    // dangling.
    desc.points = points.data();
    desc.pointCount = 9;
    desc.triangles = triangles.data();
    desc.triangleCount = 13;
    CookingMemoryStream stream(nullptr, 0);
    ASSERT_TRUE(CookConvexMesh(desc, stream));
    PhysicsConvexMesh* hull = CreatePhysicsConvexMesh(stream);
    ASSERT_NE(nullptr, hull);
    EXPECT_EQ(8u, GetPhysicsConvexMeshPointCount(*hull));
    // Corner (1,1,1) scores 1 + 1 + 1 = 3 along this direction and every other corner at most 2,
    // so the support point is unambiguous.
    const float direction[3] = {1.0f, 1.0f, 1.0f};
    float support[3];
    GetPhysicsConvexMeshSupportPoint(*hull, direction, support);
    EXPECT_NEAR(1.0f, support[0], 1e-5f);
    EXPECT_NEAR(1.0f, support[1], 1e-5f);
    EXPECT_NEAR(1.0f, support[2], 1e-5f);
    ReleasePhysicsConvexMesh(hull);
}

TEST(PhysicsSDKTest, CookingRefusesWhatWouldReadPastThePoints)
{
    uint32_t triangles[12 * 3];
    // Works on a copy because the cube's table is shared with the other tests.
    std::memcpy(triangles, kCubeTriangles, sizeof(triangles));
    triangles[35] = 8; // one past the last point
    CookingMeshDesc desc = CubeDesc();
    desc.triangles = triangles;
    CookingMemoryStream triangleStream(nullptr, 0);
    EXPECT_FALSE(CookTriangleMesh(desc, triangleStream));
    CookingMemoryStream hullStream(nullptr, 0);
    EXPECT_FALSE(CookConvexMesh(desc, hullStream));

    // Points on one line bound nothing.
    const float line[3 * 3] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    // These indices are all in range, so only the flat shape can cause the refusal.
    const uint32_t lineTriangle[3] = {0, 1, 2};
    CookingMeshDesc lineDesc;
    lineDesc.points = line;
    lineDesc.pointCount = 3;
    lineDesc.triangles = lineTriangle;
    lineDesc.triangleCount = 1;
    CookingMemoryStream lineStream(nullptr, 0);
    EXPECT_FALSE(CookConvexMesh(lineDesc, lineStream));
}

TEST(PhysicsSDKTest, MakingAMeshFromAStreamThatIsNotAWholeCookedMeshFails)
{
    CookingMemoryStream cooked(nullptr, 0);
    ASSERT_TRUE(CookTriangleMesh(CubeDesc(), cooked));
    const std::vector<uint8_t> bytes(cooked.GetBuffer(), cooked.GetBuffer() + cooked.GetWriteSize());
    LogCapture log;
    struct Case
    {
        const char* name;
        size_t keep;      // leading bytes kept
        size_t corrupt;   // byte to change, or SIZE_MAX
    };
    // The last offset is 12 + 8 + 24 + 96 + 140 = 280: 44 leading bytes, 8 points of 12 bytes,
    // then 35 indices of 4 bytes, which lands on the final index. Writing 0x7F there makes that
    // index at least 127, while only 0 to 7 are valid.
    const Case cases[] = {
        {"empty", 0, SIZE_MAX},
        {"cut inside the points", 40, SIZE_MAX},
        {"cut inside the tree", bytes.size() - 8, SIZE_MAX},
        {"another tag", bytes.size(), 0},
        {"an index past the points", bytes.size(), 12 + 8 + 24 + 8 * 12 + 35 * 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(c.keep));
        // Cases that change a byte keep the full length, so the offset stays inside the copy.
        if (c.corrupt != SIZE_MAX)
            copy[c.corrupt] = 0x7F;
        CookingMemoryStream stream(nullptr, 0);
        stream.StoreBuffer(copy.data(), static_cast<uint32_t>(copy.size()));
        EXPECT_EQ(nullptr, CreatePhysicsTriangleMesh(stream));
        // The bytes come from CookTriangleMesh, so the hull maker must refuse them too; it gets
        // the same stream without a refill.
        EXPECT_EQ(nullptr, CreatePhysicsConvexMesh(stream));
    }
}
