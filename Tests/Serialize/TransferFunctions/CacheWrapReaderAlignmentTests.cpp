// Transfer routines pad to 4 bytes counted from the start of the serialized file, which a memory
// stream (a downloaded bundle) may hold at any offset: every reader aligns from the origin it is
// given, not from the start of the stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

namespace
{
using namespace transfertest;

// Strings, a byte run and raw bytes: every kind of field after which the stream is padded.
struct Padded
{
    static const char* GetTypeString() { return "Padded"; }
    std::string name = "a";
    uint8_t flag = 7;
    int32_t count = -5;
    std::vector<std::string> labels = {"xy", "", "pqr"};
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    int32_t tail = 0x12345678;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(flag, "flag");
        transfer.AlignStream();
        transfer.Transfer(count, "count");
        transfer.Transfer(labels, "labels");
        transfer.Transfer(bytes, "bytes");
        transfer.AlignStream();
        transfer.Transfer(tail, "tail");
    }
};

// The same fields asked for in another order: the converting reader steps over the stored ones,
// padding included, to find each.
struct Reordered
{
    static const char* GetTypeString() { return "Padded"; }
    int32_t tail = 0;
    std::vector<std::string> labels;
    int32_t count = 0;
    std::string name;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(tail, "tail");
        transfer.Transfer(labels, "labels");
        transfer.Transfer(count, "count");
        transfer.Transfer(name, "name");
    }
};

Padded Written()
{
    Padded value;
    value.name = "a";
    value.flag = 9;
    value.count = 42;
    value.labels = {"xy", "", "pqr"};
    value.bytes = {9, 8, 7};
    value.tail = -77;
    return value;
}

void ExpectWritten(const Padded& read)
{
    const Padded written = Written();
    EXPECT_EQ(written.name, read.name);
    EXPECT_EQ(written.flag, read.flag);
    EXPECT_EQ(written.count, read.count);
    EXPECT_EQ(written.labels, read.labels);
    EXPECT_EQ(written.bytes, read.bytes);
    EXPECT_EQ(written.tail, read.tail);
}

// The object's bytes at `offset` inside a stream of 256-byte blocks.
std::vector<uint8_t> At(size_t offset, const std::vector<uint8_t>& object)
{
    std::vector<uint8_t> stream(offset, 0xEE);
    stream.insert(stream.end(), object.begin(), object.end());
    stream.insert(stream.end(), 16, 0xEE);
    return stream;
}

// Offsets of every residue modulo 4, and offsets near a block end where the first padding runs
// across it.
const size_t kOffsets[] = {0, 1, 2, 3, 249, 250, 251, 253};

TEST(CacheWrapReaderAlignment, BinaryReadsAlignFromTheFilesStart)
{
    Padded value = Written();
    const std::vector<uint8_t> little = WriteValue(value);
    const std::vector<uint8_t> big = MakeBigEndian(BuildTypeTree(value), little);
    for (size_t offset : kOffsets)
    {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        for (bool swapped : {false, true})
        {
            const std::vector<uint8_t> stream = At(offset, swapped ? big : little);
            MemoryStreamCacher cacher(stream);
            Padded read;
            read.name.clear();
            read.labels.clear();
            size_t end = 0;
            if (swapped)
            {
                SwappedBinaryReadTransfer transfer(kSwapEndianess);
                transfer.GetCache().Init(cacher, offset, little.size(), offset);
                read.Transfer(transfer);
                end = transfer.GetCache().End();
            }
            else
            {
                BinaryReadTransfer transfer(0);
                transfer.GetCache().Init(cacher, offset, little.size(), offset);
                read.Transfer(transfer);
                end = transfer.GetCache().End();
            }
            ExpectWritten(read);
            EXPECT_EQ(offset + little.size(), end) << (swapped ? "big-endian" : "little-endian");
        }
    }
}

TEST(CacheWrapReaderAlignment, ConvertingReadsAlignFromTheFilesStart)
{
    Padded value = Written();
    const std::vector<uint8_t> bytes = WriteValue(value);
    const TypeTree stored = BuildTypeTree(value);
    for (size_t offset : kOffsets)
    {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        const std::vector<uint8_t> stream = At(offset, bytes);
        MemoryStreamCacher cacher(stream);

        Padded read;
        read.labels.clear();
        {
            SafeBinaryRead transfer(stored, offset, bytes.size(), 0);
            transfer.Init(cacher, offset);
            transfer.BeginField("Base", "Padded", nullptr);
            read.Transfer(transfer);
            transfer.EndField();
            transfer.GetCache().End();
        }
        ExpectWritten(read);

        Reordered reordered;
        {
            SafeBinaryRead transfer(stored, offset, bytes.size(), 0);
            transfer.Init(cacher, offset);
            transfer.BeginField("Base", "Padded", nullptr);
            reordered.Transfer(transfer);
            transfer.EndField();
            transfer.GetCache().End();
        }
        EXPECT_EQ(value.tail, reordered.tail);
        EXPECT_EQ(value.labels, reordered.labels);
        EXPECT_EQ(value.count, reordered.count);
        EXPECT_EQ(value.name, reordered.name);
    }
}

// Without an origin the stream's start is the file's start, as for every file on disk.
TEST(CacheWrapReaderAlignment, TheOriginDefaultsToTheStreamsStart)
{
    const std::vector<uint8_t> stream(64, 0);
    MemoryStreamCacher cacher(stream);
    CacheWrapReader reader;
    reader.Init(cacher, 5, 40);
    EXPECT_EQ(0u, reader.GetAlignmentOrigin());
    reader.Align4();
    EXPECT_EQ(8u, reader.GetPosition());
    reader.Align4();
    EXPECT_EQ(8u, reader.GetPosition());

    reader.Init(cacher, 5, 40, 3);
    reader.Align4();
    EXPECT_EQ(7u, reader.GetPosition());
    EXPECT_EQ(11u, reader.AlignPosition(8));
    EXPECT_EQ(11u, reader.AlignPosition(11));
    reader.End();
}
} // namespace
