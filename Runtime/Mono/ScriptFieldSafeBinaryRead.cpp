// The script fields read through the converting reader, for data stored with another layout: every
// field is looked up by its name in the stored type tree. A field the data lacks keeps the value
// the instance holds; a field stored with its own type is read directly; one stored with another
// type is read through the converter the reader offers, and keeps its value when there is none.
//
// Nested objects and arrays of them are read only when stored with their own type: the reader's
// converters write plain values, and the walk's own state must never be handed to one.

#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/ScriptFieldWalk.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"

namespace
{
class SafeBinaryReadHandler
{
public:
    explicit SafeBinaryReadHandler(SafeBinaryRead& transfer)
        : m_Transfer(transfer), m_OnLoadingThread((transfer.GetOptions() & kReadOnLoadingThread) != 0)
    {
    }

    void Level(ScriptFieldContext& context) { TransferScriptInstance(context, m_Transfer); }

    void Value(const ScriptFieldContext& context, const SelectedScriptField& field)
    {
        if (field.kind == kScriptValueString)
        {
            MonoString* current = nullptr;
            mono_field_get_value(context.instance, field.field, &current);
            std::string text = ManagedStringToStdString(current);
            m_Transfer.TransferWithTypeString(text, field.name, "string", field.metaFlags);
            // A new string in every case, so a null field absent from the data ends up empty.
            mono_field_set_value(context.instance, field.field, CreateManagedStringFromStdString(text));
            return;
        }
        if (field.kind == kScriptValueReference)
        {
            MonoObject* wrapper = nullptr;
            mono_field_get_value(context.instance, field.field, &wrapper);
            int32_t instanceID = GetScriptReferenceInstanceID(wrapper);
            const std::string typeName = BuildScriptReferenceTypeName(field.valueClass);
            TransferPPtr(m_Transfer, instanceID, field.name, typeName.c_str(), field.metaFlags);
            mono_field_set_value(context.instance, field.field,
                                 ResolveScriptReference(instanceID, field.valueClass, field.name, m_OnLoadingThread));
            return;
        }
        void* address = GetScriptFieldAddress(context.instance, field.field);
        if (field.kind == kScriptValueBool)
        {
            uint8_t byte = *static_cast<uint8_t*>(address);
            m_Transfer.TransferWithTypeString(byte, field.name, "UInt8", field.metaFlags);
            *static_cast<uint8_t*>(address) = byte != 0 ? 1 : 0;
            return;
        }
        VisitScriptValueType(field.kind, [&](auto tag) {
            using T = typename decltype(tag)::Type;
            TransferScriptValueAt<T>(m_Transfer, address, field.name, GetScriptValueTypeName(field.kind),
                                     field.metaFlags, true);
        });
    }

    void Nested(const SelectedScriptField& field, ScriptFieldContext& nested)
    {
        const int result = m_Transfer.BeginField(field.name, mono_class_get_name(field.valueClass), nullptr);
        if (result == kFieldNotStored)
            return;
        if (result > 0)
            TransferScriptInstance(nested, m_Transfer);
        m_Transfer.EndField();
    }

    // Absent: the curve stays; stored as another type: the reader's converter, if any.
    void Curve(const SelectedScriptField& field, AnimationCurve& curve)
    {
        m_Transfer.Transfer(curve, field.name, field.metaFlags);
    }

    void ValueArray(const SelectedScriptField& field, ScriptArrayField& arrayField)
    {
        switch (arrayField.elementKind)
        {
        case kScriptValueInt:
            ReadArray<ScriptIntElement>(field, arrayField);
            break;
        case kScriptValueFloat:
            ReadArray<float>(field, arrayField);
            break;
        case kScriptValueBool:
        case kScriptValueByte:
            ReadArray<uint8_t>(field, arrayField);
            break;
        case kScriptValueString:
            ReadArray<std::string>(field, arrayField);
            break;
        case kScriptValueVector2:
            ReadArray<Vector2f>(field, arrayField);
            break;
        case kScriptValueVector3:
            ReadArray<Vector3f>(field, arrayField);
            break;
        case kScriptValueVector4:
            ReadArray<Vector4f>(field, arrayField);
            break;
        case kScriptValueRect:
            ReadArray<Rectf>(field, arrayField);
            break;
        case kScriptValueQuaternion:
            ReadArray<Quaternionf>(field, arrayField);
            break;
        case kScriptValueMatrix4x4:
            ReadArray<Matrix4x4f>(field, arrayField);
            break;
        case kScriptValueColor:
            ReadArray<ColorRGBAf>(field, arrayField);
            break;
        case kScriptValueLayerMask:
            ReadArray<ScriptBitField>(field, arrayField);
            break;
        case kScriptValueReference:
            ReadArray<ScriptReferenceElement>(field, arrayField);
            break;
        default:
            break;
        }
    }

