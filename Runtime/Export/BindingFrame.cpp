/*
 * Carries objects and names across the managed boundary for the bindings. ResolveWrapper does the
 * lookup that both unwrapping calls rest on: UnwrapSelf raises when it finds nothing, while
 * ResolveOptionalArgument answers null. The two array makers share one allocation step and one
 * filling step and differ only in how they obtain each object. Property names are interned through
 * the shader services.
 */
#include "Runtime/Export/BindingFrame.h"

#include <cstring>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

const char kBaseClassModuleSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/BaseClass.cpp";

namespace
{
// A shader property name of up to this many units is converted into a stack buffer.
const int32_t kShortPropertyNameLength = 255;

MonoArray* NewObjectArray(size_t count, int32_t classIndex)
{
    MonoManager* manager = GetMonoManager();
    MonoClass* elementClass = nullptr;
    // The index is checked against the class table before the lookup; an index outside it ends in
    // the same error as a class without a managed counterpart.
    if (manager != nullptr && classIndex >= 0 &&
        static_cast<size_t>(classIndex) < manager->GetManagedClassByClassID().size())
        elementClass = manager->GetManagedClassForClassID(classIndex);
    if (elementClass == nullptr)
    {
        ErrorString("Can't create a managed array of engine objects: no managed class for class " +
                    std::to_string(classIndex));
        return nullptr;
    }
    return mono_array_new(mono_domain_get(), elementClass, count);
}

// Stores the wrapper of each object that `objectAt(i)` yields into the array. Every store goes
// through the collector's write barrier: making a wrapper can run a collection that moves the
// array out of the young generation, after which a plain store would go unseen.
template <typename ObjectAt>
void FillObjectArray(MonoArray* array, size_t count, ObjectAt objectAt)
{
    for (size_t index = 0; index < count; ++index)
    {
        MonoObject* wrapper = GetManagedWrapper(objectAt(index));
        // The slot address is worked out after the wrapper is made, as that step can move the
        // array. A null wrapper is skipped and its slot stays null.
        if (wrapper != nullptr)
            mono_gc_wbarrier_set_arrayref(array, &GetManagedArrayData<MonoObject*>(array)[index], wrapper);
    }
}
} // namespace

// Reads the stored ID only; it neither looks the object up nor loads it.
int32_t InstanceIDOfWrapper(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

// Tries the cheapest source first: the cached pointer, then the objects already known by ID, and
// only then a load.
Object* ResolveWrapper(MonoObject* wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    if (void* cached = GetWrapperCachedPointer(wrapper))
        return static_cast<Object*>(cached);
    const int32_t instanceID = GetWrapperInstanceID(wrapper);
    if (instanceID == 0)
        return nullptr;
    if (Object* object = FindObjectByInstanceID(instanceID))
        return object;
    return LoadObjectForInstanceID(instanceID);
}

Object* UnwrapSelf(MonoObject* wrapper)
{
    Object* object = ResolveWrapper(wrapper);
    // The raise does not come back, so callers may dereference the result without a test.
    if (object == nullptr)
        RaiseNullReferenceForObject(wrapper);
    return object;
}

// An object of the wrong class is answered like a missing one, which lets callers cast the result
// to the class they named.
Object* ResolveOptionalArgument(MonoObject* wrapper, int32_t classID)
{
    Object* object = ResolveWrapper(wrapper);
    if (object == nullptr || !object->InheritsFrom(classID))
        return nullptr;
    return object;
}

MonoArray* CreateManagedObjectArray(Object* const* objects, size_t count, int32_t classIndex)
{
    MonoArray* array = NewObjectArray(count, classIndex);
    if (array != nullptr)
        FillObjectArray(array, count, [objects](size_t index) { return objects[index]; });
    return array;
}

// Positions are kept: IDs {12, 0, 7} give three slots with the middle one null.
MonoArray* CreateManagedObjectArrayFromInstanceIDs(const int32_t* instanceIDs, size_t count, int32_t classIndex)
{
    MonoArray* array = NewObjectArray(count, classIndex);
    if (array == nullptr)
        return nullptr;
    FillObjectArray(array, count, [instanceIDs](size_t index) -> Object* {
        const int32_t instanceID = instanceIDs[index];
        if (instanceID == 0)
            return nullptr;
        Object* object = FindObjectByInstanceID(instanceID);
        return object != nullptr ? object : LoadObjectForInstanceID(instanceID);
    });
    return array;
}

int ManagedStringToPropertyName(MonoString* name)
{
    int (*intern)(const char*) = GetShaderPropertyServices().internPropertyName;
    if (intern == nullptr)
        return -1;
    if (name == nullptr)
        return intern("");

    const int32_t length = GetManagedStringLength(name);
    // Each ASCII unit becomes one byte, so 255 units and the terminator just fill the 256-byte
    // buffer.
    if (length <= kShortPropertyNameLength)
    {
        const uint16_t* units = GetManagedStringChars(name);
        char buffer[kShortPropertyNameLength + 1];
        bool ascii = true;
        // Stops at the first unit of 0x80 or above; the partly filled buffer is then dropped.
        for (int32_t index = 0; index < length && ascii; ++index)
        {
            ascii = units[index] < 0x80;
            buffer[index] = static_cast<char>(units[index]);
        }
        if (ascii)
        {
            buffer[length] = '\0';
            return intern(buffer);
        }
    }
    // Long or non-ASCII names land here. The converted text is heap memory owned by this function,
    // so it is freed only after interning.
    char* text = mono_string_to_utf8(name);
    const int propertyID = intern(text != nullptr ? text : "");
    g_free(text);
    return propertyID;
}
