// Script fields through the binary writer and the three readers: the byte form, round trips of
// every kind, what nulls become, which arrays and objects are kept, and the checks of counts read
// from the data.

#include <string>
#include <vector>

#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace fieldtest;
using namespace managertransfertest;

namespace
{
// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class ScriptFieldBinary : public ScriptFieldTest
{
};

// Reads the behaviour's data through one of the readers: as written, byte-swapped, or converting
// with the writer's own tree.
void ReadWith(StoredReader reader, MonoBehaviour& target, MonoBehaviour& source)
{
    // The source is written once in native byte order, and each case below derives its input from
    // these bytes.
    const std::vector<uint8_t> bytes = Write(source);
    switch (reader)
    {
    case kNativeRead:
        Read(target, bytes);
        break;
    case kSwappedRead:
        // Raw bytes don't show where a two-, four- or eight-byte value begins, so the swap needs
        // the type tree to find them.
        ReadSwapped(target, transfertest::MakeBigEndian(TypeTreeOf(source), bytes));
        break;
    case kConvertingRead:
        SafeRead(target, TypeTreeOf(source), bytes);
        break;
    }
}

TEST_F(ScriptFieldBinary, FieldsAreWrittenInOrderWithoutNamesAndPaddedAfterBytesAndStrings)
{
    MonoObject* instance = NewInstance("Layout");
    // Twenty bytes in all. The bool takes 1 byte and 3 of padding, the int 0x01020304 is stored
    // lowest byte first, and the string's 4 + 5 = 9 bytes are padded to 12.
    const std::vector<uint8_t> expected = {
        1, 0, 0, 0,                          // bool, then padding
        0x04, 0x03, 0x02, 0x01,              // int
        5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', // string: byte count and UTF-8
        0, 0, 0,                             // padding
    };
    EXPECT_EQ(expected, WriteFields(ContextOf(instance)));
}

TEST_F(ScriptFieldBinary, EveryKindSurvivesEachReader)
{
    GameObject* gameObject = NewGameObject("Target");
    ASSERT_NE(nullptr, gameObject);
    Transform* transform = gameObject->QueryComponent<Transform>();
    ASSERT_NE(nullptr, transform);

    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        // A fresh pair for each reader, so values left by one reader can't make the next one pass.
        MonoBehaviour* source = NewBehaviour("AllKinds");
        MonoBehaviour* target = NewBehaviour("AllKinds");
        ASSERT_TRUE(source != nullptr && target != nullptr);
        MonoObject* sourceInstance = source->GetInstance();
        Call(sourceInstance, "Fill");
        MonoObject* transformWrapper = GetManagedWrapper(transform);
        ASSERT_NE(nullptr, transformWrapper);
        MonoClass* allKinds = Class("AllKinds");
        // For a field of reference type Mono takes the object itself, not the address of a
        // variable holding it, as it does for value types.
        mono_field_set_value(sourceInstance, mono_class_get_field_from_name(allKinds, "target"), transformWrapper);
        // Slot 0 is left null on purpose, so each reader has to keep a null reference in its
        // position before a real one.
        MonoArray* targets = mono_array_new(mono_domain_get(), mono_object_get_class(transformWrapper), 2);
        // A reference stored into a managed array from native code must go through the write
        // barrier, or the collector may miss it.
        mono_gc_wbarrier_set_arrayref(targets, &GetManagedArrayData<MonoObject*>(targets)[1], transformWrapper);
        mono_field_set_value(sourceInstance, mono_class_get_field_from_name(allKinds, "targets"), targets);

        ReadWith(reader, *target, *source);
        MonoObject* targetInstance = target->GetInstance();
        EXPECT_EQ(Call(sourceInstance, "Describe"), Call(targetInstance, "Describe"));
        // The wrapper must be the very same managed object, not just an equal one: the stored
        // reference has to resolve to the existing wrapper.
        EXPECT_EQ(transformWrapper, Field(targetInstance, "target"));
        MonoArray* readTargets = reinterpret_cast<MonoArray*>(Field(targetInstance, "targets"));
        ASSERT_EQ(2u, GetManagedArrayLength(readTargets));
        EXPECT_EQ(nullptr, GetManagedArrayData<MonoObject*>(readTargets)[0]);
        EXPECT_EQ(transformWrapper, GetManagedArrayData<MonoObject*>(readTargets)[1]);
    }
}

