// The seed corpus of FuzzTypeTree is made by the project's own writer: this test builds each seed
// and checks it against the file in Fuzz/corpus/FuzzTypeTree. Run with QUARN_WRITE_FUZZ_SEEDS=1 to
// (re)write the files after changing the writer or the fuzzed struct.


#include "Fuzz/FuzzTypeTreeInput.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

using namespace transfertest;
using namespace fuzztypetree;

namespace
{
// The record's layout as an older version stored it: fields reordered, "number" stored as an
// SInt16 under its old name, a field that no longer exists, no blob.
struct OldFuzzRecord
{
    static const char* GetTypeString() { return "FuzzRecord"; }
    int16_t number = -3;
    std::vector<std::string> names = {"a", "bc"};
    float removed = 1.0f;
    std::string name = "old";
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(names, "names");
        transfer.Transfer(removed, "removed");
        transfer.Transfer(number, "m_Number");
        transfer.AlignStream();
        transfer.Transfer(name, "name");
    }
};

FuzzRecord MakeRecord()
{
    FuzzRecord record;
    record.flag = true;
    record.byte = 7;
    record.number = -100;
    record.wide = 0x100000000ull;
    record.precise = 0.5;
    record.name = "seed";
    record.numbers = {1, 2, 3};
    record.names = {"x", "yz"};
    FuzzElement element;
    element.small = 4;
    element.label = "e";
    element.weights = {0.25f};
    element.target.instanceID = 6;
    record.elements = {element, FuzzElement()};
    record.table = {{"k", 1}};
    record.position = Vector3f(1, 2, 3);
    record.reference.instanceID = 8;
    record.blob = {9, 8, 7};
    return record;
}

template<class T>
std::vector<uint8_t> TreeBytes(T& value, int version, bool swapped)
{
    std::vector<uint8_t> bytes;
    WriteTypeTree(BuildTypeTree(value), bytes, version, swapped);
    return bytes;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeSeeds()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    FuzzRecord record = MakeRecord();
    const TypeTree tree = BuildTypeTree(record);
    const std::vector<uint8_t> little = WriteValue(record);
    const std::vector<uint8_t> big = MakeBigEndian(tree, little);
    seeds.emplace_back("v8-little", MakeInput(8, false, false, TreeBytes(record, 8, false), little));
    seeds.emplace_back("v8-big-file-form", MakeInput(8, true, true, TreeBytes(record, 8, true), big));
    seeds.emplace_back("v7-little", MakeInput(7, false, false, TreeBytes(record, 7, false), little));
    seeds.emplace_back("v3-big", MakeInput(3, true, false, TreeBytes(record, 3, true), big));
    seeds.emplace_back("v2-little", MakeInput(2, false, false, TreeBytes(record, 2, false), little));

    FuzzRecord empty;
    seeds.emplace_back("empty-record", MakeInput(8, false, false, TreeBytes(empty, 8, false), WriteValue(empty)));

    OldFuzzRecord old;
    seeds.emplace_back("old-layout", MakeInput(8, false, false, TreeBytes(old, 8, false), WriteValue(old)));

    // The record with its "numbers" count raised far beyond the data.
    std::vector<uint8_t> corrupt = little;
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(&corrupt[24 + 4 + 4], &huge, 4); // after the bools, number, wide, precise and "seed"
    seeds.emplace_back("huge-count", MakeInput(8, false, false, TreeBytes(record, 8, false), corrupt));
    return seeds;
}

TEST(FuzzSeedCorpus, SeedsAreWhatTheWriterMakes)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzTypeTree", MakeSeeds());
}

TEST(FuzzSeedCorpus, TheRecordReadsBackFromItsOwnSeed)
{
    FuzzRecord record = MakeRecord();
    const TypeTree tree = BuildTypeTree(record);
    const std::vector<uint8_t> bytes = WriteValue(record);
    FuzzRecord read;
    SafeReadValue(read, tree, bytes);
    EXPECT_EQ(record.names, read.names);
    EXPECT_EQ(record.blob, read.blob);
    EXPECT_EQ(6, read.elements.at(0).target.instanceID);
    // The corrupt seed's count lies where the seed says.
    EXPECT_EQ(3, ReadInt32At(bytes, 32));
}
} // namespace
