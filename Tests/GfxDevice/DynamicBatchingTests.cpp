/*
 * Checks how small meshes are merged into one draw call, from copying vertices and indices up to
 * deciding which objects go together. AppendMeshToBatch transforms a sub-mesh's vertices into a
 * lent chunk, rebases its indices onto the vertices already there and moves a cursor on, so that
 * the next object continues where the last one ended. AppendSubsetIndices only gathers indices,
 * with the same stitching of strips. DrawBatcher sits above both: it queues objects until the
 * material changes or Flush is called, and draws through a global table of hooks. The tests
 * replace those hooks with recorders and compare the calls as text, in order.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/DrawBatcher.h"
#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Stripify.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/MeshArraysVBO.h"
#include "Tests/TestSupport/LogCapture.h"

namespace batchtest
{
using gfxdevicetest::CaptureConsole;
using gfxdevicetest::MeshArraysVBO;

// The masks are listed in the order the channels take inside a vertex. Their sizes are 12, 12, 4,
// 8, 8 and 16 bytes, which puts normals at offset 12, colours at 24, the UV sets at 28 and 36 and
// tangents at 44, 60 bytes in all.
const uint32_t V = kVertexChannelMaskVertex;
const uint32_t N = kVertexChannelMaskNormal;
const uint32_t C = kVertexChannelMaskColor;
const uint32_t T0 = kVertexChannelMaskTexCoord0;
const uint32_t T1 = kVertexChannelMaskTexCoord1;
const uint32_t Tan = kVertexChannelMaskTangent;

// A mesh's own arrays, one per channel, with values that differ for every vertex.
struct TestMesh
{
    std::vector<float> positions, normals, uv0, uv1, tangents;
    std::vector<uint32_t> colors;
    std::vector<uint16_t> indices;
    // The same vertices interleaved, all six channels (60 bytes a vertex).
    std::vector<uint8_t> interleaved;

    // Leaves the indices empty for each test to fill in. Values follow from the vertex number, so
    // a copied vertex can be traced to its source: vertex 10 has position (10, 19, -9.5). The sign
    // of the tangent's w alternates, so a w taken from a neighbouring vertex shows.
    explicit TestMesh(uint32_t vertexCount)
    {
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            const float f = static_cast<float>(i);
            positions.insert(positions.end(), {f, 2.0f * f - 1.0f, 0.5f - f});
            normals.insert(normals.end(), {0.6f, 0.0f + 0.01f * f, 0.8f});
            uv0.insert(uv0.end(), {0.25f * f, 1.0f - 0.25f * f});
            uv1.insert(uv1.end(), {3.0f + f, -f});
            tangents.insert(tangents.end(), {1.0f, 0.1f * f, 0.0f, (i % 2) != 0 ? -1.0f : 1.0f});
            colors.push_back(0x04030201u + 0x01010101u * i);
        }
    }

    // The streams point into this mesh's own vectors, so the mesh must outlive their use and its
    // arrays must not grow meanwhile. Channels outside the mask are not set.
    VertexStreamData Streams(uint32_t mask)
    {
        VertexStreamData streams;
        streams.vertexCount = static_cast<uint32_t>(colors.size());
        // The array is indexed by channel number, so its order has to match the vertex channel
        // enumeration.
        void* arrays[kVertexChannelCount] = {positions.data(), normals.data(), colors.data(),
                                             uv0.data(),       uv1.data(),     tangents.data()};
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
            if ((mask & (1u << channel)) != 0)
                streams.channels[channel] = static_cast<uint8_t*>(arrays[channel]);
        return streams;
    }

    VertexStreamData InterleavedStreams()
    {
        VertexStreamData separate = Streams(kVertexChannelMaskAll);
        // The bytes are kept in a member, not a local, because the returned stream data points at
        // them.
        interleaved.assign(GetInterleavedVertexSize(separate), 0);
        InterleaveVertexStreams(separate, interleaved.data());
        return MakeInterleavedStreamData(interleaved.data(), kVertexChannelMaskAll, separate.vertexCount);
    }

    IndexBufferData IndexData() const
    {
        IndexBufferData data;
        data.indices = indices.data();
        data.count = static_cast<uint32_t>(indices.size());
        data.stride = 2;
        return data;
    }
};

// A mesh as the batching code reaches it: its buffer, or none.
class BatchMesh : public DrawableMesh
{
public:
    VBO* GetUpdatedVBO(uint32_t requestedChannels, uint32_t& outAvailableChannels) override
    {
        // Reports no channels at all, yet the tests expect complete vertices; the batching code
        // has to go by the streams the buffer lends, not by this value.
        outAvailableChannels = 0;
        return hasBuffer ? &buffer : nullptr;
    }
    int GetSubMeshCount() const override { return 0; }
    const SubMeshDrawRange& GetSubMesh(int) const override { return m_NoSubMesh; }

    void UpdateVertexData(const VertexStreamData& data) { buffer.UpdateVertexData(data); }
    void UpdateIndexData(const IndexBufferData& data) { buffer.UpdateIndexData(data); }
    bool AccessesEnded() const { return buffer.AccessesEnded(); }

    MeshArraysVBO buffer;
    bool hasBuffer = true;

private:
    SubMeshDrawRange m_NoSubMesh;
};

// Takes the first index as a count of indices and stores it in bytes, two for each 16-bit index:
// first index 3 becomes byte 6.
SubMeshDrawRange SubMesh(uint32_t firstIndex, uint32_t indexCount, bool strip, uint32_t firstVertex,
                           uint32_t vertexCount)
{
    SubMeshDrawRange subMesh;
    subMesh.firstIndexByte = firstIndex * 2;
    subMesh.indexCount = indexCount;
    subMesh.isStrip = strip;
    subMesh.firstVertex = firstVertex;
    subMesh.vertexCount = vertexCount;
    return subMesh;
}

// A lent chunk in plain memory.
struct Chunk
{
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    DynamicBatchCursor cursor;

    // Allocates one byte and one index more than the cursor is told about and fills everything
    // with a pattern, so a write past the end lands in memory the test owns and can be seen.
    // Chunk(4, 6, 60) has 241 vertex bytes, the last of which must stay 0xAB.
    Chunk(uint32_t maxVertices, uint32_t maxIndices, uint32_t stride)
        : vertices(size_t(maxVertices) * stride + 1, 0xAB), indices(maxIndices + 1, 0xABAB)
    {
        cursor.vertices = vertices.data();
        cursor.indices = indices.data();
        cursor.vertexCapacity = maxVertices;
        cursor.indexCapacity = maxIndices;
    }
    std::vector<uint16_t> Written() const
    {
        // Reads from the start of the storage, because the cursor's own index pointer has moved
        // past what was written.
        return std::vector<uint16_t>(indices.begin(), indices.begin() + cursor.indexCount);
    }
};

// Byte 3 falls in the middle of a 16-bit index. SubMesh cannot produce such a range because it
// doubles a whole index, so the field is overwritten here.
SubMeshDrawRange OddFirstIndexByte()
{
    SubMeshDrawRange subMesh = SubMesh(0, 3, false, 0, 3);
    subMesh.firstIndexByte = 3;
    return subMesh;
}

// Translation, rotation and uneven scale together tell the cases apart: a direction wrongly moved
// like a point, or a normal brought back to unit length, gives a different result from the
// expected one.
Matrix4x4f SkewedMatrix()
{
    Matrix4x4f matrix;
    matrix.SetTRS(Vector3f(5.0f, -3.0f, 2.0f), NormalizeQuaternion(Quaternionf(0.2f, -0.4f, 0.1f, 0.9f)),
                  Vector3f(2.0f, 0.5f, 1.5f));
    return matrix;
}

Vector3f ReadVector3(const uint8_t* bytes)
{
    Vector3f v;
    // Copied byte by byte, since a vertex in a raw chunk need not be aligned for a Vector3f.
    std::memcpy(&v, bytes, sizeof(v));
    return v;
}

// The strip tests depend on StripToTriangleList leaving out degenerate triangles; otherwise the
// joints between strips would appear in the result.
std::vector<uint32_t> Triangles(const std::vector<uint16_t>& strip)
{
    std::vector<uint32_t> triangles;
    StripToTriangleList(strip.data(), strip.size(), triangles);
    return triangles;
}

// Works on its own copy, so the caller's strip is unchanged. A negative delta is fine as long as
// no index drops below zero: 20 moved by -16 gives 4.
std::vector<uint16_t> Offset(std::vector<uint16_t> indices, int delta)
{
    for (uint16_t& index : indices)
        index = static_cast<uint16_t>(index + delta);
    return indices;
}

class DynamicBatchingTest : public testing::Test
{
private:
    // The tests change the vertex color order the batcher reads.
    gfxdevicetest::ScopedCaps m_Caps;
};

TEST_F(DynamicBatchingTest, VerticesAreTransformedLikeAStraightforwardTransform)
{
    // With the swap to BGRA off, colours can be compared bit for bit with the source.
    gGraphicsCaps.usesBGRAVertexColors = false;
    TestMesh mesh(7);
    mesh.indices = {2, 3, 4, 4, 3, 5};
    BatchMesh buffer;
    buffer.UpdateVertexData(mesh.Streams(kVertexChannelMaskAll));
    buffer.UpdateIndexData(mesh.IndexData());

    const Matrix4x4f matrix = SkewedMatrix();
    // Takes vertices 2 to 5 out of seven, so output vertex 0 must come from mesh vertex 2;
    // starting at the mesh's first vertex would fail.
    const SubMeshDrawRange subMesh = SubMesh(0, 6, false, 2, 4);
    Chunk chunk(4, 6, 60);
    EXPECT_EQ(4u, AppendMeshToBatch(chunk.cursor, matrix, buffer, subMesh, kVertexChannelMaskAll, 60));
    EXPECT_TRUE(buffer.AccessesEnded());
    EXPECT_EQ(4u, chunk.cursor.vertexCount);
    // The vertex pointer always stands at the next free vertex: four vertices of 60 bytes move it
    // by 240.
    EXPECT_EQ(chunk.vertices.data() + 240, chunk.cursor.vertices);

    for (uint32_t out = 0; out < 4; ++out)
    {
        SCOPED_TRACE(out);
        const uint32_t in = out + 2;
        const uint8_t* vertex = chunk.vertices.data() + out * 60;
        const Vector3f position(mesh.positions[in * 3], mesh.positions[in * 3 + 1], mesh.positions[in * 3 + 2]);
        const Vector3f normal(mesh.normals[in * 3], mesh.normals[in * 3 + 1], mesh.normals[in * 3 + 2]);
        const Vector3f tangent(mesh.tangents[in * 4], mesh.tangents[in * 4 + 1], mesh.tangents[in * 4 + 2]);

        EXPECT_TRUE(CompareApproximately(matrix.MultiplyPoint3(position), ReadVector3(vertex), 1e-5f));
        const Vector3f transformedNormal = ReadVector3(vertex + 12);
        // Normals go through the same matrix as any direction, without translation, and not
        // through its inverse transpose.
        EXPECT_TRUE(CompareApproximately(matrix.MultiplyVector3(normal), transformedNormal, 1e-5f));
        EXPECT_GT(std::fabs(Magnitude(transformedNormal) - 1.0f), 0.01f) << "normals are not renormalised";
        uint32_t color;
        std::memcpy(&color, vertex + 24, 4);
        EXPECT_EQ(mesh.colors[in], color);
        EXPECT_EQ(0, std::memcmp(&mesh.uv0[in * 2], vertex + 28, 8));
        EXPECT_EQ(0, std::memcmp(&mesh.uv1[in * 2], vertex + 36, 8));
        EXPECT_TRUE(CompareApproximately(matrix.MultiplyVector3(tangent), ReadVector3(vertex + 44), 1e-5f));
        float w;
        std::memcpy(&w, vertex + 56, 4);
        // The fourth component is a sign and not part of the direction, so the matrix must leave
        // it alone.
        EXPECT_EQ(mesh.tangents[in * 4 + 3], w) << "the tangent's handedness is copied";
    }
    EXPECT_EQ(0xAB, chunk.vertices.back()) << "written past the chunk";
}

TEST_F(DynamicBatchingTest, InterleavedAndSeparateSourcesGiveTheSameVertices)
{
    // The sources hold all six channels each time, so the smaller masks also test picking a subset
    // out of a wider vertex. The cast on the last mask gives the list a single element type.
    for (uint32_t channels : {V, V | N | T0, V | C | T0 | T1, uint32_t(kVertexChannelMaskAll)})
    {
        SCOPED_TRACE(channels);
        TestMesh mesh(5);
        mesh.indices = {0, 1, 2, 2, 1, 3, 3, 4, 2};
        BatchMesh separate, interleaved;
        separate.UpdateVertexData(mesh.Streams(kVertexChannelMaskAll));
        separate.UpdateIndexData(mesh.IndexData());
        interleaved.UpdateVertexData(mesh.InterleavedStreams());
        interleaved.UpdateIndexData(mesh.IndexData());

        const uint32_t stride = GetVertexChannelsStride(channels);
        // Covers indices 2, 1, 3, 3, 4, 2 over vertices 1 to 4. Neither the first index nor the
        // first vertex is zero, so both offsets have to be applied for either kind of source.
        const SubMeshDrawRange subMesh = SubMesh(3, 6, false, 1, 4);
        Chunk fromSeparate(4, 6, stride), fromInterleaved(4, 6, stride);
        ASSERT_EQ(4u, AppendMeshToBatch(fromSeparate.cursor, SkewedMatrix(), separate, subMesh, channels, stride));
        ASSERT_EQ(4u,
                  AppendMeshToBatch(fromInterleaved.cursor, SkewedMatrix(), interleaved, subMesh, channels, stride));
        // Compares the whole storage, including the guard byte behind the last vertex.
        EXPECT_EQ(fromSeparate.vertices, fromInterleaved.vertices);
        EXPECT_EQ(fromSeparate.Written(), fromInterleaved.Written());
    }
}

TEST_F(DynamicBatchingTest, BatchedColoursFollowTheDeviceByteOrder)
{
    for (bool bgra : {false, true})
    {
        gGraphicsCaps.usesBGRAVertexColors = bgra;
        TestMesh mesh(1);
        mesh.colors[0] = 0x44332211u; // r 0x11, g 0x22, b 0x33, a 0x44
        mesh.indices = {0, 0, 0};
        BatchMesh buffer;
        buffer.UpdateVertexData(mesh.Streams(V | C));
        buffer.UpdateIndexData(mesh.IndexData());
        Chunk chunk(1, 3, 16);
        ASSERT_EQ(1u, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffer, SubMesh(0, 3, false, 0, 1),
                                        V | C, 16));
        uint32_t color;
        std::memcpy(&color, chunk.vertices.data() + 12, 4);
        // The BGRA order swaps red and blue and leaves green and alpha in place: 0x11 and 0x33
        // change sides, giving 0x44112233.
        EXPECT_EQ(bgra ? 0x44112233u : 0x44332211u, color);
    }
}

TEST_F(DynamicBatchingTest, ListsMergeWithIndicesRebasedOntoTheVerticesWritten)
{
    TestMesh first(4);
    first.indices = {0, 1, 2, 2, 1, 3};
    TestMesh second(16);
    second.indices = {0, 1, 2, 10, 11, 12, 12, 11, 13};
    BatchMesh firstBuffer, secondBuffer;
    firstBuffer.UpdateVertexData(first.Streams(V));
    firstBuffer.UpdateIndexData(first.IndexData());
    secondBuffer.UpdateVertexData(second.Streams(V));
    secondBuffer.UpdateIndexData(second.IndexData());

    // Has room for exactly three objects of four vertices. The indices need 15 of the 16 places.
    Chunk chunk(12, 16, 12);
    const Matrix4x4f& identity = Matrix4x4f::identity;
    EXPECT_EQ(4u, AppendMeshToBatch(chunk.cursor, identity, firstBuffer, SubMesh(0, 6, false, 0, 4), V, 12));
    // The second object's sub-mesh starts at vertex 10 of its mesh and lands at vertex 4.
    EXPECT_EQ(4u, AppendMeshToBatch(chunk.cursor, identity, secondBuffer, SubMesh(3, 6, false, 10, 4), V, 12));
    EXPECT_EQ(4u, AppendMeshToBatch(chunk.cursor, identity, firstBuffer, SubMesh(0, 3, false, 0, 4), V, 12));

    // Each index loses its sub-mesh's first vertex and gains the number of vertices already
    // written: in the second object 13 becomes 13 - 10 + 4 = 7. The third object uses only three
    // of its vertices but all four are written, which makes twelve in total.
    const std::vector<uint16_t> expected = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10};
    EXPECT_EQ(expected, chunk.Written());
    EXPECT_EQ(12u, chunk.cursor.vertexCount);
    EXPECT_EQ(15u, chunk.cursor.indexCount);
    EXPECT_EQ(chunk.indices.data() + 15, chunk.cursor.indices);
    // Vertex 4 of the batch is vertex 10 of the second mesh.
    EXPECT_EQ(Vector3f(10.0f, 19.0f, -9.5f), ReadVector3(chunk.vertices.data() + 4 * 12));
}

// Strips of several objects become one strip: every object's triangles come out once, in order
// and with their own winding, whatever the parity of the strips before them.
TEST_F(DynamicBatchingTest, StripsMergeThroughDegenerateTrianglesKeepingTheirWinding)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> lengths;
        size_t mergedIndices;
    };
    // A strip that follows another costs two extra indices, the last one before it and its own
    // first one repeated, and a strip of odd length costs one more as padding. The odd run is
    // therefore 6 + 6 + 6 + 6 = 24 indices.
    const Case cases[] = {
        {"4 then 5", {4, 5}, 4 + 2 + 5 + 1},
        {"5 then 4", {5, 4}, 5 + 1 + 2 + 4},
        {"odd run", {5, 3, 3, 4}, 5 + 1 + 2 + 3 + 1 + 2 + 3 + 1 + 2 + 4},
        {"single odd strip", {3}, 3 + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each strip lives at vertex 20 of its own mesh, as a zig-zag over its own vertices.
        std::vector<TestMesh> meshes;
        std::vector<BatchMesh> buffers(c.lengths.size());
        meshes.reserve(c.lengths.size());
        Chunk chunk(64, 64, 12);
        std::vector<uint32_t> expected;
        uint32_t base = 0;
        for (size_t i = 0; i < c.lengths.size(); ++i)
        {
            const uint32_t length = c.lengths[i];
            meshes.emplace_back(20 + length);
            std::vector<uint16_t> strip;
            for (uint32_t v = 0; v < length; ++v)
                strip.push_back(static_cast<uint16_t>(20 + v));
            meshes[i].indices = strip;
            buffers[i].UpdateVertexData(meshes[i].Streams(V));
            buffers[i].UpdateIndexData(meshes[i].IndexData());
            ASSERT_EQ(length, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffers[i],
                                                SubMesh(0, length, true, 20, length), V, 12));

            // Expands each strip by itself, moved from vertex 20 to where it lands in the batch.
            // With four vertices already written the shift is 4 - 20 = -16. These triangles have
            // the right winding because no other strip comes before them.
            const std::vector<uint32_t> own = Triangles(Offset(strip, int(base) - 20));
            expected.insert(expected.end(), own.begin(), own.end());
            base += length;
        }
        EXPECT_EQ(c.mergedIndices, chunk.cursor.indexCount);
        // Winding alternates with the position in a strip. Since a strip ends on an even count and
        // the joint adds two, the next one also starts at an even position and keeps its own
        // winding.
        EXPECT_EQ(0u, chunk.cursor.indexCount % 2) << "every strip ends even";
        EXPECT_EQ(expected, Triangles(chunk.Written()));
    }
}

TEST_F(DynamicBatchingTest, StripsOfFourAndFiveMergeToTwelveIndices)
{
    TestMesh mesh(9);
    mesh.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    BatchMesh buffer;
    buffer.UpdateVertexData(mesh.Streams(V));
    buffer.UpdateIndexData(mesh.IndexData());
    Chunk chunk(9, 12, 12);
    ASSERT_EQ(4u, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffer, SubMesh(0, 4, true, 0, 4), V, 12));
    ASSERT_EQ(5u, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffer, SubMesh(4, 5, true, 4, 5), V, 12));
    // The first strip is even and needs no padding; then 3 and 4 are repeated to join, and the
    // final 8 pads the odd second strip. The chunk has exactly these twelve places, so one index
    // too many would be refused.
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 8, 8};
    EXPECT_EQ(expected, chunk.Written());
}

TEST_F(DynamicBatchingTest, SubsetIndicesAreAppendedUnchangedWithTheSameStitching)
{
    TestMesh mesh(20);
    mesh.indices = {0, 1, 2, 3, 10, 11, 12, 13, 14, 5, 6, 7, 7, 6, 8};
    uint16_t storage[32];
    BatchIndexList list;
    list.indices = storage;
    list.capacity = 32;

    // The return value is the sub-mesh's vertex count, not the number of indices added; the list
    // of six indices further down returns 3.
    EXPECT_EQ(4u, AppendSubsetIndices(list, SubMesh(0, 4, true, 0, 4), mesh.IndexData()));
    EXPECT_EQ(5u, AppendSubsetIndices(list, SubMesh(4, 5, true, 10, 5), mesh.IndexData()));
    // Indices 10 to 14 stay as they are, unlike in AppendMeshToBatch, because here no vertices are
    // copied and the indices still refer to the mesh's own.
    const std::vector<uint16_t> strips = {0, 1, 2, 3, 3, 10, 10, 11, 12, 13, 14, 14};
    EXPECT_EQ(strips, std::vector<uint16_t>(storage, storage + list.count));

    BatchIndexList lists;
    lists.indices = storage;
    lists.capacity = 32;
    EXPECT_EQ(3u, AppendSubsetIndices(lists, SubMesh(9, 6, false, 5, 3), mesh.IndexData()));
    EXPECT_EQ(3u, AppendSubsetIndices(lists, SubMesh(9, 3, false, 5, 3), mesh.IndexData()));
    const std::vector<uint16_t> triangles = {5, 6, 7, 7, 6, 8, 5, 6, 7};
    EXPECT_EQ(triangles, std::vector<uint16_t>(storage, storage + lists.count));
}

TEST_F(DynamicBatchingTest, SubsetIndicesNeverOverrunTheirList)
{
    LogCapture log;
    TestMesh mesh(8);
    mesh.indices = {0, 1, 2, 3, 4, 5, 6};
    uint16_t storage[12];
    // The array is two places longer than the stated capacity, and the pattern occurs in no index
    // used here, so a stray write shows without touching foreign memory.
    std::fill(std::begin(storage), std::end(storage), 0xFFFF);
    BatchIndexList list;
    list.indices = storage;
    list.capacity = 10;

    // 7 + 1 padding = 8 fit; the next strip needs 2 + 3 + 1 more.
    EXPECT_EQ(7u, AppendSubsetIndices(list, SubMesh(0, 7, true, 0, 7), mesh.IndexData()));
    EXPECT_EQ(8u, list.count);
    EXPECT_EQ(0u, AppendSubsetIndices(list, SubMesh(0, 3, true, 0, 3), mesh.IndexData()));
    EXPECT_EQ(8u, list.count);
    // The place right after the accepted indices is untouched: the room is checked before the
    // joining indices are written, so a refused strip leaves no half-made joint.
    EXPECT_EQ(0xFFFF, storage[8]);
    EXPECT_TRUE(log.Contains("Batch index list is full; sub-mesh left out of the batch")) << log.Dump();

    // Asks for indices 6 and 7 where the mesh has only 0 to 6. The two would just fit, 8 + 2 = 10,
    // so it is the range check that refuses them.
    EXPECT_EQ(0u, AppendSubsetIndices(list, SubMesh(6, 2, false, 0, 7), mesh.IndexData()));
    EXPECT_TRUE(log.Contains("Batched sub-mesh indices lie outside the mesh's index data"));
}

TEST_F(DynamicBatchingTest, TheScratchBufferHoldsSixtyFourThousandIndices)
{
    LogCapture log;
    InitBatchScratchBuffer();
    BatchIndexList& scratch = GetBatchScratchIndices();
    ASSERT_NE(nullptr, scratch.indices);
    EXPECT_EQ(64000u, scratch.capacity);
    EXPECT_EQ(&scratch, &GetBatchScratchIndices());
    uint16_t* const block = scratch.indices;
    // A second call must keep the block, since anyone still holding the earlier pointer would
    // otherwise be left with freed memory.
    InitBatchScratchBuffer();
    EXPECT_EQ(block, GetBatchScratchIndices().indices) << "allocated once";

    TestMesh mesh(3);
    mesh.indices.assign(900, 0);
    // The scratch list is shared by the whole process, so the count is set to zero before use and
    // again at the end for whoever comes next.
    scratch.count = 0;
    int appended = 0;
    while (AppendSubsetIndices(scratch, SubMesh(0, 900, false, 0, 3), mesh.IndexData()) != 0)
        ++appended;
    // 71 sub-meshes of 900 indices make 63900. The 72nd would need 64800 and is refused whole,
    // which ends the loop with 100 places unused.
    EXPECT_EQ(71, appended);
    EXPECT_EQ(63900u, scratch.count);
    EXPECT_EQ(1, log.CountOf("Batch index list is full; sub-mesh left out of the batch"));
    scratch.count = 0;
}

TEST_F(DynamicBatchingTest, AMissingChannelIsReportedAndWrittenAsZeros)
{
    TestMesh mesh(2);
    mesh.indices = {0, 1, 1};
    BatchMesh buffer;
    buffer.UpdateVertexData(mesh.Streams(V | T0));
    buffer.UpdateIndexData(mesh.IndexData());
    Chunk chunk(2, 3, 24);
    uint32_t appended = 0;
    const std::string console = CaptureConsole([&]() {
        appended = AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffer, SubMesh(0, 3, false, 0, 2),
                                     V | C | T0, 24);
    });
    EXPECT_EQ(2u, appended);
    // The first number is the mask of missing channels and the second the mask requested: colour
    // is 4, and position, colour and the first UV set are 1 + 4 + 8 = 13.
    EXPECT_EQ("chns: 4 req: 13\n", console);
    for (int vertex = 0; vertex < 2; ++vertex)
    {
        uint32_t color;
        std::memcpy(&color, chunk.vertices.data() + vertex * 24 + 12, 4);
        EXPECT_EQ(0u, color);
        // The missing colour still takes up its four bytes, so the UVs stay at offset 16 and the
        // layout matches the requested channels.
        EXPECT_EQ(0, std::memcmp(&mesh.uv0[vertex * 2], chunk.vertices.data() + vertex * 24 + 16, 8));
    }

    // A missing position is zeros too, not the matrix's translation.
    BatchMesh uvOnly;
    uvOnly.UpdateVertexData(mesh.Streams(T0));
    uvOnly.UpdateIndexData(mesh.IndexData());
    Chunk positions(2, 3, 20);
    const std::string positionConsole = CaptureConsole([&]() {
        appended = AppendMeshToBatch(positions.cursor, SkewedMatrix(), uvOnly, SubMesh(0, 3, false, 0, 2), V | T0, 20);
    });
    EXPECT_EQ(2u, appended);
    EXPECT_EQ("chns: 1 req: 9\n", positionConsole);
    // Looks at the second vertex, 20 bytes in. Transforming a zero position would have given (5,
    // -3, 2), the translation of the matrix.
    EXPECT_EQ(Vector3f(), ReadVector3(positions.vertices.data() + 20));
}

// Every refusal leaves the chunk and the cursor as they were and ends the buffer's accesses.
TEST_F(DynamicBatchingTest, ObjectsThatDoNotFitAreLeftOutWhole)
{
    TestMesh mesh(10);
    mesh.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case
    {
        const char* name;
        SubMeshDrawRange subMesh;
        uint32_t stride;
        uint32_t vertexCapacity, indexCapacity;
        uint32_t vertexBase; // vertices already in the batch
        const char* message;
    };
    // The numbers put each case just over one limit. In the stitching case three indices are there
    // already and 3 + 5 = 8 would fit exactly; only the joint makes it too long. In the 16-bit
    // case the chunk claims room for 70000 vertices, but 65530 + 10 goes past 65536.
    const Case cases[] = {
        {"vertices beyond the chunk", SubMesh(0, 6, false, 0, 6), 12, 5, 16, 0,
         "Mesh does not fit into the dynamic batch chunk"},
        {"indices beyond the chunk", SubMesh(0, 6, false, 0, 6), 12, 16, 5, 0,
         "Mesh does not fit into the dynamic batch chunk"},
        {"strip stitching beyond the chunk", SubMesh(0, 5, true, 0, 5), 12, 16, 8, 3,
         "Mesh does not fit into the dynamic batch chunk"},
        {"past 16-bit indices", SubMesh(0, 10, false, 0, 10), 12, 70000, 64, 65530,
         "Dynamic batch exceeds the vertices 16-bit indices can address"},
        {"index range outside the mesh", SubMesh(4, 7, false, 0, 10), 12, 16, 16, 0,
         "Batched sub-mesh indices lie outside the mesh's index data"},
        {"odd index byte offset", OddFirstIndexByte(), 12, 16, 16, 0,
         "Batched sub-mesh indices lie outside the mesh's index data"},
        {"vertex range outside the mesh", SubMesh(0, 3, false, 8, 3), 12, 16, 16, 0,
         "Batched sub-mesh vertices lie outside the mesh's vertex data"},
        {"stride too small", SubMesh(0, 3, false, 0, 3), 8, 16, 16, 0,
         "Batch vertex stride is too small for the requested channels"},
        // Indices 0, 1, 2 against vertices 1 to 5: rebased, the 0 would land on the vertex before
        // this object's, the previous object's last.
        {"an index below the sub-mesh's first vertex", SubMesh(0, 3, false, 1, 5), 12, 16, 16, 4,
         "Batched sub-mesh indices point outside its vertex range"},
        // Indices 4, 5, 6 against vertices 2 to 5: the 6 would point past the vertices written.
        {"an index past the sub-mesh's last vertex", SubMesh(4, 3, false, 2, 4), 12, 16, 16, 0,
         "Batched sub-mesh indices point outside its vertex range"},
        {"a strip index past the sub-mesh's last vertex", SubMesh(4, 4, true, 4, 3), 12, 16, 16, 3,
         "Batched sub-mesh indices point outside its vertex range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        BatchMesh buffer;
        buffer.UpdateVertexData(mesh.Streams(V));
        buffer.UpdateIndexData(mesh.IndexData());
        Chunk chunk(16, 16, 12);
        // The limits are only claimed: the memory behind the cursor stays at 16 vertices and 16
        // indices. A refusal must therefore come before any write, above all in the case that
        // claims 70000.
        chunk.cursor.vertexCapacity = c.vertexCapacity;
        chunk.cursor.indexCapacity = c.indexCapacity;
        chunk.cursor.vertexCount = c.vertexBase;
        if (c.vertexBase != 0)
        {
            // Indices of the objects before, so a strip has something to join.
            chunk.cursor.indices += 3;
            // The pointer and the count have to move together, because the pointer stands at the
            // next free index and the count says how many lie before it.
            chunk.cursor.indexCount = 3;
        }
        // A copy of the cursor rather than a reference, so the four comparisons below really
        // compare with the state before the call.
        const DynamicBatchCursor before = chunk.cursor;
        EXPECT_EQ(0u, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffer, c.subMesh, V, c.stride));
        EXPECT_TRUE(log.Contains(c.message)) << log.Dump();
        EXPECT_EQ(before.vertices, chunk.cursor.vertices);
        EXPECT_EQ(before.indices, chunk.cursor.indices);
        EXPECT_EQ(before.vertexCount, chunk.cursor.vertexCount);
        EXPECT_EQ(before.indexCount, chunk.cursor.indexCount);
        EXPECT_EQ(std::vector<uint8_t>(chunk.vertices.size(), 0xAB), chunk.vertices);
        EXPECT_TRUE(buffer.AccessesEnded());
    }
}

TEST_F(DynamicBatchingTest, TheLastAddressableVertexStillFits)
{
    TestMesh mesh(10);
    mesh.indices = {0, 1, 9};
    BatchMesh buffer;
    buffer.UpdateVertexData(mesh.Streams(V));
    buffer.UpdateIndexData(mesh.IndexData());
    Chunk chunk(10, 3, 12);
    // Pretends that 65526 vertices are already written while the vertex pointer stays at the
    // start, so ten vertices of memory are enough. The mesh's last index, 9, becomes 65535, the
    // highest value 16 bits can hold.
    chunk.cursor.vertexCount = kMaxBatchVertices - 10;
    chunk.cursor.vertexCapacity = kMaxBatchVertices;
    EXPECT_EQ(10u, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffer, SubMesh(0, 3, false, 0, 10), V, 12));
    const std::vector<uint16_t> expected = {65526, 65527, 65535};
    EXPECT_EQ(expected, chunk.Written());
}

TEST_F(DynamicBatchingTest, MeshesWithoutABufferOrThatLendNothingAppendNothing)
{
    TestMesh mesh(3);
    mesh.indices = {0, 1, 2};
    // Shared by all three attempts, so the two checks at the end cover each of them.
    Chunk chunk(3, 3, 12);
    BatchMesh noBuffer;
    noBuffer.hasBuffer = false;
    EXPECT_EQ(0u, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, noBuffer, SubMesh(0, 3, false, 0, 3), V, 12));

    // The indices are withheld in both rounds. In the second round the vertices have been lent by
    // the time the indices fail, and that access must still be ended.
    for (bool lendsVertices : {false, true})
    {
        BatchMesh buffer;
        buffer.UpdateVertexData(mesh.Streams(V));
        buffer.UpdateIndexData(mesh.IndexData());
        buffer.buffer.lendsVertices = lendsVertices;
        buffer.buffer.lendsIndices = false;
        EXPECT_EQ(0u, AppendMeshToBatch(chunk.cursor, Matrix4x4f::identity, buffer, SubMesh(0, 3, false, 0, 3), V, 12));
        EXPECT_TRUE(buffer.AccessesEnded());
    }
    EXPECT_EQ(0u, chunk.cursor.vertexCount);
    EXPECT_EQ(0u, chunk.cursor.indexCount);
}

// ---- DrawBatcher ----

// Stand-ins for the renderers and materials of the subsystems above; the batcher only passes
// their pointers on.
struct FakeRenderer
{
    const char* name;
    int batchingState;
};
struct FakeMaterial
{
    const char* name;
};

// The cast pointer is only an identity to be passed through. It must be turned back into a
// FakeRenderer before anything is read from it, as Name does.
BaseRenderer* AsRenderer(FakeRenderer& renderer)
{
    return reinterpret_cast<BaseRenderer*>(&renderer);
}
Material* AsMaterial(FakeMaterial& material)
{
    return reinterpret_cast<Material*>(&material);
}

// Kept outside the fixture because the recording hooks capture nothing and so cannot reach a
// test's members. It lasts from one test to the next, which is why SetUp clears it.
std::vector<std::string> s_Calls;
std::vector<DrawBatchEntry> s_LastBatch;

std::string Name(BaseRenderer* renderer)
{
    return reinterpret_cast<FakeRenderer*>(renderer)->name;
}
std::string Name(Material* material)
{
    return material != nullptr ? reinterpret_cast<FakeMaterial*>(material)->name : "none";
}

class DrawBatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Calls.clear();
        s_LastBatch.clear();
        DrawBatcherServices& services = GetDrawBatcherServices();
        // State 0 marks a renderer that may not be batched, which is only the case for the one
        // called still; the others report 1.
        services.getBatchingState = [](BaseRenderer* renderer) {
            return reinterpret_cast<FakeRenderer*>(renderer)->batchingState;
        };
        services.render = [](BaseRenderer* renderer, int subMesh, Material* material) {
            s_Calls.push_back("render " + Name(renderer) + " " + std::to_string(subMesh) + " " + Name(material));
        };
        services.setupObjectMatrix = [](const Matrix4x4f& matrix, uint32_t transformType) {
            // Element (0, 3) is the x translation, so a matrix made by At(5) is recorded as matrix
            // 5 and can be matched to its object.
            s_Calls.push_back("matrix " + std::to_string(int(matrix.Get(0, 3))) + " " + std::to_string(transformType));
        };
        services.drawBatch = [](const DrawBatchEntry* entries, int count, Material* material) {
            std::string call = "batch " + Name(material);
            for (int i = 0; i < count; ++i)
                call += " " + Name(entries[i].renderer);
            s_Calls.push_back(call);
            // Copied so that a test can look at the entries after the call, when the batcher may
            // have reused its storage.
            s_LastBatch.assign(entries, entries + count);
        };
    }
    void TearDown() override { ResetDrawBatcherServices(); }

    static Matrix4x4f At(float x)
    {
        Matrix4x4f matrix;
        matrix.SetTranslate(Vector3f(x, 0, 0));
        return matrix;
    }

    FakeRenderer a{"a", 1}, b{"b", 1}, c{"c", 1}, d{"d", 1}, still{"still", 0};
    FakeMaterial red{"red"}, blue{"blue"};
};

TEST_F(DrawBatcherTest, AMaterialChangeFlushesTheObjectsBeforeIt)
{
    DrawBatcher batcher;
    batcher.Add(AsRenderer(a), 0, AsMaterial(red), At(1), 2);
    batcher.Add(AsRenderer(b), 1, AsMaterial(red), At(2), 2);
    batcher.Add(AsRenderer(c), 2, AsMaterial(red), At(3), 2);
    // Objects that share a material are only queued; nothing reaches the hooks until something
    // forces a flush.
    EXPECT_TRUE(s_Calls.empty());
    batcher.Add(AsRenderer(d), 0, AsMaterial(blue), At(4), 2);
    EXPECT_EQ(std::vector<std::string>{"batch red a b c"}, s_Calls);
    ASSERT_EQ(3u, s_LastBatch.size());
    EXPECT_EQ(3.0f, s_LastBatch[2].matrix.Get(0, 3));
    EXPECT_EQ(2, s_LastBatch[2].subMeshIndex);
    EXPECT_EQ(2u, s_LastBatch[2].transformType);
    // The blue object is not part of the flushed batch. It starts the next one and waits there
    // with its own material.
    EXPECT_EQ(1u, batcher.GetEntryCount());
    EXPECT_EQ(AsMaterial(blue), batcher.GetMaterial());
}

TEST_F(DrawBatcherTest, AnObjectThatMayNotBeBatchedIsDrawnAtOnceAheadOfThePendingOnes)
{
    DrawBatcher batcher;
    batcher.Add(AsRenderer(a), 0, AsMaterial(red), At(1), 0);
    batcher.Add(AsRenderer(still), 3, AsMaterial(red), At(7), 8);
    batcher.Add(AsRenderer(b), 0, AsMaterial(red), At(2), 0);
    batcher.Flush();
    // The object that may not be batched does not split the run: a stays pending while still is
    // drawn, and then goes out together with b. The draw order thus differs from the order of the
    // Add calls.
    const std::vector<std::string> expected = {"matrix 7 8", "render still 3 red", "batch red a b"};
    EXPECT_EQ(expected, s_Calls);
}

TEST_F(DrawBatcherTest, ALoneObjectIsDrawnWithItsOwnMatrix)
{
    DrawBatcher batcher;
    batcher.Add(AsRenderer(a), 1, AsMaterial(red), At(5), 4);
    batcher.Flush();
    // A run of one does not go through drawBatch, although that hook is installed. The object's
    // own matrix is set first and the ordinary render call follows.
    const std::vector<std::string> expected = {"matrix 5 4", "render a 1 red"};
    EXPECT_EQ(expected, s_Calls);
    EXPECT_EQ(0u, batcher.GetEntryCount());
    // Flushing also forgets the material, so the batcher is back in its starting state and the
    // next Add can begin with any material.
    EXPECT_EQ(nullptr, batcher.GetMaterial());

    s_Calls.clear();
    batcher.Flush();
    EXPECT_TRUE(s_Calls.empty()) << "an empty batch draws nothing";
}

TEST_F(DrawBatcherTest, EntriesDoubleTheirRoomAndKeepItAcrossFlushes)
{
    DrawBatcher batcher;
    EXPECT_EQ(1u, batcher.GetCapacity());
    // Room doubles only when an entry finds the list full: the third entry takes it from 2 to 4,
    // the fourth still fits, and the fifth takes it to 8.
    const size_t capacities[] = {1, 2, 4, 4, 8};
    for (size_t i = 0; i < 5; ++i)
    {
        batcher.Add(AsRenderer(a), 0, AsMaterial(red), At(float(i)), 0);
        EXPECT_EQ(capacities[i], batcher.GetCapacity()) << i;
    }
    batcher.Flush();
    // Flush empties the list but keeps its room, so a batcher used every frame stops allocating
    // once it has seen its longest run.
    EXPECT_EQ(8u, batcher.GetCapacity());
    EXPECT_EQ(128u, DrawBatcher(128).GetCapacity());
}

TEST_F(DrawBatcherTest, WithoutBatchDrawingARunIsDrawnOneByOne)
{
    // Takes away just this one hook after SetUp has installed them all. Each queued object must
    // then fall back to the path of a lone one, its matrix immediately before its own render call.
    GetDrawBatcherServices().drawBatch = nullptr;
    DrawBatcher batcher;
    batcher.Add(AsRenderer(a), 0, AsMaterial(red), At(1), 0);
    batcher.Add(AsRenderer(b), 0, AsMaterial(red), At(2), 0);
    batcher.Flush();
    const std::vector<std::string> expected = {"matrix 1 0", "render a 0 red", "matrix 2 0", "render b 0 red"};
    EXPECT_EQ(expected, s_Calls);
}
} // namespace batchtest
