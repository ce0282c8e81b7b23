/*
 * Turns the runtime's description of a managed field into the decisions and objects that a
 * serialization walk needs. A field is tested by IsSerializedScriptField and given a kind by
 * ClassifyScriptField; an array kind goes on to ResolveScriptArrayField, a nested one to
 * PrepareNestedScriptObject. The functions keep no state of their own: everything passes through
 * context and array records, which hold raw managed pointers and so belong on the stack. For a
 * list, StoreListBack has to follow the transfer, since a list created while resolving is not yet
 * attached to its instance.
 */
#include "Runtime/Mono/ScriptFieldContext.h"

#include <cstring>

#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Field attributes (ECMA-335 II.23.1.5), in the low byte of mono_field_get_flags.
const uint32_t kFieldStatic = 0x10;
const uint32_t kFieldInitOnly = 0x20;
const uint32_t kFieldNotSerialized = 0x80;
const uint32_t kFieldAccessFamily = 4;

// Type attributes (ECMA-335 II.23.1.15).
const uint32_t kTypeInterface = 0x20;
const uint32_t kTypeAbstract = 0x80;
const uint32_t kTypeSerializable = 0x2000;

void ReportUnsupportedEnum(const char* fieldName)
{
    ErrorString(FormatString("Unsupported enum type: %s", fieldName));
}

// Engine structs by class, then enums on byte or int. Anything else is no serialized value.
ScriptFieldKind ClassifyValueClass(MonoClass* klass, const CommonManagedClasses& common, const char* fieldName,
                                   uint32_t& metaFlags)
{
    // This return also protects the comparisons below: an entry of the common classes that is null
    // can then match nothing.
    if (klass == nullptr)
        return kScriptValueNone;
    if (klass == common.vector3)
        return kScriptValueVector3;
    if (klass == common.vector2)
        return kScriptValueVector2;
    if (klass == common.vector4)
        return kScriptValueVector4;
    if (klass == common.rect)
        return kScriptValueRect;
    if (klass == common.quaternion)
        return kScriptValueQuaternion;
    if (klass == common.matrix4x4)
        return kScriptValueMatrix4x4;
    if (klass == common.color)
        return kScriptValueColor;
    if (klass == common.layerMask)
        return kScriptValueLayerMask;
    // Enums come after the engine structs and are judged by their underlying type alone, so an
    // enum on short or long ends in the report and gets no kind.
    if (mono_class_is_enum(klass))
    {
        MonoType* baseType = mono_class_enum_basetype(klass);
        const int32_t baseCode = baseType != nullptr ? mono_type_get_type(baseType) : kMonoTypeEnd;
        if (baseCode == kMonoTypeU1)
        {
            // An enum on byte gets the plain flags 0x800, while ClassifyScriptField gives a field
            // declared as byte 0x900.
            metaFlags = kScriptFieldMetaFlags;
            return kScriptValueByte;
        }
        if (baseCode == kMonoTypeI4)
            return kScriptValueInt;
        ReportUnsupportedEnum(fieldName);
    }
    return kScriptValueNone;
}

// A class whose objects the engine owns: the field holds their wrappers, serialized as references.
// The wrapper layout (instance ID first) exists only below the engine's managed Object.
bool IsEngineReferenceClass(MonoClass* klass, const CommonManagedClasses& common)
{
    // Both tests are needed: the class must map to an engine class ID, and it must descend from
    // the managed Object, because the instance ID is read straight out of the wrapper's layout.
    if (klass == nullptr || common.object == nullptr || ManagedClassToClassID(klass) == -1)
        return false;
    // The last argument, 0, leaves interfaces out of the test; only the chain of base classes
    // counts.
    return mono_class_is_subclass_of(klass, common.object, 0) != 0;
}
} // namespace

const char* GetScriptValueTypeName(ScriptFieldKind kind)
{
    switch (kind)
    {
    // Bool and byte share one serialized name, so the type name alone does not tell them apart.
    case kScriptValueBool:
    case kScriptValueByte:
        return "UInt8";
    case kScriptValueInt:
        return "int";
    case kScriptValueFloat:
        return "float";
    case kScriptValueDouble:
        return "double";
    case kScriptValueString:
        return "string";
    case kScriptValueVector2:
        return "Vector2f";
    case kScriptValueVector3:
        return "Vector3f";
    case kScriptValueVector4:
        return "Vector4f";
    case kScriptValueRect:
        return "Rectf";
    case kScriptValueQuaternion:
        return "Quaternionf";
    case kScriptValueMatrix4x4:
        return "Matrix4x4f";
    case kScriptValueColor:
        return "ColorRGBA";
    case kScriptValueLayerMask:
        return "BitField";
    case kScriptValueAnimationCurve:
        return "AnimationCurve";
    // Arrays end here too, besides references, nested objects and none; callers must expect null
    // and build such names another way.
    default:
        return nullptr;
    }
}

