// Terrains drawn on Mesa through their patch renderers by a camera of the real render loop: a
// flight low over two by two terrains shows no background through cracks between levels or
// terrains; distant patches draw the base map, near ones the layers, both in the layer's colour;
// and the patch meshes follow the level of detail frame by frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/PatchIndexStrip.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;

namespace
{
const int kWidth = 96;
const int kHeight = 64;
// Magenta, far from the layer's orange-brown, so a pixel the terrain leaves open cannot pass for
// one it covers.
const float kBackground[4] = {1.0f, 0.0f, 1.0f, 1.0f};
// Written as 200, 120 and 40 over 255 so that CountPixels gets those exact byte values back when
// it multiplies by 255 and rounds.
const float kLayerColor[4] = {200 / 255.0f, 120 / 255.0f, 40 / 255.0f, 1.0f};
const float kTerrainSize = 128.0f;
const float kTerrainHeight = 30.0f;
const float kDegrees = 3.1415927f / 180.0f;

// Heights by world position, so that terrains side by side agree along their shared borders.
float TerrainHeightAt(float x, float z)
{
    // The waves add at most 0.2 either way, so the result stays between 0.1 and 0.5. Times
    // kTerrainHeight that is 3 to 15 units, below the cameras at 24 and 40.
    return 0.3f + 0.15f * std::sin(0.05f * x) * std::cos(0.043f * z) + 0.05f * std::sin(0.21f * x + 0.13f * z);
}

// Holds the scene, the terrains and their renderers for one test. A test makes terrains, puts
// renderers on them, and then either calls DrawFrame or runs SelectLod and the later steps itself
// when it needs an exact eye position and error scale. The frame is read back from the harness,
// while patch states, meshes and counters are read from the renderer.
class TerrainFrameTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        // Stops here when there is no harness, before the scene starts; TearDown makes the same
        // test before it stops the scene.
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.builtinShaders = true;
        options.moreClasses = {&ProvideMeshClasses, &ProvideInputClasses, &ProvideDynamicsClasses,
                               &ProvideTerrainClasses};
        options.moreAssetClasses = {ClassID::Mesh};
        options.managerSlots = {kRenderSettingsSlot};
        m_Frame.Start(*s_Harness, kWidth, kHeight, options);
        // White ambient light: lit materials show their texture's own colour.
        RenderSettings* settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        // The settings object has to sit in its manager slot, which the options above asked for,
        // before frames are drawn with its ambient light.
        GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
        settings->SetAmbientLight(ColorRGBAf(1, 1, 1, 1));
        settings->AwakeAfterLoad(0);
        m_LayerTexture = m_Frame.MakeSolidTexture(kLayerColor);
    }
    void TearDown() override
    {
        // Renderers go first, while the terrain data they refer to still exists, and the scene
        // stops last.
        m_Renderers.clear();
        for (TerrainData* data : m_Terrains)
            DeleteObject(data);
        m_Terrains.clear();
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    // A 129² terrain with one layer of the flat colour, whose heights continue those of its
    // neighbours at world offset (x0, z0); `layers` 0 leaves it without layers.
    TerrainData& MakeTerrain(float x0, float z0, int layers = 1)
    {
        // The 129 samples span 128 units, so samples lie one unit apart and sample (x, y) stands
        // at world (x0 + x, z0 + y). Sample 128 of a terrain at offset 0 and sample 0 of its
        // neighbour at offset 128 both evaluate the height at 128, so the shared border agrees
        // exactly.
        TerrainData* data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
        data->ResetToDefaults();
        Heightmap& heightmap = data->m_Heightmap;
        heightmap.SetResolution(129);
        heightmap.SetSize(Vector3f(kTerrainSize, kTerrainHeight, kTerrainSize));
        std::vector<float> values(129 * 129);
        for (int y = 0; y < 129; ++y)
            for (int x = 0; x < 129; ++x)
                values[y * 129 + x] = TerrainHeightAt(x0 + x, z0 + y);
        heightmap.SetHeights(0, 0, 129, 129, values.data(), false);
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(m_LayerTexture);
        layer.tileSize = Vector2f(8, 8);
        data->m_SplatDatabase.SetBaseMapResolution(64);
        // Repeats the one layer, so five layers all share a texture and tile size, and a count of
        // 0 gives an empty list.
        data->m_SplatDatabase.SetSplatPrototypes(std::vector<SplatPrototype>(layers, layer));
        data->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        // The fixture deletes what is in this list at TearDown. A test that deletes a terrain
        // itself must take it out first.
        m_Terrains.push_back(data);
        return *data;
    }

    TerrainRenderer& MakeRenderer(TerrainData& data, const Vector3f& position)
    {
        // Each renderer has its own allocation, so the returned reference stays valid when the
        // vector grows.
        m_Renderers.emplace_back(new TerrainRenderer(PPtr<TerrainData>(&data), position, -1));
        return *m_Renderers.back();
    }

    Camera& MakeCamera()
    {
        Camera& camera = m_Frame.MakeCamera("Camera");
        camera.SetFieldOfView(60.0f);
        camera.SetNearClipPlane(0.3f);
        camera.SetFarClipPlane(1000.0f);
        camera.SetClearFlags(kCameraClearSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(kBackground[0], kBackground[1], kBackground[2], kBackground[3]));
        return camera;
    }

    // A camera 40 above the middle of the first terrain, looking straight down on it.
    Camera& MakeCameraLookingDown()
    {
        // The view stays inside the terrain: with 60 degrees taken as the vertical angle, it
        // reaches 40 · tan 30° ≈ 23 units up and down at height 0, and 1.5 times that, about 35,
        // to the sides, while the border is 64 away. Every pixel can therefore be expected to show
        // terrain.
        Camera& camera = MakeCamera();
        Transform& transform = *camera.QueryComponent<Transform>();
        transform.SetPosition(Vector3f(64, 40, 64));
        transform.SetRotation(QuaternionFromEuler(Vector3f(90.0f * kDegrees, 0.0f, 0.0f)));
        return camera;
    }

    // The three steps on every renderer in the order a neighbourhood needs, then the frame.
    void DrawFrame(Camera& camera, int finestLevel, float pixelError, float basemapDistance)
    {
        // Each step finishes on all renderers before the next begins, because patches along a
        // shared border depend on the levels chosen in the neighbouring terrain. Running all three
        // steps on one renderer at a time would let it read a neighbour's choice from the frame
        // before.
        for (auto& renderer : m_Renderers)
            renderer->RenderStep1(&camera, finestLevel, pixelError, basemapDistance);
        for (auto& renderer : m_Renderers)
            renderer->RenderStep2();
        for (auto& renderer : m_Renderers)
            renderer->RenderStep3(&camera, 0, false);
        m_Frame.RenderFrame();
    }

    // Counts pixels whose red, green and blue each lie within the tolerance of the colour; alpha
    // is ignored. With tolerance 3 the layer's red of 200 matches 197 to 203.
    static int CountPixels(const std::vector<uint8_t>& frame, const float color[4], int tolerance)
    {
        int count = 0;
        for (size_t p = 0; p + 3 < frame.size(); p += 4)
        {
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && std::abs(frame[p + c] - static_cast<int>(std::lround(color[c] * 255))) <= tolerance;
            count += same ? 1 : 0;
        }
        return count;
    }

    CameraFrameScene m_Frame;
    Texture2D* m_LayerTexture = nullptr;
    // Terrain data the fixture deletes at TearDown.
    std::vector<TerrainData*> m_Terrains;
    std::vector<std::unique_ptr<TerrainRenderer>> m_Renderers;
};

