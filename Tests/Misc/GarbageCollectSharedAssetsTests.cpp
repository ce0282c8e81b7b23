#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Serialize/StreamLoadedQuery.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace gcsatest
{
// ---- Classes of the test world ----

// An asset that references other objects.
class Asset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Asset, NamedObject, 171)
    QUARN_DECLARE_TRANSFER()
public:
    Asset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    int32_t m_Value = 0;
    std::vector<PPtr<Object>> m_References;
};

// An asset whose class asks not to be walked: what it references is not kept by it.
class OpaqueAsset : public Asset
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(OpaqueAsset, Asset, 174)
public:
    OpaqueAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : Asset(allocator, mode) {}
    bool SkipInReferenceWalk() const override { return true; }
};

// A component that references assets (a renderer and its materials, say).
class Holder : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Holder, Component, 172)
    QUARN_DECLARE_TRANSFER()
public:
    Holder(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    std::vector<PPtr<Object>> m_References;
    // What the last reference walk over it looked like.
    uint32_t walkOptions = 0;
    bool walkWroteBack = true;
};

// A global manager that references assets.
class ListManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(ListManager, GlobalGameManager, 173)
    QUARN_DECLARE_TRANSFER()
public:
    ListManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode) {}

    std::vector<PPtr<Object>> m_References;
};

// Stands in for the asset bundle row: it lists assets, and its class is never walked.
class AssetBundle : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(AssetBundle, NamedObject, ClassID::AssetBundle)
    QUARN_DECLARE_TRANSFER()
public:
    AssetBundle(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    bool SkipInReferenceWalk() const override { return true; }

    std::vector<PPtr<Object>> m_Container;
};

// Stands in for the script behaviour row: joins no update list, and its wake-up touches nothing
// (a real one would resolve its game object).
class MonoBehaviour : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MonoBehaviour, Behaviour, ClassID::MonoBehaviour)
    QUARN_DECLARE_TRANSFER()
public:
    MonoBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    void AwakeAfterLoad(int mode) override { awakeModes.push_back(mode); }
    void RegisterWithManager() override {}
    void UnregisterFromManager() override {}

    int32_t m_Value = 0;
    std::vector<PPtr<Object>> m_References;
    std::vector<int> awakeModes;
};

QUARN_IMPLEMENT_OBJECT_CLASS(Asset)
QUARN_IMPLEMENT_OBJECT_CLASS(OpaqueAsset)
QUARN_IMPLEMENT_OBJECT_CLASS(Holder)
QUARN_IMPLEMENT_OBJECT_CLASS(ListManager)
QUARN_IMPLEMENT_OBJECT_CLASS(AssetBundle)
QUARN_IMPLEMENT_OBJECT_CLASS(MonoBehaviour)

template<class TransferFunction>
void Asset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_References, "m_References");
}
QUARN_IMPLEMENT_TRANSFER(Asset)

template<class TransferFunction>
void Holder::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_References, "m_References");
    if constexpr (std::is_same_v<TransferFunction, RemapReferencesTransfer>)
    {
        walkOptions = transfer.GetOptions();
        walkWroteBack = transfer.IsWritingBack();
    }
}
QUARN_IMPLEMENT_TRANSFER(Holder)

template<class TransferFunction>
void ListManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_References, "m_References");
}
QUARN_IMPLEMENT_TRANSFER(ListManager)

template<class TransferFunction>
void AssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
}
QUARN_IMPLEMENT_TRANSFER(AssetBundle)

template<class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_References, "m_References");
}
QUARN_IMPLEMENT_TRANSFER(MonoBehaviour)

// ---- A fake scripting runtime ----

// A managed object: a wrapper of an engine object, or any other managed object; its fields are
// the managed references it holds.
struct ManagedObject
{
    Object* nativePointer = nullptr;
    std::vector<ManagedObject*> fields;
    bool collected = false;
};

ScriptingObject* AsWrapper(ManagedObject* managed)
{
    return reinterpret_cast<ScriptingObject*>(managed);
}

ManagedObject* AsManaged(ScriptingObject* wrapper)
{
    return reinterpret_cast<ManagedObject*>(wrapper);
}

// GC handles (strong or weak) and a tracing collector: what strong handles and static fields reach
// survives, the rest is collected and the weak handles to it answer null.
class FakeRuntime
{
public:
    FakeRuntime()
    {
        s_Current = this;
        const ScriptingObjectHooks hooks = {&NewHandle, &NewWeakHandle, &GetTarget, &FreeHandle, &ClearNativePointer};
        SetScriptingObjectHooks(&hooks);
    }
    ~FakeRuntime()
    {
        SetScriptingObjectHooks(nullptr);
        s_Current = nullptr;
    }
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;

    static FakeRuntime& Current() { return *s_Current; }

    ManagedObject* NewObject()
    {
        m_Heap.push_back(std::make_unique<ManagedObject>());
        return m_Heap.back().get();
    }
    // A wrapper linked to the object the way the runtime links one (a strong handle).
    ManagedObject* Wrap(Object& object)
    {
        ManagedObject* wrapper = NewObject();
        wrapper->nativePointer = &object;
        object.SetCachedScriptingObject(AsWrapper(wrapper));
        return wrapper;
    }

    void Collect()
    {
        ++collections;
        std::set<ManagedObject*> reached;
        std::vector<ManagedObject*> pending(statics.begin(), statics.end());
        for (const auto& entry : m_Handles)
        {
            if (!entry.second.weak && entry.second.target != nullptr)
                pending.push_back(entry.second.target);
        }
        while (!pending.empty())
        {
            ManagedObject* managed = pending.back();
            pending.pop_back();
            if (!reached.insert(managed).second)
                continue;
            pending.insert(pending.end(), managed->fields.begin(), managed->fields.end());
        }
        for (const std::unique_ptr<ManagedObject>& managed : m_Heap)
        {
            if (reached.count(managed.get()) == 0)
                managed->collected = true;
        }
        for (auto& entry : m_Handles)
        {
            if (entry.second.target != nullptr && entry.second.target->collected)
                entry.second.target = nullptr;
        }
    }

