// The bit-packed item arrays: the exact bit stream of each form, the quantisation of floats and
// quaternions at the edges of their ranges, vectors whose bytes cannot hold their items, and the
// stored form under the writer, both binary readers and the type-tree builder.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/PackedBitVector.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

using namespace transfertest;

namespace
{
// The 0xDEADBEEF fill makes an item that UnpackInts leaves alone stand out in the comparison. The
// buffer is sized by m_NumItems, the count UnpackInts fills, so callers must pass a vector whose
// bytes really hold that many items.
std::vector<uint32_t> UnpackAll(const PackedIntVector& vector)
{
    std::vector<uint32_t> items(vector.m_NumItems, 0xDEADBEEF);
    vector.UnpackInts(items.data());
    return items;
}

// Start 0 with count -1 asks for every item, and the returned number must match m_NumItems. A
// vector refused as inconsistent returns 0 and leaves the -12345 fill in place.
std::vector<float> UnpackAll(const PackedFloatVector& vector)
{
    std::vector<float> items(vector.m_NumItems, -12345.0f);
    EXPECT_EQ(static_cast<int>(vector.m_NumItems), vector.UnpackFloats(items.data(), 0, -1));
    return items;
}

// The codes of a float vector, read as an integer vector of the same bits.
std::vector<uint32_t> CodesOf(const PackedFloatVector& vector)
{
    // Range and start are left behind on purpose: without them the items come out as raw codes,
    // before any scaling back to floats. Count, bit size and data have to travel together, since
    // they decide between them whether the bytes can hold the items.
    PackedIntVector codes;
    codes.m_NumItems = vector.m_NumItems;
    codes.m_BitSize = vector.m_BitSize;
    codes.m_Data = vector.m_Data;
    return UnpackAll(codes);
}

// With adjust set, bitSize is only the requested size and the stored one follows the range of the
// values; without it, bitSize is stored as given.
PackedFloatVector PackedFloats(const std::vector<float>& values, int bitSize, bool adjust)
{
    PackedFloatVector vector;
    vector.PackFloats(values.data(), static_cast<int>(values.size()), bitSize, adjust);
    return vector;
}

// Flattens a type tree depth first, one line per node and two spaces per level, so a whole layout
// compares as a list of strings. A node whose flags hold a bit of kAlignAfterMask is marked "
// align", which shows where padding follows.
std::vector<std::string> OutlineOf(const TypeTree& node, int depth = 0)
{
    std::vector<std::string> lines;
    lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + node.m_Name + " " + node.m_TypeName +
                    ((node.m_MetaFlags & kAlignAfterMask) != 0 ? " align" : ""));
    for (const TypeTree& child : node.m_Children)
    {
        const std::vector<std::string> inner = OutlineOf(child, depth + 1);
        lines.insert(lines.end(), inner.begin(), inner.end());
    }
    return lines;
}
} // namespace

