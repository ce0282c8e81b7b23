#pragma once

// What an assembly reload of the MonoManager asks of the GUI state, which is built above the
// manager and installs these functions when it exists. A member left null skips its step: without
// a GUI state no control-ID list is made. (Script assets and script behaviours live in this
// library; the reload calls them directly.)
//
// Main thread only.

#include <cstdint>

struct ScriptReloadCallbacks
{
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
