/*
 * Gives object-model tests a fixture that rebuilds the class registry before a test, four minimal
 * classes to create, and an allocator whose books must balance. SetUp clears the registry,
 * registers the engine and test classes, and only then builds it, so a class must be registered
 * before the build. Tests create objects through Create, and TearDown compares the number of live
 * objects with the count taken at the end of SetUp. The persistent and scripting hooks are global
 * state, so they are cleared on both sides of a test.
 */
#pragma once

// Shared by the object-model tests: a registry built from the engine's class list plus a few
// test classes (IDs 194-197, unused by the engine), a capture of logged messages, and an
// allocator that counts what it hands out.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Runtime/Utilities/MainThread.h"

namespace objecttest
{
class TestComponent : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestComponent, Component, 194)
public:
    TestComponent(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};

class TestLevelManager : public LevelGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestLevelManager, LevelGameManager, 195)
public:
    TestLevelManager(ObjectAllocator& allocator, ObjectCreationMode mode) : LevelGameManager(allocator, mode) {}
};

class TestGlobalManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestGlobalManager, GlobalGameManager, 196)
public:
    TestGlobalManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode) {}
};

class TestNamedAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestNamedAsset, NamedObject, 197)
public:
    TestNamedAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    const ObjectOwnedString& GetNameString() const { return m_Name; }
};

// Gives only the registration callback for the four classes; the other two callbacks stay null.
// Has to run between the registry reset and BuildClassRegistry.
inline void RegisterTestClassLifecycles()
{
    Object::RegisterClassLifecycleCallbacks(TestComponent::kClassID, &TestComponent::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(TestLevelManager::kClassID, &TestLevelManager::RegisterClass, nullptr,
                                            nullptr);
    Object::RegisterClassLifecycleCallbacks(TestGlobalManager::kClassID, &TestGlobalManager::RegisterClass, nullptr,
                                            nullptr);
    Object::RegisterClassLifecycleCallbacks(TestNamedAsset::kClassID, &TestNamedAsset::RegisterClass, nullptr,
                                            nullptr);
}


// Hands out heap blocks and remembers them, so a test can tell who allocated and freed what.
class CountingAllocator : public ObjectAllocator
{
public:
    explicit CountingAllocator(bool usesFallback = false) : m_UsesFallback(usesFallback) {}
    // Because the check runs at destruction, the allocator has to outlive the objects created in
    // it.
    ~CountingAllocator() override { EXPECT_TRUE(m_Live.empty()) << "blocks still allocated"; }

    void* Allocate(size_t size) override
    {
        void* block = std::malloc(size);
        m_Live.insert(block);
        ++allocations;
        return block;
    }
    void Free(void* block) override
    {
        // Erasing from the set returns 1 for a block handed out here and 0 for a foreign one or
        // one freed before, so one comparison catches both mistakes.
        EXPECT_EQ(1u, m_Live.erase(block)) << "freed a block it does not own";
        ++frees;
        std::free(block);
    }
    bool UsesFallback() const override { return m_UsesFallback; }
    // The set is keyed by non-const pointers; the cast only makes a lookup key, and the block is
    // not written.
    bool Owns(const void* block) const override { return m_Live.count(const_cast<void*>(block)) != 0; }

    int allocations = 0;
    int frees = 0;

private:
    bool m_UsesFallback;
    std::set<void*> m_Live;
};

// A registry built from the engine's class list plus the test classes, the current thread as
// the main thread, and no hooks installed.
class ObjectModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        RegisterEngineClasses();
        RegisterTestClassLifecycles();
        Object::BuildClassRegistry();
        SetPersistentManagerHooks(nullptr);
        SetScriptingObjectHooks(nullptr);
        // Taken last, so objects already alive at this point are not charged to the test. A
        // derived fixture that creates objects after this must delete them before calling the base
        // TearDown.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }
    void TearDown() override
    {
        SetPersistentManagerHooks(nullptr);
        SetScriptingObjectHooks(nullptr);
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
    }

    template <class T>
    T* Create(int32_t instanceID = 0, ObjectAllocator* allocator = nullptr)
    {
        // The cast is unchecked and relies on T::kClassID naming T itself. With the default ID 0
        // the object gets a run-time ID; a test passes a number when it needs to refer to that ID.
        return static_cast<T*>(CreateObjectOfClass(T::kClassID, instanceID, allocator));
    }

    uint32_t m_LiveAtStart = 0;
};
} // namespace objecttest
