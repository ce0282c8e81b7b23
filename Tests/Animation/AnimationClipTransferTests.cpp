// The clip's stored form: compressed rotation curves (times in hundredths, 4 or 8 slope floats a
// key, the negative-time message), which rotation list a stored clip is read from, copies of
// compressed clips, and stored data the clip must not keep (curves that cannot be unpacked or
// played, keys and events out of order) through each of the three readers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Tests/Animation/AnimationClipTestSupport.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace cliptest;
using namespace managertransfertest;

namespace
{
// The text contains the name Walk, which MakeClip gives by default. A test that compares with it
// must keep that name on its clip.
const char* const kNegativeTimeMessage =
    "Animation Clip Walk contains negative time keys. This may cause your animation to look wrong, as negative "
    "time keys are not supported in compressed animation clips!";

// Key i is a turn of 0.6 i radians about y, written as the sine and cosine of half that angle, so
// each value has unit length. In and out slope are equal on each key, which is what lets
// compression store one slope for both sides.
QuaternionCurve RotationCurve(const char* path, const std::vector<float>& times, float slope = 0.25f)
{
    QuaternionCurve record;
    record.path = path;
    for (size_t i = 0; i < times.size(); ++i)
    {
        const float angle = 0.3f * static_cast<float>(i);
        const Quaternionf value(0.0f, std::sin(angle), 0.0f, std::cos(angle));
        record.curve.AddKey(animationtest::Key(times[i], value, Quaternionf(0, slope, 0, -slope),
                                               Quaternionf(0, slope, 0, -slope)));
    }
    return record;
}

// A clip's layout as a file stores it, field by field, for data the clip itself would not write.
struct StoredClip
{
    // Gives the clip's own type name, so the stored data passes for an AnimationClip.
    static const char* GetTypeString() { return "AnimationClip"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version and the order of fields must follow the clip's own layout, which the type
        // tree test at the end of the file spells out. A field moved in one place alone would make
        // the readers take the wrong bytes.
        transfer.SetFieldVersion(3);
        transfer.Transfer(name, "m_Name", kHideInEditorMask);
        transfer.Transfer(compressed, "m_Compressed", 0x10);
        // The bool takes one byte, and the alignment after it brings the next vector back to a
        // four-byte boundary. Without it each field that follows would be read from the wrong
        // offset.
        transfer.AlignStream();
        // Both rotation lists are written whatever the compressed flag says, so a test can store
        // lists that contradict each other.
        transfer.Transfer(rotationCurves, "m_RotationCurves", kHideInEditorMask);
        transfer.Transfer(compressedRotationCurves, "m_CompressedRotationCurves", kHideInEditorMask);
        transfer.Transfer(positionCurves, "m_PositionCurves", kHideInEditorMask);
        transfer.Transfer(scaleCurves, "m_ScaleCurves", kHideInEditorMask);
        transfer.Transfer(floatCurves, "m_FloatCurves", kHideInEditorMask);
        transfer.Transfer(sampleRate, "m_SampleRate");
        transfer.TransferWithTypeString(wrapMode, "m_WrapMode", "int");
        transfer.Transfer(events, "m_Events", kHideInEditorMask);
    }

    std::string name = "Walk";
    bool compressed = false;
    std::vector<QuaternionCurve> rotationCurves;
    std::vector<CompressedAnimationCurve> compressedRotationCurves;
    std::vector<Vector3Curve> positionCurves;
    std::vector<Vector3Curve> scaleCurves;
    std::vector<FloatCurve> floatCurves;
    float sampleRate = 30.0f;
    int32_t wrapMode = 0;
    std::vector<AnimationEvent> events;
};

CompressedAnimationCurve Compress(const QuaternionCurve& record)
{
    CompressedAnimationCurve compressed;
    compressed.CompressQuaternionCurve(record);
    return compressed;
}

std::vector<float> KeyTimes(const AnimationCurveQuat& curve)
{
    std::vector<float> times;
    for (const KeyframeQuat& key : curve.GetKeys())
        times.push_back(key.time);
    return times;
}

// Adds a write-and-read round trip to the clip fixture. The copies come from MakeClip, so they are
// deleted with the other clips at the test's end.
class ClipTransferTest : public ClipTest
{
protected:
    // A copy as the memory writer and reader make it (behind adding a clip to an Animation).
    AnimationClip* CopyOf(AnimationClip& clip)
    {
        AnimationClip* copy = MakeClip();
        Read(*copy, Write(clip));
        return copy;
    }
};
} // namespace

