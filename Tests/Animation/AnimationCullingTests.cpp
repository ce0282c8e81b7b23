// Visibility culling: an Animation that animates only while visible follows its renderers'
// visibility in real cameras' frames, and a renderer serves one such animation at most.

#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Tests/Animation/AnimationSceneTestSupport.h"

using namespace animationscenetest;

namespace
{
const char* const kConflictMessage = "Multiple visibility culling animations in the same hierarchy, animation "
                                     "culling for animation component in Inner will be turned off.";

// A clip that moves its game object along x by one unit a second, from 0 at time 0.
AnimationClip* AddSlide(AnimationClip& clip)
{
    Vector3Curve slide;
    KeyframeVec3 first(0.0f, Vector3f(0, 0, 0)), last(1.0f, Vector3f(1, 0, 0));
    first.outSlope = last.inSlope = Vector3f(1, 0, 0);
    slide.curve.AddKey(first);
    slide.curve.AddKey(last);
    clip.GetPositionCurves().push_back(slide);
    clip.ClipWasModified();
    return &clip;
}
} // namespace

TEST_F(AnimationSceneTest, ASecondAnimationOverAWatchedRendererTurnsItsCullingOff)
{
    GameObject& outer = MakeNode("Outer");
    GameObject& inner = MakeNode("Inner", outer.QueryComponent<Transform>());
    cameratest::TestRenderer& renderer = AddRenderer(inner);
    Animation& first = AddAnimation(outer, {AddSlide(*MakeClip("A"))});
    Animation& second = AddAnimation(inner, {AddSlide(*MakeClip("B"))});
    first.SetAnimateOnlyIfVisible(true);
    second.SetAnimateOnlyIfVisible(true);
    first.BuildAnimationStates();
    EXPECT_EQ(&first, renderer.GetCullingAnimation());
    second.BuildAnimationStates();
    EXPECT_FALSE(second.GetAnimateOnlyIfVisible());
    EXPECT_TRUE(second.GetCullingRenderers().empty());
    EXPECT_EQ(1, m_Log.CountOf(kConflictMessage));
    EXPECT_TRUE(first.GetAnimateOnlyIfVisible());
    EXPECT_EQ(&first, renderer.GetCullingAnimation());
    // The second keeps updating while nothing is visible.
    second.Play("B", Animation::kReplaceAll);
    EXPECT_TRUE(second.GetManagerNode().IsInList());

    // A destroyed renderer leaves the watch list.
    DestroyObjectImmediate(&renderer);
    EXPECT_TRUE(first.GetCullingRenderers().empty());
}

TEST_F(AnimationSceneTest, CullingWithoutARendererNeverLists)
{
    GameObject& node = MakeNode("Bare");
    Animation& animation = AddAnimation(node, {AddSlide(*MakeClip("A"))});
    animation.SetAnimateOnlyIfVisible(true);
    animation.Play("A", Animation::kReplaceAll);
    EXPECT_FALSE(animation.IsVisible());
    EXPECT_FALSE(animation.GetManagerNode().IsInList());
    RunFrame();
    EXPECT_EQ(Vector3f(0, 0, 0), node.QueryComponent<Transform>()->GetLocalPosition());
    EXPECT_EQ(0, animation.GetSampleCount());
}

TEST_F(AnimationSceneTest, ACameraTurnedAwayStopsTheAnimationAndTurnedBackPosesItInThatFrame)
{
    Camera& camera = MakeCamera("Eye");
    GameObject& holder = MakeNode("Holder");
    holder.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
    GameObject& cube = MakeNode("Cube", holder.QueryComponent<Transform>());
    cameratest::TestRenderer& renderer = AddRenderer(cube);
    AnimationClip* clip = MakeClip("Slide");
    Vector3Curve slide;
    slide.path = "Cube";
    KeyframeVec3 first(0.0f, Vector3f(0, 0, 0)), last(1.0f, Vector3f(1, 0, 0));
    first.outSlope = last.inSlope = Vector3f(1, 0, 0);
    slide.curve.AddKey(first);
    slide.curve.AddKey(last);
    clip->GetPositionCurves().push_back(slide);
    clip->ClipWasModified();
    Animation& animation = AddAnimation(holder, {clip});
    animation.SetAnimateOnlyIfVisible(true);
    animation.Play("Slide", Animation::kReplaceAll);
    Transform& cubeTransform = *cube.QueryComponent<Transform>();

    RunFrame(0.1);
    RunFrame(0.1);
    ASSERT_TRUE(animation.IsVisible());
    const float seen = cubeTransform.GetLocalPosition().x;
    EXPECT_GT(seen, 0.0f);

    // Turned away: the renderer is released two frames later, and from then on nothing moves.
    camera.QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f));
    for (int i = 0; i < 3; ++i)
        RunFrame(0.1);
    EXPECT_FALSE(animation.IsVisible());
    EXPECT_FALSE(animation.GetManagerNode().IsInList());
    const float hidden = cubeTransform.GetLocalPosition().x;
    const int samples = animation.GetSampleCount();
    RunFrame(0.1);
    RunFrame(0.1);
    EXPECT_EQ(hidden, cubeTransform.GetLocalPosition().x);
    EXPECT_EQ(samples, animation.GetSampleCount());

    // Turned back: posed during that frame's culling, at the frame's time.
    camera.QueryComponent<Transform>()->SetRotation(Quaternionf::identity());
    RunFrame(0.1);
    EXPECT_TRUE(animation.IsVisible());
    EXPECT_TRUE(animation.GetManagerNode().IsInList());
    EXPECT_EQ(samples + 1, animation.GetSampleCount());
    const AnimationState* state = animation.GetState("Slide");
    EXPECT_NEAR(state->GetWrappedTime(), cubeTransform.GetLocalPosition().x, 1e-4f);
    EXPECT_NE(hidden, cubeTransform.GetLocalPosition().x);
    // And that frame drew the new pose: the renderer's visible slot was filled before the pose.
    Matrix4x4f drawn;
    renderer.GetWorldMatrix(drawn);
    EXPECT_NEAR(cubeTransform.GetPosition().x, drawn.GetPosition().x, 1e-4f);
}
