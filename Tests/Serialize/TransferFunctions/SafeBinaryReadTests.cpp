/*
 * Checks how data stored with one layout is read by a class that asks for another. Most tests
 * write a struct with WriteValue, describe it with BuildTypeTree and pass both to SafeReadValue
 * along with a second struct. A field that cannot be matched or converted keeps the value it had,
 * so readers start with values that differ from the stored ones. Several tests also capture the
 * log, to tell a silent conversion from a reported problem.
 */
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestTypes.h"

using namespace transfertest;

namespace
{
class SafeBinaryReadTest : public ::testing::Test
{
protected:
    // The conversions expected below depend on this registration. It runs again for each test in
    // the same process, so registering must tolerate repetition.
    void SetUp() override { RegisterStandardTransferConversions(); }
};

// One field whose type is chosen by the test: the stored data is written with one type and read
// back by a class that asks for another.
template<class T, const char* kFieldName>
struct Single
{
    // The name is the same for each T, so the root types of writer and reader match and only the
    // field's type differs.
    static const char* GetTypeString() { return "Single"; }
    T value{};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, kFieldName);
    }
};
// A string literal cannot be a template argument, so the field name has to be a named array.
const char kValueName[] = "m_Value";

// Writes stored as the single field and reads it into a field preset to initial. Where no
// conversion applies, initial comes back, so choose one that differs from the expected result:
// float 2.5 read as int32_t with initial 5 returns 5.
template<class Stored, class Requested>
Requested ConvertThroughStoredLayout(Stored stored, Requested initial)
{
    Single<Stored, kValueName> writer;
    writer.value = stored;
    const std::vector<uint8_t> bytes = WriteValue(writer);
    const TypeTree tree = BuildTypeTree(writer);
    Single<Requested, kValueName> reader;
    reader.value = initial;
    SafeReadValue(reader, tree, bytes);
    return reader.value;
}

TEST_F(SafeBinaryReadTest, AnUnchangedLayoutReadsLikeTheBinaryReader)
{
    LogCapture log;
    Everything written = MakeEverything();
    // The blob comes last and holds 5 bytes, so 3 bytes of padding follow it to reach a multiple
    // of four. Those are the 3 bytes subtracted below.
    const std::vector<uint8_t> bytes = WriteValue(written);
    const TypeTree tree = BuildTypeTree(written);
    Everything read;
    // The reader ends after the last bytes it read; the trailing padding is not visited.
    EXPECT_EQ(bytes.size() - 3, SafeReadValue(read, tree, bytes));
    EXPECT_TRUE(written == read);

    // Big-endian data with option 0x200.
    Everything swapped;
    SafeReadValue(swapped, tree, MakeBigEndian(tree, bytes), kSwapEndianess);
    EXPECT_TRUE(written == swapped);
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST_F(SafeBinaryReadTest, IntegerConversions)
{
    EXPECT_EQ(-2, (ConvertThroughStoredLayout<int16_t, int32_t>(-2, 0)));
    EXPECT_EQ(65535, (ConvertThroughStoredLayout<uint16_t, int32_t>(65535, 0)));
    // The stored type decides how a value is widened, not the requested one. A signed -1 fills the
    // upper half with ones, while the unsigned 0xFFFFFFFF on the next line fills it with zeros.
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, (ConvertThroughStoredLayout<int32_t, uint64_t>(-1, 0)));
    EXPECT_EQ(0x00000000FFFFFFFFull, (ConvertThroughStoredLayout<uint32_t, uint64_t>(0xFFFFFFFFu, 0)));
    // A bool looks at all 64 bits, so 0x100000000 is true, although the same value narrowed to 32
    // bits is 0. The initial 5 on the next line shows that this 0 was really written.
    EXPECT_TRUE((ConvertThroughStoredLayout<uint64_t, bool>(0x100000000ull, false)));
    EXPECT_EQ(0, (ConvertThroughStoredLayout<uint64_t, int32_t>(0x100000000ull, 5)));
    // Narrowing keeps the low bits without clamping: 0x1234 becomes 0x34, not 255.
    EXPECT_EQ(0x34, (ConvertThroughStoredLayout<int32_t, uint8_t>(0x1234, 0)));
    // A stored char widens with its sign, whereas the same bit pattern stored as uint8_t gives 255
    // on the next line.
    EXPECT_EQ(-1, (ConvertThroughStoredLayout<char, int16_t>(static_cast<char>(-1), 0)));
    EXPECT_EQ(255, (ConvertThroughStoredLayout<uint8_t, int32_t>(255, 0)));
    EXPECT_EQ(1, (ConvertThroughStoredLayout<bool, int32_t>(true, 0)));
    EXPECT_FALSE((ConvertThroughStoredLayout<int16_t, bool>(0, true)));
    EXPECT_EQ(2.5, (ConvertThroughStoredLayout<float, double>(2.5f, 0.0)));
    EXPECT_EQ(0.1f, (ConvertThroughStoredLayout<double, float>(0.1, 0.0f)));
}

