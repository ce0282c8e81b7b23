/*
 * Supplies the fixture, fake classes and fake loader that the game object tests share. Components
 * and message handlers append text to one event list, which a test then compares with the order it
 * expects. SetUp installs a small class registry, resets the message handler and counts the live
 * objects; TearDown deletes what the test created and checks that the count is back where it
 * began. FakeLoader stands in for loading from disk through hooks that reach the current loader by
 * a static pointer.
 */
#include "Tests/BaseClasses/GameObjectTestSupport.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Utilities/MainThread.h"

namespace gameobjecttest
{
QUARN_IMPLEMENT_OBJECT_CLASS(FakeTransform)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(FakeBehaviour)
QUARN_IMPLEMENT_OBJECT_CLASS(TestBehaviour)
QUARN_IMPLEMENT_OBJECT_CLASS(ScriptLikeBehaviour)
QUARN_IMPLEMENT_OBJECT_CLASS(RecordingComponent)
QUARN_IMPLEMENT_OBJECT_CLASS(DerivedRecordingComponent)

std::vector<std::string>& Events()
{
    static std::vector<std::string> s_Events;
    return s_Events;
}

// Entries read label, event, value: a component labelled "a" that wakes with mode 2 adds
// "a:awake:2".
void RecordEvent(const std::string& label, const char* what, int value)
{
    Events().push_back(label + ":" + what + ":" + std::to_string(value));
}

void RecordingComponent::AwakeAfterLoad(int mode)
{
    // Recorded before the hook runs, so this event comes ahead of those the hook causes and the
    // label is read while the component surely exists.
    RecordEvent(label, "awake", mode);
    if (onAwake)
    {
        // The hook may destroy or replace itself.
        std::function<void(RecordingComponent&)> hook = onAwake;
        // Has to stay the last statement: if the hook deletes the component, no member may be
        // touched after it returns.
        hook(*this);
    }
}

// Registers only the classes these tests need, after a reset, so the fakes don't collide with the
// engine's own list. The build comes last because it creates records from the callbacks registered
// before it.
void RegisterGameObjectTestClasses()
{
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(GameObject::kClassID, &GameObject::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Component::kClassID, &Component::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FakeTransform::kClassID, &FakeTransform::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FakeBehaviour::kClassID, &FakeBehaviour::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(RecordingComponent::kClassID, &RecordingComponent::RegisterClass, nullptr,
                                            nullptr);
    Object::RegisterClassLifecycleCallbacks(DerivedRecordingComponent::kClassID,
                                            &DerivedRecordingComponent::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(TestBehaviour::kClassID, &TestBehaviour::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(ScriptLikeBehaviour::kClassID, &ScriptLikeBehaviour::RegisterClass,
                                            nullptr, nullptr);
    Object::BuildClassRegistry();
}

namespace
{
// Returns a reference to the pointer, so Install and Uninstall can assign through it. The hooks
// are plain functions without context and find their loader here.
FakeLoader*& CurrentLoader()
{
    static FakeLoader* s_Current = nullptr;
    return s_Current;
}

Object* ReadObject(int32_t instanceID)
{
    // Noted before the search, so a test also sees requests for IDs that can't be read.
    CurrentLoader()->reads.push_back(instanceID);
    std::map<int32_t, Object*>::const_iterator found = CurrentLoader()->readable.find(instanceID);
    return found != CurrentLoader()->readable.end() ? found->second : nullptr;
}

// Availability is kept apart from readability: an ID can be reported as available and still give
// null when it is read.
bool IsAvailable(int32_t instanceID)
{
    return CurrentLoader()->available.count(instanceID) != 0;
}
} // namespace

void FakeLoader::Install()
{
    // Set before the hooks go in, because they use this pointer without checking it.
    CurrentLoader() = this;
    // Static, so the address handed over stays valid after Install returns.
    static const PersistentManagerHooks s_Hooks = {&ReadObject, nullptr, &IsAvailable, nullptr};
    SetPersistentManagerHooks(&s_Hooks);
}

void FakeLoader::Uninstall()
{
    // The reverse of Install: the hooks are removed first, so none can run with a null loader.
    SetPersistentManagerHooks(nullptr);
    CurrentLoader() = nullptr;
}

void GameObjectTestBase::SetUp()
{
    SetCurrentThreadAsMainThread();
    RegisterGameObjectTestClasses();
    SetPersistentManagerHooks(nullptr);
    // Identifiers and handlers of an earlier test are dropped before the message names are set up
    // again.
    GetMessageHandler().Cleanup();
    GetMessageHandler().InitializeMessageIdentifiers();
    Events().clear();
    // Objects that were alive before the test are part of this baseline and don't count as leaks.
    m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
}

void GameObjectTestBase::TearDown()
{
    // Called whether or not the test installed a loader; with none installed it only sets null
    // again.
    FakeLoader::Uninstall();
    // IDs are kept instead of pointers, so an object that the test has already destroyed is looked
    // up afresh and not reached through a stale pointer.
    for (int32_t instanceID : m_Created)
        DeleteObject(FindObjectByInstanceID(instanceID));
    GetMessageHandler().Cleanup();
    EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
    // Destroyed game objects must also have left the active lists, which the live count alone
    // wouldn't show.
    EXPECT_TRUE(GetActiveGameObjectLists().tagged.IsEmpty());
    EXPECT_TRUE(GetActiveGameObjectLists().untagged.IsEmpty());
}

GameObject* GameObjectTestBase::MakeGameObject(const char* name)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Track(gameObject);
    gameObject->SetName(name);
    return gameObject;
}

void GameObjectTestBase::SetLabel(Object* object, const char* label)
{
    // Objects of other classes have no label and are passed over silently.
    if (RecordingComponent* recording = DynamicObjectCast<RecordingComponent>(object))
        recording->label = label;
}

std::string LabelOf(Object* receiver)
{
    if (RecordingComponent* recording = DynamicObjectCast<RecordingComponent>(receiver))
        return recording->label;
    // Without a label the class name identifies the receiver, and a null receiver gives "null"
    // instead of a crash.
    return receiver != nullptr ? receiver->GetClassName() : "null";
}

void RecordingHandler(Object* receiver, int messageID, const MessageArgument& argument)
{
    RecordEvent(LabelOf(receiver), GetMessageHandler().GetMessageName(messageID), argument.GetInt());
}

void OtherRecordingHandler(Object* receiver, int messageID, const MessageArgument& argument)
{
    // The prefix tells the two handlers apart when both are registered: the same message gives
    // "a:" from one and "other:a:" from the other.
    RecordEvent("other:" + LabelOf(receiver), GetMessageHandler().GetMessageName(messageID), argument.GetInt());
}
} // namespace gameobjecttest
