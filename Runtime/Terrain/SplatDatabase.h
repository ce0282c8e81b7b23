#pragma once

// The texture layers of a terrain as stored: the layer prototypes, their alphamap textures and
// the two resolutions. The layers' operations (alphamaps, base map) work on these fields.

#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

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
    TerrainData* GetOwner() const { return m_Owner; }

    std::vector<SplatPrototype> m_Splats;
    std::vector<PPtr<Texture2D>> m_AlphaTextures;
    int m_AlphamapResolution = 512;
    int m_BaseMapResolution = 512;

private:
    TerrainData* m_Owner; // not owned
};

template<class TransferFunction>
void SplatDatabase::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Splats, "m_Splats");
    transfer.Transfer(m_AlphaTextures, "m_AlphaTextures");
    transfer.TransferWithTypeString(m_AlphamapResolution, "m_AlphamapResolution", "int");
    transfer.TransferWithTypeString(m_BaseMapResolution, "m_BaseMapResolution", "int");
}