TEST_F(SafeBinaryReadTest, ArrayElementsOfAnotherTypeConvertOneByOne)
{
    Single<std::vector<int16_t>, kValueName> stored;
    stored.value = {-1, 2, -300};
    const std::vector<uint8_t> bytes = WriteValue(stored);
    Single<std::vector<int32_t>, kValueName> read;
    SafeReadValue(read, BuildTypeTree(stored), bytes);
    EXPECT_EQ(std::vector<int32_t>({-1, 2, -300}), read.value);

    Single<std::vector<uint8_t>, kValueName> asBytes;
    SafeReadValue(asBytes, BuildTypeTree(stored), bytes);
    // Each element is narrowed on its own: -1 becomes 0xFF, and -300, which is 0xFED4 in 16 bits,
    // becomes 0xD4. Copying the stored bytes as a block would instead give the two halves of each
    // element.
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 2, 0xD4}), asBytes.value);
}

TEST_F(SafeBinaryReadTest, TypesWithoutAConverterKeepTheirValue)
{
    // Between integers and floating point nothing is converted: 2.5 is neither truncated to 2 nor
    // reinterpreted bit by bit, and the preset 5 stays.
    EXPECT_EQ(5, (ConvertThroughStoredLayout<float, int32_t>(2.5f, 5)));
    EXPECT_EQ(1.5f, (ConvertThroughStoredLayout<int32_t, float>(7, 1.5f)));
}

// The stored layout: fields in another order, with other types, plus fields the class no longer has.
struct OldLayout
{
    // Shares its type name with NewLayout, so the roots match and a rename registered for "Sample"
    // covers this field.
    static const char* GetTypeString() { return "Sample"; }
    std::string name = "stored";
    int16_t count = -3;
    std::vector<std::string> labels = {"zero", "one", "two"};
    float removed = 9.0f;
    Vector3f direction = Vector3f(1, 2, 3);
    Reference target;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.Transfer(labels, "labels");
        transfer.Transfer(removed, "removed");
        transfer.Transfer(count, "m_OldCount");
        // Pads the 2-byte count to a multiple of four. NewLayout has no matching call, so the
        // reader has to learn of this padding from the stored tree.
        transfer.AlignStream();
        transfer.Transfer(direction, "direction");
        transfer.Transfer(target, "target");
        transfer.Transfer(name, "name");
    }
};

struct NewLayout
{
    static const char* GetTypeString() { return "Sample"; }
    std::string name;
    int32_t count = 0;
    std::vector<std::string> labels;
    Vector2f direction;
    int32_t added = 77;
    bool wasOldVersion = false;
    int32_t target = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        // Data stored with version 1 must satisfy all three queries against the version 2 set
        // above: it equals 1, is at most 2 and is not the current one.
        wasOldVersion = transfer.IsStoredVersion(1) && transfer.IsStoredVersionAtMost(2) && !transfer.IsCurrentVersion();
        transfer.Transfer(name, "name");
        transfer.Transfer(count, "m_Count");
        transfer.Transfer(added, "added");
        transfer.Transfer(direction, "direction");
        transfer.Transfer(labels, "labels");
        TransferPPtr(transfer, target, "target", "PPtr<$Script>");
    }
};

