// Keyframe curves: evaluation inside the keys and beyond them by each wrap mode, stepped segments,
// keys that (nearly) share a time, the caches every edit must empty, adding and removing keys, and
// the wrap-mode codes scripts see.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Animation/AnimationTestSupport.h"

using namespace animationtest;

namespace
{
const float kInfinity = std::numeric_limits<float>::infinity();

// 0 at 0, 2 at 1, 4 at 2, flat at every key: 1 at 0.5 and 3 at 1.5, so a repeated time and a
// ping-ponged one land on different values.
AnimationCurve Rising()
{
    return CurveOf<float>({Key(0.0f, 0.0f), Key(1.0f, 2.0f), Key(2.0f, 4.0f)});
}

TEST(AnimationCurve, EvaluatesInsideTheKeysAndBeyondThemByTheWrapModes)
{
    struct Case
    {
        int32_t pre;
        int32_t post;
        float t;
        float expected;
    };
    const Case cases[] = {
        {kWrapModeClampForever, kWrapModeClampForever, 0.5f, 1.0f},
        {kWrapModeClampForever, kWrapModeClampForever, 1.5f, 3.0f},
        {kWrapModeClampForever, kWrapModeClampForever, 1.0f, 2.0f},
        {kWrapModeClampForever, kWrapModeClampForever, -3.0f, 0.0f},
        {kWrapModeClampForever, kWrapModeClampForever, 2.0f, 4.0f},
        {kWrapModeClampForever, kWrapModeClampForever, 9.0f, 4.0f},
        // The last key's time itself is wrapped by a loop: it gives the first key's value.
        {kWrapModeClampForever, kWrapModeLoop, 2.0f, 0.0f},
        {kWrapModeClampForever, kWrapModeLoop, 2.5f, 1.0f},
        {kWrapModeClampForever, kWrapModeLoop, 7.5f, 3.0f},
        {kWrapModeClampForever, kWrapModePingPong, 2.0f, 4.0f},
        {kWrapModeClampForever, kWrapModePingPong, 2.5f, 3.0f},
        {kWrapModeClampForever, kWrapModePingPong, 4.0f, 0.0f},
        {kWrapModeLoop, kWrapModeClampForever, -0.5f, 3.0f},
        {kWrapModeLoop, kWrapModeClampForever, -1.0f, 2.0f},
        {kWrapModePingPong, kWrapModeClampForever, -0.5f, 1.0f},
        {kWrapModePingPong, kWrapModeClampForever, -2.0f, 4.0f},
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve = Rising();
        curve.SetPreInfinity(c.pre);
        curve.SetPostInfinity(c.post);
        EXPECT_NEAR(c.expected, curve.Evaluate(c.t), 1e-5f) << "pre " << c.pre << " post " << c.post << " t " << c.t;
        // Asked again, the cached segment must give the same answer.
        EXPECT_NEAR(c.expected, curve.Evaluate(c.t), 1e-5f) << "cached: pre " << c.pre << " post " << c.post << " t "
                                                            << c.t;
    }
}

TEST(AnimationCurve, AnEmptyCurveGivesZeroAndOneKeyGivesItsValueWhateverTheWrapModes)
{
    const int32_t modes[] = {kWrapModeClampForever, kWrapModeLoop, kWrapModePingPong};
    for (int32_t mode : modes)
    {
        AnimationCurve empty;
        empty.SetPreInfinity(mode);
        empty.SetPostInfinity(mode);
        AnimationCurve single = CurveOf<float>({Key(1.0f, 7.0f, 3.0f, 3.0f)});
        single.SetPreInfinity(mode);
        single.SetPostInfinity(mode);
        for (float t : {-100.0f, 0.0f, 1.0f, 1.5f, 100.0f})
        {
            EXPECT_EQ(0.0f, empty.Evaluate(t)) << mode << " " << t;
            EXPECT_EQ(7.0f, single.Evaluate(t)) << mode << " " << t;
            EXPECT_EQ(7.0f, single.EvaluateClamp(t)) << mode << " " << t;
        }
    }
}

TEST(AnimationCurve, EvaluateClampHoldsTheEndValuesForEveryValueType)
{
    AnimationCurve floats = Rising();
    floats.SetPreInfinity(kWrapModeLoop);
    floats.SetPostInfinity(kWrapModeLoop);
    EXPECT_EQ(0.0f, floats.EvaluateClamp(-0.5f));
    EXPECT_NEAR(1.0f, floats.EvaluateClamp(0.5f), 1e-6f);
    EXPECT_EQ(4.0f, floats.EvaluateClamp(2.0f));
    EXPECT_EQ(4.0f, floats.EvaluateClamp(2.5f));

    AnimationCurveVec3 positions =
        CurveOf<Vector3f>({Key(0.0f, Vector3f(0, 0, 0)), Key(2.0f, Vector3f(2, 4, -2))});
    EXPECT_EQ(Vector3f(0, 0, 0), positions.EvaluateClamp(-1.0f));
    const Vector3f middle = positions.EvaluateClamp(1.0f);
    EXPECT_NEAR(1.0f, middle.x, 1e-6f);
    EXPECT_NEAR(2.0f, middle.y, 1e-6f);
    EXPECT_NEAR(-1.0f, middle.z, 1e-6f);
    EXPECT_EQ(Vector3f(2, 4, -2), positions.EvaluateClamp(3.0f));

    // Component-wise and not normalised: halfway between two unit quaternions is shorter than 1.
    AnimationCurveQuat rotations =
        CurveOf<Quaternionf>({Key(0.0f, Quaternionf(0, 0, 0, 1)), Key(1.0f, Quaternionf(0, 1, 0, 0))});
    const Quaternionf half = rotations.EvaluateClamp(0.5f);
    EXPECT_NEAR(0.5f, half.y, 1e-6f);
    EXPECT_NEAR(0.5f, half.w, 1e-6f);
    EXPECT_EQ(Quaternionf(0, 1, 0, 0), rotations.EvaluateClamp(5.0f));
}

TEST(AnimationCurve, AnInfiniteSlopeHoldsTheLeftValueAcrossTheSegment)
{
    // Floats, through both caches and through the uncached ping-pong evaluation.
    AnimationCurve floats = CurveOf<float>({Key(0.0f, 1.0f, 0.0f, kInfinity), Key(1.0f, 5.0f)});
    EXPECT_EQ(1.0f, floats.Evaluate(0.5f));
    EXPECT_EQ(1.0f, floats.EvaluateClamp(0.99f));
    floats.SetPostInfinity(kWrapModePingPong);
    EXPECT_EQ(1.0f, floats.Evaluate(1.5f));
    AnimationCurve arriving = CurveOf<float>({Key(0.0f, 1.0f), Key(1.0f, 5.0f, kInfinity, 0.0f)});
    EXPECT_EQ(1.0f, arriving.Evaluate(0.5f));

    // Vectors: only the components whose slope is infinite hold.
    AnimationCurveVec3 positions = CurveOf<Vector3f>(
        {Key(0.0f, Vector3f(1, 1, 1), Vector3f(), Vector3f(0, kInfinity, 0)), Key(1.0f, Vector3f(3, 3, 3))});
    const Vector3f position = positions.EvaluateClamp(0.5f);
    EXPECT_NEAR(2.0f, position.x, 1e-6f);
    EXPECT_EQ(1.0f, position.y);
    EXPECT_NEAR(2.0f, position.z, 1e-6f);

    // Rotations: one infinite component holds all four.
    AnimationCurveQuat rotations = CurveOf<Quaternionf>({Key(0.0f, Quaternionf(0, 0, 0, 1)),
                                                         Key(1.0f, Quaternionf(0, 1, 0, 0), Quaternionf(0, 0, kInfinity, 0),
                                                             Quaternionf())});
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), rotations.EvaluateClamp(0.5f));
}