TEST_F(ScriptFieldBinary, NullStringsArraysAndListsReadBackEmpty)
{
    MonoBehaviour* source = NewBehaviour("AllKinds");
    MonoBehaviour* target = NewBehaviour("AllKinds");
    ASSERT_TRUE(source != nullptr && target != nullptr);
    MonoObject* targetInstance = target->GetInstance();
    // The source was not filled, so what arrives is the written form of fields nobody has set. The
    // stored form is a count, and zero elements read back as an empty object rather than null.
    Read(*target, Write(*source));

    MonoObject* text = Field(targetInstance, "text");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("", monomanagertest::ToStdString(text));
    for (const char* name : {"ints", "bytes", "texts", "targets", "items"})
    {
        MonoObject* array = Field(targetInstance, name);
        ASSERT_NE(nullptr, array) << name;
        EXPECT_EQ(0u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(array))) << name;
    }
    // A list is not an array, so its length can't be read the way the loop does; only its presence
    // is checked.
    EXPECT_NE(nullptr, Field(targetInstance, "names"));
}

TEST_F(ScriptFieldBinary, AListIsWrittenWithItsCountNotItsBackingArray)
{
    MonoObject* source = NewInstance("Collections");
    Call(source, "Fill");
    MonoObject* names = Field(source, "names");
    // Makes sure the test can tell the two apart: the backing array has room for 4 elements while
    // the list holds 2, so writing the array would store two extra entries.
    ASSERT_EQ(4u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(Field(names, "_items"))));
    const std::vector<uint8_t> bytes = WriteFields(ContextOf(source));

    MonoObject* target = NewInstance("Collections");
    // The returned size must equal the whole buffer, so a reader that stopped early or took a
    // different layout would show up here.
    EXPECT_EQ(bytes.size(), ReadFields<BinaryReadTransfer>(ContextOf(target), bytes));
    MonoObject* readNames = Field(target, "names");
    ASSERT_NE(nullptr, readNames);
    EXPECT_EQ(2, bridgetest::ReadValueField<int32_t>(readNames, "_size"));
    // The new backing array has exactly the stored count, not the source's capacity of 4.
    EXPECT_EQ(2u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(Field(readNames, "_items"))));
}

TEST_F(ScriptFieldBinary, ArraysOfNestedObjectsAreReadInPlaceWhenTheCountMatches)
{
    MonoObject* source = NewInstance("Collections");
    Call(source, "Fill");
    const std::vector<uint8_t> bytes = WriteFields(ContextOf(source));

    // Same count: the array and its elements stay, their fields are overwritten.
    MonoObject* target = NewInstance("Collections");
    Call(target, "Fill");
    MonoArray* items = reinterpret_cast<MonoArray*>(Field(target, "items"));
    MonoObject* first = GetManagedArrayData<MonoObject*>(items)[0];
    // The stored id of this element is 1, so setting it to 99 makes the overwrite visible: a
    // reader that skipped the element would leave 99.
    int32_t changed = 99;
    mono_field_set_value(first, mono_class_get_field_from_name(Class("Item"), "id"), &changed);
    ReadFields<BinaryReadTransfer>(ContextOf(target), bytes);
    // Pointer comparison: other managed code that holds the array or an element keeps seeing the
    // live data after the read.
    EXPECT_EQ(reinterpret_cast<MonoObject*>(items), Field(target, "items"));
    EXPECT_EQ(first, GetManagedArrayData<MonoObject*>(items)[0]);
    EXPECT_EQ(1, bridgetest::ReadValueField<int32_t>(first, "id"));

    // Another count: a new array of new elements.
    MonoObject* other = NewInstance("Collections");
    MonoClass* itemClass = Class("Item");
    // Three null slots against a stored count of 2, so the array can't be reused.
    MonoArray* three = mono_array_new(mono_domain_get(), itemClass, 3);
    mono_field_set_value(other, mono_class_get_field_from_name(Class("Collections"), "items"), three);
    ReadFields<BinaryReadTransfer>(ContextOf(other), bytes);
    MonoArray* replaced = reinterpret_cast<MonoArray*>(Field(other, "items"));
    ASSERT_NE(three, replaced);
    ASSERT_EQ(2u, GetManagedArrayLength(replaced));
    // Fill gives the second item id 2, which shows that the new elements were read from the data
    // and not just created.
    EXPECT_EQ(2, bridgetest::ReadValueField<int32_t>(GetManagedArrayData<MonoObject*>(replaced)[1], "id"));
}

