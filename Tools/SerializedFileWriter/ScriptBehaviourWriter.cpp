/*
 * Builds a script behaviour's type tree and its data side by side from one description. Write
 * handles the fixed leading fields itself, then passes each script field to DescribeField for the
 * tree and to WriteFieldData for the bytes. Both recurse through objects and arrays, and a reader
 * follows the tree to find its way in the data, so a change to a kind's layout or alignment in one
 * must be made in the other. The bytes go through m_Data, which points to the caller's vector only
 * while Write runs.
 */
#include "Tools/SerializedFileWriter/ScriptBehaviourWriter.h"

#include <cstring>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuildTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Every script field's node carries it; bool and byte fields (and arrays of bool) add 0x100.
const uint32_t kScriptFieldMetaFlags = 0x800;
const uint32_t kScriptBoolMetaFlags = 0x900;
const uint32_t kEnabledMetaFlags = 0x101;
const uint32_t kScriptReferenceMetaFlags = 0x22;
const uint32_t kNameMetaFlags = 0x1;

// The class name "Enemy" gives "PPtr<$Enemy>".
std::string ReferenceTypeName(const std::string& className)
{
    return "PPtr<$" + className + ">";
}

// A leaf node of a fixed byte size.
void DescribeLeaf(TypeTreeBuildTransfer& tree, const char* name, const char* typeName, int32_t byteSize,
                  uint32_t metaFlags)
{
    tree.BeginField(name, typeName, nullptr, metaFlags);
    tree.SetCurrentByteSize(byteSize);
    tree.EndField();
}

// "string": an "Array" of "char" with the given flags on the array node, then alignment.
void DescribeString(TypeTreeBuildTransfer& tree, const char* name, uint32_t metaFlags)
{
    tree.BeginField(name, "string", nullptr, metaFlags);
    tree.BeginArrayField("Array", "Array", nullptr, kNameMetaFlags);
    DescribeLeaf(tree, "data", "char", 1, 0);
    tree.EndArrayField();
    // Matches the padding WriteString adds after the characters.
    tree.AlignStream();
    tree.EndField();
}

void DescribeReference(TypeTreeBuildTransfer& tree, const char* name, const std::string& className,
                       uint32_t metaFlags)
{
    tree.BeginField(name, ReferenceTypeName(className).c_str(), nullptr, metaFlags);
    // The call needs a variable to work on, but only the description it adds to the tree matters
    // here; WriteReference stores the actual IDs.
    int32_t unused = 0;
    tree.TransferReferenceData(unused);
    tree.EndField();
}

// Describes a layer mask as one 4-byte child, the same 4 bytes WriteElementData writes for it.
void DescribeBitField(TypeTreeBuildTransfer& tree, const char* name, uint32_t metaFlags)
{
    tree.BeginField(name, "BitField", nullptr, metaFlags);
    tree.SetFieldVersion(2);
    DescribeLeaf(tree, "m_Bits", "UInt32", 4, kNameMetaFlags);
    tree.EndField();
}

template<class T>
bool DescribeAs(TypeTreeBuildTransfer& tree, const char* name, uint32_t metaFlags)
{
    // Left unset because the builder wants the structure of T and not a value.
    T value;
    tree.Transfer(value, name, metaFlags);
    return true;
}

// The engine's math types by their own transfer: the type names and children they store.
bool DescribeMathValue(TypeTreeBuildTransfer& tree, ScriptValueKind kind, const char* name, uint32_t metaFlags)
{
    switch (kind)
    {
    case ScriptValueKind::kVector2:
        return DescribeAs<Vector2f>(tree, name, metaFlags);
    case ScriptValueKind::kVector3:
        return DescribeAs<Vector3f>(tree, name, metaFlags);
    case ScriptValueKind::kVector4:
        return DescribeAs<Vector4f>(tree, name, metaFlags);
    case ScriptValueKind::kQuaternion:
        return DescribeAs<Quaternionf>(tree, name, metaFlags);
    case ScriptValueKind::kRect:
        return DescribeAs<Rectf>(tree, name, metaFlags);
    case ScriptValueKind::kColor:
        return DescribeAs<ColorRGBAf>(tree, name, metaFlags);
    case ScriptValueKind::kMatrix4x4:
        return DescribeAs<Matrix4x4f>(tree, name, metaFlags);
    default:
        return false;
    }
}

