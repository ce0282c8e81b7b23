#pragma once

// Shader names to shader assets, as the ScriptMapper stores them: the stored part maps each
// shader reference (ordered by instance ID) to its name; a name index beside it is rebuilt after
// every read, so one name may lead to several shaders. Names compare exactly, byte by byte.
//
// Main thread only.

#include <map>
#include <string>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Shader;

class NameToObjectMap
{
    QUARN_DECLARE_SERIALIZE(NameToObjectMap)
public:
    typedef std::map<PPtr<Shader>, std::string> ObjectToName;
    typedef std::multimap<std::string, PPtr<Shader>> NameToObject;

    // Shaders of that name in index order (insertion order within a name, so ascending instance ID
    // after a read), resolved and loaded on demand; references that do not resolve are passed
    // over. The last one whose hide flags are not exactly 13 wins; when all are, the first.
    Shader* Find(const std::string& name) const;
    // Adds an entry to both maps, as a read would; a shader that is already mapped keeps its name.
    void Add(Shader* shader, const std::string& name);
    // Forgets every entry of the instance ID.
    void Remove(int32_t instanceID);
    // Keeps the name index in step with the stored map; every reader calls it.
    void RebuildNameIndex();

    const ObjectToName& GetObjectToName() const { return m_ObjectToName; }
    const NameToObject& GetNameIndex() const { return m_NameToObject; }

private:
    ObjectToName m_ObjectToName;
    NameToObject m_NameToObject;
};
