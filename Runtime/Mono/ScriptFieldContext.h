#pragma once

// Script field serialization: which fields of a managed object belong to its serialized data, how
// each field's type maps to a serialized form, and the objects the walk over them needs or
// creates. A script behaviour's data carries the fields of its script instance; TransferScriptInstance
// (TransferScriptInstance.h) walks them once per transfer visitor, and every visitor must select
// the same fields in the same order, so the decisions live here, once.
//
// Selection, per class level, ancestors first (up to, not including, the managed MonoBehaviour or
// ScriptableObject; for other objects up to the runtime's root class): the fields the class itself
// declares, in the runtime's order, without static, init-only and NotSerialized fields. Public
// fields are kept; private, family, assembly and family-or-assembly fields only with the attribute
// SerializeField or when their declaring class carries SerializePrivateVariables. No other
// attribute (HideInInspector included) and no name pattern takes part.
//
// Nothing is cached between transfers: each walk asks the runtime about every field again.
//
// Threads: the walk runs on the main thread, or on the loading thread (joined to the runtime) for
// objects read in the background. It holds no lock.
//
// Managed objects are referenced from native code only through locals and these stack-held
// records while a walk runs: the runtime's collector scans thread stacks conservatively and pins
// what they reach, and every reference stored into a managed object or array goes through a
// write barrier (mono_field_set_value, mono_gc_wbarrier_set_arrayref).

#include <cstdint>
#include <string>

#include "Runtime/Mono/MonoTypes.h"

struct CommonManagedClasses;

// Nested objects of depth 1 to 8 are walked; at a greater depth a level ends at its first field
// that would nest further.
const int32_t kMaximumScriptFieldDepth = 7;

// Meta flags of the script fields' type-tree nodes.
const uint32_t kScriptFieldMetaFlags = 0x800;
// Bool and byte fields, and arrays of bool.
const uint32_t kScriptByteFieldMetaFlags = 0x900;
// "m_Script" in the behaviour's envelope.
const uint32_t kScriptReferenceMetaFlags = 0x22;

// One class level of the walk.
struct ScriptFieldContext
{
    // The object whose fields are transferred; null while the type-tree builder describes the
    // element class of an array (there is no element then).
    MonoObject* instance;
    // The class whose own declared fields this level visits: the object's class or an ancestor.
    MonoClass* klass;
    // klass carries SerializePrivateVariables.
    bool serializePrivate;
    const CommonManagedClasses* commonClasses;
    // 0 for the script instance; one more for each nested object or array element.
    int32_t depth;
};

// An array or list whose elements are nested objects.
struct ScriptArrayContext
{
    // The managed array (a list's backing array); null when there is none.
    MonoArray* array;
    MonoClass* elementClass;
    const CommonManagedClasses* commonClasses;
    // The field that holds the array (a list's backing-array field).
    MonoClassField* field;
    // The object that holds that field (the list object for a list); null when absent.
    MonoObject* instance;
    // A list's element count, inside the list object; null for a plain array.
    int32_t* countSlot;
    // The depth of the elements: the holding level's depth + 1.
    int32_t depth;
};

// The value of one reference field as the visitors' reference transfer sees it.
struct ScriptReference
{
    // 0 for none.
    int32_t instanceID;
    // The field's class; null for the elements of a reference array.
    MonoClass* referenceClass;
};

// What a field's type is serialized as.
enum ScriptFieldKind
{
    kScriptValueNone, // not serialized
    kScriptValueBool,
    kScriptValueByte, // byte, and enums on byte
    kScriptValueInt,  // int, and enums on int
    kScriptValueFloat,
    kScriptValueDouble,
    kScriptValueString,
    kScriptValueVector2,
    kScriptValueVector3,
    kScriptValueVector4,
    kScriptValueRect,
    kScriptValueQuaternion,
    kScriptValueMatrix4x4,
    kScriptValueColor,
    kScriptValueLayerMask,
    kScriptValueReference,
    kScriptValueAnimationCurve,
    kScriptValueNested,
    kScriptValueArray,
};

// The serialized type names of the value kinds ("UInt8", "int", "Vector3f", ...); null for the
// kinds whose name depends on the class (references, nested objects) and for none.
const char* GetScriptValueTypeName(ScriptFieldKind kind);

// A selected field, categorised.
struct SelectedScriptField
{
    MonoClassField* field;
    const char* name;
    ScriptFieldKind kind;
    // The meta flags of the field's node.
    uint32_t metaFlags;
    // References and nested objects: the field's class.
    MonoClass* valueClass;
};

