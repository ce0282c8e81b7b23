#include "Runtime/Misc/SaveAndLoadHelper.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScriptComponentHooks.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamDecoder.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Set when InitializeEngineGraphics has done its work; ShutdownEngine clears it with the services
// it created.
bool s_EngineGraphicsInitialized = false;

// Read before the graphics device is chosen, in this order.
const int kPreloadedManagerSlots[] = {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot,
                                      kRenderManagerSlot, kQualitySettingsSlot};

// A flag-word value: hide flag 4 (bit 3), the objects that survive a level change.
const uint32_t kKeepOnLevelChangeFlag = static_cast<uint32_t>(kHideFlagKeepOnLevelChange) << kObjectHideFlagsShift;

// The global manager of slot s is the object of local ID s + 1 in "mainData".
int32_t LocalIDOfSlot(int slot)
{
    return slot + 1;
}

// The class the slot's manager must be of; -1 when this build has no manager for the slot: its
// class is not registered, or is registered only by its record, so no object of it can be read
// from a file or created (the slots of subsystems that are not part of the build).
int32_t GetProducibleSlotClassID(int slot)
{
    const int32_t classID = GetGameManagerClassID(slot);
    if (classID == -1)
        return -1;
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    return rtti != nullptr && rtti->factory != nullptr ? classID : -1;
}

// Binds the manager table anew, slot by slot in order: each slot is emptied, then, when this build
// has a manager for it, given what managerFor(slot, slotClassID) answers (null leaves it empty).
// The slot is empty while managerFor runs, and the slots after it still hold their old managers.
template <class ManagerFor>
void RebindManagerSlots(ManagerFor managerFor)
{
    GameManagerTable& table = GetGameManagerTable();
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        table.managers[slot] = nullptr;
        const int32_t slotClassID = GetProducibleSlotClassID(slot);
        if (slotClassID != -1)
            table.managers[slot] = managerFor(slot, slotClassID);
    }
}

bool HasFlag(const Object& object, uint32_t flag)
{
    return (object.GetFlagWord() & flag) != 0;
}

// Each pass of DestroyAllObjects walks the objects alive when it starts; an object that an
// earlier step of the same pass destroyed is skipped.
std::vector<int32_t> CollectLiveInstanceIDs(int32_t baseClassID)
{
    std::vector<int32_t> instanceIDs;
    Object::CollectInstanceIDsOfClass(baseClassID, &instanceIDs);
    return instanceIDs;
}

void DestroyGameObjects(bool keepMarkedToSurvive)
{
    for (int32_t instanceID : CollectLiveInstanceIDs(ClassID::GameObject))
    {
        Object* gameObject = FindObjectByInstanceID(instanceID);
        if (gameObject == nullptr || HasFlag(*gameObject, kObjectPersistentFlag))
            continue;
        if (keepMarkedToSurvive && HasFlag(*gameObject, kKeepOnLevelChangeFlag))
            continue;
        DestroyObjectImmediate(gameObject);
    }
}

// Caller holds the instance-ID map lock.
void DeleteObjectsExceptManagers(bool keepMarkedToSurvive)
{
    for (int32_t instanceID : CollectLiveInstanceIDs(ClassID::Object))
    {
        Object* object = FindObjectByInstanceID(instanceID);
        if (object == nullptr || object->InheritsFrom(ClassID::GameManager))
            continue;
        if (keepMarkedToSurvive && HasFlag(*object, kKeepOnLevelChangeFlag))
            continue;
        DeleteObjectWhileLocked(object);
    }
}
} // namespace

