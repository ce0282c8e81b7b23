/*
 * Checks how trees become meshes, billboards or nothing for a given camera, from the layout of the
 * billboard atlas to the cell tree used for culling. A typical test calls MakeForest,
 * MakeRenderer, a camera builder and Render in that order, then reads the renderer's lists and the
 * camera's intermediate renderers. The forest's database has to outlive the renderer built on it,
 * and the fixture owns one renderer at a time. Graphics capabilities are global, so SetUp saves
 * them and TearDown puts them back. Distances are measured in the ground plane, which lets many
 * tests place trees by x alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Tests/Terrain/TreeGrassTestSupport.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

using namespace treegrasstest;

namespace
{
// Pi / 180, to turn degrees into the radians used by AxisAngleToQuaternion.
const float kDegree = 0.017453292f;

// The terrain is 128 × 30 × 96 units; its trees are quads 1 unit tall and wide.
class TreeRendererTest : public TreeGrassTest
{
protected:
    void ProvideMoreClasses() override
    {
        TreeGrassTest::ProvideMoreClasses();
        ASSERT_TRUE(ProvideLightClasses());
        ASSERT_TRUE(ProvideRenderTextureClasses());
    }
    void SetUp() override
    {
        TreeGrassTest::SetUp();
        // Saved before the changes below, because the capabilities are a global that outlives the
        // test. The values set here allow the imposter atlas whatever the device reports; a test
        // that wants it off changes them again before making its renderer.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasVertexPrograms = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.maxRenderTextureSize = 2048;
        for (const DefaultShaderText& entry : GetDefaultShaderTexts())
        {
            if (std::string(entry.resourceName) == "TerrainShaders/Trees/BillboardTree.shader")
                AddShader(entry.text, entry.shaderName);
        }
        // The tree shader names this one in its tag, so both have to be registered before
        // MakeForest loads the prototypes.
        AddShader(ShaderText("Test/TreeBillboard", "", "\"RenderType\" = \"Opaque\""), "Test/TreeBillboard");
        m_TreeShader = AddShader(ShaderText("Test/Tree", "_Color (\"Color\", Color) = (1, 1, 1, 1)\n",
                                            "\"BillboardShader\" = \"Test/TreeBillboard\""),
                                 "Test/Tree");
    }
    void TearDown() override
    {
        // The renderer goes first, while the tree database and the objects it draws with still
        // exist.
        m_Renderer.reset();
        gGraphicsCaps = m_SavedCaps;
        TreeGrassTest::TearDown();
    }

    // Prototypes are loaded before the instances are checked, because SetTreeInstances clamps an
    // index to the prototypes present. The prototypes share one mesh but have a prefab and a
    // material of their own. Tests that need unchecked instances write to m_Instances afterwards.
    TerrainData& MakeForest(const std::vector<TreeInstance>& trees, int prototypes = 1)
    {
        TerrainData& data = MakeTerrainData();
        Mesh& mesh = MakeQuadMesh();
        std::vector<TreePrototype> list(prototypes);
        for (TreePrototype& prototype : list)
            prototype.prefab = &MakePrefab("tree", &mesh, {MakeMaterial(m_TreeShader)});
        data.m_TreeDatabase.SetTreePrototypes(list);
        data.m_TreeDatabase.m_Instances = trees;
        data.m_TreeDatabase.SetTreeInstances();
        return data;
    }
    TreeRenderer& MakeRenderer(TerrainData& data, int lightmapIndex = -1)
    {
        // The new renderer is constructed before reset destroys the old one, so a test that must
        // not have two alive at once calls m_Renderer.reset() first.
        m_Renderer.reset(new TreeRenderer(data.m_TreeDatabase, Vector3f(0, 0, 0), lightmapIndex));
        return *m_Renderer;
    }
    // A tree at world (x, z) of the 128 × 96 terrain.
    static TreeInstance At(float x, float z, int index = 0)
    {
        TreeInstance tree;
        // Instances store fractions of the terrain's size: world (10, 48) becomes (0.078125, 0,
        // 0.5).
        tree.position = Vector3f(x / 128.0f, 0.0f, z / 96.0f);
        tree.index = index;
        return tree;
    }
    Camera& MakeCamera(const Vector3f& position, const Quaternionf& rotation)
    {
        GameObject& object = MakeGameObject("camera", position, rotation);
        Camera& camera = Add<Camera>(object);
        // Farther than any point of the terrain, so the distances passed to Render decide what is
        // dropped, not the far plane.
        camera.SetFarClipPlane(1000.0f);
        object.Activate();
        return camera;
    }
    // At (0, 1, 48) looking along +x.
    Camera& MakeCameraAlongX() { return MakeCamera(Vector3f(0, 1, 48), AxisAngleToQuaternion(Vector3f(0, 1, 0), 90 * kDegree)); }
    void Render(Camera& camera, float meshDistance, float treeDistance, float fade, int maxMeshTrees,
                Light* const* lights = nullptr, int lightCount = 0)
    {
        // The camera gathers draws until it is cleared, so without this a second call would count
        // the first one's draws too. MakeRenderer must have run before.
        camera.ClearIntermediateRenderers();
        m_Renderer->Render(camera, lights, lightCount, meshDistance, treeDistance, fade, maxMeshTrees, 0);
    }
    static std::vector<float> XsOf(const std::vector<TreeInstance>& trees)
    {
        // Rounding removes the error of the trip through fractions, and sorting makes the result
        // independent of draw order. A test of the order itself has to look at the list directly.
        std::vector<float> xs;
        for (const TreeInstance& tree : trees)
            xs.push_back(std::round(tree.position.x * 128.0f));
        std::sort(xs.begin(), xs.end());
        return xs;
    }
    static float BlockFloat(const MaterialPropertyBlock& block, const char* name)
    {
        // The block is read by applying it to an empty sheet, so a value found there came from the
        // block.
        PropertySheet sheet;
        block.ApplyTo(sheet);
        return GetShaderFloat(&sheet, FastPropertyName(name));
    }
    static Vector4f BlockVector(const MaterialPropertyBlock& block, const char* name)
    {
        PropertySheet sheet;
        block.ApplyTo(sheet);
        return GetShaderVector(&sheet, FastPropertyName(name));
    }

    GraphicsCaps m_SavedCaps;
    Shader* m_TreeShader = nullptr;
    std::unique_ptr<TreeRenderer> m_Renderer;
};

TEST(TreeImposterLayout, CellsAndAtlasWidthFollowTheRatios)
{
    struct Case
    {
        std::vector<float> ratios;
        float total;
        int width;
    };
    // The total is the sum of the cells plus one texel per cell: 128 + 3 * 256 + 4 = 900. The
    // expected width is the nearest power of two, up to 2048: 771 goes up to 1024, 257 goes down
    // to 256, and 5140 stops at the limit.
    for (const Case& c : {Case{{0.5f, 1.0f, 2.0f, 1.0f}, 900.0f, 1024}, Case{std::vector<float>(10, 1.0f), 2570.0f, 2048},
                          Case{std::vector<float>(20, 1.0f), 5140.0f, 2048}, Case{{1.0f}, 257.0f, 256},
                          Case{{1.0f, 1.0f, 1.0f}, 771.0f, 1024}})
    {
        SCOPED_TRACE(c.total);
        std::vector<Rectf> rectangles;
        const int width = TreeImposter::ComputeAtlasLayout(c.ratios, rectangles);
        EXPECT_EQ(c.width, width);
        ASSERT_EQ(c.ratios.size(), rectangles.size());
        float u = 0.0f;
        for (size_t i = 0; i < c.ratios.size(); ++i)
        {
            // A tree wider than it is tall still gets a cell of 256, so its ratio counts as 1; a
            // narrower tree gets proportionally less.
            const float cell = 256.0f * std::min(c.ratios[i], 1.0f);
            // The rectangle is drawn in by one texel on either side, so neighbouring rectangles do
            // not touch. The running edge u advances by the cell's share of the total, without the
            // extra texel.
            EXPECT_NEAR(u + 1.0f / width, rectangles[i].x, 1e-6f);
            EXPECT_NEAR(cell / c.total - 2.0f / width, rectangles[i].width, 1e-6f);
            EXPECT_EQ(0.0f, rectangles[i].y);
            EXPECT_EQ(1.0f, rectangles[i].height);
            u += cell / c.total;
        }
    }
    std::vector<Rectf> rectangles;
    TreeImposter::ComputeAtlasLayout({0.5f, 1.0f, 2.0f, 1.0f}, rectangles);
    // Ratio 0.5 takes 128 texels, and ratio 2 is cut to the same 256 as ratio 1.
    EXPECT_NEAR(128.0f / 900.0f - 2.0f / 1024.0f, rectangles[0].width, 1e-6f);
    EXPECT_NEAR(256.0f / 900.0f - 2.0f / 1024.0f, rectangles[2].width, 1e-6f);
}

TEST(TreeImposterLayout, SquashValuesFollowThePitch)
{
    struct Case
    {
        float degrees;
        float s2;
    };
    // The second value is 0.1 at 0 and 30 degrees, 0.5 at 65, and 1 when looking straight up or
    // down. The last case writes -90 as 270, the form an angle has when it is kept between 0 and
    // 360.
    for (const Case& c : {Case{30.0f, 0.1f}, Case{90.0f, 1.0f}, Case{0.0f, 0.1f}, Case{65.0f, 0.5f},
                          Case{-90.0f + 360.0f, 1.0f}})
    {
        SCOPED_TRACE(c.degrees);
        float s1 = 0.0f;
        float s2 = 0.0f;
        TreeImposter::ComputeSquashParams(c.degrees * kDegree, s1, s2);
        EXPECT_NEAR(c.s2, s2, 1e-5f);
        // Angles past 90 stand for negative pitch, so 270 becomes -90. The first value is one
        // minus the cosine: 0 for a level view and 1 for a vertical one.
        const float p = c.degrees > 90.0f ? c.degrees - 360.0f : c.degrees;
        EXPECT_NEAR(1.0f - std::cos(p * kDegree), s1, 1e-5f);
    }
    // The result is the second angle minus the first, taken the short way round. 6.2331853 is 2 pi
    // - 0.05, so going on to 0.05 is a turn of +0.1 and not of about -6.18.
    EXPECT_NEAR(-0.1f, TreeImposter::DeltaAngleRad(0.05f, -0.05f), 1e-6f);
    EXPECT_NEAR(0.1f, TreeImposter::DeltaAngleRad(6.2331853f, 0.05f), 1e-5f);
}

TEST_F(TreeRendererTest, TheAtlasIsRedrawnOnlyWhenTheViewTurnsOrIsInvalidated)
{
    TerrainData& data = MakeForest({At(10, 48), At(80, 48)});
    TreeRenderer& renderer = MakeRenderer(data);
    ASSERT_NE(nullptr, renderer.GetImposter());
    ASSERT_TRUE(renderer.GetImposter()->IsEnabled()) << m_Log.Dump();
    ASSERT_NE(nullptr, renderer.GetImposter()->GetTexture());
    // A single prototype needs a single cell, for which 256 texels are enough.
    EXPECT_EQ(256, renderer.GetImposter()->GetAtlasWidth());
    Camera& camera = MakeCameraAlongX();
    Transform& transform = *camera.GetGameObjectPtr()->QueryComponent<Transform>();
    struct Step
    {
        float yawDegrees;
        bool invalidate;
        int redraws;
    };
    // The redraw count adds up over the steps. The first frame draws the atlas, a turn of 0.05
    // degrees keeps it, and a turn of 0.2 draws it again. Invalidating forces one redraw at an
    // unchanged angle, and the frame after that adds none.
    for (const Step& step : {Step{90.0f, false, 1}, Step{90.05f, false, 1}, Step{90.0f, false, 1},
                             Step{90.2f, false, 2}, Step{90.2f, true, 3}, Step{90.2f, false, 3}})
    {
        SCOPED_TRACE(step.yawDegrees);
        transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), step.yawDegrees * kDegree));
        if (step.invalidate)
            renderer.InvalidateImposters();
        Render(camera, 20, 100, 5, 100);
        EXPECT_EQ(step.redraws, renderer.GetImposter()->GetRedrawCount());
    }
    // The billboard material samples the atlas.
    EXPECT_EQ(static_cast<Texture*>(renderer.GetImposter()->GetTexture()),
              renderer.GetBillboardMaterial()->GetTexture(FastPropertyName("_MainTex")));
}

TEST_F(TreeRendererTest, WithoutRenderTexturesNothingBeyondTheMeshDistanceIsDrawn)
{
    // Has to change before MakeRenderer, since the imposter is already disabled when the renderer
    // is returned.
    gGraphicsCaps.hasRenderToTexture = false;
    TerrainData& data = MakeForest({At(10, 48), At(30, 48), At(60, 48), At(90, 48)});
    TreeRenderer& renderer = MakeRenderer(data);
    ASSERT_NE(nullptr, renderer.GetImposter());
    EXPECT_FALSE(renderer.GetImposter()->IsEnabled());
    EXPECT_EQ(nullptr, renderer.GetImposter()->GetTexture());
    EXPECT_EQ(nullptr, renderer.GetImposter()->GetCamera());
    Camera& camera = MakeCameraAlongX();
    // Without an atlas the tree distance of 100 falls back to the mesh distance of 40 and the fade
    // of 10 to 0, so the trees at 60 and 90 end up in neither list.
    Render(camera, 40, 100, 10, 1);
    EXPECT_EQ(0.0f, renderer.GetFade());
    EXPECT_EQ(40.0f * 40.0f, renderer.GetTreeDistanceSqr());
    // Two trees within the mesh distance, one kept; the other is a billboard, which cannot be drawn.
    EXPECT_EQ(std::vector<float>({10}), XsOf(renderer.GetMeshTrees()));
    EXPECT_EQ(std::vector<float>({30}), XsOf(renderer.GetBillboardTrees()));
    EXPECT_EQ(1u, camera.GetIntermediateRenderers().size());
    // With no fade, the one mesh tree is drawn at its full amount.
    EXPECT_EQ(1.0f, BlockFloat(renderer.GetTreePropertyBlock(), "_SquashAmount"));
}

TEST_F(TreeRendererTest, DistancesAndTheCrossFadeDecideMeshesAndBillboards)
{
    TerrainData& data = MakeForest({At(10, 48), At(30, 48), At(50, 48), At(70, 48), At(110, 48)});
    TreeRenderer& renderer = MakeRenderer(data);
    Camera& camera = MakeCameraAlongX();
    // The fade is cut to the gap between the distances.
    Render(camera, 40, 60, 50, 100);
    EXPECT_EQ(20.0f, renderer.GetFade());
    // The fade now ends at 40 + 20 = 60, so the tree at 50 still counts as a mesh tree, while 70
    // and 110 lie past the tree distance.
    EXPECT_EQ(std::vector<float>({10, 30, 50}), XsOf(renderer.GetMeshTrees()));
    EXPECT_EQ(std::vector<float>(), XsOf(renderer.GetBillboardTrees()));
    // Farthest first.
    EXPECT_EQ(50.0f, std::round(renderer.GetMeshTrees().front().position.x * 128.0f));
    // Maximum 0: every visible tree within the fade end is a billboard.
    Render(camera, 40, 100, 10, 0);
    EXPECT_EQ(std::vector<float>(), XsOf(renderer.GetMeshTrees()));
    EXPECT_EQ(std::vector<float>({10, 30, 50, 70}), XsOf(renderer.GetBillboardTrees()));
    ASSERT_EQ(1u, renderer.GetLooseBillboardMeshes().size());
    // Four trees of four corners each share one mesh, so they cost a single draw.
    EXPECT_EQ(16u, renderer.GetLooseBillboardMeshes()[0]->GetVertexCount());
    EXPECT_EQ(1u, camera.GetIntermediateRenderers().size());
    // A tree exactly at the fade end (50) is a billboard; one just inside is a mesh tree barely
    // faded in, without shadows.
    Render(camera, 40, 100, 10, 100);
    EXPECT_EQ(std::vector<float>({10, 30}), XsOf(renderer.GetMeshTrees()));
    EXPECT_EQ(std::vector<float>({50, 70}), XsOf(renderer.GetBillboardTrees()));
    // The renderer reference above is dead from here on; single takes its place, while the camera
    // is used again.
    m_Renderer.reset();
    TerrainData& edge = MakeForest({At(49.99f, 48)});
    TreeRenderer& single = MakeRenderer(edge);
    Render(camera, 40, 100, 10, 100);
    ASSERT_EQ(1u, single.GetMeshTrees().size());
    // A straight fade would give (50 - 49.99) / 10 = 0.001, so the expected amount of 0.04 acts as
    // a floor.
    EXPECT_NEAR(0.04f, BlockFloat(single.GetTreePropertyBlock(), "_SquashAmount"), 1e-4f);
    ASSERT_EQ(1u, camera.GetIntermediateRenderers().size());
    const BaseRenderer& draw = *camera.GetIntermediateRenderers()[0];
    EXPECT_FALSE(draw.GetCastShadows());
    EXPECT_FALSE(draw.GetReceiveShadows());
    EXPECT_EQ(-1, draw.GetLightmapIndexInt());
}

TEST_F(TreeRendererTest, LightmapIndexIsKeptAsNoneOrDrawnAs254)
{
    // -1 stands for no lightmap. The other indices are drawn as 254, while the renderer still
    // reports the index it was given.
    for (int index : {-1, 0, 3, 254})
    {
        SCOPED_TRACE(index);
        m_Renderer.reset();
        TreeRenderer& renderer = MakeRenderer(MakeForest({At(10, 48)}), index);
        Camera& camera = MakeCameraAlongX();
        Render(camera, 40, 100, 10, 100);
        ASSERT_EQ(1u, camera.GetIntermediateRenderers().size());
        EXPECT_EQ(index == -1 ? -1 : 254, camera.GetIntermediateRenderers()[0]->GetLightmapIndexInt());
        EXPECT_EQ(index, renderer.GetLightmapIndex());
    }
}

TEST_F(TreeRendererTest, FarCellsDrawOneBillboardMeshSortedBySector)
{
    // Three trees in one leaf far along +x, seen from the side of smaller x (sector 3): ordered
    // farthest (largest x) first. A camera over the cell (sector 4) keeps the list order.
    TerrainData& data = MakeForest({At(100, 40), At(110, 50), At(105, 45)});
    TreeRenderer& renderer = MakeRenderer(data);
    Camera& side = MakeCameraAlongX();
    // z = 45 is the middle of the three trees, so the camera faces the cell squarely from smaller
    // x.
    side.GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, 45));
    // Mesh distance 5 plus fade 1 ends far short of trees about 100 units away, so the cell is
    // drawn whole from a billboard mesh of its own.
    Render(side, 5, 1000, 1, 100);
    ASSERT_EQ(1u, renderer.GetBillboardCells().size());
    TreeCell& cell = *renderer.GetBillboardCells()[0];
    ASSERT_NE(nullptr, cell.billboardMesh);
    // Lists the cell's trees in the order they are drawn. A billboard takes 4 vertices, laid out
    // in tree order, and 6 indices, so the first index of six divided by 4 is the tree's place in
    // the cell.
    auto firstVertices = [&]() {
        const std::vector<uint8_t>& bytes = cell.billboardMesh->GetIndexBuffer();
        const uint16_t* indices = reinterpret_cast<const uint16_t*>(bytes.data());
        std::vector<int> firsts;
        for (size_t i = 0; i + 5 < bytes.size() / 2; i += 6)
            firsts.push_back(indices[i] / 4);
        return firsts;
    };
    EXPECT_EQ(3, cell.lastSector);
    // Tree 1 is at x = 110, tree 2 at 105 and tree 0 at 100.
    EXPECT_EQ(std::vector<int>({1, 2, 0}), firstVertices());
    // The sector follows from where the camera stands in x and z relative to the cell: above the
    // middle gives 4, smaller x alone gave 3, and smaller x together with smaller z gives 6.
    EXPECT_EQ(4, TreeRenderer::GetBillboardSector(cell, Vector3f(105, 60, 45)));
    EXPECT_EQ(6, TreeRenderer::GetBillboardSector(cell, Vector3f(0, 60, 0)));
    renderer.SortBillboardIndices(cell, 4);
    EXPECT_EQ(std::vector<int>({0, 1, 2}), firstVertices());
    // Puts back the order for sector 3, because the next frame comes from that side and is
    // expected to leave the indices as they are.
    renderer.SortBillboardIndices(cell, 3);
    Mesh* kept = cell.billboardMesh;
    // Another frame from the same side keeps the mesh and its order.
    Render(side, 5, 1000, 1, 100);
    ASSERT_EQ(1u, renderer.GetBillboardCells().size());
    EXPECT_EQ(kept, cell.billboardMesh);
    EXPECT_EQ(std::vector<int>({1, 2, 0}), firstVertices());
    // Once the cell comes near it loses its mesh.
    Render(side, 1000, 1000, 0, 100);
    EXPECT_EQ(0u, renderer.GetBillboardCells().size());
    // The cell belongs to the renderer's cell tree and not to the list of billboard cells, so it
    // can still be read after it has left that list.
    EXPECT_EQ(nullptr, cell.billboardMesh);
    EXPECT_EQ(0, cell.billboardState);
}

TEST_F(TreeRendererTest, AFullLeafRebuildsTheCellTreeOnTheNextInsert)
{
    std::vector<TreeInstance> trees;
    // A grid of 100 columns, where i / 100 is a whole row number. Tree 1000 opens the eleventh row
    // at z = 91, still on the terrain.
    for (int i = 0; i < 1001; ++i)
        trees.push_back(At(1.0f + (i % 100), 1.0f + (i / 100) * 9.0f));
    TerrainData& data = MakeForest({trees[0]});
    TreeRenderer& renderer = MakeRenderer(data);
    // The renderer was built from one tree. The full list goes into the database behind its back,
    // and the injections below catch up tree by tree.
    data.m_TreeDatabase.m_Instances = trees;
    for (int i = 1; i < 1000; ++i)
        renderer.InjectTree(trees[i]);
    // 1000 trees still fit in the root leaf, although a freshly built leaf holds no more than 500.
    // One more tree sets off the rebuild.
    ASSERT_TRUE(renderer.GetRoot()->IsLeaf());
    EXPECT_EQ(1000u, renderer.GetRoot()->trees.size());
    renderer.InjectTree(trees[1000]);
    ASSERT_FALSE(renderer.GetRoot()->IsLeaf());
    // The lambda calls itself, so it needs a named std::function captured by reference; auto would
    // not compile here. A cell that is not a leaf has both children.
    std::function<size_t(const TreeCell&)> count = [&](const TreeCell& cell) -> size_t {
        if (cell.IsLeaf())
        {
            EXPECT_LE(cell.trees.size(), 500u);
            return cell.trees.size();
        }
        return count(*cell.positive) + count(*cell.negative);
    };
    // No tree is lost, and the one that set off the rebuild is not counted twice.
    EXPECT_EQ(1001u, count(*renderer.GetRoot()));
}

TEST_F(TreeRendererTest, TreesOnOneSpotStillSplitIntoSmallLeaves)
{
    // No dividing plane can part trees that share a position, so a split by place alone would
    // never bring a leaf under the limit.
    TerrainData& data = MakeForest(std::vector<TreeInstance>(20000, At(40, 40)));
    TreeRenderer& renderer = MakeRenderer(data);
    ASSERT_NE(nullptr, renderer.GetRoot());
    std::function<size_t(const TreeCell&)> count = [&](const TreeCell& cell) -> size_t {
        if (cell.IsLeaf())
        {
            EXPECT_LE(cell.trees.size(), 500u);
            return cell.trees.size();
        }
        return count(*cell.positive) + count(*cell.negative);
    };
    EXPECT_EQ(20000u, count(*renderer.GetRoot()));
    // Seen from afar every leaf is one billboard mesh of at most 500 trees.
    Camera& camera = MakeCameraAlongX();
    Render(camera, 5, 1000, 0, 100);
    // 20000 / 500 = 40 is the smallest number of leaves that can hold the trees, and 500 trees of
    // 4 corners make 2000 vertices.
    EXPECT_GE(renderer.GetBillboardCells().size(), 40u);
    for (const TreeCell* cell : renderer.GetBillboardCells())
        EXPECT_LE(cell->billboardMesh->GetVertexCount(), 2000);
}

TEST_F(TreeRendererTest, TheFirstFourLightsSetTheTreeLightValues)
{
    TerrainData& data = MakeForest({At(10, 48)});
    MakeRenderer(data);
    Camera& camera = MakeCameraAlongX();
    std::vector<Light*> lights;
    // Two lights more than there are slots, with a different angle and red value for each, so a
    // swapped slot would show.
    for (int i = 0; i < 6; ++i)
    {
        GameObject& object = MakeGameObject("light", Vector3f(0, 0, 0),
                                            AxisAngleToQuaternion(Vector3f(1, 0, 0), (10.0f + 10.0f * i) * kDegree));
        Light& light = Add<Light>(object);
        light.SetColor(ColorRGBAf(0.1f * (i + 1), 0.5f, 0.25f, 1.0f));
        light.SetIntensity(2.0f);
        lights.push_back(&light);
    }
    // The values are read back from the global shader properties, where the slot number ends the
    // property's name.
    auto direction = [](int i) {
        return GetShaderVector(GetGlobalProperties(), FastPropertyName(("_TerrainTreeLightDirections" + std::to_string(i)).c_str()));
    };
    auto color = [](int i) {
        return GetShaderVector(GetGlobalProperties(), FastPropertyName(("_TerrainTreeLightColors" + std::to_string(i)).c_str()));
    };
    Render(camera, 40, 100, 10, 100, lights.data(), 6);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const float angle = (10.0f + 10.0f * i) * kDegree;
        // Turning (0, 0, 1) by the angle gives (0, -sin, cos), so the stored direction should be
        // (0, sin, -cos). For light 3, at 40 degrees, y is about 0.643.
        const Vector4f d = direction(i);
        // The light's forward (0, 0, 1) turned about x, negated.
        EXPECT_NEAR(std::sin(angle), d.y, 1e-5f);
        EXPECT_NEAR(-std::cos(angle), d.z, 1e-5f);
        EXPECT_EQ(0.0f, d.w);
        // The colour is scaled by the intensity of 2, alpha included: light 0 has red 0.1 * 2 =
        // 0.2, and w is 2.
        EXPECT_NEAR(0.2f * (i + 1), color(i).x, 1e-5f);
        EXPECT_NEAR(1.0f, color(i).y, 1e-6f);
        EXPECT_NEAR(2.0f, color(i).w, 1e-6f);
    }
    // Copied before the second Render. With two lights, slots 2 and 3 get a zero colour, which is
    // enough to cancel them, and keep the direction of the frame before.
    const Vector4f oldDirection = direction(3);
    Render(camera, 40, 100, 10, 100, lights.data(), 2);
    EXPECT_NEAR(0.4f, color(1).x, 1e-5f);
    for (int i = 2; i < 4; ++i)
    {
        const Vector4f c = color(i);
        EXPECT_EQ(0.0f, c.x + c.y + c.z + c.w);
    }
    EXPECT_EQ(oldDirection.z, direction(3).z);
    EXPECT_EQ(oldDirection.y, direction(3).y);
}

TEST_F(TreeRendererTest, InstancesNamingNoPrototypeOrHoldingNonNumbersAreSkipped)
{
    TerrainData& data = MakeForest({At(10, 48), At(20, 48)}, 2);
    // Indices 7 and -1 name no prototype, and the last two trees get broken numbers below. The
    // whole row lies within the mesh distance of 40, so distance cannot be the reason when a tree
    // is missing.
    std::vector<TreeInstance> trees = {At(10, 48, 0), At(12, 48, 7), At(14, 48, -1), At(16, 48, 1), At(18, 48, 0),
                                       At(20, 48, 0)};
    trees[4].position.x = std::nanf("");
    trees[5].widthScale = std::numeric_limits<float>::infinity();
    // Straight into the list, as a file would leave them before validation.
    data.m_TreeDatabase.m_Instances = trees;
    // Built after the list was replaced, so the renderer's own checks are what the bad entries
    // meet. SetTreeInstances would have turned index 7 into 1 and -1 into 0 and so hidden the
    // case.
    TreeRenderer& renderer = MakeRenderer(data);
    Camera& camera = MakeCameraAlongX();
    Render(camera, 40, 100, 10, 100);
    EXPECT_EQ(std::vector<float>({10, 16}), XsOf(renderer.GetMeshTrees()));
    // x = 30 is within reach, so it is index 9 that keeps this tree out; injection applies the
    // same check as building.
    renderer.InjectTree(At(30, 48, 9));
    Render(camera, 40, 100, 10, 100);
    EXPECT_EQ(2u, renderer.GetMeshTrees().size());
}

TEST_F(TreeRendererTest, AMissingBillboardShaderStillDrawsMeshTrees)
{
    // Removed before the renderer is built, as its billboard material is already missing right
    // after that. The prototypes load as usual, because their tag names Test/TreeBillboard
    // instead.
    m_Mapper->RemoveShader(m_Mapper->FindShader("Hidden/TerrainEngine/BillboardTree"));
    TerrainData& data = MakeForest({At(10, 48), At(60, 48)});
    m_Log.Clear();
    TreeRenderer& renderer = MakeRenderer(data);
    EXPECT_EQ(nullptr, renderer.GetBillboardMaterial());
    Camera& camera = MakeCameraAlongX();
    Render(camera, 40, 100, 10, 100);
    // A second frame, to show that the message is not repeated for every frame.
    Render(camera, 40, 100, 10, 100);
    EXPECT_EQ(1, m_Log.CountOf("Unable to find Hidden/TerrainEngine/BillboardTree shader")) << m_Log.Dump();
    EXPECT_EQ(std::vector<float>({10}), XsOf(renderer.GetMeshTrees()));
    // The far tree is still sorted into the billboard list, but only the mesh tree's draw reaches
    // the camera.
    EXPECT_EQ(std::vector<float>({60}), XsOf(renderer.GetBillboardTrees()));
    EXPECT_EQ(1u, camera.GetIntermediateRenderers().size());
}

TEST_F(TreeRendererTest, LooseBillboardsAreSplitSoIndicesNeverWrap)
{
    std::vector<TreeInstance> trees;
    // A tight grid from (20, 20) to about (70, 69), small enough for the camera above to see all
    // of it.
    for (int i = 0; i < 16390; ++i)
        trees.push_back(At(20.0f + (i % 100) * 0.5f, 20.0f + (i / 100) * 0.3f));
    TerrainData& data = MakeForest(trees);
    TreeRenderer& renderer = MakeRenderer(data);
    // Turning by 90 degrees about x points the view straight down.
    Camera& camera = MakeCamera(Vector3f(45, 200, 45), AxisAngleToQuaternion(Vector3f(1, 0, 0), 90 * kDegree));
    // A limit of 0 mesh trees makes every tree a loose billboard, even though all are within the
    // mesh distance.
    Render(camera, 1000, 1000, 0, 0);
    ASSERT_EQ(16390u, renderer.GetBillboardTrees().size());
    ASSERT_EQ(2u, renderer.GetLooseBillboardMeshes().size());
    // Indices have 16 bits and a quad takes 4 vertices, so a mesh stops at 16383 quads: 65532
    // vertices with 65531 as the highest index. The 16390 - 16383 = 7 trees left over go into a
    // second mesh.
    EXPECT_EQ(4 * 16383, renderer.GetLooseBillboardMeshes()[0]->GetVertexCount());
    EXPECT_EQ(4 * 7, renderer.GetLooseBillboardMeshes()[1]->GetVertexCount());
    const std::vector<uint8_t>& bytes = renderer.GetLooseBillboardMeshes()[0]->GetIndexBuffer();
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(bytes.data());
    EXPECT_EQ(6u * 16383u, bytes.size() / 2);
    EXPECT_EQ(4 * 16382 + 3, *std::max_element(indices, indices + bytes.size() / 2));
    EXPECT_EQ(2u, camera.GetIntermediateRenderers().size());
    // Fewer trees later: the spare mesh goes.
    Render(camera, 1000, 1000, 0, 100);
    // The limit of 100 turns that many trees into meshes, and the other 16290 fit in one billboard
    // mesh.
    EXPECT_EQ(1u, renderer.GetLooseBillboardMeshes().size());
}

// Every tree's fate found by a pass over all trees against the cell-tree cull.
TEST_F(TreeRendererTest, CullingMatchesABruteForcePassOverEveryTree)
{
    // The fixed seed gives the same forest on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(81);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<TreeInstance> trees(100000);
    for (size_t i = 0; i < trees.size(); ++i)
    {
        TreeInstance& tree = trees[i];
        tree.position = Vector3f(unit(random), unit(random), unit(random));
        tree.widthScale = 0.5f + unit(random);
        tree.heightScale = 0.5f + unit(random);
        tree.index = static_cast<int>(i % 2);
        // The tree's number, to find it again.
        tree.color = ColorRGBA32(i & 255, (i >> 8) & 255, (i >> 16) & 255, 255);
    }
    TerrainData& data = MakeForest({}, 2);
    // The trees are in range already and go in unchecked, so the database and the local list stay
    // identical, which the comparison depends on.
    data.m_TreeDatabase.m_Instances = trees;
    TreeRenderer& renderer = MakeRenderer(data);
    ASSERT_NE(nullptr, renderer.GetRoot());
    // Puts the number back together from its bytes: 70000 is stored as 112, 17 and 1, and 112 + 17
    // * 256 + 65536 = 70000.
    auto number = [](const TreeInstance& tree) { return tree.color.r | (tree.color.g << 8) | (tree.color.b << 16); };
    Camera& camera = MakeCamera(Vector3f(20, 20, 10), AxisAngleToQuaternion(Vector3f(0, 1, 0), 50 * kDegree) *
                                                          AxisAngleToQuaternion(Vector3f(1, 0, 0), 15 * kDegree));
    for (float fade : {0.0f, 15.0f})
    {
        SCOPED_TRACE(fade);
        Plane planes[kFrustumPlaneCount];
        ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
        const Vector3f eye(20, 20, 10);
        // The cull is called without Render, so no limit on mesh trees moves any of them into the
        // billboard list.
        renderer.SetDistances(25.0f, 70.0f, fade);
        renderer.CullTrees(eye, planes);
        // Squared, to match the squared distances below: 25 * 25 = 625 without a fade and 40 * 40
        // = 1600 with a fade of 15.
        const float fadeEnd = (25.0f + fade) * (25.0f + fade);
        std::set<int> mesh;
        std::set<int> billboards;
        for (const TreeInstance& tree : trees)
        {
            // A new box and flag for every tree, so its bounds do not take in those of the trees
            // before it.
            AABB box;
            bool first = true;
            renderer.GetTreeWorldBounds(tree, box, first);
            const Vector3f p = renderer.GetTreeWorldPosition(tree);
            // Height is left out of the distance, although the eye is at y = 20 and the trees
            // stand at random heights.
            const float d = (p.x - eye.x) * (p.x - eye.x) + (p.z - eye.z) * (p.z - eye.z);
            if (!IsAABBInsidePlanes(box, planes) || d >= 70.0f * 70.0f)
                continue;
            (d < fadeEnd ? mesh : billboards).insert(number(tree));
        }
        std::set<int> culledMesh;
        for (const TreeInstance& tree : renderer.GetMeshTrees())
            culledMesh.insert(number(tree));
        // A set would swallow a tree that is listed twice, so the sizes are compared as well.
        EXPECT_EQ(renderer.GetMeshTrees().size(), culledMesh.size());
        EXPECT_EQ(mesh, culledMesh);
        // Billboards: loose ones tree by tree, far cells whole (their trees past the distance are
        // cut by the shader, and all lie beyond the fade end).
        std::set<int> culledBillboards;
        for (const TreeInstance& tree : renderer.GetBillboardTrees())
            culledBillboards.insert(number(tree));
        // A far cell is taken whole and may hold trees outside the view or past 70 units. Its
        // trees are therefore checked against the fade end alone, then taken out of the loose
        // billboards expected.
        std::set<int> inCells;
        for (const TreeCell* cell : renderer.GetBillboardCells())
        {
            for (const TreeInstance& tree : cell->trees)
            {
                const Vector3f p = renderer.GetTreeWorldPosition(tree);
                EXPECT_GE((p.x - eye.x) * (p.x - eye.x) + (p.z - eye.z) * (p.z - eye.z), fadeEnd);
                inCells.insert(number(tree));
            }
        }
        std::set<int> expectedLoose;
        for (int n : billboards)
        {
            if (inCells.count(n) == 0)
                expectedLoose.insert(n);
        }
        EXPECT_EQ(expectedLoose, culledBillboards);
        // Guards against a pass that proves nothing because the sets are empty or tiny.
        EXPECT_GT(mesh.size(), 100u);
        EXPECT_GT(billboards.size(), 1000u);
        EXPECT_GT(inCells.size(), 0u);
    }
}

TEST_F(TreeRendererTest, ShadowCastersAreTheTreesOutsideTheViewFarthestDroppedFirst)
{
    // The camera at x = 0 looks along +x; trees behind it (negative x is off the terrain, so the
    // camera stands inside it) cast into the view.
    TerrainData& data = MakeForest({At(60, 48), At(50, 48), At(40, 48), At(30, 48), At(35, 48)});
    TreeRenderer& renderer = MakeRenderer(data);
    // From x = 45 the camera has the trees at 50 and 60 in front of it and those at 30, 35 and 40
    // behind.
    Camera& camera = MakeCamera(Vector3f(45, 1, 48), AxisAngleToQuaternion(Vector3f(0, 1, 0), 90 * kDegree));
    Render(camera, 100, 100, 0, 100);
    EXPECT_EQ(std::vector<float>({50, 60}), XsOf(renderer.GetMeshTrees()));
    camera.ClearIntermediateRenderers();
    // The draws of the normal pass were cleared, so those counted below belong to the shadow pass,
    // which also refills the mesh tree list. With a limit of 2, the trees 5 and 10 units away stay
    // and the one 15 units away goes.
    renderer.RenderShadowCasters(camera, 100, 2, 0);
    // 30, 35 and 40 lie behind; 30 is the farthest and is dropped.
    EXPECT_EQ(std::vector<float>({35, 40}), XsOf(renderer.GetMeshTrees()));
    ASSERT_EQ(2u, camera.GetIntermediateRenderers().size());
    EXPECT_TRUE(camera.GetIntermediateRenderers()[0]->GetCastShadows());
    EXPECT_NEAR(0.525f, BlockFloat(renderer.GetTreePropertyBlock(), "_Cutoff"), 1e-6f);
    // A shadow distance short of the cell skips it.
    m_Renderer.reset();
    TreeRenderer& far = MakeRenderer(MakeForest({At(10, 48), At(12, 48)}));
    Render(camera, 100, 100, 0, 100);
    camera.ClearIntermediateRenderers();
    // The trees are 35 and 33 units behind the camera, so a shadow distance of 20 ends short of
    // both and 40 reaches both. The limit of 10 plays no part.
    far.RenderShadowCasters(camera, 20, 10, 0);
    EXPECT_EQ(0u, far.GetMeshTrees().size());
    // Called again without a Render in between: the empty result of the shorter distance does not
    // carry over.
    far.RenderShadowCasters(camera, 40, 10, 0);
    EXPECT_EQ(2u, far.GetMeshTrees().size());
}
} // namespace
