/*
 * Writes small structs to bytes with the binary writer and reads them back, checking the values
 * and the exact layout. A struct names its fields in one Transfer template that serves both
 * directions, so the order of the calls there is the order of the bytes. The later tests patch or
 * cut the written bytes and read them again: the first bad count or missing byte produces one
 * message, and the fields after it read as zero or empty. Several destinations are preset with
 * other values, to show that the reader overwrote them.
 */
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestTypes.h"

using namespace transfertest;

namespace
{
struct NameOnly
{
    QUARN_DECLARE_SERIALIZE(NameOnly)
    std::string m_Name;
};
template<class TransferFunction>
void NameOnly::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
}

// With the reference as sole field, its two words sit at bytes 0 and 4 of the written data, where
// the test reads and patches them.
struct ReferenceHolder
{
    QUARN_DECLARE_SERIALIZE(ReferenceHolder)
    Reference reference;
};
template<class TransferFunction>
void ReferenceHolder::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(reference, "reference");
}

// Two arrays of variable length come before a plain number, so tail shows what the reader yields
// once a count ahead of it was refused.
struct NumbersAndTail
{
    QUARN_DECLARE_SERIALIZE(NumbersAndTail)
    std::vector<int32_t> numbers;
    std::vector<Inner> inners;
    int32_t tail = 0;
};
template<class TransferFunction>
void NumbersAndTail::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(numbers, "numbers");
    transfer.Transfer(inners, "inners");
    transfer.Transfer(tail, "tail");
}

struct ImageArray
{
    QUARN_DECLARE_SERIALIZE(ImageArray)
    std::vector<uint8_t> pixels;
    int32_t after = 0;
};
template<class TransferFunction>
void ImageArray::Transfer(TransferFunction& transfer)
{
    // Has to come before the array it applies to: the stream then holds a count and an offset for
    // pixels, and the elements come from the image. The field after it is read from the stream
    // again without a call to switch back.
    transfer.SetActiveResourceImage(kResourceImage);
    transfer.Transfer(pixels, "pixels");
    transfer.Transfer(after, "after");
}

TEST(BinaryTransfer, EveryKindOfFieldRoundTripsInMemoryForm)
{
    LogCapture log;
    Everything written = MakeEverything();
    const std::vector<uint8_t> bytes = WriteValue(written);
    EXPECT_EQ(0u, bytes.size() % 4);

    Everything read;
    // ReadValue returns the position where reading ended, so equality with the size means that no
    // byte was left over.
    EXPECT_EQ(bytes.size(), ReadValue(read, bytes));
    EXPECT_TRUE(written == read);
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(BinaryTransfer, BigEndianDataReadsThroughTheSwappedReader)
{
    LogCapture log;
    Everything written = MakeEverything();
    const std::vector<uint8_t> little = WriteValue(written);
    // The bytes alone don't show where a field begins or how wide it is, so the conversion takes
    // the type tree along to know what to swap.
    const std::vector<uint8_t> big = MakeBigEndian(BuildTypeTree(written), little);
    ASSERT_NE(little, big);

    Everything read;
    EXPECT_EQ(big.size(), ReadValueSwapped(read, big));
    EXPECT_TRUE(written == read);
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST(BinaryTransfer, StringsCarryTheirLengthAndPadToFourBytes)
{
    struct Case
    {
        const char* name;
        size_t size;
    };
    // Four bytes of length plus the characters, rounded up to a multiple of four: "Brick" gives 4
    // + 5 = 9, padded to 12, "abc" gives 7, padded to 8, while "abcd" and the empty string need no
    // padding.
    for (const Case& c : {Case{"", 4}, Case{"Brick", 12}, Case{"abcd", 8}, Case{"abc", 8}})
    {
        NameOnly value;
        value.m_Name = c.name;
        const std::vector<uint8_t> bytes = WriteValue(value);
        ASSERT_EQ(c.size, bytes.size()) << c.name;
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.name)), ReadInt32At(bytes, 0));
        for (size_t i = 4 + std::strlen(c.name); i < bytes.size(); ++i)
            EXPECT_EQ(0, bytes[i]) << "padding of " << c.name;
        NameOnly read;
        // The old text has to be replaced even when the stored length is 0.
        read.m_Name = "previous";
        EXPECT_EQ(c.size, ReadValue(read, bytes));
        EXPECT_EQ(c.name, read.m_Name);
    }
}

