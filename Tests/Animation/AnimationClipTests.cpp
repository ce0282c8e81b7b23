// The animation clip: how SetCurve routes curves, the time range, events, frame-range cuts with
// loop frames, and the one change notice per change (with no clip on destruction).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Tests/Animation/AnimationClipTestSupport.h"

using namespace cliptest;

namespace
{
// With this class the attribute name picks the list: rotation, position and scale names go to
// their own curve lists, and other names go to the float curves.
const int32_t kTransform = 4;
// The tests pass a nonzero script with this class, so two curves can agree in class, path and
// attribute and still be separate records.
const int32_t kScriptComponent = 114;

AnimationEvent EventAt(float time, const char* function)
{
    AnimationEvent event;
    event.time = time;
    event.functionName = function;
    return event;
}
} // namespace

// Component curves for one path are merged into one keyed quaternion or vector curve. The two
// calls use different spellings, m_LocalRotation.w and localRotation.x, and must still meet in a
// single record for Hips.
TEST_F(ClipTest, TransformComponentsFillOneRecordPerPath)
{
    AnimationClip* clip = MakeClip();
    const AnimationCurve w = LineCurve({{0.0f, 1.0f}, {1.0f, 0.5f}});
    const AnimationCurve x = LineCurve({{0.0f, 0.0f}, {1.0f, 0.5f}});
    clip->SetCurve("Hips", kTransform, 0, "m_LocalRotation.w", &w);
    clip->SetCurve("Hips", kTransform, 0, "localRotation.x", &x);
    ASSERT_EQ(1u, clip->GetRotationCurves().size());
    const AnimationCurveQuat& rotation = clip->GetRotationCurves()[0].curve;
    ASSERT_EQ(2, rotation.GetKeyCount());
    EXPECT_EQ(0.5f, rotation.GetKey(1).value.w);
    EXPECT_EQ(0.5f, rotation.GetKey(1).value.x);
    // No call named y, so the merged key has to hold 0 there.
    EXPECT_EQ(0.0f, rotation.GetKey(1).value.y);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    // No component letter: an error, and the record made for the path stays empty.
    clip->SetCurve("Hips/Leg", kTransform, 0, "m_LocalPosition", &x);
    EXPECT_TRUE(m_Log.ContainsError("Can't assign curve because m_LocalPosition is not a valid Transform property.", 0))
        << m_Log.Dump();
    ASSERT_EQ(1u, clip->GetPositionCurves().size());
    EXPECT_EQ(0, clip->GetPositionCurves()[0].curve.GetKeyCount());

    // Removal takes the whole attribute; one component is refused with its message.
    clip->SetCurve("Hips", kTransform, 0, "m_LocalScale.y", &x);
    // The position error is still in the log. Emptying it leaves just what the refused removal
    // writes.
    m_Log.Clear();
    clip->SetCurve("Hips", kTransform, 0, "m_LocalScale.y", nullptr);
    EXPECT_TRUE(m_Log.ContainsError("Can't remove individual scale animation curve m_LocalScale.y you must remove the "
                                    "entire animation curve with m_LocalScale.",
                                    0))
        << m_Log.Dump();
    EXPECT_EQ(1u, clip->GetScaleCurves().size());
    // The record was added as m_LocalScale.y and is removed as localScale, so removal has to
    // accept both spellings too, and the name without a component letter.
    clip->SetCurve("Hips", kTransform, 0, "localScale", nullptr);
    EXPECT_TRUE(clip->GetScaleCurves().empty());
    clip->SetCurve("Hips", kTransform, 0, "m_LocalRotation", nullptr);
    EXPECT_TRUE(clip->GetRotationCurves().empty());
}

