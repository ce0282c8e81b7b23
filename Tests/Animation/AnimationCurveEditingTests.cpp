// Curve editing and the clip's curve conversions, on float, vector and rotation curves: automatic
// slopes, moving keys, segment search, keys made on a segment, frame-range cuts, loop frames,
// rotation continuity and merging one component; keys that share a time stay finite.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Animation/AnimationMath.h"
#include "Tests/Animation/AnimationTestSupport.h"

using namespace animationtest;

namespace
{
// A value whose components all differ, scaled by s.
template<class T>
T ValueOf(float s);
template<>
float ValueOf<float>(float s)
{
    return s;
}
template<>
Vector3f ValueOf<Vector3f>(float s)
{
    return Vector3f(s, 2.0f * s, -s);
}
template<>
Quaternionf ValueOf<Quaternionf>(float s)
{
    return Quaternionf(s, 2.0f * s, -s, 0.5f * s);
}

int ComponentCount(float)
{
    return 1;
}
int ComponentCount(const Vector3f&)
{
    return 3;
}
int ComponentCount(const Quaternionf&)
{
    return 4;
}
float ValueComponent(float v, int)
{
    return v;
}
float ValueComponent(const Vector3f& v, int c)
{
    return v[c];
}
float ValueComponent(const Quaternionf& v, int c)
{
    return v[c];
}

template<class T>
void ExpectNear(const T& expected, const T& actual, float tolerance, const char* what)
{
    for (int c = 0; c < ComponentCount(expected); ++c)
        EXPECT_NEAR(ValueComponent(expected, c), ValueComponent(actual, c), tolerance) << what << " component " << c;
}

template<class T>
void ExpectFiniteKey(const KeyframeTpl<T>& key)
{
    for (int c = 0; c < ComponentCount(key.value); ++c)
    {
        EXPECT_TRUE(std::isfinite(ValueComponent(key.value, c)));
        EXPECT_TRUE(std::isfinite(ValueComponent(key.inSlope, c)));
        EXPECT_TRUE(std::isfinite(ValueComponent(key.outSlope, c)));
    }
}

template<class T>
void ExpectSameKey(const KeyframeTpl<T>& expected, const KeyframeTpl<T>& actual, float timeOffset = 0.0f)
{
    EXPECT_FLOAT_EQ(expected.time - timeOffset, actual.time);
    ExpectNear(expected.value, actual.value, 0.0f, "value");
    ExpectNear(expected.inSlope, actual.inSlope, 0.0f, "in-slope");
    ExpectNear(expected.outSlope, actual.outSlope, 0.0f, "out-slope");
}

// Keys every 5 frames at 30 frames per second from frame 0 to 40, with values and slopes that
// differ per key.
template<class T>
AnimationCurveTpl<T> EveryFiveFrames()
{
    std::vector<KeyframeTpl<T>> keys;
    for (int frame = 0; frame <= 40; frame += 5)
    {
        const float s = static_cast<float>(frame);
        keys.push_back(Key(static_cast<float>(frame) / 30.0f, ValueOf<T>(s * 0.1f), ValueOf<T>(0.5f - s * 0.01f),
                           ValueOf<T>(0.5f - s * 0.01f)));
    }
    return CurveOf(keys);
}

template<class T>
class CurveEditing : public ::testing::Test
{
};
typedef ::testing::Types<float, Vector3f, Quaternionf> CurveValueTypes;
TYPED_TEST_SUITE(CurveEditing, CurveValueTypes);
} // namespace

TYPED_TEST(CurveEditing, SmoothingAnEndKeyOfTwoGivesTheChordAsBothSlopes)
{
    typedef TypeParam T;
    AnimationCurveTpl<T> curve = CurveOf<T>({Key(1.0f, ValueOf<T>(1.0f), ValueOf<T>(9.0f), ValueOf<T>(-9.0f)),
                                             Key(3.0f, ValueOf<T>(5.0f))});
    const T chord = ValueOf<T>(2.0f);
    curve.SmoothTangents(0, 0.7f);
    ExpectNear(chord, curve.GetKey(0).inSlope, 0.0f, "in-slope");
    ExpectNear(chord, curve.GetKey(0).outSlope, 0.0f, "out-slope");
    // A middle key mixes the chords by the weight: 1 takes the left one.
    curve.AddKey(Key(5.0f, ValueOf<T>(5.0f)));
    curve.SmoothTangents(1, 1.0f);
    ExpectNear(chord, curve.GetKey(1).outSlope, 0.0f, "left chord");
    curve.SmoothTangents(1, 0.0f);
    ExpectNear(ValueOf<T>(1.0f), curve.GetKey(1).outSlope, 0.0f, "average");
}

