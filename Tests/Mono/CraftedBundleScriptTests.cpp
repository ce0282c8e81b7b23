// Scripts meet hostile bundles (Managed/CraftedBundleClasses.cs): hierarchies no build writes
// (Tests/TestSupport/CraftedHierarchies.h) stored in a bundle, one shape to a bundle or all together, reached through mainAsset, Load,
// LoadAll and Resources.Load, then asked for their poses, cloned, destroyed and unloaded; and a
// receiver stored in a bundle that unloads its own bundle from inside a message, then throws or
// yields. Each load is the on-demand read of the bundle's file, repaired before anything wakes:
// errors are logged, every walk ends, nothing freed is touched (the sanitizers watch).
//
// All real: the files are written by the project's writer and registered from memory as a
// downloaded bundle's files are, the bundle owning them as a cached bundle owns its entry's files;
// the scripts are C# classes of the test assembly run by the scripting runtime.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Tests/Mono/ScriptWorldTest.h"
#include "Tests/TestSupport/CraftedBundle.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
const char kCraftedBundleNamespace[] = "QuarnCraftedBundleTests";
const char kCraftedFile[] = "CustomAssetBundle-crafted";
const char kReceiverFile[] = "CustomAssetBundle-receiver";

class CraftedBundleScriptTest : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        m_Persistent.reset(new PathTablePersistentManager(4));
        m_Resources = static_cast<ResourceManager*>(CreateObjectOfClass(ClassID::ResourceManager));
        ASSERT_NE(nullptr, m_Resources);
        m_PreviousResources = GetGameManagerTable().managers[kResourceManagerSlot];
        GetGameManagerTable().managers[kResourceManagerSlot] = m_Resources;
    }

    void TearDown() override
    {
        GetGameManagerTable().managers[kResourceManagerSlot] = m_PreviousResources;
        DeleteObject(m_Resources);
        // A bundle a failed test left behind goes with its files.
        for (const char* path : {kCraftedFile, kReceiverFile})
        {
            if (AssetBundle* bundle = CastToAssetBundle(m_Persistent->GetInstanceIDForLocalID(path, 1)))
                UnloadAssetBundle(*bundle, true);
        }
        m_Persistent.reset();
        m_Files.clear();
        ScriptWorldTest::TearDown();
    }

    // The file registered from memory, its bundle object (local ID 1) owning it.
    AssetBundle* RegisterBundle(const std::string& path, std::vector<uint8_t> bytes)
    {
        m_Files.emplace_back(new std::vector<uint8_t>(std::move(bytes)));
        const std::vector<uint8_t>& data = *m_Files.back();
        std::vector<const uint8_t*> blocks;
        for (size_t start = 0; start < data.size(); start += MemoryCacher::kBlockSize)
            blocks.push_back(data.data() + start);
        if (data.empty() || !m_Persistent->LoadStreamFromMemory(path, blocks, 0, data.size()))
            return nullptr;
        AssetBundle* bundle = CastToAssetBundle(m_Persistent->GetInstanceIDForLocalID(path, 1));
        if (bundle == nullptr)
            return nullptr;
        std::unique_ptr<AssetBundleCacheFiles> files(new AssetBundleCacheFiles());
        files->fileNames.push_back(path);
        bundle->SetCacheFiles(std::move(files));
        return bundle;
    }

    bool IsRegistered(const std::string& path)
    {
        m_Persistent->Lock();
        const bool loaded = m_Persistent->IsStreamLoaded(path);
        m_Persistent->Unlock();
        return loaded;
    }

    // A bundle of one game object, "Receiver", that carries the BundleReceiver script (its script
    // asset in the file too); its container names it "receiver".
    std::vector<uint8_t> MakeReceiverBundleFile()
    {
        GameObject& receiver = MakeGameObject("Receiver");
        MonoBehaviour& behaviour = AddScript(receiver, kCraftedBundleNamespace, "BundleReceiver");
        AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
        std::vector<uint8_t> bytes;
        if (bundle == nullptr || behaviour.GetScript() == nullptr)
            return bytes;
        bundle->SetName("receiver");
        bundle->AddAsset("receiver", AssetInfo(0, 0, receiver.GetInstanceID()));
        SerializedFileWriter file;
        bool added = file.AddObject(*bundle, 1) && file.AddObject(receiver, 2) && file.AddObject(*behaviour.GetScript(), 20);
        for (int i = 0; i < receiver.GetComponentCount(); ++i)
            added = added && file.AddObject(*receiver.GetComponentAtIndex(i), 3 + i);
        if (added)
            file.WriteToVector(bytes);
        DeleteObject(bundle);
        DestroyObjectImmediate(&receiver);
        return bytes;
    }

    std::string RunScenario(const char* method, std::vector<void*> arguments)
    {
        MonoObject* result = nullptr;
        MonoObject* exception =
            monomanagertest::InvokeStatic(TestClass(kCraftedBundleNamespace, "CraftedScenarios"), method,
                                          static_cast<int>(arguments.size()), arguments.data(), &result);
        EXPECT_EQ(nullptr, exception) << method;
        return monomanagertest::ToStdString(result);
    }

    std::unique_ptr<PathTablePersistentManager> m_Persistent;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_Files;
    ResourceManager* m_Resources = nullptr;
    GameManager* m_PreviousResources = nullptr;
};

