/*
 * Keeps one process-wide pointer to the scripting runtime's function table. Installing checks that
 * the table is full and then stores the pointer itself, so readers get the caller's own table, or
 * null before the first install and after an uninstall.
 */
#include "Runtime/Misc/ScriptComponentHooks.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Constant-initialised: no scripts until the scripting runtime installs itself.
const ScriptComponentHooks* s_ScriptComponentHooks = nullptr;

// A member added to the table must be tested here too, or a table without it would be accepted.
bool IsComplete(const ScriptComponentHooks& hooks)
{
    return hooks.findScriptByClassName != nullptr && hooks.findScriptByClass != nullptr &&
           hooks.classifyScript != nullptr && hooks.getBehaviourScript != nullptr && hooks.assignScript != nullptr &&
           hooks.isBehaviourDestructionBegun != nullptr && hooks.getBehaviourInstanceClass != nullptr &&
           hooks.getManagedClassOfEngineClass != nullptr && hooks.isSubclassOf != nullptr &&
           hooks.isInterface != nullptr && hooks.getClassNamespace != nullptr && hooks.getClassName != nullptr &&
           hooks.getRequiredComponentClasses != nullptr;
}
} // namespace

void SetScriptComponentHooks(const ScriptComponentHooks* hooks)
{
    // The callers call every member without checking: a partial table is refused whole.
    if (hooks != nullptr && !IsComplete(*hooks))
    {
        ErrorString("The script component hooks were not installed: every function must be given");
        // The stored pointer stays as it was, so a refused table neither replaces nor removes one
        // installed earlier.
        return;
    }
    s_ScriptComponentHooks = hooks;
}

const ScriptComponentHooks* GetScriptComponentHooks()
{
    return s_ScriptComponentHooks;
}
