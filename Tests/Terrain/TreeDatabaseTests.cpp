/*
 * Checks how the tree database keeps its instances valid and how it turns tree prototypes into
 * drawing data. The instance tests write m_TreePrototypes and m_Instances directly, then call a
 * method that has to clamp, remove or ground the trees. The prototype tests go through
 * SetTreePrototypes, which reads the prefabs' meshes and materials, copies the materials and logs
 * what it cannot use. They clear the log just before the call under test, so messages from
 * building the objects do not count.
 */
#include <gtest/gtest.h>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Terrain/TreeGrassTestSupport.h"

using namespace treegrasstest;

namespace
{
// The tail of a message; the test puts "The tree " and the prefab's name in front of it.
const char kSoftOcclusionMessage[] =
    "must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not work correctly.";

class TreeDatabaseTest : public TreeGrassTest
{
protected:
    // x and z are fractions of the terrain. The fixed height of 0.5 can be told apart from one
    // computed from the ground.
    TreeInstance At(float x, float z, int index)
    {
        TreeInstance instance;
        instance.position = Vector3f(x, 0.5f, z);
        instance.index = index;
        return instance;
    }
    // Keeps the stored order, so one comparison shows both which trees are left and that they were
    // not shuffled.
    std::vector<int> Indices(const TreeDatabase& trees)
    {
        std::vector<int> indices;
        for (const TreeInstance& instance : trees.m_Instances)
            indices.push_back(instance.index);
        return indices;
    }
};

TEST_F(TreeDatabaseTest, IndicesAndPositionsAreKeptInRange)
{
    TerrainData& data = MakeTerrainData();
    TreeDatabase& trees = data.m_TreeDatabase;
    trees.m_TreePrototypes.resize(3);
    // Three prototypes allow indices 0 to 2, so -3 becomes 0 and 7 becomes 2, while 1 stays as it
    // is.
    trees.m_Instances = {At(0.5f, 0.5f, -3), At(0.5f, 0.5f, 7), At(-0.5f, 2.0f, 1)};
    // NaN fails every ordered comparison, so a plain clamp could let it through. It has to end as
    // 0, as x = -0.5 does, while z = 2 becomes 1.
    trees.m_Instances[2].position.y = std::nanf("");
    trees.SetTreeInstances();
    EXPECT_EQ(std::vector<int>({0, 2, 1}), Indices(trees));
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 1.0f), trees.m_Instances[2].position);

    // Without prototypes every index becomes 0, never -1; the collider skips it.
    trees.m_TreePrototypes.clear();
    trees.m_Instances = {At(0.5f, 0.5f, 5)};
    trees.SetTreeInstances();
    EXPECT_EQ(std::vector<int>({0}), Indices(trees));
}

TEST_F(TreeDatabaseTest, RemoveTreesByPositionRadiusAndPrototype)
{
    TerrainData& data = MakeTerrainData();
    TreeDatabase& trees = data.m_TreeDatabase;
    trees.m_TreePrototypes.resize(2);
    // Two trees share the spot that is searched, the third is 0.0001 away along z, and the fourth
    // is about 1.06 away.
    const std::vector<TreeInstance> planted = {At(0.25f, 0.75f, 0), At(0.25f, 0.75f, 1), At(0.25f, 0.7501f, 0),
                                               At(1.0f, 0.0f, 1)};
    struct Case
    {
        float radius;
        int prototype;
        int removed;
        std::vector<int> keptIndices;
    };
    // Prototype -1 matches any tree. Radius 0 still takes trees exactly on the spot, so the first
    // case removes two and leaves the near miss. Radius 2 reaches the fourth tree as well. Naming
    // a prototype spares the other tree on the same spot.
    for (const Case& c : {Case{0.0f, -1, 2, {0, 1}}, Case{2.0f, -1, 4, {}}, Case{0.01f, 1, 1, {0, 0, 1}},
                          Case{0.0f, 0, 1, {1, 0, 1}}})
    {
        SCOPED_TRACE(c.radius);
        // Planted again for every case, since RemoveTrees shortens the list.
        trees.m_Instances = planted;
        EXPECT_EQ(c.removed, trees.RemoveTrees(Vector2f(0.25f, 0.75f), c.radius, c.prototype));
        EXPECT_EQ(c.keptIndices, Indices(trees));
    }
    trees.m_Instances = planted;
    // The nearest tree is about 0.35 away, well beyond the radius of 0.1.
    EXPECT_EQ(0, trees.RemoveTrees(Vector2f(0.5f, 0.5f), 0.1f, -1));
    EXPECT_EQ(4u, trees.m_Instances.size());
}

