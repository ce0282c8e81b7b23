/*
 * Writes small test objects to byte vectors and type trees, then reads, copies, remaps or walks
 * them and compares the results field by field. MakeFilledAsset supplies the object with known
 * values, and SameState decides whether two assets match. Plain reads and writes go through the
 * object-to-vector functions, while ReadSwapped and SafeRead drive the byte-swapping and the
 * converting reader by hand. The converting reader also needs the type tree of the stored bytes,
 * which comes from the object itself or from a stand-alone struct with an older layout. The tests
 * delete the objects they create at their end.
 */
#include <algorithm>
#include <set>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Serialize/SerializeTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

using namespace serializetest;
using transfertest::CorruptionMessage;
using transfertest::MakeBigEndian;
using transfertest::TestReferenceMapper;

namespace
{
// Compares the serialized fields one by one and leaves out what belongs to the instance, such as
// its ID, hide flags and last awake mode. A field added to TestAsset has to be added here too, or
// a reader that loses it still passes.
bool SameState(const TestAsset& a, const TestAsset& b)
{
    // The std::string on the left makes this a comparison of the characters; two objects hold
    // their names at different addresses.
    return std::string(a.GetName()) == b.GetName() && a.m_Count == b.m_Count && a.m_Speed == b.m_Speed &&
           a.m_Values == b.m_Values && a.m_Offset == b.m_Offset && a.m_Entries == b.m_Entries &&
           a.m_Next == b.m_Next && a.m_Kept == b.m_Kept && a.m_Cleared == b.m_Cleared && a.m_Owner == b.m_Owner &&
           a.m_Plain == b.m_Plain && a.m_Flag == b.m_Flag;
}

// Fills the object from big-endian bytes. The reader must end exactly at the last byte, so padding
// it failed to skip, or a field read with the wrong width, shows up even when the values happen to
// match.
void ReadSwapped(Object& object, const std::vector<uint8_t>& bytes)
{
    MemoryStreamCacher cacher(bytes);
    SwappedBinaryReadTransfer transfer(kSwapEndianess);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    object.TransferSwappedBinaryRead(transfer);
    EXPECT_EQ(bytes.size(), transfer.GetCache().End());
}

// Reads bytes whose layout is described by the stored tree, not by the object's own class. The end
// position is returned instead of checked, because this reader may stop before the end of the
// data; the caller knows what to expect.
size_t SafeRead(Object& object, const TypeTree& stored, const std::vector<uint8_t>& bytes, uint32_t options = 0)
{
    MemoryStreamCacher cacher(bytes);
    SafeBinaryRead transfer(stored, 0, bytes.size(), options);
    transfer.Init(cacher);
    object.TransferSafeBinaryRead(transfer);
    return transfer.GetCache().End();
}

class ObjectTransferTest : public SerializeTest
{
};

TEST_F(ObjectTransferTest, AnObjectRoundTripsWithEveryVisitor)
{
    // Captures from before the first write, so the empty log expected further down covers the
    // write and all three reads.
    LogCapture log;
    TestAsset* source = MakeFilledAsset();
    std::vector<uint8_t> bytes;
    WriteObjectToVector(*source, bytes);
    EXPECT_EQ(0u, bytes.size() % 4);

    TestAsset* read = Create<TestAsset>();
    ReadObjectFromVector(*read, bytes);
    EXPECT_TRUE(SameState(*source, *read));

    // The generated tree serves twice: it guides the conversion of the little-endian bytes to big
    // endian, and it is the stored layout for the converting read, where stored and current layout
    // are thus the same.
    TypeTree tree;
    GenerateTypeTree(*source, tree);
    TestAsset* swapped = Create<TestAsset>();
    ReadSwapped(*swapped, MakeBigEndian(tree, bytes));
    EXPECT_TRUE(SameState(*source, *swapped));

    TestAsset* converted = Create<TestAsset>();
    // The converting reader stops after the last byte it reads (m_Flag), before the padding.
    EXPECT_EQ(bytes.size() - 3, SafeRead(*converted, tree, bytes));
    EXPECT_TRUE(SameState(*source, *converted));
    EXPECT_TRUE(log.GetMessages().empty());

    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (Object* object : {static_cast<Object*>(source), static_cast<Object*>(read), static_cast<Object*>(swapped),
                           static_cast<Object*>(converted)})
        DeleteObject(object);
}

TEST_F(ObjectTransferTest, TypeTreeHasTheClassAsRootAndItsBaseFirst)
{
    TestAsset* asset = Create<TestAsset>();
    TypeTree tree;
    GenerateTypeTree(*asset, tree);
    EXPECT_EQ("Base", tree.m_Name);
    EXPECT_EQ("TestAsset", tree.m_TypeName);
    EXPECT_EQ(2, tree.m_Version);
    ASSERT_FALSE(tree.m_Children.empty());
    const TypeTree& name = tree.m_Children.front();
    EXPECT_EQ("m_Name", name.m_Name);
    EXPECT_EQ("string", name.m_TypeName);
    // The string carries the flag for an aligning child because its characters are padded to four
    // bytes.
    EXPECT_EQ(kHideInEditorMask | kAnyChildAlignsMask, name.m_MetaFlags);
    // Offsets of fields inside the object, from the registry's instance size.
    const TypeTree* count = FindTypeTreeNode(tree, "m_Count");
    ASSERT_NE(nullptr, count);
    // The expected offset is measured on the live object, so it stays right when members are added
    // or moved in the class.
    EXPECT_EQ(reinterpret_cast<const char*>(&asset->m_Count) - reinterpret_cast<const char*>(asset), count->m_ByteOffset);
    const TypeTree* next = FindTypeTreeNode(tree, "m_Next");
    EXPECT_EQ("PPtr<TestAsset>", next->m_TypeName);
    // The path goes through the array's own nodes: Array, then data for the element, then the
    // element's field.
    EXPECT_EQ("PPtr<Object>", FindTypeTreeNode(tree, "m_Entries.Array.data.object")->m_TypeName);
    // Masked, so that other flags on the node do not matter here.
    EXPECT_EQ(kAlignAfterMask, FindTypeTreeNode(tree, "m_Flag")->m_MetaFlags & kAlignAfterMask);

    // Classes without fields of their own still get their root.
    TestPlainNamed* named = Create<TestPlainNamed>();
    TypeTree namedTree;
    GenerateTypeTree(*named, namedTree);
    EXPECT_EQ("TestPlainNamed", namedTree.m_TypeName);
    ASSERT_EQ(1u, namedTree.m_Children.size());
    EditorExtension* bare = Create<EditorExtension>();
    TypeTree bareTree;
    GenerateTypeTree(*bare, bareTree);
    EXPECT_EQ("EditorExtension", bareTree.m_TypeName);
    EXPECT_EQ(0, bareTree.m_ByteSize);
    EXPECT_TRUE(bareTree.m_Children.empty());
    DeleteObject(asset);
    DeleteObject(named);
    DeleteObject(bare);
}

TEST_F(ObjectTransferTest, NamesAndEmptyObjectsInBytes)
{
    LogCapture log;
    TestPlainNamed* named = Create<TestPlainNamed>();
    named->SetName("Brick");
    std::vector<uint8_t> bytes;
    WriteObjectToVector(*named, bytes);
    // Four bytes of length, little-endian, then the five letters, then three zeros: 4 + 5 = 9 is
    // padded to 12.
    EXPECT_EQ(std::vector<uint8_t>({5, 0, 0, 0, 'B', 'r', 'i', 'c', 'k', 0, 0, 0}), bytes);

    EditorExtension* bare = Create<EditorExtension>();
    // The vector starts with eight bytes of rubbish to show that writing replaces the content and
    // does not append; an object without fields leaves it empty.
    bytes.assign(8, 1);
    WriteObjectToVector(*bare, bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(log.GetMessages().empty());
    DeleteObject(named);
    DeleteObject(bare);
}

TEST_F(ObjectTransferTest, ShortDataReadsZerosAndReportsOnce)
{
    LogCapture log;
    TestAsset* source = MakeFilledAsset();
    std::vector<uint8_t> bytes;
    WriteObjectToVector(*source, bytes);
    // The name takes 12 bytes (length 4, five letters, three of padding), which leaves 12 for what
    // follows: m_Count and m_Speed still arrive, while the list's elements are cut off.
    bytes.resize(24); // the name and the first fields survive

    TestAsset* read = Create<TestAsset>();
    // Values unlike the source's, so the checks can tell a field that was read or emptied from one
    // left untouched.
    read->m_Speed = 9.0f;
    read->m_Values = {8};
    ReadObjectFromVector(*read, bytes);
    EXPECT_STREQ("Brick", read->GetName());
    EXPECT_EQ(-7, read->m_Count);
    EXPECT_EQ(2.5f, read->m_Speed);
    EXPECT_TRUE(read->m_Values.empty());
    EXPECT_TRUE(read->m_Next.IsNull());
    // Several fields lie beyond the cut, yet the message comes once per read, not once per field.
    EXPECT_EQ(1, log.CountOf(CorruptionMessage()));
    EXPECT_EQ(0, log.CountOf("Error while reading serialized data."));
    EXPECT_EQ(1u, log.GetMessages().size());

    // Alignment that runs past the end of the data leaves the reader beyond it.
    log.Clear();
    std::vector<uint8_t> full;
    WriteObjectToVector(*source, full);
    // Takes off just the padding behind m_Flag. Each field is still whole, so the flag reads as 1
    // and it is the end position alone that is wrong.
    full.resize(full.size() - 3);
    ReadObjectFromVector(*read, full);
    EXPECT_EQ(1, read->m_Flag);
    EXPECT_EQ(1, log.CountOf("Error while reading serialized data."));
    DeleteObject(source);
    DeleteObject(read);
}

TEST_F(ObjectTransferTest, FileFormReferencesGoThroughTheMapper)
{
    // Nothing below names the mapper; it takes effect by being in scope while the object is
    // written and read.
    TestReferenceMapper mapper;
    TestAsset* source = MakeFilledAsset();
    source->m_Next.SetInstanceID(1005);
    source->m_Kept.SetInstanceID(3002);
    std::vector<uint8_t> bytes;
    WriteObjectToVector(*source, bytes, kReferencesInFileForm);
    TestAsset* read = Create<TestAsset>();
    ReadObjectFromVector(*read, bytes, kReferencesInFileForm);
    EXPECT_EQ(1005, read->m_Next.GetInstanceID());
    EXPECT_EQ(3002, read->m_Kept.GetInstanceID());
    // Run-time objects belong to no file: written as (0, 0), read back as null.
    EXPECT_TRUE(read->m_Plain.IsNull());
    EXPECT_TRUE(read->m_Entries.at(0).object.IsNull());
    DeleteObject(source);
    DeleteObject(read);
}

// The stored layout of an older version of TestAsset: other field order, a renamed and retyped
// count, no speed, a field the class dropped, and a two-component offset.
struct OldTestAssetLayout
{
    // The same type name as the real class, so the rename registered for TestAsset applies to this
    // layout.
    static const char* GetTypeString() { return "TestAsset"; }
    std::string m_Name = "Old";
    // 300 does not fit into one byte: reading the low byte alone would give 44, so the check on
    // m_Count also proves the widening from 16 bits.
    int16_t m_Number = 300;
    std::vector<int32_t> m_Values = {9, 8};
    // Lies between two fields the class still reads, so the reader has to get past its eight bytes
    // to find m_Number.
    double m_Dropped = 1.0;
    Vector3f m_Offset = Vector3f(4, 5, 6);
    int32_t m_Owner = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_Dropped, "m_Dropped");
        transfer.Transfer(m_Number, "m_Number");
        // The list takes 4 + 8 bytes, the double 8 and the number 2, which makes 22; aligning
        // moves to 24, where the length of the name starts.
        transfer.AlignStream();
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Offset, "m_Offset");
    }
};

