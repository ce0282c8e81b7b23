// The binding frame against the real runtime, with the engine assembly loaded by a MonoManager:
// receivers and object arguments turned back into engine objects, arrays of engine objects for
// managed code, and shader property names from managed strings.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/MonoManagerTestSupport.h"

using namespace monomanagertest;

namespace
{
// Native half of the probe's internal call. UnwrapSelf answers a bad receiver by raising a managed
// exception instead of returning null, so the result is dereferenced unchecked, and the function
// has to be entered from managed code that can catch the exception.
int32_t UnwrapSelfInstanceID(MonoObject* target)
{
    return UnwrapSelf(target)->GetInstanceID();
}

class BindingFrameTest : public ::testing::Test
{
protected:
    BindingFrameTest() : m_Manager({kEngineAssembly, "", kTestAssembly})
    {
        // The fixture is built anew for each test, while an internal call registered with Mono
        // stays for the whole process, so the static flag limits the registration to the first
        // fixture.
        static bool s_Registered = false;
        if (!s_Registered)
        {
            mono_add_internal_call("QuarnBindingTests.UnwrapProbe::UnwrapSelfInstanceID",
                                   reinterpret_cast<const void*>(&UnwrapSelfInstanceID));
            s_Registered = true;
        }
    }

    // What script code sees when the receiver is unwrapped: "id:<instance ID>" or
    // "<exception class>:<message>".
    std::string UnwrapFromScript(MonoObject* wrapper)
    {
        MonoClass* probe = RequireClass(m_Manager->GetAssemblyImage(2), "QuarnBindingTests", "UnwrapProbe");
        // A reference argument goes into the array as the object pointer itself, so a null wrapper
        // reaches the script as a null receiver.
        void* arguments[] = {wrapper};
        MonoObject* result = nullptr;
        // The script catches what UnwrapSelf raises and returns it as text, so an exception
        // arriving here is a failure of the probe and not an expected answer.
        EXPECT_EQ(nullptr, InvokeStatic(probe, "Unwrap", 1, arguments, &result));
        return ToStdString(result);
    }

    ScopedMonoManager m_Manager;
};

// Copies the raw element pointers for immediate comparison. The vector's storage is native memory
// that the collector neither scans nor updates, so the result must not be kept across a
// collection.
std::vector<MonoObject*> Elements(MonoArray* array)
{
    std::vector<MonoObject*> elements;
    for (uintptr_t index = 0; index < GetManagedArrayLength(array); ++index)
        elements.push_back(GetManagedArrayData<MonoObject*>(array)[index]);
    return elements;
}

std::vector<std::string> s_InternedNames;

// Takes the place of the real interning service. It copies the text, so the caller's buffer may go
// away afterwards, and returns the new count: 1 for the first name, 2 for the second. A caller can
// thus recognise the ID as coming from here.
int RecordInternedName(const char* name)
{
    s_InternedNames.push_back(name);
    return static_cast<int>(s_InternedNames.size());
}
} // namespace

TEST_F(BindingFrameTest, TheReceiverIsTheLinkedObjectOrTheObjectItsInstanceIDNamesElseANullReference)
{
    Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
    ASSERT_NE(nullptr, gameObject);
    MonoObject* wrapper = GetManagedWrapper(gameObject);
    ASSERT_NE(nullptr, wrapper);
    const std::string expectedID = "id:" + std::to_string(gameObject->GetInstanceID());

    EXPECT_EQ(expectedID, UnwrapFromScript(wrapper));
    // Without the cached pointer the instance ID finds the object, and the pointer stays unset.
    SetWrapperCachedPointer(wrapper, nullptr);
    EXPECT_EQ(expectedID, UnwrapFromScript(wrapper));
    EXPECT_EQ(nullptr, GetWrapperCachedPointer(wrapper));
    // The link is put back so that the destroyed case below starts from an ordinary linked
    // wrapper.
    SetWrapperCachedPointer(wrapper, gameObject);

    // Null, never linked (instance ID 0) and destroyed receivers raise with an empty message.
    EXPECT_EQ("NullReferenceException:", UnwrapFromScript(nullptr));
    // Using the class of the valid wrapper leaves the missing link as the only difference between
    // the two receivers.
    MonoObject* unlinked = CreateManagedObject(mono_object_get_class(wrapper));
    EXPECT_EQ("NullReferenceException:", UnwrapFromScript(unlinked));
    DeleteObject(gameObject);
    // The managed wrapper outlives its engine object, so both routes, the cached pointer and the
    // instance ID, have to come up empty.
    EXPECT_EQ("NullReferenceException:", UnwrapFromScript(wrapper));
}

