#pragma once

// The terrain asset: the splat, tree and detail databases and the heightmap, and the game objects
// that use it (its "users"), which hear "OnTerrainChanged" with the change flags of every change.
//
// Change flags: 1 heights, resolution or size; 2 trees; 4 heights with the level-of-detail update
// delayed; 8 loaded or prototypes refreshed; 16 detail layers; 256 the asset is being destroyed.
//
// Registered class 156. Main thread, except AwakeOnLoadingThread.

#include <cstdint>
#include <set>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/Heightmap.h"
#include "Runtime/Terrain/SplatDatabase.h"
#include "Runtime/Terrain/TreeDatabase.h"

class GameObject;
class PhysicMaterial;

enum TerrainChangedFlags
{
    kTerrainHeightmapChanged = 1,
    kTerrainTreesChanged = 2,
    kTerrainDelayedHeightmapChanged = 4,
    kTerrainLoadedOrPrototypesRefreshed = 8,
    kTerrainDetailLayersChanged = 16,
    kTerrainWillBeDestroyed = 256,
};

class TerrainData : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(TerrainData, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    TerrainData(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Users hear 256 first (their colliders drop their shapes), then the parts are released.
    ~TerrainData() override;

    void AwakeAfterLoad(int mode) override;
    void AwakeOnLoadingThread() override;

    void AddUser(GameObject* gameObject);
    void RemoveUser(GameObject* gameObject);
    bool HasUser(GameObject* gameObject) const;
    const std::set<int32_t>& GetUsers() const { return m_Users; }
    // "OnTerrainChanged" with the flags to every user that can be found, in ascending ID order;
    // users that cannot be found stay listed.
    void NotifyUsers(int flags);

    PPtr<PhysicMaterial> GetDefaultPhysicMaterial() const { return m_DefaultPhysicMaterial; }
    void SetDefaultPhysicMaterial(PPtr<PhysicMaterial> material);

    // Members in this order: the databases and the heightmap keep a pointer back to the asset.
    SplatDatabase m_SplatDatabase;
    TreeDatabase m_TreeDatabase;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;

private:
    // The material's physics index (0 without one) into the heightmap's samples and shapes.
    void ResolveMaterialIndex();

    std::set<int32_t> m_Users;
    PPtr<PhysicMaterial> m_DefaultPhysicMaterial;
};

// Hands the terrain classes to the engine class list; call before RegisterEngineClasses. False
// when the list refused one.
bool ProvideTerrainClasses();