TEST_F(SafeBinaryReadTest, FieldsAreFoundByNameRenamedAndConvertedWhateverTheirOrder)
{
    LogCapture log;
    // The arguments are the containing type, the stored name and the requested name, so a request
    // for m_Count may be met by m_OldCount.
    SafeBinaryRead::RegisterFieldRename("Sample", "m_OldCount", "m_Count");
    OldLayout old;
    old.target.instanceID = -20;
    const std::vector<uint8_t> bytes = WriteValue(old);
    const TypeTree tree = BuildTypeTree(old);

    NewLayout read;
    const size_t end = SafeReadValue(read, tree, bytes);
    // The last field requested is target, but name is stored after it. The final position
    // therefore need not be the end of the data, only lie within it.
    EXPECT_LE(end, bytes.size());
    EXPECT_EQ("stored", read.name);
    EXPECT_EQ(-3, read.count);                  // renamed field, converted from SInt16
    EXPECT_EQ(77, read.added);                  // missing: keeps its default
    EXPECT_EQ(1.0f, read.direction.x);          // Vector3f read as Vector2f: x and y, z stepped over
    EXPECT_EQ(2.0f, read.direction.y);
    EXPECT_EQ(std::vector<std::string>({"zero", "one", "two"}), read.labels);
    EXPECT_TRUE(read.wasOldVersion);
    EXPECT_EQ(-20, read.target);                // any stored reference reads into a script-typed one
    EXPECT_TRUE(log.GetMessages().empty());
}

struct BeforeRename
{
    static const char* GetTypeString() { return "Holder"; }
    int32_t value = 12;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(value, "m_Before");
    }
};

// Needs no GetTypeString, because its test opens the root field itself and does not go through
// SafeReadValue.
struct AfterRename
{
    int32_t value = 0;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(value, "m_After");
    }
};

TEST_F(SafeBinaryReadTest, FieldRenamesApplyOnlyWithinTheirContainingType)
{
    SafeBinaryRead::RegisterFieldRename("OtherType", "m_Before", "m_After");
    BeforeRename stored;
    const std::vector<uint8_t> bytes = WriteValue(stored);
    const TypeTree tree = BuildTypeTree(stored);

    // The root's requested type is the class's own; SetCurrentTypeName replaces it.
    for (const char* typeName : {"Holder", "OtherType"})
    {
        AfterRename requested;
        MemoryStreamCacher cacher(bytes);
        SafeBinaryRead transfer(tree, 0, bytes.size(), 0);
        transfer.Init(cacher);
        // Repeats the steps of SafeReadValue by hand, because the type name has to be replaced
        // after the root is opened and before the fields are requested.
        transfer.BeginField("Base", "Holder", nullptr);
        transfer.SetCurrentTypeName(typeName);
        requested.Transfer(transfer);
        transfer.EndField();
        transfer.GetCache().End();
        // The rename belongs to OtherType. Under that name m_After finds the stored 12; under
        // Holder it finds nothing and the value stays 0.
        EXPECT_EQ(std::strcmp(typeName, "OtherType") == 0 ? 12 : 0, requested.value) << typeName;
    }
}

// The reference's type name is a data member, so one struct can store one type and request
// another.
struct TypedReferenceHolder
{
    static const char* GetTypeString() { return "Holder"; }
    const char* typeName;
    int32_t id;
    template<class T>
    void Transfer(T& transfer)
    {
        TransferPPtr(transfer, id, "m_Target", typeName);
    }
};

