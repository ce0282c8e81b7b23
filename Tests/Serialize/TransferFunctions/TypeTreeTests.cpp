/*
 * Checks type trees, the node-by-node descriptions of serialized classes: building one from an
 * object's Transfer method, finding nodes by dotted path, comparing, copying, and turning trees
 * into bytes and back. Small local structs each drive BuildTypeTree into one particular shape,
 * while the shared Everything type covers the wider cases. WriteTree and ReadTree share the
 * defaults of version 8 and unswapped bytes, so a test that passes other values to one must pass
 * the same to the other. Bad input is made by patching or cutting written bytes, with the log
 * captured to count the error message.
 */
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestTypes.h"

using namespace transfertest;

namespace
{
struct NoFields
{
    QUARN_DECLARE_SERIALIZE(NoFields)
};
template<class TransferFunction>
void NoFields::Transfer(TransferFunction& transfer)
{
}

struct OnlyString
{
    QUARN_DECLARE_SERIALIZE(OnlyString)
    std::string m_Name;
};
template<class TransferFunction>
void OnlyString::Transfer(TransferFunction& transfer)
{
    // The mask is given on the field alone; the string test then finds it on the nested Array node
    // too, which shows that flags pass down.
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
}

struct Flagged
{
    QUARN_DECLARE_SERIALIZE(Flagged)
    int32_t first = 0;
    float second = 0;
    Reference target;
};
template<class TransferFunction>
void Flagged::Transfer(TransferFunction& transfer)
{
    // The version belongs to the class being transferred, not to a field: the test reads 4 back
    // from the root node.
    transfer.SetFieldVersion(4);
    transfer.Transfer(first, "first", kNoIndexMask);
    transfer.Transfer(second, "second");
    transfer.Transfer(target, "target", kCollectReferenceMask);
}

struct WithBytes
{
    QUARN_DECLARE_SERIALIZE(WithBytes)
    std::vector<uint8_t> bytes;
};
template<class TransferFunction>
void WithBytes::Transfer(TransferFunction& transfer)
{
    int32_t size = static_cast<int32_t>(bytes.size());
    // The count goes first and the bytes second. Together the two calls yield a single node,
    // m_Data, whose children are the size and the byte element.
    transfer.TransferTypeless(size, "m_Data");
    transfer.TransferTypelessData(size, bytes.data());
}

const TypeTree& Child(const TypeTree& node, size_t index)
{
    // Walks from the first child, so it needs no random access from the container. The index must
    // be below the child count, since the end iterator can't be dereferenced.
    return *std::next(node.m_Children.begin(), static_cast<ptrdiff_t>(index));
}

// Fields not set here keep the defaults of TypeTree. Tests also assign the result over a node
// fresh from AddChild, which relies on the assignment leaving that node's place under its parent
// intact.
TypeTree MakeNode(const char* name, const char* type, int32_t byteSize)
{
    TypeTree node;
    node.m_Name = name;
    node.m_TypeName = type;
    node.m_ByteSize = byteSize;
    return node;
}

// A chain of nested nodes, the root at depth 1.
TypeTree MakeChain(int depth)
{
    TypeTree root = MakeNode("Base", "Chain", 0);
    TypeTree* node = &root;
    // Counting starts at 1 because the root is already depth 1: a depth of 3 adds two nodes, and a
    // depth of 0 or 1 gives the bare root.
    for (int i = 1; i < depth; ++i)
    {
        TypeTree& child = node->AddChild();
        child.m_Name = "c";
        child.m_TypeName = "Chain";
        child.m_ByteSize = 0;
        // The next child goes under the one just added. No node gets a second child, so no later
        // insertion beside it can disturb the pointer.
        node = &child;
    }
    return root;
}

std::vector<uint8_t> WriteTree(const TypeTree& tree, int version = 8, bool swapped = false)
{
    std::vector<uint8_t> bytes;
    WriteTypeTree(tree, bytes, version, swapped);
    return bytes;
}

bool ReadTree(const std::vector<uint8_t>& bytes, TypeTree& tree, int version = 8, bool swapped = false)
{
    // The reader advances this cursor, and the helper drops it. Tests that check where reading
    // stopped call ReadTypeTree themselves.
    const uint8_t* cursor = bytes.data();
    return ReadTypeTree(tree, cursor, bytes.data() + bytes.size(), version, swapped);
}

TEST(TypeTreeBuild, ClassWithoutFieldsIsAnEmptyRootOfSizeZero)
{
    NoFields value;
    TypeTree tree = BuildTypeTree(value);
    EXPECT_EQ("Base", tree.m_Name);
    EXPECT_EQ("NoFields", tree.m_TypeName);
    // Zero is a known size, unlike the -1 that marks a size depending on the content.
    EXPECT_EQ(0, tree.m_ByteSize);
    EXPECT_EQ(0, tree.m_Index);
    EXPECT_TRUE(tree.m_Children.empty());
}

TEST(TypeTreeBuild, StringAlignsInsideItsOwnNode)
{
    OnlyString value;
    TypeTree tree = BuildTypeTree(value);
    // The character count varies, so the array has no fixed size, and that -1 carries up through
    // the string node to the root.
    EXPECT_EQ(-1, tree.m_ByteSize);
    // The request to align sits on the Array node alone; the string and the root above it only
    // record that something below them aligns.
    EXPECT_EQ(kAnyChildAlignsMask, tree.m_MetaFlags);
    const TypeTree& name = Child(tree, 0);
    EXPECT_EQ("string", name.m_TypeName);
    EXPECT_EQ(kHideInEditorMask | kAnyChildAlignsMask, name.m_MetaFlags);
    const TypeTree& array = Child(name, 0);
    EXPECT_EQ("Array", array.m_Name);
    EXPECT_EQ("Array", array.m_TypeName);
    EXPECT_EQ(1, array.m_IsArray);
    EXPECT_EQ(-1, array.m_ByteSize);
    EXPECT_EQ(kHideInEditorMask | kAlignAfterMask, array.m_MetaFlags);
    ASSERT_EQ(2u, array.m_Children.size());
    EXPECT_EQ("size", Child(array, 0).m_Name);
    EXPECT_EQ("SInt32", Child(array, 0).m_TypeName);
    EXPECT_EQ(4, Child(array, 0).m_ByteSize);
    EXPECT_EQ("data", Child(array, 1).m_Name);
    EXPECT_EQ("char", Child(array, 1).m_TypeName);
    EXPECT_EQ(1, Child(array, 1).m_ByteSize);
    // Pre-order indices.
    EXPECT_EQ(1, name.m_Index);
    // The root is 0, the string 1, the array 2, its size 3 and its data 4: a node is numbered
    // before its children, and these before its next sibling.
    EXPECT_EQ(2, array.m_Index);
    EXPECT_EQ(4, Child(array, 1).m_Index);
}

TEST(TypeTreeBuild, ReferencesVersionsOffsetsAndUnindexedNodes)
{
    Flagged value;
    TypeTree tree = BuildTypeTree(value);
    EXPECT_EQ(4, tree.m_Version);
    // Four bytes for first, four for second and eight for the reference make 16.
    EXPECT_EQ(16, tree.m_ByteSize);
    const TypeTree& first = Child(tree, 0);
    EXPECT_EQ(1, first.m_Index);
    EXPECT_EQ(static_cast<int32_t>(offsetof(Flagged, first)), first.m_ByteOffset);
    // The node points into the live object, so the address is meaningful only while value exists.
    EXPECT_EQ(&value.first, first.m_FieldAddress);
    EXPECT_EQ(static_cast<int32_t>(offsetof(Flagged, second)), Child(tree, 1).m_ByteOffset);
    const TypeTree& target = Child(tree, 2);
    EXPECT_EQ("PPtr<Thing>", target.m_TypeName);
    EXPECT_EQ(8, target.m_ByteSize);
    ASSERT_EQ(2u, target.m_Children.size());
    EXPECT_EQ("m_FileID", Child(target, 0).m_Name);
    EXPECT_EQ("m_PathID", Child(target, 1).m_Name);
    EXPECT_EQ("SInt32", Child(target, 1).m_TypeName);
    // Children inherit the field's flags.
    EXPECT_EQ(kCollectReferenceMask | kHideInEditorMask, Child(target, 0).m_MetaFlags);

    // With option 0x20 the node flagged 0x1000 takes no index and the next one takes its number.
    TypeTree skipping = BuildTypeTree(value, kSkipIndexOfUnindexedNodes);
    // The root keeps 0, first gets -1, and second gets 1 where the plain tree would give it 2.
    EXPECT_EQ(-1, Child(skipping, 0).m_Index);
    EXPECT_EQ(1, Child(skipping, 1).m_Index);
    // Both trees describe the same layout.
    EXPECT_TRUE(TypeTreesEqual(tree, skipping));
}

TEST(TypeTreeBuild, ContainerElementsHaveNoOffsetInTheObject)
{
    Everything value = MakeEverything();
    TypeTree tree = BuildTypeTree(value);
    const TypeTree* data = FindTypeTreeNode(tree, "inners.Array.data.number");
    ASSERT_NE(nullptr, data);
    // Elements live in the container's own storage, not at a fixed place inside the object, so
    // neither an offset nor an address can describe them.
    EXPECT_EQ(-1, data->m_ByteOffset);
    EXPECT_EQ(nullptr, data->m_FieldAddress);
    const int32_t positionOffset =
        static_cast<int32_t>(reinterpret_cast<const char*>(&value.position) - reinterpret_cast<const char*>(&value));
    EXPECT_EQ(positionOffset, FindTypeTreeNode(tree, "position")->m_ByteOffset);
    EXPECT_EQ(kMathValueNodeMetaFlags, FindTypeTreeNode(tree, "position")->m_MetaFlags);
    EXPECT_EQ(2, FindTypeTreeNode(tree, "rect")->m_Version);
    EXPECT_EQ(64, FindTypeTreeNode(tree, "matrix")->m_ByteSize);
    EXPECT_NE(nullptr, FindTypeTreeNode(tree, "matrix.e23"));
    // A map is an array of pairs.
    EXPECT_EQ("pair", FindTypeTreeNode(tree, "table.Array.data")->m_TypeName);
    EXPECT_EQ("string", FindTypeTreeNode(tree, "table.Array.data.first")->m_TypeName);
}

TEST(TypeTreeBuild, TypelessDataIsAnArrayOfBytesFollowedByAlignment)
{
    WithBytes value;
    TypeTree tree = BuildTypeTree(value);
    const TypeTree& data = Child(tree, 0);
    EXPECT_EQ("TypelessData", data.m_TypeName);
    EXPECT_EQ("m_Data", data.m_Name);
    // Here the field's node is itself the array, with no Array node in between, so the align flag
    // sits directly on it and the root gets the any-child flag.
    EXPECT_EQ(1, data.m_IsArray);
    EXPECT_EQ(-1, data.m_ByteSize);
    EXPECT_EQ(kAlignAfterMask, data.m_MetaFlags);
    EXPECT_EQ("size", Child(data, 0).m_Name);
    EXPECT_EQ("UInt8", Child(data, 1).m_TypeName);
    EXPECT_EQ(kAnyChildAlignsMask, tree.m_MetaFlags);
}

TEST(TypeTree, FindNodeMatchesWholeNamesAlongThePath)
{
    TypeTree root = MakeNode("Base", "Transform", 40);
    TypeTree& position = root.AddChild();
    position = MakeNode("m_LocalPosition", "Vector3f", 12);
    for (const char* axis : {"x", "y", "z"})
        position.AddChild() = MakeNode(axis, "float", 4);

    const TypeTree* x = FindTypeTreeNode(root, "m_LocalPosition.x");
    ASSERT_NE(nullptr, x);
    EXPECT_EQ("x", x->m_Name);
    EXPECT_EQ(&position, x->m_Parent);
    // The three misses differ: w names no child, m_LocalPos is only the start of a real name, and
    // xx only begins with one. A comparison that stopped at the shorter length would wrongly
    // accept the last two.
    EXPECT_EQ(nullptr, FindTypeTreeNode(root, "m_LocalPosition.w"));
    EXPECT_EQ(nullptr, FindTypeTreeNode(root, "m_LocalPos"));
    EXPECT_EQ(nullptr, FindTypeTreeNode(root, "m_LocalPosition.xx"));
}

TEST(TypeTree, EqualityIgnoresIndicesArrayFlagsAndOtherMetaBits)
{
    Everything value;
    const TypeTree a = BuildTypeTree(value);
    TypeTree b = a;
    // All these differences are applied at once and the trees must still be equal, so none of them
    // may count.
    b.m_Index = 17;
    b.m_Children.front().m_MetaFlags |= kCollectReferenceMask | kAnyChildAlignsMask;
    b.m_Children.front().m_IsArray = 1;
    EXPECT_TRUE(TypeTreesEqual(a, b));

    // One row per property that equality must notice. Each change has to differ from what
    // Everything already holds, or the row would compare two equal trees.
    struct Change
    {
        const char* what;
        void (*apply)(TypeTree&);
    };
    const Change changes[] = {
        {"byte size", [](TypeTree& t) { t.m_Children.front().m_ByteSize = 2; }},
        {"name", [](TypeTree& t) { t.m_Children.front().m_Name = "other"; }},
        {"type", [](TypeTree& t) { t.m_Children.front().m_TypeName = "UInt8"; }},
        {"version", [](TypeTree& t) { t.m_Version = 1; }},
        {"align flag", [](TypeTree& t) { t.m_Children.front().m_MetaFlags |= kAlignAfterMask; }},
        {"child count", [](TypeTree& t) { t.m_Children.pop_back(); }},
    };
    for (const Change& change : changes)
    {
        // A fresh copy for each row keeps a difference from an earlier row from hiding one that
        // equality misses.
        TypeTree changed = a;
        change.apply(changed);
        EXPECT_FALSE(TypeTreesEqual(a, changed)) << change.what;
    }
}

TEST(TypeTree, CopiesAndMovesKeepParentLinksInsideTheirTree)
{
    Everything value;
    TypeTree original = BuildTypeTree(value);
    TypeTree copy = original;
    TypeTree moved = std::move(original);
    for (const TypeTree* tree : {&copy, &moved})
    {
        const TypeTree* leaf = FindTypeTreeNode(*tree, "inners.Array.data.label");
        ASSERT_NE(nullptr, leaf);
        const TypeTree* up = leaf;
        // Climbing from a deep leaf must end at the address of the tree searched. A link still
        // pointing into the source of the copy or move would end at another root.
        while (up->m_Parent != nullptr)
            up = up->m_Parent;
        EXPECT_EQ(tree, up);
    }
}

TEST(TypeTreeBinaryForm, RoundTripsInEveryFormatVersionAndByteOrder)
{
    Everything value;
    const TypeTree tree = BuildTypeTree(value);
    // The same version and byte order go to the writer and the reader, as neither is passed along
    // in any other way here.
    for (int version = 2; version <= 8; ++version)
    {
        for (bool swapped : {false, true})
        {
            std::vector<uint8_t> bytes = WriteTree(tree, version, swapped);
            TypeTree read;
            ASSERT_TRUE(ReadTree(bytes, read, version, swapped)) << version;
            // Version 3 loses the align flags, so its trees never equal a current one.
            EXPECT_EQ(version != 3, TypeTreesEqual(tree, read)) << version;
            // Version 3 keeps no indices or flags; the others keep them.
            const TypeTree* text = FindTypeTreeNode(read, "text.Array");
            ASSERT_NE(nullptr, text);
            if (version == 3)
            {
                EXPECT_EQ(-1, text->m_Index);
                EXPECT_EQ(0u, text->m_MetaFlags);
            }
            else
            {
                EXPECT_EQ(FindTypeTreeNode(tree, "text.Array")->m_Index, text->m_Index);
                EXPECT_EQ(kAlignAfterMask, text->m_MetaFlags);
            }
        }
    }
}

TEST(TypeTreeBinaryForm, NodeLayoutOfVersionsTwoThreeAndEight)
{
    const TypeTree node = MakeNode("b", "int", 4);
    // "int\0" "b\0" then the words.
    EXPECT_EQ(6u + 4 * 6, WriteTree(node, 8).size());
    EXPECT_EQ(6u + 4 * 7, WriteTree(node, 2).size()); // an extra word after the byte size
    EXPECT_EQ(6u + 4 * 4, WriteTree(node, 3).size()); // no index, no flags
    std::vector<uint8_t> big = WriteTree(node, 8, true);
    // Bytes 6 to 9 are the first word, the byte size 4. Swapped on a little-endian host it is
    // stored as 0, 0, 0, 4.
    EXPECT_EQ(0, big[6]);
    EXPECT_EQ(4, big[9]);
}

// One row of the limits test. Accepted trees stand beside refused ones, so both sides of each
// limit are held.
struct CorruptTreeCase
{
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
};

TEST(TypeTreeBinaryForm, DepthAndChildCountLimits)
{
    LogCapture log;
    const std::string invalid = "Fatal error while reading file. Header is invalid!";

    TypeTree wide = MakeNode("Base", "Wide", 0);
    for (int i = 0; i < 5000; ++i)
        wide.AddChild() = MakeNode("f", "UInt8", 1);
    std::vector<uint8_t> wideBytes = WriteTree(wide);
    std::vector<uint8_t> tooWide = wideBytes;
    // The root's child count is the last word before its first child.
    const size_t rootCountAt = WriteTree(MakeNode("Base", "Wide", 0)).size() - 4;
    // The two strings take 5 bytes each and the six words 24, 34 in all, so the count lies at
    // offset 30. The wide tree's root has the same strings, which makes the offset hold for it
    // too.
    const int32_t tooMany = 5001;
    std::memcpy(&tooWide[rootCountAt], &tooMany, 4);
    std::vector<uint8_t> negative = WriteTree(MakeNode("Base", "Wide", 0));
    const int32_t minusOne = -1;
    std::memcpy(&negative[rootCountAt], &minusOne, 4);

    const CorruptTreeCase cases[] = {
        {"depth 50", WriteTree(MakeChain(50)), true},
        {"depth 51", WriteTree(MakeChain(51)), false},
        {"5000 children", wideBytes, true},
        {"5001 children", tooWide, false},
        {"negative child count", negative, false},
    };
    for (const CorruptTreeCase& c : cases)
    {
        log.Clear();
        TypeTree tree;
        EXPECT_EQ(c.accepted, ReadTree(c.bytes, tree)) << c.what;
        // A refused tree logs the message once even when the fault lies 50 levels down, so it must
        // not be repeated on the way back up.
        EXPECT_EQ(c.accepted ? 0 : 1, log.CountOf(invalid)) << c.what;
    }
}

TEST(TypeTreeBinaryForm, TruncatedTreesFailAtEveryCut)
{
    LogCapture log;
    Everything value;
    const std::vector<uint8_t> bytes = WriteTree(BuildTypeTree(value));
    // It starts with an empty buffer. Steps of 7 are no multiple of the 4-byte words, so the cuts
    // fall at varying places within words and strings.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
    {
        log.Clear();
        // A buffer of exactly the cut length, so reading past it is caught by the sanitizer.
        std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
        TypeTree tree;
        EXPECT_FALSE(ReadTree(truncated, tree)) << cut;
        EXPECT_EQ(1, log.CountOf("Fatal error while reading file. Header is invalid!")) << cut;
    }
}

// Read from a file, the message goes on with the file, that it is damaged or cut short, and the
// byte of the file where the read stopped.
TEST(TypeTreeBinaryForm, ATreeFromAFileNamesTheFileAndTheByte)
{
    Everything value;
    const std::vector<uint8_t> bytes = WriteTree(BuildTypeTree(value));
    const std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + 40);
    const uint8_t* cursor = truncated.data();
    TypeTree tree;
    TypeTreeSource source;
    source.path = "/games/My Game/Game_Data/level3";
    // The offset is where the buffer begins in the file, so the reported byte is 1000 plus the
    // distance the cursor moved.
    source.offset = 1000;
    LogCapture log;
    EXPECT_FALSE(ReadTypeTree(tree, cursor, truncated.data() + truncated.size(), 8, false, &source));
    // Built only after the read, because it uses the position at which the reader left the cursor.
    const std::string expected = "Fatal error while reading file. Header is invalid! File: \"/games/My Game/Game_Data/"
                                 "level3\". The file is damaged or cut short (at byte " +
                                 std::to_string(1000 + (cursor - truncated.data())) + ").";
    EXPECT_EQ(std::vector<std::string>({expected}), log.GetMessages());
    EXPECT_EQ(expected, source.failure);
}

TEST(TypeTreeBinaryForm, NameWithoutTerminatorStopsAtTheEndOfTheBuffer)
{
    const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
    const uint8_t* cursor = bytes.data();
    TypeTree tree;
    LogCapture log;
    EXPECT_FALSE(ReadTypeTree(tree, cursor, bytes.data() + bytes.size(), 8, false));
    // The type name is the first string of a node, so the unfinished text lands there even though
    // the read fails.
    EXPECT_EQ("abc", tree.m_TypeName);
    EXPECT_EQ(bytes.data() + bytes.size(), cursor);
}
} // namespace
