// The stored form of keyframe curves under every transfer function: the type tree of each key
// type, the exact bytes, big-endian data, converting reads of older or other layouts, counts the
// data cannot hold, and the caches every read must empty.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace animationtest;
using namespace transfertest;

namespace
{
// 1 to 2 to 4 over two seconds, with slopes of their own; loops before, ping-pongs after.
AnimationCurve ThreeKeys()
{
    // Key takes time, value, incoming slope and outgoing slope, the order in which the fields are
    // stored. The two slopes differ in each key, so a transfer that swapped them would show.
    return CurveOf<float>({Key(0.0f, 1.0f, 0.5f, 0.25f), Key(1.0f, 2.0f, -1.0f, 1.5f), Key(2.0f, 4.0f, 3.0f, 2.0f)},
                          kWrapModeLoop, kWrapModePingPong);
}

AnimationCurveVec3 ThreePositions()
{
    // The gaps between keys are 1 and 2 seconds and the two wrap modes differ, so mixed-up times
    // or modes cannot pass as equal.
    return CurveOf<Vector3f>({Key(0.0f, Vector3f(1, 2, 3), Vector3f(0.5f, 0, 0), Vector3f(0, 0.5f, 0)),
                              Key(1.0f, Vector3f(-1, 5, 2), Vector3f(0, 0, 0.5f), Vector3f(1, 1, 1)),
                              Key(3.0f, Vector3f(4, 4, 4), Vector3f(2, 2, 2), Vector3f(-2, 0, 2))},
                             kWrapModeClampForever, kWrapModeLoop);
}

AnimationCurveQuat ThreeRotations()
{
    return CurveOf<Quaternionf>(
        {Key(0.0f, Quaternionf(0, 0, 0, 1), Quaternionf(0.1f, 0, 0, 0), Quaternionf(0, 0.2f, 0, 0)),
         Key(0.5f, Quaternionf(0, 1, 0, 0), Quaternionf(0, 0, 0.3f, 0), Quaternionf(0, 0, 0, 0.4f)),
         Key(1.0f, Quaternionf(1, 0, 0, 0), Quaternionf(0.5f, 0.5f, 0, 0), Quaternionf(0, 0, 0.5f, 0.5f))},
        kWrapModePingPong, kWrapModeClampForever);
}

template<class T>
void ExpectSameCurve(const AnimationCurveTpl<T>& expected, const AnimationCurveTpl<T>& actual)
{
    // A different count leaves this helper before the loop asks the actual curve for keys it may
    // not have. The calling test still goes on, since a fatal failure in a helper returns from the
    // helper alone.
    ASSERT_EQ(expected.GetKeyCount(), actual.GetKeyCount());
    for (int i = 0; i < expected.GetKeyCount(); ++i)
    {
        const KeyframeTpl<T>& a = expected.GetKey(i);
        const KeyframeTpl<T>& b = actual.GetKey(i);
        // Floats are compared exactly, with no tolerance, because storing and reading back must
        // not round them. The index is printed to tell which key differs.
        EXPECT_EQ(a.time, b.time) << i;
        EXPECT_TRUE(a.value == b.value) << i;
        EXPECT_TRUE(a.inSlope == b.inSlope) << i;
        EXPECT_TRUE(a.outSlope == b.outSlope) << i;
    }
    EXPECT_EQ(expected.GetPreInfinity(), actual.GetPreInfinity());
    EXPECT_EQ(expected.GetPostInfinity(), actual.GetPostInfinity());
}

// "name type flags size", one line per node, indented by depth; versions other than 1 and the
// array mark are appended.
void OutlineNode(const TypeTree& node, int depth, std::vector<std::string>& lines)
{
    char text[160];
    // The empty string padded to depth * 2 gives the indent, so the array's size node at depth 3
    // becomes "      size SInt32 1 4". Flags are printed in hex. The temporary version string
    // lives until snprintf returns, so its c_str() stays valid for the call.
    std::snprintf(text, sizeof(text), "%*s%s %s %x %d%s%s", depth * 2, "", node.m_Name.c_str(),
                  node.m_TypeName.c_str(), node.m_MetaFlags, node.m_ByteSize, node.m_IsArray ? " array" : "",
                  node.m_Version != 1 ? (" v" + std::to_string(node.m_Version)).c_str() : "");
    lines.push_back(text);
    // Children come right after their parent and in their own order, so two trees can be compared
    // as flat lists of lines.
    for (const TypeTree& child : node.m_Children)
        OutlineNode(child, depth + 1, lines);
}

std::vector<std::string> Outline(const TypeTree& tree)
{
    std::vector<std::string> lines;
    OutlineNode(tree, 0, lines);
    return lines;
}

// A key is a float time and three values, so keySize has to be 4 + 3 * valueSize: 16 for float, 40
// for Vector3f and 52 for Quaternionf. The caller passes both sizes as plain numbers, so the
// expected text does not depend on the sizes the tree reports.
std::vector<std::string> KeyOutline(const char* valueType, int keySize, int valueSize, const char* flags,
                                     const std::vector<const char*>& components)
{
    // Size -1 stands on the nodes whose length depends on the number of keys. The data node
    // describes a single key, however many the curve holds.
    std::vector<std::string> lines = {"Base AnimationCurve 0 -1 v2", "  m_Curve vector 1 -1",
                                      "    Array Array 1 -1 array", "      size SInt32 1 4",
                                      "      data Keyframe 1 " + std::to_string(keySize), "        time float 1 4"};
    for (const char* field : {"value", "inSlope", "outSlope"})
    {
        lines.push_back(std::string("        ") + field + " " + valueType + " " + flags + " " +
                        std::to_string(valueSize));
        // Components carry the same flags as the value they belong to. For float keys the list is
        // empty and the value line stands alone.
        for (const char* component : components)
            lines.push_back(std::string("          ") + component + " float " + flags + " 4");
    }
    lines.push_back("  m_PreInfinity int 1 4");
    lines.push_back("  m_PostInfinity int 1 4");
    return lines;
}

TEST(AnimationCurveTransfer, TheTypeTreeOfEachKeyTypeIsVersionTwoWithItsKeyFields)
{
    AnimationCurve floats;
    AnimationCurveVec3 positions;
    AnimationCurveQuat rotations;
    EXPECT_EQ(KeyOutline("float", 16, 4, "1", {}), Outline(BuildTypeTree(floats)));
    // The flags are hex text: 2001 is the 1 that the float fields have, plus 0x2000 on the
    // compound values and their components.
    EXPECT_EQ(KeyOutline("Vector3f", 40, 12, "2001", {"x", "y", "z"}), Outline(BuildTypeTree(positions)));
    EXPECT_EQ(KeyOutline("Quaternionf", 52, 16, "2001", {"x", "y", "z", "w"}), Outline(BuildTypeTree(rotations)));
}

TEST(AnimationCurveTransfer, AThreeKeyFloatCurveIsItsCountItsKeysAndItsTwoModesInSixtyBytes)
{
    AnimationCurve curve = ThreeKeys();
    const std::vector<uint8_t> bytes = WriteValue(curve);

    const int32_t count = 3;
    const float keys[12] = {0.0f, 1.0f, 0.5f, 0.25f, 1.0f, 2.0f, -1.0f, 1.5f, 2.0f, 4.0f, 3.0f, 2.0f};
    // The modes are stored as the kCurveWrap constants, not as the kWrapMode ones the curve was
    // built with: loop goes out as kCurveWrapRepeat.
    const int32_t modes[2] = {kCurveWrapRepeat, kCurveWrapPingPong};
    std::vector<uint8_t> expected(60);
    // The count fills bytes 0 to 3, the 12 floats bytes 4 to 51 and the two modes bytes 52 to 59.
    // Copying with memcpy keeps the machine's own byte order, which is what WriteValue is expected
    // to give.
    std::memcpy(&expected[0], &count, 4);
    std::memcpy(&expected[4], keys, 48);
    std::memcpy(&expected[52], modes, 8);
    EXPECT_EQ(expected, bytes);

    AnimationCurve read;
    EXPECT_EQ(bytes.size(), ReadValue(read, bytes));
    ExpectSameCurve(curve, read);
}

// Writes the curve once and reads that data in four ways: directly and by the converting reader,
// each from native and from big-endian bytes. Each read starts with a fresh curve, so no result
// can be left over from the one before.
template<class T>
void ExpectEveryReaderGivesTheCurveBack(const AnimationCurveTpl<T>& curve, size_t storedSize)
{
    AnimationCurveTpl<T> source = curve;
    const std::vector<uint8_t> bytes = WriteValue(source);
    EXPECT_EQ(storedSize, bytes.size());
    const TypeTree tree = BuildTypeTree(source);

    AnimationCurveTpl<T> native;
    EXPECT_EQ(bytes.size(), ReadValue(native, bytes));
    ExpectSameCurve(curve, native);

    AnimationCurveTpl<T> swapped;
    // The bytes alone do not say where each number begins and ends, so MakeBigEndian needs the
    // type tree to turn them round field by field.
    EXPECT_EQ(bytes.size(), ReadValueSwapped(swapped, MakeBigEndian(tree, bytes)));
    ExpectSameCurve(curve, swapped);

    AnimationCurveTpl<T> converted;
    // The tree here describes the curve's own layout, so the converting reader must agree with the
    // direct one. The tests further down give it trees that differ.
    SafeReadValue(converted, tree, bytes);
    ExpectSameCurve(curve, converted);

    AnimationCurveTpl<T> convertedSwapped;
    SafeReadValue(convertedSwapped, tree, MakeBigEndian(tree, bytes), kSwapEndianess);
    ExpectSameCurve(curve, convertedSwapped);
}

TEST(AnimationCurveTransfer, EveryReaderGivesTheSameKeysFromEitherByteOrder)
{
    {
        SCOPED_TRACE("float keys");
        // The 12 bytes around the keys are the 4-byte count and two 4-byte modes. With three
        // 16-byte keys that makes 60, and the larger keys below make 132 and 168.
        ExpectEveryReaderGivesTheCurveBack(ThreeKeys(), 12 + 3 * 16);
    }
    {
        SCOPED_TRACE("Vector3f keys");
        ExpectEveryReaderGivesTheCurveBack(ThreePositions(), 12 + 3 * 40);
    }
    {
        SCOPED_TRACE("Quaternionf keys");
        ExpectEveryReaderGivesTheCurveBack(ThreeRotations(), 12 + 3 * 52);
    }
}

// A curve as another version stored it: the keys and the post-wrap mode only.
struct StoredCurveWithoutPreInfinity
{
    // The type name, the version and the field names match those of a real curve, which leaves the
    // absent m_PreInfinity as the difference the converting reader has to deal with.
    static const char* GetTypeString() { return "AnimationCurve"; }
    std::vector<Keyframe> keys;
    int32_t post = kCurveWrapRepeat;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.Transfer(keys, "m_Curve", kHideInEditorMask);
        transfer.TransferWithTypeString(post, "m_PostInfinity", "int", kHideInEditorMask);
    }
};

