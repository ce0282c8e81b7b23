/*
 * Carries objects, strings and arrays across the border between the engine and the scripting
 * runtime. An engine object's wrapper is looked up in its cached link first, otherwise allocated
 * from a vtable chosen by class ID and linked under the instance-ID map lock, which settles races
 * between threads. Records that are no engine objects get a similar managed object through a GC
 * handle stored in the record itself. The handle functions are also offered as a table of hooks,
 * so the object model can manage its link without calling the runtime directly.
 */
#include "Runtime/Mono/ManagedBridge.h"

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Longer strings, or any non-ASCII unit, go through the runtime's converter.
const int32_t kFastStringConversionLimit = 256;

// Holds the instance-ID map lock for a scope; the lock is re-entrant.
class InstanceIDMapLock
{
public:
    InstanceIDMapLock() { LockInstanceIDMap(); }
    ~InstanceIDMapLock() { Unlock(); }
    void Unlock()
    {
        // The flag lets a scope unlock early and still run the destructor, which then does nothing
        // instead of releasing the lock twice.
        if (m_Locked)
            UnlockInstanceIDMap();
        m_Locked = false;
    }
    InstanceIDMapLock(const InstanceIDMapLock&) = delete;
    InstanceIDMapLock& operator=(const InstanceIDMapLock&) = delete;

private:
    bool m_Locked = true;
};

MonoVTable* FindWrapperVTable(int32_t classID)
{
    MonoVTable* const* vtables = GetPublishedManagedVTableByClassID();
    // The ID indexes a plain array, so negative and too large values are turned away here. A null
    // entry inside the range means the same to the caller: no wrapper for this class.
    if (vtables == nullptr || classID < 0 || classID >= GetPublishedClassIDMapSize())
        return nullptr;
    return vtables[classID];
}

bool IsReferenceElementClass(MonoClass* elementClass)
{
    return !mono_class_is_valuetype(elementClass);
}

uint32_t NewHandle(ScriptingObject* wrapper, bool pinned)
{
    return mono_gchandle_new(ToManagedObject(wrapper), pinned ? 1 : 0);
}

uint32_t NewWeakHandle(ScriptingObject* wrapper, bool trackResurrection)
{
    return mono_gchandle_new_weakref(ToManagedObject(wrapper), trackResurrection ? 1 : 0);
}

ScriptingObject* GetHandleTarget(uint32_t handle)
{
    return ToScriptingObject(mono_gchandle_get_target(handle));
}

void FreeHandle(uint32_t handle)
{
    mono_gchandle_free(handle);
}

void ClearNativePointer(ScriptingObject* wrapper)
{
    if (wrapper != nullptr)
        SetWrapperCachedPointer(ToManagedObject(wrapper), nullptr);
}

const ScriptingObjectHooks kManagedScriptingObjectHooks = {NewHandle, NewWeakHandle, GetHandleTarget, FreeHandle,
                                                           ClearNativePointer};
} // namespace

// ---- Wrappers ----

MonoObject* GetManagedWrapper(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (ScriptingObject* wrapper = object->GetCachedScriptingObject())
        return ToManagedObject(wrapper);

    // Reached only when nothing is linked yet, so a behaviour whose own instance is already linked
    // was answered above.
    const int32_t classID = object->GetClassIDOfInstance();
    if (classID == ClassID::MonoBehaviour)
        return nullptr;
    MonoVTable* vtable = FindWrapperVTable(classID);
    if (vtable == nullptr)
        return nullptr;

    // No managed constructor runs: the wrapper's state is the two fields the link writes.
    MonoObject* wrapper = mono_object_new_alloc_specific(vtable);
    if (wrapper == nullptr)
        return nullptr;
    // The link's result is returned, not the local allocation: if another thread linked first, its
    // wrapper is the one to use.
    return LinkManagedWrapper(wrapper, object);
}

MonoObject* LinkManagedWrapper(MonoObject* wrapper, Object* object)
{
    if (wrapper == nullptr || object == nullptr)
        return nullptr;
    // The check and the store below must happen in one locked stretch; otherwise two threads could
    // both see no wrapper and each link its own.
    InstanceIDMapLock lock;
    if (ScriptingObject* linked = object->GetCachedScriptingObject())
        return ToManagedObject(linked);
    // Both fields are filled before the object publishes the wrapper, so no thread gets it from
    // the cached link half set up.
    SetWrapperInstanceID(wrapper, object->GetInstanceID());
    SetWrapperCachedPointer(wrapper, object);
    object->SetCachedScriptingObject(ToScriptingObject(wrapper));
    return wrapper;
}

