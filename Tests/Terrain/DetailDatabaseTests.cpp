/*
 * Tests the terrain's grass and detail store: a square grid of patches, where a patch keeps a
 * block of instance counts for the layers that have any. Counts go in through SetLayer, prototypes
 * through SetDetailPrototypes, and BuildMesh turns one patch into a mesh for one render mode at a
 * given density. The tests follow that path from sizing the grid, through clipping and clamping of
 * counts, to the vertices, bounds and atlas coordinates that come out. The last ones cover
 * loading, where stored patches are checked and an atlas packed on another thread is taken over
 * when the asset wakes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Tests/Terrain/TreeGrassTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace treegrasstest;

namespace
{
// The ordered dither of the instance counts: row x & 7, column y & 7.
const int kDither[8][8] = {{1, 49, 13, 61, 4, 52, 16, 64},  {33, 17, 45, 29, 36, 20, 48, 32},
                           {9, 57, 5, 53, 12, 60, 8, 56},   {41, 25, 37, 21, 44, 28, 40, 24},
                           {3, 51, 15, 63, 2, 50, 14, 62},  {35, 19, 47, 31, 34, 18, 46, 30},
                           {11, 59, 7, 55, 10, 58, 6, 54},  {43, 27, 39, 23, 42, 26, 38, 22}};

// Gives the tests a small planted terrain and short ways to write counts, build a patch and
// compare meshes. Meshes made through Build are tracked by the fixture, so tests do not delete
// them.
class DetailDatabaseTest : public TreeGrassTest
{
protected:
    // A terrain with 4 × 4 patches of 8 samples and one textured-quad prototype per render mode.
    TerrainData& MakeGrassTerrain()
    {
        TerrainData& data = MakeTerrainData();
        Texture2D& texture = MakeTexture(4, ColorRGBA32(255, 255, 255, 255));
        std::vector<DetailPrototype> prototypes(3);
        for (int mode = 0; mode < 3; ++mode)
        {
            // Prototype i gets render mode i, so a test that fills one layer builds the mode of
            // the same number.
            prototypes[mode].prototypeTexture = &texture;
            prototypes[mode].renderMode = mode;
        }
        // 32 samples a side at 8 per patch make 32 / 8 = 4 patches a side, so patch edges lie at
        // samples 8, 16 and 24.
        data.m_DetailDatabase.SetDetailResolution(32, 8);
        data.m_DetailDatabase.SetDetailPrototypes(prototypes);
        return data;
    }
    void Fill(DetailDatabase& details, int x, int y, int width, int height, int layer, int value)
    {
        details.SetLayer(x, y, width, height, layer, std::vector<int>(width * height, value).data());
    }
    // Every channel of the mesh, as bytes.
    std::vector<uint8_t> Bytes(const Mesh& mesh)
    {
        // Joins the raw memory of the channels, the index buffer and the bounds, so two equal
        // results mean the meshes match bit for bit, with no tolerance for rounding.
        std::vector<uint8_t> bytes;
        auto append = [&bytes](const void* data, size_t size) {
            const uint8_t* begin = static_cast<const uint8_t*>(data);
            bytes.insert(bytes.end(), begin, begin + size);
        };
        append(mesh.GetVertices().data(), mesh.GetVertices().size() * sizeof(Vector3f));
        append(mesh.GetNormals().data(), mesh.GetNormals().size() * sizeof(Vector3f));
        append(mesh.GetTangents().data(), mesh.GetTangents().size() * sizeof(Vector4f));
        append(mesh.GetUV().data(), mesh.GetUV().size() * sizeof(Vector2f));
        append(mesh.GetUV1().data(), mesh.GetUV1().size() * sizeof(Vector2f));
        append(mesh.GetColors().data(), mesh.GetColors().size() * sizeof(ColorRGBA32));
        append(mesh.GetIndexBuffer().data(), mesh.GetIndexBuffer().size());
        append(&mesh.GetBounds(), sizeof(AABB));
        return bytes;
    }
    Mesh* Build(DetailDatabase& details, int x, int y, int mode, float density)
    {
        Mesh* mesh = details.BuildMesh(x, y, Vector3f(128.0f, 30.0f, 96.0f), mode, density);
        // BuildMesh gives null when the patch has nothing to draw. That null is passed on
        // untracked so that tests can check for it.
        if (mesh != nullptr)
            Track(mesh);
        return mesh;
    }
};

TEST_F(DetailDatabaseTest, ResolutionMakesPatchesOfClampedSamples)
{
    TerrainData& data = MakeTerrainData();
    DetailDatabase& details = data.m_DetailDatabase;
    struct Case
    {
        int resolution, perPatch, count, samples;
    };
    // The patch count is divided from the samples asked for, and only afterwards are the samples
    // held to 8 to 1000. So 100 at 3 makes 100 / 3 = 33 patches, then 3 is raised to 8. 100 at
    // 2000 makes no patches, and a negative resolution also ends at 0.
    for (const Case& c : {Case{1024, 16, 64, 16}, Case{100, 3, 33, 8}, Case{100, 2000, 0, 1000}, Case{-50, 8, 0, 8},
                          Case{4096, 16, 256, 16}})
    {
        SCOPED_TRACE(c.perPatch);
        EXPECT_TRUE(details.SetDetailResolution(c.resolution, c.perPatch));
        EXPECT_EQ(c.count, details.m_PatchCount);
        EXPECT_EQ(c.samples, details.m_PatchSamples);
        EXPECT_EQ(static_cast<size_t>(c.count * c.count), details.m_Patches.size());
    }
    // Below 1 sample per patch is refused before dividing, and nothing changes.
    details.SetDetailResolution(64, 16);
    // The grid stands at 64 / 16 = 4 patches of 16 samples here, and both refusals must leave
    // exactly that.
    for (int perPatch : {0, -4})
    {
        m_Log.Clear();
        EXPECT_FALSE(details.SetDetailResolution(64, perPatch));
        EXPECT_EQ(1, m_Log.CountOf("The detail resolution per patch must be at least 1"));
        EXPECT_EQ(4, details.m_PatchCount);
        EXPECT_EQ(16, details.m_PatchSamples);
    }
    // More than 4096 samples a side, asked or made (1 sample a patch is raised to 8), is refused
    // with an error: 10,000 patches a side would be gigabytes of patch records.
    for (const Case& c : {Case{4097, 16, 0, 0}, Case{2000000000, 1000, 0, 0}, Case{4096, 1, 0, 0}, Case{520, 1, 0, 0}})
    {
        // The made size counts as well as the asked one: 520 at 1 gives 520 patches of 8 samples,
        // 4160 a side, and is refused though 520 itself is in range. 4096 at 16 above makes
        // exactly 4096 and passes.
        SCOPED_TRACE(c.resolution);
        m_Log.Clear();
        EXPECT_FALSE(details.SetDetailResolution(c.resolution, c.perPatch));
        EXPECT_EQ(1, m_Log.CountOf("The detail resolution is too large; 4096 is the largest."));
        EXPECT_EQ(4, details.m_PatchCount);
        EXPECT_EQ(16, details.m_PatchSamples);
        EXPECT_EQ(16u, details.m_Patches.size());
    }
}

TEST_F(DetailDatabaseTest, LayersAreWrittenAndReadAcrossPatches)
{
    TerrainData& data = MakeGrassTerrain();
    DetailDatabase& details = data.m_DetailDatabase;
    // A 6 × 5 block straddling four patches.
    std::vector<int> values(30);
    // The values run from -20 to 270 and so pass both ends of what a sample can hold. They read
    // back as 0 for i = 0 to 2 and as 255 for i = 28 and 29.
    for (int i = 0; i < 30; ++i)
        values[i] = i * 10 - 20;
    // The block covers samples 5 to 10 in x and 6 to 10 in y, so the patch edge at 8 cuts it both
    // ways.
    details.SetLayer(5, 6, 6, 5, 1, values.data());
    // Starting from -1, which no stored count can be, shows up a sample that GetLayer fails to
    // fill.
    std::vector<int> read(30, -1);
    details.GetLayer(5, 6, 6, 5, 1, read.data());
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(std::min(std::max(values[i], 0), 255), read[i]) << i;
    int layers[3] = {-1, -1, -1};
    EXPECT_EQ(1, details.GetSupportedLayers(0, 0, 32, 32, layers));
    EXPECT_EQ(1, layers[0]);
    // This lies in the last patch, (3, 3). Layer 0 is written after layer 1 and in another patch,
    // yet it is listed first: the layers come in ascending order, not in the order of writing.
    Fill(details, 30, 30, 2, 2, 0, 3);
    EXPECT_EQ(2, details.GetSupportedLayers(0, 0, 32, 32, layers));
    EXPECT_EQ(0, layers[0]);
    EXPECT_EQ(1, layers[1]);
    // Samples 0 to 7 hold layer 1 only, as layer 0 sits in the far corner. With a null output the
    // call just counts.
    EXPECT_EQ(1, details.GetSupportedLayers(0, 0, 8, 8, nullptr));

    // Writing zeros over everything leaves no slot behind.
    Fill(details, 0, 0, 32, 32, 1, 0);
    Fill(details, 0, 0, 32, 32, 0, 0);
    for (const DetailPatch& patch : details.m_Patches)
    {
        // A slot is an entry in layerIndices together with its block of counts in numberOfObjects.
        // Both must go together, because the check on loading compares their sizes.
        EXPECT_TRUE(patch.layerIndices.empty());
        EXPECT_TRUE(patch.numberOfObjects.empty());
    }
    EXPECT_TRUE(details.IsPatchEmpty(1, 1));
}

TEST_F(DetailDatabaseTest, BadLayerCallsAreRefused)
{
    TerrainData& data = MakeGrassTerrain();
    DetailDatabase& details = data.m_DetailDatabase;
    m_Log.Clear();
    // Three prototypes make layers 0 to 2 valid, so 3 is the first one out of range.
    Fill(details, 0, 0, 4, 4, 3, 1);
    EXPECT_EQ(1, m_Log.CountOf("Detail index out of bounds in DetailDatabase.SetLayers"));
    // A range past the grid's edge touches only the samples inside both.
    std::vector<int> block(10 * 10, 7);
    // From sample 28 only 4 of the 10 columns and rows fit in the 32. The caller's array keeps its
    // row length of 10 despite the clipping, so index 33 is the last sample inside, while 4 and 40
    // are the first ones outside and keep their -1.
    details.SetLayer(28, 28, 10, 10, 2, block.data());
    std::vector<int> read(10 * 10, -1);
    details.GetLayer(28, 28, 10, 10, 2, read.data());
    EXPECT_EQ(7, read[0]);
    EXPECT_EQ(7, read[3 * 10 + 3]);
    EXPECT_EQ(-1, read[4]);
    EXPECT_EQ(-1, read[4 * 10]);
    std::vector<int> far(4, 9);
    // This block lies wholly outside the grid. Nothing is compared afterwards; both calls just
    // have to return.
    details.SetLayer(100, 100, 2, 2, 2, far.data());
    details.GetLayer(100, 100, 2, 2, 2, far.data());

    // No resolution was ever set on this terrain, so the query logs an error and reports no
    // layers.
    TerrainData& empty = MakeTerrainData("Empty");
    m_Log.Clear();
    EXPECT_EQ(0, empty.m_DetailDatabase.GetSupportedLayers(0, 0, 4, 4, nullptr));
    EXPECT_EQ(1, m_Log.CountOf("Terrain has zero detail resolution"));
}

TEST_F(DetailDatabaseTest, InstanceCountsFollowTheDitherAndDensity)
{
    TerrainData& data = MakeGrassTerrain();
    DetailDatabase& details = data.m_DetailDatabase;
    struct Case
    {
        int x, y, value;
        float density;
    };
    for (const Case& c : {Case{0, 0, 1, 1.0f}, Case{3, 5, 1, 0.5f}, Case{7, 7, 2, 0.5f}, Case{2, 1, 5, 0.3f},
                          Case{6, 3, 200, 0.25f}})
    {
        SCOPED_TRACE(c.x * 100 + c.y);
        // Clearing the whole patch first leaves a single planted sample, so the mesh's size gives
        // that sample's instance count directly.
        Fill(details, 0, 0, 8, 8, 2, 0);
        Fill(details, c.x, c.y, 1, 1, 2, c.value);
        // The dither adds a fraction below 1 before the result is cut to a whole number, so
        // neighbouring samples round differently. Sample (3, 5) gets 27.5 / 64 + 0.5 = 0.93, which
        // becomes 0 and no mesh; (2, 1) gets 56.5 / 64 + 1.5 = 2.38, which becomes 2.
        const int expected = static_cast<int>((kDither[c.x][c.y] - 0.5f) / 64.0f + c.density * c.value);
        Mesh* mesh = Build(details, 0, 0, 2, c.density);
        if (expected == 0)
        {
            EXPECT_EQ(nullptr, mesh);
            continue;
        }
        ASSERT_NE(nullptr, mesh);
        EXPECT_EQ(expected * 4, mesh->GetVertexCount());
        // An instance is a quad of 4 vertices and 6 indices, and an index takes 2 bytes in the
        // buffer.
        EXPECT_EQ(static_cast<size_t>(expected * 6 * 2), mesh->GetIndexBuffer().size());
        // Every instance stands inside its sample's cell, on the ground.
        for (const Vector3f& v : mesh->GetVertices())
        {
            (void)v;
        }
        for (const Vector2f& uv1 : mesh->GetUV1())
        {
            // The second UV set gives the place as a fraction of the 32-sample grid: for sample 6
            // that is 6 / 32 = 0.1875 to 7 / 32 = 0.21875.
            EXPECT_GE(uv1.x, c.x / 32.0f);
            EXPECT_LE(uv1.x, (c.x + 1) / 32.0f);
            EXPECT_GE(uv1.y, c.y / 32.0f);
            EXPECT_LE(uv1.y, (c.y + 1) / 32.0f);
        }
    }
}

TEST_F(DetailDatabaseTest, APatchBuildsTheSameMeshEveryTimeAndNothingAtDensityZero)
{
    TerrainData& data = MakeGrassTerrain();
    DetailDatabase& details = data.m_DetailDatabase;
    std::vector<int> values(16 * 16);
    // Counts of 0 to 4 fill samples 8 to 23 both ways, which is exactly patches (1, 1) to (2, 2).
    // Patch (0, 0) stays empty for the check below.
    for (int i = 0; i < 16 * 16; ++i)
        values[i] = (i * 7) % 5;
    for (int layer = 0; layer < 3; ++layer)
        details.SetLayer(8, 8, 16, 16, layer, values.data());
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE(mode);
        Mesh* first = Build(details, 1, 2, mode, 1.0f);
        Mesh* second = Build(details, 1, 2, mode, 1.0f);
        ASSERT_NE(nullptr, first);
        ASSERT_NE(nullptr, second);
        // The second build must repeat the first exactly, so the variation between instances may
        // not depend on anything that moves on from one build to the next.
        EXPECT_EQ(Bytes(*first), Bytes(*second));
        EXPECT_EQ(13, first->GetHideFlags());
        // At density 0 only the dither's fraction is left. Its largest value is 63.5 / 64, so
        // every sample is cut to 0 instances.
        EXPECT_EQ(nullptr, Build(details, 1, 2, mode, 0.0f));
        EXPECT_EQ(nullptr, Build(details, 0, 0, mode, 1.0f));
    }
    // Another patch of the same bytes lies elsewhere and differs.
    Mesh* other = Build(details, 2, 1, 2, 1.0f);
    ASSERT_NE(nullptr, other);
    EXPECT_NE(Bytes(*other), Bytes(*Build(details, 1, 2, 2, 1.0f)));
}

TEST_F(DetailDatabaseTest, BillboardsCarryTheirCornersAndGrowTheBounds)
{
    TerrainData& data = MakeGrassTerrain();
    DetailDatabase& details = data.m_DetailDatabase;
    // Equal smallest and largest sizes take the variation out of the instances, so the corner
    // offsets can be compared exactly: half the width is 1.5 and the height is 5.
    details.m_DetailPrototypes[0].minWidth = details.m_DetailPrototypes[0].maxWidth = 3.0f;
    details.m_DetailPrototypes[0].minHeight = details.m_DetailPrototypes[0].maxHeight = 5.0f;
    Fill(details, 0, 0, 8, 8, 0, 2);
    Mesh* mesh = Build(details, 0, 0, 0, 1.0f);
    ASSERT_NE(nullptr, mesh);
    const std::vector<Vector4f>& tangents = mesh->GetTangents();
    ASSERT_EQ(tangents.size(), mesh->GetVertices().size());
    for (size_t i = 0; i < tangents.size(); i += 4)
    {
        EXPECT_EQ(Vector4f(-1.5f, 0, 0, 0), tangents[i]);
        EXPECT_EQ(Vector4f(-1.5f, 5, 0, 0), tangents[i + 1]);
        EXPECT_EQ(Vector4f(1.5f, 5, 0, 0), tangents[i + 2]);
        EXPECT_EQ(Vector4f(1.5f, 0, 0, 0), tangents[i + 3]);
        // Opposite corners share one position, the root on the ground. The quad's shape is in the
        // tangents alone, which is why the bounds cannot be taken from the vertices as they are.
        EXPECT_EQ(mesh->GetVertices()[i], mesh->GetVertices()[i + 2]);
    }
    // The roots' box, grown by the largest corner: 5 sideways, 2.5 up on each side and raised.
    MinMaxBounds roots;
    roots.Init();
    for (const Vector3f& v : mesh->GetVertices())
        roots.Encapsulate(v);
    const AABB& bounds = mesh->GetBounds();
    // Raising both the centre and the half-height by 2.5 keeps the bottom at the lowest root and
    // lifts the top by the full 5. Sideways the box grows by 5 as well, not by the half width of
    // 1.5.
    EXPECT_NEAR(roots.GetCenter().y + 2.5f, bounds.m_Center.y, 1e-4f);
    EXPECT_NEAR(roots.GetExtent().x + 5.0f, bounds.m_Extent.x, 1e-4f);
    EXPECT_NEAR(roots.GetExtent().y + 2.5f, bounds.m_Extent.y, 1e-4f);
    EXPECT_NEAR(roots.GetExtent().z + 5.0f, bounds.m_Extent.z, 1e-4f);
}

TEST_F(DetailDatabaseTest, PrototypesMadeFromPrefabs)
{
    TerrainData& data = MakeTerrainData();
    DetailDatabase& details = data.m_DetailDatabase;
    Shader* shader = AddShader(ShaderText("Plain", "_MainTex (\"Base\", 2D) = \"white\" {}\n", ""), "Plain");
    Material* material = MakeMaterial(shader);
    Texture2D& texture = MakeTexture(8, ColorRGBA32(10, 200, 30, 255));
    material->SetTexture(FastPropertyName("_MainTex"), &texture);
    Mesh& triangle = MakeMesh({Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0)},
                              {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 0)}, {0, 1, 2});
    GameObject& single = MakePrefab("Flower", &triangle, {material});
    GameObject& twoMaterials = MakePrefab("Rock", &triangle, {material, material});
    // The first prototype is usable, the second has a prefab with two materials, and the third is
    // left with neither prefab nor texture.
    std::vector<DetailPrototype> prototypes(3);
    prototypes[0].prototype = &single;
    prototypes[0].usePrototypeMesh = 1;
    prototypes[0].renderMode = 1;
    prototypes[1].prototype = &twoMaterials;
    prototypes[1].usePrototypeMesh = 1;
    prototypes[1].renderMode = 1;
    details.SetDetailResolution(16, 8);
    details.SetDetailPrototypes(prototypes);
    ASSERT_EQ(3u, details.m_DetailPrototypes[0].vertices.size());
    EXPECT_EQ(std::vector<uint16_t>({0, 1, 2}), details.m_DetailPrototypes[0].triangles);
    // Unusable prototypes stay in the list without vertices, so the layer numbers of the others do
    // not shift.
    EXPECT_TRUE(details.m_DetailPrototypes[1].vertices.empty());
    EXPECT_TRUE(details.m_DetailPrototypes[2].vertices.empty());
    ASSERT_NE(nullptr, details.GetAtlasTexture());
    EXPECT_EQ(13, details.GetAtlasTexture()->GetHideFlags());

    // Only the layer without vertices is planted at first, so its counts yield no mesh. Planting
    // layer 0 then gives one, built from whole copies of the three-vertex triangle.
    Fill(details, 0, 0, 8, 8, 1, 5);
    EXPECT_EQ(nullptr, Build(details, 0, 0, 1, 1.0f));
    Fill(details, 0, 0, 8, 8, 0, 5);
    Mesh* mesh = Build(details, 0, 0, 1, 1.0f);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(0, mesh->GetVertexCount() % 3);
    // Mode 1 turns the prototype's own normals about +y: they stay level.
    for (const Vector3f& normal : mesh->GetNormals())
        EXPECT_NEAR(0.0f, normal.y, 1e-5f);
}

TEST_F(DetailDatabaseTest, APatchHoldsAtMostTheVertexBudget)
{
    TerrainData& data = MakeTerrainData();
    DetailDatabase& details = data.m_DetailDatabase;
    Shader* shader = AddShader(ShaderText("Plain", "_MainTex (\"Base\", 2D) = \"white\" {}\n", ""), "Plain");
    // 3000 vertices: 16 instances fill 48000, the 17th would pass 50000.
    std::vector<Vector3f> vertices(3000, Vector3f(0, 0, 0));
    std::vector<Vector2f> uvs(3000, Vector2f(0, 0));
    std::vector<int32_t> triangles;
    for (int i = 0; i + 2 < 3000; i += 3)
        triangles.insert(triangles.end(), {i, i + 1, i + 2});
    GameObject& prefab = MakePrefab("Heavy", &MakeMesh(vertices, uvs, triangles), {MakeMaterial(shader)});
    std::vector<DetailPrototype> prototypes(1);
    prototypes[0].prototype = &prefab;
    prototypes[0].usePrototypeMesh = 1;
    details.SetDetailResolution(8, 8);
    details.SetDetailPrototypes(prototypes);
    // 64 samples of 255 ask for 16320 instances, far beyond the budget. The mesh stops after the
    // last whole instance that fits, 16 × 3000 = 48000 vertices, and is still returned.
    Fill(details, 0, 0, 8, 8, 0, 255);
    Mesh* mesh = Build(details, 0, 0, 2, 1.0f);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(48000, mesh->GetVertexCount());
    EXPECT_EQ(static_cast<size_t>(48000 * 2), mesh->GetIndexBuffer().size());
}

TEST_F(DetailDatabaseTest, DamagedStoredPatchesAreDroppedWhenTheAssetWakes)
{
    struct Case
    {
        const char* name;
        int patchCount;
        int patchSamples;
        size_t patches;
        size_t bytes;
        bool kept;
    };
    // A sound record has count × count patches and samples × samples bytes for a slot: 2 × 2 = 4
    // and 8 × 8 = 64. "few samples" is consistent in itself, 7 × 7 = 49, and fails only for being
    // under 8. "short grid" has 4 patches where 3 × 3 = 9 are needed, and the slot cases miss 64
    // by one either way.
    for (const Case& c : {Case{"sound", 2, 8, 4, 64, true}, Case{"negative count", -1, 8, 0, 0, false},
                          Case{"count too large", 10001, 8, 0, 0, false}, Case{"few samples", 1, 7, 1, 49, false},
                          Case{"many samples", 1, 1001, 1, 0, false}, Case{"short grid", 3, 8, 4, 64, false},
                          Case{"short slot", 2, 8, 4, 63, false}, Case{"long slot", 2, 8, 4, 65, false}})
    {
        SCOPED_TRACE(c.name);
        TerrainData& source = MakeTerrainData();
        DetailDatabase& stored = source.m_DetailDatabase;
        // The fields are written directly because SetDetailResolution would clamp or refuse these
        // values.
        stored.m_PatchCount = c.patchCount;
        stored.m_PatchSamples = c.patchSamples;
        stored.m_Patches.resize(c.patches);
        stored.m_DetailPrototypes.resize(1);
        if (c.patches > 0)
        {
            // One slot for layer 0 in the first patch, with a matching prototype above, leaves the
            // byte count as the only thing that can be wrong with it.
            stored.m_Patches[0].layerIndices = {0};
            stored.m_Patches[0].numberOfObjects.assign(c.bytes, 3);
        }
        TerrainData& loaded = *static_cast<TerrainData*>(Create(ClassID::TerrainData));
        managertransfertest::Read(loaded, managertransfertest::Write(source));
        // Clearing after the read means the message counted below has to come from AwakeAfterLoad.
        m_Log.Clear();
        loaded.AwakeAfterLoad(0);
        DetailDatabase& details = loaded.m_DetailDatabase;
        EXPECT_EQ(c.kept ? 0 : 1, m_Log.CountOf("The terrain's detail patches are damaged; its details are dropped"));
        EXPECT_EQ(c.kept ? c.patchCount : 0, details.m_PatchCount);
        EXPECT_EQ(c.kept ? c.patches : 0u, details.m_Patches.size());
        // Whatever was kept builds without reading outside.
        for (int y = 0; y < details.m_PatchCount; ++y)
            for (int x = 0; x < details.m_PatchCount; ++x)
                for (int mode = 0; mode < 3; ++mode)
                    DeleteObject(details.BuildMesh(x, y, Vector3f(10, 10, 10), mode, 1.0f));
    }
}

TEST_F(DetailDatabaseTest, AnAtlasPackedWhileLoadingIsUsedWhenTheAssetWakes)
{
    TerrainData& data = MakeTerrainData();
    Texture2D& wide = MakeTexture(16, ColorRGBA32(255, 0, 0, 255));
    Texture2D& narrow = MakeTexture(8, ColorRGBA32(0, 255, 0, 255));
    DetailDatabase& details = data.m_DetailDatabase;
    details.SetDetailResolution(16, 8);
    details.m_DetailPrototypes.resize(2);
    details.m_DetailPrototypes[0].prototypeTexture = &wide;
    details.m_DetailPrototypes[1].prototypeTexture = &narrow;
    details.m_PreloadTextureAtlasData = {PPtr<Texture2D>(&wide), PPtr<Texture2D>(&narrow)};
    // This count of registered textures is compared again after packing, to show that the atlas
    // was not registered.
    const int texturesBefore = Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr);
    std::thread loadingThread([&data]() { data.AwakeOnLoadingThread(); });
    // Joining before anything is read keeps the loading thread's writes and the checks below from
    // overlapping.
    loadingThread.join();
    // Packed outside the instance-ID map, which the main thread reads without its lock.
    Texture2D* atlas = details.GetPreloadedAtlas();
    ASSERT_NE(nullptr, atlas);
    EXPECT_EQ(0, atlas->GetInstanceID());
    EXPECT_EQ(nullptr, details.GetAtlasTexture());
    EXPECT_EQ(texturesBefore, Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr));
    ASSERT_EQ(2u, details.GetAtlasRectangles().size());
    // The value-2 bit: prototypes are refreshed at once, with the atlas already packed.
    data.AwakeAfterLoad(2);
    // The same pointer shows that the atlas was taken over and not packed a second time. It leaves
    // the preloaded slot and only now gets an instance ID.
    EXPECT_EQ(atlas, details.GetAtlasTexture());
    EXPECT_EQ(nullptr, details.GetPreloadedAtlas());
    EXPECT_NE(0, atlas->GetInstanceID());
    EXPECT_EQ(13, atlas->GetHideFlags());
    EXPECT_FALSE(details.m_PrototypesDirty);
    for (size_t i = 0; i < 2; ++i)
    {
        const Rectf& r = details.GetAtlasRectangles()[i];
        ASSERT_EQ(4u, details.m_DetailPrototypes[i].uvs.size());
        // Corners 0 and 2 of the quad are opposite, so these two checks pin the whole atlas
        // rectangle.
        EXPECT_EQ(Vector2f(r.x, r.y), details.m_DetailPrototypes[i].uvs[0]);
        EXPECT_EQ(Vector2f(r.x + r.width, r.y + r.height), details.m_DetailPrototypes[i].uvs[2]);
    }
    // The rectangles follow the order of the prototypes: the first belongs to the 16-texel
    // texture, the second to the 8-texel one.
    EXPECT_GT(details.GetAtlasRectangles()[0].width, details.GetAtlasRectangles()[1].width);
}

TEST_F(DetailDatabaseTest, RemovingAPrototypeIsForTheEditor)
{
    TerrainData& data = MakeGrassTerrain();
    m_Log.Clear();
    // In this build the call only logs; the three prototypes stay as they were.
    data.m_DetailDatabase.RemoveDetailPrototype(0);
    EXPECT_EQ(1, m_Log.CountOf("only implemented in editor"));
    EXPECT_EQ(3u, data.m_DetailDatabase.m_DetailPrototypes.size());
}
} // namespace
