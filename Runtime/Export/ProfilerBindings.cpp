// The Profiler members that do more than a shared stub: the player has no profiler, so the
// setters say so.

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void LogProfilerNotSupported()
{
    LogMessageFromString("Profiler is not supported in this build", 0, kBaseClassModuleSourcePath, 0, kLogModeError);
}
} // namespace

void Profiler_set_logFile(MonoString* value)
{
    LogProfilerNotSupported();
}

void Profiler_set_enabled(ScriptingBool value)
{
    LogProfilerNotSupported();
}