MonoObject* InstanceIDToManagedWrapper(int32_t instanceID, bool onLoadingThread)
{
    if (instanceID == 0)
        return nullptr;

    if (onLoadingThread)
    {
        // Held across the lookup and the linking; LinkManagedWrapper takes the same lock again,
        // which works because it is re-entrant.
        InstanceIDMapLock lock;
        if (Object* object = FindObjectByInstanceID(instanceID))
            return GetManagedWrapper(object);
        // Reading takes the persistent manager's locks, which rank before the map's.
        lock.Unlock();
        PersistentManager* persistentManager = GetPersistentManager();
        Object* loaded = persistentManager != nullptr ? persistentManager->ReadObjectThreaded(instanceID) : nullptr;
        // An object that could not be read arrives as null and gives a null wrapper.
        return GetManagedWrapper(loaded);
    }

    Object* object = FindObjectByInstanceID(instanceID);
    if (object == nullptr)
        object = LoadObjectForInstanceID(instanceID);
    return GetManagedWrapper(object);
}

MonoObject* GetOrCreateTrackedReferenceWrapper(uint32_t* handleSlot, MonoClass* managedClass)
{
    if (handleSlot == nullptr || managedClass == nullptr)
        return nullptr;
    // A handle whose target is gone is freed before the slot is reused, so replacing the object
    // doesn't leak a handle.
    if (*handleSlot != 0)
    {
        if (MonoObject* target = mono_gchandle_get_target(*handleSlot))
            return target;
        mono_gchandle_free(*handleSlot);
        *handleSlot = 0;
    }

    MonoObject* object = mono_object_new(mono_domain_get(), managedClass);
    if (object == nullptr)
        return nullptr;
    *handleSlot = mono_gchandle_new(object, 1);
    // The object stores the slot's address, not the handle's value. The record must therefore keep
    // the slot in place until ReleaseTrackedReferenceWrapper clears the pointer.
    SetTrackedReferencePointer(object, handleSlot);
    return object;
}

void ReleaseTrackedReferenceWrapper(uint32_t& handle)
{
    // The entry points are function pointers and are tested here because a record may die after
    // the runtime; the handle is then left as it is.
    if (handle == 0 || mono_gchandle_get_target == nullptr || mono_gchandle_free == nullptr)
        return;
    // The target is reachable only through the handle here, so its pointer is cleared before the
    // handle is freed.
    if (MonoObject* target = mono_gchandle_get_target(handle))
        SetTrackedReferencePointer(target, nullptr);
    mono_gchandle_free(handle);
    handle = 0;
}

void ReleaseManagedIDList(uint32_t& handle)
{
    ReleaseTrackedReferenceWrapper(handle);
}

// ---- Objects and constructors ----

MonoObject* CreateManagedObject(MonoClass* managedClass)
{
    if (managedClass == nullptr)
        return nullptr;
    return mono_object_new(mono_domain_get(), managedClass);
}

uint32_t CreateObjectWithNativePointer(void* nativePointer, MonoClass* managedClass)
{
    MonoObject* object = CreateManagedObject(managedClass);
    if (object == nullptr)
        return 0;
    if (MonoMethod* constructor = mono_class_get_method_from_name(managedClass, ".ctor", 1))
    {
        // The runtime takes a value-type argument by address, hence the address of the pointer
        // variable and not the pointer itself.
        void* arguments[1] = {&nativePointer};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(constructor, object, arguments, &exception);
        if (exception != nullptr)
            LogManagedException(exception, 0, "");
    }
    return mono_gchandle_new(object, 0);
}

void RunDefaultConstructor(MonoObject* object, MonoObject** exception)
{
    *exception = nullptr;
    if (object == nullptr)
        return;
    MonoClass* managedClass = mono_object_get_class(object);
    void* iterator = nullptr;
    // The iterator has to start as null, and the runtime advances it on each call until it returns
    // null at the end of the class's methods.
    while (MonoMethod* method = mono_class_get_methods(managedClass, &iterator))
    {
        // The exact comparison also skips a static constructor, whose name is ".cctor".
        if (std::strcmp(mono_method_get_name(method), ".ctor") != 0)
            continue;
        if (mono_signature_get_param_count(mono_method_signature(method)) != 0)
            continue;
        mono_runtime_invoke(method, object, nullptr, exception);
        return;
    }
}

void InvokeDefaultConstructor(MonoObject* object)
{
    MonoObject* exception = nullptr;
    RunDefaultConstructor(object, &exception);
    if (exception != nullptr)
        LogManagedException(exception, 0, "");
}

void SetManagedField(MonoObject* object, const char* name, void* value)
{
    if (MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name))
        mono_field_set_value(object, field, value);
}

// ---- Strings ----

