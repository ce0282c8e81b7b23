// The AnimationManager: which list each pass updates, and what a component that leaves or moves
// during a pass gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Animation/AnimationComponentTestSupport.h"

using namespace animationcomponenttest;

namespace
{
// A playing looping state takes one sample per update: the sample count counts updates.
Animation* PlayingLoop(Animation* animation)
{
    animation->Play(animation->GetStateAtIndex(0)->GetName(), Animation::kReplaceLayer);
    return animation;
}
} // namespace

TEST_F(AnimationComponentTest, PhysicsComponentsUpdateOncePerFixedStepAndNeverInTheFramePass)
{
    // Frames with no fixed step, with one and with several must all have been met.
    std::set<int> seenStepCounts;
    // With steps of 0.02 s, frames of 0.01 s are too short to bring a step each time, frames of
    // 0.02 s match one step and frames of 0.04 s span two.
    for (int captureRate : {100, 50, 25})
    {
        SCOPED_TRACE(captureRate);
        m_TimeManager->ResetTime();
        m_TimeManager->SetFixedDeltaTime(0.02f);
        m_TimeManager->SetCaptureFramerate(captureRate);
        Animation* physics = MakeAnimation({MakeClip("Walk", kWrapModeLoop)});
        physics->SetAnimatePhysics(true);
        PlayingLoop(physics);
        Animation* normal = PlayingLoop(MakeAnimation({MakeClip("Run", kWrapModeLoop)}));
        ASSERT_TRUE(physics->GetManagerNode().IsInList());

        int fixedSteps = 0;
        std::vector<int> stepsPerFrame;
        for (int frame = 0; frame < 6; ++frame)
        {
            m_TimeManager->Update();
            int steps = 0;
            // The manager is called the same way in both places. Inside this loop a call must
            // update the physics list, and the call after it, outside the fixed step, the normal
            // list.
            while (m_TimeManager->StepFixedTime())
            {
                m_AnimationManager->Update();
                ++steps;
            }
            m_AnimationManager->Update();
            fixedSteps += steps;
            stepsPerFrame.push_back(steps);
            // The physics count follows the running total of steps, so it must stand still in a
            // frame with none. One update too many in the frame pass would put it ahead of the
            // total.
            EXPECT_EQ(fixedSteps, physics->GetSampleCount()) << frame;
            EXPECT_EQ(frame + 1, normal->GetSampleCount());
        }
        // Two or more steps count as one case, so the final check needs just 0, 1 and 2 to appear.
        for (int steps : stepsPerFrame)
            seenStepCounts.insert(std::min(steps, 2));
        // Both components leave their lists here, so the next capture rate starts with only the
        // two it creates.
        physics->SetEnabled(false);
        normal->SetEnabled(false);
    }
    EXPECT_EQ((std::set<int>{0, 1, 2}), seenStepCounts);
}

TEST_F(AnimationComponentTest, AComponentThatDisablesItselfInAPassIsNotVisitedAgain)
{
    Animation* quitter = PlayingLoop(MakeAnimation({MakeClip("Quit", kWrapModeLoop)}));
    Animation* stayer = PlayingLoop(MakeAnimation({MakeClip("Stay", kWrapModeLoop)}));
    // The method runs in the middle of the pass, so the component leaves the list while the
    // manager is still going through it. The clip's name serves as the event's function name,
    // which picks out the one to disable.
    EventMethod() = [](AnimationEvent& event, AnimationState&, Animation* owner) {
        if (event.functionName == "Quit")
            owner->SetEnabled(false);
    };
    m_TimeManager->SetTime(0.5);
    m_AnimationManager->Update();
    EXPECT_FALSE(quitter->GetManagerNode().IsInList());
    EXPECT_EQ(1, quitter->GetSampleCount());
    EXPECT_EQ(1, stayer->GetSampleCount());
    EXPECT_EQ(1u, m_AnimationManager->GetNormalAnimations().Count());
    // A second pass tells a component that has left from one merely visited once: the stayer goes
    // to 2 samples while the quitter stays at 1.
    m_TimeManager->SetTime(0.6);
    m_AnimationManager->Update();
    EXPECT_EQ(1, quitter->GetSampleCount());
    EXPECT_EQ(2, stayer->GetSampleCount());
}

TEST_F(AnimationComponentTest, SwitchingListsInAPassNeverUpdatesTwice)
{
    Animation* switcher = PlayingLoop(MakeAnimation({MakeClip("Switch", kWrapModeLoop)}));
    Animation* other = PlayingLoop(MakeAnimation({MakeClip("Other", kWrapModeLoop)}));
    EventMethod() = [](AnimationEvent& event, AnimationState&, Animation* owner) {
        if (event.functionName != "Switch")
            return;
        // Turning physics on and off again takes the component out of the normal list and puts it
        // back during the pass. If it were put back among those still waiting, it would get a
        // second update, and its count would be 2.
        owner->SetAnimatePhysics(true);
        owner->SetAnimatePhysics(false);
    };
    m_TimeManager->SetTime(0.5);
    m_AnimationManager->Update();
    EXPECT_EQ(1, switcher->GetSampleCount());
    EXPECT_EQ(1, other->GetSampleCount());
    EXPECT_EQ(2u, m_AnimationManager->GetNormalAnimations().Count());
    EXPECT_TRUE(m_AnimationManager->GetPhysicsAnimations().IsEmpty());
}

// An event method that destroys its own component: the component is taken apart at once but freed
// only after its update, and the pass goes on with the others.
TEST_F(AnimationComponentTest, AComponentDestroyedByItsOwnEventIsFreedAfterItsUpdate)
{
    Animation* doomed = PlayingLoop(MakeAnimation({MakeClip("Doom", kWrapModeLoop)}));
    Animation* stayer = PlayingLoop(MakeAnimation({MakeClip("Stay", kWrapModeLoop)}));
    // The ID is taken before the pass because the pointer must not be used once the component is
    // freed. Looking the ID up afterwards shows that the object is gone.
    const int32_t doomedID = doomed->GetInstanceID();
    EventMethod() = [](AnimationEvent& event, AnimationState&, Animation* owner) {
        if (event.functionName == "Doom")
            DestroyObjectImmediate(owner);
    };
    m_TimeManager->SetTime(0.5);
    m_AnimationManager->Update();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(doomedID));
    EXPECT_EQ(1, stayer->GetSampleCount());
    EXPECT_EQ(1u, m_AnimationManager->GetNormalAnimations().Count());
    // Each event arrives once and in order of creation, so the stayer's turn came after the
    // destruction and was not lost.
    EXPECT_EQ((std::vector<std::string>{"Doom", "Stay"}), DeliveredEvents());
}
