/*
 * Checks how objects get instance IDs, enter and leave the instance-ID map, and are loaded, looked
 * up, collected by class and destroyed, and how their flag word is packed. The fixture routes file
 * requests to a recording fake, so a test can assert both the result and which hook was asked. The
 * hooks are static functions that reach the current fixture's recorder through a shared pointer,
 * which SetUp fills before installing them. Tests delete the objects they create, because the map
 * is reached through global functions and would carry leftovers along.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

namespace
{
// Stands in for the persistent manager: IDs in `loadable` can be read from a "file" (a game
// object is created under that ID), and every call is recorded.
struct FakePersistentManager
{
    // Filled by each test. Reading an ID doesn't remove it, so the same object can be loaded again
    // after an unload.
    std::set<int32_t> loadable;
    // The two read lists stay apart so a test can tell which path a lookup took. IDs are recorded
    // before `loadable` is consulted, so failed reads appear too.
    std::vector<int32_t> readCalls;
    std::vector<int32_t> threadedReadCalls;
    std::vector<int32_t> availabilityCalls;
    std::vector<std::pair<int32_t, int>> forgetCalls;
    // Whether the instance-ID map lock was free while ForgetObject ran.
    std::vector<bool> mapLockFreeDuringForget;

    // The hooks carry no context argument, so they find their recorder here. It is null unless a
    // fixture is set up, and the hooks dereference it unchecked.
    static FakePersistentManager*& Current()
    {
        static FakePersistentManager* current = nullptr;
        return current;
    }
    static Object* ReadObject(int32_t id)
    {
        Current()->readCalls.push_back(id);
        return Current()->Load(id);
    }
    static Object* ReadObjectThreaded(int32_t id)
    {
        Current()->threadedReadCalls.push_back(id);
        return Current()->Load(id);
    }
    // Answers from the set alone and creates no object, unlike the read hooks.
    static bool IsAvailable(int32_t id)
    {
        Current()->availabilityCalls.push_back(id);
        return Current()->loadable.count(id) != 0;
    }
    static void Forget(int32_t id, ForgetObjectMode mode)
    {
        Current()->forgetCalls.push_back(std::make_pair(id, static_cast<int>(mode)));
        // Another thread can take the lock only while nobody holds it.
        std::future<Object*> lookup = std::async(std::launch::async, [] { return InstanceIDToObjectLocked(2); });
        // The lookup's result is ignored; only its finishing matters. If the thread calling this
        // hook held the lock, the lookup would still be blocked after five seconds and false would
        // be recorded.
        Current()->mapLockFreeDuringForget.push_back(lookup.wait_for(std::chrono::seconds(5)) ==
                                                      std::future_status::ready);
        Object* object = FindObjectByInstanceID(id);
        // Once the flag is cleared the object counts as transient, and a later DeleteObject makes
        // no Forget call for it.
        if (object != nullptr)
            object->SetIsPersistent(false);
    }
    // Shared by both read hooks. Null means that the file has no such ID; otherwise the new object
    // is expected to be in the map on return, as the unload test checks.
    Object* Load(int32_t id)
    {
        if (loadable.count(id) == 0)
            return nullptr;
        Object* object = CreateObjectOfClass(ClassID::GameObject, id);
        // Marks the object as file-backed, so that deleting it calls the Forget hook.
        object->SetIsPersistent(true);
        return object;
    }
};

class ObjectLifetimeTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // Set before the hooks go in, so no hook can run without a recorder.
        FakePersistentManager::Current() = &m_Files;
        const PersistentManagerHooks hooks = {&FakePersistentManager::ReadObject,
                                              &FakePersistentManager::ReadObjectThreaded,
                                              &FakePersistentManager::IsAvailable, &FakePersistentManager::Forget};
        SetPersistentManagerHooks(&hooks);
    }
    void TearDown() override
    {
        // The recorder stays reachable while the base class tears down, so a hook called during
        // that step would still find it.
        ObjectModelTest::TearDown();
        FakePersistentManager::Current() = nullptr;
    }

    FakePersistentManager m_Files;
};

TEST_F(ObjectLifetimeTest, RunTimeIDsCountDownByTwoFromMinusTwelve)
{
    // The counter carries on across objects and tests, so exact IDs can be expected only after a
    // reset.
    ResetRunTimeInstanceIDCounterForTests();
    Object* a = Create<GameObject>();
    Object* b = Create<Component>();
    Object* c = Create<TestComponent>();
    EXPECT_EQ(-12, a->GetInstanceID());
    EXPECT_EQ(-14, b->GetInstanceID());
    EXPECT_EQ(-16, c->GetInstanceID());
    EXPECT_EQ(a, FindObjectByInstanceID(-12));
    DeleteObject(b);
    // A destroyed run-time ID is never reused.
    Object* d = Create<GameObject>();
    // The freed ID was -14, yet the next one is -18: the counter moves on from -16 and never looks
    // for gaps.
    EXPECT_EQ(-18, d->GetInstanceID());
    DeleteObject(a);
    DeleteObject(c);
    DeleteObject(d);
}

// The first object takes an ID near the start of the range. Lowering then jumps the counter to
// -10000, so the next object gets -10002. A second call leaves the counter alone, so the one after
// gets -10004, not -10002 again.
TEST_F(ObjectLifetimeTest, LoweringTheCounterContinuesAtMinusTenThousandTwo)
{
    ResetRunTimeInstanceIDCounterForTests();
    Object* first = Create<GameObject>();
    LowerRunTimeInstanceIDCounter();
    Object* second = Create<GameObject>();
    EXPECT_EQ(-10002, second->GetInstanceID());
    // Already at or below -10000: nothing changes.
    LowerRunTimeInstanceIDCounter();
    Object* third = Create<GameObject>();
    EXPECT_EQ(-10004, third->GetInstanceID());
    DeleteObject(first);
    DeleteObject(second);
    DeleteObject(third);
}

TEST_F(ObjectLifetimeTest, GivenIDsEnterTheMapByCreationMode)
{
    // Mode 0 enters the map under the lock.
    Object* main = CreateObjectOfClass(ClassID::GameObject, 2, nullptr, kCreateObjectDefault);
    EXPECT_EQ(main, FindObjectByInstanceID(2));

    // Mode 1: the loader registers the object itself later.
    Object* loaded = CreateObjectOfClass(ClassID::GameObject, 4, nullptr, kCreateObjectFromNonMainThread);
    // The object already knows its ID, but lookups can't find it until InsertIntoInstanceIDMap
    // runs.
    EXPECT_EQ(4, loaded->GetInstanceID());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(4));
    EXPECT_TRUE(Object::InsertIntoInstanceIDMap(loaded));
    EXPECT_EQ(loaded, FindObjectByInstanceID(4));

    // Mode 2: the caller holds the lock.
    LockInstanceIDMap();
    // Both creations change the map without taking the lock themselves, so they must stay between
    // the lock and unlock calls. The second passes ID 0, which asks for a run-time ID.
    Object* batch = CreateObjectOfClass(ClassID::GameObject, 6, nullptr, kCreateObjectDefaultNoLock);
    Object* batchRunTime = CreateObjectOfClass(ClassID::GameObject, 0, nullptr, kCreateObjectDefaultNoLock);
    UnlockInstanceIDMap();
    EXPECT_EQ(batch, FindObjectByInstanceID(6));
    EXPECT_LT(batchRunTime->GetInstanceID(), 0);
    EXPECT_EQ(batchRunTime, FindObjectByInstanceID(batchRunTime->GetInstanceID()));

    // Mode 1 without an ID still gets a run-time ID in the map.
    Object* runTime = CreateObjectOfClass(ClassID::GameObject, 0, nullptr, kCreateObjectFromNonMainThread);
    // Run-time IDs start at an even number and step by two, so the remainder is 0 for negative IDs
    // as well.
    EXPECT_EQ(0, runTime->GetInstanceID() % 2);
    EXPECT_EQ(runTime, FindObjectByInstanceID(runTime->GetInstanceID()));

    // Deletion is the same whichever mode created the object or put it in the map.
    for (Object* object : {main, loaded, batch, batchRunTime, runTime})
        DeleteObject(object);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(2));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(4));
}

// A loader may create an object under an ID another live object holds; the map keeps the first,
// and destroying the second must not remove the first one's entry.
TEST_F(ObjectLifetimeTest, DuplicateIDKeepsTheFirstObjectMapped)
{
    Object* first = Create<GameObject>(8);
    Object* second = CreateObjectOfClass(ClassID::GameObject, 8);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(first, FindObjectByInstanceID(8));
    // Inserting under a taken ID reports false and leaves the existing entry in place.
    EXPECT_FALSE(Object::InsertIntoInstanceIDMap(second));
    // Removal by ID alone would drop the first object's entry here, so the map has to check that
    // the entry belongs to the object being destroyed.
    DeleteObject(second);
    EXPECT_EQ(first, FindObjectByInstanceID(8));
    DeleteObject(first);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(8));
}

TEST_F(ObjectLifetimeTest, ClassesThatCannotBeCreatedGiveNull)
{
    LogCapture log;
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::GameManager)); // abstract: its factory produces nothing
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::NamedObject));
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::Object));      // no factory, abstract
    EXPECT_EQ(nullptr, CreateObjectOfClass(7));                     // not registered
    EXPECT_EQ(nullptr, CreateObjectOfClass(-3));
    EXPECT_EQ(nullptr, CreateObjectOfClass(100000));
    // Abstract, unregistered, negative and out-of-range IDs all give null without a message. Only
    // the missing subsystem below is logged.
    EXPECT_TRUE(log.GetMessages().empty());

    // A concrete class whose subsystem this build lacks says so.
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::Transform));
    ASSERT_EQ(1u, log.GetMessages().size());
    EXPECT_EQ("Can't create an object of class Transform (class ID 4): the class is not available in this build",
              log.GetMessages()[0]);
}

TEST_F(ObjectLifetimeTest, ObjectsComeFromAndReturnToTheirAllocator)
{
    CountingAllocator allocator;
    Object* object = CreateObjectOfClass(ClassID::GameObject, 0, &allocator);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(1, allocator.allocations);
    // The object remembers its allocator, which is how DeleteObject can return the block without
    // being told where it came from. The allocator must therefore outlive the object.
    EXPECT_EQ(&allocator, &object->GetMemoryAllocator());
    DeleteObject(object);
    EXPECT_EQ(1, allocator.frees);

    Object* defaulted = Create<GameObject>();
    EXPECT_EQ(&GetDefaultObjectAllocator(), &defaulted->GetMemoryAllocator());
    DeleteObject(defaulted);
}

TEST_F(ObjectLifetimeTest, DeleteObjectOfNullDoesNothing)
{
    DeleteObject(nullptr);
    // Null is accepted here even though the lock isn't held.
    DeleteObjectWhileLocked(nullptr);
    EXPECT_TRUE(m_Files.forgetCalls.empty());
}

TEST_F(ObjectLifetimeTest, DeletingAPersistentObjectForgetsItOutsideTheLock)
{
    // Without the persistent flag there is no file entry to forget, so the hook stays silent.
    Object* transient = Create<GameObject>();
    DeleteObject(transient);
    EXPECT_TRUE(m_Files.forgetCalls.empty());

    Object* persistent = Create<GameObject>(10);
    persistent->SetIsPersistent(true);
    DeleteObject(persistent);
    ASSERT_EQ(1u, m_Files.forgetCalls.size());
    EXPECT_EQ(std::make_pair(10, static_cast<int>(kForgetObjectDestroyed)), m_Files.forgetCalls[0]);
    // The hook may look up objects itself, which would block if DeleteObject still held the map
    // lock while calling it.
    EXPECT_EQ(std::vector<bool>{true}, m_Files.mapLockFreeDuringForget);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(10));
}

// Between the lock calls the map entry is removed directly. The Forget hook is skipped even for a
// persistent object, since it expects the lock to be free.
TEST_F(ObjectLifetimeTest, DeleteWhileLockedNeitherLocksNorForgets)
{
    Object* persistent = Create<GameObject>(12);
    persistent->SetIsPersistent(true);
    LockInstanceIDMap();
    DeleteObjectWhileLocked(persistent);
    UnlockInstanceIDMap();
    EXPECT_TRUE(m_Files.forgetCalls.empty());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(12));
}

TEST_F(ObjectLifetimeTest, UnloadForgetsThenDestroysAndTheFileCanBeReadAgain)
{
    m_Files.loadable.insert(14);
    Object* object = LoadObjectForInstanceID(14);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(object, FindObjectByInstanceID(14));

    UnloadObjectByInstanceID(14);
    ASSERT_EQ(1u, m_Files.forgetCalls.size());
    // The mode tells the files why the object goes: unloaded here, so it may be read again, as
    // opposed to destroyed in the DeleteObject test.
    EXPECT_EQ(std::make_pair(14, static_cast<int>(kForgetObjectUnloaded)), m_Files.forgetCalls[0]);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(14));

    // Not in memory: forgotten all the same, nothing destroyed.
    UnloadObjectByInstanceID(16);
    EXPECT_EQ(2u, m_Files.forgetCalls.size());

    // The ID is still loadable after the unload, so a second read builds a fresh object under the
    // same ID.
    Object* again = LoadObjectForInstanceID(14);
    ASSERT_NE(nullptr, again);
    DeleteObject(again);
}

TEST_F(ObjectLifetimeTest, LoadingOnlyAsksTheFilesForPositiveIDs)
{
    m_Files.loadable.insert(20);
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(0));
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(-12));
    EXPECT_TRUE(m_Files.readCalls.empty());
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(22));
    Object* loaded = LoadObjectForInstanceID(20);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(20, loaded->GetInstanceID());
    // Zero and negative IDs never reach the files. 22 is positive, so it is asked for and recorded
    // although the read fails, followed by 20.
    EXPECT_EQ((std::vector<int32_t>{22, 20}), m_Files.readCalls);
    DeleteObject(loaded);
}

TEST_F(ObjectLifetimeTest, AvailabilityAsksTheFilesOnlyForObjectsNotInMemory)
{
    Object* live = Create<GameObject>();
    m_Files.loadable.insert(30);
    EXPECT_TRUE(IsObjectAvailable(live->GetInstanceID()));
    EXPECT_TRUE(m_Files.availabilityCalls.empty());
    EXPECT_TRUE(IsObjectAvailable(30));
    EXPECT_FALSE(IsObjectAvailable(32));
    EXPECT_FALSE(IsObjectAvailable(0));
    // The live object is answered from the map and 0 is rejected outright, so only 30 and 32 reach
    // the hook.
    EXPECT_EQ((std::vector<int32_t>{30, 32}), m_Files.availabilityCalls);
    DeleteObject(live);

    // With no hooks installed, an ID that isn't in memory counts as unavailable, even though the
    // fake still lists 30.
    SetPersistentManagerHooks(nullptr);
    EXPECT_FALSE(IsObjectAvailable(30));
}

// A lookup tries the map first and falls back to a file read only for a positive ID. On the main
// thread that read uses the plain hook, so `threadedReadCalls` stays empty.
TEST_F(ObjectLifetimeTest, ThreadSafeLookupOnTheMainThread)
{
    Object* live = Create<GameObject>();
    m_Files.loadable.insert(40);
    EXPECT_EQ(live, InstanceIDToObjectThreadSafe(live->GetInstanceID()));
    EXPECT_EQ(nullptr, InstanceIDToObjectThreadSafe(0));
    EXPECT_EQ(nullptr, InstanceIDToObjectThreadSafe(-99998));
    EXPECT_TRUE(m_Files.readCalls.empty());
    Object* loaded = InstanceIDToObjectThreadSafe(40);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ((std::vector<int32_t>{40}), m_Files.readCalls);
    EXPECT_TRUE(m_Files.threadedReadCalls.empty());
    DeleteObject(live);
    DeleteObject(loaded);
}

TEST_F(ObjectLifetimeTest, ThreadSafeLookupOnAnotherThreadReadsThroughTheLoadingThreadPath)
{
    Object* live = Create<GameObject>();
    const int32_t liveID = live->GetInstanceID();
    Object* found = nullptr;
    // Starts non-null so that the null check below proves the worker wrote a result. The pointer
    // is never dereferenced.
    Object* missing = reinterpret_cast<Object*>(1);
    std::thread worker([&] {
        found = InstanceIDToObjectThreadSafe(liveID);
        missing = InstanceIDToObjectThreadSafe(50);
    });
    // Joining first makes the worker's writes to the locals and to the recorder's lists visible
    // here without further locking.
    worker.join();
    EXPECT_EQ(live, found);
    EXPECT_EQ(nullptr, missing);
    // Only 50 is read, since the live ID is found in the map, and it goes through the threaded
    // hook.
    EXPECT_EQ((std::vector<int32_t>{50}), m_Files.threadedReadCalls);
    EXPECT_TRUE(m_Files.readCalls.empty());
    DeleteObject(live);
}

TEST_F(ObjectLifetimeTest, LockedLookupWaitsForTheLockHolder)
{
    Object* live = Create<GameObject>();
    const int32_t liveID = live->GetInstanceID();
    // Atomic because this thread reads it while the worker may still be running. `found` is read
    // only after the join and can stay a plain pointer.
    std::atomic<bool> done(false);
    Object* found = nullptr;

    LockInstanceIDMap();
    std::thread worker([&] {
        found = InstanceIDToObjectLocked(liveID);
        done = true;
    });
    // Gives the worker time to reach the lock. A worker that starts late leaves `done` false as
    // well, so slow scheduling can't make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // Has to come before the join: the worker can't finish while this thread holds the lock.
    UnlockInstanceIDMap();
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(live, found);
    DeleteObject(live);
}

// Creation and deletion from several threads at once: every change of the map happens under
// its lock, so nothing is lost and every ID is unique.
TEST_F(ObjectLifetimeTest, ConcurrentCreationAndDeletionKeepTheMapConsistent)
{
    const int kThreads = 4;
    const int kObjectsPerThread = 2000;
    // Sized before any thread starts, and each worker appends only to its own inner list, so the
    // outer vector never reallocates and needs no lock.
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
    {
        workers.emplace_back([t, &ids] {
            std::vector<Object*> mine;
            for (int i = 0; i < kObjectsPerThread; ++i)
            {
                // ID 0 with this mode assigns a run-time ID and enters the object in the map
                // straight away, so the threads compete for both the counter and the table.
                Object* object = CreateObjectOfClass(ClassID::GameObject, 0, nullptr, kCreateObjectFromNonMainThread);
                mine.push_back(object);
                ids[t].push_back(object->GetInstanceID());
                // Delete half as we go, so erases and shrinks interleave with inserts.
                if (i % 2 == 1)
                {
                    // At i = 1 this deletes object 0, at i = 3 object 2, and so on. The
                    // odd-numbered half lives until the loop below, where the nulled slots are
                    // harmless because DeleteObject ignores null.
                    DeleteObject(mine[i - 1]);
                    mine[i - 1] = nullptr;
                }
            }
            for (Object* object : mine)
                DeleteObject(object);
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    std::set<int32_t> unique;
    for (const std::vector<int32_t>& list : ids)
        unique.insert(list.begin(), list.end());
    // A set collapses duplicates, so 4 × 2000 = 8000 distinct IDs show that none was handed out
    // twice, not even after its object was deleted.
    EXPECT_EQ(static_cast<size_t>(kThreads * kObjectsPerThread), unique.size());
    for (int32_t id : unique)
    {
        EXPECT_LT(id, 0);
        EXPECT_EQ(nullptr, FindObjectByInstanceID(id));
    }
}

// Every ID with a live object becomes 0 in place and the others stay. The list {a, 0, 62, 60,
// -99998} turns into {0, 0, 62, 0, -99998}, because only a and 60 are in memory.
TEST_F(ObjectLifetimeTest, ClearLoadedInstanceIDsZeroesIDsInMemory)
{
    Object* a = Create<GameObject>();
    Object* b = Create<GameObject>(60);
    int32_t list[] = {a->GetInstanceID(), 0, 62, 60, -99998};
    ClearLoadedInstanceIDs(list, 5);
    EXPECT_EQ(0, list[0]);
    EXPECT_EQ(0, list[1]);
    EXPECT_EQ(62, list[2]);
    EXPECT_EQ(0, list[3]);
    EXPECT_EQ(-99998, list[4]);
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(ObjectLifetimeTest, CollectsLiveObjectsByClass)
{
    Object* gameObject = Create<GameObject>();
    Object* component = Create<Component>();
    Object* testComponentA = Create<TestComponent>();
    Object* testComponentB = Create<TestComponent>();

    std::vector<int32_t> ids;
    EXPECT_EQ(2, Object::CollectInstanceIDsOfClass(TestComponent::kClassID, &ids));
    // Table order doesn't follow creation order, so both lists are sorted before they are
    // compared.
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> expected = {testComponentA->GetInstanceID(), testComponentB->GetInstanceID()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, ids);

    std::vector<Object*> objects;
    const int components = Object::CollectObjectsOfClass(ClassID::Component, &objects);
    // A null list only counts, and must give the same number as a collecting call.
    EXPECT_EQ(components, Object::CollectObjectsOfClass(ClassID::Component, nullptr));
    // Derived classes count as well: one Component and two TestComponents. The bound is a minimum,
    // so other live components don't break the test.
    EXPECT_GE(components, 3);
    for (Object* object : objects)
        EXPECT_TRUE(object->InheritsFrom(ClassID::Component));
    // Every object derives from the root class, so this count has to equal the map's live count.
    EXPECT_EQ(static_cast<int>(GetInstanceIDMap().GetLiveCount()), Object::CollectObjectsOfClass(ClassID::Object, nullptr));
    EXPECT_EQ(0, Object::CollectInstanceIDsOfClass(ClassID::Transform, nullptr));

    for (Object* object : {gameObject, component, testComponentA, testComponentB})
        DeleteObject(object);
}

// The collecting walk visits the table without a branch per bucket: it must still take exactly
// the live entries of the class, in table order, with erased buckets among them, after what the
// list already holds, and leave nothing behind past the last one.
TEST_F(ObjectLifetimeTest, CollectingByClassTakesExactlyTheMapsLiveEntriesInTableOrder)
{
    // Creates thirty objects of each class in rotation, which interleaves the classes by creation
    // order.
    std::vector<Object*> made;
    for (int i = 0; i < 90; ++i)
    {
        if (i % 3 == 0)
            made.push_back(Create<GameObject>());
        else if (i % 3 == 1)
            made.push_back(Create<TestComponent>());
        else
            made.push_back(Create<Component>());
    }
    // Erased buckets between the live ones (the map keeps them until its next rebuild).
    for (int i = 0; i < 90; i += 4)
    {
        // Removes 23 of the 90. Because 4 and 3 share no factor, the deletions fall on all three
        // classes.
        DeleteObject(made[static_cast<size_t>(i)]);
        made[static_cast<size_t>(i)] = nullptr;
    }
    // Without erased buckets the walk would never meet the case under test, so the test stops here
    // if a rebuild has already cleared them.
    ASSERT_GT(GetInstanceIDMap().GetDeletedCount(), 0u);

    // Covers the root, classes with live objects, one with no instances, and two values far from
    // the class IDs used here.
    for (int32_t baseClassID : {ClassID::Object, ClassID::GameObject, ClassID::Component,
                                static_cast<int32_t>(TestComponent::kClassID), ClassID::Transform, -1, 1 << 30})
    {
        // Each list begins with a marker element. The collected lists below begin with the same
        // markers, so an overwritten or cleared list shows up as a mismatch.
        std::vector<Object*> expectedObjects = {nullptr};
        std::vector<int32_t> expectedIDs = {7};
        std::vector<int32_t> expectedClasses = {5};
        // Plain iteration with IsDerivedFrom gives the reference result, in table order.
        for (const InstanceIDMap::Entry& entry : GetInstanceIDMap())
        {
            if (!IsDerivedFrom(entry.classID, baseClassID))
                continue;
            expectedObjects.push_back(entry.object);
            expectedIDs.push_back(entry.instanceID);
            expectedClasses.push_back(entry.classID);
        }
        std::vector<Object*> objects = {nullptr};
        std::vector<int32_t> ids = {7};
        std::vector<InstanceIDMap::Entry> entries = {InstanceIDMap::Entry{7, 5, nullptr}};
        // Subtracts the marker, because the collecting calls return only the number they appended.
        const int expectedCount = static_cast<int>(expectedIDs.size()) - 1;
        EXPECT_EQ(expectedCount, Object::CollectObjectsOfClass(baseClassID, &objects)) << baseClassID;
        EXPECT_EQ(expectedCount, Object::CollectInstanceIDsOfClass(baseClassID, &ids)) << baseClassID;
        EXPECT_EQ(expectedCount, Object::CollectEntriesOfClass(baseClassID, &entries)) << baseClassID;
        EXPECT_EQ(expectedCount, Object::CollectObjectsOfClass(baseClassID, nullptr)) << baseClassID;
        EXPECT_EQ(expectedObjects, objects) << baseClassID;
        EXPECT_EQ(expectedIDs, ids) << baseClassID;
        // Stops before the indexed comparison if the sizes differ, as the loop would otherwise
        // read past the end of a shorter list.
        ASSERT_EQ(expectedIDs.size(), entries.size()) << baseClassID;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(expectedIDs[i], entries[i].instanceID) << baseClassID;
            EXPECT_EQ(expectedClasses[i], entries[i].classID) << baseClassID;
            EXPECT_EQ(expectedObjects[i], entries[i].object) << baseClassID;
        }
    }

    for (Object* object : made)
        DeleteObject(object);
}

TEST_F(ObjectLifetimeTest, ImmediateDestroyGuard)
{
    EXPECT_FALSE(IsImmediateDestroyForbidden());
    SetForbidImmediateDestroy(true);
    EXPECT_TRUE(IsImmediateDestroyForbidden());
    // The guard isn't tied to an object, so it is switched off again to keep it from affecting
    // later tests.
    SetForbidImmediateDestroy(false);
    EXPECT_FALSE(IsImmediateDestroyForbidden());
}

// The word packs persistence in bit 0, the hide flags in the four bits above it and temporary
// marks higher up. Each setter must leave the other fields as they are.
TEST_F(ObjectLifetimeTest, FlagWordHoldsPersistenceHideFlagsAndMarksApart)
{
    Object* object = Create<GameObject>();
    EXPECT_EQ(0u, object->GetFlagWord());

    object->SetHideFlags(0x1F); // only the low 4 bits are kept
    EXPECT_EQ(0xF, object->GetHideFlags());
    // 0x1F is masked to 0xF and shifted up by one, which gives 0x1E and leaves bit 0 for
    // persistence.
    EXPECT_EQ(0x1Eu, object->GetFlagWord());
    object->SetHideFlags(kHideFlagKeepOnLevelChange);
    // Setting replaces the old hide flags instead of adding to them. The stored 0x8 corresponds to
    // an unshifted flag value of 4.
    EXPECT_EQ(0x8u, object->GetFlagWord());
    EXPECT_TRUE(object->TestHideFlag(kHideFlagKeepOnLevelChange));

    object->SetIsPersistent(true);
    object->SetTemporaryMark(0x20, true);
    object->SetTemporaryMark(0x80, true);
    object->SetTemporaryMark(0x1, true); // not a mark bit: ignored
    // Marks sit at their own bit positions without a shift, so the word is 0xA9. The ignored 0x1
    // would have collided with the persistence bit.
    EXPECT_EQ(0x1u | 0x8u | 0x20u | 0x80u, object->GetFlagWord());
    EXPECT_TRUE(object->TestTemporaryMark(0x80));
    EXPECT_FALSE(object->TestTemporaryMark(0x40));

    object->ResetAfterCopy(); // clears the hide flags only
    // Dropping 0x8 turns 0xA9 into 0xA1; persistence and marks survive.
    EXPECT_EQ(0x1u | 0x20u | 0x80u, object->GetFlagWord());
    object->SetTemporaryMark(0x20, false);
    object->SetIsPersistent(false);
    EXPECT_EQ(0x80u, object->GetFlagWord());
    DeleteObject(object);
}

// Uses a class that stores no name: SetName is accepted but has no effect, and GetName returns an
// empty string, never null. The other queries answer zero, false or null until a class overrides
// them or a value is set.
TEST_F(ObjectLifetimeTest, ObjectDefaultsAnswerNeutrally)
{
    Object* object = Create<EditorExtension>();
    EXPECT_STREQ("", object->GetName());
    object->SetName("ignored");
    EXPECT_STREQ("", object->GetName());
    EXPECT_FALSE(object->SkipInReferenceWalk());
    EXPECT_FALSE(object->HasPerInstanceTypeTree());
    EXPECT_EQ(0, object->GetOwnedMemorySize());
    EXPECT_EQ(ClassID::EditorExtension, object->GetClassIDOfInstance());
    EXPECT_FALSE(static_cast<EditorExtension*>(object)->IsPrefabAsset());
    EXPECT_EQ(0u, object->GetScriptingGCHandle());
    EXPECT_EQ(nullptr, object->GetCachedScriptingObject());
    DeleteObject(object);
}
} // namespace
