// Compressed rotation curves: key times in hundredths of a second, values in 32 bits, slopes in 6
// bits shared or separate, wrap modes and path kept; records whose counts disagree decompress to
// no keys; the stored form.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

using namespace animationtest;
using namespace transfertest;

namespace
{
// A bone's rotation curve, as the compressor takes it.
QuaternionCurve RotationCurveOf(const std::vector<KeyframeQuat>& keys, int32_t pre = kWrapModeLoop,
                                int32_t post = kWrapModePingPong)
{
    QuaternionCurve curve;
    curve.path = "Hips/Spine";
    // Assign brings only the keys, so the wrap modes are set after it. The two defaults differ, so
    // a record that mixed up before and after would show.
    curve.curve.Assign(keys.data(), keys.data() + keys.size());
    curve.curve.SetPreInfinity(pre);
    curve.curve.SetPostInfinity(post);
    return curve;
}

std::vector<uint32_t> TimeItems(const CompressedAnimationCurve& record)
{
    // UnpackInts writes one integer for each stored item, so the buffer takes its size from the
    // record itself, and a record of no keys gives an empty list.
    std::vector<uint32_t> items(record.m_Times.m_NumItems);
    record.m_Times.UnpackInts(items.data());
    return items;
}

const Quaternionf kIdentity(0, 0, 0, 1);
const Quaternionf kSlope(0.1f, -0.2f, 0.3f, 0.0f);
} // namespace

