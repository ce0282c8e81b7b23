// The patch renderer's level-of-detail choice (step 1) and crack fix-up (step 2), alone and over
// neighbouring terrains, judged by which patches end up drawn and which edges they stitch.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Terrain/PatchIndexStrip.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/Terrain/TerrainTestSupport.h"

using namespace terraintest;

namespace
{
// A terrain of 16 × 2^levels + 1 samples a side, one world unit apart, with bumps everywhere so
// that every patch has an error; with flatFrom, samples from that x on are flat (error 0).
void MakeRough(TerrainData& data, int levels, int flatFrom = 1 << 30)
{
    const int size = 16 * (1 << levels) + 1;
    data.m_Heightmap.SetResolution(size);
    data.m_Heightmap.SetSize(Vector3f(static_cast<float>(size - 1), 40.0f, static_cast<float>(size - 1)));
    std::vector<float> values(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            values[static_cast<size_t>(y) * size + x] =
                x >= flatFrom ? 0.5f
                              : 0.5f + 0.2f * std::sin(0.61f * x) * std::cos(0.37f * y) + 0.1f * std::sin(0.05f * (x + 2 * y));
    data.m_Heightmap.SetHeights(0, 0, size, size, values.data(), false);
}

// Renderers laid out on a grid of terrains; the level of the drawn patch over every level-0 cell
// of the whole grid (−1 where none is drawn).
struct TerrainGrid
{
    struct Placed
    {
        TerrainRenderer* renderer;
        int gx;
        int gy;
    };
    std::vector<Placed> placed;
    int cellsPerTerrain = 0;

    std::map<std::pair<int, int>, int> DrawnLevels() const
    {
        std::map<std::pair<int, int>, int> cells;
        for (const Placed& p : placed)
        {
            for (const TerrainPatch& patch : p.renderer->GetPatches())
            {
                if (patch.state != TerrainRenderer::kDrawn)
                    continue;
                const int span = 1 << patch.level;
                for (int i = 0; i < span; ++i)
                    for (int j = 0; j < span; ++j)
                    {
                        const std::pair<int, int> cell(p.gx * cellsPerTerrain + patch.x * span + i,
                                                       p.gy * cellsPerTerrain + patch.y * span + j);
                        EXPECT_EQ(cells.count(cell), 0u) << "two drawn patches overlap";
                        cells[cell] = patch.level;
                    }
            }
        }
        return cells;
    }

    // The largest level difference of two drawn patches sharing an edge.
    int LargestStep() const
    {
        const std::map<std::pair<int, int>, int> cells = DrawnLevels();
        int largest = 0;
        for (const auto& cell : cells)
        {
            for (const std::pair<int, int>& step : {std::make_pair(1, 0), std::make_pair(0, 1)})
            {
                auto other = cells.find({cell.first.first + step.first, cell.first.second + step.second});
                if (other != cells.end())
                    largest = std::max(largest, std::abs(other->second - cell.second));
            }
        }
        return largest;
    }

    // Every drawn patch stitches exactly the edges beside a coarser drawn patch; edges with no
    // terrain beyond keep their bit.
    void ExpectMasksFollowNeighbours() const
    {
        const std::map<std::pair<int, int>, int> cells = DrawnLevels();
        for (const Placed& p : placed)
        {
            for (const TerrainPatch& patch : p.renderer->GetPatches())
            {
                if (patch.state != TerrainRenderer::kDrawn)
                    continue;
                const int span = 1 << patch.level;
                const int x0 = p.gx * cellsPerTerrain + patch.x * span;
                const int y0 = p.gy * cellsPerTerrain + patch.y * span;
                const std::pair<int, int> outside[4] = {{x0 - 1, y0}, {x0 + span, y0}, {x0, y0 + span}, {x0, y0 - 1}};
                const int mask = p.renderer->ComputeNeighbourMask(patch);
                for (int direction = 0; direction < 4; ++direction)
                {
                    auto other = cells.find(outside[direction]);
                    const bool coarser = other != cells.end() && other->second > patch.level;
                    EXPECT_EQ((mask >> direction) & 1, coarser ? 0 : 1)
                        << "patch " << patch.x << "," << patch.y << " level " << patch.level << " direction "
                        << direction;
                }
            }
        }
    }
};

class TerrainRendererTest : public TerrainTest
{
protected:
    TerrainRenderer& MakeRenderer(TerrainData& data, const Vector3f& position)
    {
        m_Renderers.emplace_back(new TerrainRenderer(PPtr<TerrainData>(&data), position, -1));
        return *m_Renderers.back();
    }
    void TearDown() override
    {
        m_Renderers.clear();
        TerrainTest::TearDown();
    }

    std::vector<std::unique_ptr<TerrainRenderer>> m_Renderers;
};

TEST_F(TerrainRendererTest, PatchesFollowTheHeightmapsOrderAndBounds)
{
    TerrainData& data = MakeTerrainData();
    MakeRough(data, 3);
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(10, 20, 30));
    ASSERT_EQ(renderer.GetLevels(), 3);
    EXPECT_EQ(renderer.GetPatches().size(), 85u);
    for (int k = 0; k <= 3; ++k)
        for (int y = 0; y < (8 >> k); ++y)
            for (int x = 0; x < (8 >> k); ++x)
            {
                const TerrainPatch& patch = renderer.GetPatch(x, y, k);
                EXPECT_EQ(renderer.GetPatchIndex(x, y, k), data.m_Heightmap.GetPatchIndex(x, y, k));
                EXPECT_EQ(patch.x, x);
                EXPECT_EQ(patch.y, y);
                EXPECT_EQ(patch.level, k);
                EXPECT_EQ(patch.error, data.m_Heightmap.GetPrecomputedError(x, y, k));
                const AABB local = data.m_Heightmap.GetPatchBounds(x, y, k);
                EXPECT_EQ(patch.bounds.m_Center.x, local.m_Center.x + 10);
                EXPECT_EQ(patch.bounds.m_Center.z, local.m_Center.z + 30);
            }
    EXPECT_EQ(renderer.GetPatch(0, 0, 3).bounds.GetMin().x, 10.0f);
    EXPECT_EQ(renderer.GetPatch(0, 0, 3).bounds.GetMax().z, 30.0f + 128.0f);
}

TEST_F(TerrainRendererTest, PatchMeshesHoldTheSamplesOfTheirLevel)
{
    TerrainData& data = MakeTerrainData();
    MakeRough(data, 2);
    data.m_Heightmap.SetSize(Vector3f(128.0f, 40.0f, 32.0f));
    const Heightmap& heightmap = data.m_Heightmap;
    Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
    mesh.ResetToDefaults();
    mesh.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    // Level-1 patch (1, 0): samples 32..64 along x and 0..32 along y, every second one.
    heightmap.UpdatePatchMesh(mesh, 1, 0, 1, nullptr);
    ASSERT_EQ(mesh.GetVertexCount(), 289);
    ASSERT_EQ(mesh.GetNormals().size(), 289u);
    ASSERT_EQ(mesh.GetUV().size(), 289u);
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j)
        {
            const int gx = 32 + 2 * i, gy = 2 * j;
            const int v = i * 17 + j;
            EXPECT_EQ(mesh.GetVertices()[v].x, gx * 2.0f);
            EXPECT_EQ(mesh.GetVertices()[v].z, gy * 0.5f);
            EXPECT_FLOAT_EQ(mesh.GetVertices()[v].y, heightmap.GetHeight(gx, gy));
            EXPECT_NEAR(mesh.GetUV()[v].x, gx / 64.0f, 1e-6f);
            EXPECT_NEAR(mesh.GetUV()[v].y, gy / 64.0f, 1e-6f);
            const Vector3f n = heightmap.CalculateNormalSobelRespectingNeighbors(gx, gy, nullptr);
            EXPECT_EQ(mesh.GetNormals()[v].x, n.x);
            EXPECT_EQ(mesh.GetNormals()[v].y, n.y);
        }
    Heightmap::UpdatePatchIndices(mesh, 1, 0, 1, 6);
    unsigned count = 0;
    const uint16_t* strip = GetPatchIndexStrip(6, count);
    std::vector<int32_t> indices;
    mesh.GetTriangleStrip(indices, 0);
    ASSERT_EQ(indices.size(), count);
    for (unsigned k = 0; k < count; ++k)
        EXPECT_EQ(indices[k], strip[k]);
}