TEST(AnimationCurve, KeysCloserThanATenThousandthOfASecondAreJoinedOverThatSpan)
{
    // 0 to 1 over 0.00005 s with flat slopes: the segment is built over 0.0001 s, so halfway
    // through the real span is a quarter of the built one: 3u^2 - 2u^3 at u = 0.25.
    AnimationCurve curve = CurveOf<float>({Key(0.0f, 0.0f), Key(0.00005f, 1.0f)});
    EXPECT_NEAR(0.15625f, curve.Evaluate(0.000025f), 1e-4f);
    EXPECT_NEAR(0.15625f, curve.EvaluateClamp(0.000025f), 1e-4f);

    // Keys of one time give a finite value, never a division by the zero span.
    AnimationCurve shared = CurveOf<float>({Key(1.0f, 3.0f), Key(1.0f, 5.0f)});
    EXPECT_TRUE(std::isfinite(shared.Evaluate(1.0f)));
    EXPECT_TRUE(std::isfinite(shared.EvaluateClamp(1.0f)));
}

TEST(AnimationCurve, RepeatAndPingPongOverKeysOfOneTimeGiveTheFirstKeysValue)
{
    const int32_t modes[] = {kWrapModeLoop, kWrapModePingPong};
    for (int32_t mode : modes)
    {
        AnimationCurve curve = CurveOf<float>({Key(1.0f, 3.0f), Key(1.0f, 5.0f)});
        curve.SetPreInfinity(mode);
        curve.SetPostInfinity(mode);
        EXPECT_EQ(3.0f, curve.Evaluate(0.0f)) << mode;
        EXPECT_EQ(3.0f, curve.Evaluate(2.0f)) << mode;
        EXPECT_EQ(3.0f, curve.EvaluateWithoutCache(2.0f)) << mode;
    }
}