// How many floats a math value stores; 0 for the other kinds.
size_t FloatCount(ScriptValueKind kind)
{
    // These counts must agree with the nodes from DescribeMathValue: a kVector3 has three floats,
    // so 12 bytes have to follow in the data.
    switch (kind)
    {
    case ScriptValueKind::kFloat:
        return 1;
    case ScriptValueKind::kVector2:
        return 2;
    case ScriptValueKind::kVector3:
        return 3;
    case ScriptValueKind::kVector4:
    case ScriptValueKind::kQuaternion:
    case ScriptValueKind::kRect:
    case ScriptValueKind::kColor:
        return 4;
    case ScriptValueKind::kMatrix4x4:
        return 16;
    default:
        return 0;
    }
}

// The kinds whose arrays are padded after the last element. DescribeField and WriteFieldData both
// ask here, which keeps tree and data in agreement.
bool IsOneByteKind(ScriptValueKind kind)
{
    return kind == ScriptValueKind::kBool || kind == ScriptValueKind::kByte || kind == ScriptValueKind::kByteEnum;
}

// Scalars are kept as the first entry of numbers, and a value without any counts as 0. A double
// holds every 32-bit integer exactly, so the casts in the callers lose nothing for those.
double FirstNumber(const ScriptValue& value)
{
    return value.numbers.empty() ? 0.0 : value.numbers[0];
}
} // namespace

ScriptBehaviourWriter::ScriptBehaviourWriter(SceneReferenceResolver resolver)
    : m_Resolver(std::move(resolver)), m_Data(nullptr)
{
}

// Replaces whatever data and tree held before. Because the target vector is kept in a member, one
// writer can serve only one Write at a time. After a failure both outputs stay partly or wrongly
// filled and should not be used.
bool ScriptBehaviourWriter::Write(const ScriptBehaviourEnvelope& envelope, const std::vector<ScriptField>& fields,
                                  std::vector<uint8_t>& data, TypeTree& tree)
{
    data.clear();
    tree.Reset();
    // Must be set before the first Write or Align helper is called, as they all append through it.
    m_Data = &data;
    TypeTreeBuildTransfer builder(tree, 0, nullptr, 0);

    builder.BeginField("Base", "MonoBehaviour", nullptr, 0);
    // The Behaviour part names its game object's class without the "$" of script references.
    builder.BeginField("m_GameObject", "PPtr<GameObject>", nullptr, kHierarchyReferenceMetaFlags);
    int32_t unused = 0;
    builder.TransferReferenceData(unused);
    builder.EndField();
    WriteInt32(envelope.gameObject.fileID);
    WriteInt32(envelope.gameObject.pathID);

    DescribeLeaf(builder, "m_Enabled", "UInt8", 1, kEnabledMetaFlags);
    builder.AlignStream();
    const uint8_t enabled = envelope.enabled ? 1 : 0;
    WriteBytes(&enabled, 1);
    // The game object reference takes bytes 0 to 7 and the flag byte 8, so the padding brings
    // m_Script to offset 12.
    Align();

    builder.BeginField("m_Script", "PPtr<MonoScript>", nullptr, kScriptReferenceMetaFlags);
    builder.TransferReferenceData(unused);
    builder.EndField();
    WriteInt32(envelope.script.fileID);
    WriteInt32(envelope.script.pathID);

    DescribeString(builder, "m_Name", kNameMetaFlags);
    // The name starts at offset 20. "Foe" takes 4 bytes of length and 3 of text, and one byte of
    // padding brings the script fields to offset 28.
    WriteString(envelope.name);

    bool written = true;
    for (const ScriptField& field : fields)
    {
        DescribeField(builder, field);
        // The call stands before "&& written" so that it still runs after an earlier failure, and
        // each bad field gets its own message.
        written = WriteFieldData(field.value) && written;
    }
    builder.EndField();
    m_Data = nullptr;
    return written;
}

