#include "Runtime/Misc/GarbageCollectSharedAssets.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/WalkedGameObjectList.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/GenerateIDFunctor.h"
#include "Runtime/Serialize/TransferFunctions/RemapReferencesTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/FetchAhead.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The collector's marks in the flag word. They are cleared at the start of every pass and mean
// nothing outside it.

// Put on the mark stack (or needs no walk): never pushed twice.
const uint32_t kQueuedMark = 0x20;
// Alive: set with kQueuedMark once the object's references have been walked, or at once for an
// object that needs no walk.
const uint32_t kReachedMark = 0x40;
const uint32_t kQueuedAndReachedMarks = kQueuedMark | kReachedMark;
// An unreached script behaviour whose managed instance the scripting runtime collected.
const uint32_t kScriptInstanceLostMark = 0x80;

// Set only by the marking walk, so that a class's reference routine can tell it from a remapping.
const uint32_t kCollectorWalkOption = 0x2000000u;
// The options a class routine sees during the marking walk (which reads every reference and
// rewrites none).
const uint32_t kMarkingWalkOptions = kBuildTypeTreeForComparison | kCollectorWalkOption;

// Every live object's map entry (instance ID, class and object), in table order: what
// Object::CollectObjectsOfClass(ClassID::Object) gives, with the class of each object as the map
// holds it (its GetClassIDOfInstance, given when it was entered), so sorting them costs no call.
void CollectLiveEntries(std::vector<InstanceIDMap::Entry>& entries)
{
    entries.clear();
    Object::CollectEntriesOfClass(ClassID::Object, &entries);
}

bool IsReached(const Object& object)
{
    return object.TestTemporaryMark(kReachedMark);
}

bool IsQueued(const Object& object)
{
    return object.TestTemporaryMark(kQueuedMark);
}

bool IsScriptBehaviour(const Object& object)
{
    return object.InheritsFrom(ClassID::MonoBehaviour);
}

// Offered every reference the walk meets; keeps alive what a reached object references. The
// stack is an explicit array so that a long chain of references costs no call depth.
class MarkingFunctor : public GenerateIDFunctor
{
public:
    MarkingFunctor() : m_Walk(*this, kMarkingWalkOptions, false) {}

    // The walk never rewrites references: the ID goes back unchanged. An object that is not
    // loaded is not kept alive by a reference and is not loaded for it.
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t /*metaFlags*/) override
    {
        if (instanceID != 0)
        {
            Object* object = FindObjectByInstanceID(instanceID);
            if (object != nullptr && !IsQueued(*object))
                Push(*object);
        }
        return instanceID;
    }

    // An object whose class asks not to be walked is reached at once (its references keep
    // nothing alive); any other object waits on the stack for its walk.
    void Push(Object& object)
    {
        if (object.SkipInReferenceWalk())
        {
            SetReached(object);
            return;
        }
        object.SetTemporaryMark(kQueuedMark, true);
        m_Stack.push_back(&object);
    }

    // A root of the marking. A scene game object (not persistent) is reached without a walk and
    // its components are queued directly; its transform is reached without a walk too (its
    // children are scene game objects, roots of their own).
    struct Root
    {
        Object* object;
        bool isSceneGameObject;
    };

    // The root as Mark takes it; the class is the object's own (GetClassIDOfInstance).
    static Root MakeRoot(Object& object, int32_t classID)
    {
        return Root{&object, !object.IsPersistent() && IsDerivedFrom(classID, ClassID::GameObject)};
    }

    // Marks from the roots in their order, then drains the stack.
    void Mark(const std::vector<Root>& roots)
    {
        for (size_t index = 0; index < roots.size(); ++index)
        {
            if (index + kFetchAheadDistance < roots.size())
                FetchAheadToWrite(roots[index + kFetchAheadDistance].object);
            const Root& root = roots[index];
            if (root.isSceneGameObject)
                MarkSceneGameObject(static_cast<GameObject&>(*root.object));
            else if (!IsQueued(*root.object))
                Push(*root.object);
        }
        Drain();
    }

    // Objects that became reached in this pass, each counted once.
    size_t GetReachedCount() const { return m_ReachedCount; }

