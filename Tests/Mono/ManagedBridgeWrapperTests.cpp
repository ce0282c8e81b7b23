// Wrappers of engine objects, with the engine assembly loaded by a MonoManager so the class-ID map
// is published: creation, reuse, unlinking at destruction, lookups by instance ID on the main and
// the loading thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ObjectAllocator.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/Mono/MonoManagerTestSupport.h"

using namespace monomanagertest;

namespace
{
// The manager is a member, so every test starts with a freshly loaded one and loses it when the
// fixture goes. Position in the constructor's list is the index GetAssemblyImage takes: 0 is the
// engine assembly.
class ManagedWrapperTest : public ::testing::Test
{
protected:
    ManagedWrapperTest() : m_Manager({kEngineAssembly, "", kTestAssembly}) {}

    ScopedMonoManager m_Manager;
};

// Runs `work` on a thread of its own that is known to the runtime, as the loading thread is.
template <typename Work>
void RunOnAttachedThread(Work work)
{
    // Attaching comes before `work`, because a thread must be known to the runtime before it
    // touches managed objects, and detaching comes after it on the same thread.
    std::thread thread([&] {
        MonoThread* attached = mono_thread_attach(mono_get_root_domain());
        work();
        mono_thread_detach(attached);
    });
    // Waiting here keeps the by-reference captures valid and lets the caller read what `work`
    // wrote without a lock.
    thread.join();
}
} // namespace

TEST_F(ManagedWrapperTest, AnObjectHasOneWrapperOfItsManagedClassUntilItIsDestroyed)
{
    Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
    ASSERT_NE(nullptr, gameObject);
    MonoObject* wrapper = GetManagedWrapper(gameObject);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_STREQ("GameObject", mono_class_get_name(mono_object_get_class(wrapper)));
    EXPECT_EQ(gameObject->GetInstanceID(), GetWrapperInstanceID(wrapper));
    EXPECT_EQ(static_cast<void*>(gameObject), GetWrapperCachedPointer(wrapper));
    // Asking again returns the linked wrapper; a second object for the same native one would break
    // reference comparison in scripts.
    EXPECT_EQ(wrapper, GetManagedWrapper(gameObject));
    EXPECT_NE(0u, gameObject->GetScriptingGCHandle());

    // A collection neither loses nor moves a linked wrapper.
    mono_gc_collect(mono_gc_max_generation());
    EXPECT_EQ(wrapper, GetManagedWrapper(gameObject));
    EXPECT_EQ(wrapper, mono_gchandle_get_target(gameObject->GetScriptingGCHandle()));

    // Managed code sees the same two fields.
    EXPECT_EQ(gameObject->GetInstanceID(), bridgetest::ReadValueField<int32_t>(wrapper, "m_InstanceID"));

    // The ID is copied while the object exists, since the pointer must not be followed after
    // DeleteObject. The wrapper outlives the object: its native pointer becomes null, its ID
    // stays, and the ID no longer leads to it.
    const int32_t instanceID = gameObject->GetInstanceID();
    DeleteObject(gameObject);
    EXPECT_EQ(nullptr, GetWrapperCachedPointer(wrapper));
    EXPECT_EQ(instanceID, GetWrapperInstanceID(wrapper));
    EXPECT_EQ(nullptr, InstanceIDToManagedWrapper(instanceID));
}

TEST_F(ManagedWrapperTest, AClassWithoutOwnManagedClassGetsTheClosestManagedBase)
{
    // Transform has a managed class of its own; the MonoManager itself only QuarnEngine.Object.
    Object* transform = CreateObjectOfClass(ClassID::Transform);
    ASSERT_NE(nullptr, transform);
    MonoObject* wrapper = GetManagedWrapper(transform);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_STREQ("Transform", mono_class_get_name(mono_object_get_class(wrapper)));
    DeleteObject(transform);

    // The manager is an engine object too, so it can be asked for a wrapper like any other.
    MonoObject* managerWrapper = GetManagedWrapper(m_Manager.Get());
    ASSERT_NE(nullptr, managerWrapper);
    EXPECT_STREQ("Object", mono_class_get_name(mono_object_get_class(managerWrapper)));
}

namespace
{
// Reports the class of script behaviours, whose class is not implemented in this library.
class ScriptBehaviourStandIn : public Object
{
public:
    ScriptBehaviourStandIn() : Object(GetDefaultObjectAllocator(), kCreateObjectDefault) {}
    // This ID is what makes GetManagedWrapper return null for the object instead of creating a
    // wrapper.
    int32_t GetClassIDOfInstance() const override { return ClassID::MonoBehaviour; }
};
} // namespace

