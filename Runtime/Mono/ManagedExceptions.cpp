/*
 * Raises managed exceptions from native code and turns managed exceptions and stack traces into
 * log entries. The raising functions format their message into a stack buffer and end in one
 * shared function that doesn't return. In the other direction, a caught exception is taken apart
 * by a managed helper, its trace is shortened by another, and the trace text is searched for the
 * source file and line to report. The log handler uses the same shortening and search for messages
 * logged while managed code is on the stack. The helper methods come from the Mono manager, and
 * most steps fall back to less detail when something is missing.
 */
#include "Runtime/Mono/ManagedExceptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Every raise ends here, as the last act of its frame: the runtime abandons the native frames up
// to the managed caller. Nothing with a destructor is alive in this frame when it raises.
[[noreturn]] void RaiseNamedException(MonoImage* image, const char* nameSpace, const char* className,
                                      const char* message)
{
    if (!AreMonoEntryPointsLoaded())
    {
        // Only scripts reach these functions, and scripts run only inside a started runtime.
        ErrorString("A managed exception was raised without a scripting runtime");
        std::abort();
    }
    // The runtime aborts the process when asked for an exception class it does not have, so an
    // absent image or class falls back to the plain exception of the core library.
    if (image == nullptr || mono_class_from_name(image, nameSpace, className) == nullptr)
    {
        ErrorString(FormatString("The exception class %s.%s couldn't be found; raising System.Exception instead",
                                 nameSpace, className));
        image = mono_get_corlib();
        nameSpace = "System";
        className = "Exception";
    }
    MonoException* exception = mono_exception_from_name_msg(image, nameSpace, className, message);
#if defined(__SANITIZE_ADDRESS__)
    // The runtime unwinds past instrumented frames the compiler does not know are left behind.
    __asan_handle_no_return();
#endif
    mono_raise_exception(exception);
    // mono_raise_exception does not come back.
    std::abort();
}

// The message into the caller's buffer, cut at kManagedExceptionMessageBufferSize.
void FormatMessage(char (&buffer)[kManagedExceptionMessageBufferSize], const char* format, va_list arguments)
{
    // A null format gives an empty message, since vsnprintf must not be handed one.
    if (format == nullptr)
    {
        buffer[0] = '\0';
        return;
    }
    // The size includes the terminator, so a longer message is cut and still ends with a zero
    // byte.
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
}

MonoImage* CoreLibrary()
{
    // Without a runtime the null image goes on to RaiseNamedException, which tests for the runtime
    // before it looks at the image.
    return AreMonoEntryPointsLoaded() ? mono_get_corlib() : nullptr;
}

MonoImage* EngineImage()
{
    const MonoManager* manager = GetMonoManager();
    // Without a manager the image is null, and the raise then falls back to System.Exception.
    return manager != nullptr ? manager->GetAssemblyImage(0) : nullptr;
}

// UTF-8 of a managed string through the runtime, released with g_free by the caller; null for null.
char* ToUtf8(MonoString* string)
{
    return string != nullptr ? mono_string_to_utf8(string) : nullptr;
}

bool IsAbsoluteOutsideDataFolder(const std::string& file, const std::string& baseFolder)
{
    // With the base folder "/game", "/lib/List.cs" gives true, while "/game/A.cs" and the relative
    // "Assets/A.cs" give false.
    return file.compare(0, baseFolder.size(), baseFolder) != 0 && IsAbsolutePath(file);
}
} // namespace

void RaiseManagedExceptionV(const char* nameSpace, const char* className, const char* format, va_list arguments)
{
    // A plain array rather than a std::string: the raise abandons this frame, so a destructor here
    // would not run and its memory would leak.
    char message[kManagedExceptionMessageBufferSize];
    FormatMessage(message, format, arguments);
    RaiseNamedException(CoreLibrary(), nameSpace, className, message);
}

void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
    char message[kManagedExceptionMessageBufferSize];
    va_list arguments;
    va_start(arguments, format);
    FormatMessage(message, format, arguments);
    // The argument list is closed before the raise, because control does not come back to this
    // frame.
    va_end(arguments);
    RaiseNamedException(CoreLibrary(), nameSpace, className, message);
}

void RaiseIndexOutOfRangeException(const char* format, ...)
{
    char message[kManagedExceptionMessageBufferSize];
    va_list arguments;
    va_start(arguments, format);
    FormatMessage(message, format, arguments);
    va_end(arguments);
    RaiseNamedException(CoreLibrary(), "System", "IndexOutOfRangeException", message);
}