bool InitializeEngine()
{
    // The classes implemented above the core take their rows first (a row left without its
    // implementation could not create its objects, so that is reported as a failed start), and
    // the built-in resource table names its objects through the persistent manager.
    const bool provided = ProvideEngineClassImplementations();
    SetPersistentInstanceIDQuery(&GetPersistentInstanceIDForLocalID);

    RegisterEngineClasses();
    Object::BuildClassRegistry();
    // Numbered before any class initialiser registers a handler for them.
    GetMessageHandler().InitializeMessageIdentifiers();
    BindGameManagerTableClassIDs(GetGameManagerTable());
    // The built-in tags and layers exist before "mainData" is read.
    RegisterDefaultTagsAndLayers();

    const EngineServices& services = GetEngineServices();
    RunService(services.createRenderBufferManager);
    RunService(services.createGUIEventDispatcher);
    return provided;
}

bool InitializeEngineGraphics()
{
    if (s_EngineGraphicsInitialized)
        return true;

    const EngineServices& services = GetEngineServices();
    CreateJobScheduler();
    RunService(services.initializeShaderProperties);
    // Class initialisers register their message handlers; the tables are built from them.
    Object::RunClassInitializers();
    RunService(services.createBuiltinTextures);
    GetMessageHandler().BuildMessageTables();
    InitializeBuiltinResources();
    if (services.getDefaultShader != nullptr)
        services.getDefaultShader();

    s_EngineGraphicsInitialized = true;
    return true;
}

std::string PreloadGlobalManagers(const std::string& path)
{
    PersistentManager* persistentManager = GetPersistentManager();
    GameManagerTable& table = GetGameManagerTable();
    for (int slot : kPreloadedManagerSlots)
    {
        const int32_t slotClassID = GetProducibleSlotClassID(slot);
        if (slotClassID == -1)
        {
            table.managers[slot] = nullptr;
            continue;
        }

        const int32_t instanceID =
            persistentManager != nullptr ? persistentManager->GetInstanceIDForLocalID(path, LocalIDOfSlot(slot)) : 0;
        Object* object = FindOrLoadObject(instanceID);
        // A wrong class is never stored: the slot's readers cast without checking.
        GameManager* manager = object != nullptr && object->InheritsFrom(slotClassID) ? static_cast<GameManager*>(object)
                                                                                         : nullptr;
        table.managers[slot] = manager;
        if (manager == nullptr)
            return FormatString("Could not preload global game manager #%i", slot);
    }
    return std::string();
}

std::string PlayerLoadGlobalManagers(const std::string& path)
{
    PersistentManager* persistentManager = GetPersistentManager();
    GameManagerTable& table = GetGameManagerTable();
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const int32_t slotClassID = GetProducibleSlotClassID(slot);
        if (slotClassID == -1)
        {
            table.managers[slot] = nullptr;
            continue;
        }

        const int32_t storedClassID =
            persistentManager != nullptr ? persistentManager->GetClassIDOfLocalID(path, LocalIDOfSlot(slot)) : -1;
        if (storedClassID != -1 && IsDerivedFrom(storedClassID, ClassID::GlobalGameManager))
        {
            Object* object = FindOrLoadObject(persistentManager->GetInstanceIDForLocalID(path, LocalIDOfSlot(slot)));
            if (object == nullptr || !object->InheritsFrom(slotClassID))
                return FormatString("Could not load global game manager #%i\n", slot);
            table.managers[slot] = static_cast<GameManager*>(object);
        }
        else
        {
            table.managers[slot] = CreateDefaultManager(slotClassID);
        }
    }

    const std::string missingOrDuplicate = FindAllManagers();
    if (!missingOrDuplicate.empty())
        return FormatString("PlayerLoadGlobalManagers: %s\n", missingOrDuplicate.c_str());

    // File objects met from now on continue at 10002, run-time objects at -10002.
    if (persistentManager != nullptr)
        persistentManager->ReserveInstanceIDs();
    else
        LowerRunTimeInstanceIDCounter();
    return std::string();
}

GameManager* CreateDefaultManager(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    if (object == nullptr)
        return nullptr;
    if (!object->InheritsFrom(ClassID::GameManager))
    {
        ErrorString(FormatString("Can't create a default manager of class %s: it is not a game manager",
                                 GetClassNameForID(classID)));
        DeleteObject(object);
        return nullptr;
    }
    object->ResetToDefaults();
    // Mode 0: neither loaded nor created for a running scene.
    object->AwakeAfterLoad(0);
    object->SetName(GetClassNameForID(classID));
    return static_cast<GameManager*>(object);
}

