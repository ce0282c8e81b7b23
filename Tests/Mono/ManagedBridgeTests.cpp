// The managed bridge against the real runtime: layouts, strings, arrays, constructors, tracked
// references and small conversions. Wrappers of engine objects need a loaded engine assembly and
// live in ManagedBridgeWrapperTests.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace bridgetest;

namespace
{
// The runtime's own conversion, used as the reference for the bridge's. The buffer belongs to the
// caller, so it is copied before g_free releases it; a null result becomes an empty string, and
// g_free accepts null.
std::string RuntimeUtf8(MonoString* string)
{
    char* utf8 = mono_string_to_utf8(string);
    std::string result = utf8 != nullptr ? utf8 : "";
    g_free(utf8);
    return result;
}

// Asks managed code for an array's shape, so the answer does not depend on the native accessors
// under test. The array is passed as the object pointer and the dimension by address. "Rank" is
// looked up with one parameter and leaves the second argument unused. The result -1 means the call
// returned nothing, as no rank or length is negative.
int32_t CallArrayShape(const char* methodName, MonoArray* array, int32_t dimension)
{
    MonoClass* shapes = TestClass("ArrayShapes");
    void* arguments[2] = {array, &dimension};
    MonoObject* result = CallStatic(TestMethod(shapes, methodName, methodName == std::string("Rank") ? 1 : 2), arguments);
    return result != nullptr ? *static_cast<int32_t*>(mono_object_unbox(result)) : -1;
}
} // namespace

// ---- Layouts ----

TEST(ManagedObjectLayout, TheRunningRuntimeHasTheLayoutTheEngineReads)
{
    EXPECT_TRUE(MeasureManagedObjectLayout());

    // A boxed value and a string read through the accessors agree with the runtime's own view.
    MonoString* string = mono_string_new_wrapper("layout");
    // "layout" has 6 characters and the one at index 2 is 'y', so both the length offset and the
    // start of the characters have to be right.
    EXPECT_EQ(6, GetManagedStringLength(string));
    EXPECT_EQ('y', GetManagedStringChars(string)[2]);
    const double value = 2.75;
    MonoObject* boxed = Box(mono_get_double_class(), value);
    // Compares addresses and not values: the accessor must point at the very bytes the runtime
    // unboxes.
    EXPECT_EQ(mono_object_unbox(boxed), GetBoxedValueAddress(boxed));
}

TEST(ManagedObjectLayout, TheWrapperFieldsMustBeTheInstanceIDThenTheCachedPointerRightAfterTheHeader)
{
    struct Case
    {
        const char* className;
        bool accepted;
    };
    const Case cases[] = {
        {"GoodWrapperLayout", true},
        {"SwappedWrapperLayout", false},
        // The runtime puts reference fields first, ahead of the two the engine writes.
        {"ReferenceBeforeWrapperFields", false},
        {"WrongWrapperFieldTypes", false},
        {"Shape", false},
    };
    for (const Case& testCase : cases)
    {
        // A new capture for each class, so that messages from a rejected class do not count
        // against the next. An accepted class must log nothing, a rejected one at least something.
        LogCapture log;
        MonoClass* managedClass = TestClass(testCase.className);
        ASSERT_NE(nullptr, managedClass);
        EXPECT_EQ(testCase.accepted, CheckWrapperLayout(managedClass)) << testCase.className;
        EXPECT_EQ(testCase.accepted, log.IsEmpty()) << testCase.className << ": " << log.Dump();
        // A rejected class leaves the layout in use unchanged.
        EXPECT_EQ(kManagedObjectHeaderSize, gManagedWrapperLayout.instanceIDOffset);
        // The pointer starts one pointer size after the header although the ID before it is a
        // 32-bit value. On a 64-bit platform the ID fills 4 bytes and 4 bytes of padding bring the
        // pointer to its alignment.
        EXPECT_EQ(kManagedObjectHeaderSize + sizeof(void*), gManagedWrapperLayout.cachedPointerOffset);
    }
    LogCapture log;
    EXPECT_FALSE(CheckWrapperLayout(nullptr));
    EXPECT_EQ(1u, log.GetEntries().size());
}

