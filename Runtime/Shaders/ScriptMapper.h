#pragma once

// ScriptMapper (class 94, global manager in slot 4): which Shader asset has a given name. It
// answers script look-ups, the render code's internal shaders and the shader language's
// fallback, dependency and "UsePass" look-ups (installed into its lookup seam), and translates
// the names older built-in shaders had to their current ones.
//
// Registered into the engine's class list from this library: whoever starts the engine calls
// ProvideMaterialClasses() (MaterialClasses.h) before RegisterEngineClasses.
//
// Main thread only.

#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Shaders/NameToObjectMap.h"

class IntShader;
class Shader;

class ScriptMapper : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(ScriptMapper, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    ScriptMapper(ObjectAllocator& allocator, ObjectCreationMode mode);

    // The shader of that name; when none has it, the current name of a legacy built-in name
    // (compared exactly, leading spaces included) is looked up once instead. Null when not found.
    Shader* FindShader(const std::string& name) const;
    // Forgets every entry of the shader (a shader made at run time goes away).
    void RemoveShader(const Shader* shader);
    // Fills the map in code, as reading does.
    void AddShader(Shader* shader, const std::string& name) { m_Shaders.Add(shader, name); }

    const NameToObjectMap& GetShaders() const { return m_Shaders; }

private:
    NameToObjectMap m_Shaders;
};

// Manager-table slot 4; null before the global managers are loaded.
ScriptMapper* GetScriptMapper();

// The current name of a legacy built-in shader name; null when the name has no row.
const char* FindLegacyShaderName(const std::string& oldName);

// The shader language's look-up: the named shader through the manager table, parsed now when it
// still needs parsing, as its IntShader (the default shader's when its text failed) and its
// instance ID; null and 0 when not found. A shader that is being parsed answers with the default
// shader's IntShader, so a fallback or "UsePass" cycle never recurses into a shader half built.
IntShader* FindIntShaderByName(const std::string& name, int* outInstanceID);
// Installs FindIntShaderByName into the shader language's lookup seam, and removes it. The
// engine's class initialisation and clean-up run them (MaterialClasses.h).
void InstallScriptMapperShaderLookup();
void RemoveScriptMapperShaderLookup();
