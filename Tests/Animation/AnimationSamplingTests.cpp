// Sampling and blending: what the component writes into transforms, fields and materials from
// its states' times and weights, by layer, with additive states on top; the order of the states;
// and GameObject.SampleAnimation, which poses a hierarchy from one clip.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/AnimationSampling.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Animation/AnimationSceneTestSupport.h"

using namespace animationscenetest;

namespace
{
// A state's share of the blend, its layer and its value on the x axis of "Bone" (and, when
// other is not 0, of "Other").
struct BlendedState
{
    int32_t layer;
    float weight;
    float bone;
    float other;
};

// Each call to Blend builds its own root, clips and component, so the cases of one test do not see
// each other's states, although the names repeat. The result is read from the two transforms, so
// it covers binding and writing as well as the weights.
class AnimationBlendTest : public AnimationSceneTest
{
protected:
    // Plays every state at its weight and samples; answers the positions of Bone and Other.
    std::pair<Vector3f, Vector3f> Blend(const std::vector<BlendedState>& states)
    {
        GameObject& root = MakeNode("Root");
        Transform* bone = MakeNode("Bone", root.QueryComponent<Transform>()).QueryComponent<Transform>();
        Transform* other = MakeNode("Other", root.QueryComponent<Transform>()).QueryComponent<Transform>();
        std::vector<AnimationClip*> clips;
        for (size_t i = 0; i < states.size(); ++i)
        {
            // Counting from 100 keeps the names at three digits for up to 900 states. States of
            // one layer are ordered by name, and text order then agrees with index order, which S9
            // and S10 would break.
            AnimationClip* clip = MakeClip(("S" + std::to_string(100 + i)).c_str());
            AddConstantPosition(*clip, "Bone", Vector3f(states[i].bone, 0, 0));
            // A 0 leaves the curve out altogether. That is not the same as a curve holding 0,
            // which would take part in the blend and pull Other towards 0.
            if (states[i].other != 0.0f)
                AddConstantPosition(*clip, "Other", Vector3f(states[i].other, 0, 0));
            clips.push_back(clip);
        }
        Animation& animation = AddAnimation(root, clips);
        for (size_t i = 0; i < states.size(); ++i)
        {
            AnimationState* state = animation.GetState("S" + std::to_string(100 + i));
            state->SetLayer(states[i].layer);
            state->SetEnabled(true);
            state->SetWeight(states[i].weight);
        }
        animation.Sample();
        return std::make_pair(bone->GetLocalPosition(), other->GetLocalPosition());
    }
};
} // namespace

TEST_F(AnimationBlendTest, LayersTakeTheShareTheirWeightsAskFor)
{
    struct Case
    {
        const char* name;
        std::vector<BlendedState> states;
        float bone;
        float other;
    } cases[] = {
        {"one state at 0.2 poses fully", {{0, 0.2f, 5, 0}}, 5, 0},
        {"layer 1 at 0.3 over layer 0 at 1", {{1, 0.3f, 10, 0}, {0, 1, 20, 0}}, 0.3f * 10 + 0.7f * 20, 0},
        {"layer 1 at 1 leaves layer 0 only the bindings it does not animate",
         {{1, 1, 10, 0}, {0, 1, 20, 7}},
         10,
         7},
        {"layer 1 above 1 likewise", {{1, 2.5f, 10, 0}, {0, 1, 20, 7}}, 10, 7},
        {"two at 0.2 over a lower layer at 1", {{1, 0.2f, 10, 0}, {1, 0.2f, 100, 0}, {0, 1, 1000, 0}}, 2 + 20 + 600, 0},
        {"a disabled state between the layers changes nothing",
         {{2, 0.5f, 10, 0}, {1, 0.0f, 999, 0}, {0, 1, 20, 0}},
         15,
         0},
    };
    // Blend enables every state it is given, so what keeps the middle state of the last case out
    // is its weight of 0: 0.5 x 10 + 0.5 x 20 = 15.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::pair<Vector3f, Vector3f> result = Blend(c.states);
        EXPECT_NEAR(c.bone, result.first.x, 1e-3f);
        EXPECT_NEAR(c.other, result.second.x, 1e-4f);
    }
}