TEST(BinaryTransfer, ReferencesInMemoryAndFileForm)
{
    ReferenceHolder value;
    value.reference.instanceID = -42;
    std::vector<uint8_t> bytes = WriteValue(value);
    ASSERT_EQ(8u, bytes.size());
    EXPECT_EQ(-42, ReadInt32At(bytes, 0));
    EXPECT_EQ(0, ReadInt32At(bytes, 4));
    // The second word is ignored when read.
    bytes[4] = 0x7F;
    ReferenceHolder read;
    ReadValue(read, bytes);
    EXPECT_EQ(-42, read.reference.instanceID);

    // File form without a persistent manager: nothing belongs to a file.
    value.reference.instanceID = 2005;
    bytes = WriteValue(value, kReferencesInFileForm);
    EXPECT_EQ(0, ReadInt32At(bytes, 0));
    EXPECT_EQ(0, ReadInt32At(bytes, 4));

    // No call takes the mapper as an argument, yet while it exists the file form finds a file for
    // the object: 2005 becomes file ID 1 and path ID 5. It must therefore be created after the
    // checks above, which expect zeros for the same ID.
    TestReferenceMapper mapper;
    bytes = WriteValue(value, kReferencesInFileForm);
    EXPECT_EQ(1, ReadInt32At(bytes, 0));
    EXPECT_EQ(5, ReadInt32At(bytes, 4));
    ReadValue(read, bytes, kReferencesInFileForm);
    EXPECT_EQ(2005, read.reference.instanceID);

    // A path ID of 0 is the null reference whatever the file ID; an object of no file writes (0, 0).
    const int32_t pair[2] = {2, 0};
    std::memcpy(bytes.data(), pair, 8);
    // The destination still holds 2005 from the previous read, so the 0 has to come from this one.
    ReadValue(read, bytes, kReferencesInFileForm);
    EXPECT_EQ(0, read.reference.instanceID);
    value.reference.instanceID = -8;
    bytes = WriteValue(value, kReferencesInFileForm);
    EXPECT_EQ(0, ReadInt32At(bytes, 0));
    EXPECT_EQ(0, ReadInt32At(bytes, 4));
}

TEST(BinaryTransfer, ArraysOfPlainValuesFromAResourceImage)
{
    LogCapture log;
    const std::string path = ::testing::TempDir() + "transfer_resource_image";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        std::fwrite("0123456789", 1, 10, file);
        // Closed before the image is built, so that the buffered bytes are in the file when it is
        // loaded.
        std::fclose(file);
    }
    ResourceImage image(path, false);
    ASSERT_EQ(10u, image.GetSize());
    ResourceImageGroup images;
    images.images[kResourceImage] = &image;

    // Count 4 at offset 3, then the next field from the stream again.
    const std::vector<uint8_t> bytes = {4, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0};
    ImageArray read;
    // The stream position moves by count, offset and the last field, 12 bytes in total; the four
    // pixels, at offsets 3 to 6 of the image, don't count towards it.
    EXPECT_EQ(12u, ReadValueWith<BinaryReadTransfer>(read, bytes, 0, &images));
    EXPECT_EQ(std::vector<uint8_t>({'3', '4', '5', '6'}), read.pixels);
    EXPECT_EQ(9, read.after);
    EXPECT_TRUE(log.GetMessages().empty());

    // A span outside the image, or no image at all, leaves the array empty.
    const std::vector<uint8_t> outside = {8, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0};
    // 3 + 8 = 11 is one past the ten bytes of the image. The reader still steps over count and
    // offset, so the next field keeps its value.
    ReadValueWith<BinaryReadTransfer>(read, outside, 0, &images);
    EXPECT_TRUE(read.pixels.empty());
    EXPECT_EQ(9, read.after);
    // The read before left the array empty; an element is put in so that the next one has
    // something to clear.
    read.pixels = {1};
    ReadValueWith<BinaryReadTransfer>(read, bytes, 0, nullptr);
    EXPECT_TRUE(read.pixels.empty());
    // One report for the span outside the image and one for the missing image.
    EXPECT_EQ(2, log.CountOf("Resource image for 'MemoryStream' couldn't be loaded!"));
    std::remove(path.c_str());
}

