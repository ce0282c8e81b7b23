// The references among the script fields offered to the reference remapper, in walk order, each
// with the meta flag 0x800 of a script field added to the flags in force. When the remapper writes
// back, each field and array element receives the wrapper of the returned instance ID. Values of
// every other kind hold no references and are passed over, but the walk still creates the objects
// every walk creates.

#include <vector>

#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/ScriptFieldWalk.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/RemapReferencesTransfer.h"

namespace
{
class RemapHandler
{
public:
    explicit RemapHandler(RemapReferencesTransfer& transfer)
        : m_Transfer(transfer), m_OnLoadingThread((transfer.GetOptions() & kReadOnLoadingThread) != 0)
    {
    }

    void Level(ScriptFieldContext& context) { TransferScriptInstance(context, m_Transfer); }

    void Value(const ScriptFieldContext& context, const SelectedScriptField& field)
    {
        if (field.kind != kScriptValueReference)
            return;
        MonoObject* wrapper = nullptr;
        mono_field_get_value(context.instance, field.field, &wrapper);
        int32_t instanceID = GetScriptReferenceInstanceID(wrapper);
        m_Transfer.PushMetaFlags(kScriptFieldMetaFlags);
        m_Transfer.TransferReferenceData(instanceID);
        m_Transfer.PopMetaFlags();
        if (m_Transfer.IsWritingBack())
            mono_field_set_value(context.instance, field.field,
                                 ResolveScriptReference(instanceID, field.valueClass, field.name, m_OnLoadingThread));
    }

    void Nested(const SelectedScriptField& field, ScriptFieldContext& nested)
    {
        m_Transfer.PushMetaFlags(kScriptFieldMetaFlags);
        TransferScriptInstance(nested, m_Transfer);
        m_Transfer.PopMetaFlags();
    }

    // A curve holds no references; the walk has made sure the field has one.
    void Curve(const SelectedScriptField& field, AnimationCurve& curve) {}

    void ValueArray(const SelectedScriptField& field, ScriptArrayField& arrayField)
    {
        if (arrayField.elementKind != kScriptValueReference)
            return;
        const size_t stride = static_cast<size_t>(arrayField.elementSize);
        MonoArray* array = GetScriptArray(arrayField);
        const int32_t count = GetScriptArrayCount(arrayField, array);
        std::vector<int32_t> instanceIDs(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            instanceIDs[i] = GetScriptReferenceInstanceID(
                *static_cast<MonoObject**>(GetManagedArrayElementAddress(array, stride, static_cast<size_t>(i))));

        m_Transfer.PushMetaFlags(kScriptFieldMetaFlags);
        for (int32_t& instanceID : instanceIDs)
            m_Transfer.TransferReferenceData(instanceID);
        m_Transfer.PopMetaFlags();
        if (!m_Transfer.IsWritingBack() || arrayField.holder == nullptr)
            return;

        // The remap function may have run code; the array is read from the field again.
        array = GetScriptArray(arrayField);
        if (array == nullptr || GetManagedArrayLength(array) < static_cast<uintptr_t>(count))
        {
            array = mono_array_new(mono_domain_get(), arrayField.elementClass, static_cast<uintptr_t>(count));
            if (array == nullptr)
                return;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            MonoObject* wrapper =
                ResolveScriptReference(instanceIDs[i], arrayField.elementClass, field.name, m_OnLoadingThread);
            mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, stride, static_cast<size_t>(i)),
                                          wrapper);
        }
        StoreScriptArray(arrayField, array, count);
    }

    void NestedArray(const SelectedScriptField& field, ScriptArrayContext& arrayContext)
    {
        m_Transfer.PushMetaFlags(kScriptFieldMetaFlags);
        TransferScriptArrayElements(arrayContext, GetScriptArrayContextCount(arrayContext), m_Transfer);
        m_Transfer.PopMetaFlags();
    }

private:
    RemapReferencesTransfer& m_Transfer;
    bool m_OnLoadingThread;
};
} // namespace

void TransferScriptInstance(ScriptFieldContext& context, RemapReferencesTransfer& transfer)
{
    RemapHandler handler(transfer);
    if (WalkScriptFields(context, handler) && transfer.IsWritingBack())
        ApplyGUIStyleAfterTransfer(context);
}
