// Counts read from data decide how much a reader allocates before it reads a single element. A
// count is taken only when the bytes left can hold that many elements at their true minimum
// stored size, and when their memory stays within what one object may allocate; elements that
// store nothing at all are valid data in any number up to that limit.

#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
// At least 8 stored bytes (a number and a string's count), some 40 in memory.
struct Tagged
{
    QUARN_DECLARE_SERIALIZE(Tagged)
    int32_t number = 0;
    std::string tag;
};
template<class TransferFunction>
void Tagged::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(number, "number");
    transfer.Transfer(tag, "tag");
}

// Stores nothing.
struct Marker
{
    QUARN_DECLARE_SERIALIZE(Marker)
};
template<class TransferFunction>
void Marker::Transfer(TransferFunction& transfer)
{
}

// Four stored bytes, four kilobytes in memory.
struct Bulky
{
    QUARN_DECLARE_SERIALIZE(Bulky)
    int32_t number = 0;
    char scratch[4096] = {};
};
template<class TransferFunction>
void Bulky::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(number, "number");
}

template<class Element>
struct Holder
{
    static const char* GetTypeString() { return "Holder"; }
    std::vector<Element> elements;
    int32_t tail = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(elements, "elements");
        transfer.Transfer(tail, "tail");
    }
};

// Raw bytes behind their count, as textures and meshes store their data.
struct RawBytes
{
    QUARN_DECLARE_SERIALIZE(RawBytes)
    std::vector<uint8_t> bytes;
};
template<class TransferFunction>
void RawBytes::Transfer(TransferFunction& transfer)
{
    int32_t size = static_cast<int32_t>(bytes.size());
    transfer.TransferTypeless(size, "bytes");
    if (transfer.IsReading())
        bytes.resize(static_cast<size_t>(size));
    transfer.TransferTypelessData(size, bytes.data());
}

enum Reader
{
    kDirect,
    kSwapped,
    kConverting,
};
const Reader kReaders[] = {kDirect, kSwapped, kConverting};
const char* ReaderName(Reader reader)
{
    return reader == kDirect ? "direct" : reader == kSwapped ? "byte-swapped" : "converting";
}

// A count, then `payload` bytes of 0x01 (in the byte-swapped case the count is big-endian).
std::vector<uint8_t> CountThenBytes(Reader reader, int32_t count, size_t payload)
{
    std::vector<uint8_t> bytes(4 + payload, 1);
    uint32_t word = static_cast<uint32_t>(count);
    if (reader == kSwapped)
        word = __builtin_bswap32(word);
    std::memcpy(bytes.data(), &word, 4);
    return bytes;
}

template<class Element>
void Read(Reader reader, Holder<Element>& holder, const std::vector<uint8_t>& bytes)
{
    if (reader == kDirect)
        ReadValue(holder, bytes);
    else if (reader == kSwapped)
        ReadValueSwapped(holder, bytes);
    else
        SafeReadValue(holder, BuildTypeTree(holder), bytes);
}

std::string LimitMessage(int32_t count)
{
    return "The file 'MemoryStream' is corrupted: an object claims " + std::to_string(count) +
           " elements, more than the 256 MB one object may allocate while it is read. The rest of the object reads "
           "as empty.";
}

TEST(ArrayCountBound, CountsAreWeighedByTheElementsTrueMinimumSize)
{
    for (Reader reader : kReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        // 1000 bytes hold 125 elements of 8 bytes: a count of 500 fits one-byte elements only.
        {
            LogCapture log;
            Holder<Tagged> holder;
            holder.tail = 7;
            Read(reader, holder, CountThenBytes(reader, 500, 1000));
            EXPECT_TRUE(holder.elements.empty());
            EXPECT_EQ(0, holder.tail) << "what follows an impossible count reads as zeros";
            EXPECT_EQ(std::vector<std::string>{CorruptionMessage()}, log.GetMessages());
        }
        // 125 elements of exactly 8 bytes each, and the tail, are read.
        {
            LogCapture log;
            std::vector<uint8_t> bytes = CountThenBytes(reader, 125, 1004);
            std::fill(bytes.begin() + 4, bytes.end(), 0);
            Holder<Tagged> holder;
            Read(reader, holder, bytes);
            EXPECT_EQ(125u, holder.elements.size());
            EXPECT_TRUE(log.GetMessages().empty()) << log.GetMessages().front();
        }
    }
}