// Small corrupt fixtures: counts that the data cannot hold are refused before anything is
// allocated, reported once, and the reader yields zeros from there on.
TEST(BinaryTransfer, CorruptCountsAreRefusedNotAllocated)
{
    LogCapture log;
    NumbersAndTail valid;
    valid.numbers = {1, 2, 3};
    valid.inners.resize(2);
    valid.tail = 77;
    const std::vector<uint8_t> good = WriteValue(valid);

    // The valid data is 56 bytes: 16 for numbers, 4 for the count of inners, 2 * 16 for its
    // elements and 4 for tail. After the first count 52 bytes remain, room for 13 numbers, so 14
    // is the smallest count to refuse. 0x40000000 elements of four bytes make 2^32, which would
    // wrap to 0 in a 32-bit product.
    struct Case
    {
        const char* what;
        size_t countAt;
        int32_t count;
        size_t numbersLeft;
        // A bad label length is found after the array has been resized for its valid count, so
        // both elements remain, with an empty label in the first.
        size_t innersLeft;
    };
    // numbers: count at 0, three values; inners: count at 16, then per element its number, two
    // bytes of padding, its label's length (first at 24) and its reference.
    const Case cases[] = {
        {"negative count", 0, -1, 0, 0},
        {"count beyond the data", 0, 0x40000000, 0, 0},
        {"count of the largest size", 0, 0x7FFFFFFF, 0, 0},
        {"one element more than the data holds", 0, 14, 0, 0},
        {"struct count beyond the data", 16, 1000000, 3, 0},
        {"negative string length", 24, -3, 3, 2},
        {"string longer than the data", 24, 1000, 3, 2},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[c.countAt], &c.count, 4);
        NumbersAndTail read;
        // Neither the stored 77 nor this -1 may survive: the expected 0 is what the reader yields
        // after the failure.
        read.tail = -1;
        ReadValue(read, bytes);
        EXPECT_EQ(1, log.CountOf(CorruptionMessage())) << c.what;
        // Together with the check above: the corruption message is the sole one, and the later
        // reads add none of their own.
        EXPECT_EQ(1u, log.GetMessages().size()) << c.what;
        EXPECT_EQ(0, read.tail) << c.what;
        EXPECT_EQ(c.numbersLeft, read.numbers.size()) << c.what;
        // Stops the test on a mismatch, because the first element is accessed below.
        ASSERT_EQ(c.innersLeft, read.inners.size()) << c.what;
        if (c.innersLeft != 0)
        {
            EXPECT_TRUE(read.inners[0].label.empty()) << c.what;
        }
    }
}

TEST(BinaryTransfer, TypelessCountBeyondTheDataIsRefused)
{
    LogCapture log;
    Everything value = MakeEverything();
    std::vector<uint8_t> bytes = WriteValue(value);
    // The blob's count sits 12 bytes before the end: count, 5 bytes, 3 of padding.
    const size_t countAt = bytes.size() - 12;
    // Ties the offset to the layout: if another field came to follow the blob, this would fail
    // before the loop patched the wrong bytes.
    ASSERT_EQ(5, ReadInt32At(bytes, countAt));
    // Eight bytes follow the count, five of data and three of padding, so 10 is too large even
    // with the padding included.
    for (int32_t count : {6 + 3 + 1, -5, 0x7FFFFFFF})
    {
        log.Clear();
        std::vector<uint8_t> corrupt = bytes;
        std::memcpy(&corrupt[countAt], &count, 4);
        Everything read;
        ReadValue(read, corrupt);
        EXPECT_TRUE(read.blob.empty()) << count;
        EXPECT_EQ(1, log.CountOf(CorruptionMessage())) << count;
    }
}

TEST(BinaryTransfer, DataShorterThanTheObjectReadsZerosAfterOneReport)
{
    LogCapture log;
    Everything value = MakeEverything();
    const std::vector<uint8_t> bytes = WriteValue(value);
    // Cut inside the first string: the fields before keep their values, everything after is zero.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    Everything read = MakeEverything();
    read.numbers.clear();
    const size_t end = ReadValue(read, cut);
    // The failed read may stop short of the cut, so the end position is bounded, not exact.
    EXPECT_LE(end, cut.size());
    EXPECT_EQ(1, log.CountOf(CorruptionMessage()));
    EXPECT_EQ(1u, log.GetMessages().size());
    EXPECT_TRUE(read.flag);
    EXPECT_EQ(-123456789, read.signedInt);
    EXPECT_TRUE(read.text.empty());
    EXPECT_TRUE(read.numbers.empty());
    EXPECT_EQ(0.0f, read.position.x);
    EXPECT_EQ(0, read.reference.instanceID);
}
} // namespace