TEST(AnimationCurveTransfer, AConvertingReadKeepsTheModeTheDataLacks)
{
    StoredCurveWithoutPreInfinity stored;
    stored.keys = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 3.0f)};
    const std::vector<uint8_t> bytes = WriteValue(stored);

    AnimationCurve fresh;
    SafeReadValue(fresh, BuildTypeTree(stored), bytes);
    ASSERT_EQ(2, fresh.GetKeyCount());
    EXPECT_EQ(3.0f, fresh.GetKey(1).value);
    EXPECT_EQ(kWrapModeClampForever, fresh.GetPreInfinity());
    EXPECT_EQ(kWrapModeLoop, fresh.GetPostInfinity());

    // The first read cannot tell a kept mode from one reset to the default, since a fresh curve
    // already clamps forever. Starting from ping-pong separates the two.
    AnimationCurve pingPong;
    pingPong.SetPreInfinity(kWrapModePingPong);
    SafeReadValue(pingPong, BuildTypeTree(stored), bytes);
    EXPECT_EQ(kWrapModePingPong, pingPong.GetPreInfinity());
}

// A class holding a curve field, and the same class stored with an int of that name.
struct CurveHolder
{
    static const char* GetTypeString() { return "Holder"; }
    int32_t before = 0;
    AnimationCurve curve;
    int32_t after = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(before, "before");
        transfer.Transfer(curve, "curve");
        transfer.Transfer(after, "after");
    }
};

