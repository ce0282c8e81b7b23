/*
 * Tests the link between a native object and its managed wrapper, with a small table of fake GC
 * handles in place of the scripting runtime. The object calls five hooks, which are static
 * functions, and those that deal with handles reach the running test's table through Current().
 * Tests link, unlink, weaken or restore, then look at which handles are live, of what kind they
 * are, and what native pointer the wrapper holds. TearDown destroys the object and expects an
 * empty table, so a path that makes a handle must also free it.
 */
#include <map>

#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

// The test's stand-in for a managed wrapper: the native pointer the runtime caches in it.
struct ScriptingObject
{
    Object* cachedNativePointer;
};

namespace
{
// Stands in for the scripting runtime's GC handles.
struct FakeHandles
{
    struct Handle
    {
        ScriptingObject* target;
        bool pinned;
        bool weak;
        bool trackResurrection;
    };
    std::map<uint32_t, Handle> live;
    // Starts at 1 because 0 means "no handle", which is what GetScriptingGCHandle returns for an
    // unlinked object. Numbers are not reused, so a replacement handle always differs from the one
    // it replaces.
    uint32_t next = 1;
    std::vector<uint32_t> freed;

    // Returns a reference so that the fixture can set and clear the pointer by assignment. It has
    // to point at a table whenever a handle hook runs.
    static FakeHandles*& Current()
    {
        static FakeHandles* current = nullptr;
        return current;
    }
    static uint32_t New(ScriptingObject* wrapper, bool pinned)
    {
        const uint32_t handle = Current()->next++;
        Current()->live[handle] = Handle{wrapper, pinned, false, false};
        return handle;
    }
    static uint32_t NewWeak(ScriptingObject* wrapper, bool trackResurrection)
    {
        const uint32_t handle = Current()->next++;
        Current()->live[handle] = Handle{wrapper, false, true, trackResurrection};
        return handle;
    }
    static ScriptingObject* Target(uint32_t handle)
    {
        // Uses find because operator[] would add an entry for an unknown handle. An unknown handle
        // and a weak one whose target was collected both give null.
        std::map<uint32_t, Handle>::iterator i = Current()->live.find(handle);
        return i != Current()->live.end() ? i->second.target : nullptr;
    }
    static void Free(uint32_t handle)
    {
        EXPECT_EQ(1u, Current()->live.erase(handle)) << "freed a handle that is not live";
        Current()->freed.push_back(handle);
    }
    static void ClearNativePointer(ScriptingObject* wrapper) { wrapper->cachedNativePointer = nullptr; }
    // The collector takes every object that only weak handles reach.
    void Collect()
    {
        // Only the target is cleared; the entry stays live until it is freed, as a GC handle does,
        // so a test can still catch a weak handle that leaks.
        for (auto& entry : live)
        {
            if (entry.second.weak)
                entry.second.target = nullptr;
        }
    }
};

class ScriptingObjectLinkTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        FakeHandles::Current() = &m_Handles;
        const ScriptingObjectHooks hooks = {&FakeHandles::New, &FakeHandles::NewWeak, &FakeHandles::Target,
                                            &FakeHandles::Free, &FakeHandles::ClearNativePointer};
        SetScriptingObjectHooks(&hooks);
        m_Object = Create<GameObject>();
        // Linking does not write this pointer; in the engine the runtime does, so the fixture
        // fills it in by hand.
        m_Wrapper.cachedNativePointer = m_Object;
    }
    void TearDown() override
    {
        // Comes first because releasing the link needs the hooks and Current(), and because the
        // base TearDown clears the hooks and counts live objects. The pointer is null here when
        // the test has already destroyed the object.
        DeleteObject(m_Object);
        EXPECT_TRUE(m_Handles.live.empty()) << "a GC handle leaked";
        ObjectModelTest::TearDown();
        FakeHandles::Current() = nullptr;
    }

    FakeHandles m_Handles;
    Object* m_Object = nullptr;
    // Wrappers outlive the test body, as the runtime's do: TearDown's destruction of the object
    // still writes to the one linked last.
    ScriptingObject m_Wrapper = {nullptr};
    ScriptingObject m_OtherWrapper = {nullptr};
};

TEST_F(ScriptingObjectLinkTest, LinkHoldsAPinnedStrongHandle)
{
    m_Object->SetCachedScriptingObject(&m_Wrapper);
    EXPECT_EQ(&m_Wrapper, m_Object->GetCachedScriptingObject());
    const uint32_t handle = m_Object->GetScriptingGCHandle();
    // Presence is asserted first, since operator[] below would insert an empty entry for a missing
    // handle and hide the real failure.
    ASSERT_EQ(1u, m_Handles.live.count(handle));
    EXPECT_TRUE(m_Handles.live[handle].pinned);
    EXPECT_FALSE(m_Handles.live[handle].weak);
    EXPECT_EQ(&m_Wrapper, m_Handles.live[handle].target);
}

TEST_F(ScriptingObjectLinkTest, UnlinkClearsTheWrapperPointerAndFreesTheHandle)
{
    m_Object->SetCachedScriptingObject(&m_Wrapper);
    m_Object->SetCachedScriptingObject(nullptr);
    EXPECT_EQ(nullptr, m_Wrapper.cachedNativePointer);
    EXPECT_EQ(nullptr, m_Object->GetCachedScriptingObject());
    EXPECT_EQ(0u, m_Object->GetScriptingGCHandle());
    EXPECT_TRUE(m_Handles.live.empty());
    // Unlinking without a link does nothing.
    m_Object->SetCachedScriptingObject(nullptr);
    // The single free is from the first unlink; the second one must not free anything.
    EXPECT_EQ(1u, m_Handles.freed.size());
}

