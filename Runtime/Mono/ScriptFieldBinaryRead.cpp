// The script fields read back from the writer's byte stream, for data whose stored layout is the
// running one: in the machine's order (BinaryReadTransfer) and byte-swapped (SwappedBinaryReadTransfer,
// every 2-, 4- and 8-byte value reversed). Both run the same steps through their own primitive reads.
//
// Counts read from the data are checked before anything is allocated for them: a negative count,
// or one whose elements could not fit in the bytes left in the object, is reported and the field
// is read as empty; the rest of the object then reads as zeros, as after any corruption.

#include <string>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/ScriptFieldWalk.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadTransfer.h"
#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
template<class Reader>
class BinaryReadHandler
{
public:
    explicit BinaryReadHandler(Reader& transfer)
        : m_Transfer(transfer), m_OnLoadingThread((transfer.GetOptions() & kReadOnLoadingThread) != 0)
    {
    }

    void Level(ScriptFieldContext& context) { TransferScriptInstance(context, m_Transfer); }

    void Value(const ScriptFieldContext& context, const SelectedScriptField& field)
    {
        if (field.kind == kScriptValueString)
        {
            std::string text;
            m_Transfer.Transfer(text, field.name);
            mono_field_set_value(context.instance, field.field, CreateManagedStringFromStdString(text));
            return;
        }
        if (field.kind == kScriptValueReference)
        {
            int32_t instanceID = 0;
            m_Transfer.TransferReferenceData(instanceID);
            mono_field_set_value(context.instance, field.field,
                                 ResolveScriptReference(instanceID, field.valueClass, field.name, m_OnLoadingThread));
            return;
        }
        ReadValue(field.kind, GetScriptFieldAddress(context.instance, field.field));
        if (IsScriptSingleByteKind(field.kind))
            m_Transfer.AlignStream();
    }

    void Nested(const SelectedScriptField& field, ScriptFieldContext& nested)
    {
        TransferScriptInstance(nested, m_Transfer);
    }

    // The curve's keys in one block (its count checked like any other), then its wrap modes.
    void Curve(const SelectedScriptField& field, AnimationCurve& curve) { m_Transfer.Transfer(curve, field.name); }

    // A new array of exactly the stored count, whatever the field held.
    void ValueArray(const SelectedScriptField& field, ScriptArrayField& arrayField)
    {
        const ScriptFieldKind kind = arrayField.elementKind;
        const int32_t count = ReadCount(field.name, [kind] { return GetScriptElementMinimumSize(kind); },
                                        static_cast<size_t>(arrayField.elementSize));
        MonoArray* array = mono_array_new(mono_domain_get(), arrayField.elementClass, static_cast<uintptr_t>(count));
        if (array == nullptr)
            return;
        const size_t stride = static_cast<size_t>(arrayField.elementSize);
        if (IsScriptMemoryImageKind(kind))
        {
            if (count > 0)
                ReadSpan(kind, GetManagedArrayElementAddress(array, stride, 0), stride, static_cast<size_t>(count));
        }
        else
        {
            for (int32_t i = 0; i < count; ++i)
                ReadElement(kind, array, stride, i, arrayField.elementClass, field.name);
        }
        if (IsScriptSingleByteKind(kind))
            m_Transfer.AlignStream();
        StoreScriptArray(arrayField, array, count);
    }