TEST(ManagedObjectLayout, WrapperFieldsWrittenNativelyAreWhatManagedCodeReads)
{
    MonoClass* managedClass = TestClass("GoodWrapperLayout");
    // The class has to pass the layout check first, since the setters below write into the object
    // natively.
    ASSERT_TRUE(CheckWrapperLayout(managedClass));
    MonoObject* wrapper = CreateManagedObject(managedClass);
    int marker = 0;
    // Written through the native setters, then read back by field name and through the native
    // getters. The negative number also shows that the sign survives; of marker, just the address
    // matters.
    SetWrapperInstanceID(wrapper, -4242);
    SetWrapperCachedPointer(wrapper, &marker);
    EXPECT_EQ(-4242, ReadValueField<int32_t>(wrapper, "m_InstanceID"));
    EXPECT_EQ(static_cast<void*>(&marker), ReadValueField<void*>(wrapper, "m_CachedPtr"));
    EXPECT_EQ(-4242, GetWrapperInstanceID(wrapper));
    EXPECT_EQ(static_cast<void*>(&marker), GetWrapperCachedPointer(wrapper));
}

// ---- Strings ----

TEST(ManagedBridgeStrings, ConversionsRoundTripAndTheFastPathAgreesWithTheRuntime)
{
    const std::string ascii256(256, 'a');
    const std::string ascii257(257, 'b');
    // 255 letters and one two-byte character make 257 bytes but 256 UTF-16 units. The text is
    // within the length limit of the fast path, and its last unit alone is not ASCII, so a scan
    // that stops early would show.
    const std::string nonAsciiAtEnd = std::string(255, 'c') + "\xC3\xA9";
    const std::string cases[] = {
        "",
        "hello",
        ascii256,
        ascii257,
        nonAsciiAtEnd,
        "gr\xC3\xBC\xC3\x9F",
        "\xF0\x9F\x98\x80 outside the basic plane",
        std::string("\x7F control"),
    };
    for (const std::string& text : cases)
    {
        MonoString* managed = CreateManagedStringFromStdString(text);
        ASSERT_NE(nullptr, managed);
        EXPECT_EQ(text, ManagedStringToStdString(managed)) << text.size();
        // The round trip alone could hide two errors that cancel each other out, so the result is
        // also compared with the runtime's conversion of the same string.
        EXPECT_EQ(RuntimeUtf8(managed), ManagedStringToStdString(managed)) << text.size();
    }
    EXPECT_EQ(256, GetManagedStringLength(CreateManagedStringFromStdString(ascii256)));
    EXPECT_EQ("", ManagedStringToStdString(nullptr));
}

namespace
{
// Counts the runtime's UTF-8 conversions by standing in for its slot while a test runs.
int s_RuntimeConversions = 0;
char* (*s_RuntimeToUtf8)(MonoString*) = nullptr;
// Forwards through the saved pointer. A call to mono_string_to_utf8 here would come back to this
// function without end, because that name is the slot it has been put into.
char* CountingToUtf8(MonoString* string)
{
    ++s_RuntimeConversions;
    return s_RuntimeToUtf8(string);
}
} // namespace

TEST(ManagedBridgeStrings, OnlyShortAsciiStringsSkipTheRuntime)
{
    struct Case
    {
        std::string text;
        bool throughRuntime;
    };
    // Both conditions are needed to skip the runtime: at most 256 characters, and nothing but
    // ASCII. 257 letters fail the first; 255 letters with one accented character are 256 units
    // long and fail just the second.
    const Case cases[] = {
        {"", false},
        {std::string(256, 'a'), false},
        {std::string(257, 'a'), true},
        {std::string(255, 'a') + "\xC3\xA9", true},
        {"\xC3\xA9", true},
    };
    // The original has to be saved before the slot is overwritten, as the counting function and
    // the restore at the end both use it.
    s_RuntimeToUtf8 = mono_string_to_utf8;
    mono_string_to_utf8 = CountingToUtf8;
    for (const Case& testCase : cases)
    {
        MonoString* managed = CreateManagedStringFromStdString(testCase.text);
        // Set to zero after the string is made, so that just the conversion back is counted.
        s_RuntimeConversions = 0;
        EXPECT_EQ(testCase.text, ManagedStringToStdString(managed));
        EXPECT_EQ(testCase.throughRuntime ? 1 : 0, s_RuntimeConversions) << testCase.text.size();
    }
    // Later tests use the same slot. The loop uses non-fatal checks, so a failed comparison still
    // reaches this line; a fatal one would return with the counter in place.
    mono_string_to_utf8 = s_RuntimeToUtf8;
}