// Every way a script loads an asset reaches the crafted hierarchies repaired: each shape's first
// game object stands at its own place as a root, its position is exactly TransformPoint of the
// origin, and walks up and down end; clones are whole; destroying an asset and unloading the bundle
// with everything loaded from it leave nothing behind. Each fault costs one error.
TEST_F(CraftedBundleScriptTest, CraftedHierarchiesAreUsableThroughEveryLoadAndUnload)
{
    const int kChainDepth = 64;
    AssetBundle* bundle = RegisterBundle(kCraftedFile, craftedbundle::MakeCraftedBundleFile(kChainDepth));
    ASSERT_NE(nullptr, bundle);
    const int32_t bundleID = bundle->GetInstanceID();
    // The resources name each shape's first game object as the bundle does.
    for (const auto& entry : bundle->GetContainer())
        m_Resources->AddResourceEntry("crafted/" + entry.first, PPtr<Object>(entry.second.asset.GetInstanceID()));

    LogCapture log;
    const std::string report = RunScenario("LoadUseAndUnload", {GetManagedWrapper(bundle)});
    // Deferred destructions of the clones.
    BeginFrame(11.0);
    RunPass(kRunDynamicFrameRate);

    // Repaired: each shape's first game object is a root at its own place. The loops are broken
    // where they close (CycleB stays CycleA's child), the child listed twice is listed once, the
    // transform claimed twice stays with its own game object; the chain is whole.
    const std::string chain = "Chain at 0 0 0 root Chain walks " + std::to_string(kChainDepth);
    const std::vector<std::string> shapes = {"SelfParent at 1 2 3 root SelfParent walks 1",
                                             "CycleA at 4 5 6 root CycleA walks 2",
                                             "TwiceParent at 7 8 9 root TwiceParent walks 2",
                                             "SharedOwner at 10 11 12 root SharedOwner walks 1", chain};
    // Each way in first loaded one shape; LoadAll hands out every game object of the file.
    for (const std::string& line : {"main " + shapes[1], "load " + shapes[0], "resources " + shapes[2],
                                    std::string("all ") + std::to_string(1 + 2 + 2 + 2 + kChainDepth)})
        EXPECT_NE(std::string::npos, report.find(line + ";")) << line << "\nin: " << report;
    // Load and Resources.Load hand out the same, and each clone is the same hierarchy.
    for (const std::string& line : shapes)
    {
        const std::string name = line.substr(0, line.find(' '));
        std::string clone = line;
        clone.insert(name.size(), "(Clone)");
        clone.insert(clone.find(" walks"), "(Clone)");
        EXPECT_NE(std::string::npos, report.find("; " + line + "; clone " + clone + ";")) << line << "\nin: " << report;
    }
    // Neither a position that differs from TransformPoint nor Load and Resources.Load that differ.
    EXPECT_EQ(std::string::npos, report.find("differ")) << report;
    EXPECT_EQ(std::string::npos, report.find("no finite pose")) << report;
    EXPECT_EQ(std::string::npos, report.find("clone null")) << report;
    EXPECT_NE(std::string::npos, report.find("; destroyed True; unloaded True")) << report;
    EXPECT_EQ(nullptr, FindObjectByInstanceID(bundleID));
    EXPECT_FALSE(IsRegistered(kCraftedFile));
    // One error per fault; nothing else went wrong.
    EXPECT_EQ(2, log.CountOf("CheckConsistency: Transform parent chain leads back to the transform itself")) << log.Dump();
    EXPECT_EQ(1, log.CountOf("CheckConsistency: Transform child is listed more than once")) << log.Dump();
    EXPECT_EQ(1, log.CountOf("Failed to load component (Transform)! Removing it!")) << log.Dump();
    EXPECT_EQ(4u, log.GetEntries().size()) << log.Dump();
    std::vector<Object*> clones;
    Object::CollectObjectsOfClass(ClassID::GameObject, &clones);
    for (Object* gameObject : clones)
        EXPECT_EQ(std::string::npos, std::string(gameObject->GetName()).find("(Clone)")) << gameObject->GetName();
}

