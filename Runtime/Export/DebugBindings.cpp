// The Debug members that do more than a shared stub: a script's log entries and the build kind.

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
uint32_t ScriptLogModeForLevel(int32_t level)
{
    switch (level)
    {
    case 0:
        return kLogModeScriptLog;
    case 1:
        return kLogModeScriptWarning;
    default:
        return kLogModeScriptError;
    }
}
} // namespace

void Debug_Internal_Log(int32_t level, MonoString* msg, MonoObject* obj)
{
    // The context is only named, never used: a destroyed object's wrapper still names it, so its
    // instance ID is read as it is instead of unwrapping (which would raise).
    const int32_t contextInstanceID = obj != nullptr ? GetWrapperInstanceID(obj) : 0;
    LogMessageFromString(ManagedStringToStdString(msg), 0, kBaseClassModuleSourcePath, 0,
                         ScriptLogModeForLevel(level), contextInstanceID);
}
