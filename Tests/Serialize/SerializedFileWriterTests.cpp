// The writer that tests and the demo game build serialized files with: what it accepts, and the
// bytes it lays out.

#include <cstring>
#include <vector>

#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Serialize/SerializeTestSupport.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tools/SerializedFileWriter/ObjectDataTranscoder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

using namespace serializetest;

namespace
{
// Takes the most significant byte first, so 0, 0, 0, 8 gives 8. The file header is read through
// this even when the object data is little-endian. The caller must ensure that offset + 3 lies
// inside the vector.
uint32_t BigEndianWord(const std::vector<uint8_t>& bytes, size_t offset)
{
    return (static_cast<uint32_t>(bytes[offset]) << 24) | (static_cast<uint32_t>(bytes[offset + 1]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 8) | bytes[offset + 3];
}

class SerializedFileWriterTest : public SerializeTest
{
protected:
    // Goes through the recorded objects before the base fixture shuts down. A failed ASSERT
    // returns from the test body early, so cleanup here still reaches whatever Make had created.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DeleteObject(object);
        SerializeTest::TearDown();
    }
    template<class T>
    T* Make()
    {
        T* object = Create<T>();
        m_Objects.push_back(object);
        return object;
    }
    std::vector<Object*> m_Objects;
};

TEST_F(SerializedFileWriterTest, RefusesWhatNoFileCanHold)
{
    SerializedFileWriter writer;
    // Neither refused call changes the writer: it still reports 8, the version it started with.
    EXPECT_FALSE(writer.SetFormatVersion(1));
    EXPECT_FALSE(writer.SetFormatVersion(9));
    EXPECT_EQ(8u, writer.GetFormatVersion());
    EXPECT_TRUE(writer.SetFormatVersion(2));

    TestPlainNamed* named = Make<TestPlainNamed>();
    // Local ID 0 cannot be given to an object; FindLocalID returns 0 when it has no row for an
    // instance ID.
    EXPECT_FALSE(writer.AddObject(*named, 0));
    EXPECT_TRUE(writer.AddObject(*named, 4));
    EXPECT_FALSE(writer.AddObject(*named, 5)) << "one object, one row";
    EXPECT_FALSE(writer.AddObject(*Make<TestPlainNamed>(), 4)) << "one local ID, one row";
    // Destroyed objects draw on the same local IDs as live ones, so 4 is already taken.
    EXPECT_FALSE(writer.AddDestroyedObject(4, TestPlainNamed::kClassID));
    EXPECT_EQ(4, writer.FindLocalID(named->GetInstanceID()));
    EXPECT_EQ(0, writer.FindLocalID(0));

    FileIdentifier a;
    a.pathName = "a";
    FileIdentifier b;
    b.pathName = "b";
    EXPECT_EQ(1, writer.AddExternalRef(a));
    EXPECT_EQ(2, writer.AddExternalRef(b));
    // Indices start at 1, and adding a known path again returns its first index instead of growing
    // the list.
    EXPECT_EQ(1, writer.AddExternalRef(a));
    EXPECT_EQ(2u, writer.GetExternalRefs().size());
}

TEST_F(SerializedFileWriterTest, OneTypeIDHasOneLayout)
{
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*Make<TestPlainNamed>(), 1));
    // Stores a TestAsset under the class ID of TestPlainNamed. Both adds succeed; the clash
    // between the two layouts is reported when the file is written, and it names the later row,
    // local ID 2.
    ASSERT_TRUE(writer.AddObjectAs(*Make<TestAsset>(), 2, TestPlainNamed::kClassID, TestPlainNamed::kClassID));
    LogCapture log;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(writer.WriteToVector(bytes));
    EXPECT_EQ(std::vector<std::string>({"Objects of type 185 have different layouts; local ID 2 cannot be written."}),
              log.GetMessages());
}