void RaiseNullReferenceException(const char* format, ...)
{
    char message[kManagedExceptionMessageBufferSize];
    va_list arguments;
    va_start(arguments, format);
    FormatMessage(message, format, arguments);
    va_end(arguments);
    RaiseNamedException(CoreLibrary(), "System", "NullReferenceException", message);
}

void RaiseSecurityException(const char* format, ...)
{
    char message[kManagedExceptionMessageBufferSize];
    va_list arguments;
    va_start(arguments, format);
    FormatMessage(message, format, arguments);
    va_end(arguments);
    RaiseNamedException(CoreLibrary(), "System.Security", "SecurityException", message);
}

void RaiseNullReferenceForObject(MonoObject* wrapper)
{
    RaiseNamedException(CoreLibrary(), "System", "NullReferenceException", "");
}

void RaiseQuarnException(const char* format, ...)
{
    char message[kManagedExceptionMessageBufferSize];
    va_list arguments;
    va_start(arguments, format);
    FormatMessage(message, format, arguments);
    va_end(arguments);
    // This class is looked up in the engine's own assembly, unlike the others here, which come
    // from the core library.
    RaiseNamedException(EngineImage(), kEngineNamespace, "QuarnException", message);
}

void LogManagedException(MonoException* exception, int32_t instanceID, const char* prefix)
{
    if (exception == nullptr || !AreMonoEntryPointsLoaded())
        return;

    MonoString* managedMessage = nullptr;
    MonoString* managedStackTrace = nullptr;
    const MonoManager* manager = GetMonoManager();
    MonoMethod* extract = manager != nullptr ? manager->GetCommonClasses().extractStringFromException : nullptr;
    if (extract != nullptr)
    {
        // The exception is a reference and is passed as it is; the two strings are out parameters,
        // so the addresses of the local variables are passed for the helper to fill.
        void* arguments[] = {exception, &managedMessage, &managedStackTrace};
        MonoObject* secondException = nullptr;
        mono_runtime_invoke(extract, nullptr, arguments, &secondException);
        if (secondException != nullptr)
        {
            // The second exception is only named by its class. Logging it through this function
            // would run the same extraction again and could fail the same way.
            ErrorString(FormatString("Couldn't extract exception string from exception (another exception of class "
                                     "'%s' was thrown while processing the stack trace)",
                                     mono_class_get_name(mono_object_get_class(secondException))));
            return;
        }
    }

    // When no extraction method was available both strings are still null, and the entry is logged
    // with just the prefix as its message.
    char* messageText = ToUtf8(managedMessage);
    char* stackTraceText = ToUtf8(managedStackTrace);

    std::string message = messageText != nullptr ? messageText : "";
    if (prefix != nullptr && prefix[0] != '\0')
        message = prefix + message;

    std::string file;
    // Stays -1, with an empty file name, when the trace is missing or names no source location.
    int32_t line = -1;
    std::string strippedStackTrace;
    if (stackTraceText != nullptr && stackTraceText[0] != '\0')
    {
        // The location is searched in the shortened trace, so frames the helper removed cannot be
        // chosen as the place to point at.
        PostprocessStacktrace(stackTraceText, strippedStackTrace);
        ExtractFileAndLine(strippedStackTrace.c_str(), line, file);
    }

    LogMessageWithStackTrace(message.c_str(), strippedStackTrace.c_str(), stackTraceText, 0, file.c_str(), line,
                             kLogModeScriptException, instanceID, 0);

    // Freed only after the log call, which is still given the raw trace text.
    if (messageText != nullptr)
        g_free(messageText);
    if (stackTraceText != nullptr)
        g_free(stackTraceText);
}

// On every failure path `result` keeps what the caller put in, so callers here start with a string
// whose content is acceptable as a fallback.
void PostprocessStacktrace(const char* stackTrace, std::string& result)
{
    const MonoManager* manager = GetMonoManager();
    if (manager == nullptr || !AreMonoEntryPointsLoaded())
        return;
    MonoMethod* postprocess = manager->GetCommonClasses().postprocessStacktrace;
    if (postprocess == nullptr)
        return;

    MonoString* managedStackTrace = CreateManagedStringFromCString(stackTrace);
    // A managed bool argument is one byte.
    uint8_t alwaysTrue = 1;
    void* arguments[] = {managedStackTrace, &alwaysTrue};
    MonoObject* exception = nullptr;
    MonoObject* shortened = mono_runtime_invoke(postprocess, nullptr, arguments, &exception);
    if (exception != nullptr)
    {
        PrintToConsole("Failed to postprocess stacktrace\n");
        return;
    }
    // The helper returns its value as a plain object; the cast relies on that method returning a
    // string.
    result = ManagedStringToStdString(reinterpret_cast<MonoString*>(shortened));
}

