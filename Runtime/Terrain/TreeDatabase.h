#pragma once

// The trees of a terrain as stored: the prototypes (a prefab and how strongly wind bends it) and
// the instances. Both are stored inside the detail database's fields (DetailDatabase.h).

#include <memory>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class GameObject;
class Material;
class Mesh;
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

// What the tree renderer draws one prototype with, made from its prefab: the mesh, a copy of each
// material and a billboard copy of it, their colours and alpha cutoffs, and the billboard's size.
// The material copies belong to this record and go with it.
class TreePrototypeData
{
public:
    TreePrototypeData() = default;
    ~TreePrototypeData();
    TreePrototypeData(const TreePrototypeData&) = delete;
    TreePrototypeData& operator=(const TreePrototypeData&) = delete;

    // Fills the record from the prefab; a prefab without a loadable mesh renderer or with a
    // missing material is logged and leaves the material arrays empty (nothing is drawn).
    void Init(PPtr<GameObject> prefab, float bendFactor);
    // False when the material's shader names no billboard shader; the copies are made anyway.
    bool SetMaterial(int index, Material* material);

    PPtr<GameObject> prefab;
    PPtr<Mesh> mesh;
    std::vector<float> inverseAlphaCutoff;
    std::vector<PPtr<Material>> materials;
    std::vector<ColorRGBAf> colors;
    std::vector<PPtr<Material>> billboardMaterials;
    float treeHeight = 0.0f;
    float treeVisibleHeight = 0.0f;
    float treeWidth = 0.0f;
    float treeWidthToHeight = 0.0f;
    AABB bounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    float bendFactor = 1.0f;

private:
    void DeleteMaterials();
};

// The trees of one terrain: prototypes, instances and the prototypes' run-time data. Edits keep
// positions inside the terrain and indices among the prototypes, and tell the terrain's users.
// Main thread only.
class TreeDatabase
{
public:
    explicit TreeDatabase(TerrainData* owner) : m_Owner(owner) {}
    TerrainData* GetOwner() const { return m_Owner; }

    void SetTreePrototypes(const std::vector<TreePrototype>& prototypes);
    // Remakes every prototype's run-time data, then the users hear 8.
    void RefreshPrototypes();
    // The same without telling the users (the asset tells them once it is awake).
    void RefreshPrototypeData();
    // After the instances were replaced: validates them, then the users hear 2.
    void SetTreeInstances();
    // Appends the instance standing on the ground at its (x, z).
    void AddTree(const TreeInstance& instance);
    // Removes the trees of the prototype (-1: any) within the radius of the normalised (x, z);
    // the number removed.
    int RemoveTrees(const Vector2f& position, float radius, int prototypeIndex);
    // Puts every tree back on the ground after the heights changed.
    void RecalculateTreePositions();
    // Prototypes are removed only by the editor; logs an error.
    void RemoveTreePrototype(int index);
    // Positions clamped to 0..1, indices to the prototypes (0 when there are none).
    void ValidateTrees();

    const std::vector<std::unique_ptr<TreePrototypeData>>& GetTreePrototypeData() const { return m_PrototypeData; }
    const std::vector<TreeInstance>& GetInstances() const { return m_Instances; }

    std::vector<TreeInstance> m_Instances;
    std::vector<TreePrototype> m_TreePrototypes;

private:
    void NotifyUsers(int flags);

    TerrainData* m_Owner; // not owned
    std::vector<std::unique_ptr<TreePrototypeData>> m_PrototypeData;
};
