#pragma once

// The trees of a terrain as stored: the prototypes (a prefab and how strongly wind bends it) and
// the instances. Both are stored inside the detail database's fields (DetailDatabase.h).

#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class GameObject;
class TerrainData;

// Kept exactly as stored: 8 bytes that also cross to scripts.
struct TreePrototype
{
    QUARN_DECLARE_SERIALIZE(TreePrototype)

    PPtr<GameObject> prefab;
    float bendFactor = 1.0f;
};

template<class TransferFunction>
void TreePrototype::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(prefab, "prefab");
    transfer.Transfer(bendFactor, "bendFactor");
}

// 36 bytes: the six stored fields, then one run-time float the tree renderer uses.
struct TreeInstance
{
    QUARN_DECLARE_SERIALIZE(TreeInstance)

    // Fractions 0 … 1 of the terrain size.
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    float widthScale = 1.0f;
    float heightScale = 1.0f;
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    ColorRGBA32 lightmapColor = ColorRGBA32(255, 255, 255, 255);
    int index = 0;
    float temporaryDistance = 0.0f;
};

// Needs the packed colour's stored form (Runtime/Filters/Mesh/MeshSerializeTraits.h).
template<class TransferFunction>
void TreeInstance::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(position, "position");
    transfer.Transfer(widthScale, "widthScale");
    transfer.Transfer(heightScale, "heightScale");
    transfer.Transfer(color, "color");
    transfer.Transfer(lightmapColor, "lightmapColor");
    transfer.TransferWithTypeString(index, "index", "int");
}

class TreeDatabase
{
public:
    explicit TreeDatabase(TerrainData* owner) : m_Owner(owner) {}
    TerrainData* GetOwner() const { return m_Owner; }

    std::vector<TreeInstance> m_Instances;
    std::vector<TreePrototype> m_TreePrototypes;

private:
    TerrainData* m_Owner; // not owned
};