TEST(PackedIntVector, PacksInTheBitLengthOfTheLargestValue)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> values;
        bool sixteenBit;
        uint8_t bitSize;
        std::vector<uint8_t> bytes;
    };
    // Items are laid down from the lowest bit of the first byte upward. For 0..4 in 3 bits the
    // stream is 1<<3 | 2<<6 | 3<<9 | 4<<12 = 0x4688, stored as 0x88, 0x46. The 15 bits round up to
    // 2 bytes, as the 17 bits of 65536 round up to 3.
    const Case cases[] = {
        {"0..4 in 3 bits, item 4 at bits 12-14", {0, 1, 2, 3, 4}, true, 3, {0x88, 0x46}},
        {"all zero takes no bits", {0, 0, 0}, true, 0, {}},
        {"no values", {}, false, 0, {}},
        {"one", {1}, false, 1, {0x01}},
        {"65535 fills 16 bits", {65535, 1}, true, 16, {0xFF, 0xFF, 0x01, 0x00}},
        {"65536 needs 17", {65536}, false, 17, {0x00, 0x00, 0x01}},
        {"the largest 32-bit value", {0xFFFFFFFFu, 7}, false, 32, {0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PackedIntVector vector;
        if (c.sixteenBit)
        {
            // Cases marked sixteenBit must keep their values within 65535: a larger one would be
            // cut here and fail the comparison with c.values below.
            const std::vector<uint16_t> narrow(c.values.begin(), c.values.end());
            vector.PackInts(narrow.data(), static_cast<int>(narrow.size()));
            std::vector<uint16_t> out(narrow.size(), 0xBEEF);
            vector.UnpackInts(out.data());
            EXPECT_EQ(narrow, out);
        }
        else
        {
            vector.PackInts(c.values.data(), static_cast<int>(c.values.size()));
        }
        EXPECT_EQ(c.values.size(), vector.m_NumItems);
        EXPECT_EQ(c.bitSize, vector.m_BitSize);
        EXPECT_EQ(c.bytes, vector.m_Data);
        // This also reads what the 16-bit overload packed through the 32-bit one, so the stored
        // form must not depend on the width of the input.
        EXPECT_EQ(c.values, UnpackAll(vector));
    }
}

TEST(PackedIntVector, PackingReplacesTheContentsAndSixteenBitOutputsKeepTheLowBits)
{
    PackedIntVector vector;
    const uint32_t wide[] = {70000, 3};
    vector.PackInts(wide, 2);
    // 70000 needs 17 bits, so the packed items are wider than the output. The first comes back as
    // 70000 - 65536 = 4464, and the 3 that follows must still be read from bit 17.
    uint16_t narrow[2] = {};
    vector.UnpackInts(narrow);
    EXPECT_EQ(70000 % 65536, narrow[0]);
    EXPECT_EQ(3, narrow[1]);

    // The two 17-bit items took 34 bits, or 5 bytes. Packing one small value must leave a single
    // byte, with nothing of the earlier stream behind it.
    const uint16_t small[] = {1};
    vector.PackInts(small, 1);
    EXPECT_EQ(1u, vector.m_NumItems);
    EXPECT_EQ(std::vector<uint8_t>{0x01}, vector.m_Data);
}

TEST(PackedFloatVector, QuantisesBetweenTheEndsTruncatingTowardZero)
{
    // Two bits give the codes 0 to 3, spread over a range of 1 from a start of 0.
    const PackedFloatVector vector = PackedFloats({0.0f, 0.5f, 1.0f}, 2, false);
    EXPECT_EQ(1.0f, vector.m_Range);
    EXPECT_EQ(0.0f, vector.m_Start);
    EXPECT_EQ(2, vector.m_BitSize);
    // 0.5 x 3 = 1.5 truncates to 1.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 3}), CodesOf(vector));
    // The ends come back exactly, but code 1 decodes to 1/3: truncation can cost a value nearly a
    // whole step, here from 0.5 down to 0.333.
    const std::vector<float> values = UnpackAll(vector);
    EXPECT_EQ(0.0f, values[0]);
    EXPECT_NEAR(0.3333333f, values[1], 1e-7f);
    EXPECT_EQ(1.0f, values[2]);
}

TEST(PackedFloatVector, AdjustedSizeFollowsTheRangeAndStaysWithinZeroToThirtyTwo)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        int bitSize;
        uint8_t storedBits;
    };
    // The adjusted size is the requested one plus log2 of the range, which keeps the step about
    // the same: range 4 in 18 bits steps by roughly 1/65536, as range 1 does in 16. For 100000 the
    // logarithm is about 16.6, which gives 33 and is held to 32. For a range of 2^-20 the sum is
    // -4 and is held to 0.
    const Case cases[] = {
        {"range 1 keeps the size", {0.0f, 1.0f}, 16, 16},
        {"range 2 adds a bit", {-1.0f, 1.0f}, 16, 17},
        {"range 0.5 takes one away", {0.0f, 0.5f}, 16, 15},
        {"range 4 adds two", {0.0f, 4.0f}, 16, 18},
        {"range 100000 would need 33", {-50000.0f, 50000.0f}, 16, 32},
        // log2 of the range is -infinity; the size cannot go below 0.
        {"range 0", {3.0f, 3.0f, 3.0f}, 16, 0},
        {"range below 2^-size", {1.0f, 1.0f + 1.0f / 1048576.0f}, 16, 0},
        {"no values", {}, 16, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PackedFloatVector vector = PackedFloats(c.values, c.bitSize, true);
        EXPECT_EQ(c.storedBits, vector.m_BitSize);
        EXPECT_EQ(PackedBitVectorByteCount(c.values.size(), c.storedBits), vector.m_Data.size());
        const std::vector<float> values = UnpackAll(vector);
        for (size_t i = 0; i < values.size(); ++i)
        {
            // With 0 bits the largest code is 0, and a division by it would show here as a value
            // that is not finite. Each item must then decode to the start: 1 + 2^-20 comes back as
            // 1, about 9.5e-7 off and within the tolerance of about 2e-6.
            EXPECT_TRUE(std::isfinite(values[i])) << i;
            EXPECT_NEAR(c.values[i], values[i], std::fabs(c.values[i]) * 1e-6f + 1e-6f) << i;
        }
    }
}

