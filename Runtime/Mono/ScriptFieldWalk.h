#pragma once

// What the six script-field walkers share (TransferScriptInstance.h): the walk over one class
// level, which selects and categorises the fields and prepares nested objects and arrays the same
// way for every visitor, the native type each value kind moves as, and the few serialized value
// types that exist only for script fields.
// Included only by the walkers' own files.
//
// A walker is a handler with six operations the level walk calls back:
//   Level(parentContext)                    the ancestor's level (before the class's own fields)
//   Value(context, field)                   a single field of a value, string or reference kind
//   Nested(field, nestedContext)            a nested object, prepared (and created when null)
//   Curve(field, curve)                     an AnimationCurve field's native curve
//   ValueArray(field, arrayField)           an array or list of values, strings or references
//   NestedArray(field, arrayContext)        an array or list of nested objects

#include <cstdint>
#include <cstring>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedAnimationCurve.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptFieldContext.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

// A LayerMask: one 32-bit mask, stored as the rendering code's "BitField" (version 2).
struct ScriptBitField
{
    uint32_t m_Bits;
};

template<>
struct SerializeTraits<ScriptBitField>
{
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    static void Transfer(ScriptBitField& data, TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.Transfer(data.m_Bits, "m_Bits", kHideInEditorMask);
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = 4;
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = 4;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

// An element of a script array of ints: the script's "int" rather than the engine's "SInt32".
struct ScriptIntElement
{
    int32_t value;
};

template<>
struct SerializeTraits<ScriptIntElement>
{
    static const char* GetTypeString() { return "int"; }
    template<class TransferFunction>
    static void Transfer(ScriptIntElement& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.value);
    }
    static constexpr bool kIsBasicType = true;
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = 4;
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = 4;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

// An element of a script array of references. The elements carry no class, so the converting
// reader asks for "PPtr<$>", which any stored reference satisfies.
struct ScriptReferenceElement
{
    int32_t instanceID;
};

template<>
struct SerializeTraits<ScriptReferenceElement>
{
    static const char* GetTypeString() { return "PPtr<$>"; }
    template<class TransferFunction>
    static void Transfer(ScriptReferenceElement& data, TransferFunction& transfer)
    {
        transfer.TransferReferenceData(data.instanceID);
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = true;
    static constexpr size_t kMinimumSerializedSize = 8;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

// The fewest bytes one element of the kind occupies in a stream (references in either form are
// two words); bounds the counts read from data before anything is allocated for them.
inline size_t GetScriptElementMinimumSize(ScriptFieldKind kind)
{
    switch (kind)
    {
    case kScriptValueBool:
    case kScriptValueByte:
        return 1;
    case kScriptValueVector2:
    case kScriptValueReference:
        return 8;
    case kScriptValueVector3:
        return 12;
    case kScriptValueVector4:
    case kScriptValueRect:
    case kScriptValueQuaternion:
    case kScriptValueColor:
        return 16;
    case kScriptValueMatrix4x4:
        return 64;
    case kScriptValueNested:
        // Depends on the element class, which may store nothing at all: see
        // GetScriptElementClassMinimumSize. Counts of such elements are bounded by what one
        // object may allocate instead.
        return 0;
    default:
        return 4;
    }
}

// Kinds whose managed array elements are byte for byte their little-endian serialized form, so a
// run of them moves as one span (a matrix is stored row by row over column-major memory; strings
// and references are objects).
inline bool IsScriptMemoryImageKind(ScriptFieldKind kind)
{
    switch (kind)
    {
    case kScriptValueBool:
    case kScriptValueByte:
    case kScriptValueInt:
    case kScriptValueFloat:
    case kScriptValueVector2:
    case kScriptValueVector3:
    case kScriptValueVector4:
    case kScriptValueRect:
    case kScriptValueQuaternion:
    case kScriptValueColor:
    case kScriptValueLayerMask:
        return true;
    default:
        return false;
    }
}

// Whether the elements of a value array can be serialized: runs of memory-image elements are
// copied as spans, so their managed size must be the serialized one.
inline bool HasSerializedElementSize(const ScriptArrayField& arrayField)
{
    if (arrayField.elementKind == kScriptValueNone)
        return false;
    return !IsScriptMemoryImageKind(arrayField.elementKind) ||
           static_cast<size_t>(arrayField.elementSize) == GetScriptElementMinimumSize(arrayField.elementKind);
}

// The address of a field's value inside an object.
inline void* GetScriptFieldAddress(MonoObject* instance, MonoClassField* field)
{
    return reinterpret_cast<char*>(instance) + mono_field_get_offset(field);
}

// A value field moved through the visitor by a copy, so the native transfer never aliases managed
// memory; the result is copied back when `store` is set.
template<class T, class Visitor>
void TransferScriptValueAt(Visitor& transfer, void* address, const char* name, const char* typeName,
                           uint32_t metaFlags, bool store)
{
    T value;
    std::memcpy(&value, address, sizeof(T));
    transfer.TransferWithTypeString(value, name, typeName, metaFlags);
    if (store)
        std::memcpy(address, &value, sizeof(T));
}

// The native type a value kind moves as, handed to a visitor as a tag (`typename decltype(tag)::Type`).
template<class T>
struct ScriptValueTypeTag
{
    using Type = T;
};

// Calls `visit` with the tag of the native type of a fixed-size value kind (a bool moves as its
// byte); false, without calling it, for every other kind.
template<class Visitor>
bool VisitScriptValueType(ScriptFieldKind kind, Visitor&& visit)
{
    switch (kind)
    {
    case kScriptValueBool:
    case kScriptValueByte:
        visit(ScriptValueTypeTag<uint8_t>());
        return true;
    case kScriptValueInt:
        visit(ScriptValueTypeTag<int32_t>());
        return true;
    case kScriptValueFloat:
        visit(ScriptValueTypeTag<float>());
        return true;
    case kScriptValueDouble:
        visit(ScriptValueTypeTag<double>());
        return true;
    case kScriptValueVector2:
        visit(ScriptValueTypeTag<Vector2f>());
        return true;
    case kScriptValueVector3:
        visit(ScriptValueTypeTag<Vector3f>());
        return true;
    case kScriptValueVector4:
        visit(ScriptValueTypeTag<Vector4f>());
        return true;
    case kScriptValueRect:
        visit(ScriptValueTypeTag<Rectf>());
        return true;
    case kScriptValueQuaternion:
        visit(ScriptValueTypeTag<Quaternionf>());
        return true;
    case kScriptValueMatrix4x4:
        visit(ScriptValueTypeTag<Matrix4x4f>());
        return true;
    case kScriptValueColor:
        visit(ScriptValueTypeTag<ColorRGBAf>());
        return true;
    case kScriptValueLayerMask:
        visit(ScriptValueTypeTag<ScriptBitField>());
        return true;
    default:
        return false;
    }
}

// Bools and bytes leave the stream off its four-byte grid; what follows them starts aligned.
inline bool IsScriptSingleByteKind(ScriptFieldKind kind)
{
    return kind == kScriptValueBool || kind == kScriptValueByte;
}

// The first `count` elements of an array of nested objects through the transfer, each at its own
// level; a null element gets a new object first, and one that could not be made is passed over.
// `count` must not exceed the array's length.
template<class Transfer>
void TransferScriptArrayElements(ScriptArrayContext& arrayContext, int32_t count, Transfer& transfer)
{
    for (int32_t i = 0; i < count; ++i)
    {
        MonoObject* element = GetScriptArrayElement(arrayContext, i);
        if (element == nullptr)
            continue;
        ScriptFieldContext elementContext = MakeScriptArrayElementContext(arrayContext, element);
        TransferScriptInstance(elementContext, transfer);
    }
}

// Walks one class level: the ancestor's level first, then the class's own selected fields in the
// runtime's order. False when the level ended early at the depth limit.
template<class Handler>
bool WalkScriptFields(ScriptFieldContext& context, Handler& handler)
{
    const CommonManagedClasses& common = *context.commonClasses;
    MonoClass* parent = mono_class_get_parent(context.klass);
    if (parent != nullptr && parent != common.monoBehaviour && parent != common.scriptableObject)
    {
        ScriptFieldContext parentContext{context.instance, parent, HasSerializePrivateVariables(parent, common),
                                         context.commonClasses, context.depth};
        handler.Level(parentContext);
    }

    void* iterator = nullptr;
    while (MonoClassField* monoField = mono_class_get_fields(context.klass, &iterator))
    {
        if (!IsSerializedScriptField(monoField, context))
            continue;
        SelectedScriptField field = ClassifyScriptField(monoField, context);
        switch (field.kind)
        {
        case kScriptValueNone:
            break;
        case kScriptValueAnimationCurve:
        {
            // Without a native curve (no instance while the builder describes an element class, or
            // no managed curve to be had) a stand-in takes the field's place, so the stream keeps
            // the layout every other walker gives it.
            AnimationCurve standIn;
            AnimationCurve* curve = GetOrCreateManagedAnimationCurve(context.instance, monoField);
            handler.Curve(field, curve != nullptr ? *curve : standIn);
            break;
        }
        case kScriptValueNested:
        {
            if (context.depth > kMaximumScriptFieldDepth)
                return false;
            ScriptFieldContext nested;
            if (PrepareNestedScriptObject(field.valueClass, monoField, context.instance, context.depth, common, nested))
                handler.Nested(field, nested);
            break;
        }
        case kScriptValueArray:
        {
            ScriptArrayField arrayField;
            if (!ResolveScriptArrayField(monoField, context.instance, arrayField))
                break;
            arrayField.elementKind =
                ClassifyScriptArrayElement(arrayField.elementClass, common, field.name, field.metaFlags);
            if (arrayField.elementKind == kScriptValueNested)
            {
                if (context.depth > kMaximumScriptFieldDepth)
                    return false;
                ScriptArrayContext arrayContext;
                if (PrepareScriptArrayContext(arrayField, context.depth, common, arrayContext))
                    handler.NestedArray(field, arrayContext);
            }
            else if (HasSerializedElementSize(arrayField))
            {
                handler.ValueArray(field, arrayField);
            }
            StoreListBack(arrayField);
            break;
        }
        default:
            handler.Value(context, field);
            break;
        }
    }
    return true;
}