TEST(AnimationCurve, AWrappedTimeARoundingStepBeforeTheFirstKeyStaysInsideTheKeys)
{
    // With keys at 0.1 and 0.7 these times wrap to 0.09999999 and less: the search finds no key at
    // or before them, and the evaluation must still use the first segment (the sanitizer build
    // catches any read before the keys).
    struct Case
    {
        int32_t post;
        float t;
    };
    const Case cases[] = {{kWrapModeLoop, 1.89999986f}, {kWrapModeLoop, 7.29999924f}, {kWrapModePingPong, 3.69999957f},
                          {kWrapModePingPong, 14.499999f}};
    for (const Case& c : cases)
    {
        AnimationCurve curve = CurveOf<float>({Key(0.1f, 5.0f), Key(0.7f, 9.0f)});
        curve.SetPostInfinity(c.post);
        EXPECT_NEAR(5.0f, curve.Evaluate(c.t), 1e-3f) << c.post << " " << c.t;
    }
}

TEST(AnimationCurve, KeysGivenOutOfOrderAreEvaluatedWithoutLeavingTheKeys)
{
    AnimationCurve curve = CurveOf<float>({Key(2.0f, 1.0f), Key(0.0f, 2.0f), Key(1.0f, 3.0f), Key(-1.0f, 4.0f)});
    for (float t : {-2.0f, -0.5f, 0.5f, 1.5f, 3.0f})
    {
        curve.Evaluate(t);
        curve.EvaluateClamp(t);
        curve.EvaluateWithoutCache(t);
    }
    curve.Sort();
    EXPECT_EQ((std::pair<float, float>(-1.0f, 2.0f)), curve.GetRange());
    EXPECT_EQ(4.0f, curve.Evaluate(-1.0f));
}

