// A scene split over two files of a data folder, read back through the persistent manager: a game
// object of "level0" whose transform's parent lives in "sharedassets0.assets". The game object is
// found by the instance ID of its place in the file, and the parent's file opens when the repair
// that follows the reading follows the reference to it. Every byte order and older format version
// reads the same scene. Hierarchies no editor writes (loops, a child listed twice, a component on
// two game objects, a chain thousands deep) load on demand repaired and whole.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Serialize/SceneTestSupport.h"
#include "Tests/Serialize/StreamLoadedQuery.h"
#include "Tests/TestSupport/CraftedHierarchies.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

using scenetest::VectorNear;

namespace
{
const char* const kShared = "sharedassets0.assets";
const int32_t kChildLocalID = 1;
const int32_t kChildTransformLocalID = 2;
const int32_t kRootLocalID = 7;
const int32_t kRootTransformLocalID = 9;

// How each of the two files is written.
struct FileForm
{
    uint32_t version;
    bool bigEndian;
};

struct Variant
{
    const char* name;
    FileForm level;
    FileForm shared;
};

// The world pose of the child as the scene in memory had it, to compare the loaded one against.
struct Pose
{
    Vector3f position;
    Matrix4x4f localToWorld;
};

class SceneFileLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        SetPersistentManagerHooks(nullptr);
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        handler.BuildMessageTables();
        RegisterStandardTransferConversions();
        RegisterDefaultTagsAndLayers();
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();

        m_Root = testfolder::MakeTemporaryFolder("quarn-scenefile");
        ASSERT_FALSE(m_Root.empty());
        m_DataFolder = m_Root + "/Game_Data";
        SetBaseFolder(m_DataFolder);
    }

    void TearDown() override
    {
        StopManager();
        SetBaseFolder(std::string());
        testfolder::RemoveFolder(m_Root);
        ResetRunTimeInstanceIDCounterForTests();
        GetMessageHandler().Cleanup();
        RegisterDefaultTagsAndLayers();
        SetPersistentManagerHooks(nullptr);
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
        EXPECT_TRUE(GetActiveGameObjectLists().tagged.IsEmpty());
        EXPECT_TRUE(GetActiveGameObjectLists().untagged.IsEmpty());
    }

    // Deletes the manager, then every object read from the files (they have positive IDs).
    void StopManager()
    {
        m_Manager.reset();
        std::vector<Object*> objects;
        Object::CollectObjectsOfClass(ClassID::Object, &objects);
        for (Object* object : objects)
        {
            if (object->GetInstanceID() > 0)
                DeleteObject(object);
        }
    }

    // Builds Root (in the shared file) with Child below it (in the level), writes both files in
    // the variant's forms, deletes the scene and returns the child's world pose it had.
    Pose WriteScene(const Variant& variant)
    {
        GameObject* root = CreateGameObject("Root");
        Transform* rootTransform = AddTransform(*root);
        rootTransform->SetLocalTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f),
                                   Vector3f(2, 2, 2));
        GameObject* child = CreateGameObject("Child");
        child->SetTag(TagNameToIndex("Player"));
        child->SetLayer(LayerNameToIndex("Water"));
        Transform* childTransform = AddTransform(*child);
        childTransform->SetParent(rootTransform, false);
        childTransform->SetLocalTRS(Vector3f(1, 0, 0), AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.5f),
                                    Vector3f(1, 0.5f, 1));
        root->Activate();
        child->Activate();

        Pose pose;
        pose.position = childTransform->GetPosition();
        pose.localToWorld = childTransform->GetLocalToWorldMatrix();

        DataFolderWriter writer;
        SerializedFileWriter& level = writer.AddFile(GetLevelFileName(0));
        SerializedFileWriter& shared = writer.AddFile(kShared);
        EXPECT_TRUE(level.AddObject(*child, kChildLocalID));
        EXPECT_TRUE(level.AddObject(*childTransform, kChildTransformLocalID));
        EXPECT_TRUE(shared.AddObject(*root, kRootLocalID));
        EXPECT_TRUE(shared.AddObject(*rootTransform, kRootTransformLocalID));
        for (const auto& form : {std::make_pair(&level, variant.level), std::make_pair(&shared, variant.shared)})
        {
            EXPECT_TRUE(form.first->SetFormatVersion(form.second.version));
            form.first->SetBigEndian(form.second.bigEndian);
        }
        EXPECT_TRUE(writer.Write(m_DataFolder));

        for (Object* object : std::vector<Object*>{childTransform, child, rootTransform, root})
            DeleteObject(object);
        return pose;
    }

    bool IsOpen(const std::string& path) { return persistenttest::IsStreamLoadedLocked(*m_Manager, path); }

    std::string m_Root;
    std::string m_DataFolder;
    std::unique_ptr<PersistentManager> m_Manager;

