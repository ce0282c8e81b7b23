// The heightmap's costs, each beside a baseline run in the same binary:
// - PrecomputeError over whole grids of 513², 1025² and 2049² samples, against a plain loop that
//   reads the same samples as often (once per level) and keeps their largest neighbour step;
// - a 64² SetHeights brush on a 513² terrain, with the level-of-detail work delayed against done
//   at once;
// - closest-hit rays straight and slanted down onto a 257² height field, against the same
//   triangles (the same diagonal split) cooked into a triangle-mesh shape.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsCooking.h"
#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Terrain/Heightmap.h"

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;

// Rolling hills with a little noise, so coarse patches carry error.
void FillHills(Heightmap& heightmap, int resolution)
{
    heightmap.SetResolution(resolution);
    const int size = heightmap.GetWidth();
    std::vector<float> values(static_cast<size_t>(size) * size);
    uint32_t seed = 7u;
    for (int y = 0; y < size; y++)
    {
        for (int x = 0; x < size; x++)
        {
            seed = seed * 1664525u + 1013904223u;
            values[static_cast<size_t>(y) * size + x] = 0.5f + 0.3f * std::sin(x * 0.05f) * std::cos(y * 0.07f) +
                                                        static_cast<float>(seed >> 24) / 256.0f * 0.01f;
        }
    }
    heightmap.SetHeights(0, 0, size, size, values.data(), false);
}

int SizeArgument(const benchmark::State& state)
{
    return kSmoke ? 65 : static_cast<int>(state.range(0));
}

void BM_PrecomputeError(benchmark::State& state)
{
    Heightmap heightmap;
    FillHills(heightmap, SizeArgument(state));
    const int size = heightmap.GetWidth();
    for (auto _ : state)
    {
        heightmap.PrecomputeError(0, 0, size, size, false);
        benchmark::DoNotOptimize(heightmap.GetPrecomputedError(0));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size) * size);
}
BENCHMARK(BM_PrecomputeError)->Arg(513)->Arg(1025)->Arg(2049)->Unit(benchmark::kMillisecond);

