// A hierarchy 60,000 levels deep, written to a level file with the project's writer, read back by
// the persistent manager the way a level is read (at once, or in the background a few milliseconds
// a frame), and then used as a game uses one: world
// matrices, moving the root, change notifications and broadcasts, cloning it and destroying it.
// Run under AddressSanitizer, whose larger frames would exhaust the thread's stack long before the
// last level if any of these walks spent a call per level.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Misc/LevelTestSupport.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace leveltest
{
namespace
{
const int kDepth = 60000;
const char* const kLevelFile = "level0";
// Each level's game object, its transform and, at the two ends, a probe.
const int32_t kLocalIDsPerLevel = 3;

int32_t GameObjectLocalID(int level)
{
    return 1 + kLocalIDsPerLevel * level;
}

// Records "<game object name>.OnTransformChanged:<mask>" in the level tests' trace.
class ChangeListener : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(ChangeListener, Component, 176)
public:
    ChangeListener(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    static void InitializeClass();
};

QUARN_IMPLEMENT_OBJECT_CLASS(ChangeListener)

void RecordTransformChanged(Object* receiver, int, const MessageArgument& argument)
{
    const ChangeListener* listener = static_cast<ChangeListener*>(receiver);
    Trace().push_back(std::string(listener->GetName()) + ".OnTransformChanged:" + std::to_string(argument.GetInt()));
}

void ChangeListener::InitializeClass()
{
    GameObject::RegisterMessageCallback(kClassID, kTransformChanged, &RecordTransformChanged,
                                        MessageArgument::kIntParameter);
}

void RegisterChangeListener()
{
    Object::RegisterClassLifecycleCallbacks(ChangeListener::kClassID, &ChangeListener::RegisterClass,
                                            &ChangeListener::InitializeClass, nullptr);
}

::testing::AssertionResult Near(const Vector3f& expected, const Vector3f& actual, float tolerance)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(expected[i] - actual[i]) <= tolerance))
            return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", "
                                                 << expected.z << "), got (" << actual.x << ", " << actual.y << ", "
                                                 << actual.z << ")";
    }
    return ::testing::AssertionSuccess();
}

int CountObjectsOfClass(int32_t classID)
{
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(classID, &objects);
    return static_cast<int>(objects.size());
}

class DeepHierarchyTest : public leveltest::LevelTest
{
protected:
    RegisterClassFunction GetMoreClasses() override { return &RegisterChangeListener; }