std::string FindAllManagers()
{
    std::vector<Object*> managers;
    Object::CollectObjectsOfClass(ClassID::GameManager, &managers);

    std::string text;
    RebindManagerSlots([&managers, &text](int slot, int32_t slotClassID) -> GameManager* {
        int32_t foundInstanceID = 0;
        int found = 0;
        for (Object* manager : managers)
        {
            if (manager->InheritsFrom(slotClassID))
            {
                foundInstanceID = manager->GetInstanceID();
                ++found;
            }
        }

        if (found == 1)
            return static_cast<GameManager*>(FindOrLoadObject(foundInstanceID));
        if (slot < kGlobalManagerSlotCount)
        {
            text += found > 1 ? " Too many instances of " : " Missing ";
            text += GetClassNameForID(slotClassID);
        }
        return nullptr;
    });
    return text;
}

void ShutdownEngine()
{
    const EngineServices& services = GetEngineServices();
    RunService(services.clearTextMeshCache);
    DestroyAllObjects();
    ReleaseMessageIdentifierList();
    Object::RunClassCleanups();
    RunService(services.cleanupShaderSystem);
    RunService(services.deleteRenderBufferManager);
    RunService(services.deleteGUIEventDispatcher);
    DestroyJobScheduler();
    s_EngineGraphicsInitialized = false;
}

void DestroyAllObjects()
{
    // Game objects go through their normal destroy path, so each component is destroyed with its
    // game object. Those marked to survive level changes go in the second pass, after every other
    // one is gone; persistent game objects are deleted below with the other file objects.
    DestroyGameObjects(true);
    DestroyGameObjects(false);

    const EngineServices& services = GetEngineServices();
    RunService(services.destroyFallbackTransform);

    // The persistent manager's lock comes before the map's (the engine's lock order), and it is
    // needed inside: the managers are forgotten in their files below.
    PersistentManager* persistentManager = GetPersistentManager();
    if (persistentManager != nullptr)
        persistentManager->Lock();
    LockInstanceIDMap();

    RunService(services.clearTextMeshCache);
    RunService(services.releaseAllRenderBuffers);
    RunService(services.clearGrabPassTexture);

    DeleteObjectsExceptManagers(true);
    DeleteObjectsExceptManagers(false);

    // The managers last, from the highest slot down; slot 0's PlayerSettings goes with the rest.
    GameManagerTable& table = GetGameManagerTable();
    for (int slot = kGameManagerSlotCount - 1; slot >= 1; --slot)
    {
        GameManager* manager = table.managers[slot];
        if (manager == nullptr)
            continue;
        if (persistentManager != nullptr)
            persistentManager->ForgetObject(manager->GetInstanceID(), kForgetObjectUnloaded);
        DeleteObjectWhileLocked(manager);
        table.managers[slot] = nullptr;
    }

    for (int32_t instanceID : CollectLiveInstanceIDs(ClassID::Object))
        DeleteObjectWhileLocked(FindObjectByInstanceID(instanceID));

    RunService(services.waitForCachingThread);

    UnlockInstanceIDMap();
    if (persistentManager != nullptr)
        persistentManager->Unlock();
}

// ---- Level loading ----

namespace
{
// The first level is read from the data folder's main file.

// A renderer's lightmap index byte: 255 means no lightmap, 254 is reserved.
const int kNoLightmapIndex = 255;
const int kReservedLightmapIndex = 254;

// The table's managers whose class derives from LevelGameManager, slots 0 to 20 in order.
std::vector<int32_t> CollectLevelManagerIDsOfTable()
{
    std::vector<int32_t> instanceIDs;
    const GameManagerTable& table = GetGameManagerTable();
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        const GameManager* manager = table.managers[slot];
        if (manager != nullptr && manager->InheritsFrom(ClassID::LevelGameManager))
            instanceIDs.push_back(manager->GetInstanceID());
    }
    return instanceIDs;
}