TEST_F(TerrainFrameTest, AFlightOverFourTerrainsShowsNoCrackAndTheLevelsFollowTheCamera)
{
    TerrainRenderer* grid[2][2];
    for (int gz = 0; gz < 2; ++gz)
        for (int gx = 0; gx < 2; ++gx)
        {
            const Vector3f position(kTerrainSize * gx, 0.0f, kTerrainSize * gz);
            grid[gx][gz] = &MakeRenderer(MakeTerrain(position.x, position.z), position);
        }
    // A second pass, since neighbours can be linked only once all four renderers exist. The
    // arguments are the neighbours toward −x, +z, +x and −z, with null at the outer border:
    // grid[0][0] gets null, grid[0][1], grid[1][0], null.
    for (int gz = 0; gz < 2; ++gz)
        for (int gx = 0; gx < 2; ++gx)
            grid[gx][gz]->SetNeighbors(gx > 0 ? grid[gx - 1][gz] : nullptr, gz < 1 ? grid[gx][gz + 1] : nullptr,
                                       gx < 1 ? grid[gx + 1][gz] : nullptr, gz > 0 ? grid[gx][gz - 1] : nullptr);
    Camera& camera = MakeCamera();
    Transform& transform = *camera.QueryComponent<Transform>();
    // Along the border between the two rows of terrains, heading +x and looking down steeply.
    transform.SetRotation(QuaternionFromEuler(Vector3f(65.0f * kDegrees, 90.0f * kDegrees, 0.0f)));

    // Distinct selections of drawn patches seen during the flight, one list per frame.
    std::set<std::vector<int>> choices;
    int framesWithSeveralLevels = 0;
    std::string lastLevels;
    for (int frame = 0; frame < 60; ++frame)
    {
        SCOPED_TRACE(frame);
        // x runs from 20 to 214.7 over the 60 frames. The upper edge of the view looks 35 degrees
        // below the horizon, so in the last frame it meets height 0 about 34 units ahead, near x =
        // 249 and still short of the terrains' end at 256. A background pixel can therefore only
        // come from a crack.
        transform.SetPosition(Vector3f(20.0f + frame * 3.3f, 24.0f, kTerrainSize + 2.0f));
        // Half a pixel on this small frame: patches of several levels are in view at once.
        DrawFrame(camera, 0, 0.5f, 1000.0f);
        const std::vector<uint8_t> pixels = s_Harness->ReadFrame();
        // A single background pixel ends the test, as later frames would likely repeat the
        // failure.
        ASSERT_EQ(CountPixels(pixels, kBackground, 8), 0) << m_Frame.LogDump();
        // The layer's colour shows (it is unlit) over the whole frame.
        EXPECT_EQ(CountPixels(pixels, kLayerColor, 3), kWidth * kHeight);

        std::vector<int> drawn;
        std::set<int> levels;
        for (auto& renderer : m_Renderers)
        {
            for (const TerrainPatch& patch : renderer->GetPatches())
            {
                if (patch.state != TerrainRenderer::kDrawn)
                    continue;
                drawn.push_back(renderer->GetPatchIndex(patch.x, patch.y, patch.level));
                levels.insert(patch.level);
                EXPECT_NE(patch.mesh, nullptr);
            }
            // Separates the renderers: without it, the same patch index drawn by one terrain or by
            // the next could give equal lists.
            drawn.push_back(-1);
        }
        choices.insert(drawn);
        framesWithSeveralLevels += levels.size() >= 2 ? 1 : 0;
        lastLevels.clear();
        for (int level : levels)
            lastLevels += std::to_string(level) + " ";
    }
    // These two guard the crack check itself. A flight at one unchanging level would show no
    // cracks without ever having stitched patches of different levels together.
    EXPECT_GE(choices.size(), 5u) << "the level of detail hardly changed during the flight";
    EXPECT_GE(framesWithSeveralLevels, 50) << "levels drawn in the last frame: " << lastLevels;
}