TEST_F(SafeBinaryReadTest, ReferenceTypesAcceptedOnlyThroughRenames)
{
    struct Case
    {
        const char* stored;
        const char* requested;
        bool accepted;
    };
    // Acceptance has a direction: a stored TransformComponent reads as Transform, but not the
    // reverse. A requested name that starts with $ takes the stored Texture without any relation
    // between the names.
    const Case cases[] = {
        {"PPtr<Texture>", "PPtr<Texture2D>", false},
        {"PPtr<FileTexture>", "PPtr<Texture2D>", true},
        {"PPtr<TransformComponent>", "PPtr<Transform>", true},
        {"PPtr<Transform>", "PPtr<TransformComponent>", false},
        {"PPtr<Texture>", "PPtr<$MyScript>", true},
        {"PPtr<Texture>", "PPtr<Texture>", true},
    };
    for (const Case& c : cases)
    {
        TypedReferenceHolder stored{c.stored, -6};
        const std::vector<uint8_t> bytes = WriteValue(stored);
        const TypeTree tree = BuildTypeTree(stored);
        // The preset -100 differs from the stored -6, so a refused reference can be told from an
        // accepted one.
        TypedReferenceHolder requested{c.requested, -100};
        SafeReadValue(requested, tree, bytes);
        EXPECT_EQ(c.accepted ? -6 : -100, requested.id) << c.stored << " as " << c.requested;
    }
}

// The contents are the same vector of integers in each case; only the type name written into the
// tree or requested varies.
struct TypedVectorHolder
{
    static const char* GetTypeString() { return "Holder"; }
    const char* typeName;
    std::vector<int32_t> values;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.TransferWithTypeString(values, "m_Values", typeName);
    }
};

TEST_F(SafeBinaryReadTest, RenamesAreNotTransitive)
{
    TypedVectorHolder stored{"vector_set", {4, 5}};
    const std::vector<uint8_t> bytes = WriteValue(stored);
    const TypeTree tree = BuildTypeTree(stored);
    TypedVectorHolder asSet{"set", {}};
    SafeReadValue(asSet, tree, bytes);
    EXPECT_EQ(std::vector<int32_t>({4, 5}), asSet.values);
    // One rename step leads from vector_set to set, and no further step is chained on to reach
    // vector, so the preset 9 must survive.
    TypedVectorHolder asVector{"vector", {9}};
    SafeReadValue(asVector, tree, bytes);
    EXPECT_EQ(std::vector<int32_t>({9}), asVector.values);
}

struct Strings
{
    static const char* GetTypeString() { return "Strings"; }
    std::vector<std::string> values;
    int32_t after = 0;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(values, "values");
        transfer.Transfer(after, "after");
    }
};

TEST_F(SafeBinaryReadTest, StringElementsAreWalkedOnceInOrder)
{
    // Lengths 1, 5 and 3 give elements of different sizes, so an element's position cannot be
    // computed from its index. The field after the array and the end position show whether the
    // walk stopped in the right place.
    Strings stored{{"a", "bcdef", "ghi"}, 31};
    const std::vector<uint8_t> bytes = WriteValue(stored);
    const TypeTree tree = BuildTypeTree(stored);
    Strings read;
    EXPECT_EQ(bytes.size(), SafeReadValue(read, tree, bytes));
    EXPECT_EQ(stored.values, read.values);
    EXPECT_EQ(31, read.after);
}

TEST_F(SafeBinaryReadTest, StoredRootOfAnotherNameIsReportedAndRead)
{
    LogCapture log;
    Single<int32_t, kValueName> stored;
    stored.value = 8;
    const std::vector<uint8_t> bytes = WriteValue(stored);
    TypeTree tree = BuildTypeTree(stored);
    // SafeReadValue opens the root as "Base", so this name no longer matches. The mismatch is
    // logged once, yet the fields beneath the root are still read.
    tree.m_Name = "Root";
    Single<int32_t, kValueName> read;
    SafeReadValue(read, tree, bytes);
    EXPECT_EQ(8, read.value);
    EXPECT_EQ(1, log.CountOf("name != m_OldBaseType->m_Name"));
}

struct Narrow
{
    static const char* GetTypeString() { return "Single"; }
    uint8_t value = 3;
    template<class T>
    void Transfer(T& transfer)
    {
        // The type name and the variable's width disagree on purpose: four bytes are announced,
        // one is available.
        transfer.TransferWithTypeString(value, kValueName, "SInt32");
    }
};

