#pragma once

// The stored form of one script behaviour (class 114) as a serialized file carries it, made from
// a description instead of a live script instance (the writer never starts the scripting
// runtime): the object's data and the type tree stored with it.
//
// Data, in this order: the Behaviour part (m_GameObject, m_Enabled, alignment), m_Script, m_Name
// (with alignment), then the script fields in the order given, each in the engine's binary form
// of script fields: 1-byte values, strings and arrays of 1-byte values followed by alignment to 4
// (from the start of the object's data), arrays and lists as an int32 count and the elements,
// objects of the game's classes inline, references as (m_FileID, m_PathID). The tree has the
// same fields under "Base" ("MonoBehaviour"), with the type names the engine gives script fields:
// "UInt8", "int", "float", "double", "string", the engine's math types, "BitField",
// "PPtr<$Class>", the class's name for objects, "vector" (or the element class's name, with
// "Generic Mono" elements) for arrays and lists.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Tools/SerializedFileWriter/ScriptFieldValue.h"

class TypeTreeBuildTransfer;

// A reference in file form.
struct FileReference
{
    int32_t fileID = 0;
    int32_t pathID = 0;
};

// Turns a scene reference into its file form; false when it names nothing the scene has.
typedef std::function<bool(const SceneObjectReference& reference, FileReference& stored)> SceneReferenceResolver;

// What precedes the script fields.
struct ScriptBehaviourEnvelope
{
    FileReference gameObject;
    bool enabled = true;
    FileReference script;
    std::string name;
};

class ScriptBehaviourWriter
{
public:
    explicit ScriptBehaviourWriter(SceneReferenceResolver resolver);

    // False, after an error message, when a reference cannot be resolved or an element's kind
    // differs from its array's element kind.
    bool Write(const ScriptBehaviourEnvelope& envelope, const std::vector<ScriptField>& fields,
               std::vector<uint8_t>& data, TypeTree& tree);

private:
    void DescribeField(TypeTreeBuildTransfer& tree, const ScriptField& field);
    void DescribeElement(TypeTreeBuildTransfer& tree, const ScriptValue& array);
    bool WriteFieldData(const ScriptValue& value);
    bool WriteElementData(const ScriptValue& element, ScriptValueKind kind);
    bool WriteReference(const SceneObjectReference& reference);

    void WriteInt32(int32_t value);
    void WriteFloat(float value);
    void WriteFloats(const ScriptValue& value, size_t count);
    void WriteBytes(const void* bytes, size_t size);
    void WriteString(const std::string& text);
    void Align();

    SceneReferenceResolver m_Resolver;
    std::vector<uint8_t>* m_Data;
};
