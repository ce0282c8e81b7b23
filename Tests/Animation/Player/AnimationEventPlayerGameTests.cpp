// The batch-mode player plays a level the test writes: "Animated" loops its default clip "Loop"
// (events at 0, 0.5 s and its end, 1 s) at a captured 8 frames a second, and holds a Once clip
// "Once" (events at 0, 0.25 s and its end, 0.5 s) whose events take every kind of argument. A
// script of the test's own assembly logs each event with its frame; on the loop's second half-way
// event it queues "Once" twice, on the third it stops the loop. The log must follow, frame by
// frame, what the state rules predict: the loop's head and tail events fire once a pass (the end
// and the start in the same step), the queued copies wait behind the loop, then play one after the
// other, each starting one frame after the one before ended.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
using playertest::Contains;

AnimationEvent EventAt(float time, const char* function)
{
    AnimationEvent event;
    event.time = time;
    event.functionName = function;
    return event;
}

// Events of one time are added last first: a clip puts a new event before those of its time.
AnimationClip* MakeLoopClip()
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    clip->SetName("Loop");
    clip->SetWrapMode(kWrapModeLoop);
    clip->AddEvent(EventAt(0.0f, "LoopStart"));
    AnimationEvent half = EventAt(0.5f, "LoopHalf");
    half.floatParameter = 2.5f;
    clip->AddEvent(half);
    AnimationEvent end = EventAt(1.0f, "LoopEnd");
    end.data = "cycle over";
    clip->AddEvent(end);
    return clip;
}

AnimationClip* MakeOnceClip()
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    clip->SetName("Once");
    clip->SetWrapMode(kWrapModeOnce);
    clip->AddEvent(EventAt(0.0f, "OnceTwo"));
    AnimationEvent number = EventAt(0.0f, "OnceInt");
    number.intParameter = 7;
    clip->AddEvent(number);
    // A clip is no Transform: that method gets null.
    AnimationEvent transform = EventAt(0.25f, "OnceTransform");
    transform.objectReferenceParameter = clip->GetInstanceID();
    clip->AddEvent(transform);
    AnimationEvent object = EventAt(0.25f, "OnceObject");
    object.objectReferenceParameter = clip->GetInstanceID();
    clip->AddEvent(object);
    AnimationEvent mode = EventAt(0.25f, "OnceEnum");
    mode.intParameter = kWrapModeLoop;
    clip->AddEvent(mode);
    clip->AddEvent(EventAt(0.5f, "OnceCoroutine"));
    clip->AddEvent(EventAt(0.5f, "OnceEvent"));
    return clip;
}

// The second level: "Animated" with its Transform and an Animation that plays "Loop" when loaded.
bool WriteAnimatedLevel(const std::string& path)
{
    AnimationClip* loop = MakeLoopClip();
    AnimationClip* once = MakeOnceClip();
    GameObject* animated = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    animated->SetName("Animated");
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID));
    transform->ResetToDefaults();
    animated->AddComponentInternal(transform);
    Animation* animation = static_cast<Animation*>(CreateObjectOfClass(Animation::kClassID));
    animation->SetClip(loop);
    animation->SetClips({PPtr<AnimationClip>(loop), PPtr<AnimationClip>(once)});
    animated->AddComponentInternal(animation);
    animated->SetActiveFlagAsLoaded(true);

    SerializedFileWriter file;
    const bool written = file.AddObject(*animated, 1) && file.AddObject(*transform, 2) &&
                         file.AddObject(*animation, 3) && file.AddObject(*loop, 4) && file.AddObject(*once, 5) &&
                         file.WriteToFile(path);
    DestroyGameObjectHierarchy(*animated);
    DeleteObject(loop);
    DeleteObject(once);
    return written;
}

// "Anim event: frame <n> <text>" lines as "<n - first n> <text>".
std::vector<std::string> EventsByFrame(const std::string& log)
{
    const std::string marker = "Anim event: frame ";
    std::vector<std::string> events;
    long first = -1;
    for (const std::string& line : playertest::LinesContaining(log, marker))
    {
        const char* at = line.c_str() + line.find(marker) + marker.size();
        char* rest = nullptr;
        const long frame = std::strtol(at, &rest, 10);
        if (first < 0)
            first = frame;
        events.push_back(std::to_string(frame - first) + rest);
    }
    return events;
}

class AnimationEventPlayerGameTest : public playertest::PlayerGameTest
{
protected:
    void SetUp() override
    {
        static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAnimationManagerClass();
        ASSERT_TRUE(s_Provided);
        PlayerGameTest::SetUp();
    }
};

TEST_F(AnimationEventPlayerGameTest, ClipEventsReachTheScriptsFrameByFrameWithTheirArguments)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_CLIP_GAME_ASSEMBLY_FILE;
    game.assemblyName = "AnimationGames.dll";
    game.productName = "Animation Events";
    game.scripts = {"AnimationGames.AnimationEventDriver", "AnimationGames.AnimationEventLogger"};
    game.writeSecondLevel = &WriteAnimatedLevel;
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "Anim game: done")) << m_Log;

    // Frame 0 steps the loop from 0 to 0.125 s; every frame adds 0.125 s.
    const std::vector<std::string> expected = {
        "0 LoopStart",
        "3 LoopHalf 2.50", // 0.5 s
        "7 LoopEnd cycle over", // 1 s: the tail of the pass, then the head of the next
        "7 LoopStart",
        "11 LoopHalf 2.50",
        "11 queued True True True", // two clones, waiting behind the loop, which never ends
        "15 LoopEnd cycle over",
        "15 LoopStart",
        "19 LoopHalf 2.50",
        "19 stopped Loop", // the first clone starts in this update, with no time passed
        "20 OnceInt 7",
        "21 OnceEnum Loop",
        "21 OnceObject Once",
        "21 OnceTransform null",
        "23 OnceEvent True", // 0.5 s, the end: the event exactly there fires
        "23 OnceCoroutine begins",
        "24 OnceCoroutine resumes", // the first clone stops (0.625 s) and the second starts
        "25 OnceInt 7",
        "26 OnceEnum Loop",
        "26 OnceObject Once",
        "26 OnceTransform null",
        "28 OnceEvent True",
        "28 OnceCoroutine begins",
        "29 OnceCoroutine resumes",
    };
    EXPECT_EQ(expected, EventsByFrame(m_Log)) << m_Log;

    // The two-parameter method is reported once each time its event fires and never called.
    const std::string failure = "Failed to call AnimationEvent OnceTwo of class AnimationEventLogger.\nThe function "
                                "must have either 0 or 1 parameters and the parameter can only be: string, float, "
                                "int, enum, Object and AnimationEvent.";
    size_t reports = 0;
    for (size_t at = m_Log.find(failure); at != std::string::npos; at = m_Log.find(failure, at + 1))
        ++reports;
    EXPECT_EQ(2u, reports) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "OnceTwo called")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "xception")) << m_Log;
}
} // namespace
