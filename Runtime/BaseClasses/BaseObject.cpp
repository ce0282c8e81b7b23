/*
 * Holds the process-wide map from instance IDs to objects, its lock and the run-time ID counter,
 * and creates, finds and destroys objects through them. Creation runs a class's factory, then
 * gives the object an ID and, in most modes, a map entry; the destructor takes that entry out
 * again and releases the managed wrapper. Lookups that may load ask the map first and turn to the
 * persistent manager's hooks only for what is not in memory. The hook tables start out null, so
 * their members are tested before they are called.
 */
#include "Runtime/BaseClasses/BaseObject.h"

#include "Runtime/BaseClasses/InstanceIDLookupWindow.h"
#include "Runtime/BaseClasses/ObjectAllocator.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/StaticInitOrder.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
struct GlobalInstanceIDMap
{
    GlobalInstanceIDMap()
    {
        RecordStaticInit(kStaticInitInstanceIDMap);
        // Levels come and go: a table that shrank after a large one would be rebuilt, on fresh
        // memory, the next time one comes.
        map.SetKeepsItsSize(true);
    }
    InstanceIDMap map;
};

struct GlobalInstanceIDMapLock
{
    GlobalInstanceIDMapLock() { RecordStaticInit(kStaticInitInstanceIDMapLock); }
    Mutex mutex;
};

QUARN_STATIC_INIT(kStaticInitInstanceIDMap) GlobalInstanceIDMap s_InstanceIDMap;
QUARN_STATIC_INIT(kStaticInitInstanceIDMapLock) GlobalInstanceIDMapLock s_InstanceIDMapLock;

const int32_t kFirstRunTimeCounter = -10;
const int32_t kLoweredRunTimeCounter = -10000;
// The last run-time ID handed out; changed under the map lock.
int32_t s_RunTimeInstanceIDCounter = kFirstRunTimeCounter;

// Only stored and reported here: the deletion functions below do not consult it, so callers have
// to ask.
bool s_ForbidImmediateDestroy = false;

// Per thread, so only the thread that installed a window ever reads it.
thread_local const InstanceIDLookupWindow* t_LookupWindow = nullptr;

// Kept out of line: the map's path stays as short as it was, with one branch added.
__attribute__((noinline)) Object* FindThroughLookupWindow(int32_t instanceID)
{
    const InstanceIDLookupWindow& window = *t_LookupWindow;
    // FindObjectByInstanceID has already tested the window pointer for null. Whether the window
    // still matches the map has to be asked on each lookup, because the map may have changed since
    // the last one.
    if (!window.IsCurrent(s_InstanceIDMap.map))
    {
        // The map may now give another answer for some ID of the block: the window is done.
        t_LookupWindow = nullptr;
        return s_InstanceIDMap.map.Find(instanceID);
    }
    Object* object = nullptr;
    // The return value says whether the window can answer for this ID; the answer itself may be
    // null. An ID it cannot answer for goes to the map.
    if (window.Lookup(instanceID, object))
        return object;
    return s_InstanceIDMap.map.Find(instanceID);
}

// Constant-initialised: all null until the subsystems install theirs.
PersistentManagerHooks s_PersistentHooks = {nullptr, nullptr, nullptr, nullptr};
ScriptingObjectHooks s_ScriptingHooks = {nullptr, nullptr, nullptr, nullptr, nullptr};

void ForgetInPersistentManager(int32_t instanceID, ForgetObjectMode mode)
{
    if (s_PersistentHooks.forgetObject != nullptr)
        s_PersistentHooks.forgetObject(instanceID, mode);
}
} // namespace

// ---- Object ----

Object::Object(ObjectAllocator& allocator, ObjectCreationMode)
    : m_Allocator(&allocator), m_InstanceID(0), m_Flags(0), m_GCHandle(0), m_ScriptingObject(nullptr)
{
}

// The destructor changes the map without locking, so whoever destroys an object must hold the map
// lock, as DeleteObject does.
Object::~Object()
{
    // A loader may create an object under an ID that the map already gives to another object
    // (it enters it later, or never); destroying it must not take the other one's entry.
    if (m_InstanceID != 0)
        s_InstanceIDMap.map.EraseEntry(m_InstanceID, this);
    // Clears the wrapper's native pointer while the object still exists, so that managed code is
    // not left with an address about to be freed.
    SetCachedScriptingObject(nullptr);
    m_InstanceID = 0;
}

void Object::ResetAfterCopy()
{
    m_Flags &= ~static_cast<uint32_t>(kObjectHideFlagsMask);
}

