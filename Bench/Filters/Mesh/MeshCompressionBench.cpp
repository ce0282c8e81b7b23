// Compressing and decompressing a mesh (vertices per second) against writing and reading the same
// mesh plain: a 65,535-vertex grid with positions, normals, tangents, both UV sets and four-bone
// skin, through the mesh's own transfer into and out of memory.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times two layers of the same work on one generated mesh. Write and Read go through the mesh's
// binary transfer and a memory stream, with the mesh's compression setting as the only difference
// between the plain and compressed cases. The last two benchmarks call CompressedMesh directly, so
// the cost of the codec can be told from that of the stream. Whatever a loop only needs as input
// is prepared before it starts.
const int kVertexCount = 65535;

// Returns a mesh that the caller must release with DeleteObject.
Mesh* MakeMesh(uint8_t compression)
{
    // A static initialiser runs once per process, however many benchmarks call this function.
    // Registering on each call would reset the class registry while earlier meshes are alive, as
    // in Read, which makes two.
    static const bool s_Registered = [] {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        Object::RegisterClassLifecycleCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        return true;
    }();
    (void)s_Registered;
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID));
    std::vector<Vector3f>& vertices = mesh->GetVerticesForWriting();
    std::vector<Vector3f>& normals = mesh->GetNormalsForWriting();
    std::vector<Vector4f>& tangents = mesh->GetTangentsForWriting();
    std::vector<Vector2f>& uv = mesh->GetUVForWriting();
    std::vector<Vector2f>& uv1 = mesh->GetUV1ForWriting();
    std::vector<BoneInfluence>& skin = mesh->GetSkinForWriting();
    for (int i = 0; i < kVertexCount; ++i)
    {
        // The grid is 256 wide: vertex 1000 lies at x = 232, z = 3. The last vertex, 65534, lies
        // at x = 254, z = 255, so the last row is one short.
        const float x = static_cast<float>(i % 256);
        const float z = static_cast<float>(i / 256);
        const float angle = x * 0.05f + z * 0.03f;
        vertices.push_back(Vector3f(x, std::sin(angle) * 3.0f, z));
        // Unit length at every angle: 0.36 (cos² + sin²) + 0.64 = 1.
        normals.push_back(Vector3f(std::cos(angle) * 0.6f, 0.8f, std::sin(angle) * 0.6f));
        // The tangent is of unit length too, and its w flips between 1 and -1 from one vertex to
        // the next.
        tangents.push_back(Vector4f(std::cos(angle), 0.0f, -std::sin(angle), i % 2 == 0 ? 1.0f : -1.0f));
        uv.push_back(Vector2f(x / 255.0f, z / 255.0f));
        // Runs up to 255 / 128, about 1.99, so this set leaves the 0 to 1 range that the first one
        // keeps to.
        uv1.push_back(Vector2f(x / 128.0f, z / 128.0f));
        BoneInfluence influence;
        influence.weight[0] = 0.4f;
        influence.weight[1] = 0.3f;
        influence.weight[2] = 0.2f;
        influence.weight[3] = 0.1f;
        // Blocks of 64 vertices share four consecutive bones out of 32, with wrapping: vertex 1000
        // gets 15 to 18, and vertex 2000 gets 31, 0, 1 and 2.
        for (int b = 0; b < 4; ++b)
            influence.boneIndex[b] = (i / 64 + b) % 32;
        skin.push_back(influence);
    }
    std::vector<uint8_t>& indices = mesh->GetIndexBufferForWriting();
    // Each vertex starts a triple with the two after it, which makes 65,533 triples and 393,198
    // bytes of indices.
    for (int i = 0; i + 2 < kVertexCount; ++i)
    {
        for (int corner : {i, i + 1, i + 2})
        {
            // Indices are stored as 16 bits, low byte first: 300 becomes 0x2C, 0x01. The largest,
            // 65534, still fits.
            indices.push_back(static_cast<uint8_t>(corner & 0xFF));
            indices.push_back(static_cast<uint8_t>(corner >> 8));
        }
    }
    mesh->GetSubMeshesForWriting().clear();
    mesh->SetMeshCompression(compression);
    return mesh;
}

// The cacher writes into bytes, so CompleteWriting has to run before the vector is returned; the
// transfer's cache may still hold the tail of the data until then.
std::vector<uint8_t> WriteMesh(Mesh& mesh)
{
    std::vector<uint8_t> bytes;
    MemoryStreamCacher cacher(bytes);
    BinaryWriteTransfer transfer(kNoTransferOptions);
    transfer.GetCache().Init(cacher);
    mesh.TransferBinaryWrite(transfer);
    transfer.GetCache().CompleteWriting();
    return bytes;
}

// Reads over whatever the mesh already holds. The cache is given the range from 0 to the size of
// the bytes, so they must be one whole mesh as WriteMesh returns it.
void ReadMesh(Mesh& mesh, const std::vector<uint8_t>& bytes)
{
    MemoryStreamCacher cacher(bytes);
    BinaryReadTransfer transfer(kNoTransferOptions);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    mesh.TransferBinaryRead(transfer);
    transfer.GetCache().End();
}

void Write(benchmark::State& state, uint8_t compression)
{
    Mesh* mesh = MakeMesh(compression);
    size_t size = 0;
    for (auto _ : state)
    {
        // The vector is made anew and freed in each iteration, so its growth is part of the
        // measured time.
        const std::vector<uint8_t> bytes = WriteMesh(*mesh);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
    state.counters["bytes"] = static_cast<double>(size);
    DeleteObject(mesh);
}

void Read(benchmark::State& state, uint8_t compression)
{
    Mesh* source = MakeMesh(compression);
    // Written once outside the loop, so that only reading is timed.
    const std::vector<uint8_t> bytes = WriteMesh(*source);
    // The target is a separate mesh with compression 0 whichever level the source has, so the
    // source stays as it was written.
    Mesh* target = MakeMesh(0);
    for (auto _ : state)
    {
        ReadMesh(*target, bytes);
        benchmark::DoNotOptimize(target->GetVertices().data());
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
    DeleteObject(source);
    DeleteObject(target);
}

void BM_MeshWritePlain(benchmark::State& state) { Write(state, 0); }
void BM_MeshWriteCompressed(benchmark::State& state) { Write(state, 1); }
void BM_MeshReadPlain(benchmark::State& state) { Read(state, 0); }
void BM_MeshReadCompressed(benchmark::State& state) { Read(state, 1); }

// The codec alone, without the stream.
void BM_CompressedMeshCompress(benchmark::State& state)
{
    Mesh* mesh = MakeMesh(1);
    for (auto _ : state)
    {
        // A fresh object each time, so every iteration compresses into empty storage and pays for
        // its allocation.
        CompressedMesh compressed;
        compressed.Compress(*mesh, 1);
        benchmark::DoNotOptimize(compressed.m_Vertices.m_Data.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
    DeleteObject(mesh);
}

void BM_CompressedMeshDecompress(benchmark::State& state)
{
    Mesh* mesh = MakeMesh(1);
    CompressedMesh compressed;
    compressed.Compress(*mesh, 1);
    for (auto _ : state)
    {
        // Unpacks into the same mesh that was compressed, again and again from the one compressed
        // copy.
        compressed.Decompress(*mesh);
        benchmark::DoNotOptimize(mesh->GetVertices().data());
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
    DeleteObject(mesh);
}
} // namespace

// Times are reported in milliseconds per whole mesh, while the item rates count vertices.
BENCHMARK(BM_MeshWritePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshWriteCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshReadCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedMeshCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedMeshDecompress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
