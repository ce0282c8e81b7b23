#pragma once

// The grass and detail objects of a terrain as stored: the detail patches with their density
// layers, the detail prototypes, the waving-grass settings and, inside the same stored fields, the
// tree database's instances and prototypes. The detail operations work on these fields.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Terrain/TreeDatabase.h"

class GameObject;
class TerrainData;
class Texture2D;

struct DetailPatch
{
    QUARN_DECLARE_SERIALIZE(DetailPatch)

    AABB bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    // Set when a write changes one of its bytes; not stored.
    bool dirty = false;
    // The prototype index of each layer slot.
    std::vector<uint8_t> layerIndices;
    // For each slot, the patch's samples² density bytes.
    std::vector<uint8_t> numberOfObjects;
};

template<class TransferFunction>
void DetailPatch::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(bounds, "bounds");
    transfer.Transfer(layerIndices, "layerIndices");
    transfer.AlignStream();
    transfer.Transfer(numberOfObjects, "numberOfObjects");
    transfer.AlignStream();
}

struct DetailPrototype
{
    QUARN_DECLARE_SERIALIZE(DetailPrototype)

    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    float minWidth = 1.0f;
    float maxWidth = 2.0f;
    float minHeight = 1.0f;
    float maxHeight = 2.0f;
    float noiseSpread = 10.0f;
    float bendFactor = 1.0f;
    ColorRGBAf healthyColor = ColorRGBAf(67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f);
    ColorRGBAf dryColor = ColorRGBAf(205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f);
    float lightmapFactor = 1.0f;
    int renderMode = 2;
    int usePrototypeMesh = 0;
    // Run-time geometry made from the prototype; not stored.
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uvs;
    std::vector<ColorRGBA32> colors;
    std::vector<uint16_t> triangles;
};

template<class TransferFunction>
void DetailPrototype::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(2);
    transfer.Transfer(prototype, "prototype");
    transfer.Transfer(prototypeTexture, "prototypeTexture");
    transfer.Transfer(minWidth, "minWidth");
    transfer.Transfer(maxWidth, "maxWidth");
    transfer.Transfer(minHeight, "minHeight");
    transfer.Transfer(maxHeight, "maxHeight");
    transfer.Transfer(noiseSpread, "noiseSpread");
    transfer.Transfer(bendFactor, "bendFactor");
    transfer.Transfer(healthyColor, "healthyColor");
    transfer.Transfer(dryColor, "dryColor");
    transfer.Transfer(lightmapFactor, "lightmapFactor");
    transfer.TransferWithTypeString(renderMode, "renderMode", "int");
    transfer.TransferWithTypeString(usePrototypeMesh, "usePrototypeMesh", "int");
    // Before the flag was stored, a prototype used its mesh whenever it named an object.
    if (transfer.IsStoredVersion(1))
        usePrototypeMesh = IsObjectAvailable(prototype.GetInstanceID()) ? 1 : 0;
}

class DetailDatabase
{
public:
    QUARN_DECLARE_SERIALIZE(DetailDatabase)

    DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_Owner(owner), m_TreeDatabase(trees) {}
    TerrainData* GetOwner() const { return m_Owner; }
    TreeDatabase* GetTreeDatabase() const { return m_TreeDatabase; }

    std::vector<DetailPatch> m_Patches;
    std::vector<DetailPrototype> m_DetailPrototypes;
    int m_PatchCount = 0;
    int m_PatchSamples = 8;
    std::vector<Vector3f> m_RandomRotations;
    ColorRGBAf m_WavingGrassTint = ColorRGBAf(0.7f, 0.6f, 0.5f, 0.0f);
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;
    std::vector<PPtr<Texture2D>> m_PreloadTextureAtlasData;
    // Set whenever the prototypes must be rebuilt before the next use.
    bool m_PrototypesDirty = true;

private:
    TerrainData* m_Owner; // not owned
    TreeDatabase* m_TreeDatabase; // not owned; its fields are stored among these
};

// Needs the stored forms of AABB and the packed colour (Runtime/Filters/Mesh/MeshSerializeTraits.h).
template<class TransferFunction>
void DetailDatabase::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Patches, "m_Patches");
    transfer.Transfer(m_DetailPrototypes, "m_DetailPrototypes");
    transfer.TransferWithTypeString(m_PatchCount, "m_PatchCount", "int");
    transfer.TransferWithTypeString(m_PatchSamples, "m_PatchSamples", "int");
    transfer.Transfer(m_RandomRotations, "m_RandomRotations");
    transfer.Transfer(m_WavingGrassTint, "WavingGrassTint");
    transfer.Transfer(m_WavingGrassStrength, "m_WavingGrassStrength");
    transfer.Transfer(m_WavingGrassAmount, "m_WavingGrassAmount");
    transfer.Transfer(m_WavingGrassSpeed, "m_WavingGrassSpeed");
    transfer.Transfer(m_TreeDatabase->m_Instances, "m_TreeInstances");
    transfer.Transfer(m_TreeDatabase->m_TreePrototypes, "m_TreePrototypes");
    transfer.Transfer(m_PreloadTextureAtlasData, "m_PreloadTextureAtlasData");
}