// A field of array or list type, resolved to the array it stores.
struct ScriptArrayField
{
    // The object holding the array field: the containing instance, or the list object; may be null.
    MonoObject* holder;
    // The array field (a list's backing-array field).
    MonoClassField* field;
    MonoClass* elementClass;
    // mono_class_array_element_size of the element class.
    int32_t elementSize;
    ScriptFieldKind elementKind;
    // A list's element count inside the list object; null for an array.
    int32_t* countSlot;
    // For a list: the list object, and the field of the containing instance that holds it.
    MonoObject* list;
    MonoClassField* listField;
    MonoObject* listHolder;
};

// Whether the class carries SerializePrivateVariables (false for a class without attributes).
bool HasSerializePrivateVariables(MonoClass* klass, const CommonManagedClasses& commonClasses);

// Whether the level keeps the field (the selection rules above).
bool IsSerializedScriptField(MonoClassField* field, const ScriptFieldContext& context);

// The category of a selected field from its type. Arrays and lists come back as kScriptValueArray
// (resolved with ResolveScriptArrayField). An enum on any type but byte and int logs
// "Unsupported enum type: %s" with the field's name and comes back as none.
SelectedScriptField ClassifyScriptField(MonoClassField* field, const ScriptFieldContext& context);

// The category of an element class of an array or list; `fieldMetaFlags` receives the flags of the
// array field's node. An unsupported enum logs as above with the field's name.
ScriptFieldKind ClassifyScriptArrayElement(MonoClass* elementClass, const CommonManagedClasses& commonClasses,
                                           const char* fieldName, uint32_t& fieldMetaFlags);

// The backing-array field of a field type that is the core library's List`1; null for any other
// type (other generic types included).
MonoClassField* FindListItemsField(int32_t typeCode, MonoType* type);

// Resolves an array or list field held by `instance` (may be null). For a list the list object is
// read, or created (default-constructed) when the field is null and the instance exists; the
// resolved field then names the list's backing array. False when the field is neither an array
// nor an accepted list.
bool ResolveScriptArrayField(MonoClassField* field, MonoObject* instance, ScriptArrayField& result);

// The array the resolved field holds (null for none or without a holder).
MonoArray* GetScriptArray(const ScriptArrayField& arrayField);
// The element count: a list's count (never beyond its backing array), else the array's length.
int32_t GetScriptArrayCount(const ScriptArrayField& arrayField, MonoArray* array);
// Stores the array into the resolved field and, for a list, sets its count. Needs a holder.
void StoreScriptArray(ScriptArrayField& arrayField, MonoArray* array, int32_t count);
// After the array's transfer: a list object goes back into its field of the containing instance.
void StoreListBack(const ScriptArrayField& arrayField);

// The nested level of a class-typed field: accepted only for a class with the Serializable type
// flag whose image is a loaded script assembly (not the core library). A null field of an existing
// instance receives a new default-constructed object; without an instance a new object (no
// constructor, not stored) stands in for the level. False when the field is not a nested object.
bool PrepareNestedScriptObject(MonoClass* fieldClass, MonoClassField* field, MonoObject* instance, int32_t depth,
                               const CommonManagedClasses& commonClasses, ScriptFieldContext& nested);

// Whether the class may be walked as a nested object (the class tests above).
bool IsSerializableScriptClass(MonoClass* klass);

// The context of an array of nested objects: the class tests on the element class and the array
// the field holds. Creates nothing.
bool PrepareScriptArrayContext(const ScriptArrayField& arrayField, int32_t depth,
                               const CommonManagedClasses& commonClasses, ScriptArrayContext& context);
// The count of such an array (see GetScriptArrayCount).
int32_t GetScriptArrayContextCount(const ScriptArrayContext& context);
// Element `index`; a null element is replaced by a new default-constructed object first. The
// index must be below the array's length.
MonoObject* GetScriptArrayElement(ScriptArrayContext& context, int32_t index);
ScriptFieldContext MakeScriptArrayElementContext(const ScriptArrayContext& context, MonoObject* element);
// Gives the field an array of `count` elements: a new one when it has none or one of another
// length (stored into the field); a list's count is set either way.
void ResizeManagedArrayField(ScriptArrayContext& context, int32_t count);

// "PPtr<$" + the class's short name + ">".
std::string BuildScriptReferenceTypeName(MonoClass* klass);

// The instance ID a reference field's wrapper carries; 0 for null.
int32_t GetScriptReferenceInstanceID(MonoObject* wrapper);
// The managed object a reference of that class may hold for the instance ID: its wrapper (loaded
// when needed; on the loading thread through the loading-thread path), or null for 0, for an
// object that cannot be found, and for an object whose managed class is not `referenceClass` or
// derived from it (logged, naming the field).
MonoObject* ResolveScriptReference(int32_t instanceID, MonoClass* referenceClass, const char* fieldName,
                                   bool onLoadingThread);

// The readers' last step of a level of the managed GUIStyle: its "Apply" method.
void ApplyGUIStyleAfterTransfer(const ScriptFieldContext& context);