TEST_F(ScriptingObjectLinkTest, DestroyingTheObjectReleasesItsWrapper)
{
    m_Object->SetCachedScriptingObject(&m_Wrapper);
    DeleteObject(m_Object);
    // Keeps TearDown from deleting the object a second time.
    m_Object = nullptr;
    EXPECT_EQ(nullptr, m_Wrapper.cachedNativePointer);
    EXPECT_TRUE(m_Handles.live.empty());
}

TEST_F(ScriptingObjectLinkTest, LinkingAgainReplacesTheOldHandle)
{
    ScriptingObject& other = m_OtherWrapper;
    other.cachedNativePointer = m_Object;
    m_Object->SetCachedScriptingObject(&m_Wrapper);
    m_Object->SetCachedScriptingObject(&other);
    EXPECT_EQ(1u, m_Handles.live.size());
    EXPECT_EQ(&other, m_Object->GetCachedScriptingObject());
    // The wrapper let go of is told so; the new one keeps the pointer the runtime wrote.
    EXPECT_EQ(nullptr, m_Wrapper.cachedNativePointer);
    EXPECT_EQ(m_Object, other.cachedNativePointer);

    // Linking the wrapper that is already linked must neither clear its native pointer nor leave
    // two handles. The checks leave open whether the old handle is kept or exchanged.
    m_Object->SetCachedScriptingObject(&other);
    EXPECT_EQ(1u, m_Handles.live.size());
    EXPECT_EQ(m_Object, other.cachedNativePointer);
}

// Weakening exchanges the pinned handle for a weak one that tracks resurrection, and frees the
// pinned one. While weakened, the object reports no wrapper although its handle is not 0, and the
// wrapper's native pointer is cleared. Restoring reaches the wrapper through the weak handle,
// takes a new pinned handle and frees the weak one.
TEST_F(ScriptingObjectLinkTest, WeakenedHandleRestoresWhileTheWrapperLives)
{
    m_Object->SetCachedScriptingObject(&m_Wrapper);
    const uint32_t strong = m_Object->GetScriptingGCHandle();
    m_Object->WeakenScriptingObjectHandle();
    const uint32_t weak = m_Object->GetScriptingGCHandle();
    ASSERT_NE(0u, weak);
    EXPECT_NE(strong, weak);
    EXPECT_EQ(0u, m_Handles.live.count(strong));
    EXPECT_TRUE(m_Handles.live[weak].weak);
    EXPECT_TRUE(m_Handles.live[weak].trackResurrection);
    EXPECT_EQ(nullptr, m_Object->GetCachedScriptingObject());
    EXPECT_EQ(nullptr, m_Wrapper.cachedNativePointer);

    EXPECT_TRUE(m_Object->RestoreScriptingObjectHandle());
    EXPECT_EQ(&m_Wrapper, m_Object->GetCachedScriptingObject());
    EXPECT_EQ(0u, m_Handles.live.count(weak));
    const uint32_t restored = m_Object->GetScriptingGCHandle();
    EXPECT_TRUE(m_Handles.live[restored].pinned);
    EXPECT_FALSE(m_Handles.live[restored].weak);
}

TEST_F(ScriptingObjectLinkTest, RestoreFailsOnceTheWrapperWasCollected)
{
    m_Object->SetCachedScriptingObject(&m_Wrapper);
    m_Object->WeakenScriptingObjectHandle();
    // Empties the weak handle's target, so restoring finds no wrapper. It must still free the weak
    // handle and set the object's handle to 0, or the table would not be empty.
    m_Handles.Collect();
    EXPECT_FALSE(m_Object->RestoreScriptingObjectHandle());
    EXPECT_EQ(0u, m_Object->GetScriptingGCHandle());
    EXPECT_EQ(nullptr, m_Object->GetCachedScriptingObject());
    EXPECT_TRUE(m_Handles.live.empty());
}

TEST_F(ScriptingObjectLinkTest, WithoutHandleWeakenAndRestoreDoNothing)
{
    m_Object->WeakenScriptingObjectHandle();
    EXPECT_EQ(0u, m_Object->GetScriptingGCHandle());
    EXPECT_FALSE(m_Object->RestoreScriptingObjectHandle());
    EXPECT_TRUE(m_Handles.freed.empty());
}

TEST_F(ScriptingObjectLinkTest, LinkingBeforeTheRuntimeIsLoadedIsRefused)
{
    // Taken away before anything is linked, so no handle exists that TearDown would have to
    // release without hooks.
    SetScriptingObjectHooks(nullptr);
    LogCapture log;
    m_Object->SetCachedScriptingObject(&m_Wrapper);
    EXPECT_EQ(nullptr, m_Object->GetCachedScriptingObject());
    EXPECT_EQ(0u, m_Object->GetScriptingGCHandle());
    EXPECT_TRUE(log.Contains("A managed wrapper can't be linked before the scripting runtime is loaded"));
}
} // namespace