TEST_F(ClipTest, OtherAttributesAreFloatCurvesPerClassPathAttributeAndScript)
{
    AnimationClip* clip = MakeClip();
    const AnimationCurve curve = LineCurve({{0.0f, 1.0f}, {2.0f, 3.0f}});
    // A Transform attribute that is none of the three lists.
    clip->SetCurve("Hips", kTransform, 0, "m_LocalEulerAngles.x", &curve);
    // These two calls differ in the script alone, 7 against 9, and have to give two records. A key
    // without the script would let the second replace the first.
    clip->SetCurve("Hips", kScriptComponent, 7, "speed", &curve);
    clip->SetCurve("Hips", kScriptComponent, 9, "speed", &curve);
    ASSERT_EQ(3u, clip->GetFloatCurves().size());
    EXPECT_EQ(kTransform, clip->GetFloatCurves()[0].classID);
    EXPECT_EQ(7, clip->GetFloatCurves()[1].script);
    EXPECT_EQ(9, clip->GetFloatCurves()[2].script);
    // The same key replaces the curve; null removes it.
    const AnimationCurve other = LineCurve({{0.0f, 5.0f}, {1.0f, 6.0f}, {4.0f, 0.0f}});
    // Replacement happens in place: the record stays at index 1 and goes from two keys to three.
    clip->SetCurve("Hips", kScriptComponent, 7, "speed", &other);
    EXPECT_EQ(3, clip->GetFloatCurves()[1].curve.GetKeyCount());
    clip->SetCurve("Hips", kScriptComponent, 9, "speed", nullptr);
    // Three records less the one of script 9. Had the replacement added a record, three would be
    // left here.
    EXPECT_EQ(2u, clip->GetFloatCurves().size());

    // The error comes instead of a curve, so the list must still hold two records afterwards.
    clip->SetCurve("Hips", -1, 0, "speed", &curve);
    EXPECT_TRUE(m_Log.ContainsError("Can't assign curve because the type does not inherit from Component.", 0));
    EXPECT_EQ(2u, clip->GetFloatCurves().size());
}

TEST_F(ClipTest, RangeCoversCurvesAndTheFirstAndLastEvents)
{
    AnimationClip* clip = MakeClip();
    clip->AwakeAfterLoad(4);
    // With neither curves nor events the range falls back to 0 to 1.
    EXPECT_EQ(std::make_pair(0.0f, 1.0f), clip->GetRange());

    clip->AddEvent(EventAt(2.5f, "Step"));
    // A lone event is both the first and the last, so start and end coincide. The fallback of 0 to
    // 1 must not be mixed in.
    EXPECT_EQ(std::make_pair(2.5f, 2.5f), clip->GetRange());

    AnimationClip* curves = MakeClip("Run");
    curves->AwakeAfterLoad(4);
    const AnimationCurve oneToTwo = LineCurve({{1.0f, 0.0f}, {2.0f, 1.0f}});
    const AnimationCurve twoToThree = LineCurve({{2.0f, 0.0f}, {3.0f, 1.0f}});
    // The later curve goes in first, so the range cannot be taken from the first or the last curve
    // alone. Merging 2 to 3 with 1 to 2 by lowest start and highest end gives 1 to 3.
    curves->SetCurve("", kTransform, 0, "m_LocalPosition.y", &twoToThree);
    curves->SetCurve("", 23, 0, "m_Enabled", &oneToTwo);
    // The length a script reads is the end, not end minus start.
    EXPECT_EQ(std::make_pair(1.0f, 3.0f), curves->GetRange());
    // This clip has no events, so without curves it is back at the fallback. A range kept from
    // before the call would still read 1 to 3.
    curves->ClearCurves();
    EXPECT_EQ(std::make_pair(0.0f, 1.0f), curves->GetRange());
}

// AddEvent keeps the list sorted by time and inserts ahead of equal times. The list grows as a,
// then b a, then b c a, then b c a d. Stored events that share a time are treated differently on
// loading: they keep their order.
TEST_F(ClipTest, AnEventAtATakenTimeGoesBeforeTheOthersThere)
{
    AnimationClip* clip = MakeClip();
    clip->AddEvent(EventAt(1.0f, "a"));
    clip->AddEvent(EventAt(0.5f, "b"));
    clip->AddEvent(EventAt(1.0f, "c"));
    clip->AddEvent(EventAt(2.0f, "d"));
    std::vector<std::string> order;
    for (const AnimationEvent& event : clip->GetEvents())
        order.push_back(event.functionName);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a", "d"}), order);
}

