/*
 * Keeps one table of reload callbacks for the process, replaced whole by each set.
 */
#include "Runtime/Mono/ScriptReloadCallbacks.h"

namespace
{
// Constant-initialised: plain function pointers, all null.
ScriptReloadCallbacks s_Callbacks = {};
} // namespace

void SetScriptReloadCallbacks(const ScriptReloadCallbacks* callbacks)
{
    s_Callbacks = callbacks != nullptr ? *callbacks : ScriptReloadCallbacks{};
}

const ScriptReloadCallbacks& GetScriptReloadCallbacks()
{
    // References already handed out see later sets too.
    return s_Callbacks;
}