TEST_F(ScriptFieldBinary, NullElementsOfReferenceArraysAreWrittenAsZeroAndNullElementsOfObjectsAreMade)
{
    GameObject* gameObject = NewGameObject("Target");
    ASSERT_NE(nullptr, gameObject);
    MonoObject* wrapper = GetManagedWrapper(gameObject->QueryComponent<Transform>());
    ASSERT_NE(nullptr, wrapper);

    MonoObject* source = NewInstance("References");
    MonoArray* targets = mono_array_new(mono_domain_get(), mono_object_get_class(wrapper), 2);
    mono_gc_wbarrier_set_arrayref(targets, &GetManagedArrayData<MonoObject*>(targets)[0], wrapper);
    mono_field_set_value(source, mono_class_get_field_from_name(Class("References"), "targets"), targets);
    const std::vector<uint8_t> bytes = WriteFields(ContextOf(source));

    // target (null), owner, peer, asset: four references of two words each, then the array.
    const size_t arrayStart = 4 * 8;
    EXPECT_EQ(2, transfertest::ReadInt32At(bytes, arrayStart));
    EXPECT_EQ(GetWrapperInstanceID(wrapper), transfertest::ReadInt32At(bytes, arrayStart + 4));
    EXPECT_EQ(0, transfertest::ReadInt32At(bytes, arrayStart + 12));

    MonoObject* target = NewInstance("References");
    ReadFields<BinaryReadTransfer>(ContextOf(target), bytes);
    MonoArray* read = reinterpret_cast<MonoArray*>(Field(target, "targets"));
    ASSERT_EQ(2u, GetManagedArrayLength(read));
    // The null keeps its slot, so the array's length and the positions of its elements survive the
    // round trip.
    EXPECT_EQ(wrapper, GetManagedArrayData<MonoObject*>(read)[0]);
    EXPECT_EQ(nullptr, GetManagedArrayData<MonoObject*>(read)[1]);

    // A null element of an array of nested objects gets a new object when the writer walks it.
    MonoObject* collections = NewInstance("Collections");
    MonoArray* items = mono_array_new(mono_domain_get(), Class("Item"), 1);
    mono_field_set_value(collections, mono_class_get_field_from_name(Class("Collections"), "items"), items);
    // The bytes are dropped because the side effect is what matters: writing fills the null slot
    // of the source array itself.
    WriteFields(ContextOf(collections));
    ASSERT_NE(nullptr, GetManagedArrayData<MonoObject*>(items)[0]);
    // An id of 1 rather than 0 shows that the new object is not just zeroed memory.
    EXPECT_EQ(1, bridgetest::ReadValueField<int32_t>(GetManagedArrayData<MonoObject*>(items)[0], "id"));
}

