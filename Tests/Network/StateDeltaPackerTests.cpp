/*
 * Checks how values are packed as differences from a baseline, a byte record of the state last
 * agreed on. A writer compares each value with the baseline, puts bits in the stream and builds
 * the new state; a reader walks the same calls in the same order and builds its own. That new
 * state is the next packer's baseline, so the two sides must stay equal byte for byte. Most tests
 * build the baseline by hand and check the exact bits, while one runs five linked rounds of
 * writing and reading. The last tests cover input that runs out and a value that cannot be sent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/StateDeltaPacker.h"
#include "Tests/Network/NetworkTestSupport.h"

namespace
{
// Builds the baseline record of a single float: its four raw bytes, with no changed bit or other
// header.
std::vector<uint8_t> FloatRecord(float value)
{
    std::vector<uint8_t> record(4);
    std::memcpy(record.data(), &value, 4);
    return record;
}

// Gets the expected bits from the stream's own float writer, so the tests don't spell out its bit
// order.
std::string FloatBits(float value)
{
    NetworkBitStream stream;
    stream.WriteFloat(value);
    return NetworkStreamBits(stream);
}

// Every kind once, in a fixed order, so a writer and a reader walk the same records.
struct PackerValues
{
    bool flag = false;
    char letter = 0;
    short small = 0;
    int number = 0;
    float scalar = 0;
    Vector3f position;
    Quaternionf rotation;
    NetworkViewID view;
    std::string name;

    // One method serves both directions: the packer's mode decides whether the members are written
    // or filled in. There are no tags in the data, so changing the order or a threshold changes it
    // for writer and reader alike.
    void Serialize(StateDeltaPacker& packer)
    {
        packer.Serialize(flag);
        packer.Serialize(letter);
        packer.Serialize(small);
        packer.Serialize(number);
        packer.Serialize(scalar, 0.01f);
        packer.Serialize(position, 0.00001f);
        packer.Serialize(rotation, 0.0001f);
        packer.Serialize(view);
        packer.Serialize(name);
    }
};
} // namespace

TEST(StateDeltaPackerTests, SmallFloatStepsAddUpUntilOneGoesOut)
{
    std::vector<uint8_t> baseline = FloatRecord(1.0f);
    NetworkBitStream first;
    StateDeltaPacker writer(first, false, baseline.data(), baseline.size());
    // The step of 0.000005 is under the threshold of 0.00001, so only a 0 bit goes out.
    float value = 1.000005f;
    writer.Serialize(value, 0.00001f);
    EXPECT_EQ("0", NetworkStreamBits(first));
    EXPECT_FALSE(writer.HasChanged());
    EXPECT_EQ(FloatRecord(1.0f), writer.GetNewState()) << "the baseline keeps the old value";

    NetworkBitStream second;
    StateDeltaPacker next(second, false, writer.GetNewState().data(), writer.GetNewState().size());
    // Measured from the kept 1.0 the step is 0.000012, above the threshold, and the value is sent.
    // Measured from the previous 1.000005 it would be only 0.000007, and a slow drift would never
    // reach the other side.
    value = 1.000012f;
    next.Serialize(value, 0.00001f);
    EXPECT_EQ("1" + FloatBits(1.000012f), NetworkStreamBits(second));
    EXPECT_TRUE(next.HasChanged());
    EXPECT_EQ(FloatRecord(1.000012f), next.GetNewState());
}

TEST(StateDeltaPackerTests, ZeroThresholdAndNaNCountAsChanged)
{
    struct Case
    {
        float baseline, value, threshold;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With equal values and a threshold of 0 the difference is not below the threshold, so the
    // value counts as changed. NaN makes every ordered comparison false, so the check has to be
    // "send unless the difference is below the threshold"; asking whether it is above would drop
    // all four rows.
    const Case cases[] = {{1.0f, 1.0f, 0.0f}, {1.0f, nan, 0.01f}, {nan, 1.0f, 0.01f}, {nan, nan, 1.0f}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> baseline = FloatRecord(c.baseline);
        NetworkBitStream stream;
        StateDeltaPacker writer(stream, false, baseline.data(), baseline.size());
        float value = c.value;
        writer.Serialize(value, c.threshold);
        EXPECT_TRUE(writer.HasChanged()) << c.baseline << " -> " << c.value;
        // One changed bit and the 32 bits of the float.
        EXPECT_EQ(33u, stream.GetNumberOfBitsUsed());
    }
}

TEST(StateDeltaPackerTests, StillTransformValuesWriteTenZeroBits)
{
    Vector3f position(1, 2, 3), scale(1, 1, 1);
    Quaternionf rotation;
    rotation.w = 1;
    // The baseline from a first, full send.
    NetworkBitStream full;
    // No baseline at all: the values are compared against zeros, so the non-zero parts go out and
    // the new state becomes a full record for the second writer.
    StateDeltaPacker first(full, false, nullptr, 0);
    first.Serialize(position, 0.00001f);
    first.Serialize(rotation, 0.0001f);
    first.Serialize(scale, 0.00001f);
    ASSERT_TRUE(first.HasChanged());

    NetworkBitStream still;
    StateDeltaPacker writer(still, false, first.GetNewState().data(), first.GetNewState().size());
    writer.Serialize(position, 0.00001f);
    writer.Serialize(rotation, 0.0001f);
    writer.Serialize(scale, 0.00001f);
    // Each component has its own changed bit: 3 for the position, 4 for the rotation, 3 for the
    // scale.
    EXPECT_EQ("0000000000", NetworkStreamBits(still));
    EXPECT_FALSE(writer.HasChanged());
    EXPECT_EQ(first.GetNewState(), writer.GetNewState());
}

TEST(StateDeltaPackerTests, BoolAlwaysGoesOutAndAFlipCountsAsChange)
{
    struct Case
    {
        uint8_t baseline;
        bool value;
        bool changed;
    };
    // A bool is its own single bit with no changed bit before it, since that would cost as much as
    // the value. The stream therefore looks the same for {1, true} and {0, true}; only HasChanged
    // tells them apart, by comparing with the baseline byte.
    const Case cases[] = {{0, false, false}, {1, true, false}, {0, true, true}, {1, false, true}};
    for (const Case& c : cases)
    {
        NetworkBitStream stream;
        StateDeltaPacker writer(stream, false, &c.baseline, 1);
        bool value = c.value;
        writer.Serialize(value);
        EXPECT_EQ(c.value ? "1" : "0", NetworkStreamBits(stream));
        EXPECT_EQ(c.changed, writer.HasChanged());
        EXPECT_EQ(std::vector<uint8_t>(1, c.value ? 1 : 0), writer.GetNewState());
    }
}

TEST(StateDeltaPackerTests, WriterAndReaderKeepByteEqualBaselines)
{
    // Both value sets live outside the loop: the scalar adds up over the rounds, and whatever a
    // round doesn't send must survive in the received set.
    PackerValues sent;
    std::vector<uint8_t> writerBaseline, readerBaseline; // both start empty: compared against zeros
    PackerValues received;
    const char* names[] = {"", "alpha", "alpha", "beta", "beta"};
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        // The kinds change in different rounds, so changed and unchanged values are mixed in one
        // stream. The letter runs a, a, b, b, c; the short is 0 until round 3 and then -300; the
        // scalar runs 0.5, 1.0, 1.5, 2.0, 2.001.
        sent.flag = round % 2 == 1;
        sent.letter = (char)('a' + round / 2);
        sent.small = (short)(-300 * (round / 3));
        sent.number = round < 2 ? 0 : 123456;
        sent.scalar += round == 4 ? 0.001f : 0.5f;
        sent.position = Vector3f(1.0f * round, 2, 3);
        sent.rotation.w = 1;
        sent.view = round < 3 ? NetworkViewID::MakeSceneID(5) : NetworkViewID::MakeAllocatedID(70000);
        sent.name = names[round];

        NetworkBitStream stream;
        StateDeltaPacker writer(stream, false, writerBaseline.data(), writerBaseline.size());
        sent.Serialize(writer);
        ASSERT_TRUE(writer.IsOk());
        writerBaseline = writer.GetNewState();

        NetworkBitStream incoming(stream.GetData(), stream.GetNumberOfBytesUsed());
        StateDeltaPacker reader(incoming, true, readerBaseline.data(), readerBaseline.size());
        received.Serialize(reader);
        ASSERT_TRUE(reader.IsOk());
        readerBaseline = reader.GetNewState();
        // The writer must store the old scalar when it holds back a small step, as the reader
        // does; storing 2.001 in round 4 would make the records differ.
        EXPECT_EQ(writerBaseline, readerBaseline);
        EXPECT_EQ(sent.flag, received.flag);
        EXPECT_EQ(sent.letter, received.letter);
        EXPECT_EQ(sent.small, received.small);
        EXPECT_EQ(sent.number, received.number);
        EXPECT_EQ(sent.view, received.view);
        EXPECT_EQ(sent.name, received.name);
        EXPECT_EQ(sent.position.x, received.position.x);
    }
    // The last round's scalar moved by less than its threshold: the reader keeps the old value.
    EXPECT_NE(sent.scalar, received.scalar);
    // Sent is about 2.001 and received is 2.0, so the error stays within the threshold.
    EXPECT_NEAR(sent.scalar, received.scalar, 0.01f);
}

TEST(StateDeltaPackerTests, AChangedStringIsAppendedOnce)
{
    std::string baselineText = "old";
    // A string's record is a four-byte length followed by its characters, without a terminator: 4
    // + 3 = 7 bytes for "old".
    std::vector<uint8_t> baseline(4);
    int32_t length = 3;
    std::memcpy(baseline.data(), &length, 4);
    baseline.insert(baseline.end(), baselineText.begin(), baselineText.end());

    NetworkBitStream stream;
    StateDeltaPacker writer(stream, false, baseline.data(), baseline.size());
    std::string text = "newer";
    writer.Serialize(text);
    EXPECT_TRUE(writer.HasChanged());
    // 4 + 5 = 9 bytes: the new string replaces the old record, and its characters appear a single
    // time.
    std::vector<uint8_t> expected = {5, 0, 0, 0, 'n', 'e', 'w', 'e', 'r'};
    EXPECT_EQ(expected, writer.GetNewState());
    // One changed bit, a 16-bit length with the high byte first, then 8 bits for each character:
    // 57 bits. The length is narrower here than the four bytes it takes in the record.
    EXPECT_EQ("1" "00000000" "00000101" "01101110" "01100101" "01110111" "01100101" "01110010", NetworkStreamBits(stream));
}

TEST(StateDeltaPackerTests, ReadingPastTheEndClearsOk)
{
    // Delta: the variable takes the baseline value.
    std::vector<uint8_t> baseline = FloatRecord(4.0f);
    NetworkBitStream empty;
    StateDeltaPacker delta(empty, true, baseline.data(), baseline.size());
    float value = 9.0f;
    delta.Serialize(value, 0.1f);
    EXPECT_FALSE(delta.IsOk());
    EXPECT_EQ(4.0f, value);
    // A changed bit with no value behind it.
    NetworkBitStream cut = NetworkStreamFromBits("1" "0100");
    StateDeltaPacker truncated(cut, true, baseline.data(), baseline.size());
    value = 9.0f;
    truncated.Serialize(value, 0.1f);
    EXPECT_FALSE(truncated.IsOk());
    EXPECT_EQ(4.0f, value);
    // Without delta: every kind is left unchanged.
    NetworkBitStream nothing;
    StateDeltaPacker plain(nothing, true);
    // These differ from the defaults, so a failed read that cleared its variable would show.
    PackerValues values;
    values.number = 17;
    values.name = "kept";
    values.view = NetworkViewID::MakeSceneID(3);
    values.Serialize(plain);
    uint8_t bytes[2] = {7, 8};
    plain.SerializeBytes(bytes, 2);
    EXPECT_FALSE(plain.IsOk());
    EXPECT_EQ(17, values.number);
    EXPECT_EQ("kept", values.name);
    EXPECT_EQ(NetworkViewID::MakeSceneID(3), values.view);
    EXPECT_EQ(7, bytes[0]);
}

TEST(StateDeltaPackerTests, ViewIDWithoutCompactFormIsNotSent)
{
    NetworkBitStream stream;
    StateDeltaPacker writer(stream, false);
    // Scene ID 5 and allocated ID 70000 pass in the round trip above; scene ID 20000 is refused.
    // The packer has to find that out before writing, as not even a first bit may be left in the
    // stream.
    NetworkViewID id = NetworkViewID::MakeSceneID(20000);
    writer.Serialize(id);
    EXPECT_FALSE(writer.IsOk());
    EXPECT_EQ(0u, stream.GetNumberOfBitsUsed());
}
