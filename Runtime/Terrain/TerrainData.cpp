#include "Runtime/Terrain/TerrainData.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Terrain/TerrainCollider.h"

QUARN_IMPLEMENT_OBJECT_CLASS(TerrainData)

bool ProvideTerrainClasses()
{
    return ProvideEngineClassImplementation(ClassID::TerrainData, &TerrainData::RegisterClass, nullptr, nullptr) &&
           ProvideEngineClassImplementation(ClassID::TerrainCollider, &TerrainCollider::RegisterClass,
                                            &TerrainCollider::InitializeClass, nullptr);
}

TerrainData::TerrainData(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_SplatDatabase(this), m_TreeDatabase(this),
      m_DetailDatabase(this, &m_TreeDatabase)
{
    m_Heightmap.SetPhysicsSDK(GetPhysicsSDK());
    m_Heightmap.SetChangedCallback([this](int flags) { NotifyUsers(flags); });
}

TerrainData::~TerrainData()
{
    NotifyUsers(kTerrainWillBeDestroyed);
    m_Users.clear();
    // The heightmap (and with it the physics height field) goes first; members then unwind in
    // reverse order of declaration: detail, tree, splat.
    m_Heightmap.SetChangedCallback(nullptr);
}

void TerrainData::AddUser(GameObject* gameObject)
{
    m_Users.insert(gameObject != nullptr ? gameObject->GetInstanceID() : 0);
}

void TerrainData::RemoveUser(GameObject* gameObject)
{
    m_Users.erase(gameObject != nullptr ? gameObject->GetInstanceID() : 0);
}

bool TerrainData::HasUser(GameObject* gameObject) const
{
    return m_Users.count(gameObject != nullptr ? gameObject->GetInstanceID() : 0) != 0;
}

void TerrainData::NotifyUsers(int flags)
{
    // Receivers must not add or remove users of this asset while it runs; a copy keeps the walk
    // sound should one do so anyway.
    const std::vector<int32_t> users(m_Users.begin(), m_Users.end());
    for (int32_t id : users)
    {
        GameObject* gameObject = PPtr<GameObject>(id);
        if (gameObject != nullptr)
            gameObject->DispatchMessage(kTerrainChanged, MessageArgument::Int(flags));
    }
}

void TerrainData::SetDefaultPhysicMaterial(PPtr<PhysicMaterial> material)
{
    m_DefaultPhysicMaterial = material;
    ResolveMaterialIndex();
    // The samples carry the index: the field and the shapes on it follow.
    m_Heightmap.UpdateNxHeightField();
}

void TerrainData::ResolveMaterialIndex()
{
    PhysicMaterial* material = m_DefaultPhysicMaterial;
    m_Heightmap.SetMaterialIndex(material != nullptr ? std::max(material->GetMaterialIndex(), 0) : 0);
}

void TerrainData::AwakeOnLoadingThread()
{
    Super::AwakeOnLoadingThread();
    // The two pictures the asset makes are prepared here, off the main thread; the main thread
    // only puts them in place when the asset wakes.
    m_SplatDatabase.PrepareBasemap();
    m_DetailDatabase.m_PrototypesDirty = true;
    if (m_DetailDatabase.ValidatePatches())
        m_DetailDatabase.SetupPreloadedAtlas();
}

void TerrainData::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // The value-2 bit says the loading thread did its part; a base map it could not prepare (a
    // layer texture or an alphamap was not in memory yet) is made here as after any other load,
    // missing alphamaps first.
    const bool basemapPrepared = (mode & 2) != 0 && m_SplatDatabase.HasPreparedBasemap();
    m_SplatDatabase.AwakeAfterLoad(basemapPrepared ? mode : (mode & ~2));
    m_DetailDatabase.ValidatePatches();
    m_DetailDatabase.m_PrototypesDirty = true;
    if ((mode & 2) != 0)
        m_DetailDatabase.RefreshPrototypes();
    m_TreeDatabase.RefreshPrototypeData();
    NotifyUsers(kTerrainLoadedOrPrototypesRefreshed);
    ResolveMaterialIndex();
    m_Heightmap.AwakeAfterLoad();
    if (basemapPrepared)
        m_SplatDatabase.UploadBasemap();
    else
        m_SplatDatabase.RecalculateBasemapIfDirty();
}

namespace
{
// The heightmap's node ("m_Heightmap" of type "Heightmap") around its stored fields.
struct TerrainHeightmapField
{
    static const char* GetTypeString() { return "Heightmap"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        heightmap->TransferStoredForm(transfer, *material, assetName);
    }

    Heightmap* heightmap;
    PPtr<PhysicMaterial>* material;
    const char* assetName;
};
} // namespace

template<class TransferFunction, class MaterialReference>
void Heightmap::TransferStoredForm(TransferFunction& transfer, MaterialReference& defaultPhysicMaterial,
                                   const char* assetName)
{
    if (transfer.IsReading())
    {
        std::vector<int16_t> heights;
        std::vector<float> precomputedError;
        std::vector<float> minMaxPatchHeights;
        int32_t width = 0;
        int32_t height = 0;
        int32_t levels = 0;
        Vector3f scale(1.0f, 1.0f, 1.0f);
        transfer.Transfer(heights, "m_Heights");
        transfer.AlignStream();
        transfer.Transfer(precomputedError, "m_PrecomputedError");
        transfer.Transfer(minMaxPatchHeights, "m_MinMaxPatchHeights");
        transfer.Transfer(defaultPhysicMaterial, "m_DefaultPhysicMaterial");
        transfer.TransferWithTypeString(width, "m_Width", "int");
        transfer.TransferWithTypeString(height, "m_Height", "int");
        transfer.TransferWithTypeString(levels, "m_Levels", "int");
        transfer.Transfer(scale, "m_Scale");
        SetFromStoredData(std::move(heights), std::move(precomputedError), std::move(minMaxPatchHeights), width,
                          height, levels, scale, assetName);
        return;
    }
    transfer.Transfer(m_Heights, "m_Heights");
    transfer.AlignStream();
    transfer.Transfer(m_PrecomputedError, "m_PrecomputedError");
    transfer.Transfer(m_MinMaxPatchHeights, "m_MinMaxPatchHeights");
    transfer.Transfer(defaultPhysicMaterial, "m_DefaultPhysicMaterial");
    transfer.TransferWithTypeString(m_Width, "m_Width", "int");
    transfer.TransferWithTypeString(m_Height, "m_Height", "int");
    transfer.TransferWithTypeString(m_Levels, "m_Levels", "int");
    transfer.Transfer(m_Scale, "m_Scale");
}

template<class TransferFunction>
void TerrainData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase", kHideInEditorMask);
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase", kHideInEditorMask);
    TerrainHeightmapField heightmap = {&m_Heightmap, &m_DefaultPhysicMaterial, GetName()};
    transfer.Transfer(heightmap, "m_Heightmap", kHideInEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(TerrainData)