TYPED_TEST(CurveEditing, SegmentsAreFoundStrictlyInsideTheKeys)
{
    typedef TypeParam T;
    const AnimationCurveTpl<T> curve = EveryFiveFrames<T>();
    const float last = curve.GetKeys().back().time;
    EXPECT_EQ(-1, curve.FindSegmentIndex(0.0f));
    EXPECT_EQ(-1, curve.FindSegmentIndex(last));
    EXPECT_EQ(-1, curve.FindSegmentIndex(-1.0f));
    EXPECT_EQ(0, curve.FindSegmentIndex(0.01f));
    EXPECT_EQ(2, curve.FindSegmentIndex(11.0f / 30.0f));
    EXPECT_EQ(curve.GetKeyCount() - 2, curve.FindSegmentIndex(last - 0.01f));
    // With a hint, from either side, and outside the keys the end segments.
    for (int hint : {-1, 0, 1, 5, 7})
    {
        EXPECT_EQ(2, curve.FindSegmentIndexWithHint(11.0f / 30.0f, hint)) << hint;
        EXPECT_EQ(0, curve.FindSegmentIndexWithHint(-5.0f, hint)) << hint;
        EXPECT_EQ(curve.GetKeyCount() - 2, curve.FindSegmentIndexWithHint(last + 5.0f, hint)) << hint;
    }
}

TYPED_TEST(CurveEditing, KeysMadeOnASegmentLieOnTheCurve)
{
    typedef TypeParam T;
    // A linear segment: its slopes are the chord.
    const AnimationCurveTpl<T> linear = CurveOf<T>({Key(1.0f, ValueOf<T>(2.0f), ValueOf<T>(3.0f), ValueOf<T>(3.0f)),
                                                    Key(3.0f, ValueOf<T>(8.0f), ValueOf<T>(3.0f), ValueOf<T>(3.0f))});
    const KeyframeTpl<T> middle = linear.KeyAtTime(2.0f);
    EXPECT_FLOAT_EQ(2.0f, middle.time);
    ExpectNear(ValueOf<T>(5.0f), middle.value, 1e-5f, "value");
    ExpectNear(ValueOf<T>(3.0f), middle.inSlope, 1e-4f, "in-slope");
    ExpectNear(ValueOf<T>(3.0f), middle.outSlope, 1e-4f, "out-slope");

    // A curved segment: the key's value is what the curve evaluates there.
    const AnimationCurveTpl<T> curved = EveryFiveFrames<T>();
    const KeyframeTpl<T> onCurve = curved.KeyAtTime(0.4f);
    ExpectNear(curved.EvaluateClamp(0.4f), onCurve.value, 1e-4f, "curved value");

    // A segment shorter than the slope can be measured over: the fixed steep slope.
    const float tiny = 1e-7f;
    const AnimationCurveTpl<T> shortSegment = CurveOf<T>({Key(1.0f, ValueOf<T>(0.0f)), Key(1.0f + tiny, ValueOf<T>(1.0f))});
    const KeyframeTpl<T> steep = shortSegment.KeyAtTime(0, 1.0f + tiny * 0.5f);
    for (int c = 0; c < ComponentCount(steep.inSlope); ++c)
        EXPECT_EQ(5729578.0f, ValueComponent(steep.outSlope, c));
}

TYPED_TEST(CurveEditing, KeysThatShareATimeGiveFlatFiniteSlopes)
{
    typedef TypeParam T;
    // As loading or a script's key list may give them.
    AnimationCurveTpl<T> curve = CurveOf<T>({Key(1.0f, ValueOf<T>(1.0f)), Key(1.0f, ValueOf<T>(4.0f)),
                                             Key(2.0f, ValueOf<T>(4.0f)), Key(2.0f, ValueOf<T>(7.0f))});
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        curve.SmoothTangents(i, 0.0f);
    for (const KeyframeTpl<T>& key : curve.GetKeys())
        ExpectFiniteKey(key);
    ExpectNear(T(), curve.GetKey(0).outSlope, 0.0f, "first key");
    ExpectNear(T(), curve.GetKey(3).inSlope, 0.0f, "last key");

    const KeyframeTpl<T> onZeroSegment = curve.KeyAtTime(0, 1.0f);
    ExpectFiniteKey(onZeroSegment);
    ExpectNear(ValueOf<T>(1.0f), onZeroSegment.value, 0.0f, "left value");
    ExpectNear(T(), onZeroSegment.outSlope, 0.0f, "slope");
}