    // The handle the object holds: strong, weak, or none.
    bool HoldsStrongHandle(const Object& object) const
    {
        std::map<uint32_t, Handle>::const_iterator found = m_Handles.find(object.GetScriptingGCHandle());
        return found != m_Handles.end() && !found->second.weak && found->second.target != nullptr;
    }
    size_t LiveHandleCount() const { return m_Handles.size(); }

    // Managed objects that static fields hold: roots of every collection.
    std::vector<ManagedObject*> statics;
    int collections = 0;

private:
    struct Handle
    {
        ManagedObject* target;
        bool weak;
    };

    static uint32_t NewHandle(ScriptingObject* wrapper, bool)
    {
        const uint32_t handle = s_Current->m_NextHandle++;
        s_Current->m_Handles[handle] = Handle{AsManaged(wrapper), false};
        return handle;
    }
    static uint32_t NewWeakHandle(ScriptingObject* wrapper, bool)
    {
        const uint32_t handle = s_Current->m_NextHandle++;
        s_Current->m_Handles[handle] = Handle{AsManaged(wrapper), true};
        return handle;
    }
    static ScriptingObject* GetTarget(uint32_t handle)
    {
        std::map<uint32_t, Handle>::const_iterator found = s_Current->m_Handles.find(handle);
        return found != s_Current->m_Handles.end() ? AsWrapper(found->second.target) : nullptr;
    }
    static void FreeHandle(uint32_t handle)
    {
        EXPECT_EQ(1u, s_Current->m_Handles.erase(handle)) << "freed a handle that is not live";
    }
    static void ClearNativePointer(ScriptingObject* wrapper) { AsManaged(wrapper)->nativePointer = nullptr; }

    static FakeRuntime* s_Current;
    std::vector<std::unique_ptr<ManagedObject>> m_Heap;
    std::map<uint32_t, Handle> m_Handles;
    uint32_t m_NextHandle = 1;
};

FakeRuntime* FakeRuntime::s_Current = nullptr;

// What the scripting services of the level-load table were asked, in order.
struct ScriptServiceLog
{
    std::vector<std::string> calls;
    bool releaseAnswer = true;

    static ScriptServiceLog*& Current()
    {
        static ScriptServiceLog* s_Current = nullptr;
        return s_Current;
    }
};

void CollectHeap()
{
    FakeRuntime::Current().Collect();
    ScriptServiceLog::Current()->calls.push_back("collect");
}

// A fresh managed instance, as the script behaviour makes one.
void RebuildScriptInstance(Component* behaviour)
{
    ScriptServiceLog::Current()->calls.push_back("rebuild:" + std::to_string(behaviour->GetInstanceID()));
    FakeRuntime::Current().Wrap(*behaviour);
}

bool ReleaseScriptObject(Component* behaviour)
{
    // The behaviour is still loaded when asked.
    const bool loaded = FindObjectByInstanceID(behaviour->GetInstanceID()) == behaviour;
    ScriptServiceLog::Current()->calls.push_back("release:" + std::to_string(behaviour->GetInstanceID()) +
                                                  (loaded ? "" : ":not loaded"));
    return ScriptServiceLog::Current()->releaseAnswer;
}

// ---- A fake loader: objects that exist only "in a file" until something loads them ----

struct FakeLoader
{
    std::map<int32_t, std::function<Object*(int32_t instanceID)>> loadable;
    std::vector<int32_t> reads;

    static FakeLoader*& Current()
    {
        static FakeLoader* s_Current = nullptr;
        return s_Current;
    }
    static Object* Read(int32_t instanceID)
    {
        FakeLoader& loader = *Current();
        loader.reads.push_back(instanceID);
        std::map<int32_t, std::function<Object*(int32_t)>>::const_iterator found = loader.loadable.find(instanceID);
        return found != loader.loadable.end() ? found->second(instanceID) : nullptr;
    }
};

// The fixture sends console text to standard output (the player log is off), so none of it is
// kept back for later.
std::string RunCollectorCapturingConsole()
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    GarbageCollectSharedAssets();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string UnloadLine(int unloaded, int loaded)
{
    return "\nUnloading " + std::to_string(unloaded) + " unused Assets to reduce memory usage. Loaded Objects now: " +
           std::to_string(loaded) + ".\n";
}

bool IsLoaded(int32_t instanceID)
{
    return FindObjectByInstanceID(instanceID) != nullptr;
}

int LiveCount()
{
    return static_cast<int>(GetInstanceIDMap().GetLiveCount());
}

// ---- Fixture ----

class GarbageCollectSharedAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementations());
        RegisterEngineClasses();
        // The stand-ins are registered before the list builds its records: their rows then find
        // them registered.
        MonoBehaviour::RegisterClass();
        AssetBundle::RegisterClass();
        Object::RegisterClassLifecycleCallbacks(Asset::kClassID, &Asset::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(OpaqueAsset::kClassID, &OpaqueAsset::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(Holder::kClassID, &Holder::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(ListManager::kClassID, &ListManager::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        RegisterStandardTransferConversions();

        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
        SetPersistentManagerHooks(nullptr);
        ResetLevelLoadServices();
        LevelLoadServices& services = GetLevelLoadServices();
        services.collectScriptingHeap = &CollectHeap;
        services.rebuildScriptInstance = &RebuildScriptInstance;
        services.releaseScriptObject = &ReleaseScriptObject;
        ScriptServiceLog::Current() = &m_Services;
        FakeLoader::Current() = &m_Loader;
        m_Runtime.reset(new FakeRuntime());

        // The table starts empty: a manager left in it would be a root of every pass.
        ClearManagerTable();

        for (const InstanceIDMap::Entry& entry : GetInstanceIDMap())
            m_LiveAtStart.insert(entry.instanceID);
    }

    void TearDown() override
    {
        DeleteObjectsOfThisTest();
        EXPECT_EQ(0u, m_Runtime->LiveHandleCount()) << "a GC handle leaked";
        m_Runtime.reset();
        ClearManagerTable();
        ResetLevelLoadServices();
        SetPersistentManagerHooks(nullptr);
        ScriptServiceLog::Current() = nullptr;
        FakeLoader::Current() = nullptr;
    }

    // Everything that became live during the test.
    void DeleteObjectsOfThisTest()
    {
        std::vector<int32_t> created;
        for (const InstanceIDMap::Entry& entry : GetInstanceIDMap())
        {
            if (m_LiveAtStart.count(entry.instanceID) == 0)
                created.push_back(entry.instanceID);
        }
        for (int32_t instanceID : created)
            DeleteObject(FindObjectByInstanceID(instanceID));
    }

    static void ClearManagerTable()
    {
        for (GameManager*& manager : GetGameManagerTable().managers)
            manager = nullptr;
    }

    void InstallLoader()
    {
        const PersistentManagerHooks hooks = {&FakeLoader::Read, nullptr, nullptr, nullptr};
        SetPersistentManagerHooks(&hooks);
    }

    template <class T>
    T& Create()
    {
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        EXPECT_NE(nullptr, object);
        return *object;
    }

    Asset& MakeAsset(const char* name)
    {
        Asset& asset = Create<Asset>();
        asset.SetName(name);
        return asset;
    }

    // A scene game object (persistent: a prefab) with a transform, as loading leaves one.
    GameObject& MakeGameObject(const char* name, bool persistent)
    {
        GameObject& gameObject = Create<GameObject>();
        gameObject.SetName(name);
        gameObject.SetIsPersistent(persistent);
        AddComponent<Component>(gameObject, ClassID::Transform);
        return gameObject;
    }

    // Attached the way a read leaves it: the entry holds the ID, the component its game object.
    template <class T>
    T& AddComponent(GameObject& gameObject, int32_t classID = T::kClassID)
    {
        T* component = static_cast<T*>(CreateObjectOfClass(classID));
        EXPECT_NE(nullptr, component);
        component->SetIsPersistent(gameObject.IsPersistent());
        gameObject.AppendComponentAsLoaded(classID, component->GetInstanceID());
        component->SetGameObjectInternal(&gameObject);
        return *component;
    }

    Holder& MakeSceneHolder(const char* name, std::initializer_list<Object*> references)
    {
        Holder& holder = AddComponent<Holder>(MakeGameObject(name, false));
        for (Object* reference : references)
            holder.m_References.push_back(PPtr<Object>(reference));
        return holder;
    }

    LogCapture m_Log;
    ScriptServiceLog m_Services;
    FakeLoader m_Loader;
    std::unique_ptr<FakeRuntime> m_Runtime;
    std::set<int32_t> m_LiveAtStart;
};

// ---- Scene references ----

TEST_F(GarbageCollectSharedAssetsTest, AssetReferencedThroughASceneComponentSurvivesUntilTheSceneObjectIsGone)
{
    Asset& texture = MakeAsset("texture");
    Asset& material = MakeAsset("material");
    material.m_References.push_back(PPtr<Object>(&texture));
    const int32_t textureID = texture.GetInstanceID();
    const int32_t materialID = material.GetInstanceID();
    const int32_t leftOverID = MakeAsset("left over").GetInstanceID();
    Holder& renderer = MakeSceneHolder("scene object", {&material});
    GameObject* sceneObject = renderer.GetGameObjectPtr();
    const int32_t transformID = sceneObject->GetComponentAtIndex(0)->GetInstanceID();

    GarbageCollectSharedAssets();
    EXPECT_TRUE(IsLoaded(materialID));
    EXPECT_TRUE(IsLoaded(textureID)) << "what a reached asset references is reached";
    EXPECT_TRUE(IsLoaded(transformID));
    EXPECT_TRUE(IsLoaded(renderer.GetInstanceID()));
    EXPECT_FALSE(IsLoaded(leftOverID));
    // The walk only reads references, under the collector's own options.
    EXPECT_EQ(0x2000u | 0x2000000u, renderer.walkOptions);
    EXPECT_FALSE(renderer.walkWroteBack);
    EXPECT_EQ(PPtr<Object>(&material), renderer.m_References[0]);

    DestroyGameObjectAndComponentsLocked(*sceneObject);
    GarbageCollectSharedAssets();
    EXPECT_FALSE(IsLoaded(materialID));
    EXPECT_FALSE(IsLoaded(textureID));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(GarbageCollectSharedAssetsTest, PrefabIsDeletedWithItsComponentsOnlyWhenNothingReferencesIt)
{
    GameObject& usedPrefab = MakeGameObject("used prefab", true);
    Holder& usedPart = AddComponent<Holder>(usedPrefab);
    Asset& usedMesh = MakeAsset("used mesh");
    usedPart.m_References.push_back(PPtr<Object>(&usedMesh));
    MakeSceneHolder("spawner", {&usedPrefab});

    GameObject& unusedPrefab = MakeGameObject("unused prefab", true);
    Holder& unusedPart = AddComponent<Holder>(unusedPrefab);
    Asset& unusedMesh = MakeAsset("unused mesh");
    unusedPart.m_References.push_back(PPtr<Object>(&unusedMesh));
    const std::vector<int32_t> unusedIDs = {unusedPrefab.GetInstanceID(),
                                            unusedPrefab.GetComponentAtIndex(0)->GetInstanceID(),
                                            unusedPart.GetInstanceID(), unusedMesh.GetInstanceID()};
    const std::vector<int32_t> usedIDs = {usedPrefab.GetInstanceID(), usedPrefab.GetComponentAtIndex(0)->GetInstanceID(),
                                          usedPart.GetInstanceID(), usedMesh.GetInstanceID()};

    GarbageCollectSharedAssets();
    for (int32_t instanceID : usedIDs)
        EXPECT_TRUE(IsLoaded(instanceID)) << instanceID;
    for (int32_t instanceID : unusedIDs)
        EXPECT_FALSE(IsLoaded(instanceID)) << instanceID;
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// A transform no game object holds is an unused asset; the scene transforms linked to it, below it
// or above it, hold its address once used. It leaves the hierarchy before it goes: the child becomes
// a root at its own local pose and the parent lists only what is left.
TEST_F(GarbageCollectSharedAssetsTest, ATransformNoGameObjectHoldsLeavesTheSceneHierarchyBeforeItGoes)
{
    Transform& sceneChild = *static_cast<Transform*>(MakeGameObject("child", false).GetComponentAtIndex(0));
    Transform& sceneParent = *static_cast<Transform*>(MakeGameObject("parent", false).GetComponentAtIndex(0));
    Transform& looseAbove = Create<Transform>();
    Transform& looseBelow = Create<Transform>();
    sceneChild.SetParent(&looseAbove, false);
    looseBelow.SetParent(&sceneParent, false);
    looseAbove.SetLocalPosition(Vector3f(5, 0, 0));
    sceneChild.SetLocalPosition(Vector3f(0, 1, 0));
    EXPECT_EQ(Vector3f(5, 1, 0), sceneChild.GetPosition());
    ASSERT_EQ(&looseBelow, sceneParent.GetChild(0));
    const int32_t aboveID = looseAbove.GetInstanceID();
    const int32_t belowID = looseBelow.GetInstanceID();

    GarbageCollectSharedAssets();
    EXPECT_FALSE(IsLoaded(aboveID));
    EXPECT_FALSE(IsLoaded(belowID));
    EXPECT_EQ(nullptr, sceneChild.GetParent());
    EXPECT_EQ(Vector3f(0, 1, 0), sceneChild.GetPosition());
    EXPECT_EQ(0, sceneParent.GetChildrenCount());
    sceneParent.SetLocalPosition(Vector3f(1, 0, 0));

    // A game object deleted with its components, as the pass deletes a prefab nothing references:
    // its transform leaves the hierarchy the same way.
    GameObject& doomed = MakeGameObject("doomed", true);
    Transform& doomedTransform = *static_cast<Transform*>(doomed.GetComponentAtIndex(0));
    sceneChild.SetParent(&doomedTransform, false);
    doomedTransform.SetLocalPosition(Vector3f(0, 0, 3));
    EXPECT_EQ(Vector3f(0, 1, 3), sceneChild.GetPosition());
    DestroyGameObjectAndComponentsLocked(doomed);
    EXPECT_EQ(nullptr, sceneChild.GetParent());
    EXPECT_EQ(Vector3f(0, 1, 0), sceneChild.GetPosition());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// The pass hands the game objects it met to the broadcast that may follow; a prefab it unloaded is
// not among them.
TEST_F(GarbageCollectSharedAssetsTest, ABroadcastAfterThePassPassesOverThePrefabsItUnloaded)
{
    GameObject& scene = MakeGameObject("scene", false);
    GameObject& unusedPrefab = MakeGameObject("unused prefab", true);
    Asset& unusedMesh = MakeAsset("unused mesh");
    const std::vector<int32_t> unusedIDs = {unusedPrefab.GetInstanceID(), unusedMesh.GetInstanceID()};

    GarbageCollectSharedAssetsBeforeHeapCollection();
    for (int32_t instanceID : unusedIDs)
        EXPECT_FALSE(IsLoaded(instanceID)) << instanceID;
    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(1));
    EXPECT_TRUE(IsLoaded(scene.GetInstanceID()));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(GarbageCollectSharedAssetsTest, ReferencesToObjectsNotLoadedAreNeitherFollowedNorLoaded)
{
    InstallLoader();
    // IDs of file objects are even, as the persistent manager hands them out.
    const int32_t notLoadedAsset = 5002;
    const int32_t notLoadedComponent = 5004;
    const int32_t sceneComponentByID = 5006;
    Asset& kept = MakeAsset("reached");
    m_Loader.loadable[notLoadedAsset] = [](int32_t id) { return CreateObjectOfClass(Asset::kClassID, id); };
    kept.m_References.push_back(PPtr<Object>(notLoadedAsset));

    // A prefab that lists a component no longer in memory: deleting it must not load it.
    GameObject& prefab = MakeGameObject("prefab", true);
    prefab.AppendComponentAsLoaded(Holder::kClassID, notLoadedComponent);
    const int32_t prefabID = prefab.GetInstanceID();

    // A scene game object whose component is known only by its ID: the scene's components are
    // loaded to be marked, and what they reference is kept.
    Asset& sceneAsset = MakeAsset("scene asset");
    const int32_t sceneAssetID = sceneAsset.GetInstanceID();
    GameObject& sceneObject = MakeGameObject("scene object", false);
    sceneObject.AppendComponentAsLoaded(Holder::kClassID, sceneComponentByID);
    m_Loader.loadable[sceneComponentByID] = [&sceneObject, sceneAssetID](int32_t id) {
        Holder* holder = static_cast<Holder*>(CreateObjectOfClass(Holder::kClassID, id));
        holder->SetGameObjectInternal(&sceneObject);
        holder->m_References.push_back(PPtr<Object>(sceneAssetID));
        return holder;
    };
    MakeSceneHolder("keeper", {&kept});

    GarbageCollectSharedAssets();
    EXPECT_EQ(std::vector<int32_t>{sceneComponentByID}, m_Loader.reads);
    EXPECT_TRUE(IsLoaded(sceneComponentByID));
    EXPECT_TRUE(IsLoaded(sceneAssetID));
    EXPECT_FALSE(IsLoaded(notLoadedAsset));
    EXPECT_FALSE(IsLoaded(prefabID));
}

TEST_F(GarbageCollectSharedAssetsTest, MarksLeftOnObjectsBeforeThePassKeepNothing)
{
    Asset& stale = MakeAsset("stale");
    stale.SetTemporaryMark(0x20 | 0x40 | 0x80 | 0x1000, true);
    const int32_t staleID = stale.GetInstanceID();
    Asset& kept = MakeAsset("kept");
    kept.SetHideFlags(kHideFlagKeepOnLevelChange | 1);
    kept.SetIsPersistent(true);

    GarbageCollectSharedAssets();
    EXPECT_FALSE(IsLoaded(staleID));
    ASSERT_TRUE(IsLoaded(kept.GetInstanceID()));
    // The persistent flag and the hide flags are not the collector's.
    EXPECT_TRUE(kept.IsPersistent());
    EXPECT_EQ(kHideFlagKeepOnLevelChange | 1, kept.GetHideFlags());
}

// The marking can reach an object it loads as well as those it classified: one loaded and one
// left unreached make as many reached objects as classified ones, yet the unreached asset goes.
// With nothing loaded and everything reached, nothing goes and the count stays.
TEST_F(GarbageCollectSharedAssetsTest, AnObjectLoadedByTheMarkingDoesNotStandInForAnUnreachedOne)
{
    GarbageCollectSharedAssets(); // whatever earlier tests left is settled first
    InstallLoader();
    const int32_t loadedComponentID = 5102;
    GameObject& sceneObject = MakeGameObject("scene object", false);
    sceneObject.AppendComponentAsLoaded(Holder::kClassID, loadedComponentID);
    m_Loader.loadable[loadedComponentID] = [&sceneObject](int32_t id) {
        Holder* holder = static_cast<Holder*>(CreateObjectOfClass(Holder::kClassID, id));
        holder->SetGameObjectInternal(&sceneObject);
        return holder;
    };
    MakeSceneHolder("keeper", {&MakeAsset("used")});
    const int32_t unusedID = MakeAsset("unused").GetInstanceID();

    GarbageCollectSharedAssets();
    EXPECT_EQ(std::vector<int32_t>{loadedComponentID}, m_Loader.reads);
    EXPECT_TRUE(IsLoaded(loadedComponentID));
    EXPECT_FALSE(IsLoaded(unusedID));

    const int before = LiveCount();
    EXPECT_EQ(UnloadLine(0, before), RunCollectorCapturingConsole());
    EXPECT_EQ(before, LiveCount());
}

// ---- Roots that are not scene objects ----

TEST_F(GarbageCollectSharedAssetsTest, KeptObjectSurvivesWithWhatItReferencesUnlessItsClassIsNotWalked)
{
    const struct
    {
        const char* name;
        int32_t classID;
        bool referencedSurvives;
    } cases[] = {
        {"walked", Asset::kClassID, true},
        {"not walked", OpaqueAsset::kClassID, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        Asset& keeper = *static_cast<Asset*>(CreateObjectOfClass(test.classID));
        keeper.SetHideFlags(kHideFlagKeepOnLevelChange);
        Asset& referenced = MakeAsset("referenced");
        keeper.m_References.push_back(PPtr<Object>(&referenced));
        const int32_t keeperID = keeper.GetInstanceID();
        const int32_t referencedID = referenced.GetInstanceID();

        // Every pass, not only the first.
        for (int pass = 0; pass < 2; ++pass)
        {
            GarbageCollectSharedAssets();
            EXPECT_TRUE(IsLoaded(keeperID));
            EXPECT_EQ(test.referencedSurvives, IsLoaded(referencedID));
        }
        DeleteObject(FindObjectByInstanceID(keeperID));
        DeleteObject(FindObjectByInstanceID(referencedID));
    }
}

TEST_F(GarbageCollectSharedAssetsTest, KeptPrefabSurvivesWithItsComponents)
{
    GameObject& prefab = MakeGameObject("kept prefab", true);
    Holder& part = AddComponent<Holder>(prefab);
    Asset& mesh = MakeAsset("mesh");
    part.m_References.push_back(PPtr<Object>(&mesh));
    prefab.SetHideFlags(kHideFlagKeepOnLevelChange);

    GarbageCollectSharedAssets();
    EXPECT_TRUE(IsLoaded(prefab.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(part.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(mesh.GetInstanceID()));
}

TEST_F(GarbageCollectSharedAssetsTest, EveryAssetBundleSurvivesButNotTheAssetsItLists)
{
    AssetBundle& bundle = Create<AssetBundle>();
    bundle.SetIsPersistent(true);
    Asset& listed = MakeAsset("listed");
    bundle.m_Container.push_back(PPtr<Object>(&listed));
    AssetBundle& empty = Create<AssetBundle>();
    Asset& listedAndUsed = MakeAsset("listed and used");
    bundle.m_Container.push_back(PPtr<Object>(&listedAndUsed));
    MakeSceneHolder("user", {&listedAndUsed});
    const int32_t listedID = listed.GetInstanceID();

    GarbageCollectSharedAssets();
    EXPECT_TRUE(IsLoaded(bundle.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(empty.GetInstanceID()));
    EXPECT_FALSE(IsLoaded(listedID));
    EXPECT_TRUE(IsLoaded(listedAndUsed.GetInstanceID()));
}

TEST_F(GarbageCollectSharedAssetsTest, ManagersSurviveWithWhatTheyReferenceExceptWhatOnlyResourceManagerLists)
{
    ListManager& first = Create<ListManager>();
    ListManager& last = Create<ListManager>();
    ResourceManager& resources = Create<ResourceManager>();
    GetGameManagerTable().managers[kPlayerSettingsSlot] = &first;
    GetGameManagerTable().managers[kLightmapSettingsSlot] = &last;
    GetGameManagerTable().managers[kResourceManagerSlot] = &resources;

    Asset& inFirst = MakeAsset("first");
    Asset& inLast = MakeAsset("last");
    Asset& onlyResource = MakeAsset("only a resource");
    Asset& resourceAndUsed = MakeAsset("a resource in use");
    first.m_References.push_back(PPtr<Object>(&inFirst));
    first.m_References.push_back(PPtr<Object>(&resourceAndUsed));
    last.m_References.push_back(PPtr<Object>(&inLast));
    resources.AddResourceEntry("only", PPtr<Object>(&onlyResource));
    resources.AddResourceEntry("used", PPtr<Object>(&resourceAndUsed));
    const int32_t onlyResourceID = onlyResource.GetInstanceID();

    GarbageCollectSharedAssets();
    EXPECT_TRUE(IsLoaded(first.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(last.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(resources.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(inFirst.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(inLast.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(resourceAndUsed.GetInstanceID()));
    EXPECT_FALSE(IsLoaded(onlyResourceID));
}

// ---- Managed references ----

TEST_F(GarbageCollectSharedAssetsTest, AssetHeldOnlyByAManagedFieldSurvivesUntilNoScriptHoldsIt)
{
    GameObject& player = MakeGameObject("player", false);
    MonoBehaviour& script = AddComponent<MonoBehaviour>(player);
    ManagedObject* scriptInstance = m_Runtime->Wrap(script);
    const uint32_t scriptHandle = script.GetScriptingGCHandle();

    Asset& clip = MakeAsset("clip");
    Asset& clipData = MakeAsset("clip data");
    clip.m_References.push_back(PPtr<Object>(&clipData));
    ManagedObject* clipWrapper = m_Runtime->Wrap(clip);
    scriptInstance->fields.push_back(clipWrapper);
    const int32_t clipID = clip.GetInstanceID();
    const int32_t clipDataID = clipData.GetInstanceID();

    GarbageCollectSharedAssets();
    EXPECT_EQ(1, m_Runtime->collections);
    ASSERT_TRUE(IsLoaded(clipID));
    EXPECT_TRUE(IsLoaded(clipDataID)) << "an object kept by managed code keeps what it references";
    EXPECT_EQ(AsWrapper(clipWrapper), clip.GetCachedScriptingObject());
    EXPECT_TRUE(m_Runtime->HoldsStrongHandle(clip));
    // A reached script keeps its managed instance held throughout.
    EXPECT_EQ(scriptHandle, script.GetScriptingGCHandle());
    EXPECT_TRUE(m_Services.calls == std::vector<std::string>{"collect"});

    scriptInstance->fields.clear();
    GarbageCollectSharedAssets();
    EXPECT_FALSE(IsLoaded(clipID));
    EXPECT_FALSE(IsLoaded(clipDataID));
    EXPECT_TRUE(clipWrapper->collected);
    EXPECT_FALSE(scriptInstance->collected);
}

TEST_F(GarbageCollectSharedAssetsTest, ReachedAssetStaysWhenItsUnheldWrapperIsCollected)
{
    Asset& texture = MakeAsset("texture");
    ManagedObject* wrapper = m_Runtime->Wrap(texture);
    MakeSceneHolder("renderer", {&texture});

    GarbageCollectSharedAssets();
    // Reached natively but held by no managed code: the wrapper goes, the asset stays and later
    // gets a new wrapper from the runtime.
    ASSERT_TRUE(IsLoaded(texture.GetInstanceID()));
    EXPECT_TRUE(wrapper->collected);
    EXPECT_EQ(nullptr, texture.GetCachedScriptingObject());
    EXPECT_EQ(0u, texture.GetScriptingGCHandle());
}

// After a level load the clean-up collects the managed heap right after the pass. The pass's own
// collection is needed only while an unreached object has a wrapper that managed code might hold;
// the outcome is the same either way.
TEST_F(GarbageCollectSharedAssetsTest, AfterALevelLoadTheOldLevelsAssetsGoAndWhatTheNewLevelOrAStaticHoldsStays)
{
    const struct
    {
        const char* what;
        bool heldByAStatic;
        bool collectionFollows;
        int passCollections;
    } cases[] = {
        {"nothing unreached has a wrapper, load", false, true, 0},
        {"an unreached asset held by a static, load", true, true, 1},
        {"nothing unreached has a wrapper, asked by a script", false, false, 1},
        {"an unreached asset held by a static, asked by a script", true, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Asset& oldOnly = MakeAsset("old level only");
        Asset& oldOnlyData = MakeAsset("old level only data");
        oldOnly.m_References.push_back(PPtr<Object>(&oldOnlyData));
        Asset& shared = MakeAsset("both levels");
        Asset& viaStatic = MakeAsset("held by a static");
        Holder& oldLevel = MakeSceneHolder("old level", {&oldOnly, &shared, &viaStatic});
        // The new level's wrapped objects are all reached: its wrapper alone asks for no collection.
        Holder& newLevel = MakeSceneHolder("new level", {&shared});
        ManagedObject* sharedWrapper = m_Runtime->Wrap(shared);
        m_Runtime->Wrap(*newLevel.GetGameObjectPtr());
        // Without the static, the asset has no wrapper: nothing unreached is wrapped.
        ManagedObject* staticWrapper = c.heldByAStatic ? m_Runtime->Wrap(viaStatic) : nullptr;
        if (staticWrapper != nullptr)
            m_Runtime->statics.push_back(staticWrapper);
        const int32_t oldOnlyID = oldOnly.GetInstanceID();
        const int32_t oldOnlyDataID = oldOnlyData.GetInstanceID();
        const int32_t sharedID = shared.GetInstanceID();
        const int32_t viaStaticID = viaStatic.GetInstanceID();
        const int32_t newLevelID = newLevel.GetInstanceID();
        // The old level's scene objects are gone before the pass, as a load destroys them.
        DestroyGameObjectAndComponentsLocked(*oldLevel.GetGameObjectPtr());
        const int collectionsBefore = m_Runtime->collections;

        if (c.collectionFollows)
            GarbageCollectSharedAssetsBeforeHeapCollection();
        else
            GarbageCollectSharedAssets();

        EXPECT_EQ(c.passCollections, m_Runtime->collections - collectionsBefore);
        EXPECT_FALSE(IsLoaded(oldOnlyID)) << "only the old level used it";
        EXPECT_FALSE(IsLoaded(oldOnlyDataID));
        EXPECT_TRUE(IsLoaded(sharedID)) << "the new level uses it";
        EXPECT_TRUE(IsLoaded(newLevelID));
        EXPECT_EQ(c.heldByAStatic, IsLoaded(viaStaticID));
        if (c.heldByAStatic)
        {
            EXPECT_EQ(AsWrapper(staticWrapper), viaStatic.GetCachedScriptingObject());
            EXPECT_TRUE(m_Runtime->HoldsStrongHandle(viaStatic));
        }
        // A reached wrapper nothing holds goes with a collection here, else stays cached.
        EXPECT_EQ(c.passCollections == 0, !sharedWrapper->collected);
        EXPECT_EQ(c.passCollections == 0, m_Runtime->HoldsStrongHandle(shared));
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

        DestroyGameObjectAndComponentsLocked(*newLevel.GetGameObjectPtr());
        m_Runtime->statics.clear();
        GarbageCollectSharedAssets();
        EXPECT_FALSE(IsLoaded(sharedID));
        EXPECT_FALSE(IsLoaded(viaStaticID));
    }
}

TEST_F(GarbageCollectSharedAssetsTest, ScriptObjectWithoutGameObjectIsReleasedBeforeItIsDeleted)
{
    const struct
    {
        const char* name;
        bool hasReleaseService;
        bool releaseAnswer;
        bool wrapped;
        bool wrapperHeldByStatic;
        bool released;
        bool deleted;
    } cases[] = {
        {"released", true, true, false, false, true, true},
        {"release refused", true, false, false, false, true, false},
        {"managed instance collected", true, true, true, false, true, true},
        {"held by managed code", true, true, true, true, false, false},
        {"no release service", false, true, false, false, false, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_Services.calls.clear();
        m_Services.releaseAnswer = test.releaseAnswer;
        GetLevelLoadServices().releaseScriptObject = test.hasReleaseService ? &ReleaseScriptObject : nullptr;
        m_Runtime->statics.clear();
        MonoBehaviour& script = Create<MonoBehaviour>();
        const int32_t scriptID = script.GetInstanceID();
        if (test.wrapped)
        {
            ManagedObject* instance = m_Runtime->Wrap(script);
            if (test.wrapperHeldByStatic)
                m_Runtime->statics.push_back(instance);
        }

        GarbageCollectSharedAssets();
        std::vector<std::string> expected = {"collect"};
        if (test.released)
            expected.push_back("release:" + std::to_string(scriptID));
        EXPECT_EQ(expected, m_Services.calls);
        EXPECT_EQ(!test.deleted, IsLoaded(scriptID));
        DeleteObject(FindObjectByInstanceID(scriptID));
    }
}

TEST_F(GarbageCollectSharedAssetsTest, ScriptOnASceneObjectIsNeitherReleasedNorRebuilt)
{
    GameObject& player = MakeGameObject("player", false);
    MonoBehaviour& script = AddComponent<MonoBehaviour>(player);
    ManagedObject* instance = m_Runtime->Wrap(script);
    Asset& weapon = MakeAsset("weapon");
    script.m_References.push_back(PPtr<Object>(&weapon));

    GarbageCollectSharedAssets();
    EXPECT_EQ(std::vector<std::string>{"collect"}, m_Services.calls);
    EXPECT_TRUE(IsLoaded(script.GetInstanceID()));
    EXPECT_TRUE(IsLoaded(weapon.GetInstanceID())) << "a script's serialized references are walked";
    EXPECT_EQ(AsWrapper(instance), script.GetCachedScriptingObject());
    EXPECT_FALSE(script.TestTemporaryMark(0x80));
}

// ---- Failure handling ----

TEST_F(GarbageCollectSharedAssetsTest, UnreachedGameObjectLoadedDuringThePassIsReportedAndKept)
{
    // A scene object's component entry that turns out to name a game object: loading it for the
    // marking brings in a game object the pass did not classify.
    InstallLoader();
    const int32_t strayID = 6002;
    m_Loader.loadable[strayID] = [](int32_t id) {
        Object* stray = CreateObjectOfClass(ClassID::GameObject, id);
        stray->SetIsPersistent(true);
        return stray;
    };
    GameObject& sceneObject = MakeGameObject("scene object", false);
    sceneObject.AppendComponentAsLoaded(Holder::kClassID, strayID);

    GarbageCollectSharedAssets();
    EXPECT_TRUE(m_Log.ContainsError("Marking game object for unloading BUG", strayID)) << m_Log.Dump();
    EXPECT_TRUE(IsLoaded(strayID));
}

// ---- The console line ----

TEST_F(GarbageCollectSharedAssetsTest, ConsoleLineCountsUnloadedAndLoadedObjects)
{
    GarbageCollectSharedAssets(); // whatever earlier tests left is settled first
    MakeSceneHolder("scene object", {&MakeAsset("used")});
    MakeAsset("unused 1");
    MakeAsset("unused 2");
    const int before = LiveCount();

    EXPECT_EQ(UnloadLine(2, before - 2), RunCollectorCapturingConsole());
    EXPECT_EQ(before - 2, LiveCount());
    // With nothing to unload: 0 and the unchanged count.
    EXPECT_EQ(UnloadLine(0, before - 2), RunCollectorCapturingConsole());
    EXPECT_EQ(before - 2, LiveCount());
}

// ---- Deep chains ----

TEST_F(GarbageCollectSharedAssetsTest, DeepReferenceChainIsMarkedWithoutRecursion)
{
    const int kChainLength = 100000;
    std::vector<int32_t> chain;
    chain.reserve(kChainLength);
    Asset* previous = &MakeAsset("root");
    previous->SetHideFlags(kHideFlagKeepOnLevelChange);
    Asset& root = *previous;
    for (int i = 0; i < kChainLength; ++i)
    {
        Asset& next = Create<Asset>();
        previous->m_References.push_back(PPtr<Object>(&next));
        chain.push_back(next.GetInstanceID());
        previous = &next;
    }

    GarbageCollectSharedAssets();
    int loaded = 0;
    for (int32_t instanceID : chain)
        loaded += IsLoaded(instanceID) ? 1 : 0;
    EXPECT_EQ(kChainLength, loaded);

    root.m_References.clear();
    GarbageCollectSharedAssets();
    loaded = 0;
    for (int32_t instanceID : chain)
        loaded += IsLoaded(instanceID) ? 1 : 0;
    EXPECT_EQ(0, loaded);
}

// ---- With the persistent manager and files on disk ----

class GarbageCollectSharedAssetsFileTest : public GarbageCollectSharedAssetsTest
{
protected:
    void SetUp() override
    {
        GarbageCollectSharedAssetsTest::SetUp();
        m_Root = testfolder::MakeTemporaryFolder("quarn-gcsa");
        ASSERT_FALSE(m_Root.empty());
        SetBaseFolder(m_Root);
    }

    void TearDown() override
    {
        // The manager goes first, so deleting the file's objects does not mark them destroyed.
        m_Manager.reset();
        GarbageCollectSharedAssetsTest::TearDown();
        SetBaseFolder(std::string());
        testfolder::RemoveFolder(m_Root);
    }

    // Writes the folder, deletes the objects it was written from, starts the manager.
    void WriteAndStart(DataFolderWriter& writer, const std::vector<Object*>& sources)
    {
        ASSERT_TRUE(writer.Write(m_Root));
        for (Object* source : sources)
            DeleteObject(source);
        m_Manager.reset(new PathTablePersistentManager(2));
    }

    Object* Load(const std::string& path, int32_t localID)
    {
        return LoadObjectForInstanceID(m_Manager->GetInstanceIDForLocalID(path, localID));
    }

    bool IsStreamLoaded(const std::string& path) { return persistenttest::IsStreamLoadedLocked(*m_Manager, path); }

    std::string m_Root;
    std::unique_ptr<PersistentManager> m_Manager;
};

TEST_F(GarbageCollectSharedAssetsFileTest, SerializedFilesAreClosedAfterThePassAndUnloadedAssetsCanBeReadAgain)
{
    {
        Asset& used = MakeAsset("used");
        used.m_Value = 1;
        Asset& unused = MakeAsset("unused");
        unused.m_Value = 2;
        DataFolderWriter writer;
        writer.AddFile("used.assets").AddObject(used, 1);
        writer.AddFile("unused.assets").AddObject(unused, 1);
        WriteAndStart(writer, {&used, &unused});
    }
    Object* used = Load("used.assets", 1);
    Object* unused = Load("unused.assets", 1);
    ASSERT_NE(nullptr, used);
    ASSERT_NE(nullptr, unused);
    const int32_t unusedID = unused->GetInstanceID();
    MakeSceneHolder("scene object", {used});
    ASSERT_TRUE(IsStreamLoaded("used.assets"));
    ASSERT_TRUE(IsStreamLoaded("unused.assets"));
    const int before = LiveCount();

    EXPECT_EQ(UnloadLine(1, before - 1) +
                  "Unloading 2 Unused Serialized files (Serialized files now loaded: 0 / Dirty serialized files: 0)\n",
              RunCollectorCapturingConsole());
    EXPECT_TRUE(IsLoaded(used->GetInstanceID()));
    EXPECT_FALSE(IsLoaded(unusedID));
    EXPECT_FALSE(IsStreamLoaded("used.assets"));
    EXPECT_FALSE(IsStreamLoaded("unused.assets"));

    // Unloading is not destroying: the ID still names the asset in its file.
    Asset* again = DynamicObjectCast<Asset>(LoadObjectForInstanceID(unusedID));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(2, again->m_Value);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(GarbageCollectSharedAssetsFileTest, ScriptWhoseManagedInstanceWasCollectedIsRebuiltAndReadAgain)
{
    // A prefab in a file: a game object with one script (value 7).
    {
        GameObject& prefab = Create<GameObject>();
        prefab.SetName("prefab");
        MonoBehaviour& script = Create<MonoBehaviour>();
        script.m_Value = 7;
        prefab.AppendComponentAsLoaded(MonoBehaviour::kClassID, script.GetInstanceID());
        script.SetGameObjectInternal(&prefab);
        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile("prefab.assets");
        file.AddObject(prefab, 1);
        file.AddObject(script, 2);
        WriteAndStart(writer, {&script, &prefab});
    }
    // Only the script is in memory (something loaded it through a reference), its game object is
    // not; its managed instance is held by nothing, and its fields were changed since.
    MonoBehaviour* script = DynamicObjectCast<MonoBehaviour>(Load("prefab.assets", 2));
    ASSERT_NE(nullptr, script);
    const int32_t scriptID = script->GetInstanceID();
    const int32_t prefabID = m_Manager->GetInstanceIDForLocalID("prefab.assets", 1);
    ASSERT_FALSE(IsLoaded(prefabID));
    ManagedObject* oldInstance = m_Runtime->Wrap(*script);
    script->m_Value = 99;
    script->awakeModes.clear();

    GarbageCollectSharedAssets();
    ASSERT_EQ(script, FindObjectByInstanceID(scriptID));
    EXPECT_EQ((std::vector<std::string>{"collect", "rebuild:" + std::to_string(scriptID)}), m_Services.calls);
    EXPECT_TRUE(oldInstance->collected);
    EXPECT_NE(nullptr, script->GetCachedScriptingObject());
    EXPECT_NE(AsWrapper(oldInstance), script->GetCachedScriptingObject());
    EXPECT_EQ(7, script->m_Value) << "the script's state is read again from its file";
    EXPECT_EQ(std::vector<int>{kAwakeLoadedOnMainThread}, script->awakeModes);
    EXPECT_TRUE(IsLoaded(prefabID)) << "its game object was loaded to find it";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}
} // namespace gcsatest
