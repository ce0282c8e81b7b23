#pragma once

// What an assembly reload and the script lookups of the MonoManager ask of the script assets
// (MonoScript, class 115), the script behaviours (MonoBehaviour, class 114) and the GUI state.
// Those are built above the manager, so they install these functions when they exist. A member
// left null skips its step: without script behaviours nothing is released or rebuilt, without
// script assets no script is bound or found by class, without a GUI state no control-ID list is
// made.
//
// Main thread only.

#include <cstdint>
#include <string>

#include "Runtime/Mono/MonoTypes.h"

class MonoManager;
class Object;

struct ScriptReloadCallbacks
{
    // Script behaviours (objects of class 114). Before the assemblies load: let go of the
    // managed instance. After they loaded and the scripts are bound: make it again.
    void (*releaseBehaviourInstance)(Object* behaviour);
    void (*rebuildBehaviourInstance)(Object* behaviour);

    // Script assets (objects of class 115). What names the managed class: class name without
    // namespace, namespace (empty for none) and assembly name.
    const std::string& (*getScriptClassName)(Object* script);
    const std::string& (*getScriptNamespace)(Object* script);
    const std::string& (*getScriptAssemblyName)(Object* script);
    // The class the script is bound to; null when unbound or not found.
    MonoClass* (*getScriptClass)(Object* script);
    // Binds the script to the class (null when not found) in the domain; true when its callback
    // slots were built.
    bool (*rebuildScriptMethods)(Object* script, MonoClass* scriptClass, MonoDomain* domain, MonoManager& manager);

    // The GUI state: the address of its native control-ID list (null: no GUI state), and the
    // hand-over of the GC handle of the managed list made for it, which replaces (and frees) the
    // handle the state held.
    void* (*getGUIControlIDList)();
    void (*setGUIControlIDListHandle)(uint32_t handle);
};

// Copies the table; null removes every callback.
void SetScriptReloadCallbacks(const ScriptReloadCallbacks* callbacks);
// Every member null until installed.
const ScriptReloadCallbacks& GetScriptReloadCallbacks();
