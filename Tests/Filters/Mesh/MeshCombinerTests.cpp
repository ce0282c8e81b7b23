/*
 * Combines small meshes with CombineMeshes and compares the output's indices, vertices, skin and
 * collision data with values worked out by hand. The fixture supplies strips of consecutive
 * indices, entries with an identity transform and a 16-bit view of the index buffer. The first
 * flag after the output chooses between one merged sub-mesh and one sub-mesh per entry. Much of
 * what is checked is rebasing: an input's indices shift by the vertices before it, its bones by
 * the bind poses before it. The last test covers refusals, where the output must stay unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"

using namespace meshtest;

namespace
{
class MeshCombinerTest : public MeshTestBase
{
protected:
    // Uses each vertex once and in order, so length is both the vertex count and the index count.
    Mesh* MakeStrip(int length)
    {
        Mesh* mesh = MakeMesh();
        std::vector<int32_t> strip;
        for (int i = 0; i < length; ++i)
            strip.push_back(i);
        FillMesh(*mesh, length, strip, true);
        return mesh;
    }
    static CombineEntry Entry(Mesh* mesh, int subMesh = 0)
    {
        CombineEntry entry;
        entry.mesh = mesh;
        entry.subMeshIndex = subMesh;
        entry.transform.SetIdentity();
        return entry;
    }
    // Reinterprets the raw bytes, which is right only while the mesh stores 16-bit indices; 10
    // indices come from 20 bytes.
    static std::vector<uint16_t> Indices(const Mesh& mesh)
    {
        const std::vector<uint8_t>& bytes = mesh.GetIndexBuffer();
        return std::vector<uint16_t>(reinterpret_cast<const uint16_t*>(bytes.data()),
                                     reinterpret_cast<const uint16_t*>(bytes.data() + bytes.size()));
    }
};
} // namespace

TEST_F(MeshCombinerTest, MergedStripsAreJoinedByDegenerateIndices)
{
    struct Case
    {
        int first;
        int second;
        std::vector<uint16_t> indices;
    };
    // In the first row 3 and 4 are repeated as the joint, and the second strip starts at position
    // 6. In the second row the joint is 2, 3, 3, which again puts the start at 6. An even start
    // matters because every other window of a strip is turned.
    const Case cases[] = {
        {4, 4, {0, 1, 2, 3, 3, 4, 4, 5, 6, 7}},
        // An odd first strip gets one more, so the second keeps its own winding.
        {3, 4, {0, 1, 2, 2, 3, 3, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
        Mesh* output = MakeMesh("Combined");
        CombineMeshes({Entry(MakeStrip(c.first)), Entry(MakeStrip(c.second))}, *output, true, true);
        ASSERT_EQ(1, output->GetSubMeshCount());
        const SubMesh& merged = output->GetSubMeshData(0);
        // Both rows come to ten: 4 + 2 + 4 and 3 + 3 + 4.
        EXPECT_EQ(10u, merged.indexCount);
        EXPECT_EQ(1u, merged.isTriStrip);
        EXPECT_EQ(c.indices, Indices(*output));
        // The joint's degenerate windows are not counted. Ten indices have eight windows, but the
        // rows hold 2 + 2 = 4 and 1 + 2 = 3 real triangles.
        EXPECT_EQ(static_cast<uint32_t>(c.first - 2 + c.second - 2), merged.triangleCount);
        EXPECT_EQ(static_cast<uint32_t>(c.first + c.second), merged.vertexCount);
        std::vector<int32_t> triangles;
        output->GetTriangles(triangles);
        // The expanded list has to agree with the stored count, which it does only if the
        // degenerate windows are skipped there too.
        EXPECT_EQ(static_cast<size_t>(merged.triangleCount) * 3, triangles.size());
    }
}

TEST_F(MeshCombinerTest, AListAndAStripMergeIntoOneListWithTheStripExpanded)
{
    Mesh* list = MakeMesh();
    FillMesh(*list, 3, {0, 1, 2});
    Mesh* output = MakeMesh("Combined");
    // With the first flag false the entries keep separate sub-meshes, both stored in one index
    // buffer.
    CombineMeshes({Entry(list), Entry(MakeStrip(4))}, *output, false, false);
    ASSERT_EQ(2, output->GetSubMeshCount());
    // The strip's vertices move up by 3, giving windows 3, 4, 5 and 4, 5, 6; the second is odd and
    // is written as 5, 4, 6 to keep its facing.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 5, 4, 6}), Indices(*output));
    // A byte offset, not an index position: 3 indices × 2 bytes.
    EXPECT_EQ(6u, output->GetSubMeshData(1).firstByte);
    EXPECT_EQ(3u, output->GetSubMeshData(1).firstVertex);
    EXPECT_EQ(2u, output->GetSubMeshData(1).triangleCount);
    EXPECT_EQ(0u, output->GetSubMeshData(1).isTriStrip);
}

TEST_F(MeshCombinerTest, BoneIndicesMoveByTheBindPosesBeforeThem)
{
    // Every vertex is bound to bone 1, so any shift in the output comes from combining alone.
    auto makeSkinned = [this](int bindPoses) {
        Mesh* mesh = MakeMesh();
        FillMesh(*mesh, 3, {0, 1, 2});
        std::vector<BoneInfluence> skin(3);
        for (BoneInfluence& influence : skin)
        {
            influence.weight[0] = 1.0f;
            influence.boneIndex[0] = 1;
        }
        EXPECT_TRUE(mesh->SetBoneWeights(skin.data(), 3));
        std::vector<Matrix4x4f> poses(static_cast<size_t>(bindPoses));
        for (Matrix4x4f& pose : poses)
            pose.SetIdentity();
        mesh->SetBindposes(poses.data(), bindPoses);
        return mesh;
    };
    Mesh* plain = MakeMesh();
    FillMesh(*plain, 3, {0, 1, 2});
    Mesh* output = MakeMesh("Combined");
    CombineMeshes({Entry(makeSkinned(2)), Entry(makeSkinned(3)), Entry(plain)}, *output, true, true);
    EXPECT_EQ(5u, output->GetBindposes().size());
    ASSERT_EQ(9u, output->GetSkin().size());
    EXPECT_EQ(1, output->GetSkin()[0].boneIndex[0]);
    // Vertex 3 is the first of the second mesh, whose bone 1 moves past the first mesh's two bind
    // poses: 1 + 2 = 3.
    EXPECT_EQ(3, output->GetSkin()[3].boneIndex[0]);
    // The unskinned input still takes up skin entries, with bone 0 and weight 0, so the skin stays
    // parallel to the vertices.
    EXPECT_EQ(0, output->GetSkin()[6].boneIndex[0]);
    EXPECT_EQ(0.0f, output->GetSkin()[6].weight[0]);
}

TEST_F(MeshCombinerTest, ChannelsAnInputLacksGetTheirDefaultsInPlace)
{
    Mesh* withNormals = MakeMesh();
    FillMesh(*withNormals, 3, {0, 1, 2});
    const Vector3f normals[3] = {Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 0, 0)};
    ASSERT_TRUE(withNormals->SetNormals(normals, 3));
    Mesh* without = MakeMesh();
    FillMesh(*without, 3, {0, 1, 2});
    Mesh* output = MakeMesh("Combined");
    CombineEntry moved = Entry(without);
    moved.transform.SetTranslate(Vector3f(10, 0, 0));
    CombineMeshes({Entry(withNormals), moved}, *output, true, true);
    ASSERT_EQ(6u, output->GetNormals().size());
    EXPECT_EQ(Vector3f(1, 0, 0), output->GetNormals()[2]);
    // Vertex 3 is the first one without a normal of its own; the default must land there and not
    // displace the first mesh's normals.
    EXPECT_EQ(Vector3f(0, 1, 0), output->GetNormals()[3]);
    // Vertex 4 is the second mesh's vertex 1, at x = 1, moved by 10.
    EXPECT_EQ(Vector3f(11, 0, 0), output->GetVertices()[4]);
    // Neither input has UVs, so no default channel is made up.
    EXPECT_TRUE(output->GetUV().empty());
}

// Each input's collision indices appear once, shifted by the vertices before it; sizing the list
// first and then appending would leave a run of zeros (triangles through vertex 0) in front.
TEST_F(MeshCombinerTest, CollisionIndicesAreAppendedOnceAndShifted)
{
    Mesh* first = MakeMesh();
    FillMesh(*first, 3, {0, 1, 2});
    first->RebuildCollisionTriangles();
    Mesh* second = MakeMesh();
    // Vertex 0 is left out of the triangle on purpose: the shift must be the first mesh's 3
    // vertices, giving 4, 5, 6, and the unused vertex still counts towards the 7.
    FillMesh(*second, 4, {1, 2, 3});
    second->RebuildCollisionTriangles();
    Mesh* output = MakeMesh("Combined");
    CombineMeshes({Entry(first), Entry(second)}, *output, true, true);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 4, 5, 6}), output->GetCollisionTriangles());
    EXPECT_EQ(7, output->GetCollisionVertexCount());
}

TEST_F(MeshCombinerTest, RefusedCombinationsLeaveTheOutputAsItWas)
{
    Mesh* input = MakeMesh();
    FillMesh(*input, 3, {0, 1, 2});
    Mesh* big = MakeMesh();
    // Each mesh is within the limit alone, and two are not. The limit goes by vertices held,
    // although only three are indexed.
    FillMesh(*big, 40000, {0, 1, 2});
    struct Case
    {
        const char* name;
        std::vector<CombineEntry> entries;
        const char* error;
    };
    Mesh* output = MakeMesh("Combined");
    // The reversed triangle differs from the inputs' 0, 1, 2, so even a partial overwrite would
    // show.
    FillMesh(*output, 3, {2, 1, 0});
    const std::vector<Case> cases = {
        {"the output among the inputs", {Entry(input), Entry(output)}, "Output mesh can't be the same as one of the input meshes!"},
        {"a sub-mesh equal to the count", {Entry(input, 1)}, "Submesh index out of range: 1!"},
        {"more vertices than 16-bit indices reach", {Entry(big), Entry(big)},
         "Combined mesh would have 80000 vertices; a mesh may not have more than 65535 vertices."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A capture per case, so the comparison below demands exactly one message from that case.
        LogCapture log;
        CombineMeshes(c.entries, *output, true, true);
        EXPECT_EQ(std::vector<std::string>{c.error}, log.GetMessages());
        EXPECT_EQ(3, output->GetVertexCount());
        EXPECT_EQ((std::vector<uint16_t>{2, 1, 0}), Indices(*output));
    }
}
