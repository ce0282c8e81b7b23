/*
 * Checks how a DetailRenderer turns a terrain's detail layers into patch meshes for a camera, and
 * when it keeps, rebuilds or forgets them. The rendering tests fill layers through the fixture,
 * place a camera, call Render and then read the camera's list of intermediate renderers, the patch
 * cache of a render mode, or both. A cache maps a patch number, x + y * patches per row, to its
 * entry, so a key has meaning only for one grid width. The camera's list is emptied between
 * renders so that a count covers a single one.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Tests/Terrain/TreeGrassTestSupport.h"

using namespace treegrasstest;

namespace
{
// The terrain is 128 × 30 × 96 with 4 × 4 patches: a patch is 32 wide along x, 24 along z.
class DetailRendererTest : public TreeGrassTest
{
protected:
    // One prototype per render mode; every sample of the listed modes' layers gets 1.
    TerrainData& MakeGrassTerrain(std::initializer_list<int> filledModes)
    {
        TerrainData& data = MakeTerrainData();
        Texture2D& texture = MakeTexture(4, ColorRGBA32(255, 255, 255, 255));
        std::vector<DetailPrototype> prototypes(3);
        for (int mode = 0; mode < 3; ++mode)
        {
            // Prototype index and render mode are the same number, so the layer index given to
            // SetLayer below also picks the mode.
            prototypes[mode].prototypeTexture = &texture;
            prototypes[mode].renderMode = mode;
        }
        DetailDatabase& details = data.m_DetailDatabase;
        // 32 samples a side in patches of 8 give the 4 × 4 patches. The resolution comes first
        // because the 32 × 32 blocks written below must fit the grid.
        details.SetDetailResolution(32, 8);
        details.SetDetailPrototypes(prototypes);
        for (int mode : filledModes)
            details.SetLayer(0, 0, 32, 32, mode, std::vector<int>(32 * 32, 1).data());
        return data;
    }
    // Looking straight down from high above the point.
    Camera& MakeCameraAbove(float x, float z)
    {
        GameObject& object = MakeGameObject("camera", Vector3f(x, 200.0f, z),
                                            AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f));
        Camera& camera = Add<Camera>(object);
        // The camera hangs 200 above y = 0, so the far plane must lie well beyond that or the
        // ground would be clipped away.
        camera.SetFarClipPlane(1000.0f);
        object.Activate();
        return camera;
    }
    // The meshes the camera was handed, then its list emptied.
    std::vector<const IntermediateRenderer*> TakeDraws(Camera& camera)
    {
        std::vector<const IntermediateRenderer*> draws;
        for (BaseRenderer* renderer : camera.GetIntermediateRenderers())
            draws.push_back(static_cast<const IntermediateRenderer*>(renderer));
        m_Drawn = draws.size();
        return draws;
    }
    size_t Drawn(Camera& camera)
    {
        // The size is read before the list is emptied; a second call without a render in between
        // gives 0.
        const size_t count = camera.GetIntermediateRenderers().size();
        camera.ClearIntermediateRenderers();
        return count;
    }
    size_t m_Drawn = 0;
};

TEST_F(DetailRendererTest, ModesDrawWithTheirBuiltInShaders)
{
    // No layer is filled and Render is not called: the materials must be there regardless.
    TerrainData& data = MakeGrassTerrain({});
    DetailRenderer renderer(&data, Vector3f(0, 0, 0), 3);
    const char* names[3] = {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
                            "Hidden/TerrainEngine/Details/Vertexlit", "Hidden/TerrainEngine/Details/WavingDoublePass"};
    for (int mode = 0; mode < 3; ++mode)
    {
        Material* material = renderer.GetMaterial(mode);
        ASSERT_NE(nullptr, material);
        EXPECT_EQ(m_Mapper->FindShader(names[mode]), material->GetShader());
        EXPECT_TRUE(material->GetShader()->IsSupported()) << names[mode] << m_Log.Dump();
        EXPECT_FLOAT_EQ(0.375f, material->GetFloat(FastPropertyName("_Cutoff")));
        EXPECT_EQ(13, material->GetHideFlags());
    }
    EXPECT_EQ(3, renderer.GetLightmapIndex());
    // -1 reads back as 255, its value in an unsigned byte.
    renderer.SetLightmapIndex(-1);
    EXPECT_EQ(255, renderer.GetLightmapIndex());
}

TEST_F(DetailRendererTest, PatchesInRangeAreDrawnOnceAndKeptWhileInRange)
{
    TerrainData& data = MakeGrassTerrain({2});
    DetailRenderer renderer(&data, Vector3f(0, 0, 0), -1);
    // Above patch (1, 1); a view distance of 40 reaches 3 patches each way.
    Camera& camera = MakeCameraAbove(48.0f, 36.0f);
    renderer.Render(camera, 300.0f, 4, 1.0f);
    // This refers to the renderer's own map, so the checks after later renders see its new content
    // without fetching it again.
    const std::map<int, DetailPatchEntry>& cache = renderer.GetPatchCache(2);
    EXPECT_EQ(16u, cache.size());
    const size_t drawn = camera.GetIntermediateRenderers().size();
    EXPECT_GT(drawn, 0u);
    for (BaseRenderer* draw : camera.GetIntermediateRenderers())
    {
        EXPECT_EQ(4, draw->GetLayer());
        EXPECT_EQ(255, draw->GetLightmapIndex());
        EXPECT_EQ(renderer.GetMaterial(2), static_cast<Material*>(draw->GetMaterial(0)));
    }
    camera.ClearIntermediateRenderers();
    // The ID is kept instead of the pointer because the next render destroys the mesh: looking up
    // a dead ID gives null, while a dead pointer could not be examined.
    const int32_t mesh = cache.at(0).mesh->GetInstanceID();

    // A camera far off the terrain's corner visits only the nearest patches: the rest lose their
    // meshes at the end of that render.
    camera.GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(400.0f, 200.0f, 300.0f));
    // The camera is past the terrain's far corner (128, 96), so with a view distance of 1 the
    // visit centres on the closest patch, (3, 3). Its key 3 + 3 * 4 = 15 survives, while patch 0
    // at the opposite corner goes.
    renderer.Render(camera, 1.0f, 4, 1.0f);
    camera.ClearIntermediateRenderers();
    EXPECT_EQ(0u, cache.count(0));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(mesh));
    EXPECT_EQ(1u, cache.count(3 + 3 * 4));

    // Back again: rebuilt, the same shape.
    camera.GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(48.0f, 200.0f, 36.0f));
    renderer.Render(camera, 300.0f, 4, 1.0f);
    EXPECT_EQ(drawn, Drawn(camera));
    ASSERT_EQ(1u, cache.count(0));
    EXPECT_NE(nullptr, cache.at(0).mesh);
    EXPECT_EQ(3, renderer.GetFrameCounter());
}

// A new detail resolution numbers the patches anew: nothing cached for the old grid stands in
// for a patch of the new one, and the new patches are built from their own samples.
TEST_F(DetailRendererTest, ANewDetailResolutionDropsThePatchesCachedForTheOldGrid)
{
    TerrainData& data = MakeGrassTerrain({2});
    DetailRenderer renderer(&data, Vector3f(0, 0, 0), -1);
    Camera& camera = MakeCameraAbove(48.0f, 36.0f);
    renderer.Render(camera, 300.0f, 0, 1.0f);
    camera.ClearIntermediateRenderers();
    const std::map<int, DetailPatchEntry>& cache = renderer.GetPatchCache(2);
    ASSERT_EQ(16u, cache.size());

    // 8 × 8 patches of 8 samples, filled anew.
    DetailDatabase& details = data.m_DetailDatabase;
    // 64 samples in patches of 8 make 8 patches a row, so keys change meaning: 5 was patch (1, 1)
    // with 4 a row and is (5, 0) now.
    ASSERT_TRUE(details.SetDetailResolution(64, 8));
    details.SetLayer(0, 0, 64, 64, 2, std::vector<int>(64 * 64, 1).data());
    renderer.Render(camera, 300.0f, 0, 1.0f);
    camera.ClearIntermediateRenderers();
    EXPECT_EQ(64u, cache.size());
    // Each entry's own coordinates must give back its key. A leftover patch (1, 1) under the old
    // key 5 would give 1 + 1 * 8 = 9.
    for (const auto& entry : cache)
        EXPECT_EQ(entry.first, entry.second.x + entry.second.y * 8) << entry.first;
}

TEST_F(DetailRendererTest, ViewDistanceZeroDrawsOnlyThePatchesHoldingTheCamera)
{
    TerrainData& data = MakeGrassTerrain({2});
    DetailRenderer renderer(&data, Vector3f(10, -5, 20), 0);
    // Relative to the terrain's position this is (48, 36), the middle of patch (1, 1): 48 / 32 and
    // 36 / 24 are both 1.5.
    Camera& camera = MakeCameraAbove(58.0f, 56.0f);
    renderer.Render(camera, 0.0f, 0, 1.0f);
    // From 200 up the camera is outside the patches' boxes, so at distance 0 nothing is drawn,
    // though the visited patches are still built and cached.
    EXPECT_EQ(0u, Drawn(camera));
    // The camera's patch (1, 1) and one ring around it were visited.
    EXPECT_EQ(9u, renderer.GetPatchCache(2).size());

    // Inside the box of patch (1, 1)'s mesh, looking down.
    const DetailPatchEntry& entry = renderer.GetPatchCache(2).at(1 + 1 * 4);
    ASSERT_NE(nullptr, entry.mesh);
    // The mesh's bounds are relative to the terrain, so the terrain's position is added to reach
    // world space.
    const Vector3f inside = entry.mesh->GetBounds().m_Center + Vector3f(10, -5, 20);
    camera.GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(inside);
    renderer.Render(camera, 0.0f, 0, 1.0f);
    const std::vector<BaseRenderer*>& draws = camera.GetIntermediateRenderers();
    ASSERT_EQ(1u, draws.size());
    AABB bounds;
    draws[0]->GetWorldAABB(bounds);
    EXPECT_NEAR(inside.x, bounds.m_Center.x, 1e-3f);
    EXPECT_NEAR(inside.z, bounds.m_Center.z, 1e-3f);
    camera.ClearIntermediateRenderers();
}

TEST_F(DetailRendererTest, APatchOfOneModeKeepsEmptyEntriesForTheOthers)
{
    TerrainData& data = MakeGrassTerrain({1});
    DetailRenderer renderer(&data, Vector3f(0, 0, 0), 0);
    Camera& camera = MakeCameraAbove(16.0f, 12.0f);
    renderer.Render(camera, 300.0f, 0, 1.0f);
    EXPECT_GT(Drawn(camera), 0u);
    for (int mode : {0, 2})
    {
        ASSERT_EQ(16u, renderer.GetPatchCache(mode).size());
        for (const auto& keyAndEntry : renderer.GetPatchCache(mode))
        {
            EXPECT_EQ(nullptr, keyAndEntry.second.mesh);
            // A patch without samples keeps an entry with a null mesh and the empty mark, so
            // whoever reads the cache must expect null meshes.
            EXPECT_EQ(1, keyAndEntry.second.empty);
            EXPECT_EQ(0, keyAndEntry.second.visible);
        }
    }
    for (const auto& keyAndEntry : renderer.GetPatchCache(1))
        EXPECT_NE(nullptr, keyAndEntry.second.mesh);

    // Reloading forgets everything; dirty patches only themselves.
    data.m_DetailDatabase.m_Patches[5].dirty = true;
    // The index into m_Patches is also the cache key: marking patch 5 dirty removes key 5 and
    // leaves 16 - 1 = 15 entries.
    renderer.ReloadDirtyDetails();
    EXPECT_EQ(15u, renderer.GetPatchCache(1).size());
    EXPECT_EQ(0u, renderer.GetPatchCache(1).count(5));
    renderer.ReloadAllDetails();
    EXPECT_TRUE(renderer.GetPatchCache(1).empty());
}

TEST_F(DetailRendererTest, WithoutBillboardSupportBillboardsAreSkippedAndForgotten)
{
    TerrainData& data = MakeGrassTerrain({0, 2});
    DetailRenderer renderer(&data, Vector3f(0, 0, 0), 0);
    Camera& camera = MakeCameraAbove(64.0f, 48.0f);
    renderer.Render(camera, 300.0f, 0, 1.0f);
    const size_t both = Drawn(camera);
    EXPECT_EQ(16u, renderer.GetPatchCache(0).size());

    // A shader that did not parse stands for one the hardware cannot run.
    m_Log.Clear();
    Shader* broken = AddShader("Shader \"Broken\" { SubShader { Pass { Nonsense } } }", "Broken");
    ASSERT_FALSE(broken->IsSupported());
    // The swap comes after a full render, so there are 16 cached billboard patches to forget.
    renderer.GetMaterial(0)->SetShader(broken);
    renderer.Render(camera, 300.0f, 0, 1.0f);
    // Both modes cover the same samples, so each supplied half of the first render's draws; only
    // the half of mode 2 remains.
    EXPECT_EQ(both / 2, Drawn(camera));
    EXPECT_TRUE(renderer.GetPatchCache(0).empty());
    EXPECT_EQ(16u, renderer.GetPatchCache(2).size());
}

TEST_F(DetailRendererTest, WaveTimeAdvancesWithTheFrameTimeAndStrength)
{
    TerrainData& data = MakeGrassTerrain({2});
    data.m_DetailDatabase.m_WavingGrassStrength = 2.0f;
    DetailRenderer renderer(&data, Vector3f(0, 0, 0), 0);
    Camera& camera = MakeCameraAbove(64.0f, 48.0f);
    EXPECT_EQ(0.0f, renderer.GetWaveTime());
    Step(1);
    renderer.Render(camera, 300.0f, 0, 1.0f);
    camera.ClearIntermediateRenderers();
    // One render adds delta time * strength * 0.05 to a wave time starting at 0: a frame of 0.02 s
    // at strength 2 would add 0.002.
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime() * 2.0f * 0.05f, renderer.GetWaveTime());
    EXPECT_EQ(1, renderer.GetFrameCounter());

    // A terrain without detail patches draws nothing, and the frames still count.
    TerrainData& bare = MakeTerrainData("Bare");
    DetailRenderer none(&bare, Vector3f(0, 0, 0), 0);
    none.Render(camera, 300.0f, 0, 1.0f);
    none.Render(camera, 300.0f, 0, 1.0f);
    // The counter belongs to the renderer, so this one starts from 0 and counts its two renders
    // even with nothing to draw.
    EXPECT_EQ(2, none.GetFrameCounter());
    EXPECT_EQ(0u, Drawn(camera));
}
} // namespace
