// A mesh's upload brings its separate channel arrays into the device buffer's one interleaved
// copy. This measures the upload of a 65,535-vertex mesh with every channel (position, normal,
// colour, both UV sets, tangent: 60 bytes a vertex) in bytes per second, against a plain memcpy
// of the same bytes: the gap is the interleaving and the mesh's bookkeeping.

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times how fast a mesh refreshes its vertex buffer, with a bare memory copy as the yardstick.
// MakeFullMesh fills every channel once, then the upload run marks the channels dirty and asks for
// the buffer again in each pass. Both runs report 65,535 × 60 = 3,932,100 bytes per pass, so their
// bytes per second compare directly.
const int kVertexCount = 65535;
const size_t kVertexBytes = 12 + 12 + 4 + 8 + 8 + 16;

Mesh* MakeFullMesh()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    std::vector<Vector3f> positions(kVertexCount);
    // Lays the vertices out in rows of 256: vertex 300 lands at (44, 1, 0).
    for (int i = 0; i < kVertexCount; ++i)
        positions[static_cast<size_t>(i)] = Vector3f(static_cast<float>(i % 256), static_cast<float>(i / 256), 0);
    mesh->SetVertices(positions.data(), kVertexCount);
    const std::vector<Vector3f> normals(kVertexCount, Vector3f(0, 0, 1));
    const std::vector<Vector4f> tangents(kVertexCount, Vector4f(1, 0, 0, 1));
    const std::vector<Vector2f> uv(kVertexCount, Vector2f(0.5f, 0.5f));
    const std::vector<ColorRGBA32> colors(kVertexCount, ColorRGBA32(1, 2, 3, 4));
    mesh->SetNormals(normals.data(), kVertexCount);
    mesh->SetTangents(tangents.data(), kVertexCount);
    mesh->SetUV(uv.data(), kVertexCount);
    mesh->SetUV1(uv.data(), kVertexCount);
    mesh->SetColorsPacked(colors.data(), kVertexCount);
    // Rounds down to whole triangles. 65,535 divides by 3 exactly, so the mesh gets 21,845
    // triangles that use each vertex once, the highest index being 65,534.
    std::vector<int32_t> triangles(kVertexCount / 3 * 3);
    for (size_t i = 0; i < triangles.size(); ++i)
        triangles[i] = static_cast<int32_t>(i);
    mesh->SetTriangles(triangles.data(), static_cast<unsigned>(triangles.size()), 0, false);
    return mesh;
}

void BM_MeshUploadAllChannels(benchmark::State& state)
{
    // The device is a local, so the mesh is deleted and the global device pointer cleared before
    // this function returns; otherwise the pointer would dangle.
    NullGfxDevice device;
    SetGfxDevice(&device);
    Mesh* mesh = MakeFullMesh();
    uint32_t missing = 0;
    // An untimed first update, so that creating the buffer is not measured and GetVBO has one to
    // return on the next line.
    mesh->GetUpdatedVBO(kVertexChannelMaskAll, missing);
    mesh->GetVBO()->SetHoldsOwnCopy(true);
    for (auto _ : state)
    {
        // Marked again in every pass, so that each timed call has changed channels to bring over.
        mesh->SetChannelsDirty(true, false);
        benchmark::DoNotOptimize(mesh->GetUpdatedVBO(kVertexChannelMaskAll, missing));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kVertexCount * kVertexBytes));
    DeleteObject(mesh);
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_MeshUploadAllChannels)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    // Both vectors are written in full here, so their memory is already touched and the timed
    // copies do not pay for first-use page faults.
    const std::vector<uint8_t> source(kVertexCount * kVertexBytes, 7);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