void Object::SetHideFlags(int flags)
{
    // Replaces only bits 1 to 4 of the flag word. With the persistent bit set (0x1), flags 13
    // (0xD) become 0x1A after the shift, giving 0x1B; a value such as 0x1D loses its upper bit and
    // stores the same.
    m_Flags = (m_Flags & ~static_cast<uint32_t>(kObjectHideFlagsMask)) |
              ((static_cast<uint32_t>(flags) & 0xFu) << kObjectHideFlagsShift);
}

void Object::SetIsPersistent(bool persistent)
{
    if (persistent)
        m_Flags |= kObjectPersistentFlag;
    else
        m_Flags &= ~static_cast<uint32_t>(kObjectPersistentFlag);
}

void Object::SetTemporaryMark(uint32_t mark, bool value)
{
    // Without this mask a stray bit in the argument could change the persistent flag or the hide
    // flags, which share the word.
    mark &= kObjectTemporaryMarksMask;
    if (value)
        m_Flags |= mark;
    else
        m_Flags &= ~mark;
}

// ---- Managed wrapper link ----

void Object::SetCachedScriptingObject(ScriptingObject* wrapper)
{
    // Tested before the old link is touched, so a refused call leaves the object as it was.
    if (wrapper != nullptr && s_ScriptingHooks.newHandle == nullptr)
    {
        ErrorStringObject("A managed wrapper can't be linked before the scripting runtime is loaded", m_InstanceID);
        return;
    }

    // Linking over an existing link would leak its handle: the old link is released first. The
    // native pointer of a wrapper that is linked again stays, the runtime has just written it.
    if (m_GCHandle != 0)
    {
        // After WeakenScriptingObjectHandle the wrapper field is null while a handle is still
        // held; then only the handle is freed.
        if (m_ScriptingObject != nullptr && m_ScriptingObject != wrapper && s_ScriptingHooks.clearNativePointer != nullptr)
            s_ScriptingHooks.clearNativePointer(m_ScriptingObject);
        if (s_ScriptingHooks.freeHandle != nullptr)
            s_ScriptingHooks.freeHandle(m_GCHandle);
        m_GCHandle = 0;
        m_ScriptingObject = nullptr;
    }

    if (wrapper != nullptr)
    {
        m_GCHandle = s_ScriptingHooks.newHandle(wrapper, true);
        m_ScriptingObject = wrapper;
    }
}

void Object::WeakenScriptingObjectHandle()
{
    // Without all the hooks needed for the exchange, the strong handle simply stays.
    if (m_GCHandle == 0 || s_ScriptingHooks.getHandleTarget == nullptr || s_ScriptingHooks.newWeakHandle == nullptr)
        return;
    ScriptingObject* target = s_ScriptingHooks.getHandleTarget(m_GCHandle);
    // The weak handle is made while the strong one still holds the wrapper; in the other order the
    // runtime could collect it in between.
    const uint32_t weakHandle = target != nullptr ? s_ScriptingHooks.newWeakHandle(target, true) : 0;
    SetCachedScriptingObject(nullptr);
    // Stored directly, because SetCachedScriptingObject would make a strong handle. The wrapper
    // field stays null, so GetCachedScriptingObject gives nothing until the link is restored.
    m_GCHandle = weakHandle;
}

bool Object::RestoreScriptingObjectHandle()
{
    if (m_GCHandle == 0 || s_ScriptingHooks.getHandleTarget == nullptr || s_ScriptingHooks.freeHandle == nullptr)
        return false;
    // The target has to be read before its handle is freed. Zeroing the field afterwards keeps
    // SetCachedScriptingObject from freeing the same handle a second time.
    ScriptingObject* target = s_ScriptingHooks.getHandleTarget(m_GCHandle);
    s_ScriptingHooks.freeHandle(m_GCHandle);
    m_GCHandle = 0;
    m_ScriptingObject = nullptr;
    if (target == nullptr)
        return false;
    SetCachedScriptingObject(target);
    return true;
}

void SetScriptingObjectHooks(const ScriptingObjectHooks* hooks)
{
    // The table is copied, so the caller's structure need not outlive the call.
    s_ScriptingHooks = hooks != nullptr ? *hooks : ScriptingObjectHooks{nullptr, nullptr, nullptr, nullptr, nullptr};
}

// ---- Instance IDs ----

InstanceIDMap& GetInstanceIDMap()
{
    return s_InstanceIDMap.map;
}