TYPED_TEST(CurveEditing, CuttingFramesTenToTwentyKeepsTheKeysBetweenFromTimeZero)
{
    typedef TypeParam T;
    const AnimationCurveTpl<T> source = EveryFiveFrames<T>();
    AnimationCurveTpl<T> cut = source;
    ASSERT_TRUE(cut.ClipToFrameRange(10, 20, 30.0f));
    ASSERT_EQ(3, cut.GetKeyCount());
    for (int i = 0; i < 3; ++i)
        ExpectSameKey(source.GetKey(2 + i), cut.GetKey(i), 10.0f / 30.0f);
    EXPECT_FLOAT_EQ(0.0f, cut.GetKey(0).time);
    EXPECT_FLOAT_EQ(10.0f / 30.0f, cut.GetKey(2).time);

    // Frames between keys get keys on the uncut curve, with its derivative; the keys between them
    // stay, so the cut curve keeps its shape.
    AnimationCurveTpl<T> between = source;
    ASSERT_TRUE(between.ClipToFrameRange(12, 23, 30.0f));
    ASSERT_EQ(4, between.GetKeyCount());
    const KeyframeTpl<T> expectedStart = source.KeyAtTime(12.0f / 30.0f);
    ExpectNear(expectedStart.value, between.GetKey(0).value, 1e-6f, "start value");
    ExpectNear(expectedStart.outSlope, between.GetKey(0).outSlope, 1e-4f, "start slope");
    ExpectSameKey(source.GetKey(3), between.GetKey(1), 12.0f / 30.0f);
    ExpectSameKey(source.GetKey(4), between.GetKey(2), 12.0f / 30.0f);
    EXPECT_NEAR(11.0f / 30.0f, between.GetKey(3).time, 1e-6f);
    for (int frame = 12; frame <= 23; ++frame)
    {
        const float t = static_cast<float>(frame) / 30.0f;
        ExpectNear(source.EvaluateClamp(t), between.EvaluateClamp(t - 12.0f / 30.0f), 1e-4f, "shape");
    }
}

TYPED_TEST(CurveEditing, CutsBeyondTheKeysShiftOrEmptyTheCurve)
{
    typedef TypeParam T;
    const AnimationCurveTpl<T> source = EveryFiveFrames<T>();
    // From before the first key: the first key stays and is shifted by the requested frame.
    AnimationCurveTpl<T> early = source;
    ASSERT_TRUE(early.ClipToFrameRange(-6, 10, 30.0f));
    ASSERT_EQ(3, early.GetKeyCount());
    EXPECT_FLOAT_EQ(6.0f / 30.0f, early.GetKey(0).time);
    ExpectNear(source.GetKey(0).value, early.GetKey(0).value, 0.0f, "first key");

    struct Case
    {
        const char* name;
        int first;
        int last;
    };
    const Case emptied[] = {{"after the keys", 50, 70}, {"before the keys", -20, -5}, {"one frame", 10, 10}};
    for (const Case& c : emptied)
    {
        SCOPED_TRACE(c.name);
        AnimationCurveTpl<T> curve = source;
        EXPECT_FALSE(curve.ClipToFrameRange(c.first, c.last, 30.0f));
        EXPECT_EQ(0, curve.GetKeyCount());
    }
    AnimationCurveTpl<T> single = CurveOf<T>({Key(0.5f, ValueOf<T>(1.0f))});
    EXPECT_FALSE(single.ClipToFrameRange(0, 30, 30.0f));
    EXPECT_EQ(0, single.GetKeyCount());
}

