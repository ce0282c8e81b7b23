/*
 * Compares the engine's fixed offsets into managed objects with what the running Mono runtime
 * really does. One entry point makes sample objects through the runtime, reads them back with the
 * same inline accessors the engine uses and stops at the first difference. The other looks up the
 * wrapper class's two fields, checks their types and positions, and stores the offsets in the
 * global that the wrapper accessors read. Each failure is reported in text and returned as false,
 * so the caller decides whether to go on.
 */
#include "Runtime/Mono/ManagedObjectLayout.h"

#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

// The expected placement; CheckWrapperLayout confirms it from the runtime.
ManagedWrapperLayout gManagedWrapperLayout = {kManagedObjectHeaderSize, kManagedObjectHeaderSize + sizeof(void*)};

namespace
{
// Returns false in every case, so that a failing check can report and leave in one return
// statement.
bool ReportLayoutMismatch(const char* what)
{
    PrintToConsole("Managed object layout mismatch: %s\n", what);
    return false;
}

size_t AlignUp(size_t value, size_t alignment)
{
    // Rounds up by integer division, so the alignment must not be 0: for 20 and 8, 27 / 8 gives 3,
    // and 3 * 8 is 24.
    return (value + alignment - 1) / alignment * alignment;
}

// With 8-byte pointers the header takes 16 bytes, so "Qz" must have its length at 16, its
// characters from 20 on and a total size of 20 + 6 = 26.
bool CheckStringLayout()
{
    // Two distinct units, so a string read from the wrong offset can't pass by accident.
    MonoString* string = mono_string_new_wrapper("Qz");
    if (string == nullptr)
        return ReportLayoutMismatch("the runtime refused to create a string");
    if (GetManagedStringLength(string) != 2)
        return ReportLayoutMismatch("string length");
    const uint16_t* chars = GetManagedStringChars(string);
    if (chars[0] != 'Q' || chars[1] != 'z')
        return ReportLayoutMismatch("string characters");
    // The runtime sizes a string as its characters' offset plus the units and a terminator.
    if (mono_object_get_size(reinterpret_cast<MonoObject*>(string)) != kManagedStringCharsOffset + 2 * 3)
        return ReportLayoutMismatch("string size");
    return true;
}

bool CheckArrayLayout(MonoDomain* domain)
{
    MonoClass* int32Class = mono_get_int32_class();
    const uintptr_t count = 3;
    MonoArray* array = mono_array_new(domain, int32Class, count);
    if (array == nullptr)
        return ReportLayoutMismatch("the runtime refused to create an array");
    // A vector carries no bounds record; a pointer here would mean that this word is something
    // else and that the length and elements behind it are misplaced as well.
    if (ManagedObjectLayoutDetail::Read<void*>(array, kManagedArrayBoundsOffset) != nullptr)
        return ReportLayoutMismatch("array bounds of a one-dimensional array");
    if (GetManagedArrayLength(array) != count)
        return ReportLayoutMismatch("array length");
    // A vector's size is its elements' offset plus the elements.
    const int32_t elementSize = mono_class_array_element_size(int32Class);
    // Settled first because the size comparison below multiplies by it.
    if (elementSize != static_cast<int32_t>(sizeof(int32_t)))
        return ReportLayoutMismatch("array element size of System.Int32");
    // With 8-byte pointers the elements start at 32, so three ints make 32 + 12 = 44 bytes.
    if (mono_object_get_size(reinterpret_cast<MonoObject*>(array)) != kManagedArrayElementsOffset + count * elementSize)
        return ReportLayoutMismatch("array elements");
    return true;
}

bool CheckTypeAndBoxLayout(MonoDomain* domain)
{
    MonoClass* int32Class = mono_get_int32_class();
    MonoType* type = mono_class_get_type(int32Class);
    MonoReflectionType* typeObject = mono_type_get_object(domain, type);
    // The handle read from the object must be the very pointer the object was requested for.
    if (typeObject == nullptr || GetManagedTypeHandle(typeObject) != type)
        return ReportLayoutMismatch("System.Type's type handle");

    int32_t value = 0x5EED1234;
    MonoObject* boxed = mono_value_box(domain, int32Class, &value);
    if (boxed == nullptr || mono_object_unbox(boxed) != GetBoxedValueAddress(boxed))
        return ReportLayoutMismatch("boxed value");
    // The address test alone compares two computed pointers; this one proves that the value's
    // bytes are really there.
    if (ManagedObjectLayoutDetail::Read<int32_t>(boxed, kManagedBoxedValueOffset) != value)
        return ReportLayoutMismatch("boxed value contents");
    return true;
}
} // namespace

bool MeasureManagedObjectLayout()
{
    // Must come first, since the calls below go through the runtime's entry points.
    if (!AreMonoEntryPointsLoaded())
        return ReportLayoutMismatch("the scripting runtime is not loaded");
    MonoDomain* domain = mono_domain_get();
    if (domain == nullptr)
        return ReportLayoutMismatch("no domain");
    // The objects made here are referenced only from this stack, which the collector scans.
    return CheckStringLayout() && CheckArrayLayout(domain) && CheckTypeAndBoxLayout(domain);
}

bool CheckWrapperLayout(MonoClass* engineObjectClass)
{
    if (engineObjectClass == nullptr)
    {
        ErrorString("The engine's managed Object class is missing; managed wrappers can't be used");
        return false;
    }
    MonoClassField* instanceIDField = mono_class_get_field_from_name(engineObjectClass, "m_InstanceID");
    MonoClassField* cachedPointerField = mono_class_get_field_from_name(engineObjectClass, "m_CachedPtr");
    if (instanceIDField == nullptr || cachedPointerField == nullptr)
    {
        ErrorString("The engine's managed Object class lacks the fields m_InstanceID and m_CachedPtr");
        return false;
    }
    // The accessors read four bytes for the ID and a whole pointer for the address, so a field of
    // another type would be read or overwritten with the wrong width.
    if (mono_type_get_type(mono_field_get_type(instanceIDField)) != kMonoTypeI4 ||
        mono_type_get_type(mono_field_get_type(cachedPointerField)) != kMonoTypeI)
    {
        ErrorString("The engine's managed Object fields m_InstanceID and m_CachedPtr must be an int and an IntPtr");
        return false;
    }

    // Offsets the runtime reports count from the object's start, header included.
    const size_t instanceIDOffset = mono_field_get_offset(instanceIDField);
    const size_t cachedPointerOffset = mono_field_get_offset(cachedPointerField);
    // With 8-byte pointers the ID ends at 16 + 4 = 20, and the next pointer boundary is 24.
    const size_t expectedCachedPointerOffset = AlignUp(kManagedObjectHeaderSize + sizeof(int32_t), sizeof(void*));
    if (instanceIDOffset != kManagedObjectHeaderSize || cachedPointerOffset != expectedCachedPointerOffset)
    {
        ErrorString(FormatString("The engine's managed Object has m_InstanceID at %zu and m_CachedPtr at %zu; "
                                 "expected %zu and %zu",
                                 instanceIDOffset, cachedPointerOffset, kManagedObjectHeaderSize,
                                 expectedCachedPointerOffset));
        return false;
    }
    gManagedWrapperLayout.instanceIDOffset = instanceIDOffset;
    gManagedWrapperLayout.cachedPointerOffset = cachedPointerOffset;
    return true;
}