TEST(ArrayCountBound, ElementsThatStoreNothingAreValidInAnyNumberUpToTheLimit)
{
    for (Reader reader : kReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        {
            LogCapture log;
            Holder<Marker> holder;
            std::vector<uint8_t> bytes = CountThenBytes(reader, 1000, 4);
            std::memset(bytes.data() + 4, 0, 4);
            bytes[reader == kSwapped ? 7 : 4] = 9;
            Read(reader, holder, bytes);
            EXPECT_EQ(1000u, holder.elements.size());
            EXPECT_EQ(9, holder.tail);
            EXPECT_TRUE(log.GetMessages().empty()) << log.GetMessages().front();
        }
        {
            LogCapture log;
            Holder<Marker> holder;
            Read(reader, holder, CountThenBytes(reader, 0x7FFFFFFF, 4));
            EXPECT_TRUE(holder.elements.empty());
            EXPECT_EQ(0, holder.tail);
            EXPECT_EQ(std::vector<std::string>{LimitMessage(0x7FFFFFFF)}, log.GetMessages());
        }
    }
}

// A stored layout from a file may give an element any size: one other than "variable" (-1) is
// stepped over as that many bytes, so it weighs as many, however it reads as a signed number.
TEST(ArrayCountBound, AStoredElementOfANegativeSizeWeighsWhatTheReaderStepsOver)
{
    for (int32_t byteSize : {-2, -369098748, INT32_MIN})
    {
        SCOPED_TRACE(byteSize);
        LogCapture log;
        Holder<int32_t> holder;
        TypeTree tree = BuildTypeTree(holder);
        TypeTree* element = const_cast<TypeTree*>(FindTypeTreeNode(tree, "elements.Array.data"));
        ASSERT_NE(nullptr, element);
        element->m_ByteSize = byteSize;
        SafeReadValue(holder, tree, CountThenBytes(kConverting, 1000, 4000));
        EXPECT_TRUE(holder.elements.empty());
        EXPECT_EQ(std::vector<std::string>{CorruptionMessage()}, log.GetMessages());
    }
}

// Raw bytes are read as they lie, whatever size a stored layout gives their element.
TEST(ArrayCountBound, RawBytesWeighOneByteEachWhateverTheirStoredElementSays)
{
    RawBytes stored;
    stored.bytes = {1, 2, 3, 4};
    const std::vector<uint8_t> bytes = WriteValue(stored);
    for (int32_t byteSize : {0, -2})
    {
        SCOPED_TRACE(byteSize);
        TypeTree tree = BuildTypeTree(stored);
        TypeTree& typeless = const_cast<TypeTree&>(*FindTypeTreeNode(tree, "bytes"));
        ASSERT_EQ(2u, typeless.m_Children.size());
        std::next(typeless.m_Children.begin())->m_ByteSize = byteSize;
        {
            RawBytes read;
            SafeReadValue(read, tree, bytes);
            EXPECT_EQ(stored.bytes, read.bytes);
        }
        {
            LogCapture log;
            std::vector<uint8_t> claimsMore = bytes;
            const int32_t count = 1000;
            std::memcpy(claimsMore.data(), &count, 4);
            RawBytes read;
            SafeReadValue(read, tree, claimsMore);
            EXPECT_TRUE(read.bytes.empty());
            EXPECT_EQ(std::vector<std::string>{CorruptionMessage()}, log.GetMessages());
        }
    }
}

// Elements far larger in memory than in the stream: the data holds the count, the limit does not.
TEST(ArrayCountBound, OneObjectsAllocationsStopAtTheLimit)
{
    const int32_t count = 70000; // 280 kB of data, 287 MB of elements
    for (Reader reader : kReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        Holder<Bulky> holder;
        Read(reader, holder, CountThenBytes(reader, count, static_cast<size_t>(count) * 4 + 4));
        EXPECT_TRUE(holder.elements.empty());
        EXPECT_EQ(std::vector<std::string>{LimitMessage(count)}, log.GetMessages());
    }
}
} // namespace
