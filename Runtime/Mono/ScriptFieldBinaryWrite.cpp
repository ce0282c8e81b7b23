// The script fields written as a plain byte stream in walk order: values as the native types
// write them, strings as their UTF-8 byte count and bytes, references through the writer's
// reference form, arrays and lists as a count and the elements, nested objects inline.

#include <string>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/ScriptFieldWalk.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWriteTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"

namespace
{
class BinaryWriteHandler
{
public:
    explicit BinaryWriteHandler(BinaryWriteTransfer& transfer) : m_Transfer(transfer) {}

    void Level(ScriptFieldContext& context) { TransferScriptInstance(context, m_Transfer); }

    void Value(const ScriptFieldContext& context, const SelectedScriptField& field)
    {
        if (field.kind == kScriptValueString)
        {
            MonoString* string = nullptr;
            mono_field_get_value(context.instance, field.field, &string);
            std::string text = ManagedStringToStdString(string);
            m_Transfer.Transfer(text, field.name);
            return;
        }
        if (field.kind == kScriptValueReference)
        {
            MonoObject* wrapper = nullptr;
            mono_field_get_value(context.instance, field.field, &wrapper);
            int32_t instanceID = GetScriptReferenceInstanceID(wrapper);
            m_Transfer.TransferReferenceData(instanceID);
            return;
        }
        WriteValue(field.kind, GetScriptFieldAddress(context.instance, field.field));
        if (field.kind == kScriptValueBool || field.kind == kScriptValueByte)
            m_Transfer.AlignStream();
    }

    void Nested(const SelectedScriptField& field, ScriptFieldContext& nested)
    {
        TransferScriptInstance(nested, m_Transfer);
    }

    void ValueArray(const SelectedScriptField& field, ScriptArrayField& arrayField)
    {
        MonoArray* array = GetScriptArray(arrayField);
        int32_t count = GetScriptArrayCount(arrayField, array);
        m_Transfer.TransferBasicData(count);
        const ScriptFieldKind kind = arrayField.elementKind;
        const size_t stride = static_cast<size_t>(arrayField.elementSize);
        if (IsScriptMemoryImageKind(kind))
        {
            if (count > 0)
                m_Transfer.GetCache().Write(GetManagedArrayElementAddress(array, stride, 0),
                                            stride * static_cast<size_t>(count));
        }
        else
        {
            for (int32_t i = 0; i < count; ++i)
                WriteElement(kind, GetManagedArrayElementAddress(array, stride, static_cast<size_t>(i)));
        }
        if (kind == kScriptValueBool || kind == kScriptValueByte)
            m_Transfer.AlignStream();
    }

    void NestedArray(const SelectedScriptField& field, ScriptArrayContext& arrayContext)
    {
        int32_t count = GetScriptArrayContextCount(arrayContext);
        m_Transfer.TransferBasicData(count);
        for (int32_t i = 0; i < count; ++i)
        {
            MonoObject* element = GetScriptArrayElement(arrayContext, i);
            if (element == nullptr)
                continue;
            ScriptFieldContext elementContext = MakeScriptArrayElementContext(arrayContext, element);
            TransferScriptInstance(elementContext, m_Transfer);
        }
    }

private:
    void WriteElement(ScriptFieldKind kind, void* element)
    {
        if (kind == kScriptValueString)
        {
            std::string text = ManagedStringToStdString(*static_cast<MonoString**>(element));
            m_Transfer.Transfer(text, "data");
        }
        else if (kind == kScriptValueReference)
        {
            int32_t instanceID = GetScriptReferenceInstanceID(*static_cast<MonoObject**>(element));
            m_Transfer.TransferReferenceData(instanceID);
        }
        else
        {
            WriteValue(kind, element);
        }
    }

    template<class T>
    void Write(void* address, ScriptFieldKind kind)
    {
        TransferScriptValueAt<T>(m_Transfer, address, "", GetScriptValueTypeName(kind), 0, false);
    }

    void WriteValue(ScriptFieldKind kind, void* address)
    {
        switch (kind)
        {
        case kScriptValueBool:
        case kScriptValueByte:
            Write<uint8_t>(address, kind);
            break;
        case kScriptValueInt:
            Write<int32_t>(address, kind);
            break;
        case kScriptValueFloat:
            Write<float>(address, kind);
            break;
        case kScriptValueDouble:
            Write<double>(address, kind);
            break;
        case kScriptValueVector2:
            Write<Vector2f>(address, kind);
            break;
        case kScriptValueVector3:
            Write<Vector3f>(address, kind);
            break;
        case kScriptValueVector4:
            Write<Vector4f>(address, kind);
            break;
        case kScriptValueRect:
            Write<Rectf>(address, kind);
            break;
        case kScriptValueQuaternion:
            Write<Quaternionf>(address, kind);
            break;
        case kScriptValueMatrix4x4:
            Write<Matrix4x4f>(address, kind);
            break;
        case kScriptValueColor:
            Write<ColorRGBAf>(address, kind);
            break;
        case kScriptValueLayerMask:
            Write<ScriptBitField>(address, kind);
            break;
        default:
            break;
        }
    }

    BinaryWriteTransfer& m_Transfer;
};
} // namespace

void TransferScriptInstance(ScriptFieldContext& context, BinaryWriteTransfer& transfer)
{
    BinaryWriteHandler handler(transfer);
    WalkScriptFields(context, handler);
}