bool HasSerializePrivateVariables(MonoClass* klass, const CommonManagedClasses& commonClasses)
{
    if (klass == nullptr || commonClasses.serializePrivateVariables == nullptr)
        return false;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_class(klass);
    if (attributes == nullptr)
        return false;
    // The answer is taken before the attribute info is freed, because the caller owns that info
    // and must release it on each path that received one.
    const bool has = mono_custom_attrs_has_attr(attributes, commonClasses.serializePrivateVariables) != 0;
    mono_custom_attrs_free(attributes);
    return has;
}

bool IsSerializedScriptField(MonoClassField* field, const ScriptFieldContext& context)
{
    // The low byte holds the access value and the three excluding bits. A private static readonly
    // field has 0x31, which meets the mask 0xB0 in 0x30 and is dropped whatever its attributes
    // say.
    const uint32_t flags = mono_field_get_flags(field) & 0xFF;
    if ((flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized)) != 0)
        return false;
    // Private (1), assembly (3), family-or-assembly (5) and family (4) access; every other
    // access counts as public.
    const bool restricted = (flags & 1) != 0 || (flags & 0xF) == kFieldAccessFamily;
    // Public access is 6: bit 0 is clear and the value is not 4, so the field is kept without
    // looking at attributes. Private (1) and family (4) are restricted and continue to the
    // attribute test unless the class opened all its fields.
    if (!restricted || context.serializePrivate)
        return true;
    MonoClass* serializeField = context.commonClasses->serializeField;
    if (serializeField == nullptr)
        return false;
    // The lookup goes through the level's class, so the field must be one that context.klass
    // itself declares.
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_field(context.klass, field);
    if (attributes == nullptr)
        return false;
    const bool has = mono_custom_attrs_has_attr(attributes, serializeField) != 0;
    mono_custom_attrs_free(attributes);
    return has;
}

SelectedScriptField ClassifyScriptField(MonoClassField* field, const ScriptFieldContext& context)
{
    const CommonManagedClasses& common = *context.commonClasses;
    // Starts as not serialized with the plain flags; a type that no case below recognises leaves
    // the kind at none.
    SelectedScriptField result = {field, mono_field_get_name(field), kScriptValueNone, kScriptFieldMetaFlags, nullptr};
    MonoType* type = mono_field_get_type(field);
    switch (mono_type_get_type(type))
    {
    case kMonoTypeBoolean:
        result.kind = kScriptValueBool;
        result.metaFlags = kScriptByteFieldMetaFlags;
        break;
    case kMonoTypeU1:
        result.kind = kScriptValueByte;
        result.metaFlags = kScriptByteFieldMetaFlags;
        break;
    case kMonoTypeI4:
        result.kind = kScriptValueInt;
        break;
    case kMonoTypeR4:
        result.kind = kScriptValueFloat;
        break;
    case kMonoTypeR8:
        result.kind = kScriptValueDouble;
        break;
    case kMonoTypeString:
        result.kind = kScriptValueString;
        break;
    case kMonoTypeValueType:
        // The flags are passed by reference because an enum on byte sets them itself.
        result.kind = ClassifyValueClass(mono_type_get_class(type), common, result.name, result.metaFlags);
        break;
    case kMonoTypeClass:
    {
        MonoClass* klass = mono_type_get_class(type);
        // Engine classes are tested first, so a behaviour with a field of its own class still
        // stores a reference. For other classes the last test refuses the level's own class: a
        // Node with a field of type Node gets none instead of nesting into itself. A longer cycle,
        // such as A holding B holding A, passes here and is bounded only by the depth limit.
        if (IsEngineReferenceClass(klass, common))
            result.kind = kScriptValueReference;
        else if (klass != nullptr && klass == common.animationCurve)
            result.kind = kScriptValueAnimationCurve;
        else if (klass != nullptr && klass != context.klass)
            result.kind = kScriptValueNested;
        result.valueClass = klass;
        break;
    }
    // Any generic instance is provisionally called an array here; ResolveScriptArrayField later
    // turns down those that are not the core library's list.
    case kMonoTypeSzArray:
    case kMonoTypeGenericInst:
        result.kind = kScriptValueArray;
        break;
    default:
        break;
    }
    return result;
}

