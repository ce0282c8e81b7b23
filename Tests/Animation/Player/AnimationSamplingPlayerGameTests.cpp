// The batch-mode player samples clips into the objects of a level the test writes: "Mover" loops
// its default clip "Move" (x from 0 to 4 over one second through the position channel, y from 0
// to 1 through the Transform's field "m_LocalPosition.y"), at a captured 8 frames a second; a
// script of the test's own assembly logs the pose after every frame's animation. Then it poses
// "Posed" from the clip "Pose" at 0.25 s with GameObject.SampleAnimation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Animation/Player/AnimationPlayerGameTest.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
// A position curve at the root from `from` at 0 to `to` at 1, straight.
void AddStraightPosition(AnimationClip& clip, const Vector3f& from, const Vector3f& to)
{
    Vector3Curve record;
    KeyframeVec3 first(0.0f, from), last(1.0f, to);
    first.outSlope = last.inSlope = to - from;
    first.inSlope = last.outSlope = to - from;
    record.curve.AddKey(first);
    record.curve.AddKey(last);
    clip.GetPositionCurves().push_back(record);
}

bool WriteSampledLevel(const std::string& path)
{
    AnimationClip* move = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    move->SetName("Move");
    move->SetWrapMode(kWrapModeLoop);
    AddStraightPosition(*move, Vector3f(0, 0, 0), Vector3f(4, 0, 0));
    FloatCurve lift;
    lift.classID = ClassID::Transform;
    lift.attribute = "m_LocalPosition.y";
    Keyframe low(0.0f, 0.0f), high(1.0f, 1.0f);
    low.inSlope = low.outSlope = high.inSlope = high.outSlope = 1.0f;
    lift.curve.AddKey(low);
    lift.curve.AddKey(high);
    move->GetFloatCurves().push_back(lift);
    move->ClipWasModified();

    AnimationClip* pose = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    pose->SetName("Pose");
    AddStraightPosition(*pose, Vector3f(0, 0, 0), Vector3f(0, 8, 0));
    pose->ClipWasModified();

    GameObject* mover = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    mover->SetName("Mover");
    Transform* moverTransform = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID));
    moverTransform->ResetToDefaults();
    mover->AddComponentInternal(moverTransform);
    Animation* animation = static_cast<Animation*>(CreateObjectOfClass(Animation::kClassID));
    animation->SetClip(move);
    animation->SetPlayAutomatically(true);
    // "Pose" rides along so that the level keeps it.
    animation->SetClips({PPtr<AnimationClip>(move), PPtr<AnimationClip>(pose)});
    mover->AddComponentInternal(animation);
    mover->SetActiveFlagAsLoaded(true);

    GameObject* posed = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    posed->SetName("Posed");
    Transform* posedTransform = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID));
    posedTransform->ResetToDefaults();
    posed->AddComponentInternal(posedTransform);
    posed->SetActiveFlagAsLoaded(true);

    SerializedFileWriter file;
    bool written = true;
    int32_t localID = 1;
    for (Object* object : std::vector<Object*>{move, pose, mover, moverTransform, animation, posed, posedTransform})
        written = written && file.AddObject(*object, localID++);
    written = written && file.WriteToFile(path);
    DestroyGameObjectHierarchy(*mover);
    DestroyGameObjectHierarchy(*posed);
    DeleteObject(move);
    DeleteObject(pose);
    return written;
}

class AnimationSamplingPlayerGameTest : public animationplayertest::AnimationPlayerGameTest
{
};
} // namespace

TEST_F(AnimationSamplingPlayerGameTest, ClipsPoseTheLevelFrameByFrameAndSampleAnimationPosesAtItsTime)
{
    playertest::PlayerGame game = animationplayertest::AnimationGame("Animation Sampling");
    game.scripts = {"AnimationGames.AnimationSamplingDriver"};
    game.writeSecondLevel = &WriteSampledLevel;
    RunGame(game);
    ASSERT_TRUE(playertest::Contains(m_Log, "Anim game: done")) << m_Log;

    std::vector<std::pair<float, float>> poses;
    for (const std::string& line : playertest::LinesContaining(m_Log, "Anim pose: "))
    {
        float x = 0, y = 0;
        ASSERT_EQ(2, std::sscanf(line.c_str() + line.find("Anim pose: ") + 11, "%f %f", &x, &y)) << line;
        poses.push_back(std::make_pair(x, y));
    }
    ASSERT_GE(poses.size(), 15u) << m_Log;
    for (size_t i = 0; i < poses.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Both channels follow the one clip time: y through the Transform's field.
        EXPECT_GE(poses[i].first, 0.0f);
        EXPECT_LT(poses[i].first, 4.0f);
        EXPECT_NEAR(poses[i].first / 4.0f, poses[i].second, 1e-4f);
        if (i == 0)
            continue;
        // An eighth of a second a frame: half a unit further, round the loop.
        const float step = std::fmod(poses[i].first - poses[i - 1].first + 4.0f, 4.0f);
        EXPECT_NEAR(0.5f, step, 1e-3f) << poses[i - 1].first << " -> " << poses[i].first;
    }
    EXPECT_TRUE(playertest::Contains(m_Log, "Anim sampled: 0 2 0")) << m_Log;
}
