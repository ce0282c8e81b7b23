// The Resources, AssetBundle and AsyncOperation bindings, driven by C# scenarios
// (Tests/Mono/Managed/ResourcesTestClasses.cs) in the real runtime: the test fills the resource
// container and the bundles with run-time game objects, and compares what a script sees.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/ManagedAsyncOperation.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/FinalizerReleaseQueue.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/BindingsTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using bindingstest::BindingsTest;

namespace
{
const char kResourcesScenarios[] = "ResourcesScenarios";

// The game objects a build would have stored, with the resource container in its manager slot.
class ResourcesBindings : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        m_Hero = CreateGameObject("Hero", {"Transform"});
        m_Crate = CreateGameObject("Crate", {"Transform"});
        m_Loose = CreateGameObject("Loose", {"Transform"});
        ASSERT_NE(nullptr, m_Hero);
        ASSERT_NE(nullptr, m_Crate);
        ASSERT_NE(nullptr, m_Loose);
        m_Resources = static_cast<ResourceManager*>(CreateObjectOfClass(ClassID::ResourceManager));
        ASSERT_NE(nullptr, m_Resources);
        m_Resources->AddResourceEntry("prefabs/hero", PPtr<Object>(m_Hero->GetInstanceID()));
        m_Resources->AddResourceEntry("prefabs/hero", PPtr<Object>(m_Crate->GetInstanceID()));
        m_Resources->AddResourceEntry("prefabsold/thing", PPtr<Object>(m_Loose->GetInstanceID()));
        m_Resources->AddResourceEntry("top", PPtr<Object>(m_Loose->GetInstanceID()));
        m_Resources->AddResourceEntry("empty", PPtr<Object>(0));
        m_PreviousResources = GetGameManagerTable().managers[kResourceManagerSlot];
        GetGameManagerTable().managers[kResourceManagerSlot] = m_Resources;
    }

    void TearDown() override
    {
        GetGameManagerTable().managers[kResourceManagerSlot] = m_PreviousResources;
        DeleteObject(m_Resources);
        for (GameObject* gameObject : {m_Hero, m_Crate, m_Loose})
            DestroyObjectImmediate(gameObject);
        BindingsTest::TearDown();
    }

    // A bundle whose container names Hero (its main asset) and Crate, without files behind it.
    AssetBundle* CreateBundle()
    {
        AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
        if (bundle == nullptr)
            return nullptr;
        bundle->AddAsset("hero", AssetInfo(0, 0, m_Hero->GetInstanceID()));
        bundle->AddAsset("crate", AssetInfo(0, 0, m_Crate->GetInstanceID()));
        bundle->SetMainAsset(AssetInfo(0, 0, m_Hero->GetInstanceID()));
        return bundle;
    }

    GameObject* m_Hero = nullptr;
    GameObject* m_Crate = nullptr;
    GameObject* m_Loose = nullptr;
    ResourceManager* m_Resources = nullptr;
    GameManager* m_PreviousResources = nullptr;
};

// A native operation whose state the test sets.
class ScriptedOperation : public AsyncOperation
{
public:
    bool IsDone() override { return m_Done; }
    float GetProgress() override { return m_Progress; }
    void Finish()
    {
        m_Progress = 1.0f;
        m_Done = true;
    }
};

MonoObject* InvokeMethod(MonoObject* target, const char* name, int parameterCount, void** arguments = nullptr)
{
    MonoMethod* method = mono_class_get_method_from_name(mono_object_get_class(target), name, parameterCount);
    if (method == nullptr)
        method = mono_class_get_method_from_name(mono_class_get_parent(mono_object_get_class(target)), name,
                                                 parameterCount);
    EXPECT_NE(nullptr, method) << name;
    if (method == nullptr)
        return nullptr;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, target, arguments, &exception);
    EXPECT_EQ(nullptr, exception) << name;
    return result;
}

int s_Collections = 0;

// Counts the managed heap's collections in place of running them, for the scope; the loading
// queue is stopped on the way out.
class CountedCollection
{
public:
    CountedCollection() : m_Previous(GetLevelLoadServices().collectScriptingHeap)
    {
        s_Collections = 0;
        GetLevelLoadServices().collectScriptingHeap = &Count;
    }
    ~CountedCollection()
    {
        StopPreloadManager();
        GetLevelLoadServices().collectScriptingHeap = m_Previous;
    }
    CountedCollection(const CountedCollection&) = delete;
    CountedCollection& operator=(const CountedCollection&) = delete;

private:
    static void Count() { ++s_Collections; }
    void (*m_Previous)();
};

bool IsDone(MonoObject* operation)
{
    MonoObject* boxed = InvokeMethod(operation, "get_isDone", 0);
    return boxed != nullptr && *static_cast<bool*>(mono_object_unbox(boxed));
}
} // namespace

TEST_F(ResourcesBindings, LoadFindsTheFirstEntryOfThePathOfTheTypeInAnyLetterCaseAndComponentsOfGameObjects)
{
    LogCapture log;
    EXPECT_EQ("other case=Hero/GameObject; component type=Hero/Transform; any type=Hero/GameObject; "
              "missing=null; empty entry=null; folder alone=null; null type=NullReferenceException:; "
              "same wrapper=true; builtin unknown=null; builtin null type=null",
              Run(kResourcesScenarios, "LoadByPath"));
    EXPECT_TRUE(log.GetEntries().empty()) << log.Dump();
}

