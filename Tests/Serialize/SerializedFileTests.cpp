/*
 * Exercises reading serialized files end to end: tests build objects, turn them into bytes with
 * SerializedFileWriter, sometimes alter those bytes, and open the result from memory or from a
 * temporary file. The fixture registers the classes, owns the stream, the open file and the
 * objects, and releases them at tear-down. Header bytes are patched at fixed offsets, so the tests
 * also pin down the byte layout. Three small classes defined first give cases that ordinary assets
 * do not: a record of transfer options, an outdated layout, and a layout that varies by instance.
 * LogCapture turns the logged messages into part of the checked result.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Serialize/SerializeTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

using namespace serializetest;
using transfertest::CorruptionMessage;
using transfertest::TestReferenceMapper;

namespace
{
// Records the options of its last transfer, so a test sees what the file hands its readers.
class OptionsProbe : public NamedObject
{
    // The IDs 187, 188 and 189 of the classes defined here must differ from those of the other
    // registered classes. ID 199 must stay unregistered, because a test below uses it as a class
    // that does not exist.
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(OptionsProbe, NamedObject, 187)
    QUARN_DECLARE_TRANSFER()
public:
    OptionsProbe(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    int32_t m_Value = 0;
    // Not passed to the transfer, so it takes no room in the file and a read cannot overwrite it
    // with stored data.
    uint32_t lastOptions = 0;
};
QUARN_IMPLEMENT_OBJECT_CLASS(OptionsProbe)

template<class TransferFunction>
void OptionsProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    // Taken from the transfer object itself, so the value includes flags that the file adds for a
    // single read, such as byte swapping.
    lastOptions = transfer.GetOptions();
}
QUARN_IMPLEMENT_TRANSFER(OptionsProbe)

// TestAsset as an older version stored it: the count in 16 bits, a field since dropped, no speed,
// no references.
class OldTestAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(OldTestAsset, NamedObject, 188)
    QUARN_DECLARE_TRANSFER()
public:
    OldTestAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    // The defaults here differ from what a fresh TestAsset holds, so a value that arrives in the
    // converted object must have come from the file.
    std::vector<int32_t> m_Values = {9, 8, 7};
    // Lies between two fields that TestAsset still has. The converting reader has to step over
    // these stored bytes to find m_Count, which a reader that trusted the current layout would not
    // do.
    double m_Dropped = 1.5;
    // Negative, and too large for one byte, so that widening is really tested: -300 is 0xFED4 in
    // 16 bits, and widening it without its sign would give 65236.
    int16_t m_Count = -300;
    uint8_t m_Flag = 1;
};
QUARN_IMPLEMENT_OBJECT_CLASS(OldTestAsset)

template<class TransferFunction>
void OldTestAsset::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the stored layout, and the name strings are what ties each field
    // to its counterpart in TestAsset. Renaming one would turn it into a dropped field.
    Super::Transfer(transfer);
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Dropped, "m_Dropped");
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.AlignStream();
}
QUARN_IMPLEMENT_TRANSFER(OldTestAsset)

// A class whose layout differs between instances (as script behaviours' do): with m_HasExtra it
// serializes one field more.
class PerInstanceLayout : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(PerInstanceLayout, NamedObject, 189)
    QUARN_DECLARE_TRANSFER()
public:
    PerInstanceLayout(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    // Tells the serialization code that one tree per class is not enough. The writer then gives
    // such objects negative type IDs, one for each distinct layout, in place of the class ID.
    bool HasPerInstanceTypeTree() const override { return true; }
    // Selects the layout but is not serialized. Whoever reads into an instance must set it
    // beforehand, or Transfer will not ask for m_Extra.
    bool m_HasExtra = false;
    int32_t m_Value = 0;
    int32_t m_Extra = 0;
};
QUARN_IMPLEMENT_OBJECT_CLASS(PerInstanceLayout)

template<class TransferFunction>
void PerInstanceLayout::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
    // This branch is what makes two instances produce different type trees; the transfer sees a
    // field more or less depending on the object's state at that moment.
    if (m_HasExtra)
        transfer.Transfer(m_Extra, "m_Extra");
}
QUARN_IMPLEMENT_TRANSFER(PerInstanceLayout)

bool SameValues(const TestAsset& a, const TestAsset& b)
{
    // References are left out, and entries are compared by count alone, because a read object
    // holds the IDs that the reference mapper made up and not those of the original. Tests check
    // references separately. Floats can be compared exactly, since their bits are stored without
    // rounding.
    return std::string(a.GetName()) == b.GetName() && a.m_Count == b.m_Count && a.m_Speed == b.m_Speed &&
           a.m_Values == b.m_Values && a.m_Offset == b.m_Offset && a.m_Flag == b.m_Flag &&
           a.m_Entries.size() == b.m_Entries.size();
}

// Reads a header word. Header words are big-endian whatever the byte order of the rest of the
// file. The caller must ensure that four bytes exist at the offset.
uint32_t GetBigEndianWord(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The casts come before the shifts because a byte is promoted to a signed int, and shifting a
    // byte of 0x80 or more left by 24 would not fit in one.
    return (static_cast<uint32_t>(bytes[offset]) << 24) | (static_cast<uint32_t>(bytes[offset + 1]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 8) | bytes[offset + 3];
}

// Counterpart of GetBigEndianWord, used to falsify header fields. It overwrites four existing
// bytes and does not grow the vector.
void PutBigEndianWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    bytes[offset] = static_cast<uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<uint8_t>(value);
}

// The metadata is the last part of the file, so its start is the file size (word at 4) minus the
// metadata size (word at 0): 200 bytes with 60 of metadata give 140. Both words must still be
// intact, so take the offset before changing either.
size_t MetadataOffset(const std::vector<uint8_t>& file)
{
    return GetBigEndianWord(file, 4) - GetBigEndianWord(file, 0);
}

// The message of a file that cannot be opened, up to where it says where reading stopped.
std::string InvalidFileMessage(const char* reason)
{
    return std::string("Invalid serialized file. File: \"none\". ") + reason;
}

// The logged messages are one, which begins with `start` and says that the file is damaged or cut
// short and where.
void ExpectOneDamagedFileMessage(const LogCapture& log, const std::string& start)
{
    const std::vector<std::string> messages = log.GetMessages();
    // Guards the access to the first message below. A failed ASSERT leaves this helper but not the
    // calling test, which carries on with its next case.
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(0u, messages[0].find(start)) << messages[0];
    EXPECT_NE(std::string::npos, messages[0].find(" The file is damaged or cut short (at byte ")) << messages[0];
}

const char* const kPlatformMessage =
    "The file can not be loaded because it was created for another build target that is not compatible with this "
    "platform.\nPlease make sure to build asset bundles using the build target platform that it is used by. File: "
    "\"none\".";

// Common ground of the tests. At most one file is open at a time, in m_File. Objects obtained
// through Make or Read belong to m_Created until a test takes them out.
class SerializedFileTest : public SerializeTest
{
protected:
    void SetUp() override
    {
        SerializeTest::SetUp();
        // Each test starts from an empty registry and then fills it: the TextAsset implementation
        // is provided before the engine classes are registered, the test classes follow, and the
        // registry is built last, when every class it has to cover is known.
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr));
        RegisterEngineClasses();
        Object::RegisterClassLifecycleCallbacks(TestAsset::kClassID, &TestAsset::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(TestPlainNamed::kClassID, &TestPlainNamed::RegisterClass, nullptr,
                                                nullptr);
        Object::RegisterClassLifecycleCallbacks(OptionsProbe::kClassID, &OptionsProbe::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(OldTestAsset::kClassID, &OldTestAsset::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(PerInstanceLayout::kClassID, &PerInstanceLayout::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();
        // Counted after registration, so that live objects which exist by then belong to the
        // baseline and are not put down to the test.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }
    void TearDown() override
    {
        // Deletes each listed object once. A test that deletes an object itself has to remove it
        // from m_Created first, or it would be deleted a second time here.
        for (Object* object : m_Created)
            DeleteObject(object);
        m_Created.clear();
        // Objects and file go before the base class tears down, since both depend on the
        // environment that SerializeTest::SetUp prepared.
        m_File.reset();
        SerializeTest::TearDown();
    }

    // Creates an object with its default values and hands ownership to the fixture. The pointer
    // stays valid until tear-down, so tests may link such objects to each other freely.
    template<class T>
    T* Make()
    {
        T* object = Create<T>();
        m_Created.push_back(object);
        return object;
    }

    // The stream stays in the fixture while the file reads from it.
    SerializedFile* OpenMemory(const std::vector<uint8_t>& stream, size_t baseOffset = 0, uint32_t options = 0)
    {
        // Copied, because the blocks below are bare pointers into this buffer. Callers can
        // therefore pass a vector and go on changing or discarding their own, while m_Stream
        // itself must not be touched as long as the file is open.
        m_Stream = stream;
        std::vector<const uint8_t*> blocks;
        for (size_t i = 0; i < m_Stream.size(); i += MemoryCacher::kBlockSize)
            blocks.push_back(m_Stream.data() + i);
        // Cuts the buffer into pieces of kBlockSize. The last piece may be shorter, which is why
        // the true size is passed along: a stream of two and a half blocks gives three pointers.
        m_File.reset(new SerializedFile());
        if (!m_File->InitializeMemory(blocks, m_Stream.size(), baseOffset, options))
            m_File.reset();
        // Null when the file was refused, and m_File is then empty too. Tests must check the
        // result before they use m_File.
        return m_File.get();
    }

    // Reads the object of localID under instanceID into a new object, kept for tear-down.
    template<class T = Object>
    T* Read(int32_t localID, int32_t instanceID, bool* converted = nullptr, const TypeTree** stored = nullptr,
            ObjectCreationMode mode = kCreateObjectDefault)
    {
        // Starting from null asks the file to create the object; a non-null pointer would be read
        // into in place. It stays null when the row is absent, destroyed or of a class that cannot
        // be created.
        Object* object = nullptr;
        m_File->ReadObject(localID, instanceID, mode, true, stored, converted, object);
        if (object != nullptr)
            m_Created.push_back(object);
        // An unchecked cast: the caller has to name the class that the row really holds, or Object
        // if that does not matter.
        return static_cast<T*>(object);
    }

    // Writes a file with this one object under local ID 1. The checks are EXPECT, since ASSERT
    // cannot be used in a function that returns a value.
    std::vector<uint8_t> WriteOne(Object& object, const std::function<void(SerializedFileWriter&)>& configure = nullptr)
    {
        SerializedFileWriter writer;
        EXPECT_TRUE(writer.AddObject(object, 1));
        // Runs after the object was added, and byte order, format version and type-tree settings
        // still take effect, because the file is put together when it is written.
        if (configure)
            configure(writer);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // Declared before m_File so that it is destroyed after it: the open file holds pointers into
    // this buffer.
    std::vector<uint8_t> m_Stream;
    std::unique_ptr<SerializedFile> m_File;
    std::vector<Object*> m_Created;
};

// One set of linked objects is written in every supported format version and both byte orders.
// Newer versions store more, so the expected values depend on the version; fields that an old
// version lacks must come back empty or zero and not as garbage.
TEST_F(SerializedFileTest, ObjectsReadBackInEveryVersionAndByteOrder)
{
    TestAsset* first = Make<TestAsset>();
    first->SetName("First");
    first->m_Count = -7;
    first->m_Speed = 2.5f;
    first->m_Values = {3, 1, 4, 1, 5};
    first->m_Offset = Vector3f(1, 2, 3);
    first->m_Flag = 1;
    TestAsset* second = Make<TestAsset>();
    second->SetName("Second one");
    TextAsset* text = Make<TextAsset>();
    text->SetName("Notes");
    text->SetScriptText("odd length");
    TestEntry entry;
    entry.label = "text";
    entry.object = PPtr<Object>(text);
    first->m_Entries = {entry};
    first->m_Next = PPtr<TestAsset>(second);
    second->m_Next = PPtr<TestAsset>(first);
    // Belongs to no object in this test. The writer learns below that it stands for local ID 7 of
    // the external file, so the reference can be stored without its target being there.
    const int32_t external = -1234;
    first->m_Plain.SetInstanceID(external);

    FileIdentifier sharedAssets;
    sharedAssets.pathName = "sharedassets0.assets";
    sharedAssets.type = 3;
    // Four different bytes in each word, so that a GUID word left in the wrong byte order is
    // noticed: 0x01020304 would read as 0x04030201.
    sharedAssets.guid.data[0] = 0x01020304;
    sharedAssets.guid.data[3] = 0xA0B0C0D0;
    sharedAssets.assetPath = "Assets/Shared";

    for (uint32_t version = kMinimumSerializedFileVersion; version <= kCurrentSerializedFileVersion; ++version)
    {
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE("version " + std::to_string(version) + (bigEndian ? " big-endian" : " little-endian"));
            LogCapture log;
            SerializedFileWriter writer;
            ASSERT_TRUE(writer.SetFormatVersion(version));
            writer.SetBigEndian(bigEndian);
            writer.SetTrailingText("kept");
            // Added out of ID order, and before the object that it refers to. The IDs must still
            // come back sorted, and the reference from second to first can be resolved only once
            // all objects are known, at writing time.
            ASSERT_TRUE(writer.AddObject(*second, 2));
            ASSERT_TRUE(writer.AddObject(*first, 1));
            ASSERT_TRUE(writer.AddObject(*text, 30));
            writer.MapExternalObject(external, writer.AddExternalRef(sharedAssets), 7);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(writer.WriteToVector(bytes));
            // Read as big-endian in both rounds of the inner loop: the byte-order setting does not
            // reach the header, otherwise a reader could not interpret it before it knows the
            // setting.
            EXPECT_EQ(version, GetBigEndianWord(bytes, 8));

            ASSERT_NE(nullptr, OpenMemory(bytes));
            EXPECT_EQ(version, m_File->GetFormatVersion());
            EXPECT_EQ(bigEndian, m_File->IsSwapped());
            // The fields came in step by step: trailing text, external type and GUID with version
            // 5, the asset path with 6, the engine version with 7 and the target platform with 8.
            // The path name of an external is there in all versions tested.
            EXPECT_EQ(version >= 7 ? "3.3.0f4" : "", m_File->GetEngineVersion());
            EXPECT_EQ(version >= 8 ? 5 : kNoTargetPlatform, m_File->GetTargetPlatform());
            EXPECT_EQ(version >= 5 ? "kept" : "", m_File->GetTrailingText());
            ASSERT_EQ(1u, m_File->GetExternalRefs().size());
            const FileIdentifier& stored = m_File->GetExternalRefs()[0];
            EXPECT_EQ("sharedassets0.assets", stored.pathName);
            EXPECT_EQ(version >= 5 ? 3 : 0, stored.type);
            EXPECT_EQ(version >= 5 ? 0x01020304u : 0u, stored.guid.data[0]);
            EXPECT_EQ(version >= 5 ? 0xA0B0C0D0u : 0u, stored.guid.data[3]);
            EXPECT_EQ(version >= 6 ? "Assets/Shared" : "", stored.assetPath);
            std::vector<int32_t> ids;
            m_File->GetAllObjectIDs(ids);
            EXPECT_EQ(std::vector<int32_t>({1, 2, 30}), ids);
            EXPECT_EQ(TestAsset::kClassID, m_File->GetClassID(1));
            EXPECT_EQ(ClassID::TextAsset, m_File->GetClassID(30));

            // References come back as the file stored them: the mapper numbers (file ID, local ID).
            TestReferenceMapper mapper;
            // Set to the opposite of what most versions yield, so the check below also proves that
            // ReadObject writes the flag.
            bool converted = true;
            const TypeTree* storedTree = nullptr;
            TestAsset* readFirst = Read<TestAsset>(1, 5002, &converted, &storedTree);
            ASSERT_NE(nullptr, readFirst);
            EXPECT_EQ(5002, readFirst->GetInstanceID());
            EXPECT_EQ(readFirst, FindObjectByInstanceID(5002));
            EXPECT_TRUE(readFirst->IsPersistent());
            EXPECT_TRUE(SameValues(*first, *readFirst));
            // A version-3 tree cannot say where the data aligns, so its objects convert.
            EXPECT_EQ(version == 3, converted);
            ASSERT_NE(nullptr, storedTree);
            EXPECT_EQ("TestAsset", storedTree->m_TypeName);
            // The mapper's numbers are (file ID + 1) * 1000 + local ID. File ID 0 is the file
            // itself, so local ID 2 gives 1002; the external is file ID 1, so its local ID 7 gives
            // 2007.
            EXPECT_EQ(1002, readFirst->m_Next.GetInstanceID());
            EXPECT_EQ(2007, readFirst->m_Plain.GetInstanceID());
            ASSERT_EQ(1u, readFirst->m_Entries.size());
            EXPECT_EQ("text", readFirst->m_Entries[0].label);
            EXPECT_EQ(1030, readFirst->m_Entries[0].object.GetInstanceID());
            EXPECT_TRUE(readFirst->m_Kept.IsNull());

            TestAsset* readSecond = Read<TestAsset>(2, 5004);
            ASSERT_NE(nullptr, readSecond);
            EXPECT_STREQ("Second one", readSecond->GetName());
            EXPECT_EQ(1001, readSecond->m_Next.GetInstanceID());
            TextAsset* readText = Read<TextAsset>(30, 5006);
            ASSERT_NE(nullptr, readText);
            EXPECT_STREQ("Notes", readText->GetName());
            EXPECT_EQ("odd length", std::string(readText->GetScript().c_str()));
            EXPECT_TRUE(log.GetMessages().empty()) << log.GetMessages().front();

            for (Object* object : {static_cast<Object*>(readFirst), static_cast<Object*>(readSecond),
                                   static_cast<Object*>(readText)})
            {
                // Every round reads under the same instance IDs, 5002 to 5006. The objects must be
                // gone before the next round, and off the list so that tear-down does not delete
                // them again.
                m_Created.erase(std::find(m_Created.begin(), m_Created.end(), object));
                DeleteObject(object);
            }
        }
    }
}

// The flags a reader sees are put together from three sources: the options the file was opened
// with, the byte order found in it, and the creation mode of the single read.
TEST_F(SerializedFileTest, ReadOptionsFollowTheFileAndTheReadMode)
{
    OptionsProbe* probe = Make<OptionsProbe>();
    probe->m_Value = 77;
    struct Case
    {
        bool bigEndian;
        uint32_t openOptions;
        ObjectCreationMode mode;
        uint32_t expected;
        bool hidden;
    };
    const Case cases[] = {
        {false, 0, kCreateObjectDefault, kReadFromSerializedFile | kReferencesInFileForm, false},
        {true, 0, kCreateObjectDefault, kReadFromSerializedFile | kReferencesInFileForm | kSwapEndianess, false},
        {false, 0, kCreateObjectFromNonMainThread,
         kReadFromSerializedFile | kReferencesInFileForm | kReadOnLoadingThread, false},
        {false, kBuiltinResourcesFile, kCreateObjectDefault,
         kReadFromSerializedFile | kReferencesInFileForm | kBuiltinResourcesFile, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        const std::vector<uint8_t> bytes =
            WriteOne(*probe, [&c](SerializedFileWriter& w) { w.SetBigEndian(c.bigEndian); });
        ASSERT_NE(nullptr, OpenMemory(bytes, 0, c.openOptions));
        // The file's own options hold neither the swap flag nor the loading-thread flag, even in
        // the cases that expect them in the transfer; those two are added when an object is read.
        EXPECT_EQ(c.openOptions | kReadFromSerializedFile, m_File->GetOptions());
        OptionsProbe* read = Read<OptionsProbe>(1, 6002, nullptr, nullptr, c.mode);
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(77, read->m_Value);
        EXPECT_EQ(c.expected, read->lastOptions);
        // Objects from a file opened as built-in resources get all four low hide-flag bits, others
        // get none.
        EXPECT_EQ(c.hidden ? 0xF : 0, read->GetHideFlags());
        // Objects read for the loading thread wait outside the instance-ID map.
        EXPECT_EQ(c.mode == kCreateObjectFromNonMainThread ? nullptr : read, FindObjectByInstanceID(6002));
        // Read appended the object last, so pop_back removes exactly this one. Deleting it frees
        // instance ID 6002 for the next case.
        m_Created.pop_back();
        DeleteObject(read);
    }

    // An existing object is read in place, and takes the persistence it is given.
    const std::vector<uint8_t> bytes = WriteOne(*probe);
    ASSERT_NE(nullptr, OpenMemory(bytes));
    OptionsProbe* target = Make<OptionsProbe>();
    // Set to true first, so that the false passed to ReadObject below is seen to replace an
    // existing value.
    target->SetIsPersistent(true);
    Object* object = target;
    m_File->ReadObject(1, 0, kCreateObjectDefault, false, nullptr, nullptr, object);
    EXPECT_EQ(target, object);
    EXPECT_EQ(77, target->m_Value);
    EXPECT_FALSE(target->IsPersistent());
}

// Data of an older layout, stored under the ID of the current class, has to be matched field by
// field through the stored tree, with types converted, dropped fields skipped and absent ones left
// alone.
TEST_F(SerializedFileTest, ChangedLayoutReadsThroughTheConvertingReader)
{
    OldTestAsset* old = Make<OldTestAsset>();
    old->SetName("Legacy");
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian);
        LogCapture log;
        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        // Files the old object under TestAsset's class ID and type ID. The reader therefore
        // creates a TestAsset, while the tree stored for that type still describes OldTestAsset.
        ASSERT_TRUE(writer.AddObjectAs(*old, 4, TestAsset::kClassID, TestAsset::kClassID));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToVector(bytes));
        ASSERT_NE(nullptr, OpenMemory(bytes));
        bool converted = false;
        const TypeTree* stored = nullptr;
        TestAsset* read = Read<TestAsset>(4, 7002, &converted, &stored);
        ASSERT_NE(nullptr, read);
        EXPECT_TRUE(converted);
        ASSERT_NE(nullptr, stored);
        EXPECT_EQ("OldTestAsset", stored->m_TypeName);
        EXPECT_STREQ("Legacy", read->GetName());
        EXPECT_EQ(-300, read->m_Count); // SInt16 widened by its converter
        EXPECT_EQ(std::vector<int32_t>({9, 8, 7}), read->m_Values);
        EXPECT_EQ(1, read->m_Flag);
        EXPECT_EQ(0.0f, read->m_Speed); // not stored: keeps its default
        EXPECT_TRUE(log.GetMessages().empty());
        // The same instance ID is used for both byte orders, so the object leaves the list and is
        // deleted within the round.
        m_Created.pop_back();
        DeleteObject(read);
    }
}

// Objects of one class may need different trees. Equal layouts share a type, and each read must
// pick the tree of its own row.
TEST_F(SerializedFileTest, PerInstanceLayoutsGetTypesOfTheirOwnAndReadByTheirStoredTrees)
{
    PerInstanceLayout* plain = Make<PerInstanceLayout>();
    plain->m_Value = 1;
    PerInstanceLayout* wide = Make<PerInstanceLayout>();
    wide->m_HasExtra = true;
    wide->m_Value = 2;
    wide->m_Extra = 3;
    PerInstanceLayout* plainToo = Make<PerInstanceLayout>();
    plainToo->m_Value = 4;
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*plain, 1));
    ASSERT_TRUE(writer.AddObject(*wide, 2));
    ASSERT_TRUE(writer.AddObject(*plainToo, 3));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));
    ASSERT_NE(nullptr, OpenMemory(bytes));
    // Type IDs count down from -1 in the order in which new layouts appear. The third object has
    // the layout of the first and so shares -1 instead of getting -3.
    EXPECT_EQ(-1, m_File->FindObjectInfo(1)->typeID);
    EXPECT_EQ(-2, m_File->FindObjectInfo(2)->typeID);
    EXPECT_EQ(-1, m_File->FindObjectInfo(3)->typeID);
    // Nothing is stored under the class ID itself, since no single tree would be right for all
    // instances.
    EXPECT_EQ(nullptr, m_File->GetStoredTypeTree(PerInstanceLayout::kClassID));

    // No current tree stands for such a class, so each object goes through its stored tree; that
    // is not a conversion of the class's layout.
    LogCapture log;
    PerInstanceLayout* target = Make<PerInstanceLayout>();
    // Has to be set before reading, because the flag is not in the file and Transfer decides by it
    // whether to ask for m_Extra.
    target->m_HasExtra = true;
    Object* object = target;
    bool converted = true;
    const TypeTree* stored = nullptr;
    m_File->ReadObject(2, 0, kCreateObjectDefault, true, &stored, &converted, object);
    EXPECT_EQ(2, target->m_Value);
    EXPECT_EQ(3, target->m_Extra);
    EXPECT_FALSE(converted);
    EXPECT_EQ(m_File->GetStoredTypeTree(-2), stored);
    // Reads into the same target, which still asks for m_Extra. The stored tree of object 3 has no
    // such field, so the 3 from the previous read remains.
    m_File->ReadObject(3, 0, kCreateObjectDefault, true, &stored, &converted, object);
    EXPECT_EQ(4, target->m_Value);
    EXPECT_EQ(3, target->m_Extra) << "not stored for this object: kept";
    EXPECT_TRUE(log.GetMessages().empty());
}

// Each case spoils one thing in a file that was shown to open, so a refusal can be put down to
// that change. Every refusal must leave exactly one message, with the right reason.
TEST_F(SerializedFileTest, HeaderAndMetadataChecks)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    named->SetName("Header");
    const std::vector<uint8_t> valid = WriteOne(*named);
    ASSERT_NE(nullptr, OpenMemory(valid));

    const std::string header = InvalidFileMessage("The header is invalid.");
    const std::string truncated = InvalidFileMessage("The metadata ends before the items it declares.");
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string message;
    };
    // The size cases sit close to their limits: metadata one byte larger than the file, or
    // starting at byte 11 and so inside the 12-byte header. A stream of 12 bytes passes the length
    // check and fails later, because its header still gives the old file size.
    const Case cases[] = {
        {"11 bytes", [](std::vector<uint8_t>& b) { b.resize(11); },
         InvalidFileMessage("The stream is too short for a header.")},
        {"12 bytes are examined", [](std::vector<uint8_t>& b) { b.resize(12); }, header},
        {"version 0", [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 8, 0); }, header},
        {"version 1", [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 8, 1); }, header},
        {"version 9", [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 8, 9); }, header},
        {"metadata size all ones", [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 0, 0xFFFFFFFFu); }, header},
        {"metadata size 0", [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 0, 0); }, header},
        {"metadata larger than the file",
         [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 0, GetBigEndianWord(b, 4) + 1); }, header},
        {"metadata over the header",
         [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 0, GetBigEndianWord(b, 4) - 11); }, header},
        {"one trailing byte", [](std::vector<uint8_t>& b) { b.push_back(0); }, header},
        {"file size beyond the stream",
         [](std::vector<uint8_t>& b) { PutBigEndianWord(b, 4, GetBigEndianWord(b, 4) + 4); }, header},
        {"byte order 2", [](std::vector<uint8_t>& b) { b[MetadataOffset(b)] = 2; },
         InvalidFileMessage("The byte order is neither 0 nor 1.")},
        {"metadata cut short",
         [](std::vector<uint8_t>& b) {
             // Three bytes go from the end, where the metadata lies, and both sizes shrink by
             // three. The header stays consistent and the metadata offset is unchanged, (F - 3) -
             // (M - 3) = F - M, so the error shows up only when the items are read.
             b.resize(b.size() - 3);
             PutBigEndianWord(b, 0, GetBigEndianWord(b, 0) - 3);
             PutBigEndianWord(b, 4, GetBigEndianWord(b, 4) - 3);
         },
         truncated},
        {"object count beyond the metadata",
         [](std::vector<uint8_t>& b) {
             // With no type trees, the object count follows the long-ID flag.
             const size_t countOffset = MetadataOffset(b) + 1 + 8 + 4 + 4 + 4;
             // The largest positive count. The metadata is little-endian here, like the host these
             // tests expect, so the bytes can be copied in without swapping.
             const int32_t huge = 0x7FFFFFFF;
             std::memcpy(&b[countOffset], &huge, 4);
         },
         truncated},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The patched position is fixed only when no type trees come before the object count, so
        // this case starts from a file of its own.
        std::vector<uint8_t> bytes = std::string(c.what) == "object count beyond the metadata"
                                         ? WriteOne(*named, [](SerializedFileWriter& w) { w.SetWriteTypeTrees(false); })
                                         : valid;
        c.change(bytes);
        LogCapture log;
        EXPECT_EQ(nullptr, OpenMemory(bytes));
        ExpectOneDamagedFileMessage(log, c.message);
    }

    // Where reading stopped, and for a file that no longer ends where its header says, both sizes.
    std::vector<uint8_t> cut = valid;
    cut.resize(11);
    LogCapture log;
    EXPECT_EQ(nullptr, OpenMemory(cut));
    EXPECT_EQ(std::vector<std::string>({InvalidFileMessage("The stream is too short for a header.") +
                                        " The file is damaged or cut short (at byte 0 of 11)."}),
              log.GetMessages());
    cut = valid;
    // The header is untouched and still gives the full size, so the message can name both sizes.
    // In the cut to 11 bytes above, the stream is too short for the header to be read, and no
    // second size appears.
    cut.resize(valid.size() - 5);
    log.Clear();
    EXPECT_EQ(nullptr, OpenMemory(cut));
    EXPECT_EQ(std::vector<std::string>({InvalidFileMessage("The header is invalid.") + " Its header gives " +
                                        std::to_string(valid.size()) + " bytes, the file holds " +
                                        std::to_string(cut.size()) + ". The file is damaged or cut short (at byte 0 of " +
                                        std::to_string(cut.size()) + ")."}),
              log.GetMessages());
    std::vector<uint8_t> badOrder = valid;
    // The first metadata byte is the byte order. The header was accepted by then, so the position
    // reported is the metadata offset and not 0.
    badOrder[MetadataOffset(badOrder)] = 2;
    log.Clear();
    EXPECT_EQ(nullptr, OpenMemory(badOrder));
    EXPECT_EQ(std::vector<std::string>({InvalidFileMessage("The byte order is neither 0 nor 1.") +
                                        " The file is damaged or cut short (at byte " +
                                        std::to_string(MetadataOffset(valid)) + " of " + std::to_string(valid.size()) +
                                        ")."}),
              log.GetMessages());
}

// Offsets in a file count from the file's own start, so a reader has to add the base offset to
// each position. A script of 250000 characters makes the object span several blocks as well.
TEST_F(SerializedFileTest, OpensAtABaseOffsetInsideALargerStream)
{
    // Big enough to cross the memory cacher's blocks.
    TextAsset* text = Make<TextAsset>();
    // Every seventh character is a letter that depends on its position. The pattern repeats after
    // 182 characters (7 * 26), so data taken from a wrong place or shifted by a few bytes is
    // likely to differ.
    std::string script(250000, 'x');
    for (size_t i = 0; i < script.size(); i += 7)
        script[i] = static_cast<char>('a' + i % 26);
    text->SetScriptText(script);
    const std::vector<uint8_t> file = WriteOne(*text);
    // The filler is not zero, so that reading from the stream's start instead of the base offset
    // gives an implausible header.
    std::vector<uint8_t> stream(100, 0xEE);
    stream.insert(stream.end(), file.begin(), file.end());

    LogCapture log;
    ASSERT_NE(nullptr, OpenMemory(stream, 100));
    EXPECT_EQ(100u, m_File->GetBaseOffset());
    EXPECT_TRUE(m_File->IsMemoryOrExternalStream());
    TextAsset* read = Read<TextAsset>(1, 8002);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(script, std::string(read->GetScript().c_str(), read->GetScript().size()));
    EXPECT_TRUE(log.GetMessages().empty());

    // The file must end where its stream ends.
    stream.push_back(0);
    EXPECT_EQ(nullptr, OpenMemory(stream, 100));
    stream.pop_back();
    // One byte too early: the metadata size would begin with the filler byte 0xEE and so be far
    // larger than the stream.
    EXPECT_EQ(nullptr, OpenMemory(stream, 99));
}

// The extent of every object is checked when the file is opened, so damaged offsets are refused
// before an object is read.
TEST_F(SerializedFileTest, ObjectDataMustLieBeforeTheMetadata)
{
    // One object without type trees: the first record's fields sit at fixed places.
    std::vector<uint8_t> data(12, 0);
    SerializedFileWriter writer;
    writer.SetWriteTypeTrees(false);
    ASSERT_TRUE(writer.AddRawObject(1, TestPlainNamed::kClassID, TestPlainNamed::kClassID, data));
    std::vector<uint8_t> valid;
    ASSERT_TRUE(writer.WriteToVector(valid));
    // Skips the byte order (1), the engine version "3.3.0f4" with its terminator (8), three words
    // of which the last is the long-ID flag, and the object count. Within a record the local ID
    // comes first, then start and size at 4 and 8.
    const size_t record = MetadataOffset(valid) + 1 + 8 + 4 + 4 + 4 + 4;
    int32_t start = 0;
    int32_t size = 0;
    std::memcpy(&start, &valid[record + 4], 4);
    std::memcpy(&size, &valid[record + 8], 4);
    // Shows that the record was located correctly and that no padding follows the last object.
    // That makes a size of one byte more the smallest possible overrun.
    ASSERT_EQ(MetadataOffset(valid), static_cast<size_t>(start + size)) << "the last object ends at the metadata";
    ASSERT_NE(nullptr, OpenMemory(valid));

    struct Case
    {
        const char* what;
        int32_t start;
        int32_t size;
    };
    // In the last case the sum 0x7FFFFFF0 + 0x20 is 0x80000010, which is negative as a signed
    // 32-bit number. A check that added the two in 32 bits would take it for a small end position
    // and accept the object.
    const Case cases[] = {
        {"one byte past the metadata's offset", start, size + 1},
        {"negative start", -4, size},
        {"negative size", start, -1},
        {"sum overflows", 0x7FFFFFF0, 0x20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = valid;
        std::memcpy(&bytes[record + 4], &c.start, 4);
        std::memcpy(&bytes[record + 8], &c.size, 4);
        LogCapture log;
        EXPECT_EQ(nullptr, OpenMemory(bytes));
        ExpectOneDamagedFileMessage(log, InvalidFileMessage("An object lies outside the file's data."));
    }
}

// With type trees the stored layout is known and can be converted, so the engine version does not
// matter. Without them the data has to match the current layouts, and the version is the only sign
// of that. Built-in resources are exempt.
TEST_F(SerializedFileTest, EngineVersionIsCheckedOnlyWithoutTypeTrees)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    struct Case
    {
        bool typeTrees;
        const char* engineVersion;
        uint32_t options;
        bool opens;
    };
    const Case cases[] = {
        {false, "3.3.0f4", 0, true},
        {false, "3.2.0f1", 0, false},
        {true, "3.2.0f1", 0, true},
        {false, "3.2.0f1", kBuiltinResourcesFile, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.engineVersion) + (c.typeTrees ? " with trees" : " without trees"));
        const std::vector<uint8_t> bytes = WriteOne(*named, [&c](SerializedFileWriter& w) {
            w.SetWriteTypeTrees(c.typeTrees);
            w.SetEngineVersion(c.engineVersion);
        });
        LogCapture log;
        EXPECT_EQ(c.opens, OpenMemory(bytes, 0, c.options) != nullptr);
        if (c.opens)
            EXPECT_TRUE(log.GetMessages().empty());
        else
            EXPECT_EQ(std::vector<std::string>({"Invalid serialized file version. File: \"none\". Expected version: "
                                                "3.3.0f4. Actual version: 3.2.0f1."}),
                      log.GetMessages());
    }

    // Files older than version 7 carry no engine version, so they need their type trees.
    const std::vector<uint8_t> old = WriteOne(*named, [](SerializedFileWriter& w) {
        // The stored version then reads as an empty string, which differs from the expected one;
        // the message accordingly ends with nothing after "Actual version:".
        w.SetFormatVersion(6);
        w.SetWriteTypeTrees(false);
    });
    LogCapture log;
    EXPECT_EQ(nullptr, OpenMemory(old));
    EXPECT_EQ(1, log.CountOf("Invalid serialized file version. File: \"none\". Expected version: 3.3.0f4. Actual "
                             "version: ."));
}

// The accepted values are 1 to 7 and 17. The list tests both ends of the range and the direct
// neighbours 0, 8, 16 and 18, which must be refused.
TEST_F(SerializedFileTest, OnlyTheSupportedTargetPlatformsOpen)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    for (int32_t platform : {-2, 0, 1, 5, 7, 8, 16, 17, 18})
    {
        SCOPED_TRACE(platform);
        const std::vector<uint8_t> bytes =
            WriteOne(*named, [platform](SerializedFileWriter& w) { w.SetTargetPlatform(platform); });
        LogCapture log;
        const bool supported = (platform >= 1 && platform <= 7) || platform == 17;
        EXPECT_EQ(supported, OpenMemory(bytes) != nullptr);
        EXPECT_EQ(supported ? 0 : 1, log.CountOf(kPlatformMessage));
        if (supported)
        {
            EXPECT_EQ(platform, m_File->GetTargetPlatform());
        }
    }
}

// Separates three questions about a row: whether it is listed, whether it is available, and
// whether it can be read. Unknown and abstract classes, destroyed rows and absent IDs each answer
// them differently.
TEST_F(SerializedFileTest, UnknownAbstractAndDestroyedRows)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*named, 1));
    ASSERT_TRUE(writer.AddRawObject(2, 199, 199, std::vector<uint8_t>(4, 0)));              // no such class
    ASSERT_TRUE(writer.AddRawObject(3, ClassID::NamedObject, ClassID::NamedObject, {}));    // abstract
    ASSERT_TRUE(writer.AddDestroyedObject(4, TestPlainNamed::kClassID));
    ASSERT_TRUE(writer.AddObject(*Make<TestPlainNamed>(), 5));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));
    ASSERT_NE(nullptr, OpenMemory(bytes));

    std::vector<int32_t> ids;
    m_File->GetAllObjectIDs(ids);
    // Rows 2 and 3 are left out because no object could be made of them, row 4 because it is
    // marked as destroyed.
    EXPECT_EQ(std::vector<int32_t>({1, 5}), ids);
    // Availability looks at the row and not at its class: row 2 exists and is not destroyed. A
    // destroyed row keeps its class ID, whereas an absent one answers -1.
    EXPECT_TRUE(m_File->IsAvailable(2));
    EXPECT_FALSE(m_File->IsAvailable(4));
    EXPECT_FALSE(m_File->IsAvailable(6));
    EXPECT_EQ(TestPlainNamed::kClassID, m_File->GetClassID(4));
    EXPECT_EQ(-1, m_File->GetClassID(6));

    LogCapture log;
    EXPECT_EQ(nullptr, Read(2, 9002));
    // A class that cannot be produced is an error and is logged. Destroyed and absent rows are
    // ordinary answers and return null in silence, as the reads below show.
    EXPECT_EQ(std::vector<std::string>({"Could not produce class with ID 199"}), log.GetMessages());
    log.Clear();
    EXPECT_EQ(nullptr, Read(4, 9004));
    EXPECT_EQ(nullptr, Read(6, 9006));
    EXPECT_TRUE(log.GetMessages().empty());

    // An object destroyed in memory is never yielded again.
    EXPECT_TRUE(m_File->MarkObjectDestroyed(5));
    // False means that the file has no such row, so there was nothing to mark.
    EXPECT_FALSE(m_File->MarkObjectDestroyed(6));
    EXPECT_FALSE(m_File->IsAvailable(5));
    EXPECT_EQ(nullptr, Read(5, 9008));
    ids.clear();
    m_File->GetAllObjectIDs(ids);
    EXPECT_EQ(std::vector<int32_t>({1}), ids);
}

// The file holds type trees, but none for type 4321. Its data cannot be interpreted with
// confidence, so the object is created and its bytes are left unread.
TEST_F(SerializedFileTest, ObjectOfATypeWithoutStoredTreeKeepsItsDefaults)
{
    TestAsset* asset = Make<TestAsset>();
    asset->m_Count = 5;
    std::vector<uint8_t> data;
    WriteObjectToVector(*asset, data, kReferencesInFileForm);
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*asset, 1));
    // The bytes are a valid TestAsset with m_Count 5. The 0 read back later therefore shows that
    // they were ignored, and not that they were unreadable.
    ASSERT_TRUE(writer.AddRawObject(2, TestAsset::kClassID, 4321, data));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));
    ASSERT_NE(nullptr, OpenMemory(bytes));
    ASSERT_NE(nullptr, m_File->GetStoredTypeTree(TestAsset::kClassID));
    EXPECT_EQ(nullptr, m_File->GetStoredTypeTree(4321));

    LogCapture log;
    bool converted = true;
    // Starts out non-null so that the test can see ReadObject reset it for a type without a tree.
    const TypeTree* stored = m_File->GetStoredTypeTree(TestAsset::kClassID);
    TestAsset* read = Read<TestAsset>(2, 9102, &converted, &stored);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(0, read->m_Count);
    EXPECT_FALSE(converted);
    EXPECT_EQ(nullptr, stored);
    EXPECT_TRUE(log.GetMessages().empty());
    EXPECT_EQ(5, Read<TestAsset>(1, 9104)->m_Count);
}

// The row gives the length of the data, and the reader compares it with what it used. Too much and
// too little are reported differently, and in both cases the caller still gets an object.
TEST_F(SerializedFileTest, DataOfUnexpectedLengthIsReported)
{
    TestAsset* asset = Make<TestAsset>();
    asset->m_Values = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> data;
    WriteObjectToVector(*asset, data, kReferencesInFileForm);
    std::vector<uint8_t> longer = data;
    longer.resize(data.size() + 4, 0);
    std::vector<uint8_t> shorter(data.begin(), data.begin() + 16);

    SerializedFileWriter writer;
    // Without trees the objects are read directly by the current layout, so the row's length is
    // the only thing to check the data against.
    writer.SetWriteTypeTrees(false);
    ASSERT_TRUE(writer.AddRawObject(1, TestAsset::kClassID, TestAsset::kClassID, longer));
    ASSERT_TRUE(writer.AddRawObject(2, TestAsset::kClassID, TestAsset::kClassID, shorter));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));
    ASSERT_NE(nullptr, OpenMemory(bytes));

    LogCapture log;
    TestAsset* read = Read<TestAsset>(1, 9202);
    ASSERT_NE(nullptr, read);
    // The four surplus bytes come after the real data, so the values are intact and only the
    // length is wrong.
    EXPECT_EQ(asset->m_Values, read->m_Values);
    ASSERT_EQ(1u, log.GetMessages().size());
    EXPECT_EQ(0u, log.GetMessages()[0].find("position - byteStart != info.byteSize. File: \"none\", object 1 at byte "))
        << log.GetMessages()[0];
    EXPECT_NE(std::string::npos,
              log.GetMessages()[0].find(" (" + std::to_string(longer.size()) +
                                        " bytes): the file is damaged or cut short."))
        << log.GetMessages()[0];

    // Data cut short reads zeros past its end and is reported once by the reader; the object stays.
    log.Clear();
    read = Read<TestAsset>(2, 9204);
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(read->m_Values.empty());
    EXPECT_EQ(1, log.CountOf(CorruptionMessage("none")));
}

// With long local IDs, each ID is stored wider than the 32 bits used in memory. In big-endian
// files the low word comes second, so taking the wrong half would give 0 and the row would not be
// found.
TEST_F(SerializedFileTest, LongLocalIDsKeepTheirLowWord)
{
    TestPlainNamed* named = Make<TestPlainNamed>();
    named->SetName("Far");
    for (uint32_t version : {7u, 8u})
    {
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(std::to_string(version) + (bigEndian ? " big" : " little"));
            SerializedFileWriter writer;
            writer.SetFormatVersion(version);
            writer.SetBigEndian(bigEndian);
            writer.SetLongLocalIDs(true);
            // Close to the largest signed 32-bit value, so that the whole low word matters and not
            // just its last byte.
            ASSERT_TRUE(writer.AddObject(*named, 0x7FFFFFF0));
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(writer.WriteToVector(bytes));
            ASSERT_NE(nullptr, OpenMemory(bytes));
            ASSERT_TRUE(m_File->IsAvailable(0x7FFFFFF0));
            TestPlainNamed* read = Read<TestPlainNamed>(0x7FFFFFF0, 9302);
            ASSERT_NE(nullptr, read);
            EXPECT_STREQ("Far", read->GetName());
            m_Created.pop_back();
            DeleteObject(read);
        }
    }
}

// A table whose rows are not sorted by local ID is accepted and look-ups still work.
TEST_F(SerializedFileTest, AnObjectTableOutOfOrderIsPutInOrder)
{
    SerializedFileWriter writer;
    writer.SetWriteTypeTrees(false);
    TestPlainNamed* first = Make<TestPlainNamed>();
    first->SetName("one");
    TestPlainNamed* second = Make<TestPlainNamed>();
    second->SetName("two");
    ASSERT_TRUE(writer.AddObject(*first, 1));
    ASSERT_TRUE(writer.AddObject(*second, 2));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));
    const size_t records = MetadataOffset(bytes) + 1 + 8 + 4 + 4 + 4 + 4;
    // Swaps the first two records, 20 bytes each. A record carries the start and size of its data,
    // so the object data can stay where it is.
    std::vector<uint8_t> row(bytes.begin() + records, bytes.begin() + records + 20);
    std::copy(bytes.begin() + records + 20, bytes.begin() + records + 40, bytes.begin() + records);
    std::copy(row.begin(), row.end(), bytes.begin() + records + 20);

    ASSERT_NE(nullptr, OpenMemory(bytes));
    EXPECT_STREQ("one", Read<TestPlainNamed>(1, 9402)->GetName());
    EXPECT_STREQ("two", Read<TestPlainNamed>(2, 9404)->GetName());
}

// Rows are found from the last one found when the look-ups go in table order; in any other order
// (back, repeated, skipping, IDs the table lacks) every answer is still the row of that ID.
TEST_F(SerializedFileTest, RowLookupsAgreeInEveryOrder)
{
    // The gaps leave IDs such as 4 for look-ups that fall between two rows.
    const int32_t localIDs[] = {1, 2, 3, 5, 8, 13};
    SerializedFileWriter writer;
    for (int32_t localID : localIDs)
        ASSERT_TRUE(writer.AddObject(*Make<TestAsset>(), localID));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToVector(bytes));
    ASSERT_NE(nullptr, OpenMemory(bytes));
    const std::vector<SerializedObjectInfo>& rows = m_File->GetObjects();
    ASSERT_EQ(6u, rows.size());
    // After one ascending run come a repeat (13, 13), steps back (8, 1), an ID in a gap (4), IDs
    // before the first row (0, -1) and after the last (14), each followed by a hit, so that a
    // failed look-up cannot spoil the next one.
    const int32_t order[] = {1, 2, 3, 5, 8, 13, 13, 8, 1, 4, 5, 0, 14, 13, 2, 3, -1, 1};
    for (int32_t localID : order)
    {
        const SerializedObjectInfo* expected = nullptr;
        // A plain linear search gives the reference answer. Addresses are compared and not
        // contents, so the look-up has to return the very row in the table.
        for (const SerializedObjectInfo& row : rows)
            expected = expected == nullptr && row.localID == localID ? &row : expected;
        EXPECT_EQ(expected, m_File->FindObjectInfo(localID)) << localID;
    }
}

TEST_F(SerializedFileTest, ReadsAFileOnDiskThroughItsBlockCache)
{
    TestAsset* asset = Make<TestAsset>();
    asset->SetName("On disk");
    for (int i = 0; i < 500; ++i)
        asset->m_Values.push_back(i * 3);
    // A writable array and not a string literal, because mkstemp replaces the X characters in
    // place. It also creates the file, and the descriptor is closed at once since the writer goes
    // by name.
    char path[] = "/tmp/serializedfile-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*asset, 3));
    ASSERT_TRUE(writer.WriteToFile(path));

    ResourceImageGroup images;
    m_File.reset(new SerializedFile());
    // With blocks of 256 bytes, the 500 integers added above (2000 bytes) touch at least eight of
    // them, so one object has to be put together from many blocks.
    ASSERT_TRUE(m_File->InitializeRead(path, images, 256, 2, 0));
    EXPECT_EQ(path, m_File->GetPathName());
    EXPECT_FALSE(m_File->IsMemoryOrExternalStream());
    TestAsset* read = Read<TestAsset>(3, 9502);
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(SameValues(*asset, *read));
    // Closes the file before it is deleted. The same path then serves as one that does not exist,
    // for which opening must fail with a single message.
    m_File.reset();
    std::remove(path);

    LogCapture log;
    m_File.reset(new SerializedFile());
    EXPECT_FALSE(m_File->InitializeRead(path, images, 256, 2, 0));
    EXPECT_EQ(1u, log.GetMessages().size());
}

// Objects read one after another pass the block they end in on to the next read: with blocks far
// smaller than the objects, read in table order, backwards and repeated, every object reads back
// as written.
TEST_F(SerializedFileTest, ObjectsReadInAnyOrderThroughSmallBlocks)
{
    SerializedFileWriter writer;
    std::vector<TestAsset*> written;
    for (int32_t i = 0; i < 12; ++i)
    {
        TestAsset* asset = Make<TestAsset>();
        asset->SetName(("Asset " + std::to_string(i)).c_str());
        asset->m_Count = i;
        // Length and step both depend on the object: the last one has 77 values in steps of 11,
        // the first has none added. Data from a neighbouring object would therefore not compare
        // equal.
        for (int32_t v = 0; v < i * 7; ++v)
            asset->m_Values.push_back(v * i);
        written.push_back(asset);
        ASSERT_TRUE(writer.AddObject(*asset, i + 1));
    }
    char path[] = "/tmp/serializedfile-blocks-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    ASSERT_TRUE(writer.WriteToFile(path));

    LogCapture log;
    m_File.reset(new SerializedFile());
    // Blocks of 64 bytes: the last object's 77 integers alone take 308 bytes and so touch at least
    // five blocks.
    ASSERT_TRUE(m_File->InitializeRead(path, ResourceImageGroup(), 64, 2, 0));
    // One pass in table order, then the last object again, steps backwards, an immediate repeat
    // (3, 3) and jumps, so that the block handed on from the previous read is sometimes the right
    // one and sometimes not.
    const int32_t order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 11, 3, 3, 7, 1, 12};
    int32_t instanceID = 9602;
    for (int32_t localID : order)
    {
        SCOPED_TRACE(localID);
        TestAsset* read = Read<TestAsset>(localID, instanceID);
        // Objects stay alive until tear-down, even when one row is read several times, so each of
        // the 19 reads needs an instance ID of its own, 9602 to 9638.
        instanceID += 2;
        ASSERT_NE(nullptr, read);
        EXPECT_TRUE(SameValues(*written[static_cast<size_t>(localID - 1)], *read));
    }
    EXPECT_TRUE(log.GetMessages().empty());
    m_File.reset();
    std::remove(path);
}

// External paths come out of the file and are later used to find other files, so they must not
// lead out of the data folder.
TEST_F(SerializedFileTest, StoredExternalPathsAreValidatedBeforeUse)
{
    struct Case
    {
        const char* path;
        bool safe;
    };
    // Refused are empty and absolute paths, a colon, and ".." as a whole path component, with
    // either kind of slash. Two dots inside a name ("level..name") and a leading "./" are
    // accepted, so a plain search for ".." would be too strict.
    const Case cases[] = {
        {"sharedassets0.assets", true},
        {"library/quarn default resources", true},
        {"Resources/quarn default resources", true},
        {"CAB-4f2a/level..name", true},
        {"./level1", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\\\server\\share", false},
        {"../mainData", false},
        {"Resources/../../secret", false},
        {"Resources\\..\\..\\secret", false},
        {"..", false},
        {"C:/Windows/win.ini", false},
        {"file:level0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.safe, IsSafeExternalPathName(c.path)) << c.path;
}

// Objects spread over three files refer to each other. Each file gets its own list of externals
// and its own byte order, and a reference is stored as a position in that list plus a local ID.
TEST_F(SerializedFileTest, ADataFolderReferencesAcrossItsFiles)
{
    TestAsset* manager = Make<TestAsset>();
    manager->SetName("Settings");
    TestAsset* sceneObject = Make<TestAsset>();
    sceneObject->SetName("Scene object");
    TestAsset* sharedAsset = Make<TestAsset>();
    sharedAsset->SetName("Shared");
    TestAsset* otherShared = Make<TestAsset>();
    otherShared->SetName("Other");
    sceneObject->m_Next = PPtr<TestAsset>(sharedAsset);
    sceneObject->m_Plain = PPtr<TestAsset>(manager);
    sceneObject->m_Owner = PPtr<TestAsset>(otherShared);
    sharedAsset->m_Next = PPtr<TestAsset>(otherShared);

    char folderTemplate[] = "/tmp/serializedfile-folder-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folderTemplate));
    const std::string folder = folderTemplate;
    DataFolderWriter data;
    ASSERT_TRUE(data.AddFile(kMainDataFileName).AddObject(*manager, 1));
    // At this point the targets in the shared file have not been added to any file. The reference
    // can be turned into file and local ID only in Write, when every object has its place.
    ASSERT_TRUE(data.AddFile(GetLevelFileName(0)).AddObject(*sceneObject, 1));
    SerializedFileWriter& shared = data.AddFile(GetSharedAssetsFileName(0));
    // Byte order belongs to the single file: the level stays little-endian although it refers to a
    // big-endian one.
    shared.SetBigEndian(true);
    ASSERT_TRUE(shared.AddObject(*sharedAsset, 2));
    ASSERT_TRUE(shared.AddObject(*otherShared, 3));
    EXPECT_EQ(&shared, data.FindFile("sharedassets0.assets"));
    EXPECT_EQ(nullptr, data.FindFile("level1"));
    ASSERT_TRUE(data.Write(folder));

    TestReferenceMapper mapper;
    ResourceImageGroup images;
    m_File.reset(new SerializedFile());
    ASSERT_TRUE(m_File->InitializeRead(folder + "/level0", images, 16384, 2, 0));
    // Externals in the order of first reference.
    ASSERT_EQ(2u, m_File->GetExternalRefs().size());
    EXPECT_EQ("sharedassets0.assets", m_File->GetExternalRefs()[0].pathName);
    EXPECT_EQ("mainData", m_File->GetExternalRefs()[1].pathName);
    TestAsset* read = Read<TestAsset>(1, 9602);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(2002, read->m_Next.GetInstanceID());  // (1, 2)
    EXPECT_EQ(3001, read->m_Plain.GetInstanceID()); // (2, 1)
    EXPECT_EQ(2003, read->m_Owner.GetInstanceID()); // (1, 3)

    m_File.reset(new SerializedFile());
    ASSERT_TRUE(m_File->InitializeRead(folder + "/sharedassets0.assets", images, 16384, 2, 0));
    EXPECT_TRUE(m_File->IsSwapped());
    EXPECT_TRUE(m_File->GetExternalRefs().empty());
    read = Read<TestAsset>(2, 9604);
    ASSERT_NE(nullptr, read);
    EXPECT_STREQ("Shared", read->GetName());
    // The target lies in the same file, so the file ID is 0 and local ID 3 gives 1003. That is
    // also why this file lists no externals.
    EXPECT_EQ(1003, read->m_Next.GetInstanceID());

    m_File.reset(new SerializedFile());
    ASSERT_TRUE(m_File->InitializeRead(folder + "/mainData", images, 16384, 2, 0));
    EXPECT_TRUE(m_File->IsAvailable(1));
    m_File.reset();
    // The files have to go first, because rmdir removes only an empty folder.
    for (const char* name : {"mainData", "level0", "sharedassets0.assets"})
        std::remove((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}
} // namespace
