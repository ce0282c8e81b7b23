// The script fields' type-tree nodes: one node per selected field below the behaviour's "Base",
// with the field's name, its serialized type name, byte size, meta flags and alignment marks.
// The builder reads no values; it only creates the objects every walk creates.

#include <string>

#include "Runtime/Mono/ScriptFieldWalk.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuildTransfer.h"

namespace
{
// Describes a script class as type-tree nodes by running the shared field walk with a handler that
// opens, fills and closes a node for each field it is given. Ancestor levels, nested objects and
// array elements go back through TransferScriptInstance, which makes a new handler over the same
// transfer, so their nodes land under whichever node is open at that moment. Each BeginField or
// BeginArrayField therefore needs its matching end call, in reverse order. The same route also
// describes an array's element class with no instance, giving the converting reader a layout to
// check stored counts against.
class TypeTreeHandler
{
public:
    explicit TypeTreeHandler(TypeTreeBuildTransfer& transfer) : m_Transfer(transfer) {}

    // Opens no node of its own, so inherited fields become siblings of the class's own fields and
    // come before them.
    void Level(ScriptFieldContext& context) { TransferScriptInstance(context, m_Transfer); }

    void Value(const ScriptFieldContext& context, const SelectedScriptField& field)
    {
        if (field.kind == kScriptValueString)
        {
            // The string form, with meta flags 1 on its "Array" as every serialized string has.
            m_Transfer.BeginField(field.name, "string", nullptr, field.metaFlags);
            m_Transfer.BeginArrayField("Array", "Array", nullptr, kHideInEditorMask);
            m_Transfer.BeginField("data", "char", nullptr, 0);
            m_Transfer.SetCurrentByteSize(1);
            m_Transfer.EndField();
            m_Transfer.EndArrayField();
            // Must follow the end of the characters and precede the end of the string: five
            // characters from an aligned start leave three bytes of padding before the next field.
            m_Transfer.AlignStream();
            m_Transfer.EndField();
            return;
        }
        if (field.kind == kScriptValueReference)
        {
            // Only a placeholder to pass along; the node's type name comes from the field's
            // declared class.
            int32_t instanceID = 0;
            const std::string typeName = BuildScriptReferenceTypeName(field.valueClass);
            TransferPPtr(m_Transfer, instanceID, field.name, typeName.c_str(), field.metaFlags);
            return;
        }
        DescribeValue(field.kind, field.name, field.metaFlags);
        if (IsScriptSingleByteKind(field.kind))
            m_Transfer.AlignStream();
    }

    void Nested(const SelectedScriptField& field, ScriptFieldContext& nested)
    {
        m_Transfer.BeginField(field.name, mono_class_get_name(field.valueClass), nullptr, kScriptFieldMetaFlags);
        // The walk's depth limit is what ends this recursion for a class that contains itself.
        TransferScriptInstance(nested, m_Transfer);
        m_Transfer.EndField();
    }

    // The curve's own tree ("AnimationCurve", version 2) under the field's name.
    void Curve(const SelectedScriptField& field, AnimationCurve& curve)
    {
        m_Transfer.Transfer(curve, field.name, field.metaFlags);
    }

    void ValueArray(const SelectedScriptField& field, ScriptArrayField& arrayField)
    {
        m_Transfer.BeginField(field.name, "vector", nullptr, field.metaFlags);
        m_Transfer.BeginArrayField("Array", "Array", nullptr, 0);
        const ScriptFieldKind kind = arrayField.elementKind;
        // One element is described whatever the array's length, even when it is empty or null.
        if (kind == kScriptValueString)
        {
            std::string element;
            m_Transfer.Transfer(element, "data");
        }
        else if (kind == kScriptValueReference)
        {
            int32_t instanceID = 0;
            const std::string typeName = BuildScriptReferenceTypeName(arrayField.elementClass);
            TransferPPtr(m_Transfer, instanceID, "data", typeName.c_str(), 0);
        }
        else
        {
            DescribeValue(kind, "data", 0);
        }
        m_Transfer.EndArrayField();
        // Single bytes are packed within the array and aligned once after it: five bools take five
        // bytes, then three of padding.
        if (IsScriptSingleByteKind(kind))
            m_Transfer.AlignStream();
        m_Transfer.EndField();
    }

    void NestedArray(const SelectedScriptField& field, ScriptArrayContext& arrayContext)
    {
        m_Transfer.BeginField(field.name, mono_class_get_name(arrayContext.elementClass), nullptr,
                              kScriptFieldMetaFlags);
        m_Transfer.BeginArrayField("Array", "Array", nullptr, 0);
        // The converting reader asks for each element by this same name and type, so the two must
        // stay in step.
        m_Transfer.BeginField("data", "Generic Mono", nullptr, 0);
        // The element class is described without an element.
        ScriptFieldContext element = MakeScriptArrayElementContext(arrayContext, nullptr);
        TransferScriptInstance(element, m_Transfer);
        m_Transfer.EndField();
        m_Transfer.EndArrayField();
        m_Transfer.EndField();
    }

private:
    // The node of one value of a fixed-size kind.
    void DescribeValue(ScriptFieldKind kind, const char* name, uint32_t metaFlags)
    {
        // The kind picks the native type, so an int is described through an int32_t; a kind
        // without a fixed size adds no node.
        VisitScriptValueType(kind, [&](auto tag) {
            typename decltype(tag)::Type value{};
            m_Transfer.TransferWithTypeString(value, name, GetScriptValueTypeName(kind), metaFlags);
        });
    }

    TypeTreeBuildTransfer& m_Transfer;
};
} // namespace

void TransferScriptInstance(ScriptFieldContext& context, TypeTreeBuildTransfer& transfer)
{
    TypeTreeHandler handler(transfer);
    // The result is ignored: a level cut short at the depth limit keeps the nodes it has, and
    // callers still close their own.
    WalkScriptFields(context, handler);
}

SerializedElementLayout GetScriptElementClassLayout(const ScriptArrayContext& arrayContext)
{
    SerializedElementLayout layout;
    TypeTreeBuildTransfer transfer(layout.tree, 0, nullptr, 0);
    transfer.BeginField("data", "Generic Mono", nullptr, 0);
    ScriptFieldContext context = MakeScriptArrayElementContext(arrayContext, nullptr);
    TransferScriptInstance(context, transfer);
    transfer.EndField();
    // Measured only once the root node is closed and the tree is complete.
    layout.minimumSize = GetMinimumStoredByteSize(layout.tree);
    return layout;
}

size_t GetScriptElementClassMinimumSize(const ScriptArrayContext& arrayContext)
{
    // Builds the whole tree on every call; a caller that also needs the tree should take both from
    // the layout.
    return GetScriptElementClassLayout(arrayContext).minimumSize;
}

// Counts the array's reference slot plus the object itself, so the result is never zero even for a
// class that stores nothing. With 8-byte pointers, an instance size of 24 gives 32.
size_t GetScriptElementClassMemorySize(const ScriptArrayContext& arrayContext)
{
    const int32_t instanceSize = mono_class_instance_size(arrayContext.elementClass);
    return sizeof(MonoObject*) + static_cast<size_t>(instanceSize > 0 ? instanceSize : 0);
}
