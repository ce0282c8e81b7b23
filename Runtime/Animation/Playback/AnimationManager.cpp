/*
 * Runs the animation step of every listed Animation component, once per call from the player loop.
 * Class initialisation hands the player loop a free function that looks the manager up and calls
 * Update; class cleanup takes it back. Update reads the time and the fixed-step flag from the time
 * manager, picks the physics or the normal list by that flag, and passes the same time to each
 * component.
 */
#include "Runtime/Animation/Playback/AnimationManager.h"

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AnimationManager)

namespace
{
void UpdateAnimationManagerFromPlayerLoop()
{
    if (AnimationManager* manager = GetAnimationManager())
        manager->Update();
}
} // namespace

AnimationManager::AnimationManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
}

AnimationManager::~AnimationManager()
{
    m_NormalAnimations.Clear();
    m_PhysicsAnimations.Clear();
}

template<class TransferFunction>
void AnimationManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

QUARN_IMPLEMENT_TRANSFER(AnimationManager)

void AnimationManager::InitializeClass()
{
    GetPlayerLoopServices().updateAnimations = &UpdateAnimationManagerFromPlayerLoop;
}

void AnimationManager::CleanupClass()
{
    // Cleared only while it still points here, so a step that someone else has put in since stays
    // installed.
    if (GetPlayerLoopServices().updateAnimations == &UpdateAnimationManagerFromPlayerLoop)
        GetPlayerLoopServices().updateAnimations = nullptr;
}

AnimationManager* GetAnimationManager()
{
    return static_cast<AnimationManager*>(GetGameManager(kAnimationManagerSlot));
}

bool ProvideAnimationManagerClass()
{
    // The chain stops at the first failure, so the manager class is offered only once the clip and
    // component classes have been accepted.
    return ProvideAnimationClasses() && ProvideAnimationComponentClass() &&
           ProvideEngineClassImplementation(ClassID::AnimationManager, &AnimationManager::RegisterClass,
                                            &AnimationManager::InitializeClass, &AnimationManager::CleanupClass);
}

void AnimationManager::AddAnimation(Animation& animation, bool physics)
{
    (physics ? m_PhysicsAnimations : m_NormalAnimations).PushBack(animation.GetManagerNode());
}

void AnimationManager::Update()
{
    TimeManager* timeManager = GetTimeManager();
    if (timeManager == nullptr)
        return;
    const double time = timeManager->GetCurTime();
    IntrusiveList& list = timeManager->IsInFixedStep() ? m_PhysicsAnimations : m_NormalAnimations;
    IntrusiveList pending;
    pending.Swap(list);
    while (IntrusiveListNode* node = pending.GetFirst())
    {
        // Linking the node into list also takes it out of pending, which is what moves the loop on
        // and lets it end.
        list.PushBack(*node);
        // A clip event's method may destroy the component; it is freed once its update ends.
        // Without events to fire the update runs no script, and the hold (a hash-table entry made
        // and dropped) would cost a good part of it.
        Animation& animation = *static_cast<IntrusiveListElement<Animation>*>(node)->GetOwner();
        if (!animation.MayFireEvents())
        {
            animation.UpdateAnimation(time);
            continue;
        }
        ObjectInUseScope inUse(animation);
        animation.UpdateAnimation(time);
    }
}