// Bundles of one damaged shape, loaded on demand by a script's Load: a chain 100,000 deep comes in
// whole, one object after another (in seconds: each level's check is a step, not a walk to the
// top), and a parent that lists its child 30,000 times keeps it once, with one error. Both are
// whole and usable, and unloading leaves nothing.
TEST_F(CraftedBundleScriptTest, DeepAndRepeatedShapesLoadOnDemandWhole)
{
    struct Case
    {
        const char* shape;
        int count;
        const char* names;
        std::string report;
        const char* error;
    };
    const int kDepth = 100000;
    const Case cases[] = {
        {"chain", kDepth, "chain,chainleaf",
         "Chain at 0 0 0 root Chain walks " + std::to_string(kDepth) + "; ChainLeaf at " + std::to_string(kDepth - 1) +
             " 0 0 root Chain walks 1; unloaded True",
         nullptr},
        {"repeated", 30000, "repeatparent,repeated",
         "RepeatParent at 3 0 0 root RepeatParent walks 2; Repeated at 4 0 0 root RepeatParent walks 1; unloaded True",
         "CheckConsistency: Transform child is listed more than once"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        AssetBundle* bundle = RegisterBundle(kCraftedFile, craftedbundle::MakeShapeBundleFile(c.shape, c.count));
        ASSERT_NE(nullptr, bundle);
        const int32_t bundleID = bundle->GetInstanceID();
        LogCapture log;
        EXPECT_EQ(c.report, RunScenario("LoadShapeAndUnload", {GetManagedWrapper(bundle), mono_string_new_wrapper(c.names)}));
        EXPECT_EQ(nullptr, FindObjectByInstanceID(bundleID));
        EXPECT_FALSE(IsRegistered(kCraftedFile));
        if (c.error != nullptr)
        {
            EXPECT_EQ(1, log.CountOf(c.error)) << log.Dump();
        }
        EXPECT_EQ(c.error != nullptr ? 1u : 0u, log.GetEntries().size()) << log.Dump();
        std::vector<Object*> transforms;
        Object::CollectObjectsOfClass(ClassID::Transform, &transforms);
        EXPECT_TRUE(transforms.empty()) << transforms.size() << " transforms left";
    }
}

// A receiver stored in the bundle unloads its own bundle from inside a message: it is freed once
// its call is over, whether the call then throws (the exception is logged) or returns an
// enumerator (no coroutine starts on what was unloaded), and the bundle's files are closed.
TEST_F(CraftedBundleScriptTest, AReceiverUnloadsItsOwnBundleThenThrowsOrYields)
{
    struct Case
    {
        const char* message;
        const char* trace;
        const char* logged;
    };
    const Case cases[] = {
        {"UnloadThenThrow",
         "sending UnloadThenThrow; unloaded; self destroyed; sent; receiver gone, bundle gone",
         "InvalidOperationException: thrown after the bundle was unloaded"},
        {"UnloadThenYield", "sending UnloadThenYield; unloaded; self destroyed; sent; receiver gone, bundle gone",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        AssetBundle* bundle = RegisterBundle(kReceiverFile, MakeReceiverBundleFile());
        ASSERT_NE(nullptr, bundle);
        LogCapture log;
        monomanagertest::CallbackCapture logged;
        EXPECT_EQ(c.trace, RunScenario("SendToReceiver", {GetManagedWrapper(bundle),
                                                           mono_string_new_wrapper(c.message)}));
        // Frames later nothing resumes on what was unloaded.
        for (int frame = 0; frame < 3; ++frame)
        {
            BeginFrame(11.0 + frame);
            RunPass(kRunDynamicFrameRate);
        }
        EXPECT_EQ("", RunScenario("SendToReceiverTrace", {}));
        EXPECT_FALSE(IsRegistered(kReceiverFile));
        std::vector<Object*> behaviours;
        Object::CollectObjectsOfClass(ClassID::MonoBehaviour, &behaviours);
        EXPECT_TRUE(behaviours.empty()) << behaviours.size() << " script behaviours left";
        // The exception is logged against the receiver, with the script's stack; nothing else is.
        const std::vector<monomanagertest::CallbackCapture::Entry> entries = logged.GetEntries();
        if (c.logged != nullptr)
        {
            ASSERT_EQ(1u, entries.size()) << log.Dump();
            EXPECT_EQ(c.logged, entries[0].message);
            EXPECT_EQ(kLogTypeException, entries[0].type);
            EXPECT_NE(std::string::npos, entries[0].stackTrace.find("BundleReceiver:UnloadThenThrow"))
                << entries[0].stackTrace;
        }
        else
        {
            EXPECT_TRUE(entries.empty()) << log.Dump();
        }
    }
}
} // namespace
