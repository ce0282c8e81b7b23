#pragma once

// AnimationManager (class 71, manager slot 8): runs the per-frame step of every Animation that
// should update. Components animating physics are updated once per fixed step at the fixed-step
// time, all others once per frame after script Update at the frame time; the player loop calls
// Update in both places and the time manager tells which one this is. The components join and
// leave the two lists themselves. Stored form: the empty manager part only. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Animation;

class AnimationManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(AnimationManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    AnimationManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~AnimationManager() override;

    // Fills and clears the player loop's animation step.
    static void InitializeClass();
    static void CleanupClass();

    // Moves the component into the physics or the normal list (out of any list it was in).
    void AddAnimation(Animation& animation, bool physics);
    // Each listed component is put back at the end of its list before its update, so one that
    // leaves (or is moved) during the pass is not visited again, and one that joins waits for the
    // next pass.
    void Update();

    const IntrusiveList& GetNormalAnimations() const { return m_NormalAnimations; }
    const IntrusiveList& GetPhysicsAnimations() const { return m_PhysicsAnimations; }

private:
    IntrusiveList m_NormalAnimations;
    IntrusiveList m_PhysicsAnimations;
};

// Null before the global managers are loaded.
AnimationManager* GetAnimationManager();

// Hands classes 71 and 111 (and the clip, 74) to the engine's class list.
bool ProvideAnimationManagerClass();
