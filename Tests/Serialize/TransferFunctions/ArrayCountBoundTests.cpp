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

namespace
{
// An element stepped over as 0 bytes: its size, with no child said to align.
void ClaimNoBytes(TypeTree& element)
{
    element.m_ByteSize = 0;
    element.m_MetaFlags &= ~kAnyChildAlignsMask;
}

void ClaimNoBytesAnywhere(TypeTree& node)
{
    if (node.m_ByteSize > 0)
        node.m_ByteSize = 0;
    for (TypeTree& child : node.m_Children)
        ClaimNoBytesAnywhere(child);
    ClaimNoBytes(node);
}

// What a vector's elements took: its storage, as the reader sized it.
template<class Element>
size_t AllocatedBytes(const std::vector<Element>& elements)
{
    return elements.capacity() * sizeof(Element);
}
} // namespace

// A stored tree from a file may claim any size for an element, 0 included. Read by a class whose
// element stores something, the element weighs at least one byte and at least what the class reads
// of its own fields from the stored element, so what a count allocates is bounded by the bytes the
// object has left, whatever the tree claims: 64 kB of data can no longer ask for 6 million
// 40-byte elements (240 MB).
TEST(ArrayCountBound, StoredElementsClaimingNoBytesWeighWhatTheReadingClassReadsOfThem)
{
    struct Case
    {
        const char* name;
        void (*claim)(TypeTree& element);
        // The least size the element weighs: Tagged's number (4) and its tag's count (4) where
        // the stored element has them, else one byte.
        size_t leastSize;
    };
    const Case cases[] = {
        {"the element claims 0 bytes", &ClaimNoBytes, 8},
        {"the element and every field claim 0 bytes", &ClaimNoBytesAnywhere, 8},
        {"the element claims 0 bytes and holds no field",
         [](TypeTree& element) {
             ClaimNoBytes(element);
             element.m_Children.clear();
         },
         1},
        {"the element claims 0 bytes and its fields have other names",
         [](TypeTree& element) {
             ClaimNoBytes(element);
             for (TypeTree& field : element.m_Children)
                 field.m_Name += "Renamed";
         },
         1},
        {"the element claims 0 bytes and its number has another type",
         [](TypeTree& element) {
             ClaimNoBytes(element);
             element.m_Children.front().m_TypeName = "float";
         },
         4},
        // Said to hold a field that aligns, it is stepped over field by field, which weigh 8.
        {"the element claims 0 bytes but is stepped over by its fields",
         [](TypeTree& element) { element.m_ByteSize = 0; }, 8},
    };
    const size_t kPayload = 64 * 1024;
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        Holder<Tagged> holder;
        TypeTree tree = BuildTypeTree(holder);
        TypeTree* element = const_cast<TypeTree*>(FindTypeTreeNode(tree, "elements.Array.data"));
        ASSERT_NE(nullptr, element);
        testCase.claim(*element);

        // The elements' bytes, then the tail's four.
        const size_t remaining = kPayload + 4;
        // As many elements as the bytes hold at the least size: read, and no more allocated.
        const int32_t fitting = static_cast<int32_t>(kPayload / testCase.leastSize);
        {
            LogCapture log;
            std::vector<uint8_t> bytes = CountThenBytes(kConverting, fitting, remaining);
            std::fill(bytes.begin() + 4, bytes.end(), 0);
            Holder<Tagged> read;
            SafeReadValue(read, tree, bytes);
            EXPECT_EQ(static_cast<size_t>(fitting), read.elements.size());
            EXPECT_LE(AllocatedBytes(read.elements), kPayload / testCase.leastSize * sizeof(Tagged));
            EXPECT_TRUE(log.GetMessages().empty()) << log.Dump();
        }
        // One more, or millions more, are refused before anything is allocated for them.
        for (int32_t claimed : {static_cast<int32_t>(remaining / testCase.leastSize) + 1, 6000000})
        {
            LogCapture log;
            Holder<Tagged> read;
            SafeReadValue(read, tree, CountThenBytes(kConverting, claimed, remaining));
            EXPECT_TRUE(read.elements.empty());
            EXPECT_EQ(0u, AllocatedBytes(read.elements));
            EXPECT_EQ(std::vector<std::string>{CorruptionMessage()}, log.GetMessages());
        }
    }
}

// An object read from a file is named when its reads would pass what one object may allocate: one
// error, and the rest of the object reads as empty.
TEST(ArrayCountBound, TheObjectWhoseReadsPassTheLimitIsNamedOnce)
{
    const int32_t count = 70000; // 280 kB of data, 287 MB of elements
    const std::vector<uint8_t> bytes = CountThenBytes(kConverting, count, static_cast<size_t>(count) * 4 + 4);
    Holder<Bulky> holder;
    const TypeTree tree = BuildTypeTree(holder);
    LogCapture log;
    MemoryStreamCacher cacher(bytes);
    SafeBinaryRead transfer(tree, 0, bytes.size(), 0);
    transfer.Init(cacher);
    transfer.GetCache().SetObjectBeingRead(42, "Bulky");
    transfer.BeginField("Base", Holder<Bulky>::GetTypeString(), nullptr);
    holder.Transfer(transfer);
    holder.Transfer(transfer);
    transfer.EndField();
    transfer.GetCache().End();
    EXPECT_TRUE(holder.elements.empty());
    const std::vector<LogCapture::Entry> entries = log.GetEntries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("The file 'MemoryStream' is corrupted: its Bulky object (instance ID 42) claims 70000 elements, more than "
              "the 256 MB one object may allocate while it is read. The rest of the object reads as empty.",
              entries.front().message);
    EXPECT_EQ(42, entries.front().context);
}