TEST_F(ObjectTransferTest, ConvertingReadOfAnOlderLayout)
{
    LogCapture log;
    // Has to come before the read: it lets the stored m_Number fill m_Count, which the stored tree
    // does not contain under that name.
    SafeBinaryRead::RegisterFieldRename("TestAsset", "m_Number", "m_Count");
    OldTestAssetLayout old;
    const std::vector<uint8_t> bytes = transfertest::WriteValue(old);
    const TypeTree stored = transfertest::BuildTypeTree(old);

    TestAsset* asset = Create<TestAsset>();
    // The old layout has neither m_Speed nor m_Flag. They get values of their own here to show
    // that fields missing from the data keep what the object held.
    asset->m_Speed = 0.75f;
    asset->m_Flag = 1;
    SafeRead(*asset, stored, bytes);
    EXPECT_STREQ("Old", asset->GetName());
    EXPECT_EQ(300, asset->m_Count);
    EXPECT_EQ(0.75f, asset->m_Speed);
    EXPECT_EQ(std::vector<int32_t>({9, 8}), asset->m_Values);
    EXPECT_EQ(Vector3f(4, 5, 6), asset->m_Offset);
    EXPECT_EQ(1, asset->m_Flag);
    EXPECT_TRUE(log.GetMessages().empty());
    DeleteObject(asset);
}

