// The batch-mode player plays a level the test writes: "Animated" loops its default clip "Loop"
// (events at 0, 0.5 s and its end, 1 s) at a captured 8 frames a second, and holds a Once clip
// "Once" (events at 0, 0.25 s and its end, 0.5 s) whose events take every kind of argument.
// Scripts of the test's own assembly log each event with its frame; the loop's events queue "Once"
// twice and later stop the loop, and play "Loop" on a second object, "Sleeper", which they make
// inactive for a while. The log must follow, frame by frame, what the state rules predict: the
// loop's head and tail events fire once a pass (the end and the start in the same step), the
// queued copies wait behind the loop, then play one after the other, each starting in the update
// the one before ended; the events an inactive object passes are consumed, never delivered late.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Animation/Player/AnimationPlayerGameTest.h"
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
    // An enumeration stored in 64 bits gets the int widened with its sign.
    AnimationEvent wide = EventAt(0.25f, "OnceWide");
    wide.intParameter = -3;
    clip->AddEvent(wide);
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
    clip->AddEvent(EventAt(0.5f, "OnceThrow"));
    return clip;
}

// A game object with a Transform and an Animation holding the clips, none of them played when
// loaded unless `defaultClip` is given.
GameObject* MakeAnimatedObject(const char* name, AnimationClip* defaultClip, const std::vector<AnimationClip*>& clips,
                               std::vector<Object*>& objects)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    gameObject->SetName(name);
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID));
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);
    Animation* animation = static_cast<Animation*>(CreateObjectOfClass(Animation::kClassID));
    animation->SetClip(defaultClip);
    animation->SetPlayAutomatically(defaultClip != nullptr);
    std::vector<PPtr<AnimationClip>> references;
    for (AnimationClip* clip : clips)
        references.push_back(PPtr<AnimationClip>(clip));
    animation->SetClips(references);
    gameObject->AddComponentInternal(animation);
    gameObject->SetActiveFlagAsLoaded(true);
    objects.insert(objects.end(), {gameObject, transform, animation});
    return gameObject;
}

// The second level: "Animated", which plays "Loop" when loaded and also holds "Once", and
// "Sleeper", which holds "Loop" and plays nothing by itself.
bool WriteAnimatedLevel(const std::string& path)
{
    AnimationClip* loop = MakeLoopClip();
    AnimationClip* once = MakeOnceClip();
    std::vector<Object*> objects = {loop, once};
    GameObject* animated = MakeAnimatedObject("Animated", loop, {loop, once}, objects);
    GameObject* sleeper = MakeAnimatedObject("Sleeper", nullptr, {loop}, objects);

    SerializedFileWriter file;
    bool written = true;
    int32_t localID = 1;
    for (Object* object : objects)
        written = written && file.AddObject(*object, localID++);
    written = written && file.WriteToFile(path);
    DestroyGameObjectHierarchy(*animated);
    DestroyGameObjectHierarchy(*sleeper);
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

class AnimationEventPlayerGameTest : public animationplayertest::AnimationPlayerGameTest
{
};

TEST_F(AnimationEventPlayerGameTest, ClipEventsReachTheScriptsFrameByFrameWithTheirArguments)
{
    playertest::PlayerGame game = animationplayertest::AnimationGame("Animation Events");
    game.scripts = {"AnimationGames.AnimationEventDriver", "AnimationGames.AnimationEventLogger"};
    game.writeSecondLevel = &WriteAnimatedLevel;
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "Anim game: done")) << m_Log;

    // Frame 0 steps the loop from 0 to 0.125 s; every frame adds 0.125 s.
    const std::vector<std::string> expected = {
        "0 Animated LoopStart",
        "1 Sleeper LoopStart", // started during the manager's pass: stepped from the next one on
        "3 Animated LoopHalf 2.50", // 0.5 s
        "3 Animated second LoopHalf 2.50", // every script with the method, in component order
        "4 Sleeper LoopHalf 2.50",
        "7 Animated LoopEnd cycle over", // 1 s: the tail of the pass, then the head of the next
        "7 Animated Sleeper inactive",
        "7 Animated LoopStart",
        // Sleeper's "LoopStart" (8) and "LoopHalf" (11) pass while it is inactive: consumed.
        "11 Animated LoopHalf 2.50",
        "11 Animated queued True True True", // two clones, waiting behind the loop, which never ends
        "11 Animated second LoopHalf 2.50",
        "15 Animated LoopEnd cycle over",
        "15 Animated Sleeper active",
        "15 Animated LoopStart",
        "15 Sleeper LoopEnd cycle over",
        "15 Sleeper LoopStart",
        "19 Animated LoopHalf 2.50",
        "19 Animated stopped Loop", // the first clone starts in this update, with no time passed
        "19 Animated second LoopHalf 2.50", // the event that stopped the state still reaches all
        "19 Sleeper LoopHalf 2.50",
        "19 Sleeper stopped Loop",
        "20 Animated OnceInt 7, clones alive True True",
        "21 Animated OnceEnum Loop",
        "21 Animated OnceObject Once",
        "21 Animated OnceTransform null",
        "21 Animated OnceWide -3",
        "23 Animated OnceEvent record True, source 0", // 0.5 s, the end: the events there fire
        "23 Animated OnceCoroutine begins",
        "24 Animated OnceCoroutine resumes, kept event record False", // the first clone stops (0.625 s)
        "25 Animated OnceInt 7, clones alive False True", // the first clone was deleted
        "26 Animated OnceEnum Loop",
        "26 Animated OnceObject Once",
        "26 Animated OnceTransform null",
        "26 Animated OnceWide -3",
        "28 Animated OnceEvent record True, source 0",
        "28 Animated OnceCoroutine begins",
        "29 Animated OnceCoroutine resumes, kept event record False",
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
    // The exception an event method throws is logged each time; the events after it still came.
    const std::string thrown = "InvalidOperationException: thrown by an event method";
    size_t exceptions = 0;
    for (size_t at = m_Log.find(thrown); at != std::string::npos; at = m_Log.find(thrown, at + 1))
        ++exceptions;
    EXPECT_EQ(2u, exceptions) << m_Log;
    EXPECT_EQ(2u, playertest::LinesContaining(m_Log, "xception").size()) << m_Log;
}
} // namespace
