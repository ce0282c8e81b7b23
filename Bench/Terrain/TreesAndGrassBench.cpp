// Grass and tree costs, each beside a baseline run in the same binary:
// - DetailDatabase::BuildMesh of one patch of 16² samples at density 1 (the argument is the
//   density byte of every sample, so 1 gives 256 quads), against memcpy of the same vertex count's
//   channel bytes and indices into arrays of the same size;
// - ComputeTreeBend for 1000 trees under one directional wind zone, against a bare
//   quaternion-to-matrix conversion per tree.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Runs two pairs of micro-benchmarks in which each baseline handles as many elements as the real
// workload, so their item rates can be read side by side. Benchmarks that create engine objects
// call EnsureRegistry first, because those objects are made by class ID. MakeMeadow serves both
// grass runs, once to build the mesh and once only to learn its size. Each benchmark releases the
// objects it created with DeleteObject.
const int kTrees = 1000;
// Bytes of one grass vertex: position, normal, two uv sets and a packed colour.
const size_t kVertexBytes = sizeof(Vector3f) * 2 + sizeof(Vector2f) * 2 + sizeof(ColorRGBA32);

// The library may enter a benchmark function several times while it settles the iteration count,
// so the static flag limits registration to the first call.
void EnsureRegistry()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    SetCurrentThreadAsMainThread();
    ProvideTerrainClasses();
    ProvideWindAndTreeClasses();
    ProvideMeshClasses();
    ProvideGraphicsClasses();
    RegisterEngineClasses();
    // Comes last, after the classes above have been provided and registered.
    Object::BuildClassRegistry();
}

// A flat 65² terrain of 128 × 20 × 128 with one patch of 16² samples, every sample `density`
// quads of mode 2.
TerrainData* MakeMeadow(int density)
{
    // The caller owns the returned terrain and must pass it to DeleteObject.
    TerrainData* data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
    data->m_Heightmap.SetResolution(65);
    data->m_Heightmap.SetSize(Vector3f(128.0f, 20.0f, 128.0f));
    DetailDatabase& details = data->m_DetailDatabase;
    details.SetDetailResolution(16, 16);
    details.m_DetailPrototypes.resize(1);
    DetailPrototype& grass = details.m_DetailPrototypes[0];
    grass.vertices = {Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, 0, 0)};
    grass.uvs = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    grass.colors.assign(4, ColorRGBA32(255, 255, 255, 255));
    // Two triangles share the diagonal from corner 0 to corner 2, so a quad costs 4 vertices and 6
    // indices.
    grass.triangles = {0, 1, 2, 2, 3, 0};
    // The prototype's geometry was filled in by hand above, so it is marked as up to date.
    details.m_PrototypesDirty = false;
    DetailPatch& patch = details.m_Patches[0];
    patch.layerIndices = {0};
    // One byte per sample, so density has to stay within 0 to 255.
    patch.numberOfObjects.assign(16 * 16, static_cast<uint8_t>(density));
    return data;
}

void BM_DetailBuildMesh(benchmark::State& state)
{
    EnsureRegistry();
    TerrainData* data = MakeMeadow(static_cast<int>(state.range(0)));
    const Vector3f size = data->m_Heightmap.GetSize();
    int vertices = 0;
    for (auto _ : state)
    {
        // Building and deleting the mesh are both timed, and deleting it here keeps meshes from
        // piling up over the iterations.
        Mesh* mesh = data->m_DetailDatabase.BuildMesh(0, 0, size, 2, 1.0f);
        vertices = mesh->GetVertexCount();
        benchmark::DoNotOptimize(mesh);
        DeleteObject(mesh);
    }
    state.counters["vertices"] = vertices;
    state.SetItemsProcessed(state.iterations() * vertices);
    DeleteObject(data);
}
BENCHMARK(BM_DetailBuildMesh)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_MemcpySameVertexCount(benchmark::State& state)
{
    EnsureRegistry();
    TerrainData* data = MakeMeadow(static_cast<int>(state.range(0)));
    int vertexCount = 0;
    int indexCount = 0;
    // Takes the same patch, mode and density as the BuildMesh call, so both runs cover the same
    // mesh. At density 1, 256 quads give 1024 vertices and 1536 indices.
    data->m_DetailDatabase.ComputePatchMeshSize(0, 0, 2, 1.0f, vertexCount, indexCount);
    DeleteObject(data);
    const size_t vertexBytes = static_cast<size_t>(vertexCount) * kVertexBytes;
    const size_t indexBytes = static_cast<size_t>(indexCount) * sizeof(uint16_t);
    // Vertex bytes come first and index bytes follow, which is why the second copy starts at
    // vertexBytes.
    std::vector<uint8_t> source(vertexBytes + indexBytes, 7);
    for (auto _ : state)
    {
        // The arrays are allocated inside the loop, so their allocation and zero fill count
        // towards the baseline.
        std::vector<uint8_t> vertices(vertexBytes);
        std::vector<uint8_t> indices(indexBytes);
        std::memcpy(vertices.data(), source.data(), vertexBytes);
        std::memcpy(indices.data(), source.data() + vertexBytes, indexBytes);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["vertices"] = vertexCount;
    state.SetItemsProcessed(state.iterations() * vertexCount);
}
BENCHMARK(BM_MemcpySameVertexCount)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

std::vector<AABB> TreeBoxes()
{
    std::vector<AABB> boxes;
    // Rows of 40 trees make 25 rows for 1000. Tree 41 has remainder 1 and quotient 1, so it stands
    // at x 3.1, z 2.7.
    for (int i = 0; i < kTrees; ++i)
        boxes.push_back(AABB(Vector3f((i % 40) * 3.1f, 2.0f, (i / 40) * 2.7f), Vector3f(1.5f, 4.0f, 1.5f)));
    return boxes;
}

void BM_ComputeTreeBend(benchmark::State& state)
{
    EnsureRegistry();
    WindZone* zone = static_cast<WindZone*>(CreateObjectOfClass(ClassID::WindZone));
    // ComputeTreeBend is not handed the zone, so the zone has to be registered before the loop.
    zone->AddToManager();
    const std::vector<AABB> boxes = TreeBoxes();
    float time = 0.0f;
    for (auto _ : state)
    {
        // Time advances once per pass, so all trees of a pass share one moment and the next pass
        // gets a new one.
        time += 0.016f;
        for (const AABB& box : boxes)
        {
            TreeBend bend = ComputeTreeBend(box, 0.8f, time);
            benchmark::DoNotOptimize(bend);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTrees);
    DeleteObject(zone);
}
BENCHMARK(BM_ComputeTreeBend)->Unit(benchmark::kMicrosecond);

void BM_QuaternionToMatrix(benchmark::State& state)
{
    std::vector<Quaternionf> rotations;
    // Rotations are prepared before the timed loop, so the Euler conversion stays out of the
    // result.
    for (int i = 0; i < kTrees; ++i)
        rotations.push_back(QuaternionFromEuler(Vector3f(i * 0.001f, 0.0f, i * 0.002f)));
    for (auto _ : state)
    {
        for (const Quaternionf& rotation : rotations)
        {
            Matrix4x4f matrix;
            QuaternionToMatrix4x4(rotation, matrix);
            benchmark::DoNotOptimize(matrix);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTrees);
}
BENCHMARK(BM_QuaternionToMatrix)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
