/*
 * Keeps the single pass state shared by all callers, created on the first call.
 */
#include "Runtime/Export/ScriptPassState.h"

ScriptPassState& GetScriptPassState()
{
    static ScriptPassState s_State;
    return s_State;
}
