#pragma once

// Object, the root of every engine class, and the class registry.
//
// Engine classes are identified by the registry, not by the language's type information: each
// has a fixed class ID (ClassIDs.h), a name, a base, a factory and an abstract flag. Objects are
// created only through the factories (CreateObjectOfClass), named by a process-wide unique
// instance ID, owned by the instance-ID map and destroyed through it (DeleteObject). Classes
// derive from Object singly, so an Object pointer is also the address of the whole object.
//
// Threads: registration, BuildClassRegistry and the class initialisers run on the main thread;
// afterwards the registry is read-only and any thread may query it. Every change of the
// instance-ID map happens under its lock (LockInstanceIDMap).

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"

class InstanceIDLookupWindow;
class Object;
class ObjectAllocator;
// The managed wrapper of an object; only the scripting runtime sees inside it.
struct ScriptingObject;

// The serialization visitors; each class's transfer routine runs under every one of them.
class RemapReferencesTransfer;
class BinaryReadTransfer;
class SwappedBinaryReadTransfer;
class BinaryWriteTransfer;
class SafeBinaryRead;
class TypeTreeBuildTransfer;

// Passed to CreateObjectOfClass, every factory and every constructor.
enum ObjectCreationMode
{
    // Main thread: the map is locked for the registration.
    kCreateObjectDefault = 0,
    // A loader that registers the object itself later: an object created with a given ID is
    // not entered into the map.
    kCreateObjectFromNonMainThread = 1,
    // The caller already holds the map's lock.
    kCreateObjectDefaultNoLock = 2,
};

// The mode of AwakeAfterLoad: why the object is being woken.
enum AwakeFromLoadMode
{
    kAwakeAddedToInactiveGameObject = 0,
    kAwakeLoadedOnMainThread = 1,
    kAwakeLoadedOnLoadingThreadAndIntegrated = 3,
    kAwakeCreatedAtRunTime = 4,
    kAwakeActivation = 8,
};

// Modes of the persistent manager's ForgetObject.
enum ForgetObjectMode
{
    kForgetObjectUnloaded = 0,
    kForgetObjectDestroyed = 1,
};

typedef Object* (*ObjectFactory)(ObjectAllocator& allocator, ObjectCreationMode mode);
typedef void (*RegisterClassFunction)();
typedef void (*InitializeClassFunction)();
typedef void (*CleanupClassFunction)();

// The registry record of one class. It lives in the registry until process exit, so pointers
// to it stay valid.
struct ClassRTTI
{
    const ClassRTTI* base;   // null for Object
    ObjectFactory factory;   // null for Object; abstract classes have one that produces nothing
    int32_t classID;
    const char* name;
    int32_t size;            // bytes of one instance
    bool isAbstract;
};

// Flag word of Object.
enum ObjectFlagBits : uint32_t
{
    kObjectPersistentFlag = 1u << 0,    // belongs to a serialized file (set by the persistent manager)
    kObjectHideFlagsShift = 1,
    kObjectHideFlagsMask = 0xFu << 1,   // the 4-bit hide-flags value
    kObjectTemporaryMarksMask = 0xFFu << 5, // marks of the collector of unused assets
};

// The hide flag that also keeps an object through level teardown and makes it a root of the
// collector of unused assets.
const int kHideFlagKeepOnLevelChange = 4;
// Hidden in the hierarchy, never saved and not editable: the flags of the engine's own run-time
// helpers, such as the materials of image effects, halos and flares.
const int kHideAndDontSaveFlags = 13;

class Object
{
public:
    static constexpr int32_t kClassID = ClassID::Object;
    static const char* GetClassNameStatic() { return "Object"; }
    // Registers Object's own record (no base, no factory, abstract).
    static void RegisterClass();

