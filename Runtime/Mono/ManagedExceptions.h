#pragma once

// Error traffic across the boundary between the engine and the scripts, in both directions.
//
// Raising: engine functions called from scripts report misuse by raising a managed exception in
// the calling script. The runtime then transfers control straight to the managed caller: none of
// the Raise* functions returns, and the native frames between the internal call and the raise are
// abandoned without running C++ destructors. Hence the rule for every function that raises, and
// for every internal call that calls one: no object whose destructor owns a resource (std::string,
// std::vector, a lock guard, a unique_ptr ...) may be alive in that frame, or in any native frame
// above it up to the managed caller, at the moment of the raise. Format messages into stack char
// buffers, release locks and free memory first, then raise as the frame's last act.
//
// Logging: managed exceptions that escape from script code the engine called, and engine messages
// logged while a script runs, are written with the script's stack trace, and the log entry names
// the script's file and line instead of the engine's. The managed side of that text work is the
// engine assembly's StackTraceUtility, reached through the methods cached in CommonManagedClasses.
//
// Raising happens on the thread that runs the script. ScriptLogHandler acts on the main thread
// only; messages logged on other threads pass it unchanged.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Mono/MonoTypes.h"

// Texts longer than this, terminator included, are cut.
enum
{
    kManagedExceptionMessageBufferSize = 5120
};

// Raises an exception of the named class of the core library with the printf-formatted message.
// A class the core library does not have raises System.Exception with the same message instead
// (logged as an error first), since the runtime would otherwise abort the process.
[[noreturn]] void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void RaiseManagedExceptionV(const char* nameSpace, const char* className, const char* format,
                                         va_list arguments);

// System.IndexOutOfRangeException, System.NullReferenceException and
// System.Security.SecurityException with the formatted message.
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseNullReferenceException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The null-reference exception (empty message) every binding raises when its target wrapper is
// null or no longer linked to a live engine object.
[[noreturn]] void RaiseNullReferenceForObject(MonoObject* wrapper);

// QuarnEngine.QuarnException of the engine assembly with the formatted message. Without a loaded
// engine assembly (or without that class in it) System.Exception is raised instead.
[[noreturn]] void RaiseQuarnException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs a managed exception as one exception entry (mode 0x20104) with its message, the script's
// stack trace, and the script's file and line; `prefix`, when not empty, goes before the message.
// Without the MonoManager or its cached StackTraceUtility methods the entry has an empty message
// and no stack trace. Never lets a managed exception through.
void LogManagedException(MonoException* exception, int32_t instanceID = 0, const char* prefix = "");
inline void LogManagedException(MonoObject* exception, int32_t instanceID = 0, const char* prefix = "")
{
    LogManagedException(reinterpret_cast<MonoException*>(exception), instanceID, prefix);
}

// Lets the engine assembly shorten a stack trace. `result` is left unchanged when the managed
// method is not available or throws (the latter with the console line
// "Failed to postprocess stacktrace").
void PostprocessStacktrace(const char* stackTrace, std::string& result);

// One frame's location from position on: after "(at " the file up to the next ":" (backslashes
// turned into slashes) and the decimal number after that colon. Moves position to the colon.
// False, with nothing changed, when either mark is missing.
bool ParseStackFrameLocation(const char* stackTrace, size_t& position, int32_t& line, std::string& file);

// The script location of a stack trace: the first frame's, unless that frame's file is absolute
// and outside the data folder, in which case the first later frame with a relative file (when
// there is one). False, with file and line unchanged, when the trace has no frame location.
bool ExtractFileAndLine(const char* stackTrace, int32_t& line, std::string& file);

// The handler the MonoManager installs with SetScriptLogHandler once the assemblies are loaded:
// while a script is running on the main thread it adds the script's stack trace to a log entry
// and moves the entry's file and line to the script location. Matches StackTraceProvider.
void ScriptLogHandler(const char* message, std::string& strippedStackTrace, std::string& fullStackTrace,
                      int32_t errorNumber, std::string& file, int32_t& line, uint32_t mode, int32_t instanceID);
