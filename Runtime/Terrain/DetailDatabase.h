#pragma once

// The grass and detail objects of a terrain as stored: the detail patches with their density
// layers, the detail prototypes, the waving-grass settings and, inside the same stored fields, the
// tree database's instances and prototypes. The detail operations work on these fields.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Terrain/TerrainOwnedTexture.h"
#include "Runtime/Terrain/TreeDatabase.h"

class GameObject;
class Mesh;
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
    // The atlas texture goes with it, when it still exists.
    ~DetailDatabase() = default;
    DetailDatabase(const DetailDatabase&) = delete;
    DetailDatabase& operator=(const DetailDatabase&) = delete;
    TerrainData* GetOwner() const { return m_Owner; }
    TreeDatabase* GetTreeDatabase() const { return m_TreeDatabase; }

    // At most this many vertices in one patch mesh; instances past it are left out.
    static const int kMaxPatchVertices = 50000;

    // resolution / resolutionPerPatch patches per side (0..10000) of resolutionPerPatch samples
    // (8..1000), all empty. A resolution per patch below 1, and a resolution or a grid of more
    // than 4096 samples a side, are refused with an error (false, nothing changes).
    bool SetDetailResolution(int resolution, int resolutionPerPatch);
    int GetResolution() const { return m_PatchCount * m_PatchSamples; }
    // The loaded patch grid's sizes: counts in range and every vector as long as they say. A grid
    // that is not is dropped with an error (false), so nothing later reads past its bytes.
    bool ValidatePatches();

    // The three layer operations work on the samples xBase .. xBase + width, yBase .. yBase +
    // height of the whole terrain; out and values hold width × height entries, row by row.
    // The prototype indices present there, ascending, into out when given; their count.
    int GetSupportedLayers(int xBase, int yBase, int width, int height, int* out) const;
    void GetLayer(int xBase, int yBase, int width, int height, int layer, int* out) const;
    void SetLayer(int xBase, int yBase, int width, int height, int layer, const int* values);

    bool IsPatchEmpty(int x, int y) const;
    bool IsPatchDirty(int x, int y) const;
    void ResetDirtyDetails();

    // Copies the prototypes and rebuilds their geometry and the atlas; the users hear 8.
    void SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes);
    // Each prototype's geometry (its prefab's mesh or the fixed quad), then the atlas.
    void RefreshPrototypes();
    void UpdateDetailPrototypesIfDirty();
    // Loading thread: packs the stored atlas textures, when every one is loaded, into an atlas
    // outside the instance-ID map, which RefreshPrototypes puts in place.
    void SetupPreloadedAtlas();
    // The atlas the loading thread packed, until RefreshPrototypes puts it in place; else null.
    Texture2D* GetPreloadedAtlas() const { return m_Atlas.GetPending(); }
    // Prototypes are removed only by the editor; logs an error.
    void RemoveDetailPrototype(int index);

    // Vertices and indices the patch's mesh of the mode will hold at the density.
    void ComputePatchMeshSize(int patchX, int patchY, int renderMode, float density, int& outVertexCount,
                              int& outIndexCount) const;
    // The patch's instances of the render mode as a new run-time mesh (the caller owns it), or
    // null when there are none. The same patch always gives the same mesh.
    Mesh* BuildMesh(int patchX, int patchY, const Vector3f& terrainSize, int renderMode, float density);

    // Null before the first packing, or when others destroyed it since (the next packing makes
    // one anew).
    Texture2D* GetAtlasTexture() const { return m_Atlas.Get(); }
    const std::vector<Rectf>& GetAtlasRectangles() const { return m_AtlasRectangles; }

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
    // Fills the given arrays, sized from ComputePatchMeshSize; the vertex count written.
    struct MeshArrays;
    int GenerateMesh(int patchX, int patchY, const Vector3f& terrainSize, int renderMode, float density,
                     MeshArrays& arrays, float& outHalfWidth, float& outHeight);
    // The patch at (x, y) when it lies in the grid, else null.
    const DetailPatch* FindPatch(int x, int y) const;
    void PackAtlas(const std::vector<Texture2D*>& textures);

    TerrainData* m_Owner; // not owned
    TreeDatabase* m_TreeDatabase; // not owned; its fields are stored among these
    // Packed on the loading thread (pending): the main thread only maps the UVs and uploads.
    TerrainOwnedTexture m_Atlas;
    std::vector<Rectf> m_AtlasRectangles;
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
