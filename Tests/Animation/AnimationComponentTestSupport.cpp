/*
 * Sets up the surroundings an Animation needs in a test: a class registry, message tables, a time
 * manager and an animation manager in their slots, and an event delivery that records instead of
 * calling scripts. SetUp registers the classes before it creates the managers, and TearDown
 * deletes the test's objects before them. The list of delivered names and the event method are
 * static and outlive a test, so SetUp resets both. Clips and components are tracked by instance ID
 * for deletion.
 */
#include "Tests/Animation/AnimationComponentTestSupport.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Utilities/MainThread.h"

namespace animationcomponenttest
{
namespace
{
bool RecordDeliveredEvent(AnimationEvent& event, AnimationState& state, Animation* animation)
{
    // The name is recorded before the test's method runs, because that method may remove the clip
    // the event belongs to.
    DeliveredEvents().push_back(event.functionName);
    if (EventMethod())
        EventMethod()(event, state, animation);
    return true;
}
} // namespace

std::vector<std::string>& DeliveredEvents()
{
    static std::vector<std::string> events;
    return events;
}

std::function<void(AnimationEvent&, AnimationState&, Animation*)>& EventMethod()
{
    static std::function<void(AnimationEvent&, AnimationState&, Animation*)> method;
    return method;
}

void AnimationComponentTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(GameObject::kClassID, &GameObject::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Component::kClassID, &Component::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(AnimationClip::kClassID, &AnimationClip::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Animation::kClassID, &Animation::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(AnimationManager::kClassID, &AnimationManager::RegisterClass, nullptr,
                                            nullptr);
    Object::RegisterClassLifecycleCallbacks(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    AnimationClip::InitializeClass();
    Animation::InitializeClass();
    GetMessageHandler().Cleanup();
    GetMessageHandler().InitializeMessageIdentifiers();
    GetMessageHandler().BuildMessageTables();
    DeliveredEvents().clear();
    // A method left from another test could hold references to that test's locals.
    EventMethod() = nullptr;
    SetAnimationEventDelivery(&RecordDeliveredEvent);
    m_TimeManager = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
    m_AnimationManager = static_cast<AnimationManager*>(CreateObjectOfClass(ClassID::AnimationManager));
    GetGameManagerTable().managers[kTimeManagerSlot] = m_TimeManager;
    GetGameManagerTable().managers[kAnimationManagerSlot] = m_AnimationManager;
    m_TimeManager->SetTime(0.0);
}

void AnimationComponentTest::TearDown()
{
    // Goes from newest to oldest, so an Animation is deleted before the clips it was made with,
    // and a component before its game object.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    m_Created.clear();
    // The slots are emptied before the managers are deleted, so the table does not hold a pointer
    // to a dead manager.
    GetGameManagerTable().managers[kTimeManagerSlot] = nullptr;
    GetGameManagerTable().managers[kAnimationManagerSlot] = nullptr;
    DeleteObject(m_AnimationManager);
    DeleteObject(m_TimeManager);
    SetAnimationEventDelivery(nullptr);
    SetAnimationClipChangedCallback(nullptr);
    EventMethod() = nullptr;
}

AnimationClip* AnimationComponentTest::MakeClip(const char* name, int32_t wrapMode)
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    m_Created.push_back(clip->GetInstanceID());
    clip->SetName(name);
    clip->SetWrapMode(wrapMode);
    // The same event goes in twice, first at its default time and then at 1. One play from start
    // to end therefore delivers the clip's name twice, and tests that count deliveries rely on
    // that.
    AnimationEvent event;
    event.functionName = name;
    clip->AddEvent(event);
    event.time = 1.0f;
    clip->AddEvent(event);
    return clip;
}

Animation* AnimationComponentTest::MakeAnimation(const std::vector<AnimationClip*>& clips)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Animation* animation = static_cast<Animation*>(CreateObjectOfClass(ClassID::Animation));
    // The component goes first: it must leave before its game object.
    m_Created.push_back(gameObject->GetInstanceID());
    m_Created.push_back(animation->GetInstanceID());
    std::vector<PPtr<AnimationClip>> references;
    for (AnimationClip* clip : clips)
        references.push_back(PPtr<AnimationClip>(clip));
    animation->SetClips(references);
    // Turned off before the object is activated, so that nothing plays until the test asks for it.
    animation->SetPlayAutomatically(false);
    gameObject->AddComponentInternal(animation);
    gameObject->Activate();
    return animation;
}

void AnimationComponentTest::UpdateAt(Animation& animation, double time)
{
    // Clock and frame step get the same time, so code that reads the manager agrees with the
    // argument.
    m_TimeManager->SetTime(time);
    animation.UpdateAnimation(time);
}
} // namespace animationcomponenttest