TEST_F(TerrainRendererTest, FinestLevelsTable)
{
    TerrainData& data = MakeTerrainData();
    MakeRough(data, 3);
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(0, 0, 0));
    const Vector3f inside(3, 20, 3); // inside the root's and patch (0, 0, 0)'s bounds
    struct Case
    {
        int finestLevel;
        int drawnLevel;
    } cases[] = {
        {3, 3},  // the root alone
        {0, 0},  // down to a level-0 patch at distance 0
        {-2, 0}, // clamped to 0
        {9, 3},  // clamped to the root
        {1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.finestLevel);
        renderer.SelectLod(inside, 1.0e6f, c.finestLevel, 1000.0f);
        const TerrainPatch& around = renderer.GetPatch(0, 0, c.drawnLevel);
        EXPECT_EQ(around.state, TerrainRenderer::kDrawn);
        EXPECT_TRUE(around.isNear);
        int drawn = 0;
        for (const TerrainPatch& patch : renderer.GetPatches())
        {
            drawn += patch.state == TerrainRenderer::kDrawn ? 1 : 0;
            if (patch.state == TerrainRenderer::kDrawn)
            {
                EXPECT_EQ(patch.level, c.drawnLevel);
            }
        }
        // Everything is split down to that level: 4^(3 − level) patches.
        EXPECT_EQ(drawn, 1 << (2 * (3 - c.drawnLevel)));
        if (c.drawnLevel == 3)
        {
            EXPECT_EQ(renderer.ComputeNeighbourMask(around), 15);
        }
    }
    // With no error to speak of, only the finest-level rule splits: a far camera draws the root.
    renderer.SelectLod(Vector3f(5000, 0, 5000), 1.0f, 0, 10.0f);
    EXPECT_EQ(renderer.GetPatch(0, 0, 3).state, TerrainRenderer::kDrawn);
    EXPECT_FALSE(renderer.GetPatch(0, 0, 3).isNear);
}