TEST_F(TreeDatabaseTest, AddedTreesStandOnTheGround)
{
    TerrainData& data = MakeTerrainData();
    TreeDatabase& trees = data.m_TreeDatabase;
    trees.m_TreePrototypes.resize(1);
    // The given height of 0.5 is replaced by the ground's, stored as a fraction of the terrain's
    // 30 units and about 0.32 here. Index 4 is pulled down to 0, the last valid one with a single
    // prototype.
    trees.AddTree(At(0.4f, 0.6f, 4));
    ASSERT_EQ(1u, trees.m_Instances.size());
    EXPECT_NEAR(data.m_Heightmap.GetInterpolatedHeight(0.4f, 0.6f) / 30.0f, trees.m_Instances[0].position.y, 1e-6f);
    EXPECT_EQ(0, trees.m_Instances[0].index);
    // A wrong height set by hand, which the recalculation has to overwrite from the heightmap.
    trees.m_Instances[0].position.y = 0.9f;
    trees.RecalculateTreePositions();
    EXPECT_NEAR(data.m_Heightmap.GetInterpolatedHeight(0.4f, 0.6f) / 30.0f, trees.m_Instances[0].position.y, 1e-6f);
}

TEST_F(TreeDatabaseTest, PrototypeDataComesFromThePrefabsMaterials)
{
    TerrainData& data = MakeTerrainData();
    // Has to be registered before SetTreePrototypes runs, because the soft occlusion shader refers
    // to it only by the name in its tag.
    Shader* billboard = AddShader(ShaderText("Hidden/TerrainEngine/BillboardTree", "", ""), "Hidden/TerrainEngine/BillboardTree");
    Shader* softOcclusion = AddShader(ShaderText("Nature/Soft Occlusion",
                                                 "_Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
                                                 "_Cutoff (\"Alpha cutoff\", Range(0, 1)) = 0.5\n"
                                                 "_MainTex (\"Base\", 2D) = \"white\" {}\n",
                                                 "\"BillboardShader\" = \"Hidden/TerrainEngine/BillboardTree\""),
                                      "Nature/Soft Occlusion");
    Shader* plain = AddShader(ShaderText("Plain", "_MainTex (\"Base\", 2D) = \"white\" {}\n", ""), "Plain");
    Material* leaves = MakeMaterial(softOcclusion);
    leaves->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    leaves->SetFloat(FastPropertyName("_Cutoff"), 0.25f);
    Material* bark = MakeMaterial(plain);
    // The highest vertex is at y = 6, the tree height expected below. The expected width is 1.9 *
    // 3 = 5.7, so width to height is 0.95.
    Mesh& mesh = MakeMesh({Vector3f(-2, 0, -1), Vector3f(1, 6, 0.5f), Vector3f(0.5f, 1, 3)},
                          {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1)}, {0, 1, 2});
    GameObject& prefab = MakePrefab("Oak", &mesh, {leaves, bark});

    TreePrototype prototype;
    prototype.prefab = &prefab;
    prototype.bendFactor = 0.75f;
    m_Log.Clear();
    data.m_TreeDatabase.SetTreePrototypes({prototype});
    ASSERT_EQ(1u, data.m_TreeDatabase.GetTreePrototypeData().size());
    const TreePrototypeData& prototypeData = *data.m_TreeDatabase.GetTreePrototypeData()[0];
    // The bark's shader names no billboard shader: logged once, and it still draws as a mesh.
    EXPECT_EQ(1, m_Log.CountOf(std::string("The tree Oak ") + kSoftOcclusionMessage)) << m_Log.Dump();
    ASSERT_EQ(2u, prototypeData.materials.size());
    // The leaves' cutoff of 0.25 gives 0.5 / 0.25 = 2. The bark's shader declares neither _Color
    // nor _Cutoff, so its entries fall back to white and 1.
    EXPECT_EQ(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f), prototypeData.colors[0]);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), prototypeData.colors[1]);
    EXPECT_FLOAT_EQ(2.0f, prototypeData.inverseAlphaCutoff[0]);
    EXPECT_FLOAT_EQ(1.0f, prototypeData.inverseAlphaCutoff[1]);
    Material* leafCopy = prototypeData.materials[0];
    ASSERT_NE(nullptr, leafCopy);
    EXPECT_NE(leaves, leafCopy);
    EXPECT_EQ(13, leafCopy->GetHideFlags());
    EXPECT_EQ(billboard, static_cast<Material*>(prototypeData.billboardMaterials[0])->GetShader());
    // With no billboard shader named in its tags, the bark's billboard material keeps the bark's
    // own shader.
    EXPECT_EQ(plain, static_cast<Material*>(prototypeData.billboardMaterials[1])->GetShader());
    EXPECT_FLOAT_EQ(6.0f, prototypeData.treeHeight);
    EXPECT_FLOAT_EQ(6.0f, prototypeData.treeVisibleHeight);
    EXPECT_FLOAT_EQ(1.9f * 3.0f, prototypeData.treeWidth);
    EXPECT_FLOAT_EQ(1.9f * 3.0f / 6.0f, prototypeData.treeWidthToHeight);
    EXPECT_EQ(0.75f, prototypeData.bendFactor);

    // Refreshing replaces the copies: the old ones are gone.
    const int32_t oldCopy = leafCopy->GetInstanceID();
    data.m_TreeDatabase.RefreshPrototypes();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(oldCopy));
}