TEST_F(AnimationBlendTest, ThirtyThreeCandidatesTakeTheGenericPassWithTheSameWeights)
{
    // 32 states on layer 0 (Bone 1..32, Other 100) under one on layer 1 at weight 1 that animates
    // Bone only: Bone is the top state's alone, Other the mean of the rest.
    std::vector<BlendedState> states;
    // The top state has no curve for Other. Bone's lower values average 16.5, so any share of
    // layer 0 leaking into Bone would pull it visibly below 1000.
    states.push_back({1, 1, 1000, 0});
    for (int i = 0; i < 32; ++i)
        states.push_back({0, 1, static_cast<float>(i + 1), 100});
    const std::pair<Vector3f, Vector3f> generic = Blend(states);
    EXPECT_NEAR(1000.0f, generic.first.x, 1e-3f);
    EXPECT_NEAR(100.0f, generic.second.x, 1e-3f);
    // The masked pass over 32 gives what the generic pass gives over the same shares.
    states.pop_back();
    // One state fewer brings the count to 32: the top one and 31 below. Their shares of Other grow
    // from 1/32 to 1/31, but as all of them hold 100 the expected value stays.
    const std::pair<Vector3f, Vector3f> masked = Blend(states);
    EXPECT_NEAR(1000.0f, masked.first.x, 1e-3f);
    EXPECT_NEAR(100.0f, masked.second.x, 1e-3f);
}

TEST_F(AnimationSceneTest, LayerWeightsOfStatesThatTakePart)
{
    AnimationState states[4];
    const int32_t layers[4] = {2, 1, 1, 0};
    const float weights[4] = {0.3f, 0.2f, 0.2f, 1.0f};
    AnimationState* list[4];
    for (int i = 0; i < 4; ++i)
    {
        states[i].SetLayer(layers[i]);
        states[i].SetWeight(weights[i]);
        list[i] = &states[i];
    }
    float result[4];
    const bool all[4] = {true, true, true, true};
    ComputeLayerWeights(list, all, 4, result);
    // 0.3 for layer 2; layer 1 shares 0.7 x 0.4; layer 0 the rest.
    EXPECT_NEAR(0.3f, result[0], 1e-6f);
    // 0.7 x 0.4 = 0.28, split evenly because both weights are 0.2. That leaves 0.7 - 0.28 = 0.42
    // for layer 0, so the four shares add up to 1.
    EXPECT_NEAR(0.14f, result[1], 1e-6f);
    EXPECT_NEAR(0.14f, result[2], 1e-6f);
    EXPECT_NEAR(0.42f, result[3], 1e-6f);
    // A state at 0.0001 alone is nothing.
    states[0].SetWeight(0.00005f);
    // The count stays at 4, but the other three are masked out, so nothing but the tiny weight is
    // left to share. Scaling it up to 1, as for other lone states, would pose the object from a
    // state that has all but faded out.
    const bool first[4] = {true, false, false, false};
    ComputeLayerWeights(list, first, 4, result);
    EXPECT_EQ(0.0f, result[0]);

    // A state alone gets everything, whatever its weight, unless that is next to nothing or it
    // takes no part.
    const struct
    {
        float weight;
        bool takesPart;
        float expected;
    } alone[] = {{0.4f, true, 1.0f}, {3.0f, true, 1.0f}, {1.0f, true, 1.0f}, {0.00005f, true, 0.0f},
                 {0.5f, false, 0.0f}, {-1.0f, true, 0.0f}};
    for (const auto& c : alone)
    {
        states[0].SetWeight(c.weight);
        // Starts at a value no share can have, so a call that wrote nothing would fail the cases
        // that expect 0 as well.
        float single = -1.0f;
        ComputeLayerWeights(list, &c.takesPart, 1, &single);
        EXPECT_EQ(c.expected, single) << c.weight << (c.takesPart ? "" : " (not taking part)");
    }
}

