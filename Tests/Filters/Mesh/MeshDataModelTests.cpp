/*
 * Tests the state a mesh keeps: its device buffer and channels, the users linked to it, its
 * triangles and strips, bone influences and bounds. The buffer tests call GetUpdatedVBO and read
 * the upload counters of the test buffer; their steps depend on order, because the channels
 * requested so far accumulate on the mesh. Edits only mark data as changed, and the next request
 * uploads it. The deletion tests destroy the mesh in mid-test and check what its users and queued
 * draws are left with. The accessor tests preload their output with a marker value to show that it
 * is replaced.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"

using namespace meshtest;

namespace
{
class MeshDataModelTest : public MeshTestBase
{
protected:
    // A triangle with positions and normals only.
    Mesh* MakeTriangle()
    {
        Mesh* mesh = MakeMesh("Triangle");
        FillMesh(*mesh, 3, {0, 1, 2});
        const Vector3f normals[3] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
        EXPECT_TRUE(mesh->SetNormals(normals, 3));
        return mesh;
    }
    // The cast is unchecked, so it holds only for buffers that the test device created.
    static CountingVBO& Buffer(VBO* vbo) { return *static_cast<CountingVBO*>(vbo); }
};
} // namespace

TEST_F(MeshDataModelTest, ANewMeshHasOneEmptySubMeshAndNoDeviceBuffer)
{
    Mesh* mesh = MakeMesh();
    EXPECT_EQ(1, mesh->GetSubMeshCount());
    EXPECT_EQ(0, mesh->GetVertexCount());
    EXPECT_TRUE(mesh->Uses16BitIndices());
    // A marker value: when there is no buffer to return, the output argument must be left
    // untouched.
    uint32_t missing = 12345;
    EXPECT_EQ(nullptr, mesh->GetUpdatedVBO(kVertexChannelMaskVertex, missing));
    EXPECT_EQ(12345u, missing);
}

TEST_F(MeshDataModelTest, AfterPositionsAndNormalsPositionsAloneUploadNothing)
{
    Mesh* mesh = MakeTriangle();
    uint32_t missing = 0;
    // The triangle has no texture coordinates, so that channel is reported as missing and the
    // other two are uploaded.
    VBO* vbo = mesh->GetUpdatedVBO(kVertexChannelMaskVertex | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0,
                                   missing);
    ASSERT_NE(nullptr, vbo);
    EXPECT_EQ(uint32_t(kVertexChannelMaskTexCoord0), missing);
    EXPECT_EQ(1, Buffer(vbo).vertexUploads);
    EXPECT_EQ(1, Buffer(vbo).indexUploads);
    EXPECT_EQ(uint32_t(kVertexChannelMaskVertex | kVertexChannelMaskNormal), Buffer(vbo).lastVertexChannels);

    // Fewer channels: the buffer already holds them, and only this request's missing ones count.
    EXPECT_EQ(vbo, mesh->GetUpdatedVBO(kVertexChannelMaskVertex, missing));
    EXPECT_EQ(0u, missing);
    EXPECT_EQ(1, Buffer(vbo).vertexUploads);
    EXPECT_EQ(1, Buffer(vbo).indexUploads);

    // More channels grow the set: the vertices go up again, the indices do not.
    mesh->GetUpdatedVBO(kVertexChannelMaskTangent, missing);
    EXPECT_EQ(uint32_t(kVertexChannelMaskTangent), missing);
    EXPECT_EQ(2, Buffer(vbo).vertexUploads);
    EXPECT_EQ(1, Buffer(vbo).indexUploads);
    // The set records what was requested, so it includes the texture coordinates and tangents the
    // mesh does not have.
    EXPECT_EQ(uint32_t(kVertexChannelMaskVertex | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0 |
                       kVertexChannelMaskTangent),
              mesh->GetChannelsInVBO());

    // An edit uploads only what it changed, at the next request.
    const Vector2f uv[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    ASSERT_TRUE(mesh->SetUV(uv, 3));
    // Setting the UVs has uploaded nothing yet; the count is still that of the last request.
    EXPECT_EQ(2, Buffer(vbo).vertexUploads);
    // Only positions are asked for, but the changed UVs belong to the set the buffer covers, so
    // the vertices go up a third time.
    mesh->GetUpdatedVBO(kVertexChannelMaskVertex, missing);
    EXPECT_EQ(3, Buffer(vbo).vertexUploads);
    EXPECT_EQ(1, Buffer(vbo).indexUploads);
}

// The draw helper hands the mesh's missing channels on as missing, and the buffer's channel set
// (every channel requested so far) as available: a mesh without texture coordinates must not
// report its positions as missing.
TEST_F(MeshDataModelTest, ADrawnSubMeshPassesTheMissingChannelsAndTheBuffersChannels)
{
    Mesh* mesh = MakeTriangle();
    ChannelBindings bindings;
    bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
    bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0);
    // Binds positions and texture coordinates only. The mesh's normals were never requested, so
    // they are absent from the set checked below.
    DrawMeshSubset(bindings, *mesh, 0);
    ASSERT_EQ(1, m_Device.Count(GfxCall::DrawVBO));
    const RecordedGfxCall& draw = m_Device.Last(GfxCall::DrawVBO);
    // ints[6] carries the missing channels and ints[7] the buffer's set. The texture coordinates
    // appear in both, being requested but not present.
    EXPECT_EQ(int32_t(kVertexChannelMaskTexCoord0), draw.ints[6]);
    EXPECT_EQ(int32_t(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0), draw.ints[7]);
}

TEST_F(MeshDataModelTest, ColoursComeBackWhiteAndStay)
{
    Mesh* mesh = MakeTriangle();
    // Establishes that there are no colours before the request, so those found later were made by
    // it.
    EXPECT_EQ(0u, mesh->GetAvailableChannels() & kVertexChannelMaskColor);
    uint32_t missing = 0;
    VBO* vbo = mesh->GetUpdatedVBO(kVertexChannelMaskVertex | kVertexChannelMaskColor, missing);
    ASSERT_NE(nullptr, vbo);
    EXPECT_EQ(0u, missing);
    // Three vertices × 4 bytes, all 255. The colour channel is filled in rather than reported as
    // missing.
    EXPECT_EQ(std::vector<uint8_t>(12, 255), Buffer(vbo).lastColorBytes);
    // The request has changed the mesh itself: the white colours are now part of its data.
    EXPECT_NE(0u, mesh->GetAvailableChannels() & kVertexChannelMaskColor);
    ASSERT_EQ(3u, mesh->GetColors().size());
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), mesh->GetColors()[2]);
}

TEST_F(MeshDataModelTest, TheSecondUVSetFallsBackToTheFirst)
{
    Mesh* mesh = MakeTriangle();
    const Vector2f uv[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
    ASSERT_TRUE(mesh->SetUV(uv, 3));
    uint32_t missing = 0;
    VBO* vbo = mesh->GetUpdatedVBO(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord1, missing);
    ASSERT_NE(nullptr, vbo);
    EXPECT_EQ(0u, missing);
    const RecordingVBO& recording = Buffer(vbo);
    // Compares pointers: the second set reads the first set's array directly, with no copy made.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(mesh->GetUV().data()),
              recording.GetVertexData().channels[kVertexChannelTexCoord1]);
    // Unlike the colours, the borrowed set is not added to the mesh, so it still counts as absent.
    EXPECT_EQ(0u, mesh->GetAvailableChannels() & kVertexChannelMaskTexCoord1);
}

TEST_F(MeshDataModelTest, UsersHearTheDeletionInTheOrderTheyLinked)
{
    Mesh* mesh = MakeMesh();
    MakeUser(*mesh, "renderer");
    MakeUser(*mesh, "skinned");
    // Kept so that its list node can be examined after the mesh is gone.
    RecordingMeshUser* collider = MakeUser(*mesh, "collider");
    // Clearing the weights notifies nobody, so the events compared later are those of the deletion
    // alone.
    ASSERT_TRUE(mesh->SetBoneWeights(nullptr, 0));
    EXPECT_TRUE(Events().empty());
    Forget(mesh);
    DeleteObject(mesh);
    EXPECT_EQ((std::vector<std::string>{"renderer:OnDidModifyMeshDelete", "skinned:OnDidModifyMeshDelete",
                                        "collider:OnDidModifyMeshDelete"}),
              Events());
    // The mesh let go of the nodes: nothing points at the dead mesh.
    EXPECT_FALSE(collider->node.IsInList());
}

// A one-frame draw stays queued after its mesh is destroyed; it must draw nothing then, and a
// draw destroyed first must not be reached by the mesh's destruction (ASan catches either).
TEST_F(MeshDataModelTest, QueuedOneFrameDrawsLoseTheirMeshWhenItIsDestroyed)
{
    const ChannelBindings bindings;
    // Covers both orders of destruction, since each side holds a link to the other that has to be
    // undone.
    for (bool drawDestroyedFirst : {false, true})
    {
        SCOPED_TRACE(drawDestroyedFirst ? "draw destroyed first" : "mesh destroyed first");
        Mesh* mesh = MakeTriangle();
        Matrix4x4f matrix;
        matrix.SetIdentity();
        // Held by pointer so that the test decides when the draw dies relative to the mesh.
        std::unique_ptr<IntermediateRenderer> queued(new IntermediateRenderer());
        queued->Init(matrix, mesh, mesh->GetBounds(), PPtr<Material>(), 0, false, false, 0);
        // This link is how the mesh's destruction reaches the draw; without it the draw would keep
        // pointing at a dead mesh.
        mesh->AddIntermediateUser(*queued);
        // The device's count runs on over both passes, so only differences are compared.
        const int drawsWithMesh = m_Device.Count(GfxCall::DrawVBO);
        queued->Render(0, bindings);
        // Shows that the draw works while the mesh lives; otherwise the later check for no draw
        // would prove nothing.
        ASSERT_EQ(m_Device.Count(GfxCall::DrawVBO), drawsWithMesh + 1);
        if (drawDestroyedFirst)
            queued.reset();
        Forget(mesh);
        DeleteObject(mesh);
        // With the draw gone there is nothing left to inspect; the deletion above completing was
        // the test.
        if (drawDestroyedFirst)
            continue;
        const int drawsBefore = m_Device.Count(GfxCall::DrawVBO);
        queued->Render(0, bindings);
        EXPECT_EQ(m_Device.Count(GfxCall::DrawVBO), drawsBefore);
        AABB box;
        queued->GetLocalAABB(box);
        // Without a mesh the box falls back to zero extent, though Init was given the mesh's real
        // bounds.
        EXPECT_EQ(box.m_Extent, Vector3f(0, 0, 0));
        EXPECT_FALSE(queued->GetMeshHook().IsInList());
    }
}

TEST_F(MeshDataModelTest, StripsGiveOneTriangleForEachWindowOfThreeDifferentIndices)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> strip;
        std::vector<int32_t> triangles;
        uint32_t triangleCount;
    };
    // In 0, 1, 2, 3 the second window 1, 2, 3 is odd and comes out as 2, 1, 3. In 0, 1, 1, 2 both
    // windows repeat an index and give nothing.
    const Case cases[] = {
        {"four indices, the odd window turned", {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}, 2},
        {"degenerate windows skipped", {0, 1, 1, 2}, {}, 0},
        {"two indices make no window", {0, 1}, {}, 0},
        {"one index", {3}, {}, 0},
        {"none", {}, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeMesh();
        FillMesh(*mesh, 4, c.strip, true);
        EXPECT_EQ(c.triangleCount, mesh->GetSubMeshData(0).triangleCount);
        // The 99 must disappear: GetTriangles replaces the vector's contents instead of appending.
        std::vector<int32_t> triangles = {99};
        mesh->GetTriangles(triangles);
        EXPECT_EQ(c.triangles, triangles);
        std::vector<int32_t> strip;
        mesh->GetTriangleStrip(strip, 0);
        // The strip comes back as it was stored, degenerate indices included.
        EXPECT_EQ(c.strip, strip);
        int32_t triangle[3];
        // Triangle 0 exists exactly when the expected list is not empty.
        EXPECT_EQ(!c.triangles.empty(), mesh->GetTriangle(0, triangle));
        // One past the last triangle must be refused: six indices make two triangles, so 2 is
        // asked for. For an empty list this is triangle 0 again.
        EXPECT_FALSE(mesh->GetTriangle(static_cast<int>(c.triangles.size() / 3), triangle));
    }
}

// A stored strip sub-mesh of fewer than three indices (from a file) must give no triangle rather
// than walk windows that do not exist.
TEST_F(MeshDataModelTest, AStoredStripOfTwoIndicesGivesNoTriangle)
{
    Mesh* mesh = MakeMesh();
    FillMesh(*mesh, 4, {0, 1, 2, 3}, true);
    // Written straight into the sub-mesh, so its triangleCount of 2 is out of date; the accessors
    // must go by indexCount.
    mesh->GetSubMeshesForWriting()[0].indexCount = 2;
    std::vector<int32_t> triangles;
    mesh->GetTriangles(triangles);
    EXPECT_TRUE(triangles.empty());
    mesh->RebuildCollisionTriangles();
    EXPECT_TRUE(mesh->GetCollisionTriangles().empty());
    // With no triangles the vertex count is 0 as well, even though the mesh still has four
    // vertices.
    EXPECT_EQ(0, mesh->GetCollisionVertexCount());
}

TEST_F(MeshDataModelTest, OutOfRangeSubMeshesAreReportedByTheTriangleAccessors)
{
    Mesh* mesh = MakeMesh();
    FillMesh(*mesh, 3, {0, 1, 2});
    std::vector<int32_t> out = {7};
    // The mesh has one sub-mesh, so 1 is the first index out of range. The marker 7 must be
    // cleared even on failure.
    mesh->GetSubMeshTriangles(out, 1);
    EXPECT_TRUE(out.empty());
    // A negative index is refused with the same message as one that is too large.
    mesh->GetTriangleStrip(out, -1);
    EXPECT_EQ((std::vector<std::string>{"Failed getting triangles. Submesh index is out of bounds.",
                                        "Failed getting triangles. Submesh index is out of bounds."}),
              m_Log.GetMessages());
}

TEST_F(MeshDataModelTest, TheTwoBoneFormRenormalisesTheFirstTwoWeights)
{
    Mesh* mesh = MakeMesh();
    FillMesh(*mesh, 3, {0, 1, 2});
    BoneInfluence influences[3];
    for (BoneInfluence& influence : influences)
    {
        // The first two weights sum to 0.8, so the two-bone form holds 0.6 / 0.8 = 0.75 and 0.2 /
        // 0.8 = 0.25; the third is dropped.
        influence.weight[0] = 0.6f;
        influence.weight[1] = 0.2f;
        influence.weight[2] = 0.2f;
        influence.boneIndex[0] = 4;
        influence.boneIndex[1] = 7;
    }
    ASSERT_TRUE(mesh->SetBoneWeights(influences, 3));
    const BoneInfluence2* two = static_cast<const BoneInfluence2*>(mesh->GetBoneInfluences(2));
    ASSERT_NE(nullptr, two);
    EXPECT_FLOAT_EQ(0.75f, two[0].weight[0]);
    EXPECT_FLOAT_EQ(0.25f, two[0].weight[1]);
    EXPECT_EQ(7, two[2].boneIndex[1]);
    // The one-bone form is a plain array with one bone index per vertex and no weights; here it is
    // the first influence's bone, 4.
    const int32_t* one = static_cast<const int32_t*>(mesh->GetBoneInfluences(1));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(4, one[1]);
    // The four-bone form is the stored skin itself, so the pointers are equal and nothing is
    // converted.
    EXPECT_EQ(static_cast<const void*>(mesh->GetSkin().data()), mesh->GetBoneInfluences(4));
}

TEST_F(MeshDataModelTest, BoundsCoverTheVerticesAndEachSubMeshItsOwn)
{
    Mesh* mesh = MakeMesh();
    const Vector3f positions[4] = {Vector3f(-1, 0, 0), Vector3f(1, 2, 0), Vector3f(0, 0, 4), Vector3f(5, 5, 5)};
    ASSERT_TRUE(mesh->SetVertices(positions, 4));
    // The vertices span -1 to 5 in x and 0 to 5 in y and z, which puts the centre at (2, 2.5,
    // 2.5).
    EXPECT_EQ(Vector3f(2, 2.5f, 2.5f), mesh->GetBounds().m_Center);
    mesh->SetSubMeshCount(2);
    const int32_t first[3] = {0, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(first, 3, 0, false));
    const AABB& bounds = mesh->GetSubMeshData(0).localAABB;
    // Only vertices 0 to 2 are indexed: x from -1 to 1, y from 0 to 2, z from 0 to 4. Extents are
    // half sizes, hence (1, 1, 2), and the vertex at (5, 5, 5) has no influence.
    EXPECT_EQ(Vector3f(0, 1, 2), bounds.m_Center);
    EXPECT_EQ(Vector3f(1, 1, 2), bounds.m_Extent);
    // The second sub-mesh was given no triangles, so its box has no size.
    EXPECT_EQ(Vector3f(0, 0, 0), mesh->GetSubMeshData(1).localAABB.m_Extent);
}