TEST_F(ObjectTransferTest, CopyObjectStateCopiesFieldsResetsHideFlagsAndWakes)
{
    TestAsset* source = MakeFilledAsset();
    TestAsset* copy = Create<TestAsset>();
    // Set to something other than zero first, or the reset by the copy could not be seen.
    copy->SetHideFlags(kHideFlagKeepOnLevelChange);
    CopyObjectState(*source, *copy);
    EXPECT_TRUE(SameState(*source, *copy));
    EXPECT_EQ(0, copy->GetHideFlags());
    EXPECT_EQ(kAwakeCreatedAtRunTime, copy->lastAwakeMode);
    // The source still reads -1, so the copy alone was woken.
    EXPECT_EQ(-1, source->lastAwakeMode);
    DeleteObject(source);
    DeleteObject(copy);
}

TEST_F(ObjectTransferTest, RemappingForClonesFollowsTheMetaFlags)
{
    TestAsset* source = MakeFilledAsset();
    const int32_t self = source->GetInstanceID();
    source->m_Kept.SetInstanceID(-1002);
    source->m_Cleared.SetInstanceID(self);
    source->m_Owner.SetInstanceID(-1006);
    source->m_Plain.SetInstanceID(-1008);
    // Pairs of old and new ID. The ID of the asset itself is known at run time only, so the place
    // of its pair in the order is not known here and the table is sorted afterwards.
    InstanceIDRemapTable table = {{-1008, -2008}, {-1002, -2002}, {self, -3000}};
    std::sort(table.begin(), table.end());

    RemapObjectReferences(*source, table, kRemapClearsFlaggedReferences | 0x2);
    // The filled asset refers to itself in m_Next and in its first entry, which is why both end up
    // at -3000, the new ID for self.
    EXPECT_EQ(-3000, source->m_Next.GetInstanceID());        // in the table
    EXPECT_EQ(-1002, source->m_Kept.GetInstanceID());        // 0x2: kept though the table holds it
    // The table does hold self, but clearing wins over it: the result is 0, not -3000.
    EXPECT_EQ(0, source->m_Cleared.GetInstanceID());         // 0x4 with option 0x4
    EXPECT_EQ(0, source->m_Owner.GetInstanceID());           // 0x80, not in the table
    EXPECT_EQ(-2008, source->m_Plain.GetInstanceID());       // in the table
    EXPECT_EQ(-3000, source->m_Entries[0].object.GetInstanceID());
    EXPECT_TRUE(source->m_Entries[1].object.IsNull());

    // Without option 0x4 the flagged reference stays; unknown targets keep pointing where they did.
    source->m_Cleared.SetInstanceID(-1234);
    source->m_Owner.SetInstanceID(-1235);
    source->m_Plain.SetInstanceID(-1236);
    RemapObjectReferences(*source, table, 0);
    EXPECT_EQ(-1234, source->m_Cleared.GetInstanceID());
    // Cleared with no option set, so unlike m_Cleared this reference depends on its own flag and
    // the table alone.
    EXPECT_EQ(0, source->m_Owner.GetInstanceID());
    EXPECT_EQ(-1236, source->m_Plain.GetInstanceID());

    // With option 0x1 a reference to an object of no file is cleared.
    TestReferenceMapper mapper;
    source->m_Plain.SetInstanceID(-1236);
    // The mapper knows 2004 as an object of a file and -1236 not, so one call shows both outcomes.
    source->m_Entries[1].object.SetInstanceID(2004);
    RemapObjectReferences(*source, table, kReferencesInFileForm);
    EXPECT_EQ(0, source->m_Plain.GetInstanceID());
    EXPECT_EQ(2004, source->m_Entries[1].object.GetInstanceID());
    DeleteObject(source);
}