void BM_PlainLoopOverSamples(benchmark::State& state)
{
    Heightmap heightmap;
    FillHills(heightmap, SizeArgument(state));
    const std::vector<int16_t>& samples = heightmap.GetSamples();
    const int levels = heightmap.GetLevels();
    for (auto _ : state)
    {
        int largest = 0;
        for (int level = 0; level <= levels; level++)
            for (size_t i = 1; i < samples.size(); i++)
                largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
        benchmark::DoNotOptimize(largest);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(BM_PlainLoopOverSamples)->Arg(513)->Arg(1025)->Arg(2049)->Unit(benchmark::kMillisecond);

void BM_SetHeightsBrush(benchmark::State& state)
{
    const bool delayLod = state.range(0) != 0;
    Heightmap heightmap;
    FillHills(heightmap, kSmoke ? 129 : 513);
    std::vector<float> brush(64 * 64, 0.7f);
    int stroke = 0;
    for (auto _ : state)
    {
        // Strokes wander over the terrain, as a brush does.
        const int x = (stroke * 37) % (heightmap.GetWidth() - 64);
        const int y = (stroke * 53) % (heightmap.GetHeight() - 64);
        heightmap.SetHeights(x, y, 64, 64, brush.data(), delayLod);
        ++stroke;
    }
    state.SetLabel(delayLod ? "delayed" : "immediate");
}
BENCHMARK(BM_SetHeightsBrush)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One scene holding the terrain either as a height field or as the same triangles in a mesh.
class TerrainRayWorld
{
public:
    explicit TerrainRayWorld(bool asMesh)
    {
        m_SDK = PhysicsSDK::Create(kPhysicsSDKVersion);
        m_Scene = m_SDK->CreateScene(PhysicsSceneDesc());
        m_Heightmap.SetPhysicsSDK(m_SDK.get());
        FillHills(m_Heightmap, kSmoke ? 33 : 257);
        m_Heightmap.SetSize(Vector3f(512.0f, 60.0f, 512.0f));
        PhysicsShapeDesc shape;
        if (asMesh)
        {
            m_Mesh = CookTerrainMesh();
            shape.type = kPhysicsShapeTriangleMesh;
            shape.triangleMesh = m_Mesh;
        }
        else
        {
            m_Heightmap.CreateNxHeightField();
            shape.type = kPhysicsShapeHeightField;
            shape.heightField = m_Heightmap.GetNxHeightField();
            shape.heightScale = m_Heightmap.GetScale().y / Heightmap::kMaxHeightValue;
            shape.rowScale = m_Heightmap.GetScale().x;
            shape.columnScale = m_Heightmap.GetScale().z;
        }
        PhysicsActorDesc actor;
        actor.shapes.push_back(&shape);
        m_Scene->CreateActor(actor);
    }
    ~TerrainRayWorld()
    {
        m_SDK->ReleaseScene(*m_Scene);
        ReleasePhysicsTriangleMesh(m_Mesh);
    }
    PhysicsScene& Scene() { return *m_Scene; }
    float Size() const { return m_Heightmap.GetSize().x; }

private:
    // Vertex x × height + y at sample (x, y); each cell split from (x, y) to (x + 1, y + 1).
    PhysicsTriangleMesh* CookTerrainMesh()
    {
        const int size = m_Heightmap.GetWidth();
        const Vector3f scale = m_Heightmap.GetScale();
        std::vector<float> points;
        for (int x = 0; x < size; x++)
        {
            for (int y = 0; y < size; y++)
            {
                points.push_back(x * scale.x);
                points.push_back(m_Heightmap.GetHeight(x, y));
                points.push_back(y * scale.z);
            }
        }
        std::vector<uint32_t> triangles;
        for (int x = 0; x + 1 < size; x++)
        {
            for (int y = 0; y + 1 < size; y++)
            {
                const uint32_t a = x * size + y, b = (x + 1) * size + y, c = x * size + y + 1, d = (x + 1) * size + y + 1;
                triangles.insert(triangles.end(), {a, c, d, a, d, b});
            }
        }
        CookingMeshDesc desc;
        desc.points = points.data();
        desc.pointCount = static_cast<uint32_t>(points.size() / 3);
        desc.triangles = triangles.data();
        desc.triangleCount = static_cast<uint32_t>(triangles.size() / 3);
        CookingMemoryStream stream(nullptr, 0);
        if (!CookTriangleMesh(desc, stream))
            return nullptr;
        return CreatePhysicsTriangleMesh(stream);
    }

    std::unique_ptr<PhysicsSDK> m_SDK;
    PhysicsScene* m_Scene = nullptr;
    Heightmap m_Heightmap;
    PhysicsTriangleMesh* m_Mesh = nullptr;
};

void BM_TerrainRaycasts(benchmark::State& state)
{
    const bool asMesh = state.range(0) != 0;
    TerrainRayWorld world(asMesh);
    const int rayCount = kSmoke ? 16 : 1024;
    std::vector<PhysicsRay> rays;
    uint32_t seed = 99u;
    for (int i = 0; i < rayCount; i++)
    {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed >> 8) / 16777216.0f * world.Size();
        seed = seed * 1664525u + 1013904223u;
        const float z = static_cast<float>(seed >> 8) / 16777216.0f * world.Size();
        // Every other ray slants, crossing many cells before it lands.
        const Vector3f direction = i % 2 == 0 ? Vector3f(0, -1, 0) : Vector3f(0.7f, -0.3f, 0.4f);
        rays.push_back(PhysicsRay(Vector3f(x, 100.0f, z), direction));
    }
    int hits = 0;
    for (auto _ : state)
    {
        for (const PhysicsRay& ray : rays)
        {
            PhysicsRaycastHit hit;
            hits += world.Scene().RaycastClosestShape(ray, kPhysicsAllShapes, hit) != nullptr;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * rayCount);
    state.SetLabel(asMesh ? "triangle mesh" : "height field");
}
BENCHMARK(BM_TerrainRaycasts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