// Each destruction may take further objects of the list with it (a child with its parent, a
// manager that sat in two slots): every ID is looked up again.
void DestroyEachStillAlive(const std::vector<int32_t>& instanceIDs)
{
    for (int32_t instanceID : instanceIDs)
    {
        if (Object* object = FindObjectByInstanceID(instanceID))
            DestroyObjectImmediate(object);
    }
}

// A level file is closed once its objects are in memory. A downloaded level (a memory or
// download-cache stream) stays open: it belongs to the download that opened it, which closes it.
void CloseLevelFile(const std::string& path)
{
    PersistentManager* persistentManager = GetPersistentManager();
    if (persistentManager != nullptr && !persistentManager->IsMemoryOrExternalStream(path))
        persistentManager->UnloadStream(path);
}

void IntegrateAllLoadedObjects()
{
    if (PersistentManager* persistentManager = GetPersistentManager())
        persistentManager->IntegrateAllThreadedObjects();
}

// Wakes the physics manager for the new level's bodies, then runs the delayed calls that wait
// for a level to finish loading.
void WakePhysicsAndRunAfterLoadingCalls()
{
    if (GameManager* physicsManager = GetGameManager(kPhysicsManagerSlot))
        physicsManager->AwakeAfterLoad(0);
    if (DelayedCallManager* delayedCalls = GetDelayedCallManager())
        delayedCalls->Update(kAfterLoadingCompleted);
}

// The level's textures are loaded now: the current quality level's texture settings apply to
// them. Previous level -1 compares with nothing, so no device reset is asked for.
void ApplyCurrentQualitySettings()
{
    if (QualitySettings* qualitySettings = GetQualitySettings())
        qualitySettings->ApplySettings(-1, false);
}

// Caches and per-level state of the subsystems that still refer to the previous level.
void CleanUpAfterLevelLoad()
{
    const LevelLoadServices& levelServices = GetLevelLoadServices();
    const PlayerLoopServices& loopServices = GetPlayerLoopServices();
    RunService(GetEngineServices().clearTextMeshCache);
    RunService(levelServices.releaseAllRenderTextures);
    RunService(levelServices.invalidateDeviceState);
    RunService(levelServices.collectScriptingHeap);
    RunService(loopServices.updateAllParticleEmitters);
    RunService(loopServices.processPendingRendererUpdates);
    WakePhysicsAndRunAfterLoadingCalls();
}

// FindAllManagers after a level load only re-checks the table; its complaints are not used. Where
// it finds two managers of a slot's class it would leave the slot empty, undoing the binding the
// rebuild made (the first of the duplicates): such a slot keeps that manager.
void FindAllManagersKeepingBoundSlots()
{
    GameManagerTable& table = GetGameManagerTable();
    int32_t boundIDs[kGameManagerSlotCount];
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        boundIDs[slot] = table.managers[slot] != nullptr ? table.managers[slot]->GetInstanceID() : 0;

    FindAllManagers();

    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        if (table.managers[slot] == nullptr && boundIDs[slot] != 0)
            table.managers[slot] = DynamicObjectCast<GameManager>(FindObjectByInstanceID(boundIDs[slot]));
    }
}