// Above 24 bits the largest code 2^b - 1 rounds up to 2^b in single precision; written with b
// bits that would wrap to 0 and the largest value would come back as the smallest.
TEST(PackedFloatVector, TheLargestValueKeepsTheLargestCodeAtEveryWideSize)
{
    // 2^24 - 1 is still exact in a float; 25 is the first size at which the largest code is not.
    for (int bits : {24, 25, 31, 32})
    {
        SCOPED_TRACE(bits);
        const PackedFloatVector vector = PackedFloats({-2.0f, 0.0f, 2.0f}, bits, false);
        const std::vector<uint32_t> codes = CodesOf(vector);
        EXPECT_EQ(0u, codes[0]);
        // The shift is done in 64 bits because shifting a 32-bit value by 32 is undefined; for 32
        // bits the result is 4294967295.
        EXPECT_EQ(static_cast<uint32_t>((uint64_t(1) << bits) - 1), codes[2]);
        const std::vector<float> values = UnpackAll(vector);
        EXPECT_EQ(-2.0f, values[0]);
        EXPECT_NEAR(0.0f, values[1], 1e-6f);
        EXPECT_EQ(2.0f, values[2]);
    }
    // The same limit reached through adjustment: this range is held to 32 bits, so the largest
    // value must get the code with every bit set.
    const PackedFloatVector adjusted = PackedFloats({-50000.0f, 50000.0f}, 16, true);
    EXPECT_EQ(4294967295u, CodesOf(adjusted)[1]);
    EXPECT_EQ(-50000.0f, UnpackAll(adjusted)[0]);
}

TEST(PackedFloatVector, EqualAndNotANumberValuesStoreCodeZero)
{
    // A range of 0 leaves nothing to divide by, so each code is 0 and the value survives in
    // m_Start alone. The size is not adjusted here, so the zero codes still take 8 bits each.
    const PackedFloatVector equal = PackedFloats({2.5f, 2.5f, 2.5f}, 8, false);
    EXPECT_EQ(0.0f, equal.m_Range);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), CodesOf(equal));
    EXPECT_EQ((std::vector<float>{2.5f, 2.5f, 2.5f}), UnpackAll(equal));

    // NaN must take no part in finding the ends: the range is 3 - 1 = 2. Its own code is 0, so it
    // comes back as the start, 1, while 3 gets the largest 4-bit code, 15.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PackedFloatVector withNaN = PackedFloats({1.0f, nan, 3.0f}, 4, false);
    EXPECT_EQ(2.0f, withNaN.m_Range);
    EXPECT_EQ(1.0f, withNaN.m_Start);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 15}), CodesOf(withNaN));
    EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 3.0f}), UnpackAll(withNaN));

    // With no values the smallest stays at +infinity and the largest at -infinity, so their
    // difference is -infinity. These are the fields an empty vector stores.
    const PackedFloatVector none = PackedFloats({}, 7, false);
    EXPECT_EQ(0u, none.m_NumItems);
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), none.m_Range);
    EXPECT_EQ(std::numeric_limits<float>::infinity(), none.m_Start);
    EXPECT_EQ(7, none.m_BitSize);
    EXPECT_TRUE(none.m_Data.empty());
}