TEST_F(ResourcesBindings, LoadAllCollectsEachMatchingObjectThenItsComponentInContainerOrder)
{
    LogCapture log;
    EXPECT_EQ("folder=[Hero/GameObject,Hero/Transform,Crate/GameObject,Crate/Transform]; "
              "folder components=[Hero/Transform,Crate/Transform]; "
              "everything=[Hero/GameObject,Crate/GameObject,Loose/GameObject,Loose/GameObject]; nothing=[]; "
              "null type=NullReferenceException:; typed array=Object[]",
              Run(kResourcesScenarios, "LoadAllByFolder"));
    EXPECT_TRUE(log.GetEntries().empty()) << log.Dump();

    // Without a resource container nothing is found, and nothing breaks.
    GetGameManagerTable().managers[kResourceManagerSlot] = nullptr;
    EXPECT_EQ("nothing=[]", bindingstest::SplitReport(Run(kResourcesScenarios, "LoadAllByFolder"))[3]);
    EXPECT_EQ("any type=null", bindingstest::SplitReport(Run(kResourcesScenarios, "LoadByPath"))[2]);
}

TEST_F(ResourcesBindings, FindObjectsOfTypeAllIncludesObjectsThatAreNotSaved)
{
    // Hide flag 4: not saved with the scene, passed over by the searches of scene objects.
    m_Loose->SetHideFlags(4);
    LogCapture log;
    EXPECT_EQ("all=true; scene=false; null type=none",
              Run(kResourcesScenarios, "FindHidden", {GetManagedWrapper(m_Loose)}));
    // A null type is logged and answered with null, not raised.
    EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
}

TEST_F(ResourcesBindings, BundleMembersFindAssetsByNameWithoutCaseAndRaiseForANullTypeOrADeadBundle)
{
    AssetBundle* bundle = CreateBundle();
    AssetBundle* dead = CreateBundle();
    ASSERT_NE(nullptr, bundle);
    ASSERT_NE(nullptr, dead);
    MonoObject* deadWrapper = GetManagedWrapper(dead);
    DestroyObjectImmediate(dead);
    void* arguments[] = {GetManagedWrapper(bundle), deadWrapper};
    EXPECT_EQ("main=Hero/GameObject; contains other case=true; contains missing=false; load component=Hero/Transform; "
              "load any=Crate/GameObject; load missing=null; "
              "all=[Crate/GameObject,Crate/Transform,Hero/GameObject,Hero/Transform]; "
              "all game objects=[Crate/GameObject,Hero/GameObject]; null type=NullReferenceException:; "
              "null type on a dead bundle=NullReferenceException:; dead contains=NullReferenceException:; "
              "dead main=NullReferenceException:; null type for all=NullReferenceException:",
              Run(kResourcesScenarios, "BundleAssets", {arguments[0], arguments[1]}));

    // A bundle with no files behind it reports that and stays.
    LogCapture log;
    EXPECT_EQ("/AssetBundle", Run(kResourcesScenarios, "UnloadBundle", {arguments[0]}));
    EXPECT_TRUE(log.Contains("Resource file has already been unloaded.")) << log.Dump();
    DestroyObjectImmediate(bundle);
}

TEST_F(ResourcesBindings, LoadAsyncOfAnAssetWithNothingToPreloadIsDoneAtOnceAndItsRequestLoadsTheAsset)
{
    AssetBundle* bundle = CreateBundle();
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ("done=true; progress=1.00; priority=3; asset=Hero/Transform; is an operation=true",
              Run(kResourcesScenarios, "BundleLoadAsync", {GetManagedWrapper(bundle)}));
    DestroyObjectImmediate(bundle);
}

TEST_F(ResourcesBindings, AnOperationHoldsOneReferenceReleasedOnceAndAnEmptyOneAnswersNeutrally)
{
    EXPECT_EQ("done=false; progress=0.00; priority=0", Run(kResourcesScenarios, "EmptyOperation"));

    ScriptedOperation* native = new ScriptedOperation;
    native->Retain();
    MonoObject* managed = CreateManagedAsyncOperation(native);
    ASSERT_NE(nullptr, managed);
    EXPECT_EQ(native, GetNativeAsyncOperation(managed));
    EXPECT_EQ("False 0.00", Run(kResourcesScenarios, "OperationState", {managed}));
    native->Finish();
    EXPECT_EQ("True 1.00", Run(kResourcesScenarios, "OperationState", {managed}));

    // The finalizer's call drops the managed side's reference, on the main thread's next run of
    // the queued releases; a second call finds nothing to drop.
    InvokeMethod(managed, "InternalDestroy", 0);
    InvokeMethod(managed, "InternalDestroy", 0);
    EXPECT_EQ(2, native->GetRetainCount()) << "the release waits for the main thread";
    RunQueuedFinalizerReleases();
    EXPECT_EQ(1, native->GetRetainCount());
    EXPECT_EQ(nullptr, GetNativeAsyncOperation(managed));
    native->Release();
}

TEST_F(ResourcesBindings, UnloadUnusedAssetsQueuesAnOperationThatTheLoadingQueueFinishes)
{
    // The managed heap's collection is counted instead of run: with the runtime's default thread
    // suspension it waits forever for the attached loading thread parked in its hand-over.
    CountedCollection counted;
    MonoObject* operation = nullptr;
    EXPECT_EQ(nullptr, monomanagertest::InvokeStatic(ScenarioClass(kResourcesScenarios), "UnloadUnused", 0, nullptr,
                                                     &operation));
    ASSERT_NE(nullptr, operation);
    EXPECT_STREQ("AsyncOperation", mono_class_get_name(mono_object_get_class(operation)));
    for (int frame = 0; frame < 2000 && !IsDone(operation); ++frame)
    {
        GetPreloadManager().UpdatePreloading();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(IsDone(operation));
    EXPECT_EQ(1, s_Collections);
}