bool ParseStackFrameLocation(const char* stackTrace, size_t& position, int32_t& line, std::string& file)
{
    if (stackTrace == nullptr)
        return false;
    const size_t length = std::strlen(stackTrace);
    // A position equal to the length is allowed, as it points at the terminator and simply finds
    // nothing; anything beyond would search outside the string.
    if (position > length)
        return false;
    const char* at = std::strstr(stackTrace + position, "(at ");
    if (at == nullptr)
        return false;
    const char* fileStart = at + 4;
    const char* colon = std::strchr(fileStart, ':');
    if (colon == nullptr)
        return false;

    file.assign(fileStart, colon);
    ConvertBackslashesToSlashes(file);
    // Leading digits as the C run-time's integer parser reads them.
    line = static_cast<int32_t>(std::atoi(colon + 1));
    // Leaving the position at the colon puts it past this frame's marker, so the next call finds
    // the following frame.
    position = static_cast<size_t>(colon - stackTrace);
    return true;
}

bool ExtractFileAndLine(const char* stackTrace, int32_t& line, std::string& file)
{
    size_t position = 0;
    int32_t frameLine = 0;
    std::string frameFile;
    if (!ParseStackFrameLocation(stackTrace, position, frameLine, frameFile))
        return false;
    // The first location is stored at once and remains the answer if no better frame turns up
    // below.
    line = frameLine;
    file = frameFile;

    // A frame in the class library or elsewhere outside the game says little; the first frame of
    // the game's own (relative) sources is the place to point at.
    const std::string baseFolder = GetBaseFolder();
    if (IsAbsoluteOutsideDataFolder(frameFile, baseFolder))
    {
        // The search continues from the first frame. With "/lib/List.cs:5" followed by
        // "Assets/A.cs:12", the second is relative and replaces the first.
        while (ParseStackFrameLocation(stackTrace, position, frameLine, frameFile))
        {
            if (!IsAbsolutePath(frameFile))
            {
                line = frameLine;
                file = frameFile;
                break;
            }
        }
    }
    return true;
}

void ScriptLogHandler(const char* message, std::string& strippedStackTrace, std::string& fullStackTrace,
                      int32_t errorNumber, std::string& file, int32_t& line, uint32_t mode, int32_t instanceID)
{
    if (!AreMonoEntryPointsLoaded())
        return;
    // mono_thread_current would join a thread unknown to the runtime, so the main-thread test
    // comes first.
    if (!CurrentThreadIsMainThread() || (mode & kLogModeNoStackTrace) != 0)
        return;
    // No last managed method means the message came from purely native code, so there is no script
    // trace to collect.
    if (mono_thread_current() == nullptr || mono_method_get_last_managed() == nullptr)
        return;

    MonoClass* stackTraceUtility = FindClassInAllImages("StackTraceUtility", kEngineNamespace);
    if (stackTraceUtility == nullptr)
        return;
    MonoMethod* extractStackTrace = nullptr;
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(stackTraceUtility, &iterator))
    {
        // The first method of that name is taken; it is invoked below without an instance or
        // arguments, so it must be static and parameterless.
        if (std::strcmp(mono_method_get_name(method), "ExtractStackTrace") == 0)
        {
            extractStackTrace = method;
            break;
        }
    }
    if (extractStackTrace == nullptr)
        return;

    MonoObject* exception = nullptr;
    MonoObject* trace = mono_runtime_invoke(extractStackTrace, nullptr, nullptr, &exception);
    if (exception != nullptr)
    {
        PrintToConsole("Failed to extract mono stacktrace from Log message\n");
        return;
    }
    fullStackTrace = ManagedStringToStdString(reinterpret_cast<MonoString*>(trace));
    if (fullStackTrace.empty())
        return;

    // Saved first, because ExtractFileAndLine overwrites both with the script location when it
    // finds one.
    const std::string nativeFile = file;
    const int32_t nativeLine = line;
    ExtractFileAndLine(fullStackTrace.c_str(), line, file);
    if ((mode & kLogModeFromScript) == 0)
        fullStackTrace = FormatString("%s\n[%s line %d]", fullStackTrace.c_str(), nativeFile.c_str(), nativeLine);
    // Runs last, so the shortening sees the trace with the native origin already appended.
    PostprocessStacktrace(fullStackTrace.c_str(), strippedStackTrace);
}
