/*
 * Builds the plain values that describe script fields and the objects they refer to. Numeric kinds
 * go through Numbers, which keeps the components as doubles in argument order, so a quaternion, a
 * rect and a color differ only in their kind. Composite values copy the fields or elements they
 * are given, which lets values nest. Members that do not belong to the chosen kind or target keep
 * the header's defaults, and nothing here checks that an index exists or that an element fits its
 * declared kind.
 */
#include "Tools/SerializedFileWriter/ScriptFieldValue.h"

namespace
{
// A double holds each int32_t, uint32_t and float value exactly, so one vector serves all these
// kinds without loss.
ScriptValue Numbers(ScriptValueKind kind, std::vector<double> numbers)
{
    ScriptValue value;
    value.kind = kind;
    value.numbers = std::move(numbers);
    return value;
}
} // namespace

ScriptValue MakeBool(bool value)
{
    return Numbers(ScriptValueKind::kBool, {value ? 1.0 : 0.0});
}

ScriptValue MakeByte(uint8_t value)
{
    return Numbers(ScriptValueKind::kByte, {static_cast<double>(value)});
}

ScriptValue MakeInt(int32_t value)
{
    return Numbers(ScriptValueKind::kInt, {static_cast<double>(value)});
}

ScriptValue MakeFloat(float value)
{
    // Widening keeps the float's exact value, not its decimal text: 0.1f is held as about
    // 0.10000000149, and casting back gives the same float.
    return Numbers(ScriptValueKind::kFloat, {value});
}

ScriptValue MakeDouble(double value)
{
    return Numbers(ScriptValueKind::kDouble, {value});
}

ScriptValue MakeString(const std::string& text)
{
    ScriptValue value;
    value.kind = ScriptValueKind::kString;
    value.text = text;
    return value;
}

ScriptValue MakeVector2(float x, float y)
{
    return Numbers(ScriptValueKind::kVector2, {x, y});
}

ScriptValue MakeVector3(float x, float y, float z)
{
    return Numbers(ScriptValueKind::kVector3, {x, y, z});
}

ScriptValue MakeVector4(float x, float y, float z, float w)
{
    return Numbers(ScriptValueKind::kVector4, {x, y, z, w});
}

ScriptValue MakeQuaternion(float x, float y, float z, float w)
{
    return Numbers(ScriptValueKind::kQuaternion, {x, y, z, w});
}

ScriptValue MakeRect(float x, float y, float width, float height)
{
    return Numbers(ScriptValueKind::kRect, {x, y, width, height});
}

ScriptValue MakeColor(float r, float g, float b, float a)
{
    return Numbers(ScriptValueKind::kColor, {r, g, b, a});
}

ScriptValue MakeMatrix4x4(const std::vector<float>& rowByRow)
{
    // Starting from 16 zeros fixes the size whatever the caller passes: 3 floats fill e00, e01 and
    // e02 and leave the other 13 at 0, while a 17th float is dropped. An empty list gives the
    // all-zero matrix, not the identity.
    std::vector<double> numbers(16, 0.0);
    for (size_t i = 0; i < rowByRow.size() && i < numbers.size(); ++i)
        numbers[i] = rowByRow[i];
    return Numbers(ScriptValueKind::kMatrix4x4, numbers);
}

ScriptValue MakeLayerMask(uint32_t bits)
{
    // Kept as an unsigned number: 0xFFFFFFFF becomes 4294967295.0, not -1.0, which is outside the
    // range of int32_t when converting back.
    return Numbers(ScriptValueKind::kLayerMask, {static_cast<double>(bits)});
}

ScriptValue MakeByteEnum(uint8_t value)
{
    return Numbers(ScriptValueKind::kByteEnum, {static_cast<double>(value)});
}

ScriptValue MakeIntEnum(int32_t value)
{
    return Numbers(ScriptValueKind::kIntEnum, {static_cast<double>(value)});
}

ScriptValue MakeReference(const std::string& className, const SceneObjectReference& reference)
{
    ScriptValue value;
    value.kind = ScriptValueKind::kReference;
    // Set for a null reference too, since the stored type is named after the field's class and not
    // after the target.
    value.className = className;
    value.reference = reference;
    return value;
}

ScriptValue MakeObject(const std::string& className, const std::vector<ScriptField>& fields)
{
    ScriptValue value;
    value.kind = ScriptValueKind::kObject;
    value.className = className;
    value.fields = fields;
    return value;
}

ScriptValue MakeArray(ScriptValueKind elementKind, const std::vector<ScriptValue>& elements)
{
    ScriptValue value;
    value.kind = ScriptValueKind::kArray;
    // Held apart from the elements so that an empty array still tells its element kind.
    value.elementKind = elementKind;
    value.elements = elements;
    return value;
}

ScriptValue MakeReferenceArray(const std::string& elementClassName, const std::vector<SceneObjectReference>& elements)
{
    ScriptValue value;
    value.kind = ScriptValueKind::kArray;
    value.elementKind = ScriptValueKind::kReference;
    value.className = elementClassName;
    // The class name goes into each element as well as the array, so every element is a complete
    // kReference value by itself.
    for (const SceneObjectReference& element : elements)
        value.elements.push_back(MakeReference(elementClassName, element));
    return value;
}

ScriptValue MakeObjectArray(const std::string& elementClassName, const std::vector<ScriptField>& layout,
                            const std::vector<ScriptValue>& elements)
{
    ScriptValue value;
    value.kind = ScriptValueKind::kArray;
    value.elementKind = ScriptValueKind::kObject;
    value.className = elementClassName;
    // The array carries the layout itself, so the element class's fields are known even when there
    // are no elements.
    value.fields = layout;
    value.elements = elements;
    return value;
}

SceneObjectReference NullReference()
{
    return SceneObjectReference();
}

SceneObjectReference GameObjectReference(int object)
{
    SceneObjectReference reference;
    reference.target = SceneObjectReference::kGameObject;
    reference.object = object;
    return reference;
}

SceneObjectReference TransformReference(int object)
{
    SceneObjectReference reference;
    reference.target = SceneObjectReference::kTransform;
    reference.object = object;
    return reference;
}

SceneObjectReference BehaviourReference(int object, int behaviour)
{
    SceneObjectReference reference;
    reference.target = SceneObjectReference::kBehaviour;
    reference.object = object;
    reference.behaviour = behaviour;
    return reference;
}

SceneObjectReference ScriptAssetReference(int script)
{
    SceneObjectReference reference;
    reference.target = SceneObjectReference::kScript;
    reference.script = script;
    return reference;
}

SceneObjectReference StoredReference(int32_t fileID, int32_t pathID)
{
    SceneObjectReference reference;
    reference.target = SceneObjectReference::kStored;
    reference.fileID = fileID;
    reference.pathID = pathID;
    return reference;
}

SceneObjectReference BuiltinResourceReference(int32_t localID)
{
    SceneObjectReference reference;
    reference.target = SceneObjectReference::kBuiltinResource;
    // The local ID travels in pathID while fileID stays 0; the target is what tells this apart
    // from a stored (0, localID) pair.
    reference.pathID = localID;
    return reference;
}
