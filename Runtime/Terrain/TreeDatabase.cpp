/*
 * Edits a terrain's tree list and builds, for each prototype, the private material copies and
 * measurements it is drawn with. Edits of instances follow one path: change m_Instances, run
 * ValidateTrees, then notify, so listeners see clamped positions and indices. New prototypes also
 * validate the instances and then rebuild the run-time records, which keep the prototypes' order
 * so that one index serves both. Ground heights come from the owner's heightmap; without an owner
 * they are not looked up and no one is notified.
 */
#include "Runtime/Terrain/TreeDatabase.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Copies the terrain makes for itself: hidden and never saved.
const int kTreeMaterialHideFlags = 13;

void DeleteMaterial(PPtr<Material>& material)
{
    Material* existing = material;
    if (existing != nullptr)
        DeleteObject(existing);
    material = PPtr<Material>();
}
} // namespace

TreePrototypeData::~TreePrototypeData()
{
    DeleteMaterials();
}

void TreePrototypeData::DeleteMaterials()
{
    for (PPtr<Material>& material : materials)
        DeleteMaterial(material);
    for (PPtr<Material>& material : billboardMaterials)
        DeleteMaterial(material);
}

void TreePrototypeData::Init(PPtr<GameObject> prefabReference, float bend)
{
    prefab = prefabReference;
    GameObject* prefabObject = prefabReference;
    if (prefabObject == nullptr)
    {
        QUARN_LOG_AT(kLogModeLog, "A tree couldn't be loaded because the prefab is missing", 0);
        return;
    }
    const int32_t context = prefabObject->GetInstanceID();
    const std::string name = prefabObject->GetName();
    MeshFilter* filter = static_cast<MeshFilter*>(prefabObject->FindComponentOfClass(ClassID::MeshFilter));
    Renderer* renderer = static_cast<Renderer*>(prefabObject->FindComponentOfClass(ClassID::Renderer));
    Mesh* meshObject = filter != nullptr ? static_cast<Mesh*>(filter->GetSharedMesh()) : nullptr;
    if (meshObject == nullptr || renderer == nullptr)
    {
        QUARN_LOG_AT(kLogModeLog,
                     "The tree " + name + " couldn't be instanced because the prefab contains no valid mesh renderer",
                     context);
        return;
    }
    // Set before the materials are checked, so a rejected prototype can have a mesh with empty
    // material arrays; code that draws it has to test the arrays too.
    mesh = PPtr<Mesh>(meshObject);
    const int count = renderer->GetMaterialCount();
    // A pass of its own, ahead of any copying: one missing material rejects the whole tree before
    // there are copies to undo.
    for (int i = 0; i < count; ++i)
    {
        if (static_cast<Material*>(renderer->GetMaterial(i)) == nullptr)
        {
            QUARN_LOG_AT(kLogModeLog,
                         "The tree " + name + " couldn't be instanced because one of the materials is missing",
                         context);
            return;
        }
    }
    // The arrays take their full size first because SetMaterial ignores an index beyond them.
    inverseAlphaCutoff.assign(static_cast<size_t>(count), 1.0f);
    materials.assign(static_cast<size_t>(count), PPtr<Material>());
    colors.assign(static_cast<size_t>(count), ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    billboardMaterials.assign(static_cast<size_t>(count), PPtr<Material>());
    for (int i = 0; i < count; ++i)
    {
        if (!SetMaterial(i, renderer->GetMaterial(i)))
            QUARN_LOG_AT(kLogModeLog,
                         "The tree " + name +
                             " must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not "
                             "work correctly.",
                         context);
    }
    bounds = meshObject->GetBounds();
    const Vector3f min = bounds.GetMin();
    const Vector3f max = bounds.GetMax();
    treeHeight = bounds.m_Extent.y * 2.0f;
    // The top of the mesh above its pivot, unlike treeHeight, which is the full extent: a mesh
    // from y = -1 to 9 has height 10 and visible height 9.
    treeVisibleHeight = max.y;
    // Based on the farthest reach from the pivot along x or z: with x from -2 to 3 and z within
    // that, 1.9 × 3 = 5.7, which at height 10 gives a ratio of 0.57.
    treeWidth = 1.9f * std::max(std::max(std::fabs(min.x), std::fabs(max.x)), std::max(std::fabs(min.z), std::fabs(max.z)));
    treeWidthToHeight = treeWidth / treeHeight;
    bendFactor = bend;
}

// Ignored input (an index out of range or a null material) also returns true, so false means only
// the missing tag.
bool TreePrototypeData::SetMaterial(int index, Material* material)
{
    if (index < 0 || static_cast<size_t>(index) >= materials.size() || material == nullptr)
        return true;
    static const FastPropertyName kColor("_Color");
    static const FastPropertyName kCutoff("_Cutoff");
    colors[index] = material->HasProperty(kColor) ? material->GetColor(kColor) : ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    inverseAlphaCutoff[index] = 1.0f;
    // A cutoff of 0.25 gives 2; a material without the property keeps 1.
    if (material->HasProperty(kCutoff))
        inverseAlphaCutoff[index] = 0.5f / material->GetFloat(kCutoff);
    // The old copy is deleted before its slot is overwritten, since the slot is this record's only
    // reference to it.
    DeleteMaterial(materials[index]);
    materials[index] = PPtr<Material>(Material::CreateMaterialCopy(*material, kTreeMaterialHideFlags));
    DeleteMaterial(billboardMaterials[index]);
    Material* billboard = Material::CreateMaterialCopy(*material, kTreeMaterialHideFlags);
    billboardMaterials[index] = PPtr<Material>(billboard);
    const std::string shaderName = material->GetTag("BillboardShader", false, std::string());
    if (shaderName.empty())
        return false;
    ScriptMapper* mapper = GetScriptMapper();
    if (billboard != nullptr && mapper != nullptr)
        billboard->SetShader(mapper->FindShader(shaderName));
    return true;
}

void TreeDatabase::NotifyUsers(int flags)
{
    if (m_Owner != nullptr)
        m_Owner->NotifyUsers(flags);
}

void TreeDatabase::SetTreePrototypes(const std::vector<TreePrototype>& prototypes)
{
    // Stored before ValidateTrees, which takes the index limit from this list: going from five
    // prototypes to two moves index 4 to 1.
    m_TreePrototypes = prototypes;
    ValidateTrees();
    RefreshPrototypes();
}

void TreeDatabase::RefreshPrototypes()
{
    RefreshPrototypeData();
    NotifyUsers(kTerrainLoadedOrPrototypesRefreshed);
}

void TreeDatabase::RefreshPrototypeData()
{
    // Dropping the old records also deletes their material copies, so pointers to either obtained
    // earlier must not be used after this.
    m_PrototypeData.clear();
    for (const TreePrototype& prototype : m_TreePrototypes)
    {
        // A record is added even when Init gives up, which keeps record i in step with prototype
        // i.
        m_PrototypeData.push_back(std::make_unique<TreePrototypeData>());
        m_PrototypeData.back()->Init(prototype.prefab, prototype.bendFactor);
    }
}

void TreeDatabase::SetTreeInstances()
{
    ValidateTrees();
    NotifyUsers(kTerrainTreesChanged);
}

void TreeDatabase::AddTree(const TreeInstance& instance)
{
    m_Instances.push_back(instance);
    TreeInstance& added = m_Instances.back();
    if (m_Owner != nullptr)
    {
        const Heightmap& heightmap = m_Owner->m_Heightmap;
        // The caller's y is replaced by the ground height as a fraction of the terrain's: 150 on a
        // terrain 600 high is stored as 0.25.
        added.position.y = heightmap.GetInterpolatedHeight(added.position.x, added.position.z) / heightmap.GetSize().y;
    }
    ValidateTrees();
    NotifyUsers(kTerrainTreesChanged);
}

int TreeDatabase::RemoveTrees(const Vector2f& position, float radius, int prototypeIndex)
{
    std::vector<TreeInstance> kept;
    kept.reserve(m_Instances.size());
    const float radiusSquared = radius * radius;
    for (const TreeInstance& instance : m_Instances)
    {
        const float dx = instance.position.x - position.x;
        const float dz = instance.position.z - position.y;
        // The query's y is the terrain's z. With radius 0.5, offsets of 0.3 and 0.3 give 0.18
        // against 0.25, so that tree goes; one exactly at the radius goes too.
        if ((prototypeIndex != -1 && instance.index != prototypeIndex) || radiusSquared < dx * dx + dz * dz)
            kept.push_back(instance);
    }
    const int removed = static_cast<int>(m_Instances.size() - kept.size());
    // When no tree matched, the list stays as it is and no one is notified; otherwise the
    // remaining trees keep their order.
    if (removed != 0)
    {
        m_Instances.swap(kept);
        ValidateTrees();
        NotifyUsers(kTerrainTreesChanged);
    }
    return removed;
}

void TreeDatabase::RecalculateTreePositions()
{
    if (m_Owner != nullptr)
    {
        const Heightmap& heightmap = m_Owner->m_Heightmap;
        const float height = heightmap.GetSize().y;
        for (TreeInstance& instance : m_Instances)
            instance.position.y = heightmap.GetInterpolatedHeight(instance.position.x, instance.position.z) / height;
    }
    ValidateTrees();
    NotifyUsers(kTerrainTreesChanged);
}

void TreeDatabase::RemoveTreePrototype(int)
{
    ErrorString("only implemented in editor");
}

void TreeDatabase::ValidateTrees()
{
    // Without prototypes the last index would be -1: 0 keeps every index non-negative, and the
    // renderers and colliders skip indices that name no prototype.
    const int last = std::max(static_cast<int>(m_TreePrototypes.size()) - 1, 0);
    for (TreeInstance& instance : m_Instances)
    {
        // NaN fails every comparison: it becomes 0 rather than staying out of range.
        instance.position.x = instance.position.x > 0.0f ? std::min(instance.position.x, 1.0f) : 0.0f;
        instance.position.y = instance.position.y > 0.0f ? std::min(instance.position.y, 1.0f) : 0.0f;
        instance.position.z = instance.position.z > 0.0f ? std::min(instance.position.z, 1.0f) : 0.0f;
        // With three prototypes 7 becomes 2 and -4 becomes 0, so an instance whose prototype is
        // gone takes on another one rather than disappearing.
        instance.index = std::min(std::max(instance.index, 0), last);
    }
}
