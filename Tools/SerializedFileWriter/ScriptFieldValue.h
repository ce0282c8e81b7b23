#pragma once

// What a written game or resources file says about one script behaviour's fields: each field's
// name, its kind and its value, in the order the script class declares the fields (base classes
// first). The writer stores them in the engine's binary form of script fields; the names and
// kinds give the type tree stored beside them. A field the script declares but the description
// leaves out is absent from the stored data, so the script keeps its constructor's value for it.
//
// Plain values; build them with the Make... functions below.

#include <cstdint>
#include <string>
#include <vector>

enum class ScriptValueKind
{
    kBool,
    kByte,
    kInt,
    kFloat,
    kDouble,
    kString,
    kVector2,
    kVector3,
    kVector4,
    kQuaternion,
    kRect,
    kColor,
    // 16 numbers, row by row (e00, e01, e02, e03, e10 ...), as the engine stores a matrix.
    kMatrix4x4,
    kLayerMask,
    // Enums stored by their underlying type: byte or int.
    kByteEnum,
    kIntEnum,
    // A reference to an engine object (a script class counts: its behaviours are engine objects).
    kReference,
    // An object of a serializable class of the game, stored inline.
    kObject,
    // An array or a List<T>: both are stored alike.
    kArray,
};

// The object a reference field names, as the scene knows it.
struct SceneObjectReference
{
    enum Target
    {
        kNull,
        // The game object `object` of the scene (index into the scene's list).
        kGameObject,
        // The Transform of game object `object`.
        kTransform,
        // Behaviour `behaviour` of game object `object`.
        kBehaviour,
        // The game's script asset `script` (index into the game's scripts).
        kScript,
        // Stored as given, whatever it names: references to nothing, or into other files.
        kStored,
        // The object of the built-in resources file with local ID `pathID` (the engine's built-in
        // scripts live there): the writing file names that file among its external references.
        kBuiltinResource,
    };
    Target target = kNull;
    int object = -1;
    int behaviour = -1;
    int script = -1;
    int32_t fileID = 0;
    int32_t pathID = 0;
};

struct ScriptField;

struct ScriptValue
{
    ScriptValueKind kind = ScriptValueKind::kInt;
    // The scalar (bool and byte as 0/1 and 0-255) or the components of a struct, in stored order.
    std::vector<double> numbers;
    std::string text;
    // kReference: the field's class short name ("Transform", a script class); it names the
    // stored type "PPtr<$" + name + ">". kObject: the class short name. kArray of references or
    // of objects: the element class.
    std::string className;
    SceneObjectReference reference;
    // kObject: its fields. kArray of objects: the element class's fields, which give the stored
    // layout of every element (the elements' own values may differ, their names and kinds not).
    std::vector<ScriptField> fields;
    // kArray: the element kind and the elements.
    ScriptValueKind elementKind = ScriptValueKind::kInt;
    std::vector<ScriptValue> elements;
    // kArray: when set, this count is stored instead of the number of elements, and no element
    // follows: data as a damaged or hostile file would carry it.
    bool storeDamagedCount = false;
    int32_t damagedCount = 0;
};

struct ScriptField
{
    std::string name;
    ScriptValue value;
};

ScriptValue MakeBool(bool value);
ScriptValue MakeByte(uint8_t value);
ScriptValue MakeInt(int32_t value);
ScriptValue MakeFloat(float value);
ScriptValue MakeDouble(double value);
ScriptValue MakeString(const std::string& value);
ScriptValue MakeVector2(float x, float y);
ScriptValue MakeVector3(float x, float y, float z);
ScriptValue MakeVector4(float x, float y, float z, float w);
ScriptValue MakeQuaternion(float x, float y, float z, float w);
ScriptValue MakeRect(float x, float y, float width, float height);
ScriptValue MakeColor(float r, float g, float b, float a);
// The 16 elements row by row.
ScriptValue MakeMatrix4x4(const std::vector<float>& rowByRow);
ScriptValue MakeLayerMask(uint32_t bits);
ScriptValue MakeByteEnum(uint8_t value);
ScriptValue MakeIntEnum(int32_t value);
ScriptValue MakeReference(const std::string& className, const SceneObjectReference& reference);
ScriptValue MakeObject(const std::string& className, const std::vector<ScriptField>& fields);
// An array or list of values of one kind (not of references or objects).
ScriptValue MakeArray(ScriptValueKind elementKind, const std::vector<ScriptValue>& elements);
ScriptValue MakeReferenceArray(const std::string& elementClassName, const std::vector<SceneObjectReference>& elements);
// Elements made with MakeObject; `layout` names the element class's fields in order.
ScriptValue MakeObjectArray(const std::string& elementClassName, const std::vector<ScriptField>& layout,
                            const std::vector<ScriptValue>& elements);

SceneObjectReference NullReference();
SceneObjectReference GameObjectReference(int object);
SceneObjectReference TransformReference(int object);
SceneObjectReference BehaviourReference(int object, int behaviour);
SceneObjectReference ScriptAssetReference(int script);
SceneObjectReference StoredReference(int32_t fileID, int32_t pathID);
SceneObjectReference BuiltinResourceReference(int32_t localID);