TEST_F(ScriptFieldBinary, TheSwappedReaderReversesEveryValueOfBigEndianData)
{
    MonoBehaviour* source = NewBehaviour("AllKinds");
    ASSERT_NE(nullptr, source);
    Call(source->GetInstance(), "Fill");
    const std::vector<uint8_t> little = Write(*source);
    const std::vector<uint8_t> big = transfertest::MakeBigEndian(TypeTreeOf(*source), little);
    // Guards against a conversion that changes nothing, with which the test would pass without
    // swapping.
    ASSERT_NE(little, big);

    MonoBehaviour* target = NewBehaviour("AllKinds");
    ASSERT_NE(nullptr, target);
    ReadSwapped(*target, big);
    // The double is compared by value as well as through Describe, since text may round away an
    // error in its eight bytes.
    EXPECT_EQ(bridgetest::ReadValueField<double>(source->GetInstance(), "precise"),
              bridgetest::ReadValueField<double>(target->GetInstance(), "precise"));
    EXPECT_EQ(Call(source->GetInstance(), "Describe"), Call(target->GetInstance(), "Describe"));
}

// Counts read from the data are checked before anything is allocated: a negative count or one the
// bytes left cannot hold is reported, the field reads as empty and the rest of the object as zeros.
TEST_F(ScriptFieldBinary, ImpossibleCountsAreReportedAndReadAsEmpty)
{
    MonoObject* source = NewInstance("Collections");
    Call(source, "Fill");
    const std::vector<uint8_t> bytes = WriteFields(ContextOf(source));
    // ints (count 3), names (count 2: "a", "b"), items (count 2), itemList (count 1), after.
    struct Case
    {
        const char* field;
        size_t countPosition;
        int32_t count;
    };
    // Each count takes 4 bytes. The three ints end at 4 + 12 = 16, and each one-letter name takes
    // 4 + 1 bytes padded to 8, so items begins at 16 + 4 + 16 = 36 and itemList at 36 + 4 + 24 =
    // 64.
    const size_t names = 4 + 3 * 4;
    const size_t items = names + 4 + 2 * 8;
    const size_t itemList = items + 4 + 2 * (4 + 4 + 4); // id, then label "item" (count and bytes)
    // Each field gets a negative count and one too large for the buffer. 0x40000000 is also a trap
    // for 32-bit arithmetic: multiplied by 4 it wraps to 0, so a size check done that way would
    // accept it.
    const Case cases[] = {
        {"ints", 0, -1},       {"ints", 0, 1000},       {"names", names, -7},     {"names", names, 0x40000000},
        {"items", items, -1},  {"items", items, 100000}, {"itemList", itemList, -2}, {"itemList", itemList, 1 << 30},
    };
    // Confirms the computed offsets against the real bytes; if the layout changes, the test stops
    // here instead of corrupting some other value.
    ASSERT_EQ(3, transfertest::ReadInt32At(bytes, 0));
    ASSERT_EQ(2, transfertest::ReadInt32At(bytes, names));
    ASSERT_EQ(2, transfertest::ReadInt32At(bytes, items));
    ASSERT_EQ(1, transfertest::ReadInt32At(bytes, itemList));

    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.field) + " " + std::to_string(test.count));
        std::vector<uint8_t> corrupt = bytes;
        // Only the four count bytes change; the data after them stays as written.
        std::memcpy(&corrupt[test.countPosition], &test.count, 4);
        LogCapture log;
        MonoObject* target = NewInstance("Collections");
        ReadFields<BinaryReadTransfer>(ContextOf(target), corrupt);

        const std::string prefix = std::string("Script field '") + test.field + "' stores an element count of " +
                                   std::to_string(test.count);
        bool reported = false;
        // Only the start of the message is compared, so the field name and the count are fixed
        // while the wording after them may vary.
        for (const std::string& message : log.GetMessages())
            reported = reported || message.compare(0, prefix.size(), prefix) == 0;
        EXPECT_TRUE(reported) << log.Dump();
        EXPECT_TRUE(log.Contains(transfertest::CorruptionMessage())) << log.Dump();

        MonoObject* field = Field(target, test.field);
        ASSERT_NE(nullptr, field);
        // A list keeps its element count in _size, which can differ from the length of its backing
        // array; a plain array has only its length.
        if (std::string(test.field) == "names" || std::string(test.field) == "itemList")
            EXPECT_EQ(0, bridgetest::ReadValueField<int32_t>(field, "_size"));
        else
            EXPECT_EQ(0u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(field)));
        // What follows reads as zeros.
        EXPECT_EQ(0, bridgetest::ReadValueField<int32_t>(target, "after"));
    }
}
// Elements of a class without fields occupy no bytes: a thousand of them followed by one int are
// four counts and the int, and every reader takes them all. A count beyond what one object may
// allocate is refused all the same.
TEST_F(ScriptFieldBinary, ArraysOfObjectsThatStoreNothingAreReadWhole)
{
    MonoObject* source = NewInstance("Markers");
    CallWithInt(source, "Fill", 1000);
    const std::vector<uint8_t> bytes = WriteFields(ContextOf(source));
    // Three words: the count of marks, the count of markList and the int after. The 1000 elements
    // add nothing.
    ASSERT_EQ(12u, bytes.size());
    // Built once from the source; it serves both the byte swap and the converting reader.
    const TypeTree tree = BuildFieldsTree(ContextOf(source));

    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        MonoObject* target = NewInstance("Markers");
        if (reader == kNativeRead)
            ReadFields<BinaryReadTransfer>(ContextOf(target), bytes);
        else if (reader == kSwappedRead)
            ReadFields<SwappedBinaryReadTransfer>(ContextOf(target), transfertest::MakeBigEndian(tree, bytes),
                                                  kSwapEndianess);
        else
            SafeReadFields(ContextOf(target), tree, bytes);
        // A count of 1000 is far above the 12 bytes present, so a check that assumed at least one
        // byte per element would refuse valid data and log it.
        EXPECT_TRUE(log.GetMessages().empty()) << log.Dump();
        MonoArray* marks = reinterpret_cast<MonoArray*>(Field(target, "marks"));
        ASSERT_NE(nullptr, marks);
        EXPECT_EQ(1000u, GetManagedArrayLength(marks));
        // The last slot must hold an object: elements without stored bytes still have to be
        // created.
        EXPECT_NE(nullptr, GetManagedArrayData<MonoObject*>(marks)[999]);
        EXPECT_EQ(1000, bridgetest::ReadValueField<int32_t>(Field(target, "markList"), "_size"));
        // Shows that the read position did not move while the elements were made, so the int is
        // found straight after the two counts.
        EXPECT_EQ(5, bridgetest::ReadValueField<int32_t>(target, "after"));
    }

    std::vector<uint8_t> hostile = bytes;
    // The bytes left can't limit elements that take none, so the allocation limit has to. At 4 or
    // 8 bytes per reference, 2147483647 slots need about 8 or 16 GB, far above 256 MB.
    const int32_t huge = 0x7FFFFFFF;
    // Offset 0 is the count of marks, the first field written.
    std::memcpy(&hostile[0], &huge, 4);
    LogCapture log;
    MonoObject* target = NewInstance("Markers");
    ReadFields<BinaryReadTransfer>(ContextOf(target), hostile);
    EXPECT_TRUE(log.Contains("The file 'MemoryStream' is corrupted: an object claims 2147483647 elements, more than "
                             "the 256 MB one object may allocate while it is read. The rest of the object reads as "
                             "empty."))
        << log.Dump();
    // The refused array is empty rather than partly filled, and the fields behind it are not read
    // from the data.
    EXPECT_EQ(0u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(Field(target, "marks"))));
    EXPECT_EQ(0, bridgetest::ReadValueField<int32_t>(target, "after"));
}
} // namespace