TEST_F(ObjectTransferTest, CollectingFollowsOnlyDependencyReferences)
{
    TestAsset* a = Create<TestAsset>();
    TestAsset* b = Create<TestAsset>();
    TestAsset* c = Create<TestAsset>();
    TestAsset* unrelated = Create<TestAsset>();
    a->m_Next = PPtr<TestAsset>(b);
    b->m_Next = PPtr<TestAsset>(c);
    c->m_Next = PPtr<TestAsset>(a);            // a cycle back to the start
    a->m_Plain = PPtr<TestAsset>(unrelated);   // no 0x40: not followed
    b->m_Kept.SetInstanceID(-999998);          // nothing there: kept, not followed

    std::set<int32_t> collected;
    CollectReferencedObjects(*a, collected);
    // The start object is part of the result, and the cycle ends because an ID already in the set
    // is not walked again.
    EXPECT_EQ(std::set<int32_t>({a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID()}), collected);

    // An object that refers to itself is in the set once.
    std::set<int32_t> self;
    unrelated->m_Next = PPtr<TestAsset>(unrelated);
    CollectReferencedObjects(*unrelated, self);
    EXPECT_EQ(std::set<int32_t>({unrelated->GetInstanceID()}), self);
    // The walk never changes references.
    EXPECT_EQ(b->GetInstanceID(), a->m_Next.GetInstanceID());
    for (Object* object : {static_cast<Object*>(a), static_cast<Object*>(b), static_cast<Object*>(c),
                           static_cast<Object*>(unrelated)})
        DeleteObject(object);
}

