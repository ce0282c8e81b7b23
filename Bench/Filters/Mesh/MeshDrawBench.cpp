// A mesh of 100,000 vertices (25,000 one-pixel quads, each with its own four vertices and colour)
// drawn on Mesa's software rasteriser through the OpenGL device: as one mesh with 32-bit indices,
// against the same quads split into meshes of at most 65,532 vertices with 16-bit indices, each
// drawn by itself (what a game had to do before meshes could pass 65,535 vertices). Each iteration
// clears, draws and reads the 200 x 125 frame back, so the GPU work is inside the timing. Items
// are triangles.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshBatching.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Filters/Mesh/PixelQuadMesh.h"
#include "Tests/Rendering/RenderTestHarness.h"

namespace
{
const int kFrameWidth = 200;
const int kFrameHeight = 125;
// The most quads whose vertices 16-bit indices address.
const uint32_t kQuadsPer16BitChunk = 0xFFFF / 4;

class MeshDrawScene
{
public:
    explicit MeshDrawScene(bool split)
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        Object::RegisterClassLifecycleCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        if (!m_Harness.Create(kFrameWidth, kFrameHeight))
            return;
        m_Harness.ResetState();
        const uint32_t quads = kFrameWidth * kFrameHeight;
        for (uint32_t first = 0; first < quads;)
        {
            const uint32_t count = split ? std::min(kQuadsPer16BitChunk, quads - first) : quads;
            Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
            pixelquadmesh::BuildQuads(*mesh, kFrameWidth, first, count, split);
            m_Meshes.push_back(mesh);
            MeshBatchItem item;
            item.mesh = mesh;
            item.matrix.SetIdentity();
            item.transformType = 1;
            m_Items.push_back(item);
            first += count;
            m_Triangles += count * 2;
        }
        m_Bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        m_Bindings.Bind(kVertexChannelColor, kDrawTargetColor);
        m_Ready = true;
    }
    ~MeshDrawScene()
    {
        for (Mesh* mesh : m_Meshes)
            DeleteObject(mesh);
    }

    bool IsReady() const { return m_Ready; }
    const std::string& GetError() const { return m_Harness.GetError(); }
    int64_t GetTriangleCount() const { return m_Triangles; }
    size_t GetMeshCount() const { return m_Meshes.size(); }
    int GetDeviceIndexSize() const { return m_Meshes.empty() ? 0 : m_Meshes[0]->GetDeviceIndexSize(); }

    void Draw()
    {
        static const float kClear[4] = {0, 0, 0, 1};
        m_Harness.GetDevice().Clear(kGfxClearAll, kClear, 1.0f, 0);
        // One item at a time: no batch merges the split meshes back into one draw.
        for (const MeshBatchItem& item : m_Items)
            DrawMeshBatch(&item, 1, m_Bindings, false, nullptr);
        benchmark::DoNotOptimize(m_Harness.ReadFrame().data());
    }

private:
    RenderTestHarness m_Harness;
    std::vector<Mesh*> m_Meshes;
    std::vector<MeshBatchItem> m_Items;
    ChannelBindings m_Bindings;
    int64_t m_Triangles = 0;
    bool m_Ready = false;
};

void DrawQuadMesh(benchmark::State& state, bool split)
{
    MeshDrawScene scene(split);
    if (!scene.IsReady())
    {
        state.SkipWithError(scene.GetError().c_str());
        return;
    }
    if (!split && !gGraphicsCaps.has32BitIndices)
    {
        state.SkipWithError("the device draws no 32-bit indices");
        return;
    }
    for (auto _ : state)
        scene.Draw();
    state.SetItemsProcessed(state.iterations() * scene.GetTriangleCount());
    state.counters["meshes"] = double(scene.GetMeshCount());
    state.counters["index bytes"] = double(scene.GetDeviceIndexSize());
}

void BM_Mesh100kVertices32BitIndices(benchmark::State& state)
{
    DrawQuadMesh(state, false);
}
BENCHMARK(BM_Mesh100kVertices32BitIndices)->Unit(benchmark::kMillisecond);

void BM_Mesh100kVerticesSplitInto16BitChunks(benchmark::State& state)
{
    DrawQuadMesh(state, true);
}
BENCHMARK(BM_Mesh100kVerticesSplitInto16BitChunks)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