TEST_F(ClipTest, FrameRangesCutEveryCurveInEitherOrder)
{
    // Keys on frames 0, 15, 30, 45 and 60 at 60 frames per second.
    const AnimationCurve curve = LineCurve({{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, 2.0f}, {1.0f, 0.0f}});
    // The last key is at 0.1 s, which is frame 6 at 60 frames per second, so a cut that begins at
    // frame 10 leaves nothing of this curve.
    const AnimationCurve early = LineCurve({{0.0f, 0.0f}, {0.1f, 1.0f}});
    // The cut changes a clip in place, so each case needs a new uncut one. The five SetCurve calls
    // here are also the five change notices counted for the looped clip at the end of the test.
    const auto makeClip = [&](const char* name) {
        AnimationClip* clip = MakeClip(name);
        clip->SetCurve("Hips", kTransform, 0, "m_LocalRotation.w", &curve);
        clip->SetCurve("Hips", kTransform, 0, "m_LocalPosition.x", &curve);
        clip->SetCurve("Hips", kTransform, 0, "m_LocalScale.x", &curve);
        clip->SetCurve("Hips", 23, 0, "m_Enabled", &curve);
        // Ends before the range: dropped by the cut.
        clip->SetCurve("Hips/Arm", 23, 0, "m_Enabled", &early);
        return clip;
    };
    AnimationClip* forward = makeClip("Forward");
    AnimationClip* backward = makeClip("Backward");
    forward->ClipToFrameRange(10, 30, false);
    // The same two frames the other way round: the lower one has to become the start, and the loop
    // below expects the same result from both clips.
    backward->ClipToFrameRange(30, 10, false);
    for (AnimationClip* clip : {forward, backward})
    {
        SCOPED_TRACE(clip->GetName());
        // Two float curves went in. The one on Hips/Arm ended before the range and is gone.
        ASSERT_EQ(1u, clip->GetFloatCurves().size());
        const AnimationCurve& cut = clip->GetFloatCurves()[0].curve;
        EXPECT_FLOAT_EQ(0.0f, cut.GetKeys().front().time);
        // From frame 10 to frame 30 are 20 steps, and the cut is moved to start at 0, so its last
        // key is at 20/60 s.
        EXPECT_FLOAT_EQ(20.0f / 60.0f, cut.GetKeys().back().time);
        // Time 10/60 in the cut is frame 20 of the source, because the cut starts at frame 10.
        // Frame 20 lies between the keys on frames 15 and 30, so this compares the shape of the
        // curve and not a stored key.
        EXPECT_NEAR(curve.EvaluateClamp(20.0f / 60.0f), cut.EvaluateClamp(10.0f / 60.0f), 1e-5f);
        EXPECT_EQ(kWrapModeClampForever, cut.GetPreInfinity());
        EXPECT_EQ(1u, clip->GetRotationCurves().size());
        EXPECT_EQ(1u, clip->GetPositionCurves().size());
        EXPECT_EQ(1u, clip->GetScaleCurves().size());
    }

    // A loop closes every curve on the frame after the last: frames 10 to 30 are 21 frames.
    AnimationClip* looped = makeClip("Looped");
    looped->ClipToFrameRange(10, 30, true);
    const AnimationCurve& loopedCurve = looped->GetFloatCurves()[0].curve;
    EXPECT_FLOAT_EQ(21.0f / 60.0f, loopedCurve.GetKeys().back().time);
    // The closing key repeats the first value exactly, so going from 21/60 s back to 0 makes no
    // jump.
    EXPECT_EQ(loopedCurve.GetKey(0).value, loopedCurve.GetKeys().back().value);
    EXPECT_FLOAT_EQ(21.0f / 60.0f, looped->GetRotationCurves()[0].curve.GetKeys().back().time);
    // The widest range frame numbers hold keeps every key (its frame count is more than an int holds).
    AnimationClip* widest = makeClip("Widest");
    // The ends are swapped again, and the count from lowest to highest int, both included, is
    // 2147483647 + 2147483648 + 1 = 4294967296. Worked out in int it would overflow.
    widest->ClipToFrameRange(std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), true);
    ASSERT_EQ(2u, widest->GetFloatCurves().size());
    // At least as many keys, not exactly as many, since a cut with a loop can add keys of its own
    // at the ends.
    EXPECT_LE(curve.GetKeyCount(), widest->GetFloatCurves()[0].curve.GetKeyCount());
    EXPECT_LE(early.GetKeyCount(), widest->GetFloatCurves()[1].curve.GetKeyCount());

    // The cut runs on a fresh copy no state plays yet: no one is told.
    EXPECT_EQ(5, std::count_if(Changes().begin(), Changes().end(),
                               [&](const ClipChange& change) { return change.clip == looped; }));
}

