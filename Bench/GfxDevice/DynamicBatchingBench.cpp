// Dynamic batching moves small meshes into world space on the CPU so that many objects cost one
// draw call. These measure a frame's batching of 1,000 small meshes (24 vertices, 36 indices
// each: a cube with normals and texture coordinates) in vertices per second, against a plain
// per-vertex transform loop over the same data: the gap is what the batching bookkeeping (buffer
// accesses, range checks, index rebasing, channel dispatch) costs on top of the arithmetic.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/GfxDevice/MeshArraysVBO.h"

namespace
{
// Builds a scene of cubes with one matrix each and turns it into world-space vertices in two ways:
// through AppendMeshToBatch with a cursor, and through a bare loop over the cubes' arrays. Both
// write 32-byte vertices into the same kind of buffer, which has room for one chunk of 25 cubes,
// and both go back to its start after each chunk. The batching runs twice, from separate source
// arrays and from one interleaved block, to show what the source layout costs.
const uint32_t kCubeVertices = 24;
const uint32_t kCubeIndices = 36;
const uint32_t kChannels = kVertexChannelMaskVertex | kVertexChannelMaskNormal | kVertexChannelMaskTexCoord0;
// Position 12 bytes, normal 12 and texture coordinates 8. It has to change together with kChannels
// and with the offsets written in BM_PlainTransformLoop.
const uint32_t kStride = 32;
// The mesh code closes a dynamic batch at 900 indices: 25 cubes a chunk.
const uint32_t kObjectsPerBatch = 900 / kCubeIndices;

// Both counts are multiples of the 25 cubes in a chunk, giving 2 or 40 full chunks, so no partly
// filled chunk enters the figures.
uint32_t MeshCount()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 50 : 1000;
}

// A cube's arrays, lent through its buffer the way a mesh's own arrays are.
class CubeMesh : public DrawableMesh
{
public:
    // Fills the arrays first and takes pointers to them afterwards. m_Streams points into the
    // vectors, so nothing may be added to them once the pointers are set.
    explicit CubeMesh(bool interleaved)
    {
        for (uint32_t face = 0; face < 6; ++face)
        {
            for (uint32_t corner = 0; corner < 4; ++corner)
            {
                // The two low bits of the corner number are its coordinates: corner 0 is (0, 0), 1
                // is (1, 0), 2 is (0, 1) and 3 is (1, 1).
                const float u = (corner & 1) != 0 ? 1.0f : 0.0f, v = (corner & 2) != 0 ? 1.0f : 0.0f;
                const float sign = face < 3 ? 1.0f : -1.0f;
                float p[3] = {u - 0.5f, v - 0.5f, 0.5f * sign};
                float n[3] = {0, 0, sign};
                const uint32_t axis = face % 3;
                // Each face is laid out facing along z and then turned to its axis by swapping two
                // components. Face 1, corner 1 starts as (0.5, -0.5, 0.5) and becomes (0.5, 0.5,
                // -0.5), with the normal moving from z to y. For axis 2 the swap changes nothing.
                // Faces 3 to 5 repeat the axes with the negative sign.
                std::swap(p[2], p[axis]);
                std::swap(n[2], n[axis]);
                m_Positions.insert(m_Positions.end(), p, p + 3);
                m_Normals.insert(m_Normals.end(), n, n + 3);
                m_UVs.insert(m_UVs.end(), {u, v});
            }
            // Corners are not shared between faces, because their normals differ, so each face
            // starts four vertices further on. Face 2 has base 8 and yields 8, 9, 10 and 10, 9,
            // 11.
            const uint16_t base = static_cast<uint16_t>(face * 4);
            const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
            for (uint16_t index : quad)
                m_Indices.push_back(static_cast<uint16_t>(base + index));
        }
        m_Streams.vertexCount = kCubeVertices;
        m_Streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(m_Positions.data());
        m_Streams.channels[kVertexChannelNormal] = reinterpret_cast<uint8_t*>(m_Normals.data());
        m_Streams.channels[kVertexChannelTexCoord0] = reinterpret_cast<uint8_t*>(m_UVs.data());
        if (interleaved)
        {
            // The block gets its full size before its address is taken. The separate streams are
            // the input of the interleaving, so m_Streams may be redirected to the block only
            // after it.
            m_Interleaved.resize(GetInterleavedVertexSize(m_Streams));
            InterleaveVertexStreams(m_Streams, m_Interleaved.data());
            m_Streams = MakeInterleavedStreamData(m_Interleaved.data(), kChannels, kCubeVertices);
        }
        m_Buffer.UpdateVertexData(m_Streams);
        IndexBufferData indices;
        indices.indices = m_Indices.data();
        indices.count = kCubeIndices;
        indices.stride = 2;
        m_Buffer.UpdateIndexData(indices);
        m_SubMesh.indexCount = kCubeIndices;
        m_SubMesh.vertexCount = kCubeVertices;
        m_SubMesh.triangleCount = kCubeIndices / 3;
    }

    // Ignores the requested channels and reports the three that the cube has. The buffer was
    // filled in the constructor and the cube does not change, so there is nothing to update here.
    VBO* GetUpdatedVBO(uint32_t, uint32_t& outAvailableChannels) override
    {
        outAvailableChannels = kChannels;
        return &m_Buffer;
    }
    int GetSubMeshCount() const override { return 1; }
    const SubMeshDrawRange& GetSubMesh(int) const override { return m_SubMesh; }