TEST_F(BindingFrameTest, AnOptionalArgumentOfAnotherClassOrDestroyedCountsAsNull)
{
    Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
    Object* transform = CreateObjectOfClass(ClassID::Transform);
    ASSERT_NE(nullptr, gameObject);
    ASSERT_NE(nullptr, transform);
    MonoObject* gameObjectWrapper = GetManagedWrapper(gameObject);
    MonoObject* transformWrapper = GetManagedWrapper(transform);

    struct Case
    {
        MonoObject* wrapper;
        int32_t classID;
        Object* expected;
    };
    // A class matches when it is the requested one or derives from it: a Transform passes as
    // Component and as Object, but not as GameObject. A mismatch gives null and raises nothing,
    // unlike a bad receiver.
    const Case cases[] = {
        {gameObjectWrapper, ClassID::GameObject, gameObject},
        {transformWrapper, ClassID::Component, transform},
        {transformWrapper, ClassID::Object, transform},
        {transformWrapper, ClassID::GameObject, nullptr},
        {gameObjectWrapper, ClassID::Transform, nullptr},
        {nullptr, ClassID::Object, nullptr},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(testCase.expected, ResolveOptionalArgument(testCase.wrapper, testCase.classID)) << testCase.classID;

    DeleteObject(transform);
    // The wrapper is asked for its own class, so only the destruction can explain the null.
    EXPECT_EQ(nullptr, ResolveOptionalArgument(transformWrapper, ClassID::Transform));
    DeleteObject(gameObject);
}

TEST_F(BindingFrameTest, AnArrayOfEngineObjectsHoldsTheirWrappersAndIsNeverNull)
{
    // With a count of 0 the source pointer is not needed, and the result is still a real array of
    // length 0.
    MonoArray* empty = CreateManagedObjectArray(nullptr, 0, ClassID::GameObject);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, GetManagedArrayLength(empty));

    Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
    ASSERT_NE(nullptr, gameObject);
    Object* objects[] = {gameObject, nullptr};
    MonoArray* array = CreateManagedObjectArray(objects, 2, ClassID::GameObject);
    ASSERT_NE(nullptr, array);
    EXPECT_STREQ("GameObject[]", mono_class_get_name(mono_object_get_class(reinterpret_cast<MonoObject*>(array))));
    // Compares identities, not contents: asking for the wrapper again must give the very object
    // stored in the array. A null engine object keeps its place as a null element.
    EXPECT_EQ((std::vector<MonoObject*>{GetManagedWrapper(gameObject), nullptr}), Elements(array));

    // From instance IDs: 0 and an ID nothing answers to give null elements.
    const int32_t instanceIDs[] = {gameObject->GetInstanceID(), 0, -999999};
    MonoArray* fromIDs = CreateManagedObjectArrayFromInstanceIDs(instanceIDs, 3, ClassID::Object);
    ASSERT_NE(nullptr, fromIDs);
    EXPECT_EQ((std::vector<MonoObject*>{GetManagedWrapper(gameObject), nullptr, nullptr}), Elements(fromIDs));
    DeleteObject(gameObject);
}

