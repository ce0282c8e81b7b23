#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/PostLoadAwakeQueue.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// What woke, in order, with the mode it was given.
std::vector<std::pair<int32_t, int>>& Woken()
{
    static std::vector<std::pair<int32_t, int>> woken;
    return woken;
}

// Stand-ins with the class IDs and bases the queue tells apart, registered in a registry of their own.
#define AWAKE_TEST_CLASS(className, baseName, classID)                                                \
    class className : public baseName                                                                \
    {                                                                                                 \
        QUARN_DECLARE_OBJECT_CLASS_WITH_ID(className, baseName, classID)                              \
    public:                                                                                           \
        className(ObjectAllocator& allocator, ObjectCreationMode mode) : baseName(allocator, mode) {} \
        void AwakeAfterLoad(int mode) override { Woken().push_back(std::make_pair(GetInstanceID(), mode)); } \
    };                                                                                                \
    QUARN_IMPLEMENT_OBJECT_CLASS(className)

AWAKE_TEST_CLASS(FakeGameObject, EditorExtension, 1)
AWAKE_TEST_CLASS(FakeComponent, EditorExtension, 2)
AWAKE_TEST_CLASS(FakeRigidbody, FakeComponent, 54)
AWAKE_TEST_CLASS(FakeScript, FakeComponent, 114)
AWAKE_TEST_CLASS(FakeCollider, FakeComponent, 65)
AWAKE_TEST_CLASS(FakeMaterial, EditorExtension, 21)
AWAKE_TEST_CLASS(FakeTerrainData, EditorExtension, 156)

// Deletes the object named by s_Victim when it wakes (a wake that runs a script which destroys).
class FakeDestroyer : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FakeDestroyer, EditorExtension, 23)
public:
    FakeDestroyer(ObjectAllocator& allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    void AwakeAfterLoad(int mode) override
    {
        Woken().push_back(std::make_pair(GetInstanceID(), mode));
        DeleteObject(FindObjectByInstanceID(s_Victim));
    }
    static int32_t s_Victim;
};
QUARN_IMPLEMENT_OBJECT_CLASS(FakeDestroyer)
int32_t FakeDestroyer::s_Victim = 0;

class PostLoadAwakeQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        Object::ms_MaxClassID = 200;
        Object::RegisterClassLifecycleCallbacks(FakeGameObject::kClassID, &FakeGameObject::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(FakeComponent::kClassID, &FakeComponent::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(FakeRigidbody::kClassID, &FakeRigidbody::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(FakeScript::kClassID, &FakeScript::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(FakeCollider::kClassID, &FakeCollider::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(FakeMaterial::kClassID, &FakeMaterial::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(FakeTerrainData::kClassID, &FakeTerrainData::RegisterClass, nullptr,
                                                nullptr);
        Object::RegisterClassLifecycleCallbacks(FakeDestroyer::kClassID, &FakeDestroyer::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        SetPersistentManagerHooks(nullptr);
        Woken().clear();
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
        SetPersistentManagerHooks(nullptr);
    }
    template<class T>
    T* Create(int32_t instanceID)
    {
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID, instanceID));
        m_Objects.push_back(object);
        return object;
    }
    std::vector<int32_t> WokenIDs() const
    {
        std::vector<int32_t> ids;
        for (const std::pair<int32_t, int>& entry : Woken())
            ids.push_back(entry.first);
        return ids;
    }

    std::vector<Object*> m_Objects;
};

TEST_F(PostLoadAwakeQueueTest, WakesByKindThenByInstanceID)
{
    // A loaded scene: a script behaviour, a rigidbody, its game object, a collider, a material and
    // terrain data, added in file order.
    PostLoadAwakeQueue queue;
    queue.Reserve(8);
    queue.Add(*Create<FakeScript>(12));
    queue.Add(*Create<FakeRigidbody>(14));
    queue.Add(*Create<FakeGameObject>(20));
    queue.Add(*Create<FakeCollider>(16));
    queue.Add(*Create<FakeTerrainData>(8));
    queue.Add(*Create<FakeMaterial>(30));
    queue.AwakeAll(kAwakeLoadedOnLoadingThreadAndIntegrated);
    // Material, rigidbody, then the game object with its other components (the component's smaller
    // ID first), terrain data, and the script behaviour last.
    EXPECT_EQ(std::vector<int32_t>({30, 14, 16, 20, 8, 12}), WokenIDs());
    for (const std::pair<int32_t, int>& entry : Woken())
        EXPECT_EQ(kAwakeLoadedOnLoadingThreadAndIntegrated, entry.second);
}

// A queue already in order is woken as it stands; one whose order breaks anywhere, even at its
// very end, is sorted first.
TEST_F(PostLoadAwakeQueueTest, SortedWakeOrdersAQueueOutOfOrderOnlyAtItsEnd)
{
    struct Case
    {
        std::vector<int32_t> added;
        std::vector<int32_t> woken;
    };
    const Case cases[] = {
        {{2, 4, 6, 8, 10}, {2, 4, 6, 8, 10}},
        {{12, 14, 16, 18, 13}, {12, 13, 14, 16, 18}},
        {{29, 22, 24, 26, 28}, {22, 24, 26, 28, 29}},
    };
    for (const Case& c : cases)
    {
        Woken().clear();
        PostLoadAwakeQueue queue;
        for (int32_t instanceID : c.added)
            queue.Add(*Create<FakeGameObject>(instanceID));
        queue.AwakeAll(kAwakeLoadedOnLoadingThreadAndIntegrated);
        EXPECT_EQ(c.woken, WokenIDs());
    }
}

TEST_F(PostLoadAwakeQueueTest, UnsortedWakesInInsertionOrderWithinAKind)
{
    PostLoadAwakeQueue queue;
    queue.Add(*Create<FakeGameObject>(40));
    queue.Add(*Create<FakeCollider>(36));
    queue.Add(*Create<FakeScript>(34));
    queue.Add(*Create<FakeMaterial>(50));
    queue.AwakeAllUnsorted(kAwakeCreatedAtRunTime);
    EXPECT_EQ(std::vector<int32_t>({50, 40, 36, 34}), WokenIDs());
    EXPECT_EQ(PostLoadAwakeQueue::kGameObjectAndComponentQueue, PostLoadAwakeQueue::QueueForClass(65));
    EXPECT_EQ(PostLoadAwakeQueue::kOtherObjectQueue, PostLoadAwakeQueue::QueueForClass(21));
}

// Objects the caller has just entered into the map are reached through the queue's pointers only
// while nothing has left the map: one that an earlier wake destroyed is skipped, not reached
// through a dangling pointer (the sanitizers would catch that).
TEST_F(PostLoadAwakeQueueTest, EnteredObjectsDestroyedByAnEarlierWakeAreSkipped)
{
    PostLoadAwakeQueue queue;
    FakeDestroyer* destroyer = static_cast<FakeDestroyer*>(CreateObjectOfClass(FakeDestroyer::kClassID, 70));
    m_Objects.push_back(destroyer);
    FakeGameObject* victim = static_cast<FakeGameObject*>(CreateObjectOfClass(FakeGameObject::kClassID, 72));
    FakeDestroyer::s_Victim = 72;
    queue.AddEntered(*Create<FakeCollider>(74));
    queue.AddEntered(*victim);
    queue.AddEntered(*destroyer);
    queue.CheckConsistencyOfAll();
    queue.AwakeAll(kAwakeLoadedOnLoadingThreadAndIntegrated);
    FakeDestroyer::s_Victim = 0;
    EXPECT_EQ(std::vector<int32_t>({70, 74}), WokenIDs());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(72));
}

TEST_F(PostLoadAwakeQueueTest, ObjectsGoneBeforeWakingAreLoadedAgainOrSkipped)
{
    static std::vector<Object*>* s_Loaded;
    std::vector<Object*> loaded;
    s_Loaded = &loaded;
    const PersistentManagerHooks hooks = {[](int32_t id) -> Object* {
                                              if (id <= 0)
                                                  return nullptr;
                                              Object* object = CreateObjectOfClass(21, id);
                                              s_Loaded->push_back(object);
                                              return object;
                                          },
                                          nullptr, nullptr, nullptr};
    SetPersistentManagerHooks(&hooks);

    PostLoadAwakeQueue queue;
    FakeMaterial* inFile = static_cast<FakeMaterial*>(CreateObjectOfClass(21, 60));
    FakeMaterial* atRunTime = static_cast<FakeMaterial*>(CreateObjectOfClass(21));
    queue.Add(*inFile);
    queue.Add(*atRunTime);
    DeleteObject(inFile);
    DeleteObject(atRunTime);
    queue.AwakeAll(kAwakeLoadedOnMainThread);
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ(std::vector<int32_t>({60}), WokenIDs());
    for (Object* object : loaded)
        DeleteObject(object);

    // The persistent manager wakes single objects it loads directly.
    FakeScript* single = Create<FakeScript>(70);
    PostLoadAwakeQueue::AwakeObject(*single, kAwakeLoadedOnMainThread);
    EXPECT_EQ(70, Woken().back().first);
}
} // namespace
