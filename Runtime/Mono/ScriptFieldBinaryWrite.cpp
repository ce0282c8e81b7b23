// The script fields written as a plain byte stream in walk order: values as the native types
// write them, strings as their UTF-8 byte count and bytes, references through the writer's
// reference form, curves in their own form, arrays and lists as a count and the elements, nested
// objects inline.

#include <string>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/ScriptFieldWalk.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWriteTransfer.h"

namespace
{
// Writes what WalkScriptFields hands it and takes no part in choosing or ordering the fields. It
// keeps only a reference to the transfer, so the transfer must outlive it; a handler lives for one
// TransferScriptInstance call.
class BinaryWriteHandler
{
public:
    explicit BinaryWriteHandler(BinaryWriteTransfer& transfer) : m_Transfer(transfer) {}

    // Starts a new walk with a handler of its own on the same stream, so the level's fields land
    // right after what is already written.
    void Level(ScriptFieldContext& context) { TransferScriptInstance(context, m_Transfer); }

    void Value(const ScriptFieldContext& context, const SelectedScriptField& field)
    {
        if (field.kind == kScriptValueString)
        {
            // The field holds a pointer to a managed string, so the pointer is fetched and the
            // text converted first; WriteValue is for values stored in place.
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
        // A lone bool or byte leaves the stream unaligned, so it is padded at once and the next
        // value starts aligned.
        if (IsScriptSingleByteKind(field.kind))
            m_Transfer.AlignStream();
    }

    void Nested(const SelectedScriptField& field, ScriptFieldContext& nested)
    {
        TransferScriptInstance(nested, m_Transfer);
    }

    void Curve(const SelectedScriptField& field, AnimationCurve& curve) { m_Transfer.Transfer(curve, field.name); }

    void ValueArray(const SelectedScriptField& field, ScriptArrayField& arrayField)
    {
        MonoArray* array = GetScriptArray(arrayField);
        int32_t count = GetScriptArrayCount(arrayField, array);
        m_Transfer.TransferBasicData(count);
        const ScriptFieldKind kind = arrayField.elementKind;
        const size_t stride = static_cast<size_t>(arrayField.elementSize);
        // Kinds whose managed elements already match the serialized bytes go out as one block: 3
        // elements of stride 12 become a single write of 36 bytes.
        if (IsScriptMemoryImageKind(kind))
        {
            // An empty or null array has no element 0 whose address could be taken; its count of 0
            // is then all that is written.
            if (count > 0)
                m_Transfer.GetCache().Write(GetManagedArrayElementAddress(array, stride, 0),
                                            stride * static_cast<size_t>(count));
        }
        else
        {
            for (int32_t i = 0; i < count; ++i)
                WriteElement(kind, GetManagedArrayElementAddress(array, stride, static_cast<size_t>(i)));
        }
        // Padding comes once, after the last element, because WriteElement does not align: the
        // elements of a bool or byte array stay packed.
        if (IsScriptSingleByteKind(kind))
            m_Transfer.AlignStream();
    }

    void NestedArray(const SelectedScriptField& field, ScriptArrayContext& arrayContext)
    {
        // The count is already limited to the array's length, so each index below it names an
        // existing slot.
        int32_t count = GetScriptArrayContextCount(arrayContext);
        m_Transfer.TransferBasicData(count);
        TransferScriptArrayElements(arrayContext, count, m_Transfer);
    }

private:
    void WriteElement(ScriptFieldKind kind, void* element)
    {
        if (kind == kScriptValueString)
        {
            // The slot holds the pointer to the string, not the string itself, hence the extra
            // dereference.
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

    void WriteValue(ScriptFieldKind kind, void* address)
    {
        // The kind is known only at run time; the visitor turns it into a tag whose Type is the
        // native type to write, so one template call covers the value kinds.
        VisitScriptValueType(kind, [&](auto tag) {
            using T = typename decltype(tag)::Type;
            TransferScriptValueAt<T>(m_Transfer, address, "", GetScriptValueTypeName(kind), 0, false);
        });
    }

    BinaryWriteTransfer& m_Transfer;
};
} // namespace

void TransferScriptInstance(ScriptFieldContext& context, BinaryWriteTransfer& transfer)
{
    BinaryWriteHandler handler(transfer);
    WalkScriptFields(context, handler);
}
