#pragma once

// The texture layers of a terrain as stored: the layer prototypes, their alphamap textures and
// the two resolutions. The layers' operations (alphamaps, base map) work on these fields.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Terrain/TerrainOwnedTexture.h"

class TerrainData;
class Texture2D;

// Kept exactly as stored: 20 bytes that also cross to scripts.
struct SplatPrototype
{
    QUARN_DECLARE_SERIALIZE(SplatPrototype)

    PPtr<Texture2D> texture;
    Vector2f tileSize = Vector2f(15.0f, 15.0f);
    Vector2f tileOffset = Vector2f(0.0f, 0.0f);
};

template<class TransferFunction>
void SplatPrototype::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(texture, "texture");
    transfer.Transfer(tileSize, "tileSize");
    transfer.Transfer(tileOffset, "tileOffset");
}

class SplatDatabase
{
public:
    QUARN_DECLARE_SERIALIZE(SplatDatabase)

    explicit SplatDatabase(TerrainData* owner) : m_Owner(owner) {}
    // The base map belongs to the database; alphamaps are assets of their own, except those it
    // made itself, which go with it.
    ~SplatDatabase();
    SplatDatabase(const SplatDatabase&) = delete;
    SplatDatabase& operator=(const SplatDatabase&) = delete;
    TerrainData* GetOwner() const { return m_Owner; }

    int GetAlphamapCount() const { return static_cast<int>(m_AlphaTextures.size()); }
    int GetLayerCount() const { return static_cast<int>(m_Splats.size()); }

    // Weights of the block as floats 0..1, texel (x + i, y + j) at ((j * width) + i) * layers + layer.
    void GetAlphamaps(int x, int y, int width, int height, float* out);
    // The inverse; channels beyond the last layer become 0. Marks the base map dirty.
    void SetAlphamaps(int x, int y, int width, int height, const float* in);
    // Alphamap `index`, loaded on demand; callers check the range.
    Texture2D* GetAlphamapTexture(int index);

    // Clamped to 16..2048; every alphamap is resized and refilled (painted weights are lost).
    void SetAlphamapResolution(int resolution);
    void SetBaseMapResolution(int resolution);
    // One alphamap per four layers: missing ones are appended, surplus ones destroyed.
    void SetSplatPrototypes(const std::vector<SplatPrototype>& prototypes);

    // The low-resolution colour picture of the whole terrain: every layer's texture tiled over the
    // terrain and weighed by the alphamaps. With `upload` the texture is woken for drawing. Main
    // thread; a base map destroyed by others is made anew.
    void RecalculateBasemap(bool upload);
    bool RecalculateBasemapIfDirty();
    // Loading thread: the same picture into a texture outside the instance-ID map, which
    // UploadBasemap later puts in place. False, leaving the base map dirty, when a layer texture
    // or an alphamap is not in memory (the main thread then computes it when the asset wakes).
    bool PrepareBasemap();
    bool HasPreparedBasemap() const { return m_BaseMap.HasPending(); }
    // The prepared base map, when there is one, replaces the current one; then the base map is
    // woken for drawing.
    void UploadBasemap();
    bool IsBasemapDirty() const { return m_BaseMapDirty; }
    void SetBasemapDirty(bool dirty) { m_BaseMapDirty = dirty; }
    // Null before the first computation, or when others destroyed it since.
    Texture2D* GetBasemap() const { return m_BaseMap.Get(); }

    // Missing alphamaps up to one per four layers are made anew; the base map becomes dirty.
    void AwakeAfterLoad(int mode);
    // Stored resolutions outside the range the setters keep are brought into it.
    void ClampResolutions();

    std::vector<SplatPrototype> m_Splats;
    std::vector<PPtr<Texture2D>> m_AlphaTextures;
    int m_AlphamapResolution = 512;
    int m_BaseMapResolution = 512;

private:
    Texture2D* AllocateAlphamap(bool firstLayerWeighted);
    // Every alphamap weight as bytes at m_AlphamapResolution square, layers per texel; false
    // when, on the loading thread, an alphamap is not in memory.
    bool ReadWeights(bool loading, std::vector<uint8_t>& weights);
    // The picture into the texture's pixels (resized to the base-map resolution when it is not);
    // false as ReadWeights.
    bool FillBasemap(Texture2D& texture, bool loading);

    TerrainData* m_Owner; // not owned
    TerrainOwnedTexture m_BaseMap;
    // Alphamaps this database made at run time: no file holds them, so they go with it.
    std::vector<int32_t> m_MadeAlphamaps;
    bool m_BaseMapDirty = true;
};

template<class TransferFunction>
void SplatDatabase::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Splats, "m_Splats");
    transfer.Transfer(m_AlphaTextures, "m_AlphaTextures");
    transfer.TransferWithTypeString(m_AlphamapResolution, "m_AlphamapResolution", "int");
    transfer.TransferWithTypeString(m_BaseMapResolution, "m_BaseMapResolution", "int");
}