// The game managers in memory grouped by their exact class: the level's own managers first, in the
// order the level lists them, then every other one by increasing instance ID, so that "the first"
// of duplicates is always the same one and is the level's own where it has one.
std::map<int32_t, std::vector<GameManager*>> GroupManagersByClass(const std::vector<int32_t>& levelManagerIDs)
{
    std::vector<Object*> inMemory;
    Object::CollectObjectsOfClass(ClassID::GameManager, &inMemory);
    std::sort(inMemory.begin(), inMemory.end(),
              [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });

    std::map<int32_t, std::vector<GameManager*>> groups;
    std::set<int32_t> grouped;
    for (int32_t instanceID : levelManagerIDs)
    {
        GameManager* manager = DynamicObjectCast<GameManager>(FindObjectByInstanceID(instanceID));
        if (manager != nullptr && grouped.insert(instanceID).second)
            groups[manager->GetClassIDOfInstance()].push_back(manager);
    }
    for (Object* object : inMemory)
    {
        if (grouped.insert(object->GetInstanceID()).second)
            groups[object->GetClassIDOfInstance()].push_back(static_cast<GameManager*>(object));
    }
    return groups;
}

// The instance ID of the terrain's script: terrains shift their own lightmap indices when told.
// 0 when the built-in resources have none.
int32_t GetTerrainScriptInstanceID()
{
    const Object* terrainScript = GetBuiltinResourceTable().GetResource(ClassID::MonoScript, "Terrain");
    return terrainScript != nullptr ? terrainScript->GetInstanceID() : 0;
}

// The loaded level's lightmaps go after the current level's `shift` lightmaps: its renderers'
// indices move up by as many, and terrains are told to move theirs.
void ShiftLightmapIndices(const std::vector<int32_t>& loadedObjectIDs, int shift)
{
    const LevelLoadServices& services = GetLevelLoadServices();
    const ScriptComponentHooks* scripting = GetScriptComponentHooks();
    // Looked up on the first script behaviour only: a level without scripts needs no terrain script.
    bool terrainScriptKnown = false;
    int32_t terrainScriptID = 0;

    for (int32_t instanceID : loadedObjectIDs)
    {
        Object* object = FindObjectByInstanceID(instanceID);
        if (object == nullptr)
            continue;
        if (object->InheritsFrom(ClassID::Renderer))
        {
            if (services.getLightmapIndexByte == nullptr || services.setLightmapIndexInt == nullptr)
                continue;
            const int index = services.getLightmapIndexByte(object);
            // 255 is "no lightmap" and 254 is reserved: neither names a lightmap to move.
            if (index != kNoLightmapIndex && index != kReservedLightmapIndex)
                services.setLightmapIndexInt(object, index + shift);
        }
        else if (object->InheritsFrom(ClassID::MonoBehaviour) && scripting != nullptr)
        {
            const Object* script = scripting->getBehaviourScript(static_cast<Component*>(object));
            if (script == nullptr)
                continue;
            if (!terrainScriptKnown)
            {
                terrainScriptID = GetTerrainScriptInstanceID();
                terrainScriptKnown = true;
            }
            if (terrainScriptID != 0 && script->GetInstanceID() == terrainScriptID)
                DispatchMessageToObject(object, kShiftLightmapIndex, MessageArgument::Int(shift));
        }
    }
}

int GetLightmapCount(Object* lightmapSettings)
{
    const LevelLoadServices& services = GetLevelLoadServices();
    return lightmapSettings != nullptr && services.getLightmapCount != nullptr
               ? services.getLightmapCount(lightmapSettings)
               : 0;
}

// Hands the lightmaps of the additive level's LightmapSettings to the current one; the loaded
// settings are destroyed, the current ones stay in their slot.
void MergeLoadedLightmaps(const std::vector<int32_t>& loadedObjectIDs)
{
    Object* loadedSettings = nullptr;
    for (int32_t instanceID : loadedObjectIDs)
    {
        Object* object = FindOrLoadObject(instanceID);
        if (object != nullptr && object->InheritsFrom(ClassID::LightmapSettings))
        {
            loadedSettings = object;
            break;
        }
    }
    if (loadedSettings == nullptr)
        return;

    Object* currentSettings = GetGameManager(kLightmapSettingsSlot);
    // The current settings are never merged into themselves nor destroyed.
    if (loadedSettings == currentSettings)
        return;

    if (GetLightmapCount(loadedSettings) > 0)
    {
        const int shift = GetLightmapCount(currentSettings);
        if (shift > 0)
            ShiftLightmapIndices(loadedObjectIDs, shift);
        const LevelLoadServices& services = GetLevelLoadServices();
        if (currentSettings != nullptr && services.appendLightmaps != nullptr)
            services.appendLightmaps(currentSettings, loadedSettings);
    }
    DestroyObjectImmediate(loadedSettings);
}
} // namespace

