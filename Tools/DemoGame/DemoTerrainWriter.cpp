/*
 * Builds a hill terrain out of engine objects and adds them to serialized files. One height
 * function both shapes the ground and places the trees, so the two agree. The describing functions
 * return plain data for a scene, which reaches the terrain asset by a fixed local ID and not by a
 * pointer. The writer class holds the objects themselves: Make has to succeed before AddAssetsTo
 * and AddCollider can store them, and the destructor deletes them. The mesh and material handed to
 * Make stay with the caller.
 */
#include "Tools/DemoGame/DemoTerrainWriter.h"

#include <cmath>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DefaultResources/GameSkinWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
// The grass grid: 32 samples a side in patches of 8, short tufts on a block at the foot of the
// hill's near side, where they stay below its outline as the courtyard's camera sees it.
const int kDetailResolution = 32;
// Makes 32 / 8 = 4 patches a side. The tuft block below covers samples 12 to 19 across and 3 to 6
// along, so it spans the second and third patches of the first row.
const int kDetailSamplesPerPatch = 8;
const int kTuftBlockX = 12;
const int kTuftBlockZ = 3;
const int kTuftBlockWidth = 8;
const int kTuftBlockLength = 4;
// The splat layer's texture, its alphamap and the base map: texels a side; and the layer's tiles.
const int kSplatResolution = 16;
// In terrain units: across a width of 32 the layer's texture repeats 4 times.
const float kSplatTileSize = 8.0f;
} // namespace

// Turns the distance r from the middle into t, 0 at the rim of the flat top and 1 at the foot, and
// blends along 3t² - 2t³, whose slope is zero at both ends, so neither edge shows a crease. With u
// = 0.25, v = 0.5 and top = 0.5, r is 0.25, t is 0.5 and the height is 0.25.
float DemoHillHeight(float u, float v, float top)
{
    const float dx = u - 0.5f;
    const float dz = v - 0.5f;
    const float r = std::sqrt(dx * dx + dz * dz);
    float t = (r - 0.1f) / 0.3f;
    // Beyond 0 to 1 the cubic turns back on itself. In a corner of the terrain r is about 0.71 and
    // t about 2, where the unclamped curve gives about -4 and would lift the ground to about five
    // times `top`.
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return top * (1.0f - t * t * (3.0f - 2.0f * t));
}

GameTerrain DescribeDemoHill(int treeMesh)
{
    GameTerrain hill;
    hill.present = true;
    hill.name = "Hill";
    // Its middle at (6, 0, 28): between the far pillars as the camera sees it, clear of the
    // courtyard's floor (which ends at z = 10).
    hill.position[0] = -10.0f;
    // The position is a corner, so the middle follows from the default size of 32 by 32: -10 + 16
    // = 6 and 12 + 16 = 28.
    hill.position[2] = 12.0f;
    hill.treeMesh = treeMesh;
    // Fractions of the terrain, not units: the first tree stands at x = -10 + 0.25 * 32 = -2, z =
    // 28. The trees are 0.25, 0.25 and 0.3 from the middle, which puts them on the slope.
    hill.trees = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.8f}};
    return hill;
}

SceneGameObject DescribeTerrainObject(const GameTerrain& terrain)
{
    SceneGameObject object;
    object.name = terrain.name;
    object.x = terrain.position[0];
    object.y = terrain.position[1];
    object.z = terrain.position[2];
    SceneBehaviour component;
    // `script` keeps its -1, since a built-in script counts only when no game script is set.
    component.builtinScript = kTerrainScriptLocalID;
    // The component's serialized fields in declared order. The whole hill within the split of the
    // finest patches (pixel error 1), drawn with its splat layer everywhere (base-map distance
    // beyond the view), its trees as meshes and its grass out to the courtyard.
    component.fields = {
        {"m_TerrainData", MakeReference("TerrainData", StoredReference(1, kFirstDemoTerrainLocalID))},
        {"m_TreeDistance", MakeFloat(200.0f)},
        {"m_TreeBillboardDistance", MakeFloat(100.0f)},
        {"m_TreeCrossFadeLength", MakeFloat(5.0f)},
        {"m_TreeMaximumFullLODCount", MakeInt(50)},
        {"m_DetailObjectDistance", MakeFloat(80.0f)},
        {"m_DetailObjectDensity", MakeFloat(1.0f)},
        {"m_HeightmapPixelError", MakeFloat(1.0f)},
        {"m_SplatMapDistance", MakeFloat(1000.0f)},
        {"m_HeightmapMaximumLOD", MakeInt(0)},
        {"m_CastShadows", MakeBool(false)},
        {"m_LightmapIndex", MakeInt(-1)},
    };
    // The asset reference above is a fixed pair, file 1 and the first terrain local ID, so
    // AddAssetsTo has to store the TerrainData before its other objects.
    object.behaviours.push_back(component);
    object.terrainCollider = true;
    return object;
}