// Each item is the step from the key before, in hundredths, and the first item is the first key's
// own time. Decoding adds the steps up: 0, 50, 75 gives 0, 50, 125 hundredths, that is 0, 0.5 and
// 1.25 s. Items are unsigned, so a curve that starts at -0.5 s is moved to start at 0 and its next
// key, one second later, lands at 1 s.
TEST(CompressedAnimationCurve, KeyTimesAreStoredInHundredthsOfASecond)
{
    struct Case
    {
        const char* name;
        std::vector<float> times;
        std::vector<uint32_t> items;
        std::vector<float> decoded;
    };
    const Case cases[] = {
        {"0, 0.5, 1.25", {0.0f, 0.5f, 1.25f}, {0, 50, 75}, {0.0f, 0.5f, 1.25f}},
        {"a negative first key shifts the curve", {-0.5f, 0.5f}, {0, 100}, {0.0f, 1.0f}},
        {"one key", {2.0f}, {200}, {2.0f}},
        {"no keys", {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<KeyframeQuat> keys;
        for (float time : c.times)
            keys.push_back(Key(time, kIdentity, kSlope, kSlope));
        const QuaternionCurve curve = RotationCurveOf(keys);
        CompressedAnimationCurve record;
        record.CompressQuaternionCurve(curve);
        // The stored integers are checked before decoding, as a wrong unit used both ways would
        // cancel out in the decoded times.
        EXPECT_EQ(c.items, TimeItems(record));

        QuaternionCurve out;
        EXPECT_TRUE(record.DecompressQuaternionCurve(out));
        // Stops here on a wrong count, because the loop below reads a key for each expected time.
        ASSERT_EQ(static_cast<int>(c.decoded.size()), out.curve.GetKeyCount());
        for (size_t i = 0; i < c.decoded.size(); ++i)
        {
            EXPECT_NEAR(c.decoded[i], out.curve.GetKey(static_cast<int>(i)).time, 1e-6f) << i;
            // A one-sided bound: a decoded key may come at most one step before its source. The
            // negative case has room for its shift too. Reading times[0] needs at least one key,
            // which being inside the loop ensures.
            EXPECT_LE(c.times[i] - out.curve.GetKey(static_cast<int>(i)).time, 0.01f + (c.times[0] < 0 ? 0.5f : 0.0f));
        }
        EXPECT_EQ("Hips/Spine", out.path);
        EXPECT_EQ(kWrapModeLoop, out.curve.GetPreInfinity());
        EXPECT_EQ(kWrapModePingPong, out.curve.GetPostInfinity());
    }
}

TEST(CompressedAnimationCurve, SlopesAreSharedUntilOneOutSlopeDiffers)
{
    // With this key the slope components of the curve span -0.5 to 0.5, a range of 1, so 6 bits
    // give 63 steps of 1/63 each.
    const Quaternionf a(0.5f, 0.5f, -0.5f, 0.5f);
    std::vector<KeyframeQuat> keys = {Key(0.0f, kIdentity, kSlope, kSlope), Key(1.0f, a, a, a)};
    CompressedAnimationCurve shared;
    shared.CompressQuaternionCurve(RotationCurveOf(keys));
    // Two keys of four components, stored once for both directions.
    EXPECT_EQ(8u, shared.m_Slopes.m_NumItems);
    EXPECT_EQ(6, shared.m_Slopes.m_BitSize);
    QuaternionCurve out;
    ASSERT_TRUE(shared.DecompressQuaternionCurve(out));
    for (int i = 0; i < 2; ++i)
    {
        const KeyframeQuat& key = out.curve.GetKey(i);
        // Both slopes are decoded from the same items, so they match with no tolerance.
        EXPECT_TRUE(key.inSlope == key.outSlope) << i;
        for (int c = 0; c < 4; ++c)
        {
            // One step of 6 bits over the range of the slope components (-0.5 .. 0.5).
            EXPECT_NEAR(keys[static_cast<size_t>(i)].inSlope[c], key.inSlope[c], 1.0f / 63.0f) << i << c;
            EXPECT_NEAR(keys[static_cast<size_t>(i)].value[c], key.value[c], 2.0f / 511.0f) << i << c;
        }
    }

    // One component of one key is enough to make the whole record store both sets. The new value
    // is already the lowest in the range, so the step stays 1/63.
    keys[1].outSlope.y = -0.5f;
    CompressedAnimationCurve separate;
    separate.CompressQuaternionCurve(RotationCurveOf(keys));
    // Two keys, four components, in and out slopes: 2 * 4 * 2.
    EXPECT_EQ(16u, separate.m_Slopes.m_NumItems);
    ASSERT_TRUE(separate.DecompressQuaternionCurve(out));
    // The two y slopes now have opposite signs, so swapped in and out sets would miss by 1, far
    // beyond the tolerance.
    EXPECT_NEAR(-0.5f, out.curve.GetKey(1).outSlope.y, 1.0f / 63.0f);
    EXPECT_NEAR(0.5f, out.curve.GetKey(1).inSlope.y, 1.0f / 63.0f);

    // Equal slope components: range 0, every slope decodes to the common value.
    const Quaternionf flat(0.25f, 0.25f, 0.25f, 0.25f);
    CompressedAnimationCurve one;
    one.CompressQuaternionCurve(RotationCurveOf({Key(0.0f, kIdentity, flat, flat)}));
    ASSERT_TRUE(one.DecompressQuaternionCurve(out));
    EXPECT_TRUE(out.curve.GetKey(0).inSlope == flat);
}

// A record read from a file whose counts disagree (n times, n values, 4n or 8n slopes) would let
// the slope unpacking run past its buffer: it gives no keys and answers false.
TEST(CompressedAnimationCurve, RecordsWhoseCountsDisagreeDecompressToNoKeys)
{
    const std::vector<KeyframeQuat> keys = {Key(0.0f, kIdentity, kSlope, kSlope), Key(0.5f, kIdentity, kSlope, kSlope)};
    CompressedAnimationCurve sound;
    sound.CompressQuaternionCurve(RotationCurveOf(keys));
    // The undamaged record must pass, or the refusals below would prove nothing about the damage.
    ASSERT_TRUE(sound.IsValid());

    struct Case
    {
        const char* name;
        void (*damage)(CompressedAnimationCurve& record);
    };
    // Two keys need 2 times, 2 values and 8 or 16 slopes. The first three cases break those
    // counts. The last two leave the counts alone and cut the bytes: 8 slopes of 6 bits need 6
    // bytes and keep 2, two values of 32 bits need 8 and keep 4.
    const Case cases[] = {
        {"more slopes than 8n", [](CompressedAnimationCurve& r) {
             std::vector<float> slopes(40, 0.25f);
             // One value apart from the rest gives the slopes a range of 0.75 instead of 0.
             slopes[3] = 1.0f;
             r.m_Slopes.PackFloats(slopes.data(), 40, 6, false);
         }},
        {"fewer values than times", [](CompressedAnimationCurve& r) {
             const Quaternionf q = kIdentity;
             r.m_Values.PackQuats(&q, 1);
         }},
        {"more times than values", [](CompressedAnimationCurve& r) {
             const uint32_t times[] = {0, 1, 2, 3};
             r.m_Times.PackInts(times, 4);
         }},
        {"slope bytes shorter than their items", [](CompressedAnimationCurve& r) { r.m_Slopes.m_Data.resize(2); }},
        {"value bytes shorter than their items", [](CompressedAnimationCurve& r) { r.m_Values.m_Data.resize(4); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage does not add up.
        CompressedAnimationCurve record = sound;
        c.damage(record);
        EXPECT_FALSE(record.IsValid());
        // The output starts with two keys, so a count of 0 afterwards shows that a refusal clears
        // old keys instead of leaving them.
        QuaternionCurve out = RotationCurveOf(keys);
        EXPECT_FALSE(record.DecompressQuaternionCurve(out));
        EXPECT_EQ(0, out.curve.GetKeyCount());
        EXPECT_EQ("Hips/Spine", out.path);
    }
}

// Time items of 0 bits (every key on the first step) take no stored bytes, so a damaged count would
// size the keys alone: unpacked, they make no more keys than the record stores values for.
TEST(CompressedAnimationCurve, TimesOfZeroBitsUnpackForNoMoreKeysThanTheValues)
{
    const std::vector<KeyframeQuat> keys = {Key(0.0f, kIdentity, kSlope, kSlope), Key(0.0f, kIdentity, kSlope, kSlope)};
    CompressedAnimationCurve record;
    record.CompressQuaternionCurve(RotationCurveOf(keys));
    // The cases below depend on this: both steps are 0 and need no bits.
    ASSERT_EQ(0, record.m_Times.m_BitSize);
    AnimationCurveQuat times;
    ASSERT_TRUE(record.UnpackTimes(times));
    EXPECT_EQ(2, times.GetKeyCount());

    // One more than the two stored values, the nearest count that must be refused, and one large
    // enough to make a huge key array.
    for (uint32_t count : {3u, 5000000u})
    {
        SCOPED_TRACE(count);
        CompressedAnimationCurve damaged = record;
        // Any count times 0 bits is 0 bytes, so the length of the data cannot expose this one;
        // only the number of values can.
        damaged.m_Times.m_NumItems = count;
        AnimationCurveQuat out;
        EXPECT_FALSE(damaged.UnpackTimes(out));
        EXPECT_EQ(0, out.GetKeyCount());
        QuaternionCurve curve;
        EXPECT_FALSE(damaged.DecompressQuaternionCurve(curve));
        EXPECT_EQ(0, curve.curve.GetKeyCount());
    }
}

TEST(CompressedAnimationCurve, StoredFormRoundTripsInBothByteOrders)
{
    CompressedAnimationCurve record;
    record.CompressQuaternionCurve(
        RotationCurveOf({Key(0.0f, kIdentity, kSlope, kSlope), Key(0.75f, kIdentity, kSlope, kSlope)},
                        kWrapModeClampForever, kWrapModeLoop));
    const TypeTree tree = BuildTypeTree(record);
    std::vector<std::string> children;
    for (const TypeTree& child : tree.m_Children)
        children.push_back(child.m_Name + " " + child.m_TypeName);
    // The order matters as well as the names, since it is the order in which the fields are
    // stored.
    EXPECT_EQ((std::vector<std::string>{"m_Path string", "m_Times PackedBitVector", "m_Values PackedBitVector",
                                        "m_Slopes PackedBitVector", "m_PreInfinity int", "m_PostInfinity int"}),
              children);

    const std::vector<uint8_t> bytes = WriteValue(record);
    CompressedAnimationCurve native;
    // The reader returns how many bytes it used; matching the full size shows that nothing was
    // left over or read twice.
    EXPECT_EQ(bytes.size(), ReadValue(native, bytes));
    CompressedAnimationCurve swapped;
    const std::vector<uint8_t> bigEndian = MakeBigEndian(tree, bytes);
    EXPECT_EQ(bigEndian.size(), ReadValueSwapped(swapped, bigEndian));
    for (const CompressedAnimationCurve* read : {&native, &swapped})
    {
        EXPECT_EQ(record.m_Path, read->m_Path);
        EXPECT_EQ(record.m_Times.m_Data, read->m_Times.m_Data);
        EXPECT_EQ(record.m_Values.m_Data, read->m_Values.m_Data);
        EXPECT_EQ(record.m_Slopes.m_Data, read->m_Slopes.m_Data);
        // The range is a float, yet compared exactly: storing it moves its bytes and rounds
        // nothing.
        EXPECT_EQ(record.m_Slopes.m_Range, read->m_Slopes.m_Range);
        // The record holds the curve's own wrap constants, not the wrap modes it was given:
        // ClampForever became clamp and Loop became repeat.
        EXPECT_EQ(kCurveWrapClamp, read->m_PreInfinity);
        EXPECT_EQ(kCurveWrapRepeat, read->m_PostInfinity);
    }
}