TEST(AnimationCurve, EveryEditAndEveryWrapModeChangeEmptiesBothCaches)
{
    struct Edit
    {
        const char* name;
        void (*apply)(AnimationCurve& curve);
        float t;
        float expected;
    };
    // Each edit changes the value at t; a curve still answering from its cache would not see it.
    const Edit edits[] = {
        {"add a key", [](AnimationCurve& curve) { curve.AddKey(Key(0.5f, 10.0f)); }, 0.5f, 10.0f},
        // Without the key at 1, 0.5 lies a quarter into the flat segment from 0 to 4.
        {"remove a key", [](AnimationCurve& curve) { curve.RemoveKeys(1, 2); }, 0.5f, 0.625f},
        {"assign keys",
         [](AnimationCurve& curve) {
             const Keyframe keys[] = {Key(0.0f, 6.0f), Key(2.0f, 6.0f)};
             curve.Assign(keys, keys + 2);
         },
         0.5f, 6.0f},
        {"loop after", [](AnimationCurve& curve) { curve.SetPostInfinity(kWrapModeLoop); }, 2.5f, 1.0f},
        {"ping-pong before", [](AnimationCurve& curve) { curve.SetPreInfinity(kWrapModePingPong); }, -0.5f, 1.0f},
    };
    for (const Edit& edit : edits)
    {
        AnimationCurve curve = Rising();
        curve.Evaluate(edit.t);
        curve.EvaluateClamp(edit.t);
        edit.apply(curve);
        EXPECT_NEAR(edit.expected, curve.Evaluate(edit.t), 1e-5f) << edit.name;
        if (edit.t >= 0.0f && edit.t <= 2.0f)
        {
            EXPECT_NEAR(edit.expected, curve.EvaluateClamp(edit.t), 1e-5f) << edit.name;
        }
    }
}

TEST(AnimationCurve, ClampBeforeTheFirstKeyServesTheFirstValueFarBackAndRefillsBeyond)
{
    AnimationCurve curve = Rising();
    for (float t : {-5.0f, -1004.0f, -0.001f, -5000.0f, -5999.0f, -7000.0f})
        EXPECT_EQ(0.0f, curve.Evaluate(t)) << t;
    EXPECT_NEAR(1.0f, curve.Evaluate(0.5f), 1e-6f);
}

TEST(AnimationCurve, AddKeyInsertsInTimeOrderAndRefusesATimeAlreadyTaken)
{
    struct Case
    {
        float time;
        int index;
        int countAfter;
    };
    // Added one after another to a curve with keys at 1 and 3.
    const Case cases[] = {
        {1.0f, -1, 2}, {2.0f, 1, 3}, {4.0f, 3, 4}, {0.0f, 0, 5}, {3.0f, -1, 5}, {2.5f, 3, 6},
    };
    AnimationCurve curve = CurveOf<float>({Key(1.0f, 10.0f), Key(3.0f, 30.0f)});
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.index, curve.AddKey(Key(c.time, 99.0f))) << c.time;
        EXPECT_EQ(c.countAfter, curve.GetKeyCount()) << c.time;
    }
    // The refused keys left the existing values alone.
    EXPECT_EQ(10.0f, curve.GetKey(1).value);
    EXPECT_EQ(30.0f, curve.GetKey(4).value);
    for (int i = 1; i < curve.GetKeyCount(); ++i)
        EXPECT_LT(curve.GetKey(i - 1).time, curve.GetKey(i).time);

    AnimationCurve empty;
    EXPECT_EQ(0, empty.AddKey(Key(5.0f, 1.0f)));
}

TEST(AnimationCurve, RemoveKeysClosesTheGapAndIgnoresIndicesOutsideTheKeys)
{
    AnimationCurve curve = CurveOf<float>({Key(0.0f, 0.0f), Key(1.0f, 1.0f), Key(2.0f, 2.0f), Key(3.0f, 3.0f)});
    curve.RemoveKeys(1, 3);
    ASSERT_EQ(2, curve.GetKeyCount());
    EXPECT_EQ(3.0f, curve.GetKey(1).time);
    curve.RemoveKeys(-4, 1);
    ASSERT_EQ(1, curve.GetKeyCount());
    EXPECT_EQ(3.0f, curve.GetKey(0).time);
    curve.RemoveKeys(5, 9);
    curve.RemoveKeys(0, 0);
    EXPECT_EQ(1, curve.GetKeyCount());
}

