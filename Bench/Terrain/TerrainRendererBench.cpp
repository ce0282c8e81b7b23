// The patch renderer's costs, each beside a baseline run in the same binary:
// - the three render steps per frame for a camera flying low over a 2049² terrain (the level of
//   detail chosen from the patch errors), against the same steps drawing every level-0 patch; the
//   vertex refills per frame are reported beside the time;
// - a 512² base map of 8 layers by the integer walk, against a float point-sampling reference of
//   the same texels and weights;
// - filling one patch mesh (UpdatePatchMesh: 289 positions, UVs and Sobel normals), against a
//   memcpy of 289 vertices.
// Steps run on the null device: the figures are the renderer's own, not a driver's.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bench/Terrain/TerrainBenchSetup.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Utilities/MainThread.h"

// The engine keeps its class tables until the process ends.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const bool kSmoke = std::getenv("QUARN_BENCH_SMOKE") != nullptr;

// Rolling hills with a little noise, so coarse patches carry error.
TerrainData* MakeHills(int resolution)
{
    TerrainData* data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
    data->ResetToDefaults();
    Heightmap& heightmap = data->m_Heightmap;
    heightmap.SetResolution(resolution);
    const int size = heightmap.GetWidth();
    heightmap.SetSize(Vector3f(static_cast<float>(size - 1), 200.0f, static_cast<float>(size - 1)));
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
    data->m_SplatDatabase.SetBaseMapResolution(16);
    data->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return data;
}

// A frame of the three steps: level of detail from the errors (pixel error 5 on a 720-pixel-high
// 60° view), or every level-0 patch.
void RunFrames(benchmark::State& state, bool everyFinestPatch)
{
    if (!StartTerrainBenchEngine())
    {
        state.SkipWithError("the engine's classes could not be registered");
        return;
    }
    const int resolution = kSmoke ? 129 : 2049;
    TerrainData* data = MakeHills(resolution);
    Camera* camera = static_cast<Camera*>(CreateObjectOfClass(ClassID::Camera));
    camera->ResetToDefaults();
    {
        TerrainRenderer renderer(PPtr<TerrainData>(data), Vector3f(0, 0, 0), -1);
        const float size = static_cast<float>(resolution - 1);
        const float errorScale = everyFinestPatch ? 1.0e30f : 720.0f / (2.0f * 5.0f * std::tan(30.0f * 3.1415927f / 180.0f));
        int frame = 0;
        uint64_t frames = 0;
        auto drawFrame = [&]() {
            // Low over the terrain along its diagonal, 400 frames a crossing.
            const float t = static_cast<float>(frame % 400) / 400.0f;
            const Vector3f position(size * (0.05f + 0.9f * t), 140.0f, size * (0.05f + 0.9f * t));
            renderer.SelectLod(position, errorScale, 0, 300.0f);
            renderer.RenderStep2();
            renderer.RenderStep3(camera, 0, false);
            camera->ClearIntermediateRenderers();
            ++frame;
        };
        // The first frame makes every mesh in view; the loop measures the frames that follow.
        drawFrame();
        const uint64_t refillsBefore = renderer.GetVertexRefillCount();
        for (auto _ : state)
        {
            drawFrame();
            ++frames;
        }
        state.counters["refills/frame"] =
            static_cast<double>(renderer.GetVertexRefillCount() - refillsBefore) / static_cast<double>(frames);
        state.counters["draws/frame"] = renderer.GetQueuedRendererCount();
    }
    DeleteObject(camera);
    DeleteObject(data);
}

void BM_RenderStepsFlyingOver2049(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_RenderStepsFlyingOver2049)->Unit(benchmark::kMicrosecond);

void BM_RenderStepsEveryLevel0Patch(benchmark::State& state)
{
    RunFrames(state, true);
}
BENCHMARK(BM_RenderStepsEveryLevel0Patch)->Unit(benchmark::kMicrosecond);

// Eight 64² layer textures of their own colours over a terrain with random weights.
struct BasemapWorld
{
    TerrainData* data = nullptr;
    std::vector<Texture2D*> layers;
    const int resolution = kSmoke ? 32 : 512;