TEST_F(AnimationSceneTest, RotationsOnOppositeHemispheresAndBoolsBlendSafely)
{
    GameObject& root = MakeNode("Root");
    AnimatedFields& fields = AddFields(root);
    // q and -q stand for the same rotation, yet summed at 0.5 each they cancel to zero, which has
    // no direction to normalise. The blend has to flip one onto the other's side before adding.
    const Quaternionf q = NormalizeQuaternionSafe(Quaternionf(0.3f, 0.2f, 0.1f, 0.9f));
    AnimationClip* plus = MakeClip("Plus");
    AnimationClip* minus = MakeClip("Minus");
    AddConstantRotation(*plus, "", q);
    AddConstantRotation(*minus, "", -q);
    AddFloatCurve(*plus, "", AnimatedFields::kClassID, "m_Flag", 0, 0);
    AddFloatCurve(*minus, "", AnimatedFields::kClassID, "m_Flag", 0.001f, 0.001f);
    Animation& animation = AddAnimation(root, {plus, minus});
    for (const char* name : {"Plus", "Minus"})
    {
        animation.GetState(name)->SetEnabled(true);
        animation.GetState(name)->SetWeight(0.5f);
    }
    // Starts out true so that the false below proves a write: 0.5 x 0 + 0.5 x 0.001 = 0.0005.
    fields.flag = true;
    animation.Sample();
    const Quaternionf result = root.QueryComponent<Transform>()->GetLocalRotation();
    // For unit quaternions a dot product of 1 or -1 means the same rotation, and either sign is a
    // correct result.
    EXPECT_NEAR(1.0f, std::fabs(Dot(result, q)), 1e-5f);
    EXPECT_FALSE(fields.flag) << "0.0005 is not above 0.001";
}

TEST_F(AnimationSceneTest, AdditiveStatesMoveTransformsByTheirChangeFromTheFirstKey)
{
    GameObject& root = MakeNode("Root");
    AnimationClip* base = MakeClip("Base");
    AddConstantPosition(*base, "", Vector3f(1, 2, 3));
    AnimationClip* still = MakeClip("Still");
    // Holds one value throughout, so its change from the first key is zero and the 50s must not
    // show up in the result at any weight.
    AddConstantPosition(*still, "", Vector3f(50, 50, 50));
    AnimationClip* lift = MakeClip("Lift");
    Vector3Curve rise;
    rise.curve.AddKey(KeyframeVec3(0.0f, Vector3f(5, 5, 5)));
    rise.curve.AddKey(KeyframeVec3(1.0f, Vector3f(5, 9, 5)));
    lift->GetPositionCurves().push_back(rise);
    lift->ClipWasModified();
    Animation& animation = AddAnimation(root, {base, still, lift});
    animation.Play("Base", Animation::kReplaceAll);
    for (const char* name : {"Still", "Lift"})
    {
        AnimationState* state = animation.GetState(name);
        state->SetBlendMode(1);
        state->SetEnabled(true);
        // Above 1 on purpose: if it were not held to 1, the rise at the halfway point would be 4
        // rather than 2.
        state->SetWeight(2.0f);
    }
    Transform& transform = *root.QueryComponent<Transform>();
    animation.GetState("Lift")->SetTime(0.0f);
    animation.Sample();
    EXPECT_EQ(Vector3f(1, 2, 3), transform.GetLocalPosition()) << "additive states at their first key";
    // Halfway through the rise, at weight 2 (as at 1): up by 2.
    animation.GetState("Lift")->SetTime(0.5f);
    animation.Sample();
    // Base gives 2, Lift adds 7 - 5 = 2 and Still adds 0.
    EXPECT_NEAR(4.0f, transform.GetLocalPosition().y, 1e-4f);
    EXPECT_NEAR(1.0f, transform.GetLocalPosition().x, 1e-5f);
}