TEST(PackedFloatVector, UnpacksARangeOfItemsFromItsBitPosition)
{
    std::vector<float> values;
    for (int i = 0; i < 9; ++i)
        values.push_back(static_cast<float>(i * i) * 0.25f);
    // The 9 items take 180 bits, and 20 is no multiple of 8, so every odd item starts in the
    // middle of a byte. Ranges are compared exactly with the full unpacking, because the same code
    // has to decode to the same float.
    const PackedFloatVector vector = PackedFloats(values, 20, false);
    const std::vector<float> all = UnpackAll(vector);

    // Item 5 of 20 bits starts at bit 100, bit 4 of byte 12.
    float part[2] = {};
    EXPECT_EQ(2, vector.UnpackFloats(part, 5, 2));
    EXPECT_EQ(all[5], part[0]);
    EXPECT_EQ(all[6], part[1]);
    // From item 6, a count of -1 means up to the end: items 6, 7 and 8, so the fourth slot is not
    // filled.
    float tail[4] = {};
    EXPECT_EQ(3, vector.UnpackFloats(tail, 6, -1));
    EXPECT_EQ(all[8], tail[2]);

    float untouched[2] = {-1.0f, -1.0f};
    // Item 8 exists but 8 + 2 passes the 9 items, and the request is refused whole instead of
    // being cut to one item. A start past the end also gives 0, even with -1.
    EXPECT_EQ(0, vector.UnpackFloats(untouched, 8, 2));
    EXPECT_EQ(0, vector.UnpackFloats(untouched, 10, -1));
    EXPECT_EQ(-1.0f, untouched[0]);
}

TEST(PackedBitVector, VectorsWhoseBytesCannotHoldTheirItemsUnpackNothing)
{
    PackedIntVector ints;
    const uint32_t values[] = {1, 2, 3, 4};
    // Four items of 3 bits fill 12 bits, 2 bytes. Claiming 40 items would need 15 bytes, so
    // nothing may be written and the output keeps its 9s.
    ints.PackInts(values, 4);
    ints.m_NumItems = 40;
    EXPECT_FALSE(ints.IsConsistent());
    std::vector<uint32_t> out(40, 9);
    ints.UnpackInts(out.data());
    EXPECT_EQ(std::vector<uint32_t>(40, 9), out);
    ints.m_NumItems = 4;
    // No item is wider than 32 bits, and 4 x 33 bits would not fit the 2 bytes either.
    ints.m_BitSize = 33;
    EXPECT_FALSE(ints.IsConsistent());

    PackedFloatVector floats = PackedFloats({1, 2, 3}, 16, false);
    // Three 16-bit items need 6 bytes and 5 remain. The first two are still complete, yet none is
    // unpacked.
    floats.m_Data.pop_back();
    EXPECT_FALSE(floats.IsConsistent());
    float floatOut[3] = {};
    EXPECT_EQ(0, floats.UnpackFloats(floatOut, 0, -1));

    PackedQuatVector quats;
    const Quaternionf identity = Quaternionf::identity();
    quats.PackQuats(&identity, 1);
    // Each quaternion takes 4 bytes, so two need 8 and only 4 are there. Even the first, whose
    // bytes are present, must stay untouched.
    quats.m_NumItems = 2;
    EXPECT_FALSE(quats.IsConsistent());
    Quaternionf quatOut[2] = {Quaternionf(9, 9, 9, 9), Quaternionf(9, 9, 9, 9)};
    quats.UnpackQuats(quatOut);
    EXPECT_EQ(Quaternionf(9, 9, 9, 9), quatOut[0]);
}