TEST_F(ObjectTransferTest, CollectingLoadsTargetsThatAreNotInMemory)
{
    // The hook is a lambda without captures, so it hands out the object it creates through a
    // static. The static outlives one run of the test and is therefore cleared first.
    static TestAsset* s_Loaded;
    s_Loaded = nullptr;
    const PersistentManagerHooks hooks = {[](int32_t id) -> Object* {
                                              // Any other ID yields null, as if no file held it.
                                              if (id != 10002)
                                                  return nullptr;
                                              s_Loaded = static_cast<TestAsset*>(CreateObjectOfClass(184, id));
                                              return s_Loaded;
                                          },
                                          nullptr, nullptr, nullptr};
    SetPersistentManagerHooks(&hooks);
    TestAsset* a = Create<TestAsset>();
    a->m_Next.SetInstanceID(10002);
    std::set<int32_t> collected;
    CollectReferencedObjects(*a, collected);
    ASSERT_NE(nullptr, s_Loaded);
    // The loaded object refers to nothing yet, so the walk ends with it.
    EXPECT_EQ(std::set<int32_t>({a->GetInstanceID(), 10002}), collected);
    DeleteObject(a);
    DeleteObject(s_Loaded);
}

TEST_F(ObjectTransferTest, GameManagersSerializeTheirFieldsAfterTheManagerParts)
{
    TestManager* manager = Create<TestManager>();
    manager->m_Setting = 44;
    std::vector<uint8_t> bytes;
    WriteObjectToVector(*manager, bytes);
    // Four bytes in all: the manager base classes add nothing to the data, and the tree below
    // agrees with its single child.
    EXPECT_EQ(std::vector<uint8_t>({44, 0, 0, 0}), bytes);
    TypeTree tree;
    GenerateTypeTree(*manager, tree);
    EXPECT_EQ("TestManager", tree.m_TypeName);
    ASSERT_EQ(1u, tree.m_Children.size());
    EXPECT_EQ("m_Setting", tree.m_Children.front().m_Name);
    DeleteObject(manager);
}
} // namespace