    // "Root" at (10, 20, 30) turned a quarter about Y, then a chain of "Link"s each one unit
    // along its parent's x axis, ending in "Leaf". Root and Leaf carry a probe. Built through the
    // references loaders use, so building it costs nothing per level of depth.
    void WriteChain()
    {
        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile(kLevelFile);
        std::vector<int32_t> written;
        Transform* father = nullptr;
        for (int level = 0; level < kDepth; ++level)
        {
            const bool root = level == 0;
            const bool leaf = level == kDepth - 1;
            GameObject& gameObject = Make<GameObject>();
            gameObject.SetName(root ? "Root" : leaf ? "Leaf" : "Link");
            Transform& transform = Make<Transform>();
            gameObject.AddComponentInternal(&transform);
            if (root)
                transform.SetLocalTRS(Vector3f(10, 20, 30), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f),
                                      Vector3f(1, 1, 1));
            else
                transform.SetLocalPosition(Vector3f(1, 0, 0));
            if (root || leaf)
            {
                LevelProbe& probe = Make<LevelProbe>();
                probe.m_Label = gameObject.GetName();
                gameObject.AddComponentInternal(&probe);
            }
            if (father != nullptr)
            {
                transform.SetFatherInstanceID(father->GetInstanceID());
                father->AppendChildInstanceID(transform.GetInstanceID());
            }
            gameObject.SetActiveFlagAsLoaded(true);
            AddHierarchy(file, gameObject, GameObjectLocalID(level));
            for (int i = 0; i < gameObject.GetComponentCount(); ++i)
                written.push_back(gameObject.GetComponentAtIndex(i)->GetInstanceID());
            written.push_back(gameObject.GetInstanceID());
            father = &transform;
        }
        ASSERT_TRUE(writer.Write(m_DataFolder));
        // Only the file is wanted: the objects go without any walk over their hierarchy.
        for (int32_t instanceID : written)
            DeleteObject(FindObjectByInstanceID(instanceID));
    }

    // Reads the whole file in one batch and integrates it, as a level load does.
    void LoadChain()
    {
        StartPersistentManager();
        ASSERT_EQ(0, GetManager().LoadFileCompletelyThreaded(kLevelFile, nullptr, nullptr, -1, false));
        GetManager().IntegrateAllThreadedObjects();
    }

    // Reads the whole file on a loading thread and integrates it in frames of a 4 ms budget, as
    // a level loading in the background is: each frame's repairs activate the levels below the
    // one integrated early, one after another. False when the hand-over takes past a minute.
    bool LoadChainInFrames()
    {
        StartPersistentManager();
        std::atomic<bool> handedOver{false};
        std::thread loader([&] {
            GetManager().LoadFileCompletelyThreaded(kLevelFile, nullptr, nullptr, -1, false);
            GetManager().AllowIntegrationAndWait();
            handedOver = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!handedOver && std::chrono::steady_clock::now() < deadline)
        {
            if (GetManager().HasIntegrableThreadLoadedObjects())
                GetManager().IntegrateThreadedObjects(0.004f);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Past the deadline the rest goes at once, so the loading thread ends either way.
        const bool inTime = handedOver;
        while (!handedOver)
        {
            GetManager().IntegrateAllThreadedObjects();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loader.join();
        return inTime;
    }

    GameObject* LoadedGameObject(int level)
    {
        return DynamicObjectCast<GameObject>(
            FindObjectByInstanceID(GetManager().GetInstanceIDForLocalID(kLevelFile, GameObjectLocalID(level))));
    }

    static Transform* TransformOf(GameObject* gameObject)
    {
        return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    }

    // Follows the first child down to the bottom; null when a level has no child.
    static Transform* Bottom(Transform& top, int levels)
    {
        Transform* transform = &top;
        for (int level = 0; level < levels && transform != nullptr; ++level)
            transform = transform->GetChild(0);
        return transform;
    }
};

TEST_F(DeepHierarchyTest, AChainSixtyThousandLevelsDeepReadFromAFileIsMovedNotifiedClonedAndDestroyed)
{
    WriteChain();
    LoadChain();
    ASSERT_EQ(kDepth, CountObjectsOfClass(ClassID::Transform));
    GameObject* rootObject = LoadedGameObject(0);
    GameObject* leafObject = LoadedGameObject(kDepth - 1);
    ASSERT_NE(nullptr, rootObject);
    ASSERT_NE(nullptr, leafObject);
    EXPECT_STREQ("Leaf", leafObject->GetName());
    Transform* root = TransformOf(rootObject);
    Transform* leaf = TransformOf(leafObject);
    ASSERT_NE(nullptr, root);
    ASSERT_NE(nullptr, leaf);
    EXPECT_EQ(kDepth - 1, leaf->CountAncestors());
    EXPECT_EQ(root, &leaf->GetRoot());
    EXPECT_EQ(leaf, Bottom(*root, kDepth - 1));

    // World matrices, the deepest first: the whole chain above it is computed in one query. The
    // quarter turn of the root sends the chain's x axis down world -z.
    const Vector3f leafWorld(10, 20, 30 - (kDepth - 1));
    EXPECT_TRUE(Near(leafWorld, leaf->GetLocalToWorldMatrix().GetPosition(), 0.01f));
    EXPECT_TRUE(Near(leafWorld, leaf->GetPosition(), 0.01f));
    EXPECT_TRUE(Near(Vector3f(0, 0, 0), leaf->InverseTransformPoint(leafWorld), 0.01f));
    EXPECT_TRUE(Near(Vector3f(0, 0, 0), leaf->GetWorldToLocalMatrix().MultiplyPoint3(leafWorld), 0.01f));
    Transform* middle = Bottom(*root, kDepth / 2);
    ASSERT_NE(nullptr, middle);
    EXPECT_TRUE(Near(Vector3f(10, 20, 30 - kDepth / 2), middle->GetLocalToWorldMatrix().GetPosition(), 0.01f));

    // Moving the root reaches every cached matrix below it.
    root->SetPosition(Vector3f(0, 0, 0));
    EXPECT_TRUE(Near(Vector3f(0, 0, -(kDepth - 1)), leaf->GetLocalToWorldMatrix().GetPosition(), 0.01f));

    // A change at the top is heard at the bottom, with the position bit added on the way down;
    // a broadcast reaches both ends, the top first.
    ChangeListener& listener = Make<ChangeListener>();
    leafObject->AddComponentInternal(&listener);
    Trace().clear();
    root->SetLocalRotation(Quaternionf::identity());
    EXPECT_EQ(std::vector<std::string>{"Leaf.OnTransformChanged:3"}, Trace());
    EXPECT_TRUE(Near(Vector3f(kDepth - 1, 0, 0), leaf->GetLocalToWorldMatrix().GetPosition(), 0.01f));
    Trace().clear();
    BroadcastMessageToHierarchy(*root, kLevelWasLoaded, MessageArgument::Int(9));
    EXPECT_EQ((std::vector<std::string>{"Root.OnLevelWasLoaded:9", "Leaf.OnLevelWasLoaded:9"}), Trace());
    DestroyObjectImmediate(&listener);

    // A clone is the whole chain again, its root without a parent, and lands where the source is.
    GameObject* cloneObject = DynamicObjectCast<GameObject>(CloneObject(rootObject));
    ASSERT_NE(nullptr, cloneObject);
    EXPECT_STREQ("Root(Clone)", cloneObject->GetName());
    ASSERT_EQ(2 * kDepth, CountObjectsOfClass(ClassID::Transform));
    Transform* cloneRoot = TransformOf(cloneObject);
    ASSERT_NE(nullptr, cloneRoot);
    EXPECT_EQ(nullptr, cloneRoot->GetParent());
    Transform* cloneLeaf = Bottom(*cloneRoot, kDepth - 1);
    ASSERT_NE(nullptr, cloneLeaf);
    EXPECT_STREQ("Leaf", cloneLeaf->GetName());
    EXPECT_EQ(0, cloneLeaf->GetChildrenCount());
    EXPECT_TRUE(Near(Vector3f(kDepth - 1, 0, 0), cloneLeaf->GetLocalToWorldMatrix().GetPosition(), 0.01f));

    // Destroying a root takes its whole chain with it and leaves the other one alone.
    const int32_t leafID = leafObject->GetInstanceID();
    DestroyObjectImmediate(rootObject);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(leafID));
    EXPECT_EQ(kDepth, CountObjectsOfClass(ClassID::Transform));
    EXPECT_EQ(kDepth, CountObjectsOfClass(ClassID::GameObject));
    EXPECT_TRUE(Near(Vector3f(kDepth - 1, 0, 0), cloneLeaf->GetPosition(), 0.01f));
    DestroyObjectImmediate(cloneObject);
    EXPECT_EQ(0, CountObjectsOfClass(ClassID::Transform));
    EXPECT_EQ(0, CountObjectsOfClass(ClassID::GameObject));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}
// The same chain loaded in the background and integrated a few milliseconds a frame: repairing
// one level activates the level below it early, and so on down, without a call per level, and the
// chain is whole.
TEST_F(DeepHierarchyTest, AChainSixtyThousandLevelsDeepIntegratedInFramesIsWhole)
{
    WriteChain();
    ASSERT_TRUE(LoadChainInFrames());
    ASSERT_EQ(kDepth, CountObjectsOfClass(ClassID::Transform));
    Transform* root = TransformOf(LoadedGameObject(0));
    Transform* leaf = TransformOf(LoadedGameObject(kDepth - 1));
    ASSERT_NE(nullptr, root);
    ASSERT_NE(nullptr, leaf);
    EXPECT_EQ(kDepth - 1, leaf->CountAncestors());
    EXPECT_EQ(root, &leaf->GetRoot());
    EXPECT_EQ(leaf, Bottom(*root, kDepth - 1));
    EXPECT_TRUE(Near(Vector3f(10, 20, 30 - (kDepth - 1)), leaf->GetPosition(), 0.01f));
    DestroyObjectImmediate(root->GetGameObjectPtr());
    EXPECT_EQ(0, CountObjectsOfClass(ClassID::Transform));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}
} // namespace
} // namespace leveltest