TEST_F(AnimationSceneTest, OneClipMovesTransformsFieldsAndMaterialsAndTellsTheTransforms)
{
    GameObject& root = MakeNode("Root");
    GameObject& cube = MakeNode("Cube", root.QueryComponent<Transform>());
    AnimatedFields& fields = AddFields(cube);
    cameratest::TestRenderer& renderer = AddRenderer(cube);
    AnimationClip* clip = MakeClip("Show");
    AddConstantPosition(*clip, "Cube", Vector3f(0, 2, 0));
    AddFloatCurve(*clip, "Cube", AnimatedFields::kClassID, "m_Speed", 0, 10);
    AddFloatCurve(*clip, "Cube", AnimatedFields::kClassID, "m_Flag", 0, 1);
    AddFloatCurve(*clip, "Cube", ClassID::Material, "_Color.r", 1, 0);
    AddFloatCurve(*clip, "Cube", ClassID::Material, "_Color.b", 0, 1);
    Animation& animation = AddAnimation(root, {clip});
    animation.SetAnimatePhysics(true);
    animation.Play("Show", Animation::kReplaceAll);
    fields.transformChanges.clear();
    // AwakeAfterLoad may have run while the scene was built, so the count is compared with this
    // starting value.
    const int refreshes = fields.refreshes;
    // A quarter of the way along straight curves: 10 x 0.25 = 2.5 for the speed, 1 - 0.25 = 0.75
    // for red, 0.25 for blue, and 0.25 for the flag, which is above the 0.001 needed for true.
    UpdateAt(animation, 0.25);

    EXPECT_EQ(Vector3f(0, 2, 0), cube.QueryComponent<Transform>()->GetLocalPosition());
    EXPECT_NEAR(2.5f, fields.speed, 1e-5f);
    EXPECT_TRUE(fields.flag);
    EXPECT_EQ(refreshes + 1, fields.refreshes) << "one refresh for the run of fields on one object";
    Material* material = RendererMaterial(renderer);
    ASSERT_NE(nullptr, material);
    EXPECT_NEAR(0.75f, material->GetColor(FastPropertyName("_Color")).r, 1e-5f);
    EXPECT_NEAR(0.25f, material->GetColor(FastPropertyName("_Color")).b, 1e-5f);
    EXPECT_EQ(std::vector<int>({kPositionChanged | kAnimatePhysicsChanged}), fields.transformChanges);
}

TEST_F(AnimationSceneTest, ALayerChangeReordersTheStatesAtTheNextSample)
{
    GameObject& root = MakeNode("Root");
    std::vector<AnimationClip*> clips;
    // Added in an order that is neither rising nor falling by name, so that the order expected
    // below has to come from sorting.
    for (const char* name : {"Alpha", "Gamma", "Beta"})
    {
        clips.push_back(MakeClip(name));
        AddConstantPosition(*clips.back(), "", Vector3f(1, 0, 0));
    }
    Animation& animation = AddAnimation(root, clips);
    animation.Play("Alpha", Animation::kReplaceAll);
    animation.Sample();
    auto order = [&]() {
        std::string names;
        for (int i = 0; i < animation.GetStateCount(); ++i)
            names += animation.GetStateAtIndex(i)->GetName() + " ";
        return names;
    };
    EXPECT_EQ("Gamma Beta Alpha ", order()) << "names descending within a layer";
    // An index taken before the next sample may stand for another state after it, since the sort
    // waits until then.
    animation.GetState("Alpha")->SetLayer(3);
    EXPECT_EQ("Gamma Beta Alpha ", order()) << "nothing moves before the sample";
    animation.Sample();
    EXPECT_EQ("Alpha Gamma Beta ", order());
}

