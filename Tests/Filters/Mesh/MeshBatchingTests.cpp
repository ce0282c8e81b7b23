/*
 * Checks which device calls a batch of mesh items turns into, and when a scaled copy of a mesh
 * exists. The fixture builds small meshes and wraps them in items; Draw clears the recorded calls
 * and then runs DrawMeshBatch, so the counts cover that batch alone. DrawChunk stands for items
 * merged dynamically, DrawCustomIndexed for a static run and DrawVBO for a mesh drawn by itself.
 * The last test leaves batching aside and calls ScaledMeshCopy directly, following the copy's
 * lifetime through the count of live objects.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshBatching.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/ScaledMeshCopy.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"

using namespace meshtest;

namespace
{
class MeshBatchingTest : public MeshTestBase
{
protected:
    // vertexCount vertices with normals and UVs, every one used by a list of triangles.
    Mesh* MakeSmallMesh(int vertexCount, bool tangents = false)
    {
        Mesh* mesh = MakeMesh();
        // Rounds up to whole triangles: 300 vertices give 300 indices, 301 give 303.
        std::vector<int32_t> indices(static_cast<size_t>((vertexCount + 2) / 3 * 3));
        // Indices past the last vertex wrap to the start, so with 301 vertices the last triangle
        // is 300, 0, 1.
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<int32_t>(i % static_cast<size_t>(vertexCount));
        FillMesh(*mesh, vertexCount, indices);
        const std::vector<Vector3f> normals(static_cast<size_t>(vertexCount), Vector3f(0, 0, 1));
        const std::vector<Vector2f> uv(static_cast<size_t>(vertexCount), Vector2f(0.5f, 0.5f));
        EXPECT_TRUE(mesh->SetNormals(normals.data(), vertexCount));
        EXPECT_TRUE(mesh->SetUV(uv.data(), vertexCount));
        if (tangents)
        {
            const std::vector<Vector4f> values(static_cast<size_t>(vertexCount), Vector4f(1, 0, 0, 1));
            EXPECT_TRUE(mesh->SetTangents(values.data(), vertexCount));
        }
        return mesh;
    }
    // Three channels are bound without the tangent; that is the factor in the 900 limit tested
    // below.
    static ChannelBindings Bindings(bool tangent = false)
    {
        ChannelBindings bindings;
        bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        bindings.Bind(kVertexChannelNormal, kDrawTargetNormal);
        bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0);
        if (tangent)
            bindings.Bind(kVertexChannelTangent, kDrawTargetAttribute0);
        return bindings;
    }
    // The default staticBatchID of 0 marks an item outside any static batch; the static tests pass
    // the combined mesh's instance ID.
    static MeshBatchItem Item(Mesh* mesh, float x, int subMesh = 0, int32_t staticBatchID = 0)
    {
        MeshBatchItem item;
        item.matrix.SetTranslate(Vector3f(x, 0, 0));
        item.mesh = mesh;
        item.subMeshIndex = subMesh;
        item.transformType = 1;
        item.staticBatchID = staticBatchID;
        return item;
    }
    void Draw(const std::vector<MeshBatchItem>& items, const ChannelBindings& bindings, bool dynamic = true)
    {
        m_Device.ClearCalls();
        DrawMeshBatch(items.data(), static_cast<int>(items.size()), bindings, dynamic, nullptr);
    }
};
} // namespace

TEST_F(MeshBatchingTest, DynamicBatchingTakesAtMost900ChannelVerticesOfOneMesh)
{
    struct Case
    {
        int vertices;
        bool tangents;
        bool dynamicBatching;
        int chunks;
        int singleDraws;
    };
    // 301 vertices × 3 channels = 903, just over the limit, so both meshes are drawn singly.
    const Case cases[] = {
        // 3 channels × 300 = 900; 301 + 303 indices.
        {300, false, true, 1, 0},
        {301, false, true, 0, 2},
        // Tangents are never batched on the processor.
        {30, true, true, 0, 2},
        {30, false, false, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.vertices << " vertices" << (c.tangents ? ", tangents" : "")
                                          << (c.dynamicBatching ? "" : ", batching off"));
        // The limit applies to each mesh and not to their sum: the first row puts 600 vertices
        // into one chunk.
        Mesh* a = MakeSmallMesh(c.vertices, c.tangents);
        Mesh* b = MakeSmallMesh(c.vertices, c.tangents);
        Draw({Item(a, 0), Item(b, 10)}, Bindings(c.tangents), c.dynamicBatching);
        EXPECT_EQ(c.chunks, m_Device.Count(GfxCall::DrawChunk));
        EXPECT_EQ(c.singleDraws, m_Device.Count(GfxCall::DrawVBO));
        if (c.chunks == 1)
        {
            const RecordedGfxCall& chunk = m_Device.Last(GfxCall::DrawChunk);
            EXPECT_EQ(2 * c.vertices, chunk.ints[1]);
            // This rounds down where MakeSmallMesh rounds up, so it matches the index count only
            // for multiples of three; the one row that expects a chunk has 300 vertices.
            EXPECT_EQ(2 * (c.vertices / 3 * 3), chunk.ints[2]);
        }
    }
}

TEST_F(MeshBatchingTest, AStaticRunEndsAtAnotherCombinedMesh)
{
    Mesh* part = MakeSmallMesh(3);
    Mesh* combined = MakeMesh("Combined");
    // The false after the output keeps one sub-mesh per entry, so each combined mesh has
    // sub-meshes 0 and 1 for the items to name.
    CombineMeshes({CombineEntry{part, 0, Matrix4x4f().SetIdentity()}, CombineEntry{part, 0, Matrix4x4f().SetIdentity()}},
                  *combined, false, true);
    Mesh* other = MakeMesh("Other combined");
    CombineMeshes({CombineEntry{part, 0, Matrix4x4f().SetIdentity()}, CombineEntry{part, 0, Matrix4x4f().SetIdentity()}},
                  *other, false, true);
    const int32_t id = combined->GetInstanceID();
    // The ID changes between the second and third items, and the run has to end there, since one
    // indexed draw cannot span two meshes' buffers.
    Draw({Item(combined, 0, 0, id), Item(combined, 0, 1, id), Item(other, 0, 0, other->GetInstanceID()),
          Item(other, 0, 1, other->GetInstanceID())},
         Bindings());
    // One draw per combined mesh, each over its concatenated indices.
    ASSERT_EQ(2, m_Device.Count(GfxCall::DrawCustomIndexed));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawVBO));
    // Two sub-meshes of 3 indices make 6; a run carried across both meshes would have 12.
    EXPECT_EQ(6, m_Device.Last(GfxCall::DrawCustomIndexed).ints[0]);
    EXPECT_EQ(2, m_Device.Last(GfxCall::DrawCustomIndexed).ints[2]);
}

// A mesh whose sub-mesh count was set to 0 has no range to read: it draws nothing, and the draws
// around it go on.
TEST_F(MeshBatchingTest, AMeshWithoutSubMeshesIsSkipped)
{
    Mesh* empty = MakeSmallMesh(3);
    empty->SetSubMeshCount(0);
    Mesh* drawn = MakeSmallMesh(3);
    // The empty mesh comes both before and after the drawn one, the second time with a static
    // batch ID, so both routes meet it. Dynamic batching is off, so the remaining mesh shows up as
    // one DrawVBO.
    Draw({Item(empty, 0), Item(drawn, 1), Item(empty, 2, 0, empty->GetInstanceID())}, Bindings(), false);
    EXPECT_EQ(1, m_Device.Count(GfxCall::DrawVBO));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawCustomIndexed));
}

TEST_F(MeshBatchingTest, NonUniformScaleDrawsAScaledCopyAndUniformScaleTheMeshItself)
{
    Mesh* mesh = MakeSmallMesh(3);
    // Counted after the source mesh is made, so that the copy alone can change the number.
    const size_t liveBefore = GetInstanceIDMap().GetLiveCount();
    ScaledMeshCopy scaled;

    Matrix4x4f stretched;
    stretched.SetScale(Vector3f(1, 2, 1));
    // The kind of transform is passed beside the matrix: 4 goes with the uneven scale, 2 with the
    // uniform one further down.
    Mesh* copy = scaled.GetMeshForRendering(*mesh, stretched, 4, false);
    ASSERT_NE(mesh, copy);
    EXPECT_EQ(Vector3f(mesh->GetVertices()[2].x, 2 * mesh->GetVertices()[2].y, 0), copy->GetVertices()[2]);
    // The normal has no y component, so a stretch along y leaves it as it was.
    EXPECT_EQ(Vector3f(0, 0, 1), copy->GetNormals()[0]);
    EXPECT_EQ(13, copy->GetHideFlags());
    EXPECT_EQ(liveBefore + 1, GetInstanceIDMap().GetLiveCount());
    // The same scale again: the same copy, not rebuilt.
    EXPECT_EQ(copy, scaled.GetMeshForRendering(*mesh, stretched, 4, false));

    Matrix4x4f uniform;
    uniform.SetScale(Vector3f(2, 2, 2));
    // Asking with a uniform scale returns the source and destroys the copy held so far, so the
    // pointer in copy must not be used after this call.
    EXPECT_EQ(mesh, scaled.GetMeshForRendering(*mesh, uniform, 2, false));
    EXPECT_EQ(nullptr, scaled.GetCopy());
    EXPECT_EQ(liveBefore, GetInstanceIDMap().GetLiveCount());
}