struct StoredHolderWithIntCurve
{
    static const char* GetTypeString() { return "Holder"; }
    int32_t before = 5;
    int32_t curve = 77;
    int32_t after = 6;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(before, "before");
        transfer.Transfer(curve, "curve");
        transfer.Transfer(after, "after");
    }
};

TEST(AnimationCurveTransfer, ACurveFieldStoredAsAnotherTypeOrMissingIsLeftAsItIs)
{
    StoredHolderWithIntCurve otherType;
    CurveHolder holder;
    holder.curve = ThreeKeys();
    // The stored ints are 5, 77 and 6. Getting 6 in the last field shows that the reader stepped
    // over the 77 it could not convert, and the keys set beforehand must survive.
    SafeReadValue(holder, BuildTypeTree(otherType), WriteValue(otherType));
    EXPECT_EQ(5, holder.before);
    EXPECT_EQ(6, holder.after);
    ExpectSameCurve(ThreeKeys(), holder.curve);

    CurveHolder source;
    source.before = 1;
    source.curve = ThreeKeys();
    source.after = 2;
    CurveHolder target;
    // With a real curve stored under the same name, the same holder does take the keys, so the
    // result above comes from the type mismatch.
    SafeReadValue(target, BuildTypeTree(source), WriteValue(source));
    EXPECT_EQ(1, target.before);
    EXPECT_EQ(2, target.after);
    ExpectSameCurve(source.curve, target.curve);
}