std::string ManagedStringToStdString(MonoString* string)
{
    if (string == nullptr)
        return std::string();

    const int32_t length = GetManagedStringLength(string);
    // A string of 256 units just fills the buffer, which needs no terminator because the length is
    // passed along. One of 257 units goes to the converter.
    if (length <= kFastStringConversionLimit)
    {
        const uint16_t* units = GetManagedStringChars(string);
        char ascii[kFastStringConversionLimit];
        int32_t i = 0;
        for (; i < length && units[i] < 0x80; ++i)
            ascii[i] = static_cast<char>(units[i]);
        // Stopping early means a unit of 0x80 or above: for "aé" the loop ends at i = 1 with
        // length 2, and the whole string is converted again below.
        if (i == length)
            return std::string(ascii, static_cast<size_t>(length));
    }

    char* utf8 = mono_string_to_utf8(string);
    if (utf8 == nullptr)
        return std::string();
    std::string result(utf8);
    // The runtime allocated this buffer, so it goes back through the runtime's g_free and not
    // through free or delete.
    g_free(utf8);
    return result;
}

MonoString* CreateManagedStringFromCString(const char* text)
{
    MonoString* string = text != nullptr ? mono_string_new_wrapper(text) : nullptr;
    if (string == nullptr)
        string = mono_string_new_wrapper("");
    return string;
}

MonoString* CreateManagedStringFromStdString(const std::string& text)
{
    return CreateManagedStringFromCString(text.c_str());
}

MonoString* CreateManagedStringFromBuffer(const char* bytes, size_t length)
{
    if (bytes == nullptr)
        return CreateManagedStringFromCString("");
    // The input need not be terminated, so it is copied to add a zero byte. Five bytes "ab", zero,
    // "cd" give the string "ab", as reading stops at the first zero.
    std::vector<char> terminated(bytes, bytes + length);
    terminated.push_back('\0');
    return CreateManagedStringFromCString(terminated.data());
}

// ---- Arrays and small conversions ----

MonoArray* CreateManagedArrayFromBuffer(const void* data, size_t count, MonoClass* elementClass)
{
    if (elementClass == nullptr)
    {
        ErrorString("Can't create a managed array without an element class");
        return nullptr;
    }
    if (IsReferenceElementClass(elementClass))
    {
        ErrorString(std::string("Can't copy a buffer into a managed array of references (") +
                    mono_class_get_name(elementClass) + ")");
        return nullptr;
    }
    // A null source makes the count meaningless, so it becomes 0 and the copy below is skipped.
    const size_t elementCount = data != nullptr ? count : 0;
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, elementCount);
    if (array == nullptr)
        return nullptr;
    // The size is the element's stride inside an array: three elements of 12 bytes copy 36 bytes.
    // The source must be packed with the same stride.
    const size_t elementSize = static_cast<size_t>(mono_class_array_element_size(elementClass));
    if (elementCount != 0)
        std::memcpy(GetManagedArrayElementAddress(array, elementSize, 0), data, elementCount * elementSize);
    return array;
}

namespace
{
// Shared by both ranks; `lengths` must hold one entry per dimension. The null lower bounds passed
// to the runtime make every dimension start at index 0.
MonoArray* CreateManagedArrayOfRank(MonoClass* elementClass, uint32_t rank, uintptr_t* lengths)
{
    if (elementClass == nullptr)
        return nullptr;
    MonoClass* arrayClass = mono_array_class_get(elementClass, rank);
    if (arrayClass == nullptr)
        return nullptr;
    return mono_array_new_full(mono_domain_get(), arrayClass, lengths, nullptr);
}
} // namespace

MonoArray* CreateManagedArray2D(MonoClass* elementClass, uintptr_t length0, uintptr_t length1)
{
    uintptr_t lengths[2] = {length0, length1};
    return CreateManagedArrayOfRank(elementClass, 2, lengths);
}

MonoArray* CreateManagedArray3D(MonoClass* elementClass, uintptr_t length0, uintptr_t length1, uintptr_t length2)
{
    uintptr_t lengths[3] = {length0, length1, length2};
    return CreateManagedArrayOfRank(elementClass, 3, lengths);
}

bool ManagedObjectToBool(MonoObject* object)
{
    if (object == nullptr)
        return false;
    MonoClass* objectClass = mono_object_get_class(object);
    // The type is checked before the value is read, so a boxed integer 1 gives false and its bytes
    // are not taken for a boolean.
    if (mono_type_get_type(mono_class_get_type(objectClass)) != kMonoTypeBoolean)
        return false;
    return *static_cast<const uint8_t*>(GetBoxedValueAddress(object)) != 0;
}

MonoClass* GetClassFromManagedType(MonoReflectionType* type)
{
    if (type == nullptr)
        return nullptr;
    return mono_class_from_mono_type(GetManagedTypeHandle(type));
}

// ---- The object model's link to the runtime ----

const ScriptingObjectHooks& GetManagedScriptingObjectHooks()
{
    // The table is a constant with static storage, so the reference stays valid for as long as the
    // program runs.
    return kManagedScriptingObjectHooks;
}
