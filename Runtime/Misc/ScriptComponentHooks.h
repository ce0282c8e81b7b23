#pragma once

// What the game-object utility asks of the scripting runtime about script components: script
// assets (MonoScript, class 115), script behaviours (MonoBehaviour, class 114) and the managed
// classes behind both. The scripting runtime lives above this library, so it installs these
// functions when it starts and removes them when it shuts down. Without them the engine has no
// scripts: no script is found by name, a script behaviour cannot be added, and no component is
// of any managed class.
//
// Main thread only.

#include <cstdint>
#include <vector>

class Component;
class Object;
// A managed class; only the scripting runtime sees inside it.
struct ScriptingClass;

// The scripting runtime's verdict on a script asset.
enum ScriptClassKind
{
    kScriptNotCompiledYet = -1,
    kScriptUsableBehaviour = 0,
    kScriptFileNameMismatch = 4,
    kScriptAbstractOrInterface = 5,
    // Any other value: the class does not derive from MonoBehaviour.
};

struct ScriptClassification
{
    int kind;              // a ScriptClassKind, or any other value
    bool isEditorScript;
    ScriptingClass* scriptClass; // null when the script defines none
};

struct ScriptComponentHooks
{
    // Script assets: the script whose class has the name, or that is bound to the class; null
    // when none.
    Object* (*findScriptByClassName)(const char* className);
    Object* (*findScriptByClass)(ScriptingClass* scriptClass);
    ScriptClassification (*classifyScript)(Object* script);

    // Script behaviours.
    // The behaviour's script; null when it has none.
    Object* (*getBehaviourScript)(Component* behaviour);
    // Binds the behaviour to the script with this instance ID (0 = none).
    void (*assignScript)(Component* behaviour, int32_t scriptInstanceID);
    // Set once the behaviour has started being destroyed.
    bool (*isBehaviourDestructionBegun)(Component* behaviour);
    // The class of the behaviour's managed object; null when it has none.
    ScriptingClass* (*getBehaviourInstanceClass)(Component* behaviour);

    // Managed classes.
    // The managed class that stands for an engine class; null when none does.
    ScriptingClass* (*getManagedClassOfEngineClass)(int32_t classID);
    // True when the class is the base itself or derives from it.
    bool (*isSubclassOf)(ScriptingClass* scriptClass, ScriptingClass* baseClass);
    bool (*isInterface)(ScriptingClass* scriptClass);
    const char* (*getClassNamespace)(ScriptingClass* scriptClass);
    const char* (*getClassName)(ScriptingClass* scriptClass);
    // The component types the class asks for through its required-component attributes.
    void (*getRequiredComponentClasses)(ScriptingClass* scriptClass, std::vector<ScriptingClass*>& required);
};

// Every member must be set (a partial table is refused with an error). The table must outlive
// its installation; null uninstalls.
void SetScriptComponentHooks(const ScriptComponentHooks* hooks);
// Null when no scripting runtime is installed.
const ScriptComponentHooks* GetScriptComponentHooks();