    Object(ObjectAllocator& allocator, ObjectCreationMode mode);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Leaves the map (only while the map entry names this object) and drops the managed wrapper.
    // Called by DeleteObject and its variants only.
    virtual ~Object();
    virtual void AwakeAfterLoad(int mode) {}
    virtual void AwakeOnLoadingThread() {}
    virtual void CheckConsistency() {}
    virtual void ResetToDefaults() {}
    virtual void ResetFromOwner() {}
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* name) {}
    // Clears the hide flags.
    virtual void ResetAfterCopy();
    virtual bool SkipInReferenceWalk() const { return false; }
    virtual int32_t GetClassIDOfInstance() const { return kClassID; }
    // Stores the low 4 bits of flags.
    virtual void SetHideFlags(int flags);
    virtual int GetOwnedMemorySize() const { return 0; }
    virtual bool HasPerInstanceTypeTree() const { return false; }
    // Object's own part serializes nothing, so the reference walk and the binary forms are empty;
    // the type-tree builder and the converting reader still give every object its root "Base".
    // Classes with fields replace all six with QUARN_DECLARE_TRANSFER / QUARN_IMPLEMENT_TRANSFER.
    virtual void TransferRemapReferences(RemapReferencesTransfer& transfer) {}
    virtual void TransferBinaryRead(BinaryReadTransfer& transfer) {}
    virtual void TransferSwappedBinaryRead(SwappedBinaryReadTransfer& transfer) {}
    virtual void TransferBinaryWrite(BinaryWriteTransfer& transfer) {}
    virtual void TransferSafeBinaryRead(SafeBinaryRead& transfer);
    virtual void TransferTypeTreeBuild(TypeTreeBuildTransfer& transfer);
    // The routine a derived class's routine runs first (Super::Transfer).
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
    }

    int32_t GetInstanceID() const { return m_InstanceID; }
    // For the persistent manager and loaders, which give an object its ID before they enter it
    // into the map.
    void SetInstanceID(int32_t instanceID) { m_InstanceID = instanceID; }
    const char* GetClassName() const;
    // True when the object's class is `baseClassID` or derives from it.
    bool InheritsFrom(int32_t baseClassID) const;
    ObjectAllocator& GetMemoryAllocator() const { return *m_Allocator; }

    uint32_t GetFlagWord() const { return m_Flags; }
    bool IsPersistent() const { return (m_Flags & kObjectPersistentFlag) != 0; }
    void SetIsPersistent(bool persistent);
    int GetHideFlags() const { return static_cast<int>((m_Flags & kObjectHideFlagsMask) >> kObjectHideFlagsShift); }
    bool TestHideFlag(int flag) const { return (GetHideFlags() & flag) != 0; }
    // Marks are flag-word bits inside kObjectTemporaryMarksMask (0x20, 0x40, 0x80 ...); other
    // bits are ignored.
    bool TestTemporaryMark(uint32_t mark) const { return (m_Flags & mark & kObjectTemporaryMarksMask) != 0; }
    void SetTemporaryMark(uint32_t mark, bool value);

    // Managed wrapper link. With a wrapper: a pinned strong GC handle keeps it and both are
    // stored. With null: when a handle is held, the wrapper's native pointer is cleared, the
    // handle freed and both fields cleared.
    void SetCachedScriptingObject(ScriptingObject* wrapper);
    ScriptingObject* GetCachedScriptingObject() const { return m_ScriptingObject; }
    uint32_t GetScriptingGCHandle() const { return m_GCHandle; }
    // During a collection of unused assets: keeps only a weak handle, so the runtime may collect
    // a wrapper that nothing else holds.
    void WeakenScriptingObjectHandle();
    // Re-links the wrapper the weak handle still reaches; false when it was collected or no
    // handle is held.
    bool RestoreScriptingObjectHandle();

    // Instance IDs. The locked variants take the instance-ID map lock; the NoLock variants
    // require the caller to hold it.
    static void AssignNewInstanceID(Object* object);
    static void AssignNewInstanceIDNoLock(Object* object);
    // False when the ID is 0, reserved or already taken (the old entry stays).
    static bool InsertIntoInstanceIDMap(Object* object);
    static bool InsertIntoInstanceIDMapNoLock(Object* object);

    // Class registry.
    // How many class IDs the derived-from matrix covers; RegisterEngineClasses presets it.
    static int32_t ms_MaxClassID;
    static void RegisterClassLifecycleCallbacks(int32_t classID, RegisterClassFunction registerFunction,
                                                InitializeClassFunction initializeFunction,
                                                CleanupClassFunction cleanupFunction);
    // Adds a class; an already registered ID returns the existing record unchanged. An
    // unregistered base (or base -1) gives a null base. Null for a class ID out of range.
    static const ClassRTTI* RegisterClassRTTI(int32_t classID, int32_t baseClassID, const char* name, int32_t size,
                                              ObjectFactory factory, bool isAbstract);
    static void BuildClassRegistry();
    static void RunClassInitializers();
    static void RunClassCleanups();
    // Appends, in ascending order, every registered class deriving from `baseClassID` (itself
    // included), without abstract classes when asked.
    static void CollectDerivedClassIDs(int32_t baseClassID, std::vector<int32_t>& classIDs, bool onlyNonAbstract);
    // Every object in the map whose class derives from `baseClassID`; with no list they only
    // count. Main thread: the map is read without its lock.
    static int CollectInstanceIDsOfClass(int32_t baseClassID, std::vector<int32_t>* instanceIDs);
    static int CollectObjectsOfClass(int32_t baseClassID, std::vector<Object*>* objects);
    // The same walk giving the whole map entries (ID, class as entered, object), in table order.
    static int CollectEntriesOfClass(int32_t baseClassID, std::vector<InstanceIDMap::Entry>* entries);

    // The derived-from matrix, read inline by IsDerivedFrom.
    static const uint32_t* ms_DerivedFromWords;
    static uint32_t ms_DerivedFromDimension;

