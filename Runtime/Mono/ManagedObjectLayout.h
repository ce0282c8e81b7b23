#pragma once

// The managed object layouts the engine reads and writes directly, without a runtime call: the
// wrapper of an engine object, the tracked-reference object, strings, one-dimensional arrays,
// `System.Type` objects and boxed values. Every managed object starts with a header of two
// pointer-size words (vtable, synchronisation word); the fields the engine touches follow it.
//
// The layout is the 64-bit runtime's. It is checked against the running runtime once at start-up
// (`MeasureManagedObjectLayout`, right after the root domain exists) and the wrapper's field
// offsets are read from the runtime when the engine assembly loads (`CheckWrapperLayout`); the
// inline accessors below are only valid after both succeeded.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Mono/MonoTypes.h"

// vtable + synchronisation word.
constexpr size_t kManagedObjectHeaderSize = 2 * sizeof(void*);

// String: 32-bit length in UTF-16 units, then the UTF-16 units.
constexpr size_t kManagedStringLengthOffset = kManagedObjectHeaderSize;
constexpr size_t kManagedStringCharsOffset = kManagedStringLengthOffset + sizeof(int32_t);

// One-dimensional array: bounds pointer (null for a vector), pointer-size element count, then the
// elements.
constexpr size_t kManagedArrayBoundsOffset = kManagedObjectHeaderSize;
constexpr size_t kManagedArrayLengthOffset = kManagedArrayBoundsOffset + sizeof(void*);
constexpr size_t kManagedArrayElementsOffset = kManagedArrayLengthOffset + sizeof(uintptr_t);

// `System.Type`: the runtime type handle right after the header.
constexpr size_t kManagedTypeHandleOffset = kManagedObjectHeaderSize;

// Boxed value type: the value right after the header.
constexpr size_t kManagedBoxedValueOffset = kManagedObjectHeaderSize;

// Tracked-reference object (animation state, animation event, GUI control-ID list): the address
// of its native handle slot or native data in its first field, right after the header.
constexpr size_t kManagedTrackedReferenceOffset = kManagedObjectHeaderSize;

// The wrapper's two fields as the runtime placed them; set by `CheckWrapperLayout`.
struct ManagedWrapperLayout
{
    size_t instanceIDOffset;
    size_t cachedPointerOffset;
};
extern ManagedWrapperLayout gManagedWrapperLayout;

// Checks the string, array, `System.Type` and boxed-value layouts of the running runtime against
// the constants above by making a short string, a small array, a type object and a boxed value
// and reading their fields. False (and a console line naming the mismatch) when they differ: the
// engine must not touch managed objects then. Needs the root domain.
bool MeasureManagedObjectLayout();

// Reads the offsets of "m_InstanceID" and "m_CachedPtr" of the engine's managed `Object` class from
// the runtime. The instance ID must come first, right after the header, and the cached pointer
// right after it (at the next pointer-aligned offset); otherwise an error is logged and false
// returned, and the wrapper layout is left as it was.
bool CheckWrapperLayout(MonoClass* engineObjectClass);

namespace ManagedObjectLayoutDetail
{
inline char* Bytes(const void* object)
{
    return static_cast<char*>(const_cast<void*>(object));
}

template <typename T>
inline T Read(const void* object, size_t offset)
{
    T value;
    std::memcpy(&value, Bytes(object) + offset, sizeof(T));
    return value;
}

template <typename T>
inline void Write(void* object, size_t offset, T value)
{
    std::memcpy(Bytes(object) + offset, &value, sizeof(T));
}
} // namespace ManagedObjectLayoutDetail

// Wrapper of an engine object. The object must not be null.
inline int32_t GetWrapperInstanceID(MonoObject* wrapper)
{
    return ManagedObjectLayoutDetail::Read<int32_t>(wrapper, gManagedWrapperLayout.instanceIDOffset);
}
inline void SetWrapperInstanceID(MonoObject* wrapper, int32_t instanceID)
{
    ManagedObjectLayoutDetail::Write<int32_t>(wrapper, gManagedWrapperLayout.instanceIDOffset, instanceID);
}
inline void* GetWrapperCachedPointer(MonoObject* wrapper)
{
    return ManagedObjectLayoutDetail::Read<void*>(wrapper, gManagedWrapperLayout.cachedPointerOffset);
}
inline void SetWrapperCachedPointer(MonoObject* wrapper, void* pointer)
{
    ManagedObjectLayoutDetail::Write<void*>(wrapper, gManagedWrapperLayout.cachedPointerOffset, pointer);
}

// Tracked-reference object. The object must not be null.
inline void* GetTrackedReferencePointer(MonoObject* object)
{
    return ManagedObjectLayoutDetail::Read<void*>(object, kManagedTrackedReferenceOffset);
}
inline void SetTrackedReferencePointer(MonoObject* object, void* pointer)
{
    ManagedObjectLayoutDetail::Write<void*>(object, kManagedTrackedReferenceOffset, pointer);
}

// Strings. The string must not be null.
inline int32_t GetManagedStringLength(MonoString* string)
{
    return ManagedObjectLayoutDetail::Read<int32_t>(string, kManagedStringLengthOffset);
}
inline const uint16_t* GetManagedStringChars(MonoString* string)
{
    return reinterpret_cast<const uint16_t*>(ManagedObjectLayoutDetail::Bytes(string) + kManagedStringCharsOffset);
}

// Arrays. The element count; 0 for null.
inline uintptr_t GetManagedArrayLength(MonoArray* array)
{
    if (array == nullptr)
        return 0;
    return ManagedObjectLayoutDetail::Read<uintptr_t>(array, kManagedArrayLengthOffset);
}
// The address of element `index` of a one-dimensional array whose elements are `elementSize`
// bytes long (`mono_class_array_element_size`; pointer size for references). No range check.
inline void* GetManagedArrayElementAddress(MonoArray* array, size_t elementSize, size_t index)
{
    return ManagedObjectLayoutDetail::Bytes(array) + kManagedArrayElementsOffset + elementSize * index;
}
// The first element, typed, for arrays of plain values or references.
template <typename T>
inline T* GetManagedArrayData(MonoArray* array)
{
    return reinterpret_cast<T*>(ManagedObjectLayoutDetail::Bytes(array) + kManagedArrayElementsOffset);
}

// `System.Type` object → the runtime type handle. The object must not be null.
inline MonoType* GetManagedTypeHandle(MonoReflectionType* type)
{
    return ManagedObjectLayoutDetail::Read<MonoType*>(type, kManagedTypeHandleOffset);
}

// Boxed value type → the address of its value. The object must not be null.
inline void* GetBoxedValueAddress(MonoObject* boxed)
{
    return ManagedObjectLayoutDetail::Bytes(boxed) + kManagedBoxedValueOffset;
}