TEST_F(TreeDatabaseTest, BrokenPrefabsAreLoggedAndDrawNothing)
{
    TerrainData& data = MakeTerrainData();
    GameObject& noRenderer = MakeGameObject("Stump", Vector3f(0, 0, 0));
    Add<MeshFilter>(noRenderer).SetMesh(&MakeQuadMesh());
    GameObject& missingMaterial = MakePrefab("Bush", &MakeQuadMesh(), {nullptr});
    // The three fail at different points: a has no prefab, b's prefab has a mesh but no renderer,
    // and c's renderer has an empty material slot. One failure does not stop the next prototype
    // from being examined, so all three messages appear.
    TreePrototype a, b, c;
    b.prefab = &noRenderer;
    c.prefab = &missingMaterial;
    m_Log.Clear();
    data.m_TreeDatabase.SetTreePrototypes({a, b, c});
    EXPECT_EQ(1, m_Log.CountOf("A tree couldn't be loaded because the prefab is missing"));
    EXPECT_EQ(1, m_Log.CountOf(
                     "The tree Stump couldn't be instanced because the prefab contains no valid mesh renderer"));
    EXPECT_EQ(1, m_Log.CountOf("The tree Bush couldn't be instanced because one of the materials is missing"));
    for (const auto& prototypeData : data.m_TreeDatabase.GetTreePrototypeData())
        EXPECT_TRUE(prototypeData->materials.empty());
}

TEST_F(TreeDatabaseTest, RemovingAPrototypeIsForTheEditor)
{
    TerrainData& data = MakeTerrainData();
    // Bare entries without prefabs are enough here, as the call is expected to log a message and
    // leave the list alone.
    data.m_TreeDatabase.m_TreePrototypes.resize(2);
    m_Log.Clear();
    data.m_TreeDatabase.RemoveTreePrototype(0);
    EXPECT_EQ(1, m_Log.CountOf("only implemented in editor"));
    EXPECT_EQ(2u, data.m_TreeDatabase.m_TreePrototypes.size());
}
} // namespace