// Destroying the prefab's hierarchy takes its attached components along, so they are not deleted
// singly. This also cleans up after a Make that stopped halfway. Colliders from AddCollider are
// absent here because their game objects own them.
DemoTerrainWriter::~DemoTerrainWriter()
{
    if (m_TreePrefab != nullptr)
        DestroyGameObjectHierarchy(*m_TreePrefab);
    DeleteObject(m_Data);
    DeleteObject(m_Grass);
    DeleteObject(m_Alphamap);
}

// Stores each asset in its member as soon as it is created, so that an early return can leave the
// cleanup to the destructor. Call it once per writer: the members are assigned without releasing
// what they held.
bool DemoTerrainWriter::Make(const GameTerrain& terrain, Mesh* treeMesh, Material* treeMaterial)
{
    m_Grass = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    m_Alphamap = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    m_Data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
    if (m_Grass == nullptr || m_Alphamap == nullptr || m_Data == nullptr)
    {
        ErrorString("Cannot create the game's terrain");
        return false;
    }
    m_Grass->ResetToDefaults();
    m_Alphamap->ResetToDefaults();
    m_Data->ResetToDefaults();
    // The base map samples a tile's share of each layer's texture: the texture holds at least a
    // texel per base-map texel of a tile.
    const int side = kSplatResolution;
    const int count = side * side;
    if (!m_Grass->InitTexture(side, side, kTexFormatARGB32) || !m_Alphamap->InitTexture(side, side, kTexFormatARGB32))
        return false;
    m_Grass->SetName("Grass");
    const std::vector<ColorRGBAf> grassPixels(
        count, ColorRGBAf(terrain.grassColor[0], terrain.grassColor[1], terrain.grassColor[2], 1.0f));
    m_Grass->SetPixels(0, 0, side, side, count, grassPixels.data());
    // All of the ground is the one layer (its weight in red).
    m_Alphamap->SetName("SplatAlpha 0");
    // Clamping keeps filtering at the terrain's border from mixing in weights of the opposite
    // edge.
    m_Alphamap->SetWrapMode(kTexWrapClamp);
    const std::vector<ColorRGBAf> weights(count, ColorRGBAf(1.0f, 0.0f, 0.0f, 0.0f));
    m_Alphamap->SetPixels(0, 0, side, side, count, weights.data());

    m_Data->SetName(terrain.name.c_str());
    Heightmap& heightmap = m_Data->m_Heightmap;
    heightmap.SetResolution(terrain.heightmapResolution);
    heightmap.SetSize(Vector3f(terrain.size[0], terrain.size[1], terrain.size[2]));
    // Read back from the heightmap, so that the buffer and the SetHeights call use the size it
    // really holds.
    const int samples = heightmap.GetWidth();
    std::vector<float> heights(static_cast<size_t>(samples) * static_cast<size_t>(samples));
    // Rows run along the length, samples within a row along the width. Dividing by samples - 1
    // puts the first and last samples exactly on the edges: with 33 samples, index 16 is 0.5, the
    // middle of the hill.
    for (int j = 0; j < samples; ++j)
    {
        for (int i = 0; i < samples; ++i)
            heights[static_cast<size_t>(j) * samples + i] =
                DemoHillHeight(i / float(samples - 1), j / float(samples - 1), terrain.top);
    }
    heightmap.SetHeights(0, 0, samples, samples, heights.data(), false);

    SplatPrototype layer;
    layer.texture = PPtr<Texture2D>(m_Grass);
    layer.tileSize = Vector2f(kSplatTileSize, kSplatTileSize);
    m_Data->m_SplatDatabase.m_Splats = {layer};
    m_Data->m_SplatDatabase.m_AlphaTextures = {PPtr<Texture2D>(m_Alphamap)};
    m_Data->m_SplatDatabase.m_AlphamapResolution = side;
    // Over 32 units, 16 base-map texels are 2 units each, so a tile of 8 units gets 4 of them,
    // within the 16 texels the layer's texture has.
    m_Data->m_SplatDatabase.m_BaseMapResolution = side;

    DetailPrototype grass;
    // Sharing the ground's texture gives the tufts the ground's colour.
    grass.prototypeTexture = PPtr<Texture2D>(m_Grass);
    grass.minWidth = 0.5f;
    grass.maxWidth = 1.0f;
    grass.minHeight = 0.3f;
    grass.maxHeight = 0.6f;
    DetailDatabase& details = m_Data->m_DetailDatabase;
    details.m_DetailPrototypes = {grass};
    if (!details.SetDetailResolution(kDetailResolution, kDetailSamplesPerPatch))
        return false;
    std::vector<int> tufts(kTuftBlockWidth * kTuftBlockLength);
    for (int j = 0; j < kTuftBlockLength; ++j)
    {
        // Alternates 1 and 2 like a chessboard, which makes 48 tufts over the block's 32 samples.
        for (int i = 0; i < kTuftBlockWidth; ++i)
            tufts[static_cast<size_t>(j) * kTuftBlockWidth + i] = 1 + (i + j) % 2;
    }
    // Layer 0 is the index of the single grass prototype registered above.
    details.SetLayer(kTuftBlockX, kTuftBlockZ, kTuftBlockWidth, kTuftBlockLength, 0, tufts.data());

    m_TreePrefab = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    if (m_TreePrefab == nullptr || transform == nullptr)
    {
        // The Transform is not attached yet, so the destructor would not reach it through the
        // prefab.
        if (transform != nullptr)
            DeleteObject(transform);
        ErrorString("Cannot create the terrain's tree prefab");
        return false;
    }
    m_TreePrefab->ResetToDefaults();
    transform->ResetToDefaults();
    m_TreePrefab->SetName("Tree");
    m_TreePrefab->AddComponentInternal(transform);
    MeshFilter* filter = static_cast<MeshFilter*>(CreateObjectOfClass(ClassID::MeshFilter));
    // Attached before the other component is checked: if one of the two is missing, the one that
    // exists still goes away with the prefab.
    if (filter != nullptr)
        m_TreePrefab->AddComponentInternal(filter);
    MeshRenderer* renderer = static_cast<MeshRenderer*>(CreateObjectOfClass(ClassID::MeshRenderer));
    if (renderer != nullptr)
        m_TreePrefab->AddComponentInternal(renderer);
    if (filter == nullptr || renderer == nullptr)
    {
        ErrorString("Cannot create the terrain's tree prefab");
        return false;
    }
    filter->ResetToDefaults();
    renderer->ResetToDefaults();
    filter->SetMesh(treeMesh);
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(PPtr<Material>(treeMaterial), 0);
    // A template, never part of a scene.
    m_TreePrefab->SetActiveFlagAsLoaded(false);

    TreePrototype tree;
    tree.prefab = PPtr<GameObject>(m_TreePrefab);
    m_Data->m_TreeDatabase.m_TreePrototypes = {tree};
    for (const std::pair<float, float>& place : terrain.trees)
    {
        TreeInstance instance;
        // Positions are normalised on all three axes. Using the heightmap's own function sets the
        // tree on the ground: the place (0.25, 0.5) gets 0.25, which is 2 units up on a terrain 8
        // high.
        instance.position = Vector3f(place.first, DemoHillHeight(place.first, place.second, terrain.top), place.second);
        instance.widthScale = 1.0f;
        instance.heightScale = 2.0f;
        m_Data->m_TreeDatabase.m_Instances.push_back(instance);
    }
    return true;
}