    // The existing array and its elements are read into when the count matches.
    void NestedArray(const SelectedScriptField& field, ScriptArrayContext& arrayContext)
    {
        const int32_t count = ReadCount(field.name, [&arrayContext] { return GetScriptElementClassMinimumSize(arrayContext); },
                                        GetScriptElementClassMemorySize(arrayContext));
        ResizeManagedArrayField(arrayContext, count);
        if (GetManagedArrayLength(arrayContext.array) < static_cast<uintptr_t>(count))
            return;
        TransferScriptArrayElements(arrayContext, count, m_Transfer);
    }

private:
    // The count of an array whose elements occupy at least minimumElementSize() bytes each in the
    // stream (asked only for a positive count: for nested objects it takes a walk of their class)
    // and elementMemorySize bytes each in memory.
    template<class MinimumSize>
    int32_t ReadCount(const char* fieldName, MinimumSize minimumElementSize, size_t elementMemorySize)
    {
        int32_t count = 0;
        m_Transfer.TransferBasicData(count);
        CacheWrapReader& cache = m_Transfer.GetCache();
        // Past the end every read is a zero already reported.
        if (cache.IsOutOfRange())
            return 0;
        const size_t remaining = cache.GetRemainingBytes();
        // A negative count claims more than any data holds.
        const uint64_t claimed = count < 0   ? uint64_t(1) << 62
                                 : count > 0 ? static_cast<uint64_t>(count) * minimumElementSize()
                                             : 0;
        if (count >= 0 && claimed <= remaining)
            return cache.ReserveElements(cache.GetPosition(), count, 0, elementMemorySize) ? count : 0;
        ErrorString(FormatString("Script field '%s' stores an element count of %d that the %zu bytes left in its data "
                                 "cannot hold; the field is read as empty",
                                 fieldName, count, remaining));
        // What follows an impossible count is not where the layout says: the reader reports the
        // corruption and reads zeros from here on.
        cache.CheckRange(cache.GetPosition(), claimed);
        return 0;
    }

    void ReadSpan(ScriptFieldKind kind, void* elements, size_t stride, size_t count)
    {
        const size_t byteCount = stride * count;
        m_Transfer.GetCache().ReadBlocks(elements, byteCount);
        if (kind == kScriptValueBool)
        {
            // A managed bool must be 0 or 1 whatever the data says.
            uint8_t* bytes = static_cast<uint8_t*>(elements);
            for (size_t i = 0; i < count; ++i)
                bytes[i] = bytes[i] != 0 ? 1 : 0;
        }
        else if (m_Transfer.ConvertEndianess() && kind != kScriptValueByte)
        {
            SwapEndianSpan(elements, byteCount, 4);
        }
    }

    void ReadElement(ScriptFieldKind kind, MonoArray* array, size_t stride, int32_t index, MonoClass* elementClass,
                     const char* fieldName)
    {
        MonoObject* value = nullptr;
        if (kind == kScriptValueString)
        {
            std::string text;
            m_Transfer.Transfer(text, "data");
            value = reinterpret_cast<MonoObject*>(CreateManagedStringFromStdString(text));
        }
        else if (kind == kScriptValueReference)
        {
            int32_t instanceID = 0;
            m_Transfer.TransferReferenceData(instanceID);
            value = ResolveScriptReference(instanceID, elementClass, fieldName, m_OnLoadingThread);
        }
        else
        {
            ReadValue(kind, GetManagedArrayElementAddress(array, stride, static_cast<size_t>(index)));
            return;
        }
        // Taken after the allocation above: the collector may have moved the array meanwhile.
        void* slot = GetManagedArrayElementAddress(array, stride, static_cast<size_t>(index));
        mono_gc_wbarrier_set_arrayref(array, slot, value);
    }

    void ReadValue(ScriptFieldKind kind, void* address)
    {
        if (kind == kScriptValueBool)
        {
            // A managed bool must be 0 or 1 whatever the data says.
            uint8_t byte = 0;
            m_Transfer.TransferBasicData(byte);
            *static_cast<uint8_t*>(address) = byte != 0 ? 1 : 0;
            return;
        }
        VisitScriptValueType(kind, [&](auto tag) {
            using T = typename decltype(tag)::Type;
            TransferScriptValueAt<T>(m_Transfer, address, "", GetScriptValueTypeName(kind), 0, true);
        });
    }

    Reader& m_Transfer;
    bool m_OnLoadingThread;
};

template<class Reader>
void TransferScriptInstanceWithReader(ScriptFieldContext& context, Reader& transfer)
{
    BinaryReadHandler<Reader> handler(transfer);
    if (WalkScriptFields(context, handler))
        ApplyGUIStyleAfterTransfer(context);
}
} // namespace

void TransferScriptInstance(ScriptFieldContext& context, BinaryReadTransfer& transfer)
{
    TransferScriptInstanceWithReader(context, transfer);
}

void TransferScriptInstance(ScriptFieldContext& context, SwappedBinaryReadTransfer& transfer)
{
    TransferScriptInstanceWithReader(context, transfer);
}