TYPED_TEST(CurveEditing, ALoopFrameCopiesTheFirstKeyAndSmoothsBothEnds)
{
    typedef TypeParam T;
    AnimationCurveTpl<T> curve = CurveOf<T>({Key(0.0f, ValueOf<T>(1.0f), ValueOf<T>(0.5f), ValueOf<T>(0.5f)),
                                             Key(1.0f, ValueOf<T>(3.0f))});
    curve.AddLoopFrame(31, 30.0f);
    ASSERT_EQ(3, curve.GetKeyCount());
    const KeyframeTpl<T>& loop = curve.GetKey(2);
    EXPECT_FLOAT_EQ(31.0f / 30.0f, loop.time);
    ExpectNear(ValueOf<T>(1.0f), loop.value, 0.0f, "loop value");
    // Smoothed as a loop: the last key's neighbours are key 1 and key 1 again.
    const T expected = (SafeDivide(ValueOf<T>(1.0f) - ValueOf<T>(3.0f), 1.0f / 30.0f) +
                        SafeDivide(ValueOf<T>(3.0f) - ValueOf<T>(1.0f), 1.0f - 31.0f / 30.0f)) *
                       0.5f;
    ExpectNear(expected, loop.outSlope, 1e-3f, "loop slope");
    // A key already on the loop frame is kept.
    curve.AddLoopFrame(31, 30.0f);
    EXPECT_EQ(3, curve.GetKeyCount());
}

TYPED_TEST(CurveEditing, MovingAKey)
{
    typedef TypeParam T;
    const AnimationCurveTpl<T> source =
        CurveOf<T>({Key(0.0f, ValueOf<T>(0.0f)), Key(1.0f, ValueOf<T>(1.0f)), Key(2.0f, ValueOf<T>(2.0f))});
    // Far from every key: moved.
    AnimationCurveTpl<T> curve = source;
    EXPECT_EQ(1, curve.MoveKey(1, Key(1.5f, ValueOf<T>(9.0f))));
    EXPECT_FLOAT_EQ(1.5f, curve.GetKey(1).time);
    EXPECT_EQ(0, curve.MoveKey(2, Key(-1.0f, ValueOf<T>(9.0f))));
    EXPECT_FLOAT_EQ(-1.0f, curve.GetKey(0).time);
    // Within 0.00001 s of a neighbour: the old time stays, the value changes.
    curve = source;
    EXPECT_EQ(1, curve.MoveKey(1, Key(2.0f - 0.000005f, ValueOf<T>(9.0f))));
    EXPECT_FLOAT_EQ(1.0f, curve.GetKey(1).time);
    ExpectNear(ValueOf<T>(9.0f), curve.GetKey(1).value, 0.0f, "moved value");
    // To its own time: unchanged.
    curve = source;
    EXPECT_EQ(1, curve.MoveKey(1, source.GetKey(1)));
    ExpectSameKey(source.GetKey(1), curve.GetKey(1));

    // A key whose re-add is refused (another key shares its time) stays where it was; the curve is
    // as before.
    AnimationCurveTpl<T> crowded = CurveOf<T>({Key(0.0f, ValueOf<T>(0.0f)), Key(1.0f, ValueOf<T>(1.0f)),
                                               Key(1.0f, ValueOf<T>(5.0f)), Key(2.0f, ValueOf<T>(2.0f))});
    const AnimationCurveTpl<T> before = crowded;
    EXPECT_EQ(-1, crowded.MoveKey(1, Key(1.0f, ValueOf<T>(7.0f))));
    ASSERT_EQ(before.GetKeyCount(), crowded.GetKeyCount());
    for (int i = 0; i < before.GetKeyCount(); ++i)
        ExpectSameKey(before.GetKey(i), crowded.GetKey(i));
    EXPECT_EQ(-1, crowded.MoveKey(4, Key(0.5f, ValueOf<T>(5.0f))));
    EXPECT_EQ(before.GetKeyCount(), crowded.GetKeyCount());
}

TEST(CurveEditingFloat, AddingASmoothedKeySmoothsItAndItsNeighbours)
{
    AnimationCurve curve;
    EXPECT_EQ(0, curve.AddKeySmoothed(1.0f, 2.0f));
    EXPECT_EQ(0.0f, curve.GetKey(0).outSlope);
    EXPECT_EQ(1, curve.AddKeySmoothed(2.0f, 4.0f));
    EXPECT_EQ(1, curve.AddKeySmoothed(1.5f, 5.0f));
    EXPECT_EQ(-1, curve.AddKeySmoothed(1.5f, 0.0f));
    ASSERT_EQ(3, curve.GetKeyCount());
    EXPECT_FLOAT_EQ(6.0f, curve.GetKey(0).outSlope);
    EXPECT_FLOAT_EQ(2.0f, curve.GetKey(1).outSlope);
    EXPECT_FLOAT_EQ(-2.0f, curve.GetKey(2).inSlope);
}