ScriptFieldKind ClassifyScriptArrayElement(MonoClass* elementClass, const CommonManagedClasses& commonClasses,
                                           const char* fieldName, uint32_t& fieldMetaFlags)
{
    // Of the element kinds only bool raises the flags, to 0x900; an array of bytes keeps 0x800.
    fieldMetaFlags = kScriptFieldMetaFlags;
    MonoType* type = elementClass != nullptr ? mono_class_get_type(elementClass) : nullptr;
    if (type == nullptr)
        return kScriptValueNone;
    const int32_t code = mono_type_get_type(type);
    switch (code)
    {
    case kMonoTypeI4:
        return kScriptValueInt;
    case kMonoTypeR4:
        return kScriptValueFloat;
    case kMonoTypeU1:
        return kScriptValueByte;
    case kMonoTypeString:
        return kScriptValueString;
    case kMonoTypeBoolean:
        fieldMetaFlags = kScriptByteFieldMetaFlags;
        return kScriptValueBool;
    case kMonoTypeValueType:
    {
        // The flags chosen for an enum on byte are dropped, so the array's node keeps 0x800.
        uint32_t unused = 0;
        return ClassifyValueClass(elementClass, commonClasses, fieldName, unused);
    }
    default:
        break;
    }
    // An engine class also has the plain class type code, so it must be recognised before the
    // nested case below claims it.
    if (IsEngineReferenceClass(elementClass, commonClasses))
        return kScriptValueReference;
    // Only a provisional answer: PrepareScriptArrayContext still applies the class tests. The
    // holding class is not compared here, so a Node with an array of Node does nest, down to the
    // depth limit.
    if (code == kMonoTypeClass)
        return kScriptValueNested;
    return kScriptValueNone;
}

MonoClassField* FindListItemsField(int32_t typeCode, MonoType* type)
{
    if (typeCode != kMonoTypeGenericInst || type == nullptr)
        return nullptr;
    MonoClass* listClass = mono_class_from_mono_type(type);
    // The name alone is not enough, since a script may declare its own List`1; the image must be
    // the core library's as well.
    if (listClass == nullptr || std::strcmp(mono_class_get_name(listClass), "List`1") != 0 ||
        mono_class_get_image(listClass) != mono_get_corlib())
        return nullptr;
    MonoClassField* items = mono_class_get_field_from_name(listClass, "_items");
    if (items == nullptr || mono_type_get_type(mono_field_get_type(items)) != kMonoTypeSzArray)
        return nullptr;
    return items;
}

bool ResolveScriptArrayField(MonoClassField* field, MonoObject* instance, ScriptArrayField& result)
{
    // Clearing first matters for plain arrays: countSlot, list and listHolder stay null, which is
    // how the later functions tell an array from a list. The element kind also stays at none, so
    // whoever needs it must set it after this call.
    result = ScriptArrayField{};
    MonoType* type = mono_field_get_type(field);
    const int32_t code = mono_type_get_type(type);
    MonoType* arrayType = nullptr;
    if (code == kMonoTypeSzArray)
    {
        result.holder = instance;
        result.field = field;
        arrayType = type;
    }
    else
    {
        MonoClassField* items = FindListItemsField(code, type);
        if (items == nullptr)
            return false;
        MonoClass* listClass = mono_class_from_mono_type(type);
        MonoClassField* size = mono_class_get_field_from_name(listClass, "_size");
        // The count is later read and written through an int32_t pointer, so any other type of
        // _size is refused.
        if (size == nullptr || mono_type_get_type(mono_field_get_type(size)) != kMonoTypeI4)
            return false;

        MonoObject* list = nullptr;
        if (instance != nullptr)
        {
            // A missing list is created but not stored yet; StoreListBack attaches it to the
            // instance after the transfer.
            mono_field_get_value(instance, field, &list);
            if (list == nullptr)
            {
                list = mono_object_new(mono_domain_get(), listClass);
                InvokeDefaultConstructor(list);
            }
        }
        result.list = list;
        result.listField = field;
        result.listHolder = instance;
        // From here on the list object stands in for the instance: the array is read from and
        // stored into its _items field.
        result.holder = list;
        result.field = items;
        // The field offset counts from the start of the object, header included, so it is added to
        // the object pointer directly. The slot points into the list and is valid only while the
        // record on the stack keeps that object in place.
        if (list != nullptr)
            result.countSlot = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(list) + mono_field_get_offset(size));
        arrayType = mono_field_get_type(items);
    }
    // For an array type this yields the class of the elements, so a list of T and an array of T
    // end with the same element class.
    result.elementClass = mono_type_get_class(arrayType);
    if (result.elementClass == nullptr)
        return false;
    result.elementSize = mono_class_array_element_size(result.elementClass);
    return result.elementSize > 0;
}