TEST(ManagedBridgeStrings, TextTheRuntimeRefusesBecomesTheEmptyStringNeverNull)
{
    struct Case
    {
        const char* bytes;
        size_t length;
        const char* expected;
    };
    // Invalid bytes empty the whole text, and the valid "a" before them is not kept. A zero byte
    // ends the text early, so 5 bytes of "ab\0cd" give "ab", and 3 of "abcdef" give "abc". Null
    // data gives an empty string whatever the length says. The first literal is written in two
    // parts because a "b" right after \xFE would be read as another hex digit.
    const Case bufferCases[] = {
        {"a\xFF\xFE" "b", 4, ""},
        {"ab\0cd", 5, "ab"},
        {"abcdef", 3, "abc"},
        {"", 0, ""},
        {nullptr, 5, ""},
    };
    for (const Case& testCase : bufferCases)
    {
        MonoString* managed = CreateManagedStringFromBuffer(testCase.bytes, testCase.length);
        ASSERT_NE(nullptr, managed);
        EXPECT_EQ(testCase.expected, ManagedStringToStdString(managed));
    }

    // The cast gives the list one element type; a bare nullptr would have a type of its own and
    // the list would not compile.
    for (const char* text : {"a\xFF", "\xC3", static_cast<const char*>(nullptr)})
    {
        MonoString* managed = CreateManagedStringFromCString(text);
        ASSERT_NE(nullptr, managed);
        EXPECT_EQ(0, GetManagedStringLength(managed));
    }
    // \x80 can only continue a UTF-8 sequence, and here nothing starts one, so the valid "x" and
    // "y" are lost with it.
    MonoString* fromStd = CreateManagedStringFromStdString(std::string("x\x80y"));
    ASSERT_NE(nullptr, fromStd);
    EXPECT_EQ(0, GetManagedStringLength(fromStd));
}

// ---- Arrays ----

TEST(ManagedBridgeArrays, ABufferIsCopiedIntoANewArrayAndNullDataGivesAnEmptyOne)
{
    const int32_t numbers[4] = {7, -1, 1 << 30, 0};
    MonoArray* array = CreateManagedArrayFromBuffer(numbers, 4, mono_get_int32_class());
    ASSERT_NE(nullptr, array);
    ASSERT_EQ(4u, GetManagedArrayLength(array));
    EXPECT_EQ(0, std::memcmp(numbers, GetManagedArrayData<int32_t>(array), sizeof(numbers)));

    // Null data overrides the count: 5 elements are asked for, and the array has length 0, not 5
    // zeroed elements.
    MonoArray* empty = CreateManagedArrayFromBuffer(nullptr, 5, mono_get_int32_class());
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, GetManagedArrayLength(empty));
    EXPECT_EQ(0u, GetManagedArrayLength(nullptr));

    // Elements of a value type are as long as the runtime says, not as the engine guesses.
    struct Pair
    {
        int32_t first;
        int32_t second;
    };
    const Pair pairs[2] = {{1, 2}, {3, 4}};
    MonoClass* pairClass = TestClass("Pair");
    MonoArray* pairArray = CreateManagedArrayFromBuffer(pairs, 2, pairClass);
    ASSERT_NE(nullptr, pairArray);
    // The step between elements comes from the runtime's size for the class. With two 32-bit
    // fields, index 1 lies 8 bytes in and reads 3 and 4; a step of 4 bytes would read 2 and 3.
    const Pair* second =
        static_cast<const Pair*>(GetManagedArrayElementAddress(pairArray, mono_class_array_element_size(pairClass), 1));
    EXPECT_EQ(3, second->first);
    EXPECT_EQ(4, second->second);
}

// The buffer holds raw native values, which must not become references in a managed array that the
// collector follows. Each refusal returns null and logs one entry, hence 2 in total.
TEST(ManagedBridgeArrays, AnArrayOfReferencesOrWithoutClassIsRefused)
{
    LogCapture log;
    void* references[1] = {nullptr};
    EXPECT_EQ(nullptr, CreateManagedArrayFromBuffer(references, 1, mono_get_string_class()));
    EXPECT_EQ(nullptr, CreateManagedArrayFromBuffer(references, 1, nullptr));
    EXPECT_EQ(2u, log.GetEntries().size()) << log.Dump();
}

TEST(ManagedBridgeArrays, MultiDimensionalArraysHaveTheirRankAndLengths)
{
    // The two lengths differ, so swapped dimensions would show. The plain length of such an array
    // is the product over its dimensions, here 2 * 3 = 6.
    MonoArray* twoD = CreateManagedArray2D(mono_get_single_class(), 2, 3);
    ASSERT_NE(nullptr, twoD);
    EXPECT_EQ(2, CallArrayShape("Rank", twoD, 0));
    EXPECT_EQ(2, CallArrayShape("Length", twoD, 0));
    EXPECT_EQ(3, CallArrayShape("Length", twoD, 1));
    EXPECT_EQ(6u, GetManagedArrayLength(twoD));

    MonoArray* threeD = CreateManagedArray3D(mono_get_byte_class(), 4, 1, 5);
    ASSERT_NE(nullptr, threeD);
    EXPECT_EQ(3, CallArrayShape("Rank", threeD, 0));
    EXPECT_EQ(4, CallArrayShape("Length", threeD, 0));
    EXPECT_EQ(1, CallArrayShape("Length", threeD, 1));
    EXPECT_EQ(5, CallArrayShape("Length", threeD, 2));

    // Without an element class the result is null, the same answer the one-dimensional function
    // gives.
    EXPECT_EQ(nullptr, CreateManagedArray2D(nullptr, 1, 1));
    EXPECT_EQ(nullptr, CreateManagedArray3D(nullptr, 1, 1, 1));
}