    void NestedArray(const SelectedScriptField& field, ScriptArrayContext& arrayContext)
    {
        const int result = m_Transfer.BeginField(field.name, mono_class_get_name(arrayContext.elementClass), nullptr);
        if (result == kFieldNotStored)
            return;
        int32_t count = GetScriptArrayContextCount(arrayContext);
        // The stored count replaces the current one; it is checked against the object's data first,
        // an element weighing at least what the script's class reads of it.
        const SerializedElementLayout layout = GetScriptElementClassLayout(arrayContext);
        if (result > 0 && m_Transfer.BeginArrayField("Array", "Array", count,
                                                      GetScriptElementClassMemorySize(arrayContext), false, &layout))
        {
            ResizeManagedArrayField(arrayContext, count);
            if (GetManagedArrayLength(arrayContext.array) >= static_cast<uintptr_t>(count))
            {
                for (int32_t i = 0; i < count; ++i)
                {
                    MonoObject* element = GetScriptArrayElement(arrayContext, i);
                    const int elementResult = m_Transfer.BeginField("data", "Generic Mono", nullptr);
                    if (elementResult == kFieldNotStored)
                        continue;
                    if (elementResult > 0 && element != nullptr)
                    {
                        ScriptFieldContext elementContext = MakeScriptArrayElementContext(arrayContext, element);
                        TransferScriptInstance(elementContext, m_Transfer);
                    }
                    m_Transfer.EndField();
                }
            }
            m_Transfer.EndArrayField();
        }
        m_Transfer.EndField();
    }

private:
    // The managed elements in, the stored vector read over them by name, the result out.
    template<class Element>
    void ReadArray(const SelectedScriptField& field, ScriptArrayField& arrayField)
    {
        const ScriptFieldKind kind = arrayField.elementKind;
        const size_t stride = static_cast<size_t>(arrayField.elementSize);
        MonoArray* array = GetScriptArray(arrayField);
        const int32_t currentCount = GetScriptArrayCount(arrayField, array);
        std::vector<Element> values(static_cast<size_t>(currentCount));
        for (int32_t i = 0; i < currentCount; ++i)
            CopyIn(kind, GetManagedArrayElementAddress(array, stride, static_cast<size_t>(i)), values[i]);

        m_Transfer.TransferWithTypeString(values, field.name, "vector", field.metaFlags);

        const uintptr_t count = values.size();
        // Value elements keep the array only at the same length; strings and references whenever
        // the count is the one the field had (a list keeps a longer backing array then).
        const bool objectElements = kind == kScriptValueString || kind == kScriptValueReference;
        const bool keep = array != nullptr && (objectElements ? count == static_cast<uintptr_t>(currentCount) &&
                                                                    GetManagedArrayLength(array) >= count
                                                              : GetManagedArrayLength(array) == count);
        if (!keep)
        {
            array = mono_array_new(mono_domain_get(), arrayField.elementClass, count);
            if (array == nullptr)
                return;
        }
        for (uintptr_t i = 0; i < count; ++i)
            CopyOut(kind, array, stride, i, values[i], arrayField.elementClass, field.name);
        StoreScriptArray(arrayField, array, static_cast<int32_t>(count));
    }

    template<class Element>
    static void CopyIn(ScriptFieldKind kind, const void* element, Element& value)
    {
        std::memcpy(&value, element, sizeof(Element));
    }
    static void CopyIn(ScriptFieldKind kind, const void* element, std::string& value)
    {
        value = ManagedStringToStdString(*static_cast<MonoString* const*>(element));
    }
    static void CopyIn(ScriptFieldKind kind, const void* element, ScriptReferenceElement& value)
    {
        value.instanceID = GetScriptReferenceInstanceID(*static_cast<MonoObject* const*>(element));
    }

    template<class Element>
    void CopyOut(ScriptFieldKind kind, MonoArray* array, size_t stride, uintptr_t index, Element& value,
                 MonoClass* elementClass, const char* fieldName)
    {
        void* element = GetManagedArrayElementAddress(array, stride, index);
        std::memcpy(element, &value, sizeof(Element));
        if constexpr (std::is_same<Element, uint8_t>::value)
        {
            // A managed bool must be 0 or 1 whatever the data says.
            if (kind == kScriptValueBool)
                *static_cast<uint8_t*>(element) = value != 0 ? 1 : 0;
        }
    }
    void CopyOut(ScriptFieldKind kind, MonoArray* array, size_t stride, uintptr_t index, std::string& value,
                 MonoClass* elementClass, const char* fieldName)
    {
        MonoString* string = CreateManagedStringFromStdString(value);
        mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, stride, index),
                                      reinterpret_cast<MonoObject*>(string));
    }
    void CopyOut(ScriptFieldKind kind, MonoArray* array, size_t stride, uintptr_t index, ScriptReferenceElement& value,
                 MonoClass* elementClass, const char* fieldName)
    {
        MonoObject* wrapper = ResolveScriptReference(value.instanceID, elementClass, fieldName, m_OnLoadingThread);
        mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, stride, index), wrapper);
    }

    SafeBinaryRead& m_Transfer;
    bool m_OnLoadingThread;
};
} // namespace

void TransferScriptInstance(ScriptFieldContext& context, SafeBinaryRead& transfer)
{
    SafeBinaryReadHandler handler(transfer);
    if (WalkScriptFields(context, handler))
        ApplyGUIStyleAfterTransfer(context);
}
