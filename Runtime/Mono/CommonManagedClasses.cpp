/*
 * Finds managed classes and methods by name through the Mono embedding API and keeps the results
 * as plain pointers for the rest of the runtime. BuildClassIDMap fills two parallel lists, classes
 * and vtables, indexed by engine class ID, and can publish their data pointers in file-level
 * variables. FillCommonManagedClasses then walks a table that ties each handle field to its kind
 * of lookup. It has to run after the map is built, because the MonoBehaviour handle is taken from
 * that map. The Find functions come in pairs: the inner one takes a manager, and the outer one
 * fetches the current manager and checks that the Mono entry points are loaded.
 */
#include "Runtime/Mono/CommonManagedClasses.h"

#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

// These constants have external linkage only because the header declares them extern; a
// namespace-scope const without that declaration would be private to this file.
const char* const kEngineNamespace = "QuarnEngine";
const char* const kEditorNamespace = "QuarnEditor";
const char* const kEditorInternalNamespace = "QuarnEditorInternal";

namespace
{
// The class-ID map the wrapper code reads; plain pointers, constant-initialised.
const MonoManager* s_PublishedBy = nullptr;
// Points into the publishing manager's own vector, as does the vtable pointer below. Anything that
// reallocates those vectors must publish again, or readers keep a dangling pointer.
MonoClass* const* s_PublishedClasses = nullptr;
MonoVTable* const* s_PublishedVTables = nullptr;
int32_t s_PublishedSize = 0;

// How one field of CommonManagedClasses is looked up.
enum LookupKind
{
    // The class the class-ID map gives for MonoBehaviour.
    kMappedMonoBehaviour,
    // A class of namespace "QuarnEngine" in the engine image.
    kEngineClass,
    // The runtime's enum base class.
    kRuntimeEnumClass,
    // A class of the core library in the given namespace.
    kCoreLibraryClass,
    // A method of a class of namespace "QuarnEngine" in any loaded image.
    kEngineMethod,
};

// One row of the lookup table. Pointers to members let a single loop fill fields of two different
// types; a row sets either classField or methodField and leaves the other null, and kind decides
// which of them is used.
struct CommonClassEntry
{
    LookupKind kind;
    MonoClass* CommonManagedClasses::*classField;
    MonoMethod* CommonManagedClasses::*methodField;
    // Null for the two kinds that do not search by name.
    const char* className;
    // Core-library entries: the namespace; method entries: the method name.
    const char* detail;
    // Whether a failed lookup is logged. Only the engine class and engine method kinds look at it;
    // the others stay quiet whatever it says.
    bool reported;
};

// The three macros exist only for the table below and are undefined after it. The field name
// becomes a pointer to member, so a misspelt field fails to compile, while a misspelt class name
// shows up only as a failed lookup at run time.
#define ENGINE_CLASS(field, name, reported) {kEngineClass, &CommonManagedClasses::field, nullptr, name, nullptr, reported}
#define CORE_CLASS(field, nameSpace, name) {kCoreLibraryClass, &CommonManagedClasses::field, nullptr, name, nameSpace, false}
#define ENGINE_METHOD(field, className, methodName, reported) \
    {kEngineMethod, nullptr, &CommonManagedClasses::field, className, methodName, reported}

const bool kReported = true;
const bool kSilent = false;

// In field order: the order of the lookups and of their messages.
const CommonClassEntry kCommonClassTable[] = {
    {kMappedMonoBehaviour, &CommonManagedClasses::monoBehaviour, nullptr, nullptr, nullptr, false},
    ENGINE_CLASS(component, "Component", kReported),
    ENGINE_CLASS(scriptableObject, "ScriptableObject", kReported),
    ENGINE_CLASS(vector2, "Vector2", kReported),
    ENGINE_CLASS(vector3, "Vector3", kReported),
    ENGINE_CLASS(vector4, "Vector4", kReported),
    ENGINE_CLASS(rect, "Rect", kReported),
    ENGINE_CLASS(quaternion, "Quaternion", kReported),
    ENGINE_CLASS(matrix4x4, "Matrix4x4", kReported),
    ENGINE_CLASS(resolution, "Resolution", kReported),
    ENGINE_CLASS(particle, "Particle", kReported),
    ENGINE_CLASS(color, "Color", kReported),
    ENGINE_CLASS(raycastHit, "RaycastHit", kSilent),
    ENGINE_CLASS(animationState, "AnimationState", kSilent),
    ENGINE_CLASS(collider, "Collider", kSilent),
    ENGINE_CLASS(camera, "Camera", kReported),
    ENGINE_CLASS(renderTexture, "RenderTexture", kReported),
    ENGINE_CLASS(layerMask, "LayerMask", kReported),
    ENGINE_CLASS(serializeField, "SerializeField", kReported),
    {kRuntimeEnumClass, &CommonManagedClasses::systemEnum, nullptr, nullptr, nullptr, false},
    CORE_CLASS(iEnumerator, "System.Collections", "IEnumerator"),
    CORE_CLASS(uInt16, "System", "UInt16"),
    CORE_CLASS(uInt32, "System", "UInt32"),
    CORE_CLASS(int16, "System", "Int16"),
    CORE_CLASS(int32, "System", "Int32"),
    CORE_CLASS(byte, "System", "Byte"),
    CORE_CLASS(string, "System", "String"),
    CORE_CLASS(single, "System", "Single"),
    CORE_CLASS(doubleClass, "System", "Double"),
    ENGINE_CLASS(waitForSeconds, "WaitForSeconds", kReported),
    ENGINE_CLASS(waitForFixedUpdate, "WaitForFixedUpdate", kReported),
    ENGINE_CLASS(waitForEndOfFrame, "WaitForEndOfFrame", kReported),
    ENGINE_CLASS(www, "WWW", kSilent),
    ENGINE_CLASS(mesh, "Mesh", kSilent),
    ENGINE_CLASS(coroutine, "Coroutine", kReported),
    ENGINE_CLASS(collision, "Collision", kSilent),
    ENGINE_CLASS(contactPoint, "ContactPoint", kSilent),
    ENGINE_CLASS(controllerColliderHit, "ControllerColliderHit", kSilent),
    ENGINE_CLASS(event, "Event", kReported),
    ENGINE_CLASS(object, "Object", kReported),
    ENGINE_CLASS(hideInInspector, "HideInInspector", kReported),
    ENGINE_CLASS(serializePrivateVariables, "SerializePrivateVariables", kReported),
    ENGINE_CLASS(rpc, "RPC", kSilent),
    ENGINE_CLASS(hostData, "HostData", kSilent),
    ENGINE_CLASS(bitStream, "BitStream", kSilent),
    ENGINE_CLASS(networkPlayer, "NetworkPlayer", kSilent),
    ENGINE_CLASS(networkViewID, "NetworkViewID", kSilent),
    ENGINE_CLASS(networkMessageInfo, "NetworkMessageInfo", kSilent),
    ENGINE_CLASS(guiStyle, "GUIStyle", kReported),
    ENGINE_CLASS(animationCurve, "AnimationCurve", kReported),
    ENGINE_CLASS(keyframe, "Keyframe", kReported),
    ENGINE_CLASS(boneWeight, "BoneWeight", kReported),
    ENGINE_METHOD(setupCoroutineInvokeMember, "SetupCoroutine", "InvokeMember", kReported),
    ENGINE_METHOD(setupCoroutineInvokeStatic, "SetupCoroutine", "InvokeStatic", kReported),
    ENGINE_METHOD(getRequiredComponents, "AttributeHelperEngine", "GetRequiredComponents", kReported),
    ENGINE_METHOD(checkIsEditorScript, "AttributeHelperEngine", "CheckIsEditorScript", kReported),
    ENGINE_METHOD(extractStackTrace, "StackTraceUtility", "ExtractStackTrace", kReported),
    ENGINE_METHOD(extractStringFromException, "StackTraceUtility", "ExtractStringFromExceptionInternal", kReported),
    ENGINE_METHOD(postprocessStacktrace, "StackTraceUtility", "PostprocessStacktrace", kReported),
    ENGINE_METHOD(beginGUI, "GUIUtility", "BeginGUI", kSilent),
    ENGINE_METHOD(endGUI, "GUIUtility", "EndGUI", kSilent),
    ENGINE_METHOD(beginTabControlSearch, "GUIUtility", "BeginTabControlSearch", kSilent),
    ENGINE_METHOD(endTabControlSearch, "GUIUtility", "EndTabControlSearch", kSilent),
    ENGINE_METHOD(getKeyboardControl, "GUIUtility", "Internal_GetKeyboardControl", kReported),
    ENGINE_METHOD(setKeyboardControl, "GUIUtility", "Internal_SetKeyboardControl", kReported),
    ENGINE_METHOD(beginWindows, "GUI", "BeginWindows", kSilent),
    ENGINE_METHOD(endWindows, "GUI", "EndWindows", kSilent),
    ENGINE_METHOD(cullAllTerrains, "Terrain", "CullAllTerrains", kSilent),
    ENGINE_METHOD(cullAllTerrainsShadowCaster, "Terrain", "CullAllTerrainsShadowCaster", kSilent),
    ENGINE_METHOD(callLogCallback, "Application", "CallLogCallback", kReported),
    ENGINE_METHOD(doSendMouseEvents, "SendMouseEvents", "DoSendMouseEvents", kSilent),
    ENGINE_CLASS(detailPrototype, "DetailPrototype", kReported),
    ENGINE_CLASS(treePrototype, "TreePrototype", kReported),
    ENGINE_CLASS(treeInstance, "TreeInstance", kReported),
    ENGINE_CLASS(splatPrototype, "SplatPrototype", kReported),
    ENGINE_CLASS(animationEvent, "AnimationEvent", kReported),
    ENGINE_CLASS(assetBundleRequest, "AssetBundleRequest", kReported),
    ENGINE_CLASS(asyncOperation, "AsyncOperation", kReported),
    ENGINE_CLASS(cacheIndex, "CacheIndex", kReported),
    ENGINE_CLASS(cachedFile, "CachedFile", kSilent),
    ENGINE_CLASS(idList, "IDList", kReported),
    ENGINE_CLASS(guiEvent, "Event", kReported),
};

#undef ENGINE_CLASS
#undef CORE_CLASS
#undef ENGINE_METHOD

// A new handle needs a field, a table row and a higher count in both asserts. The second assert
// works by size because every field is one pointer wide: a field added without raising its count
// makes the struct larger than 82 pointers and stops the build.
static_assert(sizeof(kCommonClassTable) / sizeof(kCommonClassTable[0]) == 82, "the cache holds 82 handles");
static_assert(sizeof(CommonManagedClasses) == 82 * sizeof(void*), "every field is in the table");

MonoImage* EngineImageOf(const MonoManager& manager)
{
    // Relies on the engine assembly being the manager's first one, at index 0.
    return manager.GetAssemblyImage(0);
}

MonoClass* FindClassInImagesOf(const MonoManager& manager, const char* className, const char* nameSpace)
{
    for (int i = 0; i < manager.GetAssemblyCount(); ++i)
    {
        // A slot may have no image; it is skipped so that the later assemblies are still searched.
        MonoImage* image = manager.GetAssemblyImage(i);
        if (image == nullptr)
            continue;
        MonoClass* found = mono_class_from_name(image, nameSpace, className);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

MonoClass* FindEngineClassOf(const MonoManager& manager, const char* className, bool silent)
{
    // Looks in the engine image alone, so a script assembly that declares a class of the same name
    // and namespace cannot take its place. The method lookup below searches all the images
    // instead.
    MonoImage* image = EngineImageOf(manager);
    MonoClass* found = image != nullptr ? mono_class_from_name(image, kEngineNamespace, className) : nullptr;
    if (found == nullptr && !silent)
        ErrorString(FormatString("Mono Class %s couldn't be found! This might lead to random crashes later on!",
                                 className));
    return found;
}

MonoMethod* FindEngineMethodOf(const MonoManager& manager, const char* className, const char* methodName,
                               bool silent)
{
    MonoClass* klass = FindClassInImagesOf(manager, className, kEngineNamespace);
    // A parameter count of -1 makes Mono accept any signature, so among overloads the first one it
    // meets is taken. A missing class and a missing method end in the same null and the same
    // message.
    MonoMethod* method = klass != nullptr ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
    if (method == nullptr && !silent)
        ErrorString(FormatString(
            "Mono Class %s and method %s couldn't be found! This might lead to random crashes later on!", className,
            methodName));
    return method;
}

// The managed class of the class's own name, else of its nearest ancestor's, that derives from
// the engine's Object class; null when none does.
MonoClass* FindManagedTwin(MonoImage* engineImage, MonoClass* objectClass, int32_t classID)
{
    // Climbs the engine's class hierarchy from the given ID. If a class has no managed class of
    // its own name but its base does, the base's managed class is returned. The loop ends at
    // Object, at a negative base ID, or at a class that is its own base.
    for (int32_t current = classID; current >= 0;)
    {
        const char* name = GetClassNameForID(current);
        // An ID without a name cannot be searched for, but the climb still goes on to its base.
        if (name[0] != '\0')
        {
            MonoClass* candidate = mono_class_from_name(engineImage, kEngineNamespace, name);
            // The subclass test also accepts Object itself. A managed type that merely shares the
            // name but does not derive from Object is passed over, and the search moves on to the
            // base class.
            if (candidate != nullptr && mono_class_is_subclass_of(candidate, objectClass, 0))
                return candidate;
        }
        if (current == ClassID::Object)
            break;
        const int32_t base = GetBaseClassID(current);
        // Without this test a class reported as its own base would keep the loop running forever.
        if (base == current)
            break;
        current = base;
    }
    return nullptr;
}

// The data folder as the managed stack-trace code compares paths with: one "/" at the end (none
// for an empty folder), then every "/" written as "\". A folder given with its trailing "/" does
// not get a second one, which would keep every path from matching.
std::string ProjectFolderForManagedCode()
{
    // For example, "C:/Game/Data" and "C:/Game/Data/" both end up as "C:\Game\Data\".
    std::string folder = GetBaseFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    ConvertSlashesToBackslashes(folder);
    return folder;
}

// Passes the data folder to the managed side by calling StackTraceUtility.SetProjectFolder. When
// the method is missing, the lookup has already logged it and nothing else happens.
void SetManagedProjectFolder(const MonoManager& manager)
{
    MonoMethod* setProjectFolder = FindEngineMethodOf(manager, "StackTraceUtility", "SetProjectFolder", false);
    if (setProjectFolder == nullptr)
        return;
    const std::string folder = ProjectFolderForManagedCode();
    MonoString* managedFolder = mono_string_new_wrapper(folder.c_str());
    // Mono takes arguments as an array of pointers; for a reference type such as a string the
    // element is the object pointer itself. The null target in the call below means the method is
    // invoked as a static one.
    void* arguments[] = {managedFolder};
    // Giving Mono somewhere to store the exception lets a throwing method return here, where the
    // exception is logged.
    MonoObject* exception = nullptr;
    mono_runtime_invoke(setProjectFolder, nullptr, arguments, &exception);
    if (exception != nullptr)
        LogManagedException(exception);
}
} // namespace

void ClearCommonManagedClasses(CommonManagedClasses& classes)
{
    // The parentheses value-initialise the temporary, which nulls every pointer in this
    // constructor-less struct.
    classes = CommonManagedClasses();
}

MonoClass* const* GetPublishedManagedClassByClassID()
{
    return s_PublishedClasses;
}

MonoVTable* const* GetPublishedManagedVTableByClassID()
{
    return s_PublishedVTables;
}

int32_t GetPublishedClassIDMapSize()
{
    return s_PublishedSize;
}

// Only raw pointers and a size are taken, not copies of the lists. Later writes to existing
// elements are therefore visible to readers at once, but a resize of either list is not and calls
// for another publication.
void PublishClassIDMap(MonoManager& manager)
{
    std::vector<MonoClass*>& classes = manager.GetManagedClassByClassID();
    std::vector<MonoVTable*>& vtables = manager.GetManagedVTableByClassID();
    s_PublishedBy = &manager;
    // An empty list is published as null, which goes with a size of 0.
    s_PublishedClasses = classes.empty() ? nullptr : classes.data();
    s_PublishedVTables = vtables.empty() ? nullptr : vtables.data();
    // One size serves both lists, so they must have the same length; BuildClassIDMap assigns them
    // together.
    s_PublishedSize = static_cast<int32_t>(classes.size());
}

bool IsClassIDMapPublished()
{
    return s_PublishedBy != nullptr;
}

void ClearPublishedClassIDMap()
{
    // Kept as an identity to compare with, here and in the overload below; the manager is never
    // reached through it.
    s_PublishedBy = nullptr;
    s_PublishedClasses = nullptr;
    s_PublishedVTables = nullptr;
    s_PublishedSize = 0;
}

void ClearPublishedClassIDMap(const MonoManager& manager)
{
    // When a newer manager has published in the meantime, withdrawing an older one leaves the
    // newer map in place.
    if (s_PublishedBy == &manager)
        ClearPublishedClassIDMap();
}

// Works in two stages: size both lists and fill them with nulls, then resolve each registered
// class. Every early return comes after the first stage, so a failure leaves a map of the right
// size with only null entries.
void BuildClassIDMap(MonoManager& manager, MonoImage* engineImage, bool publish)
{
    std::vector<int32_t> classIDs;
    Object::CollectDerivedClassIDs(ClassID::Object, classIDs, false);
    // Starting at -1 makes the size 0 when no class is registered. With IDs 1, 4 and 20 the
    // largest is 20, so the lists get 21 entries and the unused IDs between them stay null.
    int32_t largest = -1;
    for (int32_t classID : classIDs)
        largest = classID > largest ? classID : largest;

    std::vector<MonoClass*>& classes = manager.GetManagedClassByClassID();
    std::vector<MonoVTable*>& vtables = manager.GetManagedVTableByClassID();
    // Replaces all former entries, so no handle from an earlier build survives. It may also
    // reallocate, which invalidates pointers published from these vectors before.
    classes.assign(static_cast<size_t>(largest + 1), nullptr);
    vtables.assign(static_cast<size_t>(largest + 1), nullptr);
    // Publishing before the entries are filled works because the loop below writes in place and
    // never resizes. It also means the early returns that follow leave the new, all-null map
    // published instead of pointers to the old storage.
    if (publish)
        PublishClassIDMap(manager);

    if (engineImage == nullptr || !AreMonoEntryPointsLoaded())
        return;
    MonoClass* objectClass = mono_class_from_name(engineImage, kEngineNamespace, "Object");
    if (objectClass == nullptr)
        return;
    // Wrappers are written through the instance-ID and cached-pointer fields; an assembly whose
    // Object class lays them out differently gets no wrappers at all.
    if (!CheckWrapperLayout(objectClass))
        return;

    // A vtable belongs to one domain, so the second list is valid only for the domain current at
    // this moment; the map has to be built again after a switch to another domain.
    MonoDomain* domain = mono_domain_get();
    for (int32_t classID : classIDs)
    {
        // Several IDs may receive the same managed class when they share the nearest ancestor that
        // has one.
        MonoClass* twin = FindManagedTwin(engineImage, objectClass, classID);
        if (twin == nullptr)
            continue;
        classes[static_cast<size_t>(classID)] = twin;
        vtables[static_cast<size_t>(classID)] = mono_class_vtable(domain, twin);
    }
}

// Leaves publish at its default of true, so the current manager's map also becomes the published
// one.
void BuildClassIDMap(MonoImage* engineImage)
{
    if (MonoManager* manager = GetMonoManager())
        BuildClassIDMap(*manager, engineImage);
}

// Expects the manager's class-ID map to be built already; with an empty map the MonoBehaviour
// handle comes out null.
void FillCommonManagedClasses(MonoManager& manager)
{
    CommonManagedClasses& classes = manager.GetCommonClasses();
    // Cleared before the entry-point check so that a return there leaves null handles, not those
    // of an earlier fill.
    ClearCommonManagedClasses(classes);
    if (!AreMonoEntryPointsLoaded())
        return;
    for (const CommonClassEntry& entry : kCommonClassTable)
    {
        // There is no default case: a new LookupKind needs its own case here, or its fields stay
        // null without a message.
        switch (entry.kind)
        {
        case kMappedMonoBehaviour:
        {
            // The map can be empty or shorter than the MonoBehaviour ID, so its size is checked
            // before indexing.
            const std::vector<MonoClass*>& map = manager.GetManagedClassByClassID();
            classes.*entry.classField =
                map.size() > static_cast<size_t>(ClassID::MonoBehaviour) ? map[ClassID::MonoBehaviour] : nullptr;
            break;
        }
        case kEngineClass:
            // The table says whether to report, while the function asks whether to be silent,
            // hence the negation here and in the method case.
            classes.*entry.classField = FindEngineClassOf(manager, entry.className, !entry.reported);
            break;
        case kRuntimeEnumClass:
            classes.*entry.classField = mono_get_enum_class();
            break;
        case kCoreLibraryClass:
            // For this kind, detail holds the namespace; in the method case below it holds the
            // method name.
            classes.*entry.classField = mono_class_from_name(mono_get_corlib(), entry.detail, entry.className);
            break;
        case kEngineMethod:
            classes.*entry.methodField = FindEngineMethodOf(manager, entry.className, entry.detail, !entry.reported);
            break;
        }
    }
    // Runs once the loop is done, whether or not single lookups failed. It makes a method lookup
    // of its own, as SetProjectFolder has no field in the cache.
    SetManagedProjectFolder(manager);
}

void FillCommonManagedClasses()
{
    if (MonoManager* manager = GetMonoManager())
        FillCommonManagedClasses(*manager);
}

MonoClass* FindClassInAllImages(const char* className, const char* nameSpace)
{
    const MonoManager* manager = GetMonoManager();
    // The entry points are tested before any Mono function is called, because without them there
    // is nothing to call. The other outer lookups do the same.
    if (manager == nullptr || !AreMonoEntryPointsLoaded())
        return nullptr;
    return FindClassInImagesOf(*manager, className, nameSpace);
}

MonoClass* FindEngineClass(const char* className, bool silent)
{
    const MonoManager* manager = GetMonoManager();
    if (manager == nullptr || !AreMonoEntryPointsLoaded())
    {
        // Without a manager the failure is worded just like a missing class, so callers see the
        // same message in either case.
        if (!silent)
            ErrorString(FormatString("Mono Class %s couldn't be found! This might lead to random crashes later on!",
                                     className));
        return nullptr;
    }
    return FindEngineClassOf(*manager, className, silent);
}

MonoMethod* FindEngineMethod(const char* className, const char* methodName)
{
    const MonoManager* manager = GetMonoManager();
    if (manager == nullptr || !AreMonoEntryPointsLoaded())
    {
        // Logged without a silent option; callers that expect the method to be absent use
        // FindEngineMethodSilent.
        ErrorString(FormatString(
            "Mono Class %s and method %s couldn't be found! This might lead to random crashes later on!", className,
            methodName));
        return nullptr;
    }
    return FindEngineMethodOf(*manager, className, methodName, false);
}

MonoMethod* FindEngineMethodSilent(const char* className, const char* methodName)
{
    const MonoManager* manager = GetMonoManager();
    if (manager == nullptr || !AreMonoEntryPointsLoaded())
        return nullptr;
    return FindEngineMethodOf(*manager, className, methodName, true);
}

MonoMethod* FindStaticMethodInEngineNamespaces(const char* className, const char* methodName)
{
    const char* const namespaces[] = {kEngineNamespace, kEditorNamespace, kEditorInternalNamespace};
    for (const char* nameSpace : namespaces)
    {
        MonoClass* klass = FindClassInAllImages(className, nameSpace);
        // The first namespace that has the class decides. If the class there lacks the method, the
        // result is null and the remaining namespaces are not tried.
        if (klass != nullptr)
            return mono_class_get_method_from_name(klass, methodName, -1);
    }
    return nullptr;
}

int32_t ManagedClassToClassID(MonoClass* managedClass)
{
    if (!AreMonoEntryPointsLoaded())
        return -1;
    // Climbs the managed hierarchy, the opposite direction of FindManagedTwin. A script class
    // outside the engine namespace that derives from MonoBehaviour is skipped, and its parent then
    // yields the MonoBehaviour ID. A null class never enters the loop and gives -1.
    for (MonoClass* current = managedClass; current != nullptr; current = mono_class_get_parent(current))
    {
        // Keeps a user's class that happens to be called "Camera" from being taken for the
        // engine's Camera; only its ancestors can then give the ID.
        if (std::strcmp(mono_class_get_namespace(current), kEngineNamespace) != 0)
            continue;
        const char* name = mono_class_get_name(current);
        // Replaced before the lookup, so a class derived from ScriptableObject gets the
        // MonoBehaviour ID.
        if (std::strcmp(name, "ScriptableObject") == 0)
            name = "MonoBehaviour";
        const int32_t classID = ClassNameToID(name);
        // An engine-namespace class that is not registered under its name falls through to its
        // parent.
        if (classID != -1)
            return classID;
    }
    return -1;
}
