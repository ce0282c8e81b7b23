#include "Runtime/Misc/SaveAndLoadHelper.h"

#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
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

void Run(void (*service)())
{
    if (service != nullptr)
        service();
}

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

// The object of the ID, read from its file when it is not in memory.
Object* FindOrLoadObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = FindObjectByInstanceID(instanceID);
    return object != nullptr ? object : LoadObjectForInstanceID(instanceID);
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
    Run(services.createRenderBufferManager);
    Run(services.createGUIEventDispatcher);
    return provided;
}

bool InitializeEngineGraphics()
{
    if (s_EngineGraphicsInitialized)
        return true;

    const EngineServices& services = GetEngineServices();
    CreateJobScheduler();
    Run(services.initializeShaderProperties);
    // Class initialisers register their message handlers; the tables are built from them.
    Object::RunClassInitializers();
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
    GameManagerTable& table = GetGameManagerTable();
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        table.managers[slot] = nullptr;
        const int32_t slotClassID = GetProducibleSlotClassID(slot);
        if (slotClassID == -1)
            continue;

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
        {
            table.managers[slot] = static_cast<GameManager*>(FindOrLoadObject(foundInstanceID));
        }
        else if (slot < kGlobalManagerSlotCount)
        {
            text += found > 1 ? " Too many instances of " : " Missing ";
            text += GetClassNameForID(slotClassID);
        }
    }
    return text;
}

void ShutdownEngine()
{
    const EngineServices& services = GetEngineServices();
    Run(services.clearTextMeshCache);
    DestroyAllObjects();
    ReleaseMessageIdentifierList();
    Object::RunClassCleanups();
    Run(services.cleanupShaderSystem);
    Run(services.deleteRenderBufferManager);
    Run(services.deleteGUIEventDispatcher);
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
    Run(services.destroyFallbackTransform);

    // The persistent manager's lock comes before the map's (the engine's lock order), and it is
    // needed inside: the managers are forgotten in their files below.
    PersistentManager* persistentManager = GetPersistentManager();
    if (persistentManager != nullptr)
        persistentManager->Lock();
    LockInstanceIDMap();

    Run(services.clearTextMeshCache);
    Run(services.releaseAllRenderBuffers);
    Run(services.clearGrabPassTexture);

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

    Run(services.waitForCachingThread);

    UnlockInstanceIDMap();
    if (persistentManager != nullptr)
        persistentManager->Unlock();
}

// Placeholder bodies: replaced by the level loading.
void RebuildManagerTable(const std::vector<int32_t>&) {}
void DestroyWorldForNewLevel() {}
void FinishLevelLoad(const std::string&, const std::vector<int32_t>&) {}
void FinishFirstLevelLoad(const std::vector<int32_t>&) {}
void FinishAdditiveLoad(const std::string&, const std::vector<int32_t>&) {}
void DestroyLevelManagers() {}