TEST_F(TerrainFrameTest, BeyondTheBaseMapDistancePatchesDrawTheBaseMapInTheLayersColour)
{
    TerrainData& data = MakeTerrain(0, 0);
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(0, 0, 0));
    Camera& camera = MakeCameraLookingDown();
    // Everything near, then everything beyond the distance.
    for (float distance : {1000.0f, 0.0f})
    {
        // At 1000 every patch in view is near and draws layers; at 0 none is, and each draws the
        // base map. The picture must be the same either way.
        SCOPED_TRACE(distance);
        DrawFrame(camera, 0, 4.0f, distance);
        const std::vector<uint8_t> pixels = s_Harness->ReadFrame();
        EXPECT_EQ(CountPixels(pixels, kLayerColor, 3), kWidth * kHeight) << m_Frame.LogDump();
        int drawn = 0;
        for (const TerrainPatch& patch : renderer.GetPatches())
        {
            if (patch.state == TerrainRenderer::kDrawn)
            {
                ++drawn;
                EXPECT_EQ(patch.isNear, distance > 0.0f);
            }
        }
        // One layer pass, or the base map, per drawn patch.
        EXPECT_EQ(renderer.GetQueuedRendererCount(), drawn);
    }
}

TEST_F(TerrainFrameTest, SplatMaterialsWeighFourLayersAPass)
{
    TerrainData& empty = MakeTerrain(0, 0, 0);
    SplatMaterials none{PPtr<TerrainData>(&empty)};
    // Starts at a value no valid result has, so the check shows that the call wrote it.
    int count = -1;
    Material** materials = none.GetSplatMaterials(count);
    // A terrain without layers still gets one material, with no control texture, so it can be
    // drawn.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(materials[0]->GetTexture(FastPropertyName("_Control")), nullptr);
    EXPECT_EQ(materials[0]->GetTag("SplatCount", false, ""), "4");

    TerrainData& five = MakeTerrain(0, 0, 5);
    SplatMaterials splats{PPtr<TerrainData>(&five)};
    materials = splats.GetSplatMaterials(count);
    // Four layers fit a pass, so five need two: layers 0 to 3 in the first and layer 4 alone in
    // the second.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(materials[0]->GetShader()->GetName(), std::string("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"));
    EXPECT_EQ(materials[1]->GetShader()->GetName(), std::string("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"));
    // One queue later, so the add pass is drawn over the first pass.
    EXPECT_EQ(materials[1]->GetRenderQueue(), materials[0]->GetRenderQueue() + 1);
    EXPECT_EQ(materials[0]->GetTexture(FastPropertyName("_Control")), five.m_SplatDatabase.GetAlphamapTexture(0));
    EXPECT_EQ(materials[1]->GetTexture(FastPropertyName("_Control")), five.m_SplatDatabase.GetAlphamapTexture(1));
    // The fifth layer takes the first slot of the second pass, and the next slot stays empty as
    // there is no sixth.
    EXPECT_EQ(materials[1]->GetTexture(FastPropertyName("_Splat0")), m_LayerTexture);
    EXPECT_EQ(materials[1]->GetTexture(FastPropertyName("_Splat1")), nullptr);
    // 128 units of terrain over tiles of 8.
    EXPECT_EQ(materials[0]->GetTextureScale(FastPropertyName("_Splat3")).x, 16.0f);
    EXPECT_EQ(materials[0]->GetHideFlags(), kHideAndDontSaveFlags);

    Material* basemap = splats.GetBasemapMaterial();
    ASSERT_NE(basemap, nullptr);
    EXPECT_EQ(basemap->GetShader()->GetName(), std::string("Diffuse"));
    EXPECT_EQ(basemap->GetTexture(FastPropertyName("_MainTex")), five.m_SplatDatabase.GetBasemap());
    // A second request returns the same material instead of making another.
    EXPECT_EQ(splats.GetBasemapMaterial(), basemap);
    // The ID is taken before Cleanup, because the pointer must not be used once the material is
    // gone; looking up the ID then shows that it was destroyed.
    const int32_t first = materials[0]->GetInstanceID();
    splats.Cleanup();
    EXPECT_EQ(FindObjectByInstanceID(first), nullptr);
}