private:
    void SetReached(Object& object)
    {
        if (!IsReached(object))
            ++m_ReachedCount;
        object.SetTemporaryMark(kQueuedAndReachedMarks, true);
    }

    void MarkSceneGameObject(GameObject& gameObject)
    {
        SetReached(gameObject);
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            // Loads a component that is known only by its ID; an entry that resolves to nothing
            // is passed over. The entry's class is read after resolving, which repairs a wrong one.
            Component* component = gameObject.GetComponentAtIndex(i);
            if (component == nullptr || IsQueued(*component))
                continue;
            if (gameObject.GetComponentClassIDAtIndex(i) == ClassID::Transform)
                SetReached(*component);
            else
                Push(*component);
        }
    }

    void Drain()
    {
        while (!m_Stack.empty())
        {
            Object* object = m_Stack.back();
            m_Stack.pop_back();
            if (object == nullptr)
                continue;
            object->TransferRemapReferences(m_Walk);
            SetReached(*object);
        }
    }

    std::vector<Object*> m_Stack;
    size_t m_ReachedCount = 0;
    // One walk serves every object: its meta-flag stack is back at its base after each object.
    RemapReferencesTransfer m_Walk;
};

// Holds the persistent manager's main lock and then the instance-ID map's lock, released in
// reverse order. The map stays locked from the sweep to the closing of the unused files, so
// nothing is loaded in between; the manager's lock is taken first because that is the order in
// which the two nest everywhere else (a loading thread holds the manager's lock while it enters
// objects into the map), and the closing of the files needs it under the map's lock.
class SweepLock
{
public:
    explicit SweepLock(PersistentManager* manager) : m_Manager(manager)
    {
        if (m_Manager != nullptr)
            m_Manager->Lock();
        LockInstanceIDMap();
    }
    ~SweepLock()
    {
        UnlockInstanceIDMap();
        if (m_Manager != nullptr)
            m_Manager->Unlock();
    }
    SweepLock(const SweepLock&) = delete;
    SweepLock& operator=(const SweepLock&) = delete;

private:
    PersistentManager* m_Manager;
};

int LiveObjectCount()
{
    return static_cast<int>(GetInstanceIDMap().GetLiveCount());
}

// The objects of `wrapped` whose managed wrapper is put at the runtime's mercy: all of them except
// reached script behaviours, whose managed instances stay held (they are the scripts that run).
bool TakesPartInManagedCollection(const Object& object)
{
    return !(IsScriptBehaviour(object) && IsReached(object));
}

// Whether the managed collection can change the pass's outcome: a wrapper that survives keeps
// only an unreached object alive, and only an unreached script behaviour can lose its instance.
// For a reached object the collection decides no more than whether its wrapper stays cached.
bool AnyUnreachedTakesPart(const std::vector<Object*>& wrapped)
{
    for (const Object* object : wrapped)
    {
        if (TakesPartInManagedCollection(*object) && !IsReached(*object))
            return true;
    }
    return false;
}