TEST(PackedQuatVector, PacksTheThreeSmallerComponentsBehindTheFlags)
{
    PackedQuatVector vector;
    const Quaternionf identity = Quaternionf::identity();
    vector.PackQuats(&identity, 1);
    // Flags 3 in bits 0-2, x (after w, cyclically: 9 bits) 255, y and z (10 bits) 511 each.
    EXPECT_EQ((std::vector<uint8_t>{0xFB, 0xF7, 0xDF, 0x7F}), vector.m_Data);
    Quaternionf out;
    vector.UnpackQuats(&out);
    // Zero has no exact code: (0 + 1) / 2 x 511 = 255.5 truncates to 255, which decodes to -1/511,
    // and in 10 bits to -1/1023. The largest component, w, is not stored but rebuilt as the root
    // of 1 minus the other squares, hence slightly under 1.
    EXPECT_NEAR(-0.0019569f, out.x, 1e-7f);
    EXPECT_NEAR(-0.0009775f, out.y, 1e-7f);
    EXPECT_NEAR(-0.0009775f, out.z, 1e-7f);
    EXPECT_NEAR(0.9999971f, out.w, 1e-7f);

    // Equal magnitudes: the earliest component is the largest; x positive gives flags 0, and y
    // (after x) takes 9 bits: (-0.5 + 1) / 2 x 511 = 127.
    const Quaternionf equal(0.5f, -0.5f, 0.5f, -0.5f);
    vector.PackQuats(&equal, 1);
    uint32_t word = 0;
    // The masks below take the first byte as the lowest bits of the word, which holds on a
    // little-endian host.
    std::memcpy(&word, vector.m_Data.data(), 4);
    EXPECT_EQ(0u, word & 7);
    EXPECT_EQ(127u, (word >> 3) & 511);
    // z = 0.5 gives 0.75 x 1023 = 767.25, and w = -0.5 gives 0.25 x 1023 = 255.75; both truncate.
    EXPECT_EQ(767u, (word >> 12) & 1023);
    EXPECT_EQ(255u, (word >> 22) & 1023);
}

TEST(PackedQuatVector, UnitQuaternionsComeBackWithinTheirStepsWithTheLargestSign)
{
    std::vector<Quaternionf> values;
    for (int i = 0; i < 64; ++i)
    {
        const float a = static_cast<float>(i) * 0.37f;
        Quaternionf q(std::sin(a), std::cos(a * 1.7f), std::sin(a * 0.3f) - 0.5f, std::cos(a) * 0.8f);
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // The rebuilt component relies on the squares adding up to 1, so each sample is normalised
        // before packing.
        values.push_back(q / length);
    }
    PackedQuatVector vector;
    vector.PackQuats(values.data(), static_cast<int>(values.size()));
    ASSERT_EQ(values.size() * 4, vector.m_Data.size());
    std::vector<Quaternionf> out(values.size());
    vector.UnpackQuats(out.data());
    for (size_t i = 0; i < values.size(); ++i)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(values[i][c], out[i][c], 0.01f) << i << " component " << c;
    }
}

// Three stored components whose squares pass 1 (a quaternion that was not of unit length, or
// damaged data) leave no real root for the fourth: it is rebuilt as 0, never NaN.
TEST(PackedQuatVector, ANonUnitQuaternionNeverTakesTheRootOfANegative)
{
    PackedQuatVector vector;
    // x is the largest and is left out; the others give 0.81 + 0.81 + 0.01 = 1.63, so 1 minus the
    // sum is negative.
    const Quaternionf long_(0.95f, 0.9f, 0.9f, 0.1f);
    vector.PackQuats(&long_, 1);
    Quaternionf out;
    vector.UnpackQuats(&out);
    EXPECT_EQ(0.0f, out.x);
    // EXPECT_EQ takes -0 as equal to 0, so the sign is checked separately.
    EXPECT_FALSE(std::signbit(out.x));
    EXPECT_NEAR(0.9f, out.y, 0.01f);

    // Every code at its largest, with the negative flag.
    vector.m_Data = {0xFF, 0xFF, 0xFF, 0xFF};
    // Flags 7 name w as the missing component, with the negative bit set. The other three decode
    // to 1, leaving 1 - 3 = -2 under the root.
    vector.UnpackQuats(&out);
    EXPECT_EQ(0.0f, out.w);
    EXPECT_FALSE(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z) || std::isnan(out.w));
}