// Error scales from coarse to fine until step 1 leaves two levels between neighbours.
float FindScaleWithTwoLevelStep(TerrainGrid& grid, const Vector3f& camera)
{
    for (float scale = 0.5f; scale < 4096.0f; scale *= 1.25f)
    {
        for (const TerrainGrid::Placed& p : grid.placed)
            p.renderer->SelectLod(camera, scale, 0, 50.0f);
        if (grid.LargestStep() >= 2)
            return scale;
    }
    return 0.0f;
}

TEST_F(TerrainRendererTest, StepTwoSplitsUntilNeighboursDifferByOneLevel)
{
    // Bumps on the left half only: the flat right half stays coarse while the bumps beside it split.
    TerrainData& data = MakeTerrainData();
    MakeRough(data, 4, 128);
    TerrainGrid grid;
    grid.cellsPerTerrain = 16;
    grid.placed.push_back({&MakeRenderer(data, Vector3f(0, 0, 0)), 0, 0});
    const float scale = FindScaleWithTwoLevelStep(grid, Vector3f(120, 60, 60));
    ASSERT_GT(scale, 0.0f) << "no scale gave two levels between neighbours";
    grid.placed[0].renderer->RenderStep2();
    EXPECT_LE(grid.LargestStep(), 1);
    grid.ExpectMasksFollowNeighbours();
}

TEST_F(TerrainRendererTest, StepTwoWorksAcrossTerrainBorders)
{
    // Two by two terrains side by side, bumpy on the left, flat on the right; the camera low over
    // the corner where they meet.
    TerrainData& rough = MakeTerrainData("Rough");
    MakeRough(rough, 3);
    TerrainData& flat = MakeTerrainData("Flat");
    MakeRough(flat, 3, 0);
    TerrainGrid grid;
    grid.cellsPerTerrain = 8;
    TerrainRenderer* r[2][2];
    for (int gy = 0; gy < 2; ++gy)
        for (int gx = 0; gx < 2; ++gx)
        {
            r[gx][gy] = &MakeRenderer(gx == 0 ? rough : flat, Vector3f(128.0f * gx, 0, 128.0f * gy));
            grid.placed.push_back({r[gx][gy], gx, gy});
        }
    for (int gy = 0; gy < 2; ++gy)
        for (int gx = 0; gx < 2; ++gx)
            r[gx][gy]->SetNeighbors(gx > 0 ? r[gx - 1][gy] : nullptr, gy < 1 ? r[gx][gy + 1] : nullptr,
                                    gx < 1 ? r[gx + 1][gy] : nullptr, gy > 0 ? r[gx][gy - 1] : nullptr);
    const float scale = FindScaleWithTwoLevelStep(grid, Vector3f(126, 30, 130));
    ASSERT_GT(scale, 0.0f);
    // Step 1 alone leaves the flat terrains whole.
    EXPECT_EQ(r[1][0]->GetPatches().back().state, TerrainRenderer::kDrawn);
    EXPECT_EQ(r[1][1]->GetPatches().back().state, TerrainRenderer::kDrawn);
    for (TerrainGrid::Placed& p : grid.placed)
        p.renderer->RenderStep2();
    EXPECT_LE(grid.LargestStep(), 1);
    // The fix-up split the flat terrains beside the fine patches across the border.
    EXPECT_EQ(r[1][0]->GetPatches().back().state, TerrainRenderer::kSplit);
    EXPECT_EQ(r[1][1]->GetPatches().back().state, TerrainRenderer::kSplit);
    // Borders with another terrain beyond follow its states; the outer borders keep their bits.
    grid.ExpectMasksFollowNeighbours();
}