TEST_F(ClipTransferTest, CompressedTimesAreHundredthsAndCopiesKeepThem)
{
    AnimationClip* clip = MakeClip();
    // The flag sends the rotations through the compressed list when the clip is written. Without
    // it the times would come back unrounded and the test would prove nothing.
    clip->SetCompressed(true);
    clip->GetRotationCurves().push_back(RotationCurve("Hips", {0.0f, 0.016f, 0.034f, 0.5f}));
    clip->GetRotationCurves().push_back(RotationCurve("Hips/Spine", {0.0f, 0.03f, 0.07f, 1.1f}));
    AnimationClip* copy = CopyOf(*clip);
    ASSERT_EQ(2u, copy->GetRotationCurves().size());
    // Truncated to the step below: 1.6 and 3.4 hundredths.
    const std::vector<float> first = KeyTimes(copy->GetRotationCurves()[0].curve);
    EXPECT_EQ((std::vector<float>{0.0f, 0.01f, 0.03f, 0.5f}), first);
    // Times on the grid stay on their step (0.03 s is 2.9999999 hundredths in float).
    const std::vector<float> second = KeyTimes(copy->GetRotationCurves()[1].curve);
    // Cutting 2.9999999 down to a whole number would give 2 and so 0.02 s, one step too early. The
    // conversion has to allow for float error and yet still take 3.4 down to 3.
    EXPECT_EQ((std::vector<float>{0.0f, 0.03f, 0.07f, 1.1f}), second);
    // A copy of the copy is the copy.
    AnimationClip* copyOfCopy = CopyOf(*copy);
    // Comparing the written data covers values and slopes as well as times: one round may lose
    // precision, a second must lose nothing more.
    EXPECT_EQ(Write(*copy), Write(*copyOfCopy));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(KeyTimes(copy->GetRotationCurves()[i].curve), KeyTimes(copyOfCopy->GetRotationCurves()[i].curve));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// A curve stores four slope floats a key as long as in and out slopes agree on each key. One key
// that differs makes the whole curve store both sides, eight floats a key.
TEST_F(ClipTransferTest, SlopesTakeFourFloatsAKeyUnlessOneKeyHasTwo)
{
    AnimationClip* clip = MakeClip();
    clip->GetRotationCurves().push_back(RotationCurve("Shared", {0.0f, 0.5f, 1.0f}));
    QuaternionCurve split = RotationCurve("Split", {0.0f, 0.5f, 1.0f});
    KeyframeQuat key = split.curve.GetKey(1);
    // The out slope's y was 0.25 like the in slope's. Now the two sides of this key differ in a
    // single component.
    key.outSlope.y = -1.0f;
    // The end index is not included, so this takes out key 1 alone. The changed key then goes back
    // in at 0.5 s and the curve has three keys again.
    split.curve.RemoveKeys(1, 2);
    split.curve.AddKey(key);
    clip->GetRotationCurves().push_back(split);
    std::vector<CompressedAnimationCurve> compressed;
    clip->CompressRotationCurves(compressed);
    ASSERT_EQ(2u, compressed.size());
    // Three keys with four floats each.
    EXPECT_EQ(12u, compressed[0].m_Slopes.m_NumItems);
    // Three keys with eight floats each, although only the middle one has two different slopes.
    EXPECT_EQ(24u, compressed[1].m_Slopes.m_NumItems);
    EXPECT_EQ(6, compressed[0].m_Slopes.m_BitSize);
}

TEST_F(ClipTransferTest, NegativeKeyTimesAreReportedOncePerCompression)
{
    AnimationClip* clip = MakeClip();
    clip->SetCompressed(true);
    clip->GetRotationCurves().push_back(RotationCurve("A", {-0.5f, 0.5f}));
    clip->GetRotationCurves().push_back(RotationCurve("B", {-0.25f, 0.5f}));
    std::vector<CompressedAnimationCurve> compressed;
    clip->CompressRotationCurves(compressed);
    // Both curves start below zero, but one call compresses them together and reports once for the
    // clip, not once for each curve.
    EXPECT_EQ(1, m_Log.CountOf(kNegativeTimeMessage)) << m_Log.Dump();
    ASSERT_EQ(1u, m_Log.GetEntries().size());
    EXPECT_EQ(kLogModeLog, m_Log.GetEntries()[0].mode);
    EXPECT_EQ(clip->GetInstanceID(), m_Log.GetEntries()[0].context);
    // Writing the compressed clip compresses its curves again, so the copy brings the second
    // message.
    AnimationClip* copy = CopyOf(*clip);
    EXPECT_EQ(2, m_Log.CountOf(kNegativeTimeMessage));
    // The copy starts at 0.
    EXPECT_EQ(0.0f, copy->GetRotationCurves()[0].curve.GetKey(0).time);
    // The gap between the keys survives, not the time of the second one: from -0.5 to 0.5 is 1 s,
    // so with the first key moved to 0 the second lands at 1 and not at 0.5.
    EXPECT_EQ(1.0f, copy->GetRotationCurves()[0].curve.GetKey(1).time);
}

TEST_F(ClipTransferTest, ACompressedClipReadsItsRotationsFromTheCompressedListAlone)
{
    StoredClip stored;
    stored.compressed = true;
    // This list contradicts the compressed one. If its path turned up in a loaded clip, the reader
    // would have taken rotations from the wrong list.
    stored.rotationCurves = {RotationCurve("Ignored", {0.0f, 1.0f})};
    stored.compressedRotationCurves = {Compress(RotationCurve("A", {0.0f, 1.0f})),
                                       Compress(RotationCurve("B", {0.0f, 2.0f})),
                                       Compress(RotationCurve("C", {0.0f, 3.0f}))};
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        AnimationClip* clip = MakeClip();
        // The clip already holds five curves, more than the three stored. Loading has to replace
        // them, so neither leftovers at the end nor appended records may remain.
        for (const char* path : {"1", "2", "3", "4", "5"})
            clip->GetRotationCurves().push_back(RotationCurve(path, {0.0f, 1.0f}));
        ReadStored(reader, *clip, stored);
        EXPECT_TRUE(clip->IsCompressed());
        ASSERT_EQ(3u, clip->GetRotationCurves().size());
        EXPECT_EQ("A", clip->GetRotationCurves()[0].path);
        EXPECT_EQ("C", clip->GetRotationCurves()[2].path);
        // Each stored curve ends at a different time, so this shows that the third record carries
        // its own keys and not just its own path.
        EXPECT_EQ(3.0f, clip->GetRotationCurves()[2].curve.GetKey(1).time);
        // The sample rate is stored after the curve lists, so a correct value here also shows that
        // the reader was still in step when it got past them.
        EXPECT_EQ(30.0f, clip->GetSampleRate());
    }
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// Puts several kinds of damage in one clip and expects the rest to survive: what cannot be
// unpacked or played is dropped, what is merely out of order is sorted, and the whole load logs a
// single error.
TEST_F(ClipTransferTest, DamagedCurvesAndEventsAreDroppedOrOrderedWithOneErrorNamingTheClip)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    StoredClip stored;
    stored.compressed = true;
    CompressedAnimationCurve unpackable = Compress(RotationCurve("Short", {0.0f, 1.0f}));
    // A count of 3 no longer fits the curve's two keys, so the values cannot be unpacked. The
    // other parts of the curve are left intact.
    unpackable.m_Values.m_NumItems = 3;
    stored.compressedRotationCurves = {Compress(RotationCurve("Good", {0.0f, 1.0f})), unpackable};
    Vector3Curve unordered;
    unordered.path = "Unordered";
    // The order of times is 1, 0, 1 with x values 1, 0, 2. A sort that keeps equal times in order
    // gives x values 0, 1, 2, as checked below.
    unordered.curve = animationtest::CurveOf<Vector3f>({animationtest::Key(1.0f, Vector3f(1, 0, 0)),
                                                        animationtest::Key(0.0f, Vector3f(0, 0, 0)),
                                                        animationtest::Key(1.0f, Vector3f(2, 0, 0))});
    Vector3Curve notANumber;
    notANumber.path = "NaN";
    notANumber.curve = animationtest::CurveOf<Vector3f>({animationtest::Key(nan, Vector3f(1, 0, 0))});
    stored.positionCurves = {unordered, notANumber};
    FloatCurve endless;
    endless.attribute = "m_Enabled";
    endless.classID = 23;
    // One key at an infinite time is enough to lose the whole curve, good first key included.
    endless.curve = animationtest::CurveOf<float>({animationtest::Key(0.0f, 0.0f), animationtest::Key(infinity, 1.0f)});
    stored.floatCurves = {endless};
    AnimationEvent late;
    late.time = 2.0f;
    late.functionName = "late";
    AnimationEvent early = late;
    early.time = 1.0f;
    early.functionName = "early";
    AnimationEvent alsoEarly = early;
    alsoEarly.functionName = "alsoEarly";
    AnimationEvent never = late;
    // NaN compares false with any time, so this event has no place in a sorted list and is
    // dropped.
    never.time = nan;
    stored.events = {late, early, never, alsoEarly};

    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        // Each reader must log its own single error, so entries from the round before have to go.
        m_Log.Clear();
        AnimationClip* clip = MakeClip();
        ReadStored(reader, *clip, stored);
        ASSERT_EQ(1u, clip->GetRotationCurves().size());
        EXPECT_EQ("Good", clip->GetRotationCurves()[0].path);
        ASSERT_EQ(1u, clip->GetPositionCurves().size());
        const AnimationCurveVec3& sorted = clip->GetPositionCurves()[0].curve;
        ASSERT_EQ(3, sorted.GetKeyCount());
        EXPECT_EQ(0.0f, sorted.GetKey(0).value.x);
        // Keys that share a time keep their stored order.
        EXPECT_EQ(1.0f, sorted.GetKey(1).value.x);
        EXPECT_EQ(2.0f, sorted.GetKey(2).value.x);
        EXPECT_TRUE(clip->GetFloatCurves().empty());
        std::vector<std::string> order;
        for (const AnimationEvent& event : clip->GetEvents())
            order.push_back(event.functionName);
        // Here early stays ahead of alsoEarly, as stored. AddEvent would have put the later one of
        // two equal times first.
        EXPECT_EQ((std::vector<std::string>{"early", "alsoEarly", "late"}), order);

        ASSERT_EQ(1u, m_Log.GetEntries().size()) << m_Log.Dump();
        const LogCapture::Entry entry = m_Log.GetEntries()[0];
        EXPECT_EQ(kLogModeError, entry.mode);
        EXPECT_EQ(clip->GetInstanceID(), entry.context);
        EXPECT_NE(std::string::npos, entry.message.find("Animation Clip Walk")) << entry.message;
        // Woken after loading, the range is what the clip kept.
        clip->AwakeAfterLoad(0);
        // The kept curves span 0 to 1 and the kept events 1 to 2, which together give 0 to 2. The
        // dropped infinite key would have pushed the end away.
        EXPECT_EQ(std::make_pair(0.0f, 2.0f), clip->GetRange());
    }
}