TEST_F(BindingFrameTest, ALargeArrayKeepsWrappersThatOnlyItReferencesAcrossCollections)
{
    // Beyond the collector's small-object size the array is not in the nursery: its elements must
    // be stored with the collector's knowledge, or a collection frees wrappers only it refers to.
    const size_t count = 3000;
    // With 8-byte references, 3000 elements take 24,000 bytes.
    std::vector<Object*> objects;
    for (size_t index = 0; index < count; ++index)
        objects.push_back(CreateObjectOfClass(ClassID::GameObject));
    MonoArray* array = CreateManagedObjectArray(objects.data(), count, ClassID::GameObject);
    ASSERT_NE(nullptr, array);
    // The 0 asks for an unpinned handle: it keeps the array alive but does not fix its address,
    // which is why the array is fetched again after the collection.
    const uint32_t arrayHandle = mono_gchandle_new(reinterpret_cast<MonoObject*>(array), 0);

    // Destroying the objects drops their handles: only the array keeps the wrappers alive. Weak
    // handles tell whether the collector still sees each wrapper, and where it is now.
    std::vector<uint32_t> weakHandles;
    for (size_t index = 0; index < count; ++index)
    {
        // The weak handle is taken while the object still exists, because after DeleteObject
        // nothing but the array is meant to hold the wrapper.
        weakHandles.push_back(mono_gchandle_new_weakref(GetManagedArrayData<MonoObject*>(array)[index], 0));
        DeleteObject(objects[index]);
    }
    array = nullptr;
    // Generation 0 collects the nursery alone. That is the case at risk, since young wrappers are
    // then found only through what the collector has recorded about the older array.
    mono_gc_collect(0);

    array = reinterpret_cast<MonoArray*>(mono_gchandle_get_target(arrayHandle));
    ASSERT_EQ(count, GetManagedArrayLength(array));
    for (size_t index = 0; index < count; ++index)
    {
        MonoObject* element = GetManagedArrayData<MonoObject*>(array)[index];
        ASSERT_NE(nullptr, mono_gchandle_get_target(weakHandles[index])) << "wrapper " << index << " was collected";
        // Surviving is not enough: if the collector moved the wrapper, the array's slot must have
        // been updated to the new address as well.
        ASSERT_EQ(mono_gchandle_get_target(weakHandles[index]), element) << index;
    }
    for (uint32_t handle : weakHandles)
        mono_gchandle_free(handle);
    mono_gchandle_free(arrayHandle);
}

TEST(ManagedStringToPropertyName, ShortAsciiAndOtherNamesInternTheSameText)
{
    ShaderPropertyServices& services = GetShaderPropertyServices();
    // The services are shared by the whole process, so the earlier function is kept and put back
    // at the end.
    int (*previous)(const char*) = services.internPropertyName;
    services.internPropertyName = RecordInternedName;
    s_InternedNames.clear();

    // With the terminating zero, 255 characters take 256 bytes and 256 take 257, so the two names
    // lie on either side of that size.
    const std::string ascii255(255, 'a');
    const std::string ascii256(256, 'b');
    struct Case
    {
        MonoString* name;
        std::string expected;
    };
    // The bytes c3 a4 are one character in UTF-8 and must come back as the same two bytes. A null
    // string is interned as empty text and is not rejected.
    const Case cases[] = {
        {mono_string_new_wrapper("_MainTex"), "_MainTex"},
        {mono_string_new_wrapper(ascii255.c_str()), ascii255},
        {mono_string_new_wrapper(ascii256.c_str()), ascii256},
        {mono_string_new_wrapper("_Farbe\xc3\xa4"), "_Farbe\xc3\xa4"},
        {mono_string_new_wrapper(""), ""},
        {nullptr, ""},
    };
    for (const Case& testCase : cases)
    {
        const int propertyID = ManagedStringToPropertyName(testCase.name);
        ASSERT_EQ(static_cast<int>(s_InternedNames.size()), propertyID);
        EXPECT_EQ(testCase.expected, s_InternedNames.back());
    }

    // Without an interning function the answer is -1, which the recorder cannot return because its
    // IDs start at 1.
    services.internPropertyName = nullptr;
    EXPECT_EQ(-1, ManagedStringToPropertyName(mono_string_new_wrapper("_Color")));
    services.internPropertyName = previous;
}