TEST(AnimationCurve, GetRangeSpansTheKeysAndIsInvertedWithoutThem)
{
    EXPECT_EQ((std::pair<float, float>(kInfinity, -kInfinity)), AnimationCurve().GetRange());
    EXPECT_EQ((std::pair<float, float>(0.0f, 2.0f)), Rising().GetRange());
}

TEST(AnimationCurve, WrapModesAreStoredAsTheCurvesCodesAndReadBackAsScriptModes)
{
    struct Case
    {
        int32_t set;
        WrapMode readBack;
    };
    const Case cases[] = {
        {kWrapModeDefault, kWrapModeClampForever}, {kWrapModeOnce, kWrapModeClampForever},
        {kWrapModeLoop, kWrapModeLoop},            {kWrapModePingPong, kWrapModePingPong},
        {kWrapModeClampForever, kWrapModeClampForever}, {3, kWrapModeClampForever},
        {-1, kWrapModeClampForever},
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        curve.SetPreInfinity(c.set);
        curve.SetPostInfinity(c.set);
        EXPECT_EQ(c.readBack, curve.GetPreInfinity()) << c.set;
        EXPECT_EQ(c.readBack, curve.GetPostInfinity()) << c.set;
    }
    EXPECT_EQ(kCurveWrapRepeat, WrapModeToCurveWrapMode(kWrapModeLoop));
    EXPECT_EQ(kCurveWrapPingPong, WrapModeToCurveWrapMode(kWrapModePingPong));
    EXPECT_EQ(kCurveWrapClamp, WrapModeToCurveWrapMode(kWrapModeOnce));
    EXPECT_EQ(kWrapModeClampForever, CurveWrapModeToWrapMode(7));

    // A new curve clamps on both sides.
    AnimationCurve fresh;
    EXPECT_EQ(kWrapModeClampForever, fresh.GetPreInfinity());
    EXPECT_EQ(kWrapModeClampForever, fresh.GetPostInfinity());
}

TEST(AnimationCurve, WrapTimeFoldsOnlyTimesOutsideTheKeys)
{
    AnimationCurve curve = Rising();
    EXPECT_EQ(0.0f, curve.WrapTime(-1.0f));
    EXPECT_EQ(2.0f, curve.WrapTime(3.0f));
    curve.SetPreInfinity(kWrapModePingPong);
    curve.SetPostInfinity(kWrapModeLoop);
    EXPECT_FLOAT_EQ(0.5f, curve.WrapTime(-0.5f));
    EXPECT_FLOAT_EQ(0.5f, curve.WrapTime(2.5f));
    // The last key's time is inside: WrapTime leaves it (Evaluate's loop is what wraps it).
    EXPECT_EQ(2.0f, curve.WrapTime(2.0f));
    EXPECT_EQ(1.25f, curve.WrapTime(1.25f));
}

TEST(AnimationCurve, FindIndexForSamplingGivesTheSegmentFromAnyHint)
{
    AnimationCurve curve;
    for (int i = 0; i < 10; ++i)
        curve.AddKey(Key(static_cast<float>(i), 0.0f));
    struct Case
    {
        int hint;
        float t;
        int lhs;
        int rhs;
    };
    const Case cases[] = {
        {0, 0.5f, 0, 1}, {0, 2.5f, 2, 3}, {0, 7.5f, 7, 8}, {8, 7.5f, 7, 8}, {9, 1.5f, 1, 2},
        {4, 4.0f, 4, 5}, {0, 9.0f, 9, 9}, {5, 20.0f, 9, 9}, {5, -1.0f, 0, 1}, {42, 3.5f, 3, 4},
    };
    for (const Case& c : cases)
    {
        AnimationCurve::Cache hint;
        hint.index = c.hint;
        int lhs = -5;
        int rhs = -5;
        curve.FindIndexForSampling(hint, c.t, lhs, rhs);
        EXPECT_EQ(c.lhs, lhs) << c.hint << " " << c.t;
        EXPECT_EQ(c.rhs, rhs) << c.hint << " " << c.t;
    }
}
} // namespace