void LockInstanceIDMap()
{
    s_InstanceIDMapLock.mutex.Lock();
}

void UnlockInstanceIDMap()
{
    s_InstanceIDMapLock.mutex.Unlock();
}

void Object::AssignNewInstanceID(Object* object)
{
    LockInstanceIDMap();
    AssignNewInstanceIDNoLock(object);
    UnlockInstanceIDMap();
}

void Object::AssignNewInstanceIDNoLock(Object* object)
{
    if (object == nullptr)
        return;
    // Counts down before use: from -10 the first ID is -12, then -14. Run-time IDs are thus
    // negative and even, and LoadObjectForInstanceID, which refuses anything not positive, does
    // not look for them in a file.
    s_RunTimeInstanceIDCounter -= 2;
    object->m_InstanceID = s_RunTimeInstanceIDCounter;
    // The class ID comes from a virtual call, so the object must be fully constructed; inside
    // Object's constructor it would still answer as plain Object. That is why IDs are given after
    // the factory returns.
    s_InstanceIDMap.map.Insert(object->m_InstanceID, object, object->GetClassIDOfInstance());
}

bool Object::InsertIntoInstanceIDMap(Object* object)
{
    LockInstanceIDMap();
    const bool inserted = InsertIntoInstanceIDMapNoLock(object);
    UnlockInstanceIDMap();
    return inserted;
}

bool Object::InsertIntoInstanceIDMapNoLock(Object* object)
{
    if (object == nullptr || object->m_InstanceID == 0)
        return false;
    return s_InstanceIDMap.map.Insert(object->m_InstanceID, object, object->GetClassIDOfInstance());
}

void LowerRunTimeInstanceIDCounter()
{
    LockInstanceIDMap();
    // The counter may only move down, since raising it would hand out used IDs again. From -40 it
    // drops to -10000, while -10500 stays as it is.
    if (s_RunTimeInstanceIDCounter > kLoweredRunTimeCounter)
        s_RunTimeInstanceIDCounter = kLoweredRunTimeCounter;
    UnlockInstanceIDMap();
}

void ResetRunTimeInstanceIDCounterForTests()
{
    LockInstanceIDMap();
    // Numbering starts over, so an object left in the map from before may hold an ID that is
    // handed out again.
    s_RunTimeInstanceIDCounter = kFirstRunTimeCounter;
    UnlockInstanceIDMap();
}

// ---- Creation and deletion ----

Object* ProduceNothing(ObjectAllocator&, ObjectCreationMode)
{
    return nullptr;
}

void* AllocateObjectMemory(ObjectAllocator& allocator, size_t size)
{
    return allocator.Allocate(size);
}

Object* CreateObjectOfClass(int32_t classID, int32_t instanceID, ObjectAllocator* allocator, ObjectCreationMode mode)
{
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    if (rtti == nullptr)
        return nullptr;
    if (rtti->factory == nullptr)
    {
        // A registered concrete class without factory is one whose subsystem this build lacks.
        if (!rtti->isAbstract)
        {
            ErrorString(FormatString(
                "Can't create an object of class %s (class ID %d): the class is not available in this build",
                rtti->name, classID));
        }
        return nullptr;
    }

    // An abstract class gets this far too: its factory produces nothing, and the caller receives
    // null without an error message.
    Object* object = rtti->factory(allocator != nullptr ? *allocator : GetDefaultObjectAllocator(), mode);
    if (object == nullptr)
        return nullptr;

    // A given ID is set in every mode but entered into the map only in the two default ones. With
    // ID 0 the object is entered in every mode, and kCreateObjectFromNonMainThread takes the lock
    // for it like the default mode.
    if (instanceID != 0)
    {
        object->SetInstanceID(instanceID);
        if (mode == kCreateObjectDefault)
            Object::InsertIntoInstanceIDMap(object);
        else if (mode == kCreateObjectDefaultNoLock)
            Object::InsertIntoInstanceIDMapNoLock(object);
    }
    else if (mode == kCreateObjectDefaultNoLock)
        Object::AssignNewInstanceIDNoLock(object);
    else
        Object::AssignNewInstanceID(object);
    return object;
}

void DeleteObjectWhileLocked(Object* object)
{
    if (object == nullptr)
        return;
    // Fetched first because the allocator pointer is a field of the object and can't be read once
    // the destructor has run.
    ObjectAllocator& allocator = object->GetMemoryAllocator();
    object->~Object();
    allocator.Free(object);
}

