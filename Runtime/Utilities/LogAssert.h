#pragma once

// The one logging entry point of the engine. Every diagnostic becomes a LogRecord that is handed,
// in order, to the script log callback, the log listeners and the console (the log stream).
// Any thread may log; nothing here takes a lock.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

enum LogType
{
    kLogTypeError = 0,
    kLogTypeAssert = 1,
    kLogTypeWarning = 2,
    kLogTypeLog = 3,
    kLogTypeException = 4,
};

// Mode words that callers pass. Only the bit tests of LogTypeFromMode give them meaning.
enum LogMode : uint32_t
{
    kLogModeError = 0x1,
    kLogModeAssert = 0x2,
    kLogModeLog = 0x4,
    kLogModeWarning = 0x200,
    kLogModeFatalError = 0x8011,
    kLogModeScriptAssemblyError = 0x44,
    kLogModeScriptSignatureError = 0x804,
    kLogModeScriptLog = 0x4400,
    kLogModeScriptWarning = 0x4200,
    kLogModeScriptError = 0x4100,
    kLogModeScriptException = 0x20104,
    // Read only by the stack-trace provider.
    kLogModeFromScript = 0x4000,
    kLogModeNoStackTrace = 0x40000,
};

struct LogRecord
{
    const char* message;
    int32_t errorNumber;
    const char* file;
    int32_t line;
    uint32_t mode;
    int32_t contextInstanceID;
    int32_t secondInstanceID;
};

LogType LogTypeFromMode(uint32_t mode);

void LogMessage(const LogRecord& record);
void LogMessageFromString(const std::string& message, int32_t errorNumber, const char* file, int32_t line,
                          uint32_t mode, int32_t contextInstanceID = 0, int32_t secondInstanceID = 0);
// consoleStackTrace may be null: the console line then takes its one-line form.
void LogMessageWithStackTrace(const char* message, const char* scriptStackTrace, const char* consoleStackTrace,
                              int32_t errorNumber, const char* file, int32_t line, uint32_t mode,
                              int32_t contextInstanceID, int32_t secondInstanceID);

// Plain text to the log stream: no file, line, listeners or script callback.
void PrintToConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintToConsoleV(const char* format, va_list arguments);

// Installed by the scripting runtime: may fill the traces and replace the file and line.
// Whatever the provider, a callback or a listener logs while a message is handled is dropped.
typedef void (*StackTraceProvider)(const char* message, std::string& scriptStackTrace,
                                   std::string& consoleStackTrace, int32_t errorNumber, std::string& file,
                                   int32_t& line, uint32_t mode, int32_t contextInstanceID);
void SetScriptLogHandler(StackTraceProvider provider);

// Without anyThread, only messages logged on the main thread reach the callback.
typedef void (*ScriptLogCallback)(const char* message, const char* stackTrace, LogType type);
void SetLogCallback(ScriptLogCallback callback, bool anyThread);

// Listeners get the message alone ("%s\n\n", or "%s (Error: %d)\n\n" with an error number).
// Registered and cleared on the main thread during start-up and shut-down only.
typedef void (*LogListener)(LogType type, const char* format, va_list arguments);
void AddLogListener(LogListener listener);
void ClearLogListeners();

// Command-line "logfile": the file is created empty and stdout/stderr append to it from now on.
void SetLogFile(const char* path);
const std::string& GetLogFilePath();
// Command-line "cleanedLogFile": takes ownership of a stream opened for writing ("w");
// a null stream adds no listener; a second stream replaces (and closes) the first.
void SetCleanedLogFile(FILE* stream);
void WriteToCleanedLog(LogType type, const char* format, va_list arguments);

// "QUARN_LOG_FILE", or empty when unset or empty.
std::string GetLogFileFromEnvironment();

// The log stream opens only once the player settings exist and say where console text goes.
// The settings register a query here; until it answers (no query means no settings), console
// text is kept in memory and written out first, in order, when the stream opens. At most 1 MiB is
// kept: beyond that the oldest whole lines go, and one line says how many bytes were dropped.
// SetLogFile opens the stream at once, settings or not.
enum PlayerLogSetting
{
    kPlayerSettingsMissing = -1,
    kPlayerLogOff = 0, // console text goes to standard output
    kPlayerLogOn = 1,  // to the file "QUARN_LOG_FILE" names (created empty, unless standard output
                       // writes to it already: then standard output), else standard output
};
typedef PlayerLogSetting (*PlayerLogSettingQuery)();
void SetPlayerLogSettingQuery(PlayerLogSettingQuery query);

// For a process that ends before its settings could answer (a start that failed): opens the log
// stream on standard output, where the platform layer has put the log, and writes the kept text
// there first, so the explanation of the failure is not lost with the process. Nothing changes
// when the stream is open already.
void FlushKeptConsoleText();

// Returns the unit to its state at process start (tests and engine shut-down): closes the
// stream it opened itself, forgets the log file, callbacks, listeners and kept text.
void ResetLoggingForTests();

#define QUARN_LOG_AT(mode, message, instanceID) \
    LogMessageFromString((message), 0, __FILE__, __LINE__, (mode), (instanceID))

#define ErrorString(message) QUARN_LOG_AT(kLogModeError, message, 0)
#define ErrorStringObject(message, instanceID) QUARN_LOG_AT(kLogModeError, message, instanceID)
#define WarningString(message) QUARN_LOG_AT(kLogModeWarning, message, 0)
#define WarningStringObject(message, instanceID) QUARN_LOG_AT(kLogModeWarning, message, instanceID)
#define LogString(message) QUARN_LOG_AT(kLogModeLog, message, 0)
#define AssertString(message) QUARN_LOG_AT(kLogModeAssert, message, 0)
#define FatalErrorString(message) QUARN_LOG_AT(kLogModeFatalError, message, 0)