private:

    ObjectAllocator* m_Allocator;
    int32_t m_InstanceID;
    uint32_t m_Flags;
    uint32_t m_GCHandle;
    ScriptingObject* m_ScriptingObject;
};

// ---- Class queries ----

const ClassRTTI* LookupClassRTTI(int32_t classID);
// The base's ID; 0 for a class without base; -1 for an unregistered class.
int32_t GetBaseClassID(int32_t classID);
// -1 when no class has the name (exact, case-sensitive).
int32_t ClassNameToID(const char* name);
int32_t ClassNameToIDForString(const std::string& name);
// The empty text for an unregistered ID, never null.
const char* GetClassNameForID(int32_t classID);

// One multiply, one shift and one bit test. IDs outside the built matrix (negative, at or past
// its dimension, or any ID before BuildClassRegistry) answer false.
inline bool IsDerivedFrom(int32_t classID, int32_t baseClassID)
{
    const uint32_t dimension = Object::ms_DerivedFromDimension;
    if (static_cast<uint32_t>(classID) >= dimension || static_cast<uint32_t>(baseClassID) >= dimension)
        return false;
    const size_t bit = static_cast<size_t>(baseClassID) + static_cast<size_t>(classID) * dimension;
    return (Object::ms_DerivedFromWords[bit >> 5] >> (bit & 31)) & 1u;
}

inline bool Object::InheritsFrom(int32_t baseClassID) const
{
    return IsDerivedFrom(GetClassIDOfInstance(), baseClassID);
}

// The object when its class is T or derives from T, else null.
template <class T>
T* DynamicObjectCast(Object* object)
{
    return object != nullptr && object->InheritsFrom(T::kClassID) ? static_cast<T*>(object) : nullptr;
}

// Empties the registry, the lifecycle table and the matrix and sets ms_MaxClassID to 0, so a
// test can register from scratch.
void ResetClassRegistryForTests();

// ---- Creation and deletion ----

// Null for an unregistered, factory-less or abstract class. With instanceID 0 a new run-time ID
// is assigned; otherwise the object takes the given ID and, in modes 0 and 2, is entered into
// the map. The object is not awake yet.
Object* CreateObjectOfClass(int32_t classID, int32_t instanceID = 0, ObjectAllocator* allocator = nullptr,
                            ObjectCreationMode mode = kCreateObjectDefault);

// Tells the persistent manager (for a persistent object, outside the lock), then destroys and
// frees the object under the map lock. Null is ignored.
void DeleteObject(Object* object);
// Destroys and frees without locking and without telling the persistent manager; the caller
// holds the lock. Null is ignored.
void DeleteObjectWhileLocked(Object* object);
// Forgets the object in its file (it can be read again later under a new ID), then destroys it
// under the lock when it is in memory.
void UnloadObjectByInstanceID(int32_t instanceID);

void SetForbidImmediateDestroy(bool forbid);
bool IsImmediateDestroyForbidden();

// ---- Instance IDs and lookups ----

// Run-time IDs continue at -10002 from here on (no change when the counter is already there).
void LowerRunTimeInstanceIDCounter();
// Sets the run-time counter back to its start value (-10): the next run-time ID is -12.
void ResetRunTimeInstanceIDCounterForTests();

// The process-wide map; constructed first among the object model's globals.
InstanceIDMap& GetInstanceIDMap();
void LockInstanceIDMap();
void UnlockInstanceIDMap();