TEST_F(ManagedWrapperTest, AScriptBehaviourGetsNoWrapperMadeOnlyTheInstanceItLinkedItself)
{
    EXPECT_EQ(nullptr, GetManagedWrapper(nullptr));
    ScriptBehaviourStandIn behaviour;
    EXPECT_EQ(nullptr, GetManagedWrapper(&behaviour));
    // The refused request leaves no GC handle behind, so the object still counts as unlinked and
    // can take the instance below.
    EXPECT_EQ(0u, behaviour.GetScriptingGCHandle());

    // The instance is created first and tied to the native object in a second step. From then on
    // GetManagedWrapper hands it out, although it would not have made one.
    MonoObject* instance = CreateManagedObject(RequireClass(m_Manager->GetAssemblyImage(0), "QuarnEngine", "MonoBehaviour"));
    EXPECT_EQ(instance, LinkManagedWrapper(instance, &behaviour));
    EXPECT_EQ(instance, GetManagedWrapper(&behaviour));
    EXPECT_EQ(static_cast<void*>(&behaviour), GetWrapperCachedPointer(instance));
    // Unlinking from the native side also clears the pointer in the instance, which would
    // otherwise keep the address of an object on this test's stack.
    behaviour.SetCachedScriptingObject(nullptr);
    EXPECT_EQ(nullptr, GetWrapperCachedPointer(instance));
}

TEST_F(ManagedWrapperTest, LinkingASecondWrapperKeepsTheFirst)
{
    Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
    MonoObject* first = GetManagedWrapper(gameObject);
    MonoObject* second = CreateManagedObject(mono_object_get_class(first));
    // The return value is the wrapper that counts, not necessarily the one passed in. The rejected
    // one keeps ID 0 and a null pointer, so callers have to go on with the result.
    EXPECT_EQ(first, LinkManagedWrapper(second, gameObject));
    EXPECT_EQ(0, GetWrapperInstanceID(second));
    EXPECT_EQ(nullptr, GetWrapperCachedPointer(second));
    EXPECT_EQ(first, GetManagedWrapper(gameObject));
    DeleteObject(gameObject);
}

TEST_F(ManagedWrapperTest, AnInstanceIDLeadsToTheWrapperOnEitherThread)
{
    Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
    const int32_t instanceID = gameObject->GetInstanceID();
    EXPECT_EQ(nullptr, InstanceIDToManagedWrapper(0));
    EXPECT_EQ(nullptr, InstanceIDToManagedWrapper(instanceID - 1000000));

    MonoObject* onLoadingThread = nullptr;
    // Starts as a non-null address that is never followed, so the null check below proves that the
    // lookup wrote its result.
    MonoObject* missingOnLoadingThread = reinterpret_cast<MonoObject*>(&missingOnLoadingThread);
    RunOnAttachedThread([&] {
        // Nothing has asked for this object's wrapper yet, so it is created on the second thread.
        // The flag `true` goes with calls made from the loading thread; the main thread leaves it
        // out.
        onLoadingThread = InstanceIDToManagedWrapper(instanceID, true);
        // Not in memory and no file to read it from.
        missingOnLoadingThread = InstanceIDToManagedWrapper(instanceID - 1000000, true);
    });
    ASSERT_NE(nullptr, onLoadingThread);
    EXPECT_EQ(nullptr, missingOnLoadingThread);
    EXPECT_EQ(onLoadingThread, InstanceIDToManagedWrapper(instanceID));
    EXPECT_EQ(onLoadingThread, GetManagedWrapper(gameObject));
    DeleteObject(gameObject);
}

TEST_F(ManagedWrapperTest, TwoThreadsAskingAtOnceEndWithTheSameWrapper)
{
    std::vector<Object*> objects;
    for (int i = 0; i < 200; ++i)
        objects.push_back(CreateObjectOfClass(ClassID::GameObject));

    // Both vectors have their full size before the second thread starts, and each thread writes
    // only to its own, so the results need no lock.
    std::vector<MonoObject*> fromLoadingThread(objects.size(), nullptr);
    std::vector<MonoObject*> fromMainThread(objects.size(), nullptr);
    // RunOnAttachedThread would join before returning and leave no overlap, so the thread is
    // started by hand and the main thread walks the same objects meanwhile.
    std::thread loader([&] {
        MonoThread* attached = mono_thread_attach(mono_get_root_domain());
        for (size_t i = 0; i < objects.size(); ++i)
            fromLoadingThread[i] = InstanceIDToManagedWrapper(objects[i]->GetInstanceID(), true);
        mono_thread_detach(attached);
    });
    for (size_t i = 0; i < objects.size(); ++i)
        fromMainThread[i] = GetManagedWrapper(objects[i]);
    // The loader's results may be read only after this.
    loader.join();

    for (size_t i = 0; i < objects.size(); ++i)
    {
        ASSERT_NE(nullptr, fromMainThread[i]);
        EXPECT_EQ(fromMainThread[i], fromLoadingThread[i]) << i;
        // A third request shows that the wrapper both threads received is also the one that stayed
        // linked.
        EXPECT_EQ(fromMainThread[i], GetManagedWrapper(objects[i])) << i;
    }
    for (Object* object : objects)
        DeleteObject(object);
}