// Adds the nodes of one field. For each kind, the sizes and alignment here have to match what
// WriteFieldData stores.
void ScriptBehaviourWriter::DescribeField(TypeTreeBuildTransfer& tree, const ScriptField& field)
{
    const ScriptValue& value = field.value;
    const char* name = field.name.c_str();
    switch (value.kind)
    {
    case ScriptValueKind::kBool:
    case ScriptValueKind::kByte:
        DescribeLeaf(tree, name, "UInt8", 1, kScriptBoolMetaFlags);
        tree.AlignStream();
        return;
    // Stored just like kByte, but its node carries the plain script flags without 0x100.
    case ScriptValueKind::kByteEnum:
        DescribeLeaf(tree, name, "UInt8", 1, kScriptFieldMetaFlags);
        tree.AlignStream();
        return;
    case ScriptValueKind::kInt:
    case ScriptValueKind::kIntEnum:
        DescribeLeaf(tree, name, "int", 4, kScriptFieldMetaFlags);
        return;
    case ScriptValueKind::kFloat:
        DescribeLeaf(tree, name, "float", 4, kScriptFieldMetaFlags);
        return;
    case ScriptValueKind::kDouble:
        DescribeLeaf(tree, name, "double", 8, kScriptFieldMetaFlags);
        return;
    case ScriptValueKind::kString:
        DescribeString(tree, name, kScriptFieldMetaFlags);
        return;
    case ScriptValueKind::kLayerMask:
        DescribeBitField(tree, name, kScriptFieldMetaFlags);
        return;
    case ScriptValueKind::kReference:
        DescribeReference(tree, name, value.className, kScriptFieldMetaFlags);
        return;
    case ScriptValueKind::kObject:
        tree.BeginField(name, value.className.c_str(), nullptr, kScriptFieldMetaFlags);
        // The members are full script fields with their own flags and alignment, so they go
        // through this method again.
        for (const ScriptField& nested : value.fields)
            DescribeField(tree, nested);
        tree.EndField();
        return;
    case ScriptValueKind::kArray:
    {
        // An array of objects has the element class's name as its type in place of "vector": a
        // list of Item is a field of type "Item" whose elements are "Generic Mono".
        const bool objects = value.elementKind == ScriptValueKind::kObject;
        // Only arrays of bool get the extra flag; an array of bytes does not, although a single
        // byte field does.
        const uint32_t flags =
            value.elementKind == ScriptValueKind::kBool ? kScriptBoolMetaFlags : kScriptFieldMetaFlags;
        tree.BeginField(name, objects ? value.className.c_str() : "vector", nullptr, flags);
        tree.BeginArrayField("Array", "Array", nullptr, 0);
        DescribeElement(tree, value);
        tree.EndArrayField();
        // Arrays of wider values end on a multiple of 4 already, and strings bring their own
        // alignment.
        if (IsOneByteKind(value.elementKind))
            tree.AlignStream();
        tree.EndField();
        return;
    }
    default:
        DescribeMathValue(tree, value.kind, name, kScriptFieldMetaFlags);
        return;
    }
}

// Describes the one pattern that stands for all elements. Its node is called "data" and has no
// script flags, and one-byte elements are not aligned one by one.
void ScriptBehaviourWriter::DescribeElement(TypeTreeBuildTransfer& tree, const ScriptValue& array)
{
    switch (array.elementKind)
    {
    case ScriptValueKind::kBool:
    case ScriptValueKind::kByte:
    case ScriptValueKind::kByteEnum:
        DescribeLeaf(tree, "data", "UInt8", 1, 0);
        return;
    case ScriptValueKind::kInt:
    case ScriptValueKind::kIntEnum:
        DescribeLeaf(tree, "data", "int", 4, 0);
        return;
    case ScriptValueKind::kFloat:
        DescribeLeaf(tree, "data", "float", 4, 0);
        return;
    case ScriptValueKind::kString:
        DescribeString(tree, "data", 0);
        return;
    case ScriptValueKind::kLayerMask:
        DescribeBitField(tree, "data", 0);
        return;
    case ScriptValueKind::kReference:
        DescribeReference(tree, "data", array.className, 0);
        return;
    case ScriptValueKind::kObject:
        tree.BeginField("data", "Generic Mono", nullptr, 0);
        // The members come from the array's own field list and not from an element, so an empty
        // array still gets a complete description.
        for (const ScriptField& field : array.fields)
            DescribeField(tree, field);
        tree.EndField();
        return;
    default:
        DescribeMathValue(tree, array.elementKind, "data", 0);
        return;
    }
}

// Writes a value as a field of its own. Kinds that need padding or recursion are handled here; the
// others look the same in a field as in an array and go to WriteElementData.
bool ScriptBehaviourWriter::WriteFieldData(const ScriptValue& value)
{
    switch (value.kind)
    {
    case ScriptValueKind::kBool:
    case ScriptValueKind::kByte:
    case ScriptValueKind::kByteEnum:
    {
        const uint8_t byte = static_cast<uint8_t>(FirstNumber(value));
        WriteBytes(&byte, 1);
        // A lone byte takes up 4 bytes in the data, unlike one inside an array.
        Align();
        return true;
    }
    case ScriptValueKind::kDouble:
    {
        const double number = FirstNumber(value);
        WriteBytes(&number, sizeof(number));
        return true;
    }
    case ScriptValueKind::kObject:
    {
        bool written = true;
        for (const ScriptField& field : value.fields)
            written = WriteFieldData(field.value) && written;
        return written;
    }
    case ScriptValueKind::kArray:
    {
        // Writes the given count with no elements after it, so the data deliberately disagrees
        // with its own count. This is a requested result and therefore reported as success.
        if (value.storeDamagedCount)
        {
            WriteInt32(value.damagedCount);
            return true;
        }
        WriteInt32(static_cast<int32_t>(value.elements.size()));
        bool written = true;
        // As in Write, the remaining elements are still written after a failure, so all mismatches
        // are reported.
        for (const ScriptValue& element : value.elements)
            written = WriteElementData(element, value.elementKind) && written;
        if (IsOneByteKind(value.elementKind))
            Align();
        return written;
    }
    default:
        return WriteElementData(value, value.kind);
    }
}