MonoArray* GetScriptArray(const ScriptArrayField& arrayField)
{
    MonoArray* array = nullptr;
    if (arrayField.holder != nullptr)
        mono_field_get_value(arrayField.holder, arrayField.field, &array);
    return array;
}

int32_t GetScriptArrayCount(const ScriptArrayField& arrayField, MonoArray* array)
{
    const uintptr_t length = GetManagedArrayLength(array);
    if (arrayField.countSlot == nullptr)
        return static_cast<int32_t>(length);
    // A list's backing array is usually longer than its content: with length 8, a count of 5 gives
    // 5, a damaged count of 12 gives 8 and -1 gives 0. The limit keeps element access inside the
    // array.
    const int32_t count = *arrayField.countSlot;
    if (count < 0)
        return 0;
    return static_cast<uintptr_t>(count) > length ? static_cast<int32_t>(length) : count;
}

void StoreScriptArray(ScriptArrayField& arrayField, MonoArray* array, int32_t count)
{
    if (arrayField.holder == nullptr)
        return;
    // A reference field takes the object itself, not its address.
    mono_field_set_value(arrayField.holder, arrayField.field, array);
    if (arrayField.countSlot != nullptr)
        *arrayField.countSlot = count;
}

void StoreListBack(const ScriptArrayField& arrayField)
{
    // Plain arrays leave both pointers null and are skipped. For a list that was already in the
    // field, this stores the same reference again.
    if (arrayField.list != nullptr && arrayField.listHolder != nullptr)
        mono_field_set_value(arrayField.listHolder, arrayField.listField, arrayField.list);
}

bool IsSerializableScriptClass(MonoClass* klass)
{
    if (klass == nullptr)
        return false;
    // An abstract class (or an interface) has no objects of its own to create when the field is
    // null; a layout that depended on what the field happens to hold could not be read back.
    const uint32_t flags = mono_class_get_flags(klass);
    // The class must carry the Serializable flag and neither of the other two; one abstract or
    // interface bit is enough to refuse it.
    if ((flags & kTypeSerializable) == 0 || (flags & (kTypeAbstract | kTypeInterface)) != 0)
        return false;
    // Core library classes may carry the Serializable flag too, so they are refused by image
    // before the script assemblies are consulted.
    MonoImage* image = mono_class_get_image(klass);
    if (image == mono_get_corlib())
        return false;
    MonoManager* manager = GetMonoManager();
    return manager != nullptr && manager->GetAssemblyIndex(image) != -1;
}

bool PrepareNestedScriptObject(MonoClass* fieldClass, MonoClassField* field, MonoObject* instance, int32_t depth,
                               const CommonManagedClasses& commonClasses, ScriptFieldContext& nested)
{
    if (!IsSerializableScriptClass(fieldClass))
        return false;
    MonoObject* object = nullptr;
    if (instance != nullptr)
    {
        // No transfer direction is known here, so a null field of an existing instance is filled
        // even when the caller only writes data out.
        mono_field_get_value(instance, field, &object);
        if (object == nullptr)
        {
            object = mono_object_new(mono_domain_get(), fieldClass);
            if (object == nullptr)
                return false;
            InvokeDefaultConstructor(object);
            // The object is stored before its fields are walked, so what a reader puts into it
            // already belongs to the instance.
            mono_field_set_value(instance, field, object);
        }
    }
    else
    {
        // Only a stand-in for describing the class: no constructor, stored nowhere.
        object = CreateManagedObject(fieldClass);
        if (object == nullptr)
            return false;
    }
    // The field's class, not the object's: the layout must not depend on what the field holds.
    nested = ScriptFieldContext{object, fieldClass, HasSerializePrivateVariables(fieldClass, commonClasses),
                                &commonClasses, depth + 1};
    return true;
}

bool PrepareScriptArrayContext(const ScriptArrayField& arrayField, int32_t depth,
                               const CommonManagedClasses& commonClasses, ScriptArrayContext& context)
{
    if (!IsSerializableScriptClass(arrayField.elementClass))
        return false;
    // For a list, holder and field name the list object and its _items, so a later resize replaces
    // the backing array and not the list.
    context = ScriptArrayContext{GetScriptArray(arrayField), arrayField.elementClass, &commonClasses,
                                 arrayField.field, arrayField.holder, arrayField.countSlot, depth + 1};
    return true;
}