TEST_F(ClipTransferTest, TypeTreeListsTheStoredFieldsInOrder)
{
    AnimationClip* clip = MakeClip();
    const TypeTree tree = TypeTreeOf(*clip);
    EXPECT_EQ("AnimationClip", tree.m_TypeName);
    EXPECT_EQ("Base", tree.m_Name);
    EXPECT_EQ(3, tree.m_Version);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
    };
    const Field expected[] = {
        {"m_Name", "string", 1},
        {"m_Compressed", "bool", 0x10 | 0x4000},
        {"m_RotationCurves", "vector", 1},
        {"m_CompressedRotationCurves", "vector", 1},
        {"m_PositionCurves", "vector", 1},
        {"m_ScaleCurves", "vector", 1},
        {"m_FloatCurves", "vector", 1},
        {"m_SampleRate", "float", 0},
        {"m_WrapMode", "int", 0},
        {"m_Events", "vector", 1},
    };
    // This has to stop the test on a mismatch, because the loop below indexes the expected fields
    // by the tree's children and would run past the array if there were more of them.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), tree.m_Children.size());
    size_t i = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, child.m_Name);
        EXPECT_EQ(expected[i].type, child.m_TypeName);
        // Below the align-after bit, which the builder sets on fields whose descendants align.
        EXPECT_EQ(expected[i].metaFlags, child.m_MetaFlags & (0x4000 | 0xFF)) << std::hex << child.m_MetaFlags;
        ++i;
    }
    // The element types, from one default element each.
    const char* const elements[] = {"QuaternionCurve", "CompressedAnimationCurve", "Vector3Curve", "Vector3Curve",
                                    "FloatCurve"};
    // Skips m_Name and m_Compressed. The five element types then match the five curve vectors in
    // order, from m_RotationCurves to m_FloatCurves.
    auto child = std::next(tree.m_Children.begin(), 2);
    for (const char* element : elements)
    {
        // A vector node holds one array node, whose first child is the size and whose second is
        // the element. The element's type name is the one compared.
        const TypeTree& data = *std::next(child->m_Children.front().m_Children.begin());
        EXPECT_EQ(element, data.m_TypeName);
        ++child;
    }
}
