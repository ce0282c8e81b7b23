/*
 * Builds the common ground for terrain tests: a fixture that brings in the terrain classes, a
 * listener component whose handler logs what it hears, and terrain assets with known contents. The
 * log is one process-wide list, written by the handler, read through HeardTerrainChanges and
 * emptied by SetUp. MakeTerrainData gives an awoken asset with a sloped heightmap, and
 * FillEveryPart then puts known values into its other stored parts.
 */
#include "Tests/Terrain/TerrainTestSupport.h"

#include <cmath>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Texture.h"

QUARN_IMPLEMENT_OBJECT_CLASS(terraintest::TerrainChangeListener)

namespace terraintest
{
namespace
{
// Registered for the listener's class, which derives from Component, and that makes the static
// cast valid. A component without a game object is logged under "?".
void HearTerrainChanged(Object* receiver, int, const MessageArgument& argument)
{
    GameObject* self = static_cast<Component*>(receiver)->GetGameObjectPtr();
    HeardTerrainChanges().push_back(std::string(self != nullptr ? self->GetName() : "?") + ":" +
                                    std::to_string(argument.GetInt()));
}

void RegisterTerrainChangeListenerHandler()
{
    // The int parameter kind has to match the GetInt call in the handler.
    GameObject::RegisterMessageCallback(TerrainChangeListener::kClassID, kTerrainChanged, &HearTerrainChanged,
                                        MessageArgument::kIntParameter);
}
} // namespace

std::vector<std::string>& HeardTerrainChanges()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

float SlopedTerrainHeight(int x, int y)
{
    // The float constants keep the division out of integers: x = 32, y = 0 gives 0.1 + 0.25 =
    // 0.35. On a 65-sample grid the result stays between 0.05 and 0.65, inside the normalised
    // range.
    return 0.1f + 0.5f * x / 64.0f + 0.05f * std::sin(y * 0.4f);
}

void TerrainTest::ProvideMoreClasses()
{
    ASSERT_TRUE(ProvideTerrainClasses());
    // The splat layers, alphamaps and base map are textures.
    ASSERT_TRUE(ProvideGraphicsClasses());
}

void TerrainTest::RegisterTestClasses()
{
    // Its handler is registered by the class initialisers, before the message tables are built.
    Object::RegisterClassLifecycleCallbacks(TerrainChangeListener::kClassID, &TerrainChangeListener::RegisterClass,
                                            &RegisterTerrainChangeListenerHandler, nullptr);
}

void TerrainTest::SetUp()
{
    DynamicsTest::SetUp();
    // The list is static, so entries from an earlier test would otherwise count in this one.
    // Clearing after the base SetUp also drops anything heard while the world was set up.
    HeardTerrainChanges().clear();
}

TerrainData& TerrainTest::MakeTerrainData(const std::string& name)
{
    TerrainData& data = *static_cast<TerrainData*>(Create(ClassID::TerrainData));
    data.SetName(name.c_str());
    // The resolution comes before the heights, because the 65 × 65 block written below has to fit.
    // With 64 intervals the samples lie 128 / 64 = 2 units apart along x and 96 / 64 = 1.5 along
    // z.
    data.m_Heightmap.SetResolution(65);
    data.m_Heightmap.SetSize(Vector3f(128.0f, 30.0f, 96.0f));
    std::vector<float> values(65 * 65);
    for (int y = 0; y < 65; y++)
        for (int x = 0; x < 65; x++)
            values[y * 65 + x] = SlopedTerrainHeight(x, y);
    data.m_Heightmap.SetHeights(0, 0, 65, 65, values.data(), false);
    data.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return data;
}

void TerrainTest::FillEveryPart(TerrainData& data, int32_t textureID, int32_t gameObjectID)
{
    SplatPrototype splat;
    splat.texture = PPtr<Texture2D>(textureID);
    splat.tileSize = Vector2f(7.5f, 9.0f);
    splat.tileOffset = Vector2f(0.25f, -1.0f);
    data.m_SplatDatabase.m_Splats = {splat, SplatPrototype()};
    data.m_SplatDatabase.m_AlphaTextures = {PPtr<Texture2D>(textureID)};
    data.m_SplatDatabase.m_AlphamapResolution = 256;
    data.m_SplatDatabase.m_BaseMapResolution = 128;

    DetailDatabase& details = data.m_DetailDatabase;
    details.m_PatchCount = 2;
    details.m_PatchSamples = 9;
    // Two patches a side make four. Patch 2, for example, gets 3 layer indices and 3 * 81 = 243
    // counts of 198, where 81 is 9 * 9 samples.
    details.m_Patches.resize(4);
    for (size_t i = 0; i < details.m_Patches.size(); i++)
    {
        DetailPatch& patch = details.m_Patches[i];
        patch.bounds = AABB(Vector3f(1.0f * i, 2.0f, 3.0f), Vector3f(4.0f, 5.0f, 6.0f + i));
        // Odd lengths, so the alignment after each byte vector matters: 81 bytes per slot, as
        // loading checks.
        patch.layerIndices.assign(i + 1, static_cast<uint8_t>(i));
        patch.numberOfObjects.assign(81 * (i + 1), static_cast<uint8_t>(200 - i));
    }
    DetailPrototype grass;
    grass.prototypeTexture = PPtr<Texture2D>(textureID);
    grass.renderMode = 0;
    grass.minWidth = 0.5f;
    DetailPrototype rock;
    rock.prototype = PPtr<GameObject>(gameObjectID);
    rock.usePrototypeMesh = 1;
    rock.healthyColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    details.m_DetailPrototypes = {grass, rock};
    details.m_RandomRotations = {Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.6f, 0.8f)};
    details.m_WavingGrassTint = ColorRGBAf(0.1f, 0.9f, 0.2f, 0.5f);
    details.m_WavingGrassStrength = 0.25f;
    details.m_WavingGrassAmount = 0.75f;
    details.m_WavingGrassSpeed = 1.5f;
    details.m_PreloadTextureAtlasData = {PPtr<Texture2D>(textureID), PPtr<Texture2D>()};

    TreePrototype tree;
    tree.prefab = PPtr<GameObject>(gameObjectID);
    tree.bendFactor = 0.3f;
    data.m_TreeDatabase.m_TreePrototypes = {tree};
    TreeInstance instance;
    instance.position = Vector3f(0.25f, 0.0f, 0.75f);
    instance.widthScale = 1.5f;
    instance.heightScale = 2.0f;
    instance.color = ColorRGBA32(10, 20, 30, 40);
    instance.lightmapColor = ColorRGBA32(50, 60, 70, 80);
    instance.index = 0;
    data.m_TreeDatabase.m_Instances = {instance, TreeInstance()};
}
} // namespace terraintest