// Main thread: the map without lock and without loading. While the thread has a look-up window
// (InstanceIDLookupWindow) for a block of IDs, the window answers those, exactly as the map would.
Object* FindObjectByInstanceID(int32_t instanceID);
// The calling thread's look-up window, or null; InstanceIDLookupWindow installs and removes it.
const InstanceIDLookupWindow* GetCurrentInstanceIDLookupWindow();
void SetCurrentInstanceIDLookupWindow(const InstanceIDLookupWindow* window);
Object* InstanceIDToObjectLocked(int32_t instanceID);
bool IsObjectAvailable(int32_t instanceID);
// Positive IDs are read from their file by the persistent manager; 0 and negative IDs give null.
Object* LoadObjectForInstanceID(int32_t instanceID);
Object* InstanceIDToObjectThreadSafe(int32_t instanceID);
// Main thread: the object in the map, else read from its file; null for 0 and when neither has it.
Object* FindOrLoadObject(int32_t instanceID);
// Main thread: the object in the map when it is a T, without loading; null for 0.
template<class T>
T* FindLiveObject(int32_t instanceID)
{
    return instanceID != 0 ? DynamicObjectCast<T>(FindObjectByInstanceID(instanceID)) : nullptr;
}
// Sets to 0 every entry naming an object in the map (no lock).
void ClearLoadedInstanceIDs(int32_t* instanceIDs, int count);

// ---- Hooks of later subsystems ----

// Installed by the persistent manager; any member may be null. Until installed, nothing loads
// and nothing is forgotten.
struct PersistentManagerHooks
{
    Object* (*readObject)(int32_t instanceID);          // main thread
    Object* (*readObjectThreaded)(int32_t instanceID);  // any other thread
    bool (*isObjectAvailable)(int32_t instanceID);      // for IDs not in the map
    void (*forgetObject)(int32_t instanceID, ForgetObjectMode mode);
};
// Null uninstalls.
void SetPersistentManagerHooks(const PersistentManagerHooks* hooks);

// Installed by the scripting runtime: its GC-handle functions and the one that clears the
// wrapper's cached native pointer when the native side lets the wrapper go.
struct ScriptingObjectHooks
{
    uint32_t (*newHandle)(ScriptingObject* wrapper, bool pinned);
    uint32_t (*newWeakHandle)(ScriptingObject* wrapper, bool trackResurrection);
    ScriptingObject* (*getHandleTarget)(uint32_t handle);
    void (*freeHandle)(uint32_t handle);
    void (*clearNativePointer)(ScriptingObject* wrapper);
};
// Null uninstalls. The hooks must stay installed while any object holds a handle.
void SetScriptingObjectHooks(const ScriptingObjectHooks* hooks);

// ---- Declaring registered classes ----

// The factory of a concrete class, and the one of an abstract class.
template <class T>
Object* ProduceObject(ObjectAllocator& allocator, ObjectCreationMode mode);
Object* ProduceNothing(ObjectAllocator& allocator, ObjectCreationMode mode);
// allocator.Allocate(size), for factories that see only the declaration of ObjectAllocator.
void* AllocateObjectMemory(ObjectAllocator& allocator, size_t size);

// A class's register function: its base chain first, then its own record.
template <class T>
void RegisterObjectClass(ObjectFactory factory, bool isAbstract)
{
    if (LookupClassRTTI(T::Super::kClassID) == nullptr)
        T::Super::RegisterClass();
    Object::RegisterClassRTTI(T::kClassID, T::Super::kClassID, T::GetClassNameStatic(), static_cast<int32_t>(sizeof(T)),
                              factory, isAbstract);
}

// In the class body. The class is registered under its own name.
#define QUARN_DECLARE_OBJECT_CLASS_WITH_ID(className, baseClassName, classID)            \
public:                                                                                  \
    typedef baseClassName Super;                                                         \
    static constexpr int32_t kClassID = (classID);                                       \
    static const char* GetClassNameStatic() { return #className; }                       \
    static void RegisterClass();                                                         \
    int32_t GetClassIDOfInstance() const override { return kClassID; }

#define QUARN_DECLARE_OBJECT_CLASS(className, baseClassName) \
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(className, baseClassName, ClassID::className)

// In the source file: a class whose factory creates an instance, or an abstract one whose factory
// produces nothing.
#define QUARN_IMPLEMENT_OBJECT_CLASS(className) \
    void className::RegisterClass() { RegisterObjectClass<className>(&ProduceObject<className>, false); }
#define QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(className) \
    void className::RegisterClass() { RegisterObjectClass<className>(&ProduceNothing, true); }

template <class T>
Object* ProduceObject(ObjectAllocator& allocator, ObjectCreationMode mode)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "allocators hand out blocks aligned for fundamental types");
    void* block = AllocateObjectMemory(allocator, sizeof(T));
    return block != nullptr ? new (block) T(allocator, mode) : nullptr;
}
