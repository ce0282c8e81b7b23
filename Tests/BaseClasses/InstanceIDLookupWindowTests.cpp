#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>

#include "Runtime/BaseClasses/InstanceIDLookupWindow.h"
#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

// Named: the batched build puts several test files into one translation unit.
namespace lookupwindowtest
{
// The block 50000, 50002 ... 50014 (eight slots); well away from IDs other tests use.
const int32_t kFirst = 50000;
const uint32_t kSlots = 8;
const int32_t kLast = kFirst + 2 * (kSlots - 1);

class InstanceIDLookupWindowTest : public ObjectModelTest
{
public:
    using ObjectModelTest::Create;

protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // In the block, entered: every slot but 2 and 5 (50004, 50010 stay empty).
        for (uint32_t slot : {0u, 1u, 3u, 4u, 6u, 7u})
            m_InBlock.push_back(Create<GameObject>(kFirst + 2 * static_cast<int32_t>(slot)));
        // In the map but not of the block: just below and above it, odd IDs inside it, a run-time one.
        for (int32_t id : {kFirst - 2, kLast + 2, kFirst + 1, kFirst + 7})
            m_Outside.push_back(Create<GameObject>(id));
        m_Outside.push_back(Create<GameObject>());
    }
    void TearDown() override
    {
        for (Object* object : m_InBlock)
            DeleteObject(object);
        for (Object* object : m_Outside)
            DeleteObject(object);
        ObjectModelTest::TearDown();
    }

    // Records what the loader entered, then installs as a loader does: under the map lock.
    bool RecordAndInstall(InstanceIDLookupWindow& window)
    {
        for (Object* object : m_InBlock)
            window.Record(object->GetInstanceID(), object);
        LockInstanceIDMap();
        const bool installed = window.Install(GetInstanceIDMap());
        UnlockInstanceIDMap();
        return installed;
    }

    // Every ID of the block and a few around it, both parities, answered as the map answers.
    static void ExpectSameAnswersAsTheMap(const char* what)
    {
        for (int32_t id = kFirst - 6; id <= kLast + 6; ++id)
            EXPECT_EQ(GetInstanceIDMap().Find(id), FindObjectByInstanceID(id)) << what << ": ID " << id;
    }

public:
    // Takes the object with the ID out of the list, so the fixture does not destroy it again.
    static Object* Take(std::vector<Object*>& objects, int32_t instanceID)
    {
        for (size_t i = 0; i < objects.size(); ++i)
        {
            if (objects[i]->GetInstanceID() == instanceID)
            {
                Object* object = objects[i];
                objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
                return object;
            }
        }
        return nullptr;
    }

    std::vector<Object*> m_InBlock;
    std::vector<Object*> m_Outside;
};

TEST_F(InstanceIDLookupWindowTest, AnswersEveryIDInAndAroundTheBlockAsTheMapDoes)
{
    {
        InstanceIDLookupWindow window(kFirst, kSlots);
        ASSERT_TRUE(RecordAndInstall(window));
        ASSERT_EQ(&window, GetCurrentInstanceIDLookupWindow());
        ExpectSameAnswersAsTheMap("installed");
        EXPECT_EQ(nullptr, FindObjectByInstanceID(kFirst + 4)) << "a slot nothing was entered under";
        EXPECT_EQ(m_InBlock.front(), FindObjectByInstanceID(kFirst));
        EXPECT_EQ(m_Outside.back(), FindObjectByInstanceID(m_Outside.back()->GetInstanceID()));
        // Reading does not change the map: the window still answers.
        EXPECT_EQ(&window, GetCurrentInstanceIDLookupWindow());

        // Only the thread that installed it looks through it.
        const InstanceIDLookupWindow* seenByOtherThread = &window;
        std::thread other([&] { seenByOtherThread = GetCurrentInstanceIDLookupWindow(); });
        other.join();
        EXPECT_EQ(nullptr, seenByOtherThread);
    }
    EXPECT_EQ(nullptr, GetCurrentInstanceIDLookupWindow()) << "dropped with its owner";
}