void RebuildManagerTable(const std::vector<int32_t>& loadedManagerIDs)
{
    // Taking the level's managers out of the thread-loaded list now wakes them before every other
    // object of the level.
    std::vector<int32_t> levelManagerIDs;
    for (int32_t instanceID : loadedManagerIDs)
    {
        Object* object = FindOrLoadObject(instanceID);
        if (object == nullptr || !object->InheritsFrom(ClassID::GameManager))
        {
            ErrorString("manager == NULL");
            continue;
        }
        levelManagerIDs.push_back(instanceID);
    }

    const std::map<int32_t, std::vector<GameManager*>> groups = GroupManagersByClass(levelManagerIDs);
    RebindManagerSlots([&groups](int, int32_t slotClassID) -> GameManager* {
        std::map<int32_t, std::vector<GameManager*>>::const_iterator group = groups.find(slotClassID);
        if (group == groups.end())
            return CreateDefaultManager(slotClassID);
        // The others stay in memory, unbound.
        if (group->second.size() > 1)
            ErrorString(std::string("Multiple managers are loaded of type: ") + GetClassNameForID(slotClassID));
        return group->second.front();
    });
}

void DestroyWorldForNewLevel()
{
    RunService(GetLevelLoadServices().flushCuller);

    // Objects of a file (persistent) and those marked to survive the change stay.
    // Only read here, so the collected pointers serve; the destruction below goes by ID.
    std::vector<Object*> gameObjects;
    Object::CollectObjectsOfClass(ClassID::GameObject, &gameObjects);
    std::vector<int32_t> doomed;
    for (const Object* gameObject : gameObjects)
    {
        if (!HasFlag(*gameObject, kObjectPersistentFlag | kKeepOnLevelChangeFlag))
            doomed.push_back(gameObject->GetInstanceID());
    }
    DestroyEachStillAlive(doomed);

    // Each level manager empties its own slot as it goes.
    DestroyLevelManagers();

    if (GameManager* physicsManager = GetGameManager(kPhysicsManagerSlot))
        physicsManager->ResetForNewLevel();
}

void FinishLevelLoad(const std::string& levelPath, const std::vector<int32_t>& loadedManagerIDs)
{
    // Keys held across the change would otherwise fire in the new level.
    ResetAllInput();
    RebuildManagerTable(loadedManagerIDs);
    IntegrateAllLoadedObjects();
    CloseLevelFile(levelPath);
    FindAllManagersKeepingBoundSlots();
    // The clean-up right after collects the managed heap in full.
    GarbageCollectSharedAssetsBeforeHeapCollection();
    CleanUpAfterLevelLoad();
    ApplyCurrentQualitySettings();
}

void FinishFirstLevelLoad(const std::vector<int32_t>& loadedManagerIDs)
{
    ResetAllInput();
    // Managers made by default while the global ones were loaded give way to the level's own.
    DestroyLevelManagers();
    RebuildManagerTable(loadedManagerIDs);
    IntegrateAllLoadedObjects();
    CloseLevelFile(kMainDataPath);
    WakePhysicsAndRunAfterLoadingCalls();
    ApplyCurrentQualitySettings();
}

void FinishAdditiveLoad(const std::string& levelPath, const std::vector<int32_t>& loadedObjectIDs)
{
    MergeLoadedLightmaps(loadedObjectIDs);
    CloseLevelFile(levelPath);
}

void DestroyLevelManagers()
{
    DestroyEachStillAlive(CollectLevelManagerIDsOfTable());
}

// ---- Asset bundles ----

