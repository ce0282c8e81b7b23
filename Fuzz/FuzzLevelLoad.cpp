// A level from arbitrary bytes, loaded the way the player loads one: the bytes are registered as
// the level file "level1" from memory, every object the file lists is read as the loading thread
// reads a level (one block of fresh instance IDs), and the main thread's step integrates them,
// which repairs (CheckConsistency) and then wakes (AwakeAfterLoad) the whole batch. The load ends
// as the player's does: the level file is closed, the pass over unused assets runs (what nothing
// in the scene references goes now) and the loaded game objects are told the level was loaded.
// The loaded world is then used a little the way scripts and messages use it: every game object's
// components are queried and sent a message, every transform's world pose is taken, and the
// physics scene takes a step with the level's colliders (terrains among them). Finally the level
// is torn down as the next level load tears it down: its game objects go through the destroy
// path, and the next load's pass over unused assets takes what they left, nothing being
// referenced any more but what is marked to be kept. What was marked to be kept goes last, as the
// player's quit destroys it.
//
// Checked: nothing made for the level outlives it, and the file is closed afterwards.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsScene.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Fuzz/FuzzInputBlocks.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Enough rows to reach every code path without letting one input take seconds.
const size_t kMaximumObjectsRead = 256;
const char kLevelPath[] = "level1";

PersistentManager* s_Manager = nullptr;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementations();
    // Levels may carry Animation components and their clips, and terrains with their colliders in
    // the physics scene (the class initialisers make the SDK and its scene).
    ProvideAnimationManagerClass();
    ProvideDynamicsClasses();
    ProvideTerrainClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    Object::RunClassInitializers();
    MessageHandler& handler = GetMessageHandler();
    handler.InitializeMessageIdentifiers();
    handler.BuildMessageTables();
    RegisterStandardTransferConversions();
    RegisterDefaultTagsAndLayers();
    // No data folder: the level's external references name no file that opens.
    SetBaseFolder("/nonexistent-quarn-fuzz-data");
    s_Manager = new PathTablePersistentManager(2);
    return true;
}

std::vector<int32_t> CollectLiveIDs(int32_t classID)
{
    std::vector<int32_t> instanceIDs;
    Object::CollectInstanceIDsOfClass(classID, &instanceIDs);
    return instanceIDs;
}

bool IsNew(int32_t instanceID, const std::vector<int32_t>& before)
{
    for (int32_t old : before)
    {
        if (old == instanceID)
            return false;
    }
    return true;
}

// What scripts and the engine do to a loaded world: queries, a message to every component that
// takes it, world poses.
void UseWorld(const std::vector<int32_t>& before)
{
    for (int32_t instanceID : CollectLiveIDs(ClassID::GameObject))
    {
        GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID));
        if (gameObject == nullptr || !IsNew(instanceID, before))
            continue;
        gameObject->QueryComponent<Transform>();
        gameObject->CountComponentsOfClass(ClassID::Behaviour);
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            gameObject->GetComponentAtIndex(i);
        gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID));
        if (gameObject != nullptr)
            gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    }
    for (int32_t instanceID : CollectLiveIDs(ClassID::Transform))
    {
        if (Transform* transform = DynamicObjectCast<Transform>(FindObjectByInstanceID(instanceID)))
        {
            transform->GetPosition();
            transform->GetLocalToWorldMatrix();
            transform->GetRoot();
        }
    }
}

// The live objects the input made, in table order.
std::vector<int32_t> CollectNewIDs(int32_t classID, const std::vector<int32_t>& before)
{
    std::vector<int32_t> made;
    for (int32_t instanceID : CollectLiveIDs(classID))
    {
        if (IsNew(instanceID, before))
            made.push_back(instanceID);
    }
    return made;
}

// As the player ends a level load: the level file closed (the player closes a level's file; one
// read from memory it leaves open, so the harness closes it), then the pass over unused assets as
// the load runs it and the broadcast to the loaded game objects that follows it.
void FinishLevelLoad()
{
    s_Manager->UnloadStream(kLevelPath);
    GarbageCollectSharedAssetsBeforeHeapCollection();
    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(1));
}

// As the next level load tears this one down: the world's game objects through the destroy path
// (their components with them), then that load's pass over unused assets. Then, as at quit, what
// was marked to be kept: game objects first, through the destroy path, then the rest (a terrain
// asset's base map and detail atlas among them) one by one in table order, each looked up again
// since deleting one may take others with it.
void TearDownLevel(const std::vector<int32_t>& before)
{
    DestroyWorldForNewLevel();
    GarbageCollectSharedAssets();
    for (int32_t instanceID : CollectNewIDs(ClassID::GameObject, before))
        DestroyObjectImmediate(FindObjectByInstanceID(instanceID));
    for (int32_t instanceID : CollectNewIDs(ClassID::Object, before))
        DeleteObject(FindObjectByInstanceID(instanceID));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    const FuzzInputBlocks input(data, size);
    const std::vector<const uint8_t*>& blocks = input.blocks;

    const std::vector<int32_t> before = CollectLiveIDs(ClassID::Object);
    if (!s_Manager->LoadStreamFromMemory(kLevelPath, blocks, 0, size))
        return 0;

    // The loading thread's part: every listed object, under one lock with the listing.
    std::vector<int32_t> localIDs;
    s_Manager->Lock();
    if (SerializedFile* file = s_Manager->GetSerializedFile(kLevelPath))
        file->GetAllObjectIDs(localIDs);
    if (localIDs.size() > kMaximumObjectsRead)
        localIDs.resize(kMaximumObjectsRead);
    std::vector<int32_t> instanceIDs(localIDs.size(), 0);
    s_Manager->LoadFileCompletelyThreaded(kLevelPath, localIDs.data(), instanceIDs.data(),
                                          static_cast<int>(localIDs.size()), true);
    s_Manager->Unlock();

    // The main thread's part: repair and wake the batch, then end the load.
    s_Manager->IntegrateAllThreadedObjects();
    FinishLevelLoad();
    UseWorld(before);
    // One fixed step with what the level put in the scene.
    if (PhysicsScene* scene = GetPhysicsScene())
    {
        scene->Simulate(0.02f);
        scene->FetchResults();
    }
    TearDownLevel(before);

    s_Manager->Lock();
    Check(!s_Manager->IsStreamLoaded(kLevelPath));
    s_Manager->Unlock();
    Check(CollectLiveIDs(ClassID::Object).size() == before.size());
    return 0;
}