int32_t GetScriptArrayContextCount(const ScriptArrayContext& context)
{
    // Only the count slot matters to GetScriptArrayCount, so a mostly empty record is enough to
    // apply the same limits here.
    ScriptArrayField view{};
    view.countSlot = context.countSlot;
    return GetScriptArrayCount(view, context.array);
}

MonoObject* GetScriptArrayElement(ScriptArrayContext& context, int32_t index)
{
    // The elements are references, so the stride is the size of a pointer. The array must not be
    // null, and the index is not checked here.
    MonoObject** slot = static_cast<MonoObject**>(
        GetManagedArrayElementAddress(context.array, sizeof(MonoObject*), static_cast<size_t>(index)));
    MonoObject* element = *slot;
    if (element != nullptr)
        return element;
    element = mono_object_new(mono_domain_get(), context.elementClass);
    // On failure the slot stays null and the caller receives null, so the result must be tested
    // before it is walked.
    if (element == nullptr)
        return nullptr;
    InvokeDefaultConstructor(element);
    // The array may have moved while the constructor ran; its address is taken again.
    slot = static_cast<MonoObject**>(
        GetManagedArrayElementAddress(context.array, sizeof(MonoObject*), static_cast<size_t>(index)));
    mono_gc_wbarrier_set_arrayref(context.array, slot, element);
    return element;
}

ScriptFieldContext MakeScriptArrayElementContext(const ScriptArrayContext& context, MonoObject* element)
{
    // The depth is passed on unchanged because PrepareScriptArrayContext already added one: an
    // array field at depth 0 has elements at depth 1. The class is the declared element class, so
    // a derived element is still laid out like the others.
    return ScriptFieldContext{element, context.elementClass,
                              HasSerializePrivateVariables(context.elementClass, *context.commonClasses),
                              context.commonClasses, context.depth};
}

void ResizeManagedArrayField(ScriptArrayContext& context, int32_t count)
{
    if (context.instance == nullptr || count < 0)
        return;
    // An array of the right length is kept along with its element objects, which are then filled
    // in place. A list with capacity 8 and 5 elements still gets a new array when 5 are asked for,
    // because the length is compared, not the count.
    if (context.array == nullptr || GetManagedArrayLength(context.array) != static_cast<uintptr_t>(count))
    {
        MonoArray* array = mono_array_new(mono_domain_get(), context.elementClass, static_cast<uintptr_t>(count));
        // Leaving before the count is touched keeps the old array and its count consistent.
        if (array == nullptr)
            return;
        // Nothing is copied from the old array: the new slots start as null, and
        // GetScriptArrayElement fills them when they are asked for.
        mono_field_set_value(context.instance, context.field, array);
        context.array = array;
    }
    if (context.countSlot != nullptr)
        *context.countSlot = count;
}

std::string BuildScriptReferenceTypeName(MonoClass* klass)
{
    // A class named Transform gives "PPtr<$Transform>"; a null class gives "PPtr<$>".
    std::string name("PPtr<$");
    if (klass != nullptr)
        name += mono_class_get_name(klass);
    name += '>';
    return name;
}

int32_t GetScriptReferenceInstanceID(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

MonoObject* ResolveScriptReference(int32_t instanceID, MonoClass* referenceClass, const char* fieldName,
                                   bool onLoadingThread)
{
    MonoObject* wrapper = InstanceIDToManagedWrapper(instanceID, onLoadingThread);
    // Without a class, as for the elements of a reference array, the wrapper is returned untested.
    if (wrapper == nullptr || referenceClass == nullptr)
        return wrapper;
    MonoClass* objectClass = mono_object_get_class(wrapper);
    if (objectClass == referenceClass || mono_class_is_subclass_of(objectClass, referenceClass, 0))
        return wrapper;
    // A field must never hold an object its type does not admit: script code would treat it as
    // the field's class.
    ErrorString(FormatString("Script field '%s' of type %s cannot hold the referenced object of class %s; it is set "
                             "to null",
                             fieldName, mono_class_get_name(referenceClass), mono_class_get_name(objectClass)));
    return nullptr;
}

void ApplyGUIStyleAfterTransfer(const ScriptFieldContext& context)
{
    // The level's class is compared, not the object's, so an object of a derived class gets the
    // call only at the level that visits GUIStyle's own fields.
    if (context.instance == nullptr || context.commonClasses->guiStyle == nullptr ||
        context.klass != context.commonClasses->guiStyle)
        return;
    InvokeManagedMethodByName(context.instance, "Apply", nullptr, nullptr);
}
