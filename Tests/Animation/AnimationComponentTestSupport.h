#pragma once

// Shared by the Animation component and manager tests: a class registry with game objects, the
// component, its clips, its manager and the time manager (both in their slots), a recording event
// delivery, and game objects carrying an Animation, all deleted at the test's end.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/TestSupport/LogCapture.h"

namespace animationcomponenttest
{
// "functionName" of every delivered event, in order; and what a test's event method does.
std::vector<std::string>& DeliveredEvents();
std::function<void(AnimationEvent&, AnimationState&, Animation*)>& EventMethod();

class AnimationComponentTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A clip of length 1 (an event "name" at 0 and one at 1 give it its range) with its own wrap mode.
    AnimationClip* MakeClip(const char* name, int32_t wrapMode);
    // An active game object with an enabled Animation holding the clips.
    Animation* MakeAnimation(const std::vector<AnimationClip*>& clips);
    // Moves the frame clock and runs the component's frame step at it.
    void UpdateAt(Animation& animation, double time);

    TimeManager* m_TimeManager = nullptr;
    AnimationManager* m_AnimationManager = nullptr;
    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
};
} // namespace animationcomponenttest