TEST_F(TerrainFrameTest, MeshesExistExactlyForDrawnPatchesAndHoldTheSamplesOfTheirLevel)
{
    TerrainData& data = MakeTerrain(0, 0);
    Heightmap& heightmap = data.m_Heightmap;
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(0, 0, 0));
    Camera& camera = MakeCamera();
    // Draws what the last SelectLod chose. Calling SelectLod directly sets the eye, error scale
    // and finest level without depending on where the camera stands.
    auto step3 = [&]() {
        renderer.RenderStep3(&camera, 0, false);
        m_Frame.RenderFrame();
    };
    const Vector3f far(5000, 0, 5000);
    const Vector3f corner(1, 10, 1);

    // The root alone.
    renderer.SelectLod(far, 1.0f, 0, 100.0f);
    step3();
    // A reference to the renderer's own patch record, so the checks further down see its mesh go
    // and come back. Level 3 is the root: 128 quads a side are 8 patches of 16 at level 0, then 4,
    // 2 and 1.
    const TerrainPatch& root = renderer.GetPatch(0, 0, 3);
    ASSERT_NE(root.mesh, nullptr);
    const int32_t rootMesh = root.mesh->GetInstanceID();
    EXPECT_EQ(root.mesh->GetHideFlags(), 4);
    ASSERT_EQ(root.mesh->GetVertexCount(), 289);
    // Vertex i * 17 + j lies i steps along x and j along z, and a root step is 8 samples. For i =
    // 4 and j = 8 that is vertex 76, at x = 32 and z = 64, with the height of sample (32, 64) and
    // a u of 32 / 128 = 0.25.
    for (int i = 0; i < 17; i += 4)
        for (int j = 0; j < 17; j += 4)
        {
            const Vector3f v = root.mesh->GetVertices()[i * 17 + j];
            EXPECT_EQ(v.x, 8.0f * i);
            EXPECT_EQ(v.z, 8.0f * j);
            EXPECT_FLOAT_EQ(v.y, heightmap.GetHeight(8 * i, 8 * j));
            EXPECT_FLOAT_EQ(root.mesh->GetUV()[i * 17 + j].x, 8.0f * i / 128.0f);
        }
    unsigned stripLength = 0;
    // Mask 15 stitches no edge, which fits a root with no neighbours.
    GetPatchIndexStrip(15, stripLength);
    EXPECT_EQ(root.mesh->GetSubMeshData(0).indexCount, stripLength);
    EXPECT_TRUE(root.mesh->GetSubMeshData(0).isTriStrip);

    // Split down to level 2 around the corner: the root's mesh goes, its children get theirs.
    renderer.SelectLod(corner, 1.0e6f, 2, 100.0f);
    step3();
    EXPECT_EQ(root.mesh, nullptr);
    EXPECT_EQ(FindObjectByInstanceID(rootMesh), nullptr);
    for (int c = 0; c < 4; ++c)
    {
        // The bits of c give the child's x and y: (0, 0), (1, 0), (0, 1), (1, 1). Level 2 steps 4
        // units, so the last vertex lies at x = 64 for the left children and 128 for the right
        // ones.
        const TerrainPatch& child = renderer.GetPatch(c & 1, c >> 1, 2);
        ASSERT_NE(child.mesh, nullptr);
        EXPECT_EQ(child.mesh->GetVertices()[16 * 17 + 16].x, 4.0f * (16 * (c & 1) + 16));
    }
    // And back: the children's meshes go.
    renderer.SelectLod(far, 1.0f, 0, 100.0f);
    step3();
    EXPECT_NE(root.mesh, nullptr);
    int meshes = 0;
    for (const TerrainPatch& patch : renderer.GetPatches())
        meshes += patch.mesh != nullptr ? 1 : 0;
    // Only the root's mesh is left, so none of the children kept theirs.
    EXPECT_EQ(meshes, 1);
}