TEST(CurveEditingRotation, ContinuityTurnsEveryKeyIntoItsPredecessorsHemisphere)
{
    const Quaternionf q(0.0f, 0.6f, 0.0f, 0.8f);
    AnimationCurveQuat curve = CurveOf<Quaternionf>({Key(0.0f, q), Key(1.0f, -q), Key(2.0f, q)});
    curve.EnsureQuaternionContinuity();
    for (int i = 0; i < 3; ++i)
    {
        ExpectNear(q, curve.GetKey(i).value, 0.0f, "value");
        ExpectNear(Quaternionf(0, 0, 0, 0), curve.GetKey(i).outSlope, 0.0f, "slope");
    }
    // The first key follows the last one.
    AnimationCurveQuat flipped = CurveOf<Quaternionf>({Key(0.0f, -q), Key(1.0f, q)});
    flipped.EnsureQuaternionContinuity();
    ExpectNear(q, flipped.GetKey(0).value, 0.0f, "first key");

    // After a loop frame the last key takes the hemisphere of the key before it.
    AnimationCurveQuat looped = CurveOf<Quaternionf>({Key(0.0f, q), Key(1.0f, -q), Key(2.0f, q)});
    looped.EnsureLoopContinuity();
    ExpectNear(-q, looped.GetKey(2).value, 0.0f, "loop key");
}

TEST(CurveEditingMerge, AComponentIntoAnEmptyCurveLeavesTheOthersZero)
{
    AnimationCurve y = CurveOf<float>({Key(0.0f, 1.0f, 0.5f, 0.25f), Key(2.0f, 3.0f, -1.0f, -1.0f)}, kWrapModeLoop,
                                      kWrapModePingPong);
    AnimationCurveVec3 position;
    MergeComponentCurve(y, 1, position);
    ASSERT_EQ(2, position.GetKeyCount());
    ExpectSameKey(Key(0.0f, Vector3f(0, 1, 0), Vector3f(0, 0.5f, 0), Vector3f(0, 0.25f, 0)), position.GetKey(0));
    ExpectSameKey(Key(2.0f, Vector3f(0, 3, 0), Vector3f(0, -1, 0), Vector3f(0, -1, 0)), position.GetKey(1));
    // Only component 0 hands over the wrap modes.
    EXPECT_EQ(kWrapModeClampForever, position.GetPreInfinity());
    AnimationCurveQuat rotation;
    MergeComponentCurve(y, 0, rotation);
    EXPECT_EQ(kWrapModeLoop, rotation.GetPreInfinity());
    EXPECT_EQ(kWrapModePingPong, rotation.GetPostInfinity());
    EXPECT_EQ(0.0f, rotation.GetKey(1).value.w);
}

TEST(CurveEditingMerge, AComponentAtOtherTimesAddsKeysWithoutChangingTheOtherComponents)
{
    const AnimationCurveVec3 before = CurveOf<Vector3f>(
        {Key(0.0f, Vector3f(0, 0, 0), Vector3f(1, 0, 2), Vector3f(1, 0, 2)), Key(1.0f, Vector3f(2, 5, 1)),
         Key(2.0f, Vector3f(0, 1, 0), Vector3f(-1, 1, 1), Vector3f(-1, 1, 1))});
    AnimationCurveVec3 merged = before;
    const AnimationCurve y = CurveOf<float>({Key(0.5f, 3.0f, 1.0f, 1.0f), Key(1.0f, 4.0f, 1.0f, 1.0f),
                                             Key(1.25f, 4.25f, 1.0f, 1.0f)});
    MergeComponentCurve(y, 1, merged);
    ASSERT_EQ(5, merged.GetKeyCount());
    EXPECT_FLOAT_EQ(0.5f, merged.GetKey(1).time);
    EXPECT_FLOAT_EQ(1.25f, merged.GetKey(3).time);
    for (float t = 0.0f; t <= 2.0f; t += 0.05f)
    {
        const Vector3f expected = before.EvaluateClamp(t);
        const Vector3f actual = merged.EvaluateClamp(t);
        EXPECT_NEAR(expected.x, actual.x, 1e-5f) << t;
        EXPECT_NEAR(expected.z, actual.z, 1e-5f) << t;
    }
    // y follows the source within its keys and holds its ends outside them.
    EXPECT_NEAR(3.5f, merged.EvaluateClamp(0.75f).y, 1e-5f);
    EXPECT_FLOAT_EQ(3.0f, merged.GetKey(0).value.y);
    EXPECT_FLOAT_EQ(4.25f, merged.GetKey(4).value.y);
}