TEST(AnimationCurveTransfer, KeysStoredWithAnotherValueTypeGiveTheirTimesButNoValues)
{
    // Vector3f keys read as float keys: the times are read, the values have no converter.
    AnimationCurveVec3 positions = ThreePositions();
    const std::vector<uint8_t> bytes = WriteValue(positions);
    AnimationCurve floats;
    SafeReadValue(floats, BuildTypeTree(positions), bytes);
    ASSERT_EQ(3, floats.GetKeyCount());
    // Stored keys are 40 bytes apart while float keys take 16, so a right time in the last key
    // shows that the reader moves by the stored size.
    EXPECT_EQ(3.0f, floats.GetKey(2).time);
    EXPECT_EQ(0.0f, floats.GetKey(2).value);
    // The post mode lies behind the count, 120 bytes of keys and the pre mode, at byte 128, so the
    // unread values must not shift what follows them.
    EXPECT_EQ(kWrapModeLoop, floats.GetPostInfinity());
}

TEST(AnimationCurveTransfer, AKeyCountTheDataCannotHoldReadsAsNoKeys)
{
    AnimationCurve curve = ThreeKeys();
    std::vector<uint8_t> bytes = WriteValue(curve);
    // At 16 bytes a key this count asks for 0x100000000 bytes, which is 0 when cut to 32 bits,
    // while the data holds 48 bytes of keys. A size check done in 32 bits would let it through.
    const int32_t claimed = 0x10000000;
    std::memcpy(&bytes[0], &claimed, 4);

    LogCapture log;
    // The curve starts with keys of its own, so a count of 0 shows that they were dropped and not
    // merely left unread.
    AnimationCurve read = ThreeKeys();
    ReadValue(read, bytes);
    EXPECT_EQ(0, read.GetKeyCount());
    EXPECT_TRUE(log.Contains(CorruptionMessage())) << log.Dump();
}

TEST(AnimationCurveTransfer, EveryReadEmptiesTheCachesOfThePreviousKeys)
{
    // Data of a curve that is 10 everywhere.
    AnimationCurve flat = CurveOf<float>({Keyframe(0.0f, 10.0f), Keyframe(2.0f, 10.0f)}, kWrapModeClampForever,
                                         kWrapModeClampForever);
    const std::vector<uint8_t> bytes = WriteValue(flat);
    const TypeTree tree = BuildTypeTree(flat);

    enum Reader
    {
        kNative,
        kSwapped,
        kConverting,
    };
    for (Reader reader : {kNative, kSwapped, kConverting})
    {
        AnimationCurve curve = ThreeKeys();
        // Both calls fill the caches from the old keys. The asserts then make sure the old results
        // are not 10, or a stale cache could not be told from a fresh one.
        const float before = curve.Evaluate(0.5f);
        const float clampedBefore = curve.EvaluateClamp(0.5f);
        ASSERT_NE(10.0f, before);
        ASSERT_NE(10.0f, clampedBefore);
        if (reader == kNative)
            ReadValue(curve, bytes);
        else if (reader == kSwapped)
            ReadValueSwapped(curve, MakeBigEndian(tree, bytes));
        else
            SafeReadValue(curve, tree, bytes);
        // Time 0.5 is the time evaluated before the read, so a cached segment that survived would
        // answer here with its old value.
        EXPECT_EQ(10.0f, curve.Evaluate(0.5f)) << reader;
        EXPECT_EQ(10.0f, curve.EvaluateClamp(0.5f)) << reader;
    }
}

// Counts the references offered to it.
class CountingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        // The ID goes back unchanged, so the functor counts without altering what it visits.
        ++offered;
        return instanceID;
    }
    int offered = 0;
};

TEST(AnimationCurveTransfer, ReferenceRemappingFindsNothingInACurve)
{
    CurveHolder holder;
    holder.curve = ThreeKeys();
    CountingFunctor functor;
    RemapReferencesTransfer transfer(functor, kNoTransferOptions, true);
    holder.Transfer(transfer);
    // The holder's two ints, the key count and the wrap modes are all plain integers too, and none
    // of them may be taken for an object reference.
    EXPECT_EQ(0, functor.offered);
    ExpectSameCurve(ThreeKeys(), holder.curve);
}
} // namespace