namespace
{
// The file's objects in memory that are not on their way out.
std::set<int32_t> CollectObjectsToUnload(PersistentManager& manager, const std::string& path)
{
    std::set<int32_t> loaded;
    manager.CollectLoadedInstanceIDsOfFile(path, loaded);
    for (std::set<int32_t>::iterator i = loaded.begin(); i != loaded.end();)
        i = IsObjectBeingDestroyed(*i) ? loaded.erase(i) : std::next(i);
    return loaded;
}

// Deletes the file's objects that are in memory; its other objects can no longer be loaded. The
// bundle itself may be among them. They go as every destroyed object goes: at once, except one
// that some caller is still inside (a script of the bundle that unloads it from one of its own
// methods, the game object that method's message is dispatched on), which goes when that caller is
// done. Until then such an object reaches nothing freed now: a game object is emptied of its
// components, a component leaves its game object. Objects whose destruction is already under way
// are left to it.
void UnloadObjectsOfBundleFile(PersistentManager& manager, const std::string& path)
{
    const std::set<int32_t> loaded = CollectObjectsToUnload(manager, path);
    for (int32_t instanceID : loaded)
    {
        if (!IsObjectInUse(instanceID))
            continue;
        Object* object = FindObjectByInstanceID(instanceID);
        if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
        {
            gameObject->ForgetComponentsAsUnloaded();
        }
        else if (Component* component = DynamicObjectCast<Component>(object))
        {
            const int32_t ownerID = component->GetGameObjectInstanceID();
            GameObject* owner = DynamicObjectCast<GameObject>(FindObjectByInstanceID(ownerID));
            if (owner != nullptr && loaded.count(ownerID) != 0)
                owner->ForgetComponentsAsUnloaded();
            component->SetGameObjectInternal(nullptr);
        }
    }
    for (int32_t instanceID : loaded)
    {
        if (Object* object = FindObjectByInstanceID(instanceID))
            DeleteObjectWhenUnused(*object);
    }

    if (!CollectObjectsToUnload(manager, path).empty())
        ErrorString("UnloadAssetBundle failed");
    manager.ForgetFile(path);
}
} // namespace

void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects)
{
    PreloadManager& preloadManager = GetPreloadManager();
    preloadManager.LockIntegration();

    // What the bundle holds its files by outlives the bundle until the files are closed: the
    // stream's blocks are what a memory file reads, and the cache entry's lock keeps eviction away
    // from the files of an external one.
    std::vector<std::string> fileNames;
    WebStream* stream = bundle.GetWebStream();
    const WebStreamDecoder* decoder = stream != nullptr ? stream->GetDecoder() : nullptr;
    std::unique_ptr<AssetBundleCacheFiles> cacheFiles;
    if (decoder != nullptr && !decoder->WritesToCache())
    {
        for (const auto& file : decoder->GetDirectory())
            fileNames.push_back(file.first);
        stream->Retain();
    }
    else if (bundle.GetCacheFiles() != nullptr)
    {
        cacheFiles = bundle.TakeCacheFiles();
        fileNames = cacheFiles->fileNames;
        stream = nullptr;
    }
    else
    {
        ErrorString("Resource file has already been unloaded.");
        preloadManager.UnlockIntegration();
        return;
    }

    PersistentManager* manager = GetPersistentManager();
    const int32_t bundleInstanceID = bundle.GetInstanceID();
    for (const std::string& path : fileNames)
    {
        if (manager == nullptr)
            break;
        if (unloadAllLoadedObjects)
            UnloadObjectsOfBundleFile(*manager, path);
        else
            manager->ForgetFile(path);
    }
    // By ID: the bundle may have been deleted with the objects of its file.
    UnloadObjectByInstanceID(bundleInstanceID);
    for (const std::string& path : fileNames)
    {
        if (manager != nullptr)
            manager->UnloadStream(path);
    }
    cacheFiles.reset();
    if (stream != nullptr)
        stream->Release();

    preloadManager.UnlockIntegration();
}
