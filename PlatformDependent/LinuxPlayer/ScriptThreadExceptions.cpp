#include "PlatformDependent/LinuxPlayer/ScriptThreadExceptions.h"

#include <cstring>
#include <string>

#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// The runtime's own name for the one thread that runs every finalizer: ending it would leave
// finalizers unrun and anything waiting for them waiting for ever.
const char kFinalizerThreadName[] = "Finalizer";

std::string GetThreadName(MonoThread* thread)
{
    char* name = mono_thread_get_name_utf8(thread);
    if (name == nullptr)
        return std::string();
    std::string copy = name;
    g_free(name);
    return copy;
}
} // namespace

bool InstallScriptThreadExceptionHook()
{
    if (mono_install_unhandled_exception_hook == nullptr || mono_thread_get_name_utf8 == nullptr ||
        mono_thread_is_foreign == nullptr)
        return false;
    mono_install_unhandled_exception_hook(&HandleUnhandledScriptException, nullptr);
    return true;
}

void HandleUnhandledScriptException(MonoObject* exception, void* userData)
{
    (void)userData;
    LogManagedException(exception);

    MonoThread* thread = mono_thread_current();
    const std::string name = thread != nullptr ? GetThreadName(thread) : std::string();
    const bool scriptThread = thread != nullptr && !CurrentThreadIsMainThread() && !mono_thread_is_foreign(thread) &&
                              name != kFinalizerThreadName;
    if (scriptThread)
    {
        PrintToConsole("The exception ended the script thread%s%s%s; the player goes on\n", name.empty() ? "" : " \"",
                       name.c_str(), name.empty() ? "" : "\"");
        // Leaves the runtime's thread the way its code returning would (whoever joins it wakes) and
        // ends it here, never coming back to the runtime, which would end the process.
        mono_thread_exit();
    }

    LogErrorDetail("Nothing handled an exception on the scripting runtime's thread \"%s\", which cannot end alone",
                   name.c_str());
    ShowFatalErrorAndExit("Unhandled exception in a script");
}