// The whole pass. heapCollectionFollows: the caller collects the managed heap in full right after,
// with only native work in between.
void RunCollectorPass(bool heapCollectionFollows)
{
    const int liveCountBefore = LiveObjectCount();

    // Classify every live object; the marks of the previous pass go first.
    std::vector<InstanceIDMap::Entry> classified;
    CollectLiveEntries(classified);
    const size_t classifiedCount = classified.size();
    const InstanceIDMap& map = GetInstanceIDMap();
    const uint64_t eraseCountOfClassified = map.GetEraseCount();
    const uint64_t insertCountOfClassified = map.GetInsertCount();
    const uint32_t liveCountOfClassified = map.GetLiveCount();
    // Every scene game object is a root: after a level load about half the objects.
    std::vector<MarkingFunctor::Root> roots;
    roots.reserve(classifiedCount + kGameManagerSlotCount);
    // Game objects and, below, the sorted objects are kept by ID: loading (a component resolved
    // for the marking, a game object resolved for the sort) wakes objects, and a wake-up may
    // destroy others.
    std::vector<int32_t> gameObjects;
    std::vector<Object*> wrapped;
    DropWalkedGameObjects();
    for (size_t index = 0; index < classifiedCount; ++index)
    {
        if (index + kFetchAheadDistance < classifiedCount)
            FetchAheadToWrite(classified[index + kFetchAheadDistance].object);
        Object* object = classified[index].object;
        const int32_t classID = classified[index].classID;
        // Most objects carry no mark (those of a level just loaded never did): they are spared
        // the call.
        if ((object->GetFlagWord() & kObjectTemporaryMarksMask) != 0)
            object->SetTemporaryMark(kObjectTemporaryMarksMask, false);
        if (object->GetCachedScriptingObject() != nullptr)
            wrapped.push_back(object);
        const bool kept = object->TestHideFlag(kHideFlagKeepOnLevelChange);
        switch (classID)
        {
        case ClassID::GameObject:
            // A root is always reached: only the others can be left unreached below.
            if (!object->IsPersistent() || kept)
                roots.push_back(MarkingFunctor::MakeRoot(*object, classID));
            else
                gameObjects.push_back(object->GetInstanceID());
            break;
        case ClassID::AssetBundle:
            roots.push_back(MarkingFunctor::MakeRoot(*object, classID));
            break;
        default:
            if (kept)
                roots.push_back(MarkingFunctor::MakeRoot(*object, classID));
            break;
        }
    }
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        if (GameManager* manager = GetGameManager(slot))
            roots.push_back(MarkingFunctor::MakeRoot(*manager, manager->GetClassIDOfInstance()));
    }

    MarkingFunctor marking;
    marking.Mark(roots);

    // What only managed code references: the wrappers of unreached objects are held weakly while
    // the runtime collects; a wrapper that survives keeps its object alive.
    LevelLoadServices& services = GetLevelLoadServices();
    if (!heapCollectionFollows || AnyUnreachedTakesPart(wrapped))
    {
        for (Object* object : wrapped)
        {
            if (TakesPartInManagedCollection(*object))
                object->WeakenScriptingObjectHandle();
        }
        if (services.collectScriptingHeap != nullptr)
            services.collectScriptingHeap();
        for (Object* object : wrapped)
        {
            if (!TakesPartInManagedCollection(*object))
                continue;
            if (object->RestoreScriptingObjectHandle() && !IsQueued(*object))
                marking.Push(*object);
            if (IsScriptBehaviour(*object) && object->GetCachedScriptingObject() == nullptr)
                object->SetTemporaryMark(kScriptInstanceLostMark, true);
        }
        marking.Mark(std::vector<MarkingFunctor::Root>());
    }

    PersistentManager* persistentManager = GetPersistentManager();
    SweepLock lock(persistentManager);

    // Whether every game object classified above is still in the map, and how many of the
    // entries that left it since are known to have been objects of other classes.
    bool gameObjectsKept = true;
    uint64_t erasesOfOtherClasses = 0;

    // Game objects nothing reached go with their components: prefabs in files nothing references.
    for (int32_t instanceID : gameObjects)
    {
        GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID));
        if (gameObject != nullptr && !IsReached(*gameObject))
        {
            DestroyGameObjectAndComponentsLocked(*gameObject);
            gameObjectsKept = false;
        }
    }

    // Sort what is left. Only IDs are kept: script code that runs below may destroy objects.
    //
    // When the map is as it was when the objects were classified (nothing left it, nothing
    // entered it) and the marking reached as many objects as were classified, every live object is
    // reached, and no reached object is sorted anywhere: no unused asset, no script object
    // attached to nothing, and no lost script instance (only unreached behaviours lose theirs). The
    // walk over every live object would find nothing, so it is not made: after a level load that
    // spares a second visit of each object of the level.
    const bool everyObjectReached = map.GetEraseCount() == eraseCountOfClassified &&
                                    map.GetLiveCount() == liveCountOfClassified &&
                                    marking.GetReachedCount() == classifiedCount;
    std::vector<int32_t> unusedAssets;
    std::vector<int32_t> unusedScriptObjects;
    std::vector<int32_t> lostScriptInstances;
    // The live objects in table order. When nothing has entered or left the map since they were
    // classified (the table not rebuilt either), they are the classified ones in the same order,
    // and the map's walk is not made again.
    std::vector<InstanceIDMap::Entry> walkedAgain;
    const std::vector<InstanceIDMap::Entry>* liveEntries = &walkedAgain;
    if (!everyObjectReached)
    {
        if (map.GetEraseCount() == eraseCountOfClassified && map.GetInsertCount() == insertCountOfClassified)
            liveEntries = &classified;
        else
            CollectLiveEntries(walkedAgain);
    }
    const std::vector<InstanceIDMap::Entry>& live = *liveEntries;
    // The collected pointers and classes hold until script code runs (a script instance rebuilt
    // below), which may destroy objects; from then on each object is looked up again by its ID
    // and asked for its class.
    bool scriptCodeRan = false;
    for (size_t index = 0; index < live.size(); ++index)
    {
        Object* object;
        bool isScriptBehaviour;
        if (!scriptCodeRan)
        {
            if (index + kFetchAheadDistance < live.size())
                FetchAheadToWrite(live[index + kFetchAheadDistance].object);
            object = live[index].object;
            isScriptBehaviour = IsDerivedFrom(live[index].classID, ClassID::MonoBehaviour);
        }
        else
        {
            object = FindObjectByInstanceID(live[index].instanceID);
            if (object == nullptr)
                continue;
            isScriptBehaviour = IsScriptBehaviour(*object);
        }
        if (isScriptBehaviour)
        {
            Component* behaviour = static_cast<Component*>(object);
            GameObject* gameObject = behaviour->GetGameObjectPtr();
            if (gameObject == nullptr && !IsReached(*object))
            {
                unusedScriptObjects.push_back(object->GetInstanceID());
            }
            else if (object->TestTemporaryMark(kScriptInstanceLostMark))
            {
                if (gameObject != nullptr && services.rebuildScriptInstance != nullptr)
                {
                    services.rebuildScriptInstance(behaviour);
                    scriptCodeRan = true;
                }
                lostScriptInstances.push_back(object->GetInstanceID());
            }
        }
        else if (IsReached(*object))
        {
            continue;
        }
        else if (object->InheritsFrom(ClassID::GameObject))
        {
            // Every unreached game object went with its components above.
            ErrorStringObject("Marking game object for unloading BUG", object->GetInstanceID());
        }
        else
        {
            unusedAssets.push_back(object->GetInstanceID());
        }
    }

    // Script objects attached to nothing: each may release its managed object first; one that
    // cannot (its managed instance moved on) stays.
    for (int32_t instanceID : unusedScriptObjects)
    {
        Component* behaviour = DynamicObjectCast<Component>(FindObjectByInstanceID(instanceID));
        if (behaviour == nullptr)
            continue;
        const bool mayDelete = services.releaseScriptObject == nullptr || services.releaseScriptObject(behaviour);
        if (mayDelete && !DeferDeletionWhileInUse(*behaviour))
            DeleteObjectWhileLocked(behaviour);
    }

    // Behaviours whose managed instance was collected got a fresh one above; their serialized state
    // is read again so the fresh instance starts from the stored fields.
    for (int32_t instanceID : lostScriptInstances)
    {
        if (instanceID == 0)
            continue;
        Object* object = FindObjectByInstanceID(instanceID);
        if (object == nullptr)
            object = LoadObjectForInstanceID(instanceID);
        if (object == nullptr)
            continue;
        Component* behaviour = DynamicObjectCast<Component>(object);
        if (behaviour != nullptr && behaviour->GetGameObjectPtr() != nullptr)
        {
            if (persistentManager != nullptr)
                persistentManager->ReloadFromDisk(object);
        }
        else if (!DeferDeletionWhileInUse(*object))
        {
            DeleteObjectWhileLocked(object);
        }
    }

    // What a caller is still inside goes when that caller is done. None of these is a game object.
    // A transform among them (no game object holds it) first leaves the hierarchy of the scene, as
    // the destroy path takes one out: nothing may keep its address.
    for (int32_t instanceID : unusedAssets)
    {
        Object* object = FindObjectByInstanceID(instanceID);
        if (object == nullptr || IsReached(*object) || object->TestHideFlag(kHideFlagKeepOnLevelChange))
            continue;
        if (Transform* transform = DynamicObjectCast<Transform>(object))
            transform->LeaveHierarchyInMemory();
        if (!DeferDeletionWhileInUse(*object))
        {
            const uint64_t erasesBefore = map.GetEraseCount();
            DeleteObjectWhileLocked(object);
            // The asset alone left the map: it took no other object (a game object) with it.
            if (map.GetEraseCount() == erasesBefore + 1 && FindObjectByInstanceID(instanceID) == nullptr)
                ++erasesOfOtherClasses;
            else
                gameObjectsKept = false;
        }
    }
    // Script code (a rebuilt script instance) and the deletion of script objects may have taken
    // anything with them.
    if (scriptCodeRan || !unusedScriptObjects.empty() || !lostScriptInstances.empty())
        gameObjectsKept = false;

    const int liveCountAfter = LiveObjectCount();
    PrintToConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n",
                   liveCountBefore - liveCountAfter, liveCountAfter);

    if (persistentManager != nullptr)
        persistentManager->UnloadUnusedStreams();

    // When nothing entered the map since the objects were classified and every entry that left it
    // is accounted for as another class's object, the classified game objects are exactly the
    // map's game objects now: the broadcast after a level load takes them from the classified
    // entries. Only the pass of a level load hands them over; no broadcast follows the others.
    if (heapCollectionFollows && gameObjectsKept && map.GetInsertCount() == insertCountOfClassified &&
        map.GetEraseCount() == eraseCountOfClassified + erasesOfOtherClasses)
        HandOverWalkedGameObjects(std::move(classified));
}
} // namespace

void GarbageCollectSharedAssets()
{
    RunCollectorPass(false);
}

void GarbageCollectSharedAssetsBeforeHeapCollection()
{
    RunCollectorPass(true);
}