TEST_F(TerrainFrameTest, DelayedHeightsStayAtTheFinestLevelAndRefreshEachFrameUntilTheErrorsReload)
{
    TerrainData& data = MakeTerrain(0, 0);
    Heightmap& heightmap = data.m_Heightmap;
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(0, 0, 0));
    Camera& camera = MakeCamera();
    const Vector3f far(5000, 0, 5000);
    // The eye is so far off that the root alone is drawn when no edit is pending, so a finer patch
    // appearing below is due to the delayed heights.
    auto frame = [&]() {
        renderer.SelectLod(far, 1.0f, 0, 100.0f);
        renderer.RenderStep2();
        renderer.RenderStep3(&camera, 0, false);
        m_Frame.RenderFrame();
    };
    frame();
    ASSERT_EQ(renderer.GetPatch(0, 0, 3).state, TerrainRenderer::kDrawn);

    // A brush inside level-0 patch (2, 2) with the level-of-detail update delayed.
    std::vector<float> brush(4 * 4, 0.9f);
    // Samples 36 to 39 lie strictly inside the patch, which covers 32 to 48, so no neighbour
    // shares an edited sample.
    heightmap.SetHeights(36, 36, 4, 4, brush.data(), true);
    renderer.ReloadPrecomputedError();
    frame();
    const TerrainPatch& edited = renderer.GetPatch(2, 2, 0);
    ASSERT_EQ(edited.state, TerrainRenderer::kDrawn);
    ASSERT_NE(edited.mesh, nullptr);
    // Taken after the patch already has its mesh, so the count below covers refills in the loop
    // and not the first fill.
    const uint64_t refills = renderer.GetVertexRefillCount();
    for (int f = 0; f < 3; ++f)
    {
        // A different height each frame, 0.2, 0.4 and 0.6, or 6, 12 and 18 units, so a vertex left
        // from the frame before fails the check.
        brush.assign(16, 0.2f + 0.2f * f);
        heightmap.SetHeights(36, 36, 4, 4, brush.data(), true);
        frame();
        EXPECT_EQ(renderer.GetPatch(2, 2, 0).state, TerrainRenderer::kDrawn);
        // Sample (38, 38) is vertex (6, 6) of the level-0 patch (2, 2): this frame's height.
        EXPECT_NEAR(edited.mesh->GetVertices()[6 * 17 + 6].y, (0.2f + 0.2f * f) * kTerrainHeight, 0.01f);
    }
    // At least three more refills, one for each frame of the loop.
    EXPECT_GT(renderer.GetVertexRefillCount(), refills + 2);

    std::vector<int> recomputed;
    // Ends the delayed state: the errors are worked out for the edited patches and then read by
    // the renderer. The next frame may still refill while it goes back to the root; the two after
    // it must not.
    heightmap.RecomputeInvalidPatches(recomputed);
    renderer.ReloadPrecomputedError();
    frame();
    const uint64_t settled = renderer.GetVertexRefillCount();
    frame();
    frame();
    EXPECT_EQ(renderer.GetVertexRefillCount(), settled);
    EXPECT_EQ(renderer.GetPatch(0, 0, 3).state, TerrainRenderer::kDrawn);
}

