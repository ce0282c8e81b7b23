/*
 * Fills a clip with known curves and events and checks a loaded clip against such a source. The
 * comparison goes list by list: sizes first, then paths and other identifying fields, then keys.
 * Rotation curves of a compressed source go through ExpectCompressedKeys with tolerances, and the
 * remaining curves through ExpectSameKeys, byte for byte. References to the script are translated
 * before comparing, because the loaded script has its own instance ID.
 */
#include "Tests/Animation/AnimationClipFileSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace cliptest
{
namespace
{
// The key constructor takes just time and value, so both slopes are set by hand. The tests need
// exact, differing slopes rather than ones computed from neighbouring keys.
template<class T>
KeyframeTpl<T> FileKey(float time, const T& value, const T& inSlope, const T& outSlope)
{
    KeyframeTpl<T> key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// Bytes are compared instead of floats, so infinite slopes must match exactly and even 0 and -0
// count as different. A failed ASSERT leaves this helper alone; the caller goes on to the next
// curve.
template<class T>
void ExpectSameKeys(const AnimationCurveTpl<T>& expected, const AnimationCurveTpl<T>& actual)
{
    ASSERT_EQ(expected.GetKeyCount(), actual.GetKeyCount());
    // An empty vector may give a null data pointer, which must not be passed to memcmp.
    if (expected.GetKeyCount() > 0)
    {
        EXPECT_EQ(0, std::memcmp(expected.GetKeys().data(), actual.GetKeys().data(),
                                 expected.GetKeys().size() * sizeof(KeyframeTpl<T>)));
    }
    EXPECT_EQ(expected.GetPreInfinity(), actual.GetPreInfinity());
    EXPECT_EQ(expected.GetPostInfinity(), actual.GetPostInfinity());
}

// One step of the 6-bit slope codec over the curve's slope floats.
float SlopeStep(const AnimationCurveQuat& curve)
{
    // Starting from the opposite infinities lets the first key replace both bounds. A curve
    // without keys leaves them as they are and gives a useless step, which does no harm because
    // the caller then has no key to compare.
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    for (const KeyframeQuat& key : curve.GetKeys())
    {
        for (int c = 0; c < 4; ++c)
        {
            low = std::min({low, key.inSlope[c], key.outSlope[c]});
            high = std::max({high, key.inSlope[c], key.outSlope[c]});
        }
    }
    // Six bits give 64 levels and so 63 steps between the lowest and highest slope. For the spine
    // curve, with slopes from -0.1 to 0.1, one step is 0.2 / 63, about 0.0032.
    return (high - low) / 63.0f;
}

void ExpectCompressedKeys(const AnimationCurveQuat& expected, const AnimationCurveQuat& actual)
{
    ASSERT_EQ(expected.GetKeyCount(), actual.GetKeyCount());
    // The small addition leaves room for float rounding, above all when the slopes are all equal
    // and the step is zero.
    const float slopeStep = SlopeStep(expected) + 1e-5f;
    for (int i = 0; i < expected.GetKeyCount(); ++i)
    {
        const KeyframeQuat& source = expected.GetKey(i);
        const KeyframeQuat& loaded = actual.GetKey(i);
        // The two checks together allow a key to move earlier by up to a hundredth of a second,
        // but not later. The key at 0.016 may load as 0.01, while 0.02 would fail although it is
        // nearer.
        EXPECT_LE(loaded.time, source.time + 1e-6f) << "key " << i;
        EXPECT_LT(source.time - loaded.time, 0.01f + 1e-6f) << "key " << i;
        for (int c = 0; c < 4; ++c)
        {
            // The bound is one step of the range -1 to 1 cut into 511 parts, about 0.0039.
            // Components are compared one by one, so a quaternion with all signs flipped fails
            // here even though it is the same rotation.
            EXPECT_NEAR(source.value[c], loaded.value[c], 2.0f / 511.0f) << "key " << i << " component " << c;
            EXPECT_NEAR(source.inSlope[c], loaded.inSlope[c], slopeStep) << "key " << i << " component " << c;
            EXPECT_NEAR(source.outSlope[c], loaded.outSlope[c], slopeStep) << "key " << i << " component " << c;
        }
    }
    EXPECT_EQ(expected.GetPreInfinity(), actual.GetPreInfinity());
    EXPECT_EQ(expected.GetPostInfinity(), actual.GetPostInfinity());
}
} // namespace

// Curves and events are appended to what the clip already holds, so a fresh clip is needed for the
// contents to be as expected.
void FillClipOfEveryForm(AnimationClip& clip, int32_t script)
{
    clip.SetSampleRate(30.0f);
    clip.SetWrapMode(kWrapModeLoop);

    QuaternionCurve hips;
    hips.path = "Hips";
    // The three rotations have unit length: a is the identity, b a turn of 45 degrees about y, and
    // c has all four components set.
    const Quaternionf a(0.0f, 0.0f, 0.0f, 1.0f);
    const Quaternionf b(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    const Quaternionf c(0.27059805f, 0.27059805f, 0.65328148f, 0.65328148f);
    hips.curve.AddKey(FileKey(0.0f, a, Quaternionf(0, 0.5f, 0, 0), Quaternionf(0, 0.5f, 0, 0)));
    // The time lies between two hundredths, which makes the rounding of compressed times visible,
    // and the in-slope differs from the out-slope, so swapping them would be noticed.
    hips.curve.AddKey(FileKey(0.016f, b, Quaternionf(0.1f, 0.25f, 0, -0.1f), Quaternionf(-0.2f, 0.25f, 0.1f, 0)));
    hips.curve.AddKey(FileKey(0.5f, c, Quaternionf(0.3f, -0.3f, 0.2f, 0.1f), Quaternionf(0.3f, -0.3f, 0.2f, 0.1f)));
    hips.curve.AddKey(FileKey(1.234f, a, Quaternionf(), Quaternionf()));
    clip.GetRotationCurves().push_back(hips);

    QuaternionCurve spine;
    spine.path = "Hips/Spine";
    spine.curve.AddKey(FileKey(0.0f, b, Quaternionf(0, 0.1f, 0, 0), Quaternionf(0, 0.1f, 0, 0)));
    spine.curve.AddKey(FileKey(0.75f, c, Quaternionf(0, -0.1f, 0, 0.05f), Quaternionf(0, -0.1f, 0, 0.05f)));
    // The two ends get different modes, so a reader that swaps them fails.
    spine.curve.SetPreInfinity(kWrapModeLoop);
    spine.curve.SetPostInfinity(kWrapModePingPong);
    clip.GetRotationCurves().push_back(spine);

    Vector3Curve position;
    position.path = "Hips";
    const float step = std::numeric_limits<float>::infinity();
    // An infinite slope makes the segment a step, and here it does so for x alone: the out-slope
    // of this key and the in-slope of the next are infinite in x, while y keeps an ordinary slope
    // of 0.5.
    position.curve.AddKey(FileKey(0.0f, Vector3f(0, 1, 0), Vector3f(0, 0, 0), Vector3f(step, 0.5f, 0)));
    position.curve.AddKey(FileKey(0.4f, Vector3f(1, 1.25f, -2), Vector3f(step, 0.5f, 0), Vector3f(1, 2, 3)));
    position.curve.AddKey(FileKey(1.25f, Vector3f(3, 0, -1), Vector3f(-1, 0, 0), Vector3f(-1, 0, 0)));
    clip.GetPositionCurves().push_back(position);

    Vector3Curve scale;
    scale.path = "Hips/Spine";
    scale.curve.AddKey(FileKey(0.1f, Vector3f(1, 1, 1), Vector3f(), Vector3f()));
    scale.curve.AddKey(FileKey(0.9f, Vector3f(2, 0.5f, 1), Vector3f(0.25f, 0, 0), Vector3f(0.25f, 0, 0)));
    scale.curve.SetPostInfinity(kWrapModeLoop);
    clip.GetScaleCurves().push_back(scale);

    FloatCurve enabled;
    enabled.path = "Hips/Light";
    enabled.attribute = "m_Intensity";
    enabled.classID = 108;
    enabled.curve.AddKey(FileKey(0.0f, 0.5f, 0.0f, 2.0f));
    enabled.curve.AddKey(FileKey(0.5f, 1.5f, -1.0f, -1.0f));
    clip.GetFloatCurves().push_back(enabled);

    FloatCurve scripted;
    scripted.path = "";
    scripted.attribute = "speed";
    scripted.classID = 114;
    // This reference and the one in the second event are the values that change on loading, and
    // the comparison maps both.
    scripted.script = script;
    scripted.curve.AddKey(FileKey(0.25f, 3.0f, 0.0f, 0.0f));
    scripted.curve.AddKey(FileKey(1.5f, 7.0f, 1.0f, 1.0f));
    clip.GetFloatCurves().push_back(scripted);

    AnimationEvent footstep;
    footstep.time = 0.3f;
    footstep.functionName = "Footstep";
    footstep.data = "left";
    footstep.floatParameter = 0.75f;
    footstep.intParameter = -3;
    footstep.messageOptions = 1;
    clip.AddEvent(footstep);
    // This event sets the object reference and leaves the other parameters at their defaults,
    // while the first sets those and no reference.
    AnimationEvent shout;
    shout.time = 1.0f;
    shout.functionName = "Shout";
    shout.objectReferenceParameter = script;
    clip.AddEvent(shout);
}

void ExpectClipMatchesSource(AnimationClip& source, AnimationClip& loaded, int32_t sourceScript, int32_t loadedScript)
{
    SCOPED_TRACE(source.GetName());
    EXPECT_STREQ(source.GetName(), loaded.GetName());
    EXPECT_EQ(source.IsCompressed(), loaded.IsCompressed());
    EXPECT_EQ(source.GetSampleRate(), loaded.GetSampleRate());
    EXPECT_EQ(source.GetWrapMode(), loaded.GetWrapMode());
    // An ID equal to sourceScript is expected as loadedScript and others must come through
    // unchanged. With a sourceScript of 0, unset references would wrongly be expected as
    // loadedScript too.
    const auto mapped = [&](int32_t id) { return id == sourceScript ? loadedScript : id; };

    // The sizes must be asserted before the loop, as it indexes both lists by the source's count.
    ASSERT_EQ(source.GetRotationCurves().size(), loaded.GetRotationCurves().size());
    for (size_t i = 0; i < source.GetRotationCurves().size(); ++i)
    {
        EXPECT_EQ(source.GetRotationCurves()[i].path, loaded.GetRotationCurves()[i].path);
        if (source.IsCompressed())
            ExpectCompressedKeys(source.GetRotationCurves()[i].curve, loaded.GetRotationCurves()[i].curve);
        else
            ExpectSameKeys(source.GetRotationCurves()[i].curve, loaded.GetRotationCurves()[i].curve);
    }
    // The first pass compares positions and the second scales. Both must match exactly even in a
    // compressed clip.
    for (int list = 0; list < 2; ++list)
    {
        const AnimationClip::Vector3Curves& expected = list == 0 ? source.GetPositionCurves() : source.GetScaleCurves();
        const AnimationClip::Vector3Curves& actual = list == 0 ? loaded.GetPositionCurves() : loaded.GetScaleCurves();
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(expected[i].path, actual[i].path);
            ExpectSameKeys(expected[i].curve, actual[i].curve);
        }
    }
    ASSERT_EQ(source.GetFloatCurves().size(), loaded.GetFloatCurves().size());
    for (size_t i = 0; i < source.GetFloatCurves().size(); ++i)
    {
        const FloatCurve& expected = source.GetFloatCurves()[i];
        const FloatCurve& actual = loaded.GetFloatCurves()[i];
        EXPECT_EQ(expected.path, actual.path);
        EXPECT_EQ(expected.attribute, actual.attribute);
        EXPECT_EQ(expected.classID, actual.classID);
        EXPECT_EQ(mapped(expected.script), actual.script);
        ExpectSameKeys(expected.curve, actual.curve);
    }
    ASSERT_EQ(source.GetEvents().size(), loaded.GetEvents().size());
    for (size_t i = 0; i < source.GetEvents().size(); ++i)
    {
        const AnimationEvent& expected = source.GetEvents()[i];
        const AnimationEvent& actual = loaded.GetEvents()[i];
        EXPECT_EQ(expected.time, actual.time);
        EXPECT_EQ(expected.functionName, actual.functionName);
        EXPECT_EQ(expected.data, actual.data);
        EXPECT_EQ(mapped(expected.objectReferenceParameter), actual.objectReferenceParameter);
        EXPECT_EQ(expected.floatParameter, actual.floatParameter);
        EXPECT_EQ(expected.intParameter, actual.intParameter);
        EXPECT_EQ(expected.messageOptions, actual.messageOptions);
    }
}
} // namespace cliptest
