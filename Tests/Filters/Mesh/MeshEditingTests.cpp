/*
 * Edits a mesh through its setters and checks what is accepted, what is refused and what state is
 * left behind. Vertices go in first, because triangle indices are checked against the vertex
 * count; sub-mesh ranges, normals, bounds and collision triangles are then derived from both. A
 * refused edit must return false and leave the earlier data as it was, and several tests also
 * compare the captured log text in full. Index buffer sizes and offsets are counted in bytes, two
 * for each index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"

using namespace meshtest;

namespace
{
class MeshEditingTest : public MeshTestBase
{
};
} // namespace

TEST_F(MeshEditingTest, TheVertexLimitIs65535ThoughItsMessageSays65000)
{
    Mesh* mesh = MakeMesh();
    // One position more than the limit, so the same array serves the accepted call with 65535 and
    // the refused one with 65536.
    const std::vector<Vector3f> positions = MakePositions(65536);
    EXPECT_TRUE(mesh->SetVertices(positions.data(), 65535));
    EXPECT_EQ(65535, mesh->GetVertexCount());
    EXPECT_TRUE(m_Log.GetMessages().empty());

    EXPECT_FALSE(mesh->SetVertices(positions.data(), 65536));
    // The refused call must not cut the mesh down or clear it: the 65535 vertices from the first
    // call are still there.
    EXPECT_EQ(65535, mesh->GetVertexCount());
    EXPECT_EQ(std::vector<std::string>{"Mesh.vertices is too large. A mesh may not have more than 65000 vertices."},
              m_Log.GetMessages());
}

TEST_F(MeshEditingTest, IndexSettingChecksComeBeforeAnyChange)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> indices;
        unsigned subMesh;
        bool strip;
        // Doubles as the expected result: null means the call must return true, otherwise this is
        // the single message it must log.
        const char* error; // null: accepted
        uint32_t triangleCount;
    };
    // Seven indices leave one over when taken in threes, so the list is refused, while a strip
    // makes a triangle of each three neighbours: 7 - 2 = 5. With 8 vertices the valid indices are
    // 0 to 7, which makes 8 the first one out of range.
    const Case cases[] = {
        {"seven list indices", {0, 1, 2, 3, 4, 5, 6}, 0, false,
         "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.", 0},
        {"the same seven as a strip: five windows", {0, 1, 2, 3, 4, 5, 6}, 0, true, nullptr, 5},
        {"an index past the vertices", {0, 1, 8}, 0, false,
         "Failed setting triangles. Some indices are referencing out of bounds vertices.", 0},
        {"a sub-mesh that does not exist", {0, 1, 2}, 1, false,
         "Failed setting triangles. Submesh index is out of bounds.", 0},
        {"six list indices", {0, 1, 2, 2, 1, 3}, 0, false, nullptr, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeMesh();
        const std::vector<Vector3f> positions = MakePositions(8);
        ASSERT_TRUE(mesh->SetVertices(positions.data(), 8));
        // The log belongs to the fixture and keeps growing through the loop, so the messages
        // already there are remembered and cut off again before the comparison.
        const std::vector<std::string> before = m_Log.GetMessages();
        const bool accepted =
            mesh->SetTriangles(c.indices.data(), static_cast<unsigned>(c.indices.size()), c.subMesh, c.strip);
        EXPECT_EQ(c.error == nullptr, accepted);
        std::vector<std::string> messages = m_Log.GetMessages();
        messages.erase(messages.begin(), messages.begin() + static_cast<ptrdiff_t>(before.size()));
        if (c.error != nullptr)
        {
            EXPECT_EQ(std::vector<std::string>{c.error}, messages);
            // The mesh is new in each case, so an untouched mesh is one whose index buffer is
            // still empty and whose first sub-mesh has no indices.
            EXPECT_TRUE(mesh->GetIndexBuffer().empty());
            EXPECT_EQ(0u, mesh->GetSubMeshData(0).indexCount);
        }
        else
        {
            EXPECT_TRUE(messages.empty());
            // Indices are stored in two bytes: the strip of 7 takes 14 bytes, the list of 6 takes
            // 12.
            EXPECT_EQ(c.indices.size() * 2, mesh->GetIndexBuffer().size());
            // The strip flag holds 2 for a strip, not 1, so comparing it with true would fail.
            EXPECT_EQ(c.strip ? 2u : 0u, mesh->GetSubMeshData(0).isTriStrip);
            EXPECT_EQ(c.triangleCount, mesh->GetSubMeshData(0).triangleCount);
        }
    }
}

TEST_F(MeshEditingTest, ASubMeshThatGrowsMovesTheOnesAfterIt)
{
    Mesh* mesh = MakeMesh();
    const std::vector<Vector3f> positions = MakePositions(6);
    ASSERT_TRUE(mesh->SetVertices(positions.data(), 6));
    mesh->SetSubMeshCount(2);
    const int32_t first[3] = {0, 1, 2};
    const int32_t second[3] = {3, 4, 5};
    ASSERT_TRUE(mesh->SetTriangles(first, 3, 0, false));
    ASSERT_TRUE(mesh->SetTriangles(second, 3, 1, false));
    // The second sub-mesh starts right after the first one's 3 indices: 3 * 2 = 6 bytes.
    EXPECT_EQ(6u, mesh->GetSubMeshData(1).firstByte);
    const int32_t grown[6] = {0, 1, 2, 2, 1, 0};
    ASSERT_TRUE(mesh->SetTriangles(grown, 6, 0, false));
    // The first sub-mesh now holds 6 indices, so the second is pushed back to byte 12. Its own
    // indices must move along with the offset, which reading them back confirms.
    EXPECT_EQ(12u, mesh->GetSubMeshData(1).firstByte);
    std::vector<int32_t> triangles;
    mesh->GetSubMeshTriangles(triangles, 1);
    EXPECT_EQ((std::vector<int32_t>{3, 4, 5}), triangles);
    // The vertex range comes from the indices used: 3, 4 and 5 give a first vertex of 3 and a
    // count of 3. It does not depend on where the sub-mesh lies in the buffer.
    EXPECT_EQ(3u, mesh->GetSubMeshData(1).firstVertex);
    EXPECT_EQ(3u, mesh->GetSubMeshData(1).vertexCount);
}

TEST_F(MeshEditingTest, ZeroSubMeshesLeaveNoTrianglesAndNoIndices)
{
    Mesh* mesh = MakeMesh();
    FillMesh(*mesh, 3, {0, 1, 2});
    mesh->SetSubMeshCount(0);
    EXPECT_EQ(0, mesh->GetSubMeshCount());
    // Starts with an element in it, so an empty result proves that GetTriangles clears the vector
    // and does not merely append nothing.
    std::vector<int32_t> triangles = {1};
    mesh->GetTriangles(triangles);
    EXPECT_TRUE(triangles.empty());
    uint32_t missing = 0;
    // The vertices are still set, but without sub-meshes there is nothing to draw, and the caller
    // has to handle a null buffer.
    EXPECT_EQ(nullptr, mesh->GetUpdatedVBO(kVertexChannelMaskVertex, missing));
}

TEST_F(MeshEditingTest, ChangingTheVertexCountResizesEveryChannelThatExists)
{
    Mesh* mesh = MakeMesh();
    const std::vector<Vector3f> positions = MakePositions(5);
    ASSERT_TRUE(mesh->SetVertices(positions.data(), 2));
    const Vector3f normals[2] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    const Vector2f uv[2] = {Vector2f(0.5f, 0.5f), Vector2f(0.25f, 0.25f)};
    const ColorRGBA32 colors[2] = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(5, 6, 7, 8)};
    ASSERT_TRUE(mesh->SetNormals(normals, 2));
    ASSERT_TRUE(mesh->SetUV(uv, 2));
    ASSERT_TRUE(mesh->SetColorsPacked(colors, 2));
    ASSERT_TRUE(mesh->SetVertices(positions.data(), 4));
    // Growing from 2 to 4 vertices fills the new entries by channel: vertex 3 gets the normal (0,
    // 1, 0), a zero UV and opaque white.
    EXPECT_EQ(Vector3f(0, 1, 0), mesh->GetNormals()[3]);
    EXPECT_EQ(Vector2f(0, 0), mesh->GetUV()[3]);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), mesh->GetColors()[3]);
    // Tangents were never given, and growing the mesh must not create them.
    EXPECT_TRUE(mesh->GetTangents().empty());

    // The triangles use vertex 3: fewer vertices are refused.
    const int32_t triangle[3] = {1, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
    EXPECT_FALSE(mesh->SetVertices(positions.data(), 3));
    EXPECT_EQ(std::vector<std::string>{"Mesh.vertices is too small. The supplied vertex array has less vertices than "
                                       "are referenced by the triangles array."},
              m_Log.GetMessages());
    // The check runs before the channels are resized: a partly applied edit would leave 3 normals
    // for 4 vertices.
    EXPECT_EQ(4u, mesh->GetNormals().size());

    // A channel of another length is refused; an empty one empties it.
    EXPECT_FALSE(mesh->SetNormals(normals, 2));
    // The null pointer is what empties the channel; the count of 4 matches the mesh and would
    // otherwise be an ordinary update.
    EXPECT_TRUE(mesh->SetUV(nullptr, 4));
    EXPECT_TRUE(mesh->GetUV().empty());
}

TEST_F(MeshEditingTest, GivingVerticesToAnEmptyMeshComputesItsBoundsOnce)
{
    Mesh* mesh = MakeMesh();
    RecordingMeshUser* user = MakeUser(*mesh, "user");
    (void)user;
    const Vector3f first[2] = {Vector3f(0, 0, 0), Vector3f(2, 2, 2)};
    ASSERT_TRUE(mesh->SetVertices(first, 2));
    EXPECT_EQ(Vector3f(1, 1, 1), mesh->GetBounds().m_Center);
    // The order matters here: users hear about the new bounds before they hear that the mesh
    // changed.
    EXPECT_EQ((std::vector<std::string>{"user:OnDidModifyMeshBounds", "user:OnDidModifyMesh"}), Events());
    const Vector3f second[2] = {Vector3f(0, 0, 0), Vector3f(4, 4, 4)};
    ASSERT_TRUE(mesh->SetVertices(second, 2));
    // The mesh was no longer empty, so the second call keeps the old centre although the vertices
    // now reach (4, 4, 4). Code that moves vertices has to call RecalculateBounds, which gives (2,
    // 2, 2).
    EXPECT_EQ(Vector3f(1, 1, 1), mesh->GetBounds().m_Center);
    mesh->RecalculateBounds();
    EXPECT_EQ(Vector3f(2, 2, 2), mesh->GetBounds().m_Center);
}

TEST_F(MeshEditingTest, OptimizeTurnsAListIntoOneStripAndRebuildsTheCollisionList)
{
    Mesh* mesh = MakeMesh();
    FillMesh(*mesh, 4, {0, 1, 2, 2, 1, 3});
    // Emptied beforehand, so the 6 collision indices found at the end can only come from Optimize.
    mesh->GetCollisionTrianglesForWriting().clear();
    mesh->Optimize();
    EXPECT_EQ(2u, mesh->GetSubMeshData(0).isTriStrip);
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    // GetTriangles turns the strip back into a list: two triangles, three indices each.
    EXPECT_EQ(6u, triangles.size());
    EXPECT_EQ(6u, mesh->GetCollisionTriangles().size());
}

TEST_F(MeshEditingTest, RecalculatedNormalsFaceAwayFromCounterClockwiseTriangles)
{
    Mesh* mesh = MakeMesh();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    ASSERT_TRUE(mesh->SetVertices(positions, 3));
    const int32_t triangle[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
    mesh->RecalculateNormals();
    ASSERT_EQ(3u, mesh->GetNormals().size());
    // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), so the order 0, 1, 2
    // faces along positive z.
    EXPECT_EQ(Vector3f(0, 0, 1), mesh->GetNormals()[1]);
}

TEST_F(MeshEditingTest, LegacyFaceListsBecomeSubMeshes)
{
    Mesh* mesh = MakeMesh();
    const std::vector<Vector3f> positions = MakePositions(4);
    ASSERT_TRUE(mesh->SetVertices(positions.data(), 4));
    // Only the first level ends up in the mesh: its two entries become the two sub-meshes, and the
    // faces of the second level appear nowhere in the result.
    LegacyMeshLODList lods(2);
    lods[0].resize(2);
    lods[0][0].faces = {0, 1, 2};
    lods[0][1].strip = {0, 1, 2, 3};
    lods[1].resize(1);
    lods[1][0].faces = {3, 2, 1};
    mesh->BuildFromLegacyMeshData(lods);
    ASSERT_EQ(2, mesh->GetSubMeshCount());
    EXPECT_EQ(0u, mesh->GetSubMeshData(0).isTriStrip);
    EXPECT_EQ(2u, mesh->GetSubMeshData(1).isTriStrip);
    EXPECT_EQ(6u, mesh->GetSubMeshData(1).firstByte);
    // 3 list indices and 4 strip indices make 7, at two bytes each. The strip is stored as it was
    // given, not expanded to a list, which would need 6 indices.
    EXPECT_EQ(14u, mesh->GetIndexBuffer().size());
}