private:
    GameObject* CreateGameObject(const char* name)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        gameObject->SetName(name);
        return gameObject;
    }
    Transform* AddTransform(GameObject& gameObject)
    {
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject.AddComponentInternal(transform);
        return transform;
    }

    uint32_t m_LiveAtStart = 0;
};

TEST_F(SceneFileLoadingTest, AGameObjectLoadsByInstanceIDAndItsParentsFileOpensOnDemandAsItIsRepaired)
{
    const Variant variants[] = {
        {"version 8 little-endian", {8, false}, {8, false}},
        {"version 8 big-endian", {8, true}, {8, true}},
        {"version 5 big-endian", {5, true}, {5, true}},
        // Version 3 trees carry no alignment flags, so the game objects take the converting reader.
        {"version 3 little-endian", {3, false}, {3, false}},
        {"version 3 big-endian", {3, true}, {3, true}},
        {"version 2 big-endian", {2, true}, {2, true}},
        {"level version 8, shared version 5 big-endian", {8, false}, {5, true}},
    };
    for (const Variant& variant : variants)
    {
        SCOPED_TRACE(variant.name);
        const Pose written = WriteScene(variant);
        m_Manager.reset(new PathTablePersistentManager(2));
        LogCapture log;

        const std::string levelName = GetLevelFileName(0);
        const int32_t childID = m_Manager->GetInstanceIDForLocalID(levelName, kChildLocalID);
        ASSERT_NE(0, childID);
        EXPECT_EQ(nullptr, FindObjectByInstanceID(childID)) << "nothing is read before it is asked for";
        GameObject* child = PPtr<GameObject>(childID);
        ASSERT_NE(nullptr, child);
        EXPECT_EQ(child, FindObjectByInstanceID(childID));
        EXPECT_STREQ("Child", child->GetName());
        EXPECT_EQ("Player", TagIndexToName(child->GetTag()));
        EXPECT_EQ("Water", LayerIndexToName(static_cast<int>(child->GetLayer())));
        EXPECT_TRUE(child->IsActive());

        ASSERT_EQ(1, child->GetComponentCount());
        EXPECT_EQ(ClassID::Transform, child->GetComponentClassIDAtIndex(0));
        Transform* childTransform = child->QueryComponent<Transform>();
        ASSERT_NE(nullptr, childTransform);
        EXPECT_EQ(m_Manager->GetInstanceIDForLocalID(levelName, kChildTransformLocalID),
                  childTransform->GetInstanceID());
        EXPECT_EQ(child, childTransform->GetGameObjectPtr());

        // The parent is known by ID and file. Its file was opened on demand when the child was
        // repaired after reading, as every object read is before it wakes: the repair follows
        // the parent link to check that the parent lists the child.
        const int32_t parentID = childTransform->GetFatherInstanceID();
        EXPECT_EQ(m_Manager->GetInstanceIDForLocalID(kShared, kRootTransformLocalID), parentID);
        EXPECT_EQ(kShared, m_Manager->GetPathNameOfInstanceID(parentID));
        EXPECT_TRUE(IsOpen(kShared));
        EXPECT_NE(nullptr, FindObjectByInstanceID(parentID));

        Transform* parent = childTransform->GetParent();
        ASSERT_NE(nullptr, parent);
        EXPECT_EQ(parentID, parent->GetInstanceID());
        GameObject* root = parent->GetGameObjectPtr();
        ASSERT_NE(nullptr, root);
        EXPECT_STREQ("Root", root->GetName());
        EXPECT_EQ(m_Manager->GetInstanceIDForLocalID(kShared, kRootLocalID), root->GetInstanceID());
        // Root's child list points back across the files at the transform already in memory.
        ASSERT_EQ(1, parent->GetChildrenCount());
        EXPECT_EQ(childTransform, parent->GetChild(0));
        EXPECT_EQ(nullptr, parent->GetParent());

        // The world pose composes the two files' local poses: (1, 0, 0) turned a quarter about Y
        // and doubled, from (1, 2, 3).
        EXPECT_TRUE(VectorNear(Vector3f(1, 2, 1), childTransform->GetPosition()));
        EXPECT_TRUE(VectorNear(written.position, childTransform->GetPosition()));
        const Matrix4x4f localToWorld = childTransform->GetLocalToWorldMatrix();
        for (int element = 0; element < 16; ++element)
            EXPECT_NEAR(written.localToWorld.m_Data[element], localToWorld.m_Data[element], 1e-4f) << element;

        m_Manager->Lock();
        EXPECT_EQ(variant.level.bigEndian, m_Manager->GetSerializedFile(levelName)->IsSwapped());
        EXPECT_EQ(variant.shared.version, m_Manager->GetSerializedFile(kShared)->GetFormatVersion());
        m_Manager->Unlock();
        EXPECT_TRUE(log.GetMessages().empty()) << (log.GetMessages().empty() ? "" : log.GetMessages()[0]);
        StopManager();
    }
}
} // namespace