// ---- Small conversions ----

TEST(ManagedBridgeConversions, OnlyABoxedTrueIsTrue)
{
    // A managed bool takes one byte, hence uint8_t. The class decides as well as the value: a
    // boxed byte of 1 holds the same bits as a boxed true and still counts as false.
    EXPECT_TRUE(ManagedObjectToBool(Box<uint8_t>(mono_get_boolean_class(), 1)));
    EXPECT_FALSE(ManagedObjectToBool(Box<uint8_t>(mono_get_boolean_class(), 0)));
    EXPECT_FALSE(ManagedObjectToBool(Box<int32_t>(mono_get_int32_class(), 1)));
    EXPECT_FALSE(ManagedObjectToBool(Box<uint8_t>(mono_get_byte_class(), 1)));
    EXPECT_FALSE(ManagedObjectToBool(nullptr));
}

// Goes from class to type to type object and back, and must end at the very same class pointer,
// for classes of the test assembly and for the runtime's own string class.
TEST(ManagedBridgeConversions, ATypeObjectLeadsBackToItsClass)
{
    for (MonoClass* managedClass : {TestClass("Circle"), TestClass("Pair"), mono_get_string_class()})
    {
        MonoReflectionType* type = mono_type_get_object(mono_domain_get(), mono_class_get_type(managedClass));
        EXPECT_EQ(managedClass, GetClassFromManagedType(type));
    }
    EXPECT_EQ(nullptr, GetClassFromManagedType(nullptr));
}

// ---- Objects and constructors ----

TEST(ManagedBridgeConstructors, CreatingRunsNoConstructorAndTheDefaultConstructorIsTheClassesOwn)
{
    EXPECT_EQ(nullptr, CreateManagedObject(nullptr));

    MonoObject* plain = CreateManagedObject(TestClass("DefaultConstructed"));
    ASSERT_NE(nullptr, plain);
    // The field is still 0 because creating an object only allocates it; the constructor run below
    // is what sets 42.
    EXPECT_EQ(0, ReadValueField<int32_t>(plain, "value"));
    // Starts as a pointer that is not null, namely the variable's own address, so the null check
    // afterwards proves that the call clears it and did not merely leave it alone.
    MonoObject* exception = reinterpret_cast<MonoObject*>(&exception);
    RunDefaultConstructor(plain, &exception);
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ(42, ReadValueField<int32_t>(plain, "value"));

    // No parameterless constructor of its own: the parent's does not run in its place.
    MonoObject* derived = CreateManagedObject(TestClass("DerivedWithoutDefaultConstructor"));
    exception = reinterpret_cast<MonoObject*>(&exception);
    RunDefaultConstructor(derived, &exception);
    EXPECT_EQ(nullptr, exception);
    // The field stays 0 and no exception is reported: a class without a parameterless constructor
    // of its own is left as allocated.
    EXPECT_EQ(0, ReadValueField<int32_t>(derived, "value"));

    MonoObject* throwing = CreateManagedObject(TestClass("ThrowingDefaultConstructor"));
    RunDefaultConstructor(throwing, &exception);
    ASSERT_NE(nullptr, exception);
    EXPECT_STREQ("InvalidOperationException", mono_class_get_name(mono_object_get_class(exception)));

    // The exception of the throwing constructor is still in the variable, so null afterwards shows
    // that it is cleared even when there is no object to work on.
    RunDefaultConstructor(nullptr, &exception);
    EXPECT_EQ(nullptr, exception);
}