// A class that asks for "SInt32" into a one-byte value would have it overrun by the converter.
TEST_F(SafeBinaryReadTest, ConvertersOfAnotherWidthAreNotApplied)
{
    Single<int16_t, kValueName> stored;
    stored.value = 1000;
    const std::vector<uint8_t> bytes = WriteValue(stored);
    Narrow read;
    SafeReadValue(read, BuildTypeTree(stored), bytes);
    // A converted 1000 would have left its low byte 0xE8 here; the preset 3 shows that nothing was
    // written.
    EXPECT_EQ(3, read.value);
}

struct Arrays
{
    static const char* GetTypeString() { return "Arrays"; }
    std::vector<int32_t> numbers;
    std::vector<std::string> names;
    int32_t after = 0;
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(numbers, "numbers");
        transfer.Transfer(names, "names");
        transfer.Transfer(after, "after");
    }
};

TEST_F(SafeBinaryReadTest, CorruptArrayCountsAreRefused)
{
    LogCapture log;
    Arrays stored{{1, 2}, {"x"}, 99};
    const std::vector<uint8_t> bytes = WriteValue(stored);
    const TypeTree tree = BuildTypeTree(stored);
    struct Case
    {
        size_t at;
        int32_t count;
        bool numbersCorrupt;
    };
    // Offset 0 holds the count of numbers. Its two 4-byte elements end at 12, where the count of
    // names begins. Each place gets a negative count and one far larger than the data.
    for (const Case& c : {Case{0, -1, true}, Case{0, 0x7FFFFFFF, true}, Case{12, 0x10000000, false}, Case{12, -7, false}})
    {
        log.Clear();
        std::vector<uint8_t> corrupt = bytes;
        std::memcpy(&corrupt[c.at], &c.count, 4);
        Arrays read;
        SafeReadValue(read, tree, corrupt);
        // Exactly one message is expected, although more fields are requested after the refused
        // array.
        EXPECT_EQ(1, log.CountOf(CorruptionMessage())) << c.count;
        if (c.numbersCorrupt)
            EXPECT_TRUE(read.numbers.empty());
        else
            EXPECT_EQ(stored.numbers, read.numbers);
        // When numbers is refused, names must stay empty too, even though its own count is intact.
        // When names is refused, the numbers read before it are kept.
        EXPECT_TRUE(read.names.empty()) << c.count;
    }
}

TEST_F(SafeBinaryReadTest, StepsOverHugeStoredArraysOfEmptyElementsQuickly)
{
    LogCapture log;
    // A stored layout whose array elements occupy no bytes (a corrupt or hand-made tree), followed
    // by a field the class asks for: stepping over the array must not walk two billion elements.
    TypeTree tree;
    // The root carries the name and type that SafeReadValue asks for, so the read gets as far as
    // the fields.
    tree.m_Name = "Base";
    tree.m_TypeName = "Single";
    tree.m_ByteSize = -1;
    TypeTree& array = tree.AddChild();
    array.m_Name = "empties";
    array.m_TypeName = "vector";
    array.m_ByteSize = -1;
    array.m_MetaFlags = kAnyChildAlignsMask;
    TypeTree& inner = array.AddChild();
    inner.m_Name = "Array";
    inner.m_TypeName = "Array";
    inner.m_IsArray = 1;
    inner.m_ByteSize = -1;
    // An array node has two children in a fixed order: the count first, then the element
    // description.
    TypeTree& size = inner.AddChild();
    size.m_Name = "size";
    size.m_TypeName = "SInt32";
    size.m_ByteSize = 4;
    TypeTree& data = inner.AddChild();
    data.m_Name = "data";
    data.m_TypeName = "Empty";
    data.m_ByteSize = 0;
    data.m_MetaFlags = kAnyChildAlignsMask;
    TypeTree& value = tree.AddChild();
    value.m_Name = kValueName;
    value.m_TypeName = "SInt32";
    value.m_ByteSize = 4;

    // The first four bytes are the little-endian count 0x7FFFFFFF. Its elements take no space, so
    // the requested 42 starts right at offset 4.
    const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0x7F, 42, 0, 0, 0};
    Single<int32_t, kValueName> read;
    SafeReadValue(read, tree, bytes);
    EXPECT_EQ(42, read.value);
}
} // namespace