void DeleteObject(Object* object)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
        ForgetInPersistentManager(object->GetInstanceID(), kForgetObjectDestroyed);
    LockInstanceIDMap();
    DeleteObjectWhileLocked(object);
    UnlockInstanceIDMap();
}

void UnloadObjectByInstanceID(int32_t instanceID)
{
    if (instanceID == 0)
        return;
    // Done even when the object is not in memory, since the persistent manager is told by ID
    // alone.
    ForgetInPersistentManager(instanceID, kForgetObjectUnloaded);
    LockInstanceIDMap();
    // One that some caller is still inside goes when that caller is done, as destroyed ones do.
    Object* object = s_InstanceIDMap.map.Find(instanceID);
    if (object != nullptr && !DeferDeletionWhileInUse(*object))
        DeleteObjectWhileLocked(object);
    UnlockInstanceIDMap();
}

void SetForbidImmediateDestroy(bool forbid)
{
    s_ForbidImmediateDestroy = forbid;
}

bool IsImmediateDestroyForbidden()
{
    return s_ForbidImmediateDestroy;
}

// ---- Lookups ----

Object* FindObjectByInstanceID(int32_t instanceID)
{
    if (__builtin_expect(t_LookupWindow != nullptr, 0))
        return FindThroughLookupWindow(instanceID);
    return s_InstanceIDMap.map.Find(instanceID);
}

const InstanceIDLookupWindow* GetCurrentInstanceIDLookupWindow()
{
    return t_LookupWindow;
}

void SetCurrentInstanceIDLookupWindow(const InstanceIDLookupWindow* window)
{
    t_LookupWindow = window;
}

Object* InstanceIDToObjectLocked(int32_t instanceID)
{
    // The lock covers the search only. It does not keep the object alive after the return; the
    // caller must know that nothing destroys it meanwhile.
    LockInstanceIDMap();
    Object* object = s_InstanceIDMap.map.Find(instanceID);
    UnlockInstanceIDMap();
    return object;
}

bool IsObjectAvailable(int32_t instanceID)
{
    if (instanceID == 0)
        return false;
    if (s_InstanceIDMap.map.Find(instanceID) != nullptr)
        return true;
    return s_PersistentHooks.isObjectAvailable != nullptr && s_PersistentHooks.isObjectAvailable(instanceID);
}

Object* LoadObjectForInstanceID(int32_t instanceID)
{
    // Run-time objects have negative IDs and no file to be read from.
    if (instanceID <= 0 || s_PersistentHooks.readObject == nullptr)
        return nullptr;
    return s_PersistentHooks.readObject(instanceID);
}

Object* FindOrLoadObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = FindObjectByInstanceID(instanceID);
    return object != nullptr ? object : LoadObjectForInstanceID(instanceID);
}

Object* InstanceIDToObjectThreadSafe(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // The main thread reads the map without the lock and loads through readObject. Other threads
    // search under the lock, which is released again before readObjectThreaded runs; that hook is
    // handed negative IDs as well.
    if (CurrentThreadIsMainThread())
    {
        Object* object = s_InstanceIDMap.map.Find(instanceID);
        if (object != nullptr)
            return object;
        return LoadObjectForInstanceID(instanceID);
    }
    Object* object = InstanceIDToObjectLocked(instanceID);
    if (object != nullptr)
        return object;
    return s_PersistentHooks.readObjectThreaded != nullptr ? s_PersistentHooks.readObjectThreaded(instanceID) : nullptr;
}

void ClearLoadedInstanceIDs(int32_t* instanceIDs, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // What remains is the list of IDs still to be loaded, each at its old index: {5, 0, 7}
        // with only 5 in memory becomes {0, 0, 7}.
        if (instanceIDs[i] != 0 && s_InstanceIDMap.map.Find(instanceIDs[i]) != nullptr)
            instanceIDs[i] = 0;
    }
}

void SetPersistentManagerHooks(const PersistentManagerHooks* hooks)
{
    s_PersistentHooks = hooks != nullptr ? *hooks : PersistentManagerHooks{nullptr, nullptr, nullptr, nullptr};
}

void Object::TransferSafeBinaryRead(SafeBinaryRead& transfer)
{
    // GetClassName gives the name of the object's actual class, so a derived class without fields
    // of its own still gets a root of its own type.
    TransferObjectSafeBinaryReadRoot(*this, GetClassName(), transfer);
}

void Object::TransferTypeTreeBuild(TypeTreeBuildTransfer& transfer)
{
    TransferObjectTypeTreeRoot(*this, GetClassName(), transfer);
}