TEST(ManagedBridgeConstructors, AThrowingConstructorIsLoggedAndTheObjectStillUsed)
{
    LogCapture log;
    LogListenerRecorder entries;
    InvokeDefaultConstructor(CreateManagedObject(TestClass("ThrowingDefaultConstructor")));
    EXPECT_EQ(1, entries.CountOfType(kLogTypeException));

    int native = 0;
    for (const char* className : {"NativePointerHolder", "ThrowingNativePointerHolder"})
    {
        // Cleared for each class, so the count below covers just this constructor: 0 exceptions
        // for the first class, 1 for the second.
        entries.Clear();
        const uint32_t handle = CreateObjectWithNativePointer(&native, TestClass(className));
        ASSERT_NE(0u, handle) << className;
        MonoObject* object = mono_gchandle_get_target(handle);
        ASSERT_NE(nullptr, object);
        // Holds for the throwing class too: the object that comes back after the exception carries
        // the pointer it was given.
        EXPECT_EQ(static_cast<void*>(&native), ReadValueField<void*>(object, "pointer")) << className;
        EXPECT_EQ(className == std::string("ThrowingNativePointerHolder") ? 1 : 0,
                  entries.CountOfType(kLogTypeException))
            << className;
        // The handle belongs to the caller and would keep the object alive until it is freed. For
        // a null class there is no object, and the handle returned is 0.
        mono_gchandle_free(handle);
    }
    EXPECT_EQ(0u, CreateObjectWithNativePointer(&native, nullptr));
}

// ---- Tracked references ----

namespace
{
// A weak handle to a new object that nothing else reaches: made on a thread of its own, so no
// stack or register of this thread still holds its address when the collector looks.
uint32_t WeakHandleToUnreachableObject(MonoClass* managedClass)
{
    uint32_t handle = 0;
    std::thread maker([&] {
        // A thread has to be attached to the runtime before it allocates managed objects, and is
        // detached before it ends. The join then makes sure that the handle is written and the
        // thread's stack is gone before the caller collects.
        MonoThread* thread = mono_thread_attach(mono_get_root_domain());
        handle = mono_gchandle_new_weakref(mono_object_new(mono_domain_get(), managedClass), 0);
        mono_thread_detach(thread);
    });
    maker.join();
    return handle;
}
} // namespace

TEST(ManagedBridgeTrackedReferences, TheSameObjectWhileItLivesAndANewOneAfterItWasCollected)
{
    MonoClass* recordClass = TestClass("TrackedRecord");
    ASSERT_NE(nullptr, recordClass);
    EXPECT_EQ(nullptr, GetOrCreateTrackedReferenceWrapper(nullptr, recordClass));

    uint32_t slot = 0;
    MonoObject* first = GetOrCreateTrackedReferenceWrapper(&slot, recordClass);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(0u, slot);
    // The wrapper keeps the address of the slot, not the handle in it, so the slot must stay where
    // it is for as long as the wrapper is used.
    EXPECT_EQ(static_cast<void*>(&slot), ReadValueField<void*>(first, "m_Ptr"));
    mono_gc_collect(mono_gc_max_generation());
    EXPECT_EQ(first, GetOrCreateTrackedReferenceWrapper(&slot, recordClass));

    // A slot whose object the collector reclaimed gets a new object and a new handle.
    mono_gchandle_free(slot);
    slot = WeakHandleToUnreachableObject(recordClass);
    // Copied because the next call for this slot writes a new handle into it.
    const uint32_t staleHandle = slot;
    mono_gc_collect(mono_gc_max_generation());
    // A precondition of the rest: if the object had survived, the call below would rightly return
    // it and no second wrapper would be made.
    ASSERT_EQ(nullptr, mono_gchandle_get_target(staleHandle)) << "the collector kept the object";
    MonoObject* second = GetOrCreateTrackedReferenceWrapper(&slot, recordClass);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(0u, slot);
    // The new handle is checked by the object it leads to, not by comparing its number with the
    // stale one.
    EXPECT_EQ(second, mono_gchandle_get_target(slot));
    EXPECT_EQ(static_cast<void*>(&slot), ReadValueField<void*>(second, "m_Ptr"));
    mono_gchandle_free(slot);
}

TEST(ManagedBridgeTrackedReferences, ReleasingTheControlIDListClearsItsPointerAndItsHandle)
{
    // Handle 0 stands for no list; releasing it changes nothing, so a release may come before a
    // list was ever made.
    uint32_t handle = 0;
    ReleaseManagedIDList(handle);
    EXPECT_EQ(0u, handle);

    int nativeList = 0;
    MonoObject* list = CreateManagedObject(TestClass("TrackedRecord"));
    SetTrackedReferencePointer(list, &nativeList);
    handle = mono_gchandle_new(list, 0);
    ReleaseManagedIDList(handle);
    EXPECT_EQ(0u, handle);
    // The object is read through the local pointer, because its handle is gone by now. The null
    // field means that managed code still holding the list no longer sees the address of
    // nativeList.
    EXPECT_EQ(nullptr, ReadValueField<void*>(list, "m_Ptr"));
}