TEST_F(SerializedFileWriterTest, LaysOutHeaderObjectsAndMetadata)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    named->SetName("ab");
    TestAsset* asset = Make<TestAsset>();
    asset->m_Plain.SetInstanceID(-999); // no file knows it: written as null
    SerializedFileWriter writer;
    // Without type trees the part of the metadata before the object rows has a fixed size, which
    // the offset of the rows below relies on.
    writer.SetWriteTypeTrees(false);
    // Local ID 9 goes in before 3, so the row order checked below cannot simply be the order of
    // adding.
    ASSERT_TRUE(writer.AddObject(*asset, 9));
    ASSERT_TRUE(writer.AddObject(*named, 3));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));

    // The header words hold the metadata size at 0, the file size at 4 and the format version at
    // 8. The metadata ends the file, so its start is the file size minus its own size.
    const uint32_t metadataSize = BigEndianWord(bytes, 0);
    EXPECT_EQ(bytes.size(), BigEndianWord(bytes, 4));
    EXPECT_EQ(8u, BigEndianWord(bytes, 8));
    const size_t metadata = bytes.size() - metadataSize;
    EXPECT_EQ(0, bytes[metadata]);
    // Eight bytes are compared: the seven characters and the terminating zero.
    EXPECT_EQ(0, std::memcmp(&bytes[metadata + 1], "3.3.0f4", 8));
    // Rows in local-ID order, each object at a multiple of 8.
    const size_t rows = metadata + 1 + 8 + 4 + 4 + 4 + 4;
    // A row is five 32-bit values, 20 bytes, so the second row starts at rows + 20. The first four
    // are local ID, data offset, data size and class ID. They are copied out because the rows need
    // not start at an aligned address.
    int32_t row[5];
    std::memcpy(row, &bytes[rows], sizeof(row));
    EXPECT_EQ(3, row[0]);
    EXPECT_EQ(16, row[1]);
    EXPECT_EQ(8, row[2]);
    EXPECT_EQ(TestPlainNamed::kClassID, row[3]);
    // A count of 2, two letters and two bytes of padding make 8 bytes. From offset 16 that ends at
    // 24, already a multiple of 8, so the next object follows directly.
    EXPECT_EQ(std::vector<uint8_t>({2, 0, 0, 0, 'a', 'b', 0, 0}),
              std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 24));
    std::memcpy(row, &bytes[rows + 20], sizeof(row));
    EXPECT_EQ(9, row[0]);
    EXPECT_EQ(24, row[1]);

    std::vector<uint8_t> expected;
    // The direct write needs the same flag as the file writer, or the references in the two byte
    // runs would differ.
    WriteObjectToVector(*asset, expected, kReferencesInFileForm);
    EXPECT_EQ(expected, std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 24 + row[2]));
    EXPECT_EQ(metadata, static_cast<size_t>(24 + row[2]));
}

TEST_F(SerializedFileWriterTest, BigEndianAndVersionThreeDataComeFromTheTypeTree)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    named->SetName("abc");
    struct Case
    {
        uint32_t version;
        bool bigEndian;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {8, false, {3, 0, 0, 0, 'a', 'b', 'c', 0}},
        {8, true, {0, 0, 0, 3, 'a', 'b', 'c', 0}},
        {3, true, {0, 0, 0, 3, 'a', 'b', 'c'}}, // no alignment padding
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        SerializedFileWriter writer;
        writer.SetFormatVersion(c.version);
        writer.SetBigEndian(c.bigEndian);
        ASSERT_TRUE(writer.AddObject(*named, 1));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToVector(bytes));
        // The header is decoded the same way in each case; the byte order setting shows in the
        // first metadata byte and in the object data.
        const size_t metadata = bytes.size() - BigEndianWord(bytes, 0);
        EXPECT_EQ(c.bigEndian ? 1 : 0, bytes[metadata]);
        EXPECT_EQ(c.data, std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 16 + c.data.size()));
    }

    // Data that does not follow its tree is refused.
    TypeTree tree;
    // The sample is 4 bytes of count, 3 letters and 1 of padding, which uses up its 8 bytes
    // exactly. A count of 9 asks for nine letters where four bytes remain, and a ninth byte in the
    // data is left unread.
    GenerateTypeTree(*named, tree, kReferencesInFileForm);
    std::vector<uint8_t> out;
    EXPECT_TRUE(TranscodeObjectData(tree, {3, 0, 0, 0, 'a', 'b', 'c', 0}, true, true, out));
    EXPECT_FALSE(TranscodeObjectData(tree, {9, 0, 0, 0, 'a', 'b', 'c', 0}, true, true, out)); // count past the end
    EXPECT_FALSE(TranscodeObjectData(tree, {3, 0, 0, 0, 'a', 'b', 'c', 0, 1}, true, true, out)); // bytes left over
}

TEST_F(SerializedFileWriterTest, AStoredTreeCanBeReplaced)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    TypeTree other;
    other.m_Name = "Base";
    other.m_TypeName = "Replaced";
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*named, 1));
    // No object of type 77 was added, yet its tree is stored next to the one generated for the
    // named object.
    writer.SetTypeTree(77, other);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));
    SerializedFile file;
    ASSERT_TRUE(file.InitializeMemory({bytes.data()}, bytes.size(), 0, 0));
    ASSERT_NE(nullptr, file.GetStoredTypeTree(77));
    EXPECT_EQ("Replaced", file.GetStoredTypeTree(77)->m_TypeName);
    ASSERT_NE(nullptr, file.GetStoredTypeTree(TestPlainNamed::kClassID));
}

TEST_F(SerializedFileWriterTest, DataFolderNamesAndWriteFailures)
{
    EXPECT_STREQ("mainData", kMainDataFileName);
    EXPECT_EQ("level0", GetLevelFileName(0));
    EXPECT_EQ("level12", GetLevelFileName(12));
    EXPECT_EQ("sharedassets3.assets", GetSharedAssetsFileName(3));

    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*Make<TestPlainNamed>(), 1));
    LogCapture log;
    // The writer holds a valid object, so the failure comes from opening the path: the call
    // returns false and logs one message.
    EXPECT_FALSE(writer.WriteToFile("/nonexistent-folder/mainData"));
    EXPECT_EQ(std::vector<std::string>({"Could not open file /nonexistent-folder/mainData for write"}),
              log.GetMessages());
}
} // namespace
