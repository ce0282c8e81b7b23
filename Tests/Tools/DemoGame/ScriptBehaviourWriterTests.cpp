// The test writer's stored form of script behaviours: the bytes and the type tree the player's
// script-field readers get from the test games. Checked against the layout those readers expect,
// and the bytes against the tree by the writer's own transcoder (which walks data by its tree).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Tools/SerializedFileWriter/ObjectDataTranscoder.h"
#include "Tools/SerializedFileWriter/ScriptBehaviourWriter.h"

namespace
{
// Scene objects at 100 + 10 * index, behaviours after them; script assets in file 1 from 10.
bool ResolveForTest(const SceneObjectReference& reference, FileReference& stored)
{
    // Each scene object owns a run of ten path IDs: the game object at +0, its Transform at +1 and
    // its behaviours from +2. The first behaviour of object 1 is therefore 102 + 10 + 0 = 112. A
    // ninth behaviour on one object would land on the next object's game object ID, so test data
    // has to stay below that.
    switch (reference.target)
    {
    case SceneObjectReference::kGameObject:
        stored = {0, 100 + 10 * reference.object};
        return true;
    case SceneObjectReference::kTransform:
        stored = {0, 101 + 10 * reference.object};
        return true;
    case SceneObjectReference::kBehaviour:
        stored = {0, 102 + 10 * reference.object + reference.behaviour};
        return true;
    case SceneObjectReference::kScript:
        stored = {1, 10 + reference.script};
        return true;
    // The reference already carries its file and path IDs, so it passes through with no numbering
    // applied.
    case SceneObjectReference::kStored:
        stored = {reference.fileID, reference.pathID};
        return true;
    // Returning false makes Write fail as a whole; the refusal test at the end relies on the same
    // contract with a resolver that rejects everything.
    default:
        return false;
    }
}

// The IDs are the ones ResolveForTest gives for game object 0 and script 0. The name is left at
// its default, which EnvelopeBytes expects to be stored as an empty string.
ScriptBehaviourEnvelope TestEnvelope()
{
    ScriptBehaviourEnvelope envelope;
    envelope.gameObject = {0, 100};
    envelope.enabled = true;
    envelope.script = {1, 10};
    return envelope;
}

// Bytes and tree from the same Write call. They are kept together because neither can be checked
// against the other once they come from different field lists.
struct Written
{
    std::vector<uint8_t> data;
    TypeTree tree;
};

// Uses EXPECT_TRUE because a fatal gtest assertion cannot be used in a function that returns a
// value. A failed write is recorded, but the calling test carries on with whatever was stored.
Written WriteFields(const std::vector<ScriptField>& fields)
{
    Written written;
    ScriptBehaviourWriter writer(&ResolveForTest);
    EXPECT_TRUE(writer.Write(TestEnvelope(), fields, written.data, written.tree));
    return written;
}

// Copies the value in the byte order of the machine running the test, so the expected bytes agree
// with the writer's output only where both use that order.
std::vector<uint8_t> Int32Bytes(int32_t value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The envelope of TestEnvelope with an empty name: 28 bytes.
std::vector<uint8_t> EnvelopeBytes()
{
    // In order: the game object's file ID and path ID (8 bytes), the enabled byte with three bytes
    // of padding (4), the script's file ID and path ID (8), and the zero length of the empty name
    // (4), 24 in all.
    return Concat({Int32Bytes(0), Int32Bytes(100), {1, 0, 0, 0}, Int32Bytes(1), Int32Bytes(10), Int32Bytes(0)});
}

// Steps an iterator from the first child, so it needs no random access from the container. The
// index is not checked: it must be below the child count, which is why tests assert the count
// before looping over the children.
const TypeTree& Child(const TypeTree& node, size_t index)
{
    auto it = node.m_Children.begin();
    std::advance(it, index);
    return *it;
}

// The bytes follow the tree: the transcoder walks them by it and must use up every byte.
void ExpectDataFollowsTree(const Written& written)
{
    // The first pass must reproduce the input byte for byte; the second compares only the size.
    // The ASSERT leaves just this helper, so the calling test goes on after a failure, and the
    // tree is printed to show which node the walk disagreed with.
    std::vector<uint8_t> same;
    ASSERT_TRUE(TranscodeObjectData(written.tree, written.data, false, true, same)) << TypeTreeToText(written.tree);
    EXPECT_EQ(written.data, same);
    std::vector<uint8_t> swapped;
    EXPECT_TRUE(TranscodeObjectData(written.tree, written.data, true, true, swapped));
    EXPECT_EQ(written.data.size(), swapped.size());
}

TEST(ScriptBehaviourWriterTest, EnvelopeThenFieldsWithOneByteValuesAndStringsAligned)
{
    const Written written =
        WriteFields({{"flag", MakeBool(true)}, {"count", MakeInt(7)}, {"title", MakeString("abcde")}});
    // The bool is one byte plus three of padding, so the int after it starts on a 4-byte boundary.
    // The string is its length 5, then five characters and three zeros to reach 8; the length does
    // not count the padding.
    const std::vector<uint8_t> expected = Concat({EnvelopeBytes(), {1, 0, 0, 0}, Int32Bytes(7), Int32Bytes(5),
                                                  {'a', 'b', 'c', 'd', 'e', 0, 0, 0}});
    EXPECT_EQ(expected, written.data);
    ExpectDataFollowsTree(written);

    const TypeTree& root = written.tree;
    EXPECT_EQ("Base", root.m_Name);
    EXPECT_EQ("MonoBehaviour", root.m_TypeName);
    const char* const names[] = {"m_GameObject", "m_Enabled", "m_Script", "m_Name", "flag", "count", "title"};
    const char* const types[] = {"PPtr<GameObject>", "UInt8", "PPtr<MonoScript>", "string", "UInt8", "int", "string"};
    // Four envelope members and three fields. This has to be fatal, since the loop below would
    // otherwise step past the last child.
    ASSERT_EQ(7u, root.m_Children.size());
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(names[i], Child(root, i).m_Name);
        EXPECT_EQ(types[i], Child(root, i).m_TypeName);
    }
    EXPECT_EQ(0x22u, Child(root, 2).m_MetaFlags & 0xFFu);
    // Alignment follows m_Enabled and the bool; the string's own "Array" aligns.
    EXPECT_NE(0u, Child(root, 1).m_MetaFlags & kAlignAfterMask);
    EXPECT_NE(0u, Child(root, 4).m_MetaFlags & kAlignAfterMask);
    // Within the low twelve bits the nodes of the bool and the int differ only by 0x100. The mask
    // leaves higher flags out of the comparison.
    EXPECT_EQ(0x900u, Child(root, 4).m_MetaFlags & 0xFFFu);
    EXPECT_EQ(0x800u, Child(root, 5).m_MetaFlags & 0xFFFu);
    EXPECT_NE(0u, Child(Child(root, 6), 0).m_MetaFlags & kAlignAfterMask);
}

TEST(ScriptBehaviourWriterTest, EachSingleFieldKindHasItsTypeNameAndSize)
{
    struct Case
    {
        ScriptValue value;
        const char* typeName;
        int32_t byteSize;
        // How much the field adds to the data, padding included, while byteSize is what its tree
        // node declares. They part for one-byte values (1 declared, 4 stored) and for strings,
        // which declare -1 because their length varies; the empty one stores only its 4-byte
        // length.
        size_t dataSize;
    };
    // Enums are stored as their underlying integer type. A reference is 8 bytes whatever it points
    // at, a 4-byte file ID and a 4-byte path ID, and an object is the sum of its members: Pair is
    // an int and a float, 4 + 4.
    const Case cases[] = {
        {MakeByte(200), "UInt8", 1, 4},
        {MakeByteEnum(2), "UInt8", 1, 4},
        {MakeIntEnum(-3), "int", 4, 4},
        {MakeFloat(1.5f), "float", 4, 4},
        {MakeDouble(2.25), "double", 8, 8},
        {MakeVector2(1, 2), "Vector2f", 8, 8},
        {MakeVector3(1, 2, 3), "Vector3f", 12, 12},
        {MakeVector4(1, 2, 3, 4), "Vector4f", 16, 16},
        {MakeQuaternion(0, 0, 0, 1), "Quaternionf", 16, 16},
        {MakeRect(1, 2, 3, 4), "Rectf", 16, 16},
        {MakeColor(1, 0, 0, 1), "ColorRGBA", 16, 16},
        {MakeMatrix4x4({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}), "Matrix4x4f", 64, 64},
        {MakeLayerMask(0x81), "BitField", 4, 4},
        {MakeReference("Transform", TransformReference(2)), "PPtr<$Transform>", 8, 8},
        {MakeReference("Mover", BehaviourReference(1, 0)), "PPtr<$Mover>", 8, 8},
        {MakeObject("Pair", {{"a", MakeInt(1)}, {"b", MakeFloat(2)}}), "Pair", 8, 8},
        {MakeString(""), "string", -1, 4},
    };
    const size_t envelopeSize = EnvelopeBytes().size();
    for (const Case& c : cases)
    {
        const Written written = WriteFields({{"field", c.value}});
        SCOPED_TRACE(c.typeName);
        // Each value is written alone, so the field is the fifth child, right after the four
        // envelope members.
        ASSERT_EQ(5u, written.tree.m_Children.size());
        const TypeTree& node = Child(written.tree, 4);
        EXPECT_EQ("field", node.m_Name);
        EXPECT_EQ(c.typeName, node.m_TypeName);
        EXPECT_EQ(c.byteSize, node.m_ByteSize);
        EXPECT_EQ(0x800u, node.m_MetaFlags & 0x800u);
        EXPECT_EQ(envelopeSize + c.dataSize, written.data.size());
        ExpectDataFollowsTree(written);
    }
    // A reference in file form: scene object 2's Transform at 121 in this file.
    const Written reference = WriteFields({{"target", MakeReference("Transform", TransformReference(2))}});
    EXPECT_EQ(Concat({EnvelopeBytes(), Int32Bytes(0), Int32Bytes(121)}), reference.data);
}

TEST(ScriptBehaviourWriterTest, ArraysAndListsAreACountThenTheElements)
{
    // Ints: "vector" > "Array" (is array, "size") > "data" ("int").
    Written ints = WriteFields({{"numbers", MakeArray(ScriptValueKind::kInt, {MakeInt(4), MakeInt(5)})}});
    // The count 2 and then the elements, with nothing between them.
    EXPECT_EQ(Concat({EnvelopeBytes(), Int32Bytes(2), Int32Bytes(4), Int32Bytes(5)}), ints.data);
    const TypeTree& vector = Child(ints.tree, 4);
    EXPECT_EQ("vector", vector.m_TypeName);
    const TypeTree& array = Child(vector, 0);
    EXPECT_EQ("Array", array.m_Name);
    EXPECT_EQ(1, array.m_IsArray);
    EXPECT_EQ("size", Child(array, 0).m_Name);
    EXPECT_EQ("SInt32", Child(array, 0).m_TypeName);
    EXPECT_EQ("int", Child(array, 1).m_TypeName);
    ExpectDataFollowsTree(ints);

    // Bools: 1-byte elements packed, the array aligned, 0x900 on the field's node.
    Written bools = WriteFields({{"flags", MakeArray(ScriptValueKind::kBool, {MakeBool(true), MakeBool(false),
                                                                             MakeBool(true)})}});
    // The count 3, three bytes for the elements and a single byte of padding after the last one,
    // not three after each.
    EXPECT_EQ(Concat({EnvelopeBytes(), Int32Bytes(3), {1, 0, 1, 0}}), bools.data);
    EXPECT_EQ(0x900u, Child(bools.tree, 4).m_MetaFlags & 0xFFFu);
    EXPECT_NE(0u, Child(Child(bools.tree, 4), 0).m_MetaFlags & kAlignAfterMask);
    ExpectDataFollowsTree(bools);

    // Strings each aligned; references as pairs; objects inline under the element class's name.
    Written mixed = WriteFields(
        {{"names", MakeArray(ScriptValueKind::kString, {MakeString("ab"), MakeString("cde")})},
         {"targets", MakeReferenceArray("GameObject", {GameObjectReference(1), NullReference()})},
         {"pairs", MakeObjectArray("Pair", {{"a", MakeInt(0)}}, {MakeObject("Pair", {{"a", MakeInt(9)}})})}});
    // The strings are count 2, then length 2 with two zeros of padding and length 3 with one. The
    // references are count 2, then (0, 110) for game object 1 and (0, 0) for null. The objects are
    // count 1 and the member's 9, with no header per object; the 0 in the member list passed ahead
    // of the elements never reaches the data.
    EXPECT_EQ(Concat({EnvelopeBytes(), Int32Bytes(2), Int32Bytes(2), {'a', 'b', 0, 0}, Int32Bytes(3),
                      {'c', 'd', 'e', 0}, Int32Bytes(2), Int32Bytes(0), Int32Bytes(110), Int32Bytes(0),
                      Int32Bytes(0), Int32Bytes(1), Int32Bytes(9)}),
              mixed.data);
    // Children 4, 5 and 6 are the three fields in the order given; below each, child 0 is "Array"
    // and its child 1 describes an element.
    EXPECT_EQ("PPtr<$GameObject>", Child(Child(Child(mixed.tree, 5), 0), 1).m_TypeName);
    const TypeTree& pairs = Child(mixed.tree, 6);
    EXPECT_EQ("Pair", pairs.m_TypeName);
    // The class name stands on the field's own node, while the element node has this fixed type
    // name and holds the members.
    EXPECT_EQ("Generic Mono", Child(Child(pairs, 0), 1).m_TypeName);
    EXPECT_EQ("a", Child(Child(Child(pairs, 0), 1), 0).m_Name);
    ExpectDataFollowsTree(mixed);
}

TEST(ScriptBehaviourWriterTest, ADamagedCountIsStoredWithoutElements)
{
    ScriptValue damaged = MakeArray(ScriptValueKind::kInt, {MakeInt(1)});
    // With this set, damagedCount is stored in place of the real count of 1 and the element is
    // dropped, so -5 is the only thing after the envelope.
    damaged.storeDamagedCount = true;
    damaged.damagedCount = -5;
    const Written written = WriteFields({{"numbers", damaged}});
    EXPECT_EQ(Concat({EnvelopeBytes(), Int32Bytes(-5)}), written.data);
}

TEST(ScriptBehaviourWriterTest, UnresolvableReferencesAndMixedElementsAreRefused)
{
    std::vector<uint8_t> data;
    TypeTree tree;
    // The envelope's references are given as file and path IDs already, so it is the field's
    // reference that this resolver turns down.
    ScriptBehaviourWriter refusing([](const SceneObjectReference&, FileReference&) { return false; });
    EXPECT_FALSE(refusing.Write(TestEnvelope(), {{"target", MakeReference("Transform", TransformReference(0))}},
                                data, tree));
    ScriptBehaviourWriter writer(&ResolveForTest);
    // This resolver works, so only the element kind can cause the refusal: a float in an int array
    // is not converted.
    EXPECT_FALSE(writer.Write(TestEnvelope(), {{"numbers", MakeArray(ScriptValueKind::kInt, {MakeFloat(1)})}}, data,
                              tree));
}
} // namespace