// Heights written at once reach the next frame: exactly the drawn patches the brush touched refill
// their vertices (and bounds), at the coarsest and at the finest level; a frame without an edit
// refills nothing.
TEST_F(TerrainFrameTest, ImmediateHeightsRefillExactlyTheDrawnPatchesTheyTouchOnTheNextFrame)
{
    TerrainData& data = MakeTerrain(0, 0);
    Heightmap& heightmap = data.m_Heightmap;
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(0, 0, 0));
    Camera& camera = MakeCamera();
    // The same brush is seen once through the coarsest patch and once through the finest. Sample
    // 40 is vertex 5 of the root, which steps 8 samples, and vertex 8 of level-0 patch (2, 2),
    // which starts at sample 32.
    struct Case
    {
        const char* name;
        Vector3f eye;
        float errorScale;
        int x, y, level; // the drawn patch the brush lies in
        int vertex;      // its vertex at sample (40, 40)
    };
    const Case cases[] = {{"root", Vector3f(5000, 0, 5000), 1.0f, 0, 0, 3, 5 * 17 + 5},
                          {"finest", Vector3f(40, 10, 40), 1.0e6f, 2, 2, 0, 8 * 17 + 8}};
    float value = 0.1f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto frame = [&]() {
            renderer.SelectLod(c.eye, c.errorScale, 0, 100.0f);
            renderer.RenderStep2();
            renderer.RenderStep3(&camera, 0, false);
            m_Frame.RenderFrame();
        };
        // The first frames bring in the meshes for this case's level, which differ from those of
        // the case before. The count is read only after that, so it shows refills caused by the
        // brush alone.
        frame();
        frame();
        const TerrainPatch& patch = renderer.GetPatch(c.x, c.y, c.level);
        ASSERT_EQ(patch.state, TerrainRenderer::kDrawn);
        ASSERT_NE(patch.mesh, nullptr);
        const uint64_t before = renderer.GetVertexRefillCount();
        frame();
        EXPECT_EQ(renderer.GetVertexRefillCount(), before);

        // Gives 0.4 and then 0.7, so the second case does not write heights the first one left
        // behind.
        value += 0.3f;
        std::vector<float> brush(8 * 8, value);
        // Samples 36 to 43 include 40, the one sample along each axis that is also a root vertex,
        // and reach no border of the level-0 patch.
        heightmap.SetHeights(36, 36, 8, 8, brush.data(), false);
        renderer.ReloadPrecomputedError();
        renderer.ReloadBounds();
        renderer.SelectLod(c.eye, c.errorScale, 0, 100.0f);
        renderer.RenderStep2();
        // The patch must still be selected after the edit; otherwise the refill counted below
        // would belong to another patch.
        ASSERT_EQ(patch.state, TerrainRenderer::kDrawn);
        renderer.RenderStep3(&camera, 0, false);
        m_Frame.RenderFrame();
        // One refill in all: in the finest case, the other drawn patches keep their vertices.
        EXPECT_EQ(renderer.GetVertexRefillCount(), before + 1);
        EXPECT_NEAR(patch.mesh->GetVertices()[c.vertex].y, value * kTerrainHeight, 0.01f);
        EXPECT_NEAR(patch.mesh->GetBounds().GetMax().y, heightmap.GetPatchBounds(c.x, c.y, c.level).GetMax().y, 1e-4f);
        // The edit is used up by one frame and does not refill again.
        frame();
        EXPECT_EQ(renderer.GetVertexRefillCount(), before + 1);
    }
}
} // namespace