// Writes one value in the form it has inside an array. WriteFieldData also calls it for single
// values, passing the value's own kind, so the check below can fail only for array elements.
bool ScriptBehaviourWriter::WriteElementData(const ScriptValue& element, ScriptValueKind kind)
{
    // Checked before anything is written, because the tree describes a single element kind and a
    // differing element would shift all the data after it.
    if (element.kind != kind)
    {
        ErrorString("A script field's array holds an element of another kind than it declares");
        return false;
    }
    switch (kind)
    {
    case ScriptValueKind::kBool:
    case ScriptValueKind::kByte:
    case ScriptValueKind::kByteEnum:
    {
        // Elements of 1 byte are packed; the array as a whole is aligned.
        const uint8_t byte = static_cast<uint8_t>(FirstNumber(element));
        WriteBytes(&byte, 1);
        return true;
    }
    case ScriptValueKind::kInt:
    case ScriptValueKind::kIntEnum:
        WriteInt32(static_cast<int32_t>(FirstNumber(element)));
        return true;
    case ScriptValueKind::kLayerMask:
    {
        // Goes through an unsigned type so that a mask with the top bit set, such as 4294967295,
        // fits.
        const uint32_t bits = static_cast<uint32_t>(FirstNumber(element));
        WriteBytes(&bits, sizeof(bits));
        return true;
    }
    case ScriptValueKind::kString:
        WriteString(element.text);
        return true;
    case ScriptValueKind::kReference:
        return WriteReference(element.reference);
    case ScriptValueKind::kObject:
    case ScriptValueKind::kDouble:
    case ScriptValueKind::kArray:
        // WriteFieldData has a case of its own for each of these three kinds. Without one, its
        // default would come back here and the two methods would call each other without end.
        return WriteFieldData(element);
    default:
        // A single float comes this way too, with a count of 1.
        WriteFloats(element, FloatCount(kind));
        return true;
    }
}

bool ScriptBehaviourWriter::WriteReference(const SceneObjectReference& reference)
{
    FileReference stored;
    // A null reference never reaches the resolver and is stored as the default pair 0, 0. On
    // failure no IDs are written, which leaves the data shorter than the tree describes.
    if (reference.target != SceneObjectReference::kNull && !m_Resolver(reference, stored))
    {
        ErrorString("A script field refers to an object the scene does not have");
        return false;
    }
    WriteInt32(stored.fileID);
    WriteInt32(stored.pathID);
    return true;
}

void ScriptBehaviourWriter::WriteInt32(int32_t value)
{
    WriteBytes(&value, sizeof(value));
}

void ScriptBehaviourWriter::WriteFloat(float value)
{
    WriteBytes(&value, sizeof(value));
}

// Writes exactly count floats whatever the value holds, since the tree fixes the size. A color
// given three numbers gets 0 as its fourth, and surplus numbers are left out.
void ScriptBehaviourWriter::WriteFloats(const ScriptValue& value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        WriteFloat(i < value.numbers.size() ? static_cast<float>(value.numbers[i]) : 0.0f);
}

void ScriptBehaviourWriter::WriteBytes(const void* bytes, size_t size)
{
    // The engine stores little-endian data, as this machine holds it.
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    m_Data->insert(m_Data->end(), begin, begin + size);
}

// The length counts bytes, not characters, and no terminator is stored. An empty string is just
// the count 0, which needs no padding if it began on a multiple of 4.
void ScriptBehaviourWriter::WriteString(const std::string& text)
{
    WriteInt32(static_cast<int32_t>(text.size()));
    WriteBytes(text.data(), text.size());
    Align();
}

// Pads with zeros to a multiple of 4, counted from the start of the vector. Write clears the
// vector first, so that is also the offset within the object's data.
void ScriptBehaviourWriter::Align()
{
    while (m_Data->size() % 4 != 0)
        m_Data->push_back(0);
}
