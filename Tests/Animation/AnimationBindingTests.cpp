// Curve binding: which targets curves bind to, how bindings are shared between clips and states,
// what a state's mixing set leaves out, and what hostile paths, attributes and class IDs bind to
// (nothing).

#include <gtest/gtest.h>

#include <string>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/Animation/Playback/AnimationBinding.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Animation/AnimationSceneTestSupport.h"

using namespace animationscenetest;

namespace
{
// The key holds pointers to the caller's strings, not copies made here, so it is used up inside
// this call while both references are alive. Callers may therefore pass temporaries such as string
// literals. The result comes back by value and the tests read its kind, target, targetObject and
// propertyID.
BoundCurve Bind(Transform& root, const std::string& path, int32_t classID, const std::string& attribute)
{
    BindingKey key;
    key.path = &path;
    key.classID = classID;
    key.attribute = &attribute;
    BoundCurve bound;
    BindCurveTarget(key, root, bound);
    return bound;
}
} // namespace

// Walk brings one curve and Wave four, but both animate the position of Arm, so five curves give
// four bindings. The expected order is 0 the shared position, 1 the root's scale, 2 the single
// position axis and 3 m_Speed.
TEST_F(AnimationSceneTest, TwoClipsOnOneTargetShareABindingAndEachStatePointsAtItsOwnCurve)
{
    GameObject& root = MakeNode("Root");
    GameObject& arm = MakeNode("Arm", root.QueryComponent<Transform>());
    AnimatedFields& fields = AddFields(root);
    AnimationClip* walk = MakeClip("Walk");
    AnimationClip* wave = MakeClip("Wave");
    AddConstantPosition(*walk, "Arm", Vector3f(1, 2, 3));
    AddConstantPosition(*wave, "Arm", Vector3f(4, 5, 6));
    // One key only: bound (and the Transform marked) but never written.
    Vector3Curve single;
    // An empty path names the Transform that carries the Animation, here Root.
    single.path = "";
    single.curve.AddKey(KeyframeVec3(0.0f, Vector3f(9, 9, 9)));
    wave->GetScaleCurves().push_back(single);
    // One axis of a channel goes through the Transform's fields.
    AddFloatCurve(*wave, "Arm", ClassID::Transform, "m_LocalPosition.x", 7, 7);
    AddFloatCurve(*wave, "", AnimatedFields::kClassID, "m_Speed", 0, 1);
    Animation& animation = AddAnimation(root, {walk, wave});
    // Walk alone is played, yet the bindings checked below also cover the curves of Wave: they are
    // built for the states together, not just for the playing one.
    animation.Play("Walk", Animation::kReplaceAll);
    animation.Sample();

    const std::vector<BoundCurve>& bound = animation.GetBoundCurves();
    ASSERT_EQ(4u, bound.size());
    AnimationState* walkState = animation.GetState("Walk");
    AnimationState* waveState = animation.GetState("Wave");
    // Slot 0 is the same binding for both states, while the pointer each state keeps there leads
    // to the curve in its own clip. A mix-up of slots or clips would show as a wrong address.
    EXPECT_EQ(&walk->GetPositionCurves()[0].curve, walkState->GetCurves()[0]);
    EXPECT_EQ(&wave->GetPositionCurves()[0].curve, waveState->GetCurves()[0]);
    EXPECT_EQ(kBindLocalScale, bound[1].kind);
    EXPECT_EQ(nullptr, waveState->GetCurves()[1]) << "a curve of one key is never written";
    EXPECT_EQ(kBindFloat, bound[2].kind);
    EXPECT_EQ(&fields, bound[3].targetObject);
    // The scale bit is set although no scale is written, because the mask follows what is bound
    // and not what a sample changes.
    EXPECT_EQ(kPositionChanged | kScaleChanged, animation.GetTransformChangeMask());
    // The root is marked by its one-key scale curve: it alone is the topmost animated Transform.
    ASSERT_EQ(1u, animation.GetAffectedTransforms().size());
    EXPECT_EQ(root.QueryComponent<Transform>(), animation.GetAffectedTransforms()[0]);
    // Arm takes Walk's value since Wave is not playing, and the root's scale stays at 1 instead of
    // the 9 in the one-key curve.
    EXPECT_EQ(Vector3f(1, 2, 3), arm.QueryComponent<Transform>()->GetLocalPosition());
    EXPECT_EQ(Vector3f(1, 1, 1), root.QueryComponent<Transform>()->GetLocalScale());
}