// What the loading thread's objects get, the objects read on demand get too: each is repaired
// before any of them wakes, together with everything its repair loads, so every walk of what was
// loaded ends and every pose has an answer.
TEST_F(SceneFileLoadingTest, CraftedHierarchiesLoadOnDemandRepairedBeforeTheyWake)
{
    // Deep enough that one call per level of nesting would overflow the thread's stack.
    const int kChainDepth = 10000;
    craftedhierarchy::CraftedHierarchies crafted;
    {
        DataFolderWriter writer;
        ASSERT_TRUE(crafted.AddTo(writer.AddFile(kShared), 100, kChainDepth));
        ASSERT_TRUE(writer.Write(m_DataFolder));
    }
    crafted.Delete();
    m_Manager.reset(new PathTablePersistentManager(2));
    LogCapture log;
    auto load = [&](const char* name) -> GameObject* {
        return PPtr<GameObject>(m_Manager->GetInstanceIDForLocalID(kShared, crafted.GameObjectLocalID(name)));
    };
    auto positionOf = [&](const char* name) {
        GameObject* gameObject = load(name);
        Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
        return transform != nullptr ? transform->GetPosition() : Vector3f(-1, -1, -1);
    };
    const std::string kLoop = "CheckConsistency: Transform parent chain leads back to the transform itself";

    // Its own parent: a root once repaired, with no child.
    EXPECT_TRUE(VectorNear(Vector3f(1, 2, 3), positionOf("SelfParent")));
    Transform* self = load("SelfParent")->QueryComponent<Transform>();
    EXPECT_EQ(nullptr, self->GetParent());
    EXPECT_EQ(0, self->GetChildrenCount());
    EXPECT_TRUE(log.ContainsError(kLoop, self->GetInstanceID()));

    // Two each other's parent: the loop is broken at the one asked for, which keeps the other.
    EXPECT_TRUE(VectorNear(Vector3f(4, 5, 6), positionOf("CycleA")));
    EXPECT_TRUE(VectorNear(Vector3f(5, 5, 6), positionOf("CycleB")));
    Transform* cycleA = load("CycleA")->QueryComponent<Transform>();
    EXPECT_EQ(cycleA, load("CycleB")->QueryComponent<Transform>()->GetParent());
    EXPECT_EQ(1, cycleA->GetChildrenCount());
    EXPECT_EQ(2, log.CountOf(kLoop));

    // A child listed twice is listed once.
    EXPECT_TRUE(VectorNear(Vector3f(8, 8, 9), positionOf("Twice")));
    EXPECT_EQ(1, load("TwiceParent")->QueryComponent<Transform>()->GetChildrenCount());
    EXPECT_EQ(1, log.CountOf("CheckConsistency: Transform child is listed more than once"));

    // A component on two game objects stays with the one it names.
    EXPECT_TRUE(VectorNear(Vector3f(10, 11, 12), positionOf("SharedOwner")));
    GameObject* sharedOther = load("SharedOther");
    ASSERT_NE(nullptr, sharedOther);
    EXPECT_EQ(1, sharedOther->GetComponentCount());
    EXPECT_EQ(load("SharedOwner"), load("SharedOwner")->QueryComponent<Transform>()->GetGameObjectPtr());
    EXPECT_TRUE(log.ContainsError("Failed to load component (Transform)! Removing it!", sharedOther->GetInstanceID()));

    // The root of the deep chain brings the whole chain in, one object after another: waking
    // each level as it was read, inside the wake-up of the level above, would take a call per level.
    Transform* chain = load("Chain")->QueryComponent<Transform>();
    Transform* leaf = chain;
    for (int depth = 1; depth < kChainDepth && leaf != nullptr; ++depth)
        leaf = leaf->GetChild(0);
    ASSERT_NE(nullptr, leaf);
    EXPECT_EQ(load("ChainLeaf")->QueryComponent<Transform>(), leaf);
    EXPECT_TRUE(VectorNear(Vector3f(kChainDepth - 1, 0, 0), leaf->GetPosition()));
    EXPECT_EQ(kChainDepth - 1, leaf->CountAncestors());
    EXPECT_EQ(chain, &leaf->GetRoot());

    EXPECT_EQ(4u, log.GetMessages().size()) << log.Dump();
}