TEST(PackedBitVector, StoredFormsHaveTheirFieldsAndAlignmentPoints)
{
    PackedIntVector ints;
    PackedFloatVector floats;
    PackedQuatVector quats;
    // The three forms share one type name and differ only in their fields. The data can end at any
    // byte and the bit size is a single byte, so padding follows each.
    EXPECT_EQ((std::vector<std::string>{"Base PackedBitVector", "  m_NumItems UInt32", "  m_Data vector align",
                                        "    Array Array", "      size SInt32", "      data UInt8",
                                        "  m_BitSize UInt8 align"}),
              OutlineOf(BuildTypeTree(ints)));
    EXPECT_EQ((std::vector<std::string>{"Base PackedBitVector", "  m_NumItems UInt32", "  m_Range float",
                                        "  m_Start float", "  m_Data vector align", "    Array Array",
                                        "      size SInt32", "      data UInt8", "  m_BitSize UInt8 align"}),
              OutlineOf(BuildTypeTree(floats)));
    // No bit size is stored for quaternions, since each item always takes 32 bits.
    EXPECT_EQ((std::vector<std::string>{"Base PackedBitVector", "  m_NumItems UInt32", "  m_Data vector align",
                                        "    Array Array", "      size SInt32", "      data UInt8"}),
              OutlineOf(BuildTypeTree(quats)));
}

TEST(PackedBitVector, BigEndianDataSwapsTheNumbersButNeverTheBitStream)
{
    // Three 11-bit items make 33 bits, so the data takes 5 bytes and needs padding before the bit
    // size.
    PackedFloatVector floats = PackedFloats({-1.0f, 0.25f, 3.0f}, 11, false);
    const std::vector<uint8_t> bytes = WriteValue(floats);
    // Count, range, start, byte count, 5 data bytes, 3 pad bytes, bit size, 3 pad bytes.
    ASSERT_EQ(4u + 4 + 4 + 4 + 5 + 3 + 1 + 3, bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 21), floats.m_Data);

    PackedFloatVector native;
    // The reader has to consume the whole buffer, including the padding after the last field.
    EXPECT_EQ(bytes.size(), ReadValue(native, bytes));
    EXPECT_EQ(UnpackAll(floats), UnpackAll(native));

    const std::vector<uint8_t> bigEndian = MakeBigEndian(BuildTypeTree(floats), bytes);
    // The data is an array of single bytes, so a change of byte order leaves it as it is, while
    // the count, range and start around it are reversed.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 21),
              std::vector<uint8_t>(bigEndian.begin() + 16, bigEndian.begin() + 21));
    PackedFloatVector swapped;
    EXPECT_EQ(bigEndian.size(), ReadValueSwapped(swapped, bigEndian));
    EXPECT_EQ(floats.m_NumItems, swapped.m_NumItems);
    EXPECT_EQ(floats.m_Range, swapped.m_Range);
    EXPECT_EQ(floats.m_Start, swapped.m_Start);
    EXPECT_EQ(floats.m_Data, swapped.m_Data);

    PackedIntVector ints;
    const uint16_t values[] = {0, 1, 2, 3, 4};
    ints.PackInts(values, 5);
    const std::vector<uint8_t> intBytes = WriteValue(ints);
    PackedIntVector intsSwapped;
    const std::vector<uint8_t> intBigEndian = MakeBigEndian(BuildTypeTree(ints), intBytes);
    EXPECT_EQ(intBigEndian.size(), ReadValueSwapped(intsSwapped, intBigEndian));
    EXPECT_EQ(ints.m_Data, intsSwapped.m_Data);
    EXPECT_EQ(ints.m_BitSize, intsSwapped.m_BitSize);

    PackedIntVector converted;
    // The converting reader finds the fields through the stored type tree, and has to arrive at
    // the same items as the direct read.
    SafeReadValue(converted, BuildTypeTree(ints), intBytes);
    EXPECT_EQ(ints.m_BitSize, converted.m_BitSize);
    EXPECT_EQ(UnpackAll(ints), UnpackAll(converted));
}