TEST_F(AnimationSceneTest, MaterialAttributesBindByTheirSuffix)
{
    GameObject& root = MakeNode("Root");
    cameratest::TestRenderer& renderer = AddRenderer(root);
    (void)renderer;
    Transform& transform = *root.QueryComponent<Transform>();
    struct Case
    {
        const char* attribute;
        uint32_t kind;
        int component;
        // Null marks a row that must stay unbound; such a row is checked for its kind alone.
        const char* property;
    } cases[] = {
        {"_Color.r", kBindMaterialVectorComponent, 0, "_Color"},
        {"_Color.g", kBindMaterialVectorComponent, 1, "_Color"},
        {"[0]._Color.a", kBindMaterialVectorComponent, 3, "_Color"},
        {"_MainTex.rotation", kBindTextureRotation, 0, "_MainTex"},
        {"_MainTex.scale.x", kBindTextureScaleOffset, 0, "_MainTex"},
        {"_MainTex.offset.y", kBindTextureScaleOffset, 3, "_MainTex"},
        {"_Shininess", kBindMaterialFloat, 0, "_Shininess"},
        {"_Color.q", kBindUnbound, 0, nullptr},
        {"[1", kBindUnbound, 0, nullptr},
        {"[1]", kBindUnbound, 0, nullptr},
        {"[99]._Color.r", kBindUnbound, 0, nullptr},
        {"[-1]._Color.r", kBindUnbound, 0, nullptr},
        {"[x]._Color.r", kBindUnbound, 0, nullptr},
        {"_Color.", kBindUnbound, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        // The kind field also carries the component number, so it has to be taken apart with
        // BoundCurveKindOf and BoundCurveComponentOf before comparing. A direct comparison would
        // fail for a component other than 0.
        const BoundCurve bound = Bind(transform, "", ClassID::Material, c.attribute);
        EXPECT_EQ(c.kind, BoundCurveKindOf(bound.kind));
        if (c.property == nullptr)
            continue;
        EXPECT_EQ(c.component, BoundCurveComponentOf(bound.kind));
        EXPECT_EQ(FastPropertyName(c.property).index, bound.propertyID);
        EXPECT_EQ(&renderer, bound.targetObject);
    }
}

// Binding starts at Child, so everything above it is out of reach. The rows cover paths that
// climb, are malformed or lead nowhere, then attributes that are no bindable field, then class IDs
// that are abstract, absent from the object or unknown.
TEST_F(AnimationSceneTest, HostilePathsAttributesAndClassesBindNothing)
{
    GameObject& root = MakeNode("Root");
    GameObject& child = MakeNode("Child", root.QueryComponent<Transform>());
    AddFields(child);
    // The parent carries the same component on purpose: if ".." or "/Root" did climb out of Child,
    // it would find a field to bind and the check would fail, instead of passing because nothing
    // was there.
    AddFields(root);
    Transform& childTransform = *child.QueryComponent<Transform>();
    struct Case
    {
        const char* path;
        int32_t classID;
        const char* attribute;
    } cases[] = {
        {"..", AnimatedFields::kClassID, "m_Speed"},
        {"/Root", AnimatedFields::kClassID, "m_Speed"},
        {"a//b", AnimatedFields::kClassID, "m_Speed"},
        {"/", ClassID::Transform, "m_LocalPosition"},
        {"Nobody", ClassID::Transform, "m_LocalPosition"},
        {"", AnimatedFields::kClassID, "m_Count"},
        {"", AnimatedFields::kClassID, "m_Text"},
        {"", AnimatedFields::kClassID, "m_Offset"},
        {"", AnimatedFields::kClassID, "m_Speed.x"},
        {"", AnimatedFields::kClassID, "m_Missing"},
        {"", AnimatedFields::kClassID, ""},
        {"", ClassID::GameObject, "m_Speed"},
        {"", ClassID::Object, "m_Speed"},
        {"", AnimationClip::kClassID, "m_SampleRate"},
        {"", 123456, "m_Speed"},
        {"", -5, "m_Speed"},
        {"", ClassID::MonoBehaviour, "m_Speed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.classID) + " " + c.attribute);
        EXPECT_EQ(kBindUnbound, Bind(childTransform, c.path, c.classID, c.attribute).kind);
    }
    // What does bind lands inside its own object.
    const BoundCurve speed = Bind(childTransform, "", AnimatedFields::kClassID, "m_Speed");
    AnimatedFields& fields = *child.QueryComponent<AnimatedFields>();
    // The target is the address of the field itself inside Child's component, which also rules out
    // the parent's copy. Likewise m_Offset is refused as a whole in the table above, while its
    // single axis m_Offset.y binds to that one float.
    EXPECT_EQ(static_cast<void*>(&fields.speed), speed.target);
    EXPECT_EQ(kBindBool, Bind(childTransform, "", AnimatedFields::kClassID, "m_Flag").kind);
    EXPECT_EQ(static_cast<void*>(&fields.offset.y), Bind(childTransform, "", AnimatedFields::kClassID, "m_Offset.y").target);
}

// The set holds Upper with its children, so Upper and Hand are mixed and Leg is not.
TEST_F(AnimationSceneTest, AMixingSetLeavesTheTransformsOutsideItUnbound)
{
    GameObject& root = MakeNode("Root");
    GameObject& upper = MakeNode("Upper", root.QueryComponent<Transform>());
    GameObject& hand = MakeNode("Hand", upper.QueryComponent<Transform>());
    GameObject& leg = MakeNode("Leg", root.QueryComponent<Transform>());
    AnimationClip* wave = MakeClip("Wave");
    // The order of these paths fixes the binding slots read below: 0 is Upper, 1 is Hand and 2 is
    // Leg.
    for (const char* path : {"Upper", "Upper/Hand", "Leg"})
        AddConstantPosition(*wave, path, Vector3f(1, 1, 1));
    Animation& animation = AddAnimation(root, {wave});
    AnimationState* state = animation.GetState("Wave");
    state->AddMixingTransform(upper.QueryComponent<Transform>()->GetInstanceID(), true);
    EXPECT_TRUE(state->ShouldMixTransform(*hand.QueryComponent<Transform>()));
    EXPECT_FALSE(state->ShouldMixTransform(*leg.QueryComponent<Transform>()));
    animation.Play("Wave", Animation::kReplaceAll);
    animation.Sample();
    // Leg keeps its slot in the shared list; what the mixing set removes is this state's curve
    // pointer for that slot. Sampling therefore leaves Leg at the origin instead of moving it to
    // (1, 1, 1).
    ASSERT_EQ(3u, animation.GetBoundCurves().size());
    EXPECT_NE(nullptr, state->GetCurves()[0]);
    EXPECT_NE(nullptr, state->GetCurves()[1]);
    EXPECT_EQ(nullptr, state->GetCurves()[2]);
    EXPECT_EQ(Vector3f(0, 0, 0), leg.QueryComponent<Transform>()->GetLocalPosition());

    // A non-recursive entry takes only its own Transform; an entry of no Transform takes nothing.
    AnimationState probe;
    probe.AddMixingTransform(0, true);
    probe.AddMixingTransform(upper.QueryComponent<Transform>()->GetInstanceID(), false);
    EXPECT_TRUE(probe.ShouldMixTransform(*upper.QueryComponent<Transform>()));
    EXPECT_FALSE(probe.ShouldMixTransform(*hand.QueryComponent<Transform>()));
}

// One curve names a child that does not exist, the other a field that cannot be bound. Unlike a
// curve left out by a mixing set, neither gets a slot in the bound list.
TEST_F(AnimationSceneTest, UnresolvableCurvesWriteNothingAndSendNoChange)
{
    GameObject& root = MakeNode("Root");
    AnimatedFields& fields = AddFields(root);
    AnimationClip* clip = MakeClip("Lost");
    AddConstantPosition(*clip, "Nobody", Vector3f(1, 1, 1));
    AddFloatCurve(*clip, "", AnimatedFields::kClassID, "m_Count", 0, 1);
    Animation& animation = AddAnimation(root, {clip});
    animation.Play("Lost", Animation::kReplaceAll);
    // Emptied right before sampling, so that a change recorded during the setup or by Play cannot
    // be taken for one sent by Sample.
    fields.transformChanges.clear();
    animation.Sample();
    EXPECT_TRUE(animation.GetBoundCurves().empty());
    EXPECT_TRUE(animation.GetAffectedTransforms().empty());
    EXPECT_TRUE(fields.transformChanges.empty());
    EXPECT_EQ(0, fields.count);
}

// Bindings point straight into components, so they must be gone as soon as one of those components
// is destroyed, not just at the next sample.
TEST_F(AnimationSceneTest, DestroyingABoundComponentEmptiesTheBindingsUntilTheNextSample)
{
    GameObject& root = MakeNode("Root");
    GameObject& prop = MakeNode("Prop", root.QueryComponent<Transform>());
    AnimatedFields& fields = AddFields(prop);
    AnimationClip* clip = MakeClip("Spin");
    // Both ends of the curve are 2, so the expected speed does not depend on the time sampled.
    AddFloatCurve(*clip, "Prop", AnimatedFields::kClassID, "m_Speed", 2, 2);
    AddConstantPosition(*clip, "", Vector3f(0, 1, 0));
    Animation& animation = AddAnimation(root, {clip});
    animation.Play("Spin", Animation::kReplaceAll);
    animation.Sample();
    EXPECT_EQ(2.0f, fields.speed);
    ASSERT_EQ(2u, animation.GetBoundCurves().size());

    // From here on fields dangles and must not be read again. The whole list is emptied, including
    // the binding of the root's position, which is still valid, and the dirty flag asks for a
    // rebuild.
    DestroyObjectImmediate(&fields);
    EXPECT_TRUE(animation.GetBoundCurves().empty());
    EXPECT_NE(0, animation.GetDirtyFlags() & AnimationState::kRebindDirty);
    // The rebuild resolves both curves anew: m_Speed no longer finds its component, so one binding
    // of the former two remains.
    animation.Sample();
    ASSERT_EQ(1u, animation.GetBoundCurves().size());
    EXPECT_EQ(kBindLocalPosition, animation.GetBoundCurves()[0].kind);
}

// Guards against a binding that stores a shortened property index, which would make the animation
// write to a different property.
TEST_F(AnimationSceneTest, AMaterialBindingKeepsTheWholePropertyIdentifier)
{
    // Built-in names carry their category in the top bits: the low 20 bits alone would name the
    // counted property with the same number.
    const FastPropertyName builtin(GetBuiltinVectorParamName(3));
    // The test means something only for a name with category bits; without them the two indices
    // below would be equal.
    ASSERT_TRUE(builtin.IsBuiltin());
    FastPropertyName counted;
    // The mask keeps the low 20 bits, giving the index that a shortened binding would end up with.
    counted.index = builtin.index & 0xFFFFF;
    GameObject& root = MakeNode("Root");
    cameratest::TestRenderer& renderer = AddRenderer(root);
    AnimationClip* clip = MakeClip("Glow");
    AddFloatCurve(*clip, "", ClassID::Material, std::string(builtin.GetName()) + ".x", 0.5f, 0.5f);
    Animation& animation = AddAnimation(root, {clip});
    animation.Play("Glow", Animation::kReplaceAll);
    animation.Sample();
    ASSERT_EQ(1u, animation.GetBoundCurves().size());
    EXPECT_EQ(builtin.index, animation.GetBoundCurves()[0].propertyID);
    Material* material = RendererMaterial(renderer);
    ASSERT_NE(nullptr, material);
    // The curve is a constant 0.5, so finding 0.5 under the counted name would mean that the
    // sampled value went to the wrong property.
    EXPECT_NE(0.5f, material->GetColor(counted).r);
}