TEST_F(InstanceIDLookupWindowTest, AnyChangeOfTheMapSendsLookUpsBackToTheMapForGood)
{
    const struct
    {
        const char* name;
        // Changes the map while the window is installed; the ID whose answer changed.
        std::function<int32_t(InstanceIDLookupWindowTest&)> change;
        // What the map must give for that ID afterwards (null: destroyed).
        bool stillThere;
    } cases[] = {
        {"a block object destroyed",
         [](InstanceIDLookupWindowTest& test) {
             DeleteObject(test.Take(test.m_InBlock, kFirst + 6));
             return kFirst + 6;
         },
         false},
        {"a block object unloaded",
         [](InstanceIDLookupWindowTest& test) {
             test.Take(test.m_InBlock, kLast);
             UnloadObjectByInstanceID(kLast);
             return kLast;
         },
         false},
        {"an object inserted into an empty slot",
         [](InstanceIDLookupWindowTest& test) {
             test.m_InBlock.push_back(test.Create<GameObject>(kFirst + 4));
             return kFirst + 4;
         },
         true},
        {"an object destroyed outside the block",
         [](InstanceIDLookupWindowTest& test) {
             DeleteObject(test.Take(test.m_Outside, kFirst - 2));
             return kFirst - 2;
         },
         false},
        {"a run-time object created",
         [](InstanceIDLookupWindowTest& test) {
             test.m_Outside.push_back(test.Create<GameObject>());
             return test.m_Outside.back()->GetInstanceID();
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstanceIDLookupWindow window(kFirst, kSlots);
        ASSERT_TRUE(RecordAndInstall(window));
        const int32_t changed = c.change(*this);
        if (c.stillThere)
            EXPECT_NE(nullptr, FindObjectByInstanceID(changed));
        else
            EXPECT_EQ(nullptr, FindObjectByInstanceID(changed)) << "a destroyed object must never be found";
        EXPECT_EQ(nullptr, GetCurrentInstanceIDLookupWindow());
        ExpectSameAnswersAsTheMap(c.name);
    }
}

TEST_F(InstanceIDLookupWindowTest, ASparseBlockGetsNoWindow)
{
    const struct
    {
        uint32_t slots;
        uint32_t recorded;
        bool installed;
    } cases[] = {
        {8, 2, true},
        {9, 2, false},
        {8, 6, true},
        {400000, 6, false},
        {0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.recorded << " recorded");
        // A block of its own, every object of it recorded.
        const int32_t first = 60000;
        std::vector<Object*> objects;
        InstanceIDLookupWindow window(first, c.slots);
        for (uint32_t i = 0; i < c.recorded; ++i)
        {
            objects.push_back(Create<GameObject>(first + 2 * static_cast<int32_t>(i)));
            window.Record(objects.back()->GetInstanceID(), objects.back());
        }
        LockInstanceIDMap();
        EXPECT_EQ(c.installed, window.Install(GetInstanceIDMap()));
        UnlockInstanceIDMap();
        EXPECT_EQ(c.installed ? &window : nullptr, GetCurrentInstanceIDLookupWindow());
        for (int32_t id = first - 3; id <= first + 2 * static_cast<int32_t>(c.recorded) + 3; ++id)
            EXPECT_EQ(GetInstanceIDMap().Find(id), FindObjectByInstanceID(id)) << id;
        EXPECT_EQ(c.installed ? &window : nullptr, GetCurrentInstanceIDLookupWindow());
        for (Object* object : objects)
            DeleteObject(object);
    }
}

TEST_F(InstanceIDLookupWindowTest, ANestedWindowGivesTheThreadBackToTheOuterOne)
{
    InstanceIDLookupWindow outer(kFirst, kSlots);
    ASSERT_TRUE(RecordAndInstall(outer));
    {
        InstanceIDLookupWindow inner(kFirst, kSlots);
        ASSERT_TRUE(RecordAndInstall(inner));
        EXPECT_EQ(&inner, GetCurrentInstanceIDLookupWindow());
        ExpectSameAnswersAsTheMap("inner");
    }
    EXPECT_EQ(&outer, GetCurrentInstanceIDLookupWindow());
    ExpectSameAnswersAsTheMap("outer");
}

TEST(InstanceIDLookupWindow, CoversOnlyItsOwnIDsEvenAtTheEndsOfTheRange)
{
    const struct
    {
        int32_t first;
        uint32_t slots;
        int32_t instanceID;
        bool covered;
    } cases[] = {
        {100, 4, 100, true},
        {100, 4, 106, true},
        {100, 4, 108, false},
        {100, 4, 98, false},
        {100, 4, 101, false},
        {100, 4, 105, false},
        {100, 4, INT_MIN, false},
        {100, 4, INT_MAX, false},
        // A distance that would wrap in 32 bits onto a slot.
        {INT_MAX - 7, 4, INT_MIN + 2, false},
        {INT_MAX - 7, 4, INT_MAX - 1, true},
        {INT_MAX - 7, 4, INT_MAX, false},
    };
    for (const auto& c : cases)
    {
        InstanceIDLookupWindow window(c.first, c.slots);
        Object* object = reinterpret_cast<Object*>(uintptr_t(1));
        EXPECT_EQ(c.covered, window.Lookup(c.instanceID, object)) << c.first << " " << c.instanceID;
        if (c.covered)
        {
            EXPECT_EQ(nullptr, object) << "nothing recorded";
        }
    }
}
} // namespace lookupwindowtest