    // Direct access to the separate arrays for the baseline loop, bypassing the buffer. They stay
    // filled for an interleaved cube too.
    const float* Positions() const { return m_Positions.data(); }
    const float* Normals() const { return m_Normals.data(); }
    const float* UVs() const { return m_UVs.data(); }
    const uint16_t* Indices() const { return m_Indices.data(); }

private:
    std::vector<float> m_Positions, m_Normals, m_UVs;
    std::vector<uint16_t> m_Indices;
    std::vector<uint8_t> m_Interleaved;
    VertexStreamData m_Streams;
    gfxdevicetest::MeshArraysVBO m_Buffer;
    SubMeshDrawRange m_SubMesh;
};

struct Scene
{
    // Held by pointer so that growing the list moves no cube, and the addresses kept in its
    // streams stay right.
    std::vector<std::unique_ptr<CubeMesh>> meshes;
    std::vector<Matrix4x4f> matrices;
    // One chunk's worth of room, reused for every batch as the streaming buffer reuses its memory.
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;

    explicit Scene(bool interleaved)
    {
        const uint32_t count = MeshCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            meshes.push_back(std::make_unique<CubeMesh>(interleaved));
            Matrix4x4f matrix;
            const float f = static_cast<float>(i);
            // Each object gets its own position, rotation and y scale, from 1.0 for the first to
            // 1.999 for the thousandth. The quaternion is normalized because its x component grows
            // with the index and would otherwise take the length far from 1.
            matrix.SetTRS(Vector3f(f, 0.5f * f, -f), NormalizeQuaternion(Quaternionf(0.1f * f, 0.3f, -0.2f, 1.0f)),
                          Vector3f(1.0f, 1.0f + 0.001f * f, 1.0f));
            matrices.push_back(matrix);
        }
        // Vertices take 25 * 24 * 32 = 19,200 bytes. The index room adds kMaxBatchStitchIndices
        // per cube for the indices that join one mesh to the next.
        vertices.resize(size_t(kObjectsPerBatch) * kCubeVertices * kStride);
        indices.resize(size_t(kObjectsPerBatch) * (kCubeIndices + kMaxBatchStitchIndices));
    }
};

void BM_DynamicBatching(benchmark::State& state, bool interleaved)
{
    Scene scene(interleaved);
    // The cubes are identical, so the first one's range serves for all of them.
    SubMeshDrawRange subMesh = scene.meshes[0]->GetSubMesh(0);
    const uint32_t count = static_cast<uint32_t>(scene.meshes.size());
    for (auto _ : state)
    {
        DynamicBatchCursor cursor;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (i % kObjectsPerBatch == 0)
            {
                // Starts a chunk at cubes 0, 25, 50 and so on, overwriting the previous one. The
                // fresh cursor drops the old progress. Its capacities are counts of vertices (600)
                // and indices, not bytes.
                cursor = DynamicBatchCursor();
                cursor.vertices = scene.vertices.data();
                cursor.indices = scene.indices.data();
                cursor.vertexCapacity = kObjectsPerBatch * kCubeVertices;
                cursor.indexCapacity = static_cast<uint32_t>(scene.indices.size());
            }
            AppendMeshToBatch(cursor, scene.matrices[i], *scene.meshes[i], subMesh, kChannels, kStride);
        }
        benchmark::DoNotOptimize(scene.vertices.data());
        benchmark::DoNotOptimize(scene.indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count) * kCubeVertices);
}
BENCHMARK_CAPTURE(BM_DynamicBatching, SeparateStreams, false);
BENCHMARK_CAPTURE(BM_DynamicBatching, InterleavedSource, true);

// The baseline: each vertex transformed and written interleaved by one straightforward loop,
// with no buffer accesses, checks or indices.
void BM_PlainTransformLoop(benchmark::State& state)
{
    Scene scene(false);
    const uint32_t count = static_cast<uint32_t>(scene.meshes.size());
    for (auto _ : state)
    {
        uint8_t* out = scene.vertices.data();
        for (uint32_t i = 0; i < count; ++i)
        {
            // Going back every 25 cubes keeps the writes inside the one-chunk buffer and touches
            // the same amount of memory as the batching does. The 25th cube ends exactly at the
            // buffer's end.
            if (i % kObjectsPerBatch == 0)
                out = scene.vertices.data();
            const CubeMesh& mesh = *scene.meshes[i];
            const Matrix4x4f& matrix = scene.matrices[i];
            const float* positions = mesh.Positions();
            const float* normals = mesh.Normals();
            const float* uvs = mesh.UVs();
            for (uint32_t v = 0; v < kCubeVertices; ++v, out += kStride)
            {
                const float* position = positions + v * 3;
                const float* normal = normals + v * 3;
                const Vector3f p = matrix.MultiplyPoint3(Vector3f(position[0], position[1], position[2]));
                const Vector3f n = matrix.MultiplyVector3(Vector3f(normal[0], normal[1], normal[2]));
                // The three copies cover bytes 0 to 11, 12 to 23 and 24 to 31, filling the stride
                // without a gap. They rely on Vector3f being three packed floats. Texture
                // coordinates are copied as they are.
                std::memcpy(out, &p, 12);
                std::memcpy(out + 12, &n, 12);
                std::memcpy(out + 24, uvs + v * 2, 8);
            }
        }
        benchmark::DoNotOptimize(scene.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count) * kCubeVertices);
}
BENCHMARK(BM_PlainTransformLoop);
} // namespace

BENCHMARK_MAIN();