// Numbers the objects in a fixed order: the asset at 6000, grass 6001, alphamap 6002, prefab 6003,
// then its Transform, filter and renderer at 6004 to 6006. Without a terrain there is nothing to
// add, which counts as success.
bool DemoTerrainWriter::AddAssetsTo(SerializedFileWriter& file, std::vector<int32_t>& assets)
{
    if (m_Data == nullptr)
        return true;
    int32_t localID = kFirstDemoTerrainLocalID;
    for (Object* object : {static_cast<Object*>(m_Data), static_cast<Object*>(m_Grass),
                           static_cast<Object*>(m_Alphamap), static_cast<Object*>(m_TreePrefab)})
    {
        assets.push_back(object->GetInstanceID());
        if (!file.AddObject(*object, localID++))
            return false;
    }
    // Components follow in the order Make attached them. They get local IDs but are not listed in
    // `assets`.
    for (int index = 0; index < m_TreePrefab->GetComponentCount(); ++index)
    {
        if (!file.AddObject(*m_TreePrefab->GetComponentAtIndex(index), localID++))
            return false;
    }
    return true;
}

// Needs the asset from Make. Until the collider is attached, a failure deletes it here; afterwards
// it belongs to gameObject, even when adding it to the file fails.
bool DemoTerrainWriter::AddCollider(SerializedFileWriter& file, GameObject& gameObject, int32_t localID)
{
    TerrainCollider* collider = static_cast<TerrainCollider*>(CreateObjectOfClass(ClassID::TerrainCollider));
    if (collider == nullptr || m_Data == nullptr)
    {
        if (collider != nullptr)
            DeleteObject(collider);
        ErrorString("Cannot create the terrain collider of the scene");
        return false;
    }
    collider->ResetToDefaults();
    gameObject.AddComponentInternal(collider);
    collider->SetTerrainData(PPtr<TerrainData>(m_Data));
    return file.AddObject(*collider, localID);
}