TEST_F(AnimationSceneTest, SampleAnimationPosesAHierarchyFromOneClip)
{
    GameObject& root = MakeNode("Root");
    GameObject& cube = MakeNode("Cube", root.QueryComponent<Transform>());
    AnimatedFields& fields = AddFields(cube);
    cameratest::TestRenderer& renderer = AddRenderer(cube);
    AnimationClip* clip = MakeClip("Pose");
    clip->SetWrapMode(0);
    Vector3Curve move;
    move.path = "Cube";
    move.curve.AddKey(KeyframeVec3(0.0f, Vector3f(0, 0, 0)));
    move.curve.AddKey(KeyframeVec3(1.0f, Vector3f(4, 0, 0)));
    clip->GetPositionCurves().push_back(move);
    AddFloatCurve(*clip, "Cube", AnimatedFields::kClassID, "m_Speed", 0, 10);
    AddFloatCurve(*clip, "Cube", ClassID::Material, "_Color.g", 0, 1);
    // Names no child of Root, so it has nothing to write to. It has to be passed over without
    // stopping the other curves or touching the speed of Cube.
    AddFloatCurve(*clip, "..", AnimatedFields::kClassID, "m_Speed", 0, 99);
    clip->ClipWasModified();

    // Root has no Animation component; the clip is applied straight to the hierarchy, here at its
    // midpoint, where 0 to 4 gives 2 and 0 to 10 gives 5.
    SampleAnimationOnGameObject(root, *clip, 0.5f, clip->GetWrapMode());
    EXPECT_NEAR(2.0f, cube.QueryComponent<Transform>()->GetLocalPosition().x, 1e-5f);
    EXPECT_NEAR(2.0f, cube.QueryComponent<Transform>()->GetPosition().x, 1e-5f) << "the world pose follows";
    EXPECT_NEAR(5.0f, fields.speed, 1e-5f);
    Material* material = RendererMaterial(renderer);
    ASSERT_NE(nullptr, material);
    EXPECT_NEAR(0.5f, material->GetColor(FastPropertyName("_Color")).g, 1e-5f);

    // Past the end with wrap mode 0 the time is used as it is: the curves hold their last value.
    SampleAnimationOnGameObject(root, *clip, 3.0f, 0);
    EXPECT_NEAR(4.0f, cube.QueryComponent<Transform>()->GetLocalPosition().x, 1e-5f);
    EXPECT_NEAR(10.0f, fields.speed, 1e-5f);
}

TEST_F(AnimationSceneTest, AChangeHandlerThatDestroysAnAnimatedTransformEndsItsTurn)
{
    GameObject& root = MakeNode("Root");
    GameObject& first = MakeNode("First", root.QueryComponent<Transform>());
    GameObject& second = MakeNode("Second", root.QueryComponent<Transform>());
    AnimatedFields& firstFields = AddFields(first);
    AnimatedFields& secondFields = AddFields(second);
    AnimationClip* clip = MakeClip("Both");
    AddConstantPosition(*clip, "First", Vector3f(1, 0, 0));
    AddConstantPosition(*clip, "Second", Vector3f(2, 0, 0));
    AddFloatCurve(*clip, "First", AnimatedFields::kClassID, "m_Speed", 1, 1);
    Animation& animation = AddAnimation(root, {clip});
    animation.Play("Both", Animation::kReplaceAll);
    secondFields.transformChanges.clear();
    const int32_t secondID = second.GetInstanceID();
    // Runs inside Sample, while the component is still at work. It holds Second by ID, not by
    // pointer, because it may be called again in the second sample, when the object is gone and
    // the lookup gives null.
    firstFields.onTransformChanged = [&]() {
        if (GameObject* doomed = PPtr<GameObject>(secondID).ResolveChecked())
            DestroyObjectImmediate(doomed);
    };
    animation.Sample();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(secondID));
    // The field on First is still written, although the Transform bound for Second died during the
    // same sample.
    EXPECT_EQ(1.0f, firstFields.speed);
    EXPECT_TRUE(animation.GetBoundCurves().empty()) << "the destroyed Transform emptied the bindings";
    // The next sample binds what remains.
    animation.Sample();
    // These are First's position and First's m_Speed. The curve for "Second" is still in the clip
    // but finds no object, so it gets no binding.
    EXPECT_EQ(2u, animation.GetBoundCurves().size());
}