// Frames turn into seconds through the sample rate, so zero, negative, NaN and infinite rates give
// no usable cut times. The clip must keep its curves as they are and log one error that carries
// its instance ID and name.
TEST_F(ClipTest, AClipWithoutAUsableSampleRateStaysUncut)
{
    const AnimationCurve curve = LineCurve({{0.0f, 0.0f}, {1.0f, 1.0f}});
    for (float rate : {0.0f, -30.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(rate);
        AnimationClip* clip = MakeClip("Broken");
        clip->SetCurve("", 23, 0, "m_Enabled", &curve);
        clip->SetSampleRate(rate);
        // Emptied after the setup, so the count of one entry below belongs to the cut alone.
        m_Log.Clear();
        clip->ClipToFrameRange(10, 20, true);
        ASSERT_EQ(1u, clip->GetFloatCurves().size());
        EXPECT_EQ(2, clip->GetFloatCurves()[0].curve.GetKeyCount());
        // The key at 1 s is still there, so neither the cut nor the loop has touched the curve.
        EXPECT_EQ(1.0f, clip->GetFloatCurves()[0].curve.GetKeys().back().time);
        ASSERT_EQ(1u, m_Log.GetEntries().size()) << m_Log.Dump();
        EXPECT_EQ(kLogModeError, m_Log.GetEntries()[0].mode);
        EXPECT_EQ(clip->GetInstanceID(), m_Log.GetEntries()[0].context);
        EXPECT_NE(std::string::npos, m_Log.GetEntries()[0].message.find("Broken"));
    }
}

TEST_F(ClipTest, EveryChangeTellsThePlayingStatesOnceAndDestructionWithNoClip)
{
    AnimationClip* clip = MakeClip();
    // A bare list element takes the place of a playing state, which is enough because the
    // recording callback keeps just the number of entries in the list.
    IntrusiveListElement<AnimationClip> state(clip);
    clip->GetPlayingStates().PushBack(state);
    const AnimationCurve curve = LineCurve({{0.0f, 0.0f}, {1.0f, 1.0f}});
    const AnimationCurve unused;

    Changes().clear();
    clip->AwakeAfterLoad(0);
    clip->SetCurve("", kTransform, 0, "m_LocalRotation.x", &curve);
    clip->SetCurve("", 23, 0, "m_Enabled", &curve);
    clip->SetCurve("", 23, 0, "m_Enabled", nullptr);
    clip->AddEvent(EventAt(0.5f, "Step"));
    clip->EnsureQuaternionContinuity();
    clip->ClearCurves();
    // One notice for each of the seven calls above, AwakeAfterLoad included. Adding and removing
    // the same curve are two changes and count twice.
    ASSERT_EQ(7u, Changes().size());
    for (const ClipChange& change : Changes())
    {
        EXPECT_EQ(clip, change.clip);
        EXPECT_EQ(1u, change.playingStates);
    }
    // Removing what is not there changes nothing and tells no one.
    clip->SetCurve("", 23, 0, "m_Enabled", nullptr);
    clip->SetCurve("", kTransform, 0, "m_LocalPosition", nullptr);
    EXPECT_EQ(7u, Changes().size());

    // Continuity keeps the range; a change marks it stale.
    clip->SetCurve("", 23, 0, "m_Enabled", &curve);
    EXPECT_EQ(std::make_pair(0.0f, 1.0f), clip->GetRange());

    Changes().clear();
    // The element is still in the clip's list when the clip dies. The notice comes while the list
    // still holds it, hence the count of 1 with a null clip. Then the list lets go of it, so the
    // element does not point into a deleted clip when it leaves scope.
    DeleteClip(clip);
    ASSERT_EQ(1u, Changes().size());
    EXPECT_EQ(nullptr, Changes()[0].clip);
    EXPECT_EQ(1u, Changes()[0].playingStates);
    EXPECT_FALSE(state.IsInList());
}