    BasemapWorld()
    {
        data = MakeHills(129);
        std::vector<SplatPrototype> prototypes;
        for (int i = 0; i < 8; ++i)
        {
            Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID));
            texture->ResetToDefaults();
            texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
            texture->InitTexture(64, 64, kTexFormatRGBA32, 0, 1);
            uint8_t* texels = texture->GetRawImageData(0);
            for (int p = 0; p < 64 * 64 * 4; ++p)
                texels[p] = static_cast<uint8_t>((p * 37 + i * 91) & 0xFF);
            layers.push_back(texture);
            SplatPrototype layer;
            layer.texture = PPtr<Texture2D>(texture);
            layer.tileSize = Vector2f(10.0f + i, 12.0f + i);
            prototypes.push_back(layer);
        }
        SplatDatabase& splats = data->m_SplatDatabase;
        splats.SetAlphamapResolution(resolution);
        splats.SetBaseMapResolution(resolution);
        splats.SetSplatPrototypes(prototypes);
        std::vector<float> weights(static_cast<size_t>(resolution) * resolution * 8);
        uint32_t seed = 3u;
        for (size_t t = 0; t < weights.size(); t += 8)
        {
            float sum = 0.0f;
            for (int i = 0; i < 8; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                weights[t + i] = static_cast<float>(seed >> 24);
                sum += weights[t + i];
            }
            for (int i = 0; i < 8; ++i)
                weights[t + i] /= sum;
        }
        splats.SetAlphamaps(0, 0, resolution, resolution, weights.data());
    }
    ~BasemapWorld()
    {
        DeleteObject(data);
        for (Texture2D* texture : layers)
            DeleteObject(texture);
    }
};

void BM_Basemap512Of8Layers(benchmark::State& state)
{
    if (!StartTerrainBenchEngine())
    {
        state.SkipWithError("the engine's classes could not be registered");
        return;
    }
    BasemapWorld world;
    for (auto _ : state)
    {
        world.data->m_SplatDatabase.RecalculateBasemap(false);
        benchmark::DoNotOptimize(world.data->m_SplatDatabase.GetBasemap()->GetRawImageData(0));
    }
    state.SetItemsProcessed(state.iterations() * world.resolution * world.resolution);
}
BENCHMARK(BM_Basemap512Of8Layers)->Unit(benchmark::kMillisecond);

// The same texels in floats: each layer point-sampled at the walk's coordinates, weighed and summed.
void BM_BasemapFloatReference(benchmark::State& state)
{
    if (!StartTerrainBenchEngine())
    {
        state.SkipWithError("the engine's classes could not be registered");
        return;
    }
    BasemapWorld world;
    const int r = world.resolution;
    std::vector<float> weights(static_cast<size_t>(r) * r * 8);
    world.data->m_SplatDatabase.GetAlphamaps(0, 0, r, r, weights.data());
    const Vector3f size = world.data->m_Heightmap.GetSize();
    std::vector<float> out(static_cast<size_t>(r) * r * 4);
    for (auto _ : state)
    {
        for (int y = 0; y < r; ++y)
        {
            for (int x = 0; x < r; ++x)
            {
                float sum[4] = {0, 0, 0, 0};
                for (int i = 0; i < 8; ++i)
                {
                    const float u = (x + 0.5f) / r * size.x / (10.0f + i);
                    const float v = (y + 0.5f) / r * size.z / (12.0f + i);
                    const int tx = static_cast<int>((u - std::floor(u)) * 64.0f) & 63;
                    const int ty = static_cast<int>((v - std::floor(v)) * 64.0f) & 63;
                    const uint8_t* texel = world.layers[i]->GetRawImageData(0) + (ty * 64 + tx) * 4;
                    const float w = weights[(static_cast<size_t>(y) * r + x) * 8 + i];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += texel[c] * w;
                }
                std::memcpy(&out[(static_cast<size_t>(y) * r + x) * 4], sum, sizeof(sum));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * r * r);
}
BENCHMARK(BM_BasemapFloatReference)->Unit(benchmark::kMillisecond);

void BM_UpdatePatchMesh(benchmark::State& state)
{
    if (!StartTerrainBenchEngine())
    {
        state.SkipWithError("the engine's classes could not be registered");
        return;
    }
    TerrainData* data = MakeHills(513);
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->ResetToDefaults();
    mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    int patch = 0;
    for (auto _ : state)
    {
        // Level-1 patches across the terrain, so rows come from different cache lines.
        data->m_Heightmap.UpdatePatchMesh(*mesh, patch % 16, (patch / 16) % 16, 1, nullptr);
        ++patch;
        benchmark::DoNotOptimize(mesh->GetVertices().data());
    }
    state.SetItemsProcessed(state.iterations());
    DeleteObject(mesh);
    DeleteObject(data);
}
BENCHMARK(BM_UpdatePatchMesh)->Unit(benchmark::kMicrosecond);

void BM_Memcpy289Vertices(benchmark::State& state)
{
    // Position, normal and UV: what a patch vertex holds.
    struct Vertex
    {
        float position[3];
        float normal[3];
        float uv[2];
    };
    std::vector<Vertex> source(289 * 256), target(289);
    int patch = 0;
    for (auto _ : state)
    {
        std::memcpy(target.data(), &source[static_cast<size_t>(patch % 256) * 289], 289 * sizeof(Vertex));
        ++patch;
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Memcpy289Vertices)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