namespace
{
TEST_F(TerrainFrameTest, WhenItsDataGoesTheRendererFreesItsMeshesDrawsNothingAndSaysSoOnce)
{
    TerrainData& data = MakeTerrain(0, 0);
    TerrainRenderer& renderer = MakeRenderer(data, Vector3f(0, 0, 0));
    Camera& camera = MakeCameraLookingDown();
    DrawFrame(camera, 0, 1.0f, 1000.0f);
    // Something must have been drawn first, or the empty frames below would prove nothing.
    ASSERT_GT(renderer.GetQueuedRendererCount(), 0);

    // Takes the terrain off the fixture's list before deleting it, so TearDown does not delete it
    // a second time. The renderer stays alive with a reference to data that is gone.
    m_Terrains.clear();
    DeleteObject(&data);
    for (int frame = 0; frame < 3; ++frame)
    {
        DrawFrame(camera, 0, 1.0f, 1000.0f);
        EXPECT_EQ(renderer.GetQueuedRendererCount(), 0);
        EXPECT_EQ(CountPixels(s_Harness->ReadFrame(), kBackground, 8), kWidth * kHeight);
    }
    for (const TerrainPatch& patch : renderer.GetPatches())
        EXPECT_EQ(patch.mesh, nullptr);
    const std::string log = m_Frame.LogDump();
    const std::string message = "The terrain renderer's terrain data is missing: nothing is drawn.";
    // First and last occurrence at the same place means at most one message over the three frames.
    // Both searches also agree when there is none, so the next check is needed to show that it was
    // logged.
    EXPECT_EQ(log.find(message), log.rfind(message)) << log;
    EXPECT_NE(log.find(message), std::string::npos) << log;
}
} // namespace