TEST_F(TerrainRendererTest, ForceSplitStopsAtTheRootOfANeighbourThatDidNotChoose)
{
    TerrainData& data = MakeTerrainData();
    MakeRough(data, 3);
    TerrainRenderer& left = MakeRenderer(data, Vector3f(0, 0, 0));
    TerrainRenderer& right = MakeRenderer(data, Vector3f(128, 0, 0));
    left.SetNeighbors(nullptr, nullptr, &right, nullptr);
    right.SetNeighbors(&left, nullptr, nullptr, nullptr);
    // Only the left terrain ran step 1, down to level 0 at its right border.
    left.SelectLod(Vector3f(127, 30, 64), 1.0e6f, 0, 50.0f);
    left.RenderStep2();
    for (const TerrainPatch& patch : right.GetPatches())
        EXPECT_EQ(patch.state, TerrainRenderer::kNotDrawn);
    // Its border patches see a neighbour inside nothing drawn: stitched towards it.
    EXPECT_EQ(left.ComputeNeighbourMask(left.GetPatch(7, 3, 0)) & 2, 0);
    EXPECT_EQ(left.ComputeNeighbourMask(left.GetPatch(0, 3, 0)) & 1, 1);
}

TEST_F(TerrainRendererTest, LoopingNeighboursEndTheLookup)
{
    TerrainData& data = MakeTerrainData();
    MakeRough(data, 2);
    TerrainRenderer& a = MakeRenderer(data, Vector3f(0, 0, 0));
    // A script linked the terrain to itself on every side.
    a.SetNeighbors(&a, &a, &a, &a);
    a.SelectLod(Vector3f(1, 30, 1), 1.0e6f, 0, 50.0f);
    a.RenderStep2();
    EXPECT_EQ(a.ComputeNeighbourMask(a.GetPatch(0, 0, 0)), 15);
}

TEST_F(TerrainRendererTest, MissingDataOrCameraDrawsNothingAndLogsOnce)
{
    TerrainData& data = MakeTerrainData();
    MakeRough(data, 2);
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(0, 0, 0));
    renderer.SelectLod(Vector3f(1, 30, 1), 1.0e6f, 0, 50.0f);
    m_Log.Clear();
    for (int frame = 0; frame < 3; ++frame)
    {
        renderer.RenderStep1(nullptr, 0, 5.0f, 50.0f);
        renderer.RenderStep3(nullptr, 0, false);
    }
    EXPECT_EQ(m_Log.CountOf("A terrain render step was called without a camera: nothing is drawn."), 1) << m_Log.Dump();
    for (const TerrainPatch& patch : renderer.GetPatches())
        EXPECT_EQ(patch.state, TerrainRenderer::kNotDrawn);

    // The heightmap changed size without a reload, then the data went away.
    renderer.SelectLod(Vector3f(1, 30, 1), 1.0e6f, 0, 50.0f);
    data.m_Heightmap.SetResolution(129);
    m_Log.Clear();
    renderer.SelectLod(Vector3f(1, 30, 1), 1.0e6f, 0, 50.0f);
    renderer.RenderStep2();
    for (const TerrainPatch& patch : renderer.GetPatches())
        EXPECT_EQ(patch.state, TerrainRenderer::kNotDrawn);
    renderer.ReloadAll();
    renderer.SelectLod(Vector3f(1, 30, 1), 1.0e6f, 0, 50.0f);
    // A flat grid now: the root is drawn.
    EXPECT_EQ(renderer.GetPatches().back().state, TerrainRenderer::kDrawn);
    DeleteObject(&data);
    for (int frame = 0; frame < 3; ++frame)
    {
        renderer.SelectLod(Vector3f(1, 30, 1), 1.0e6f, 0, 50.0f);
        renderer.RenderStep2();
        renderer.ReloadPrecomputedError();
        renderer.ReloadBounds();
    }
    for (const TerrainPatch& patch : renderer.GetPatches())
        EXPECT_EQ(patch.state, TerrainRenderer::kNotDrawn);
    EXPECT_EQ(m_Log.CountOf("The terrain's heightmap changed size without a reload: nothing is drawn.") +
                  m_Log.CountOf("The terrain renderer's terrain data is missing: nothing is drawn."),
              2)
        << m_Log.Dump();
}
} // namespace
