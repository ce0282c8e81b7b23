#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <vector>

#include "PlatformDependent/Posix/StandardStreams.h"
#include "Runtime/Utilities/ThreadLocalValue.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/StaticInitOrder.h"

// Every piece of state below is either constant-initialised or a plain pointer that is created on
// first use and never destroyed by the runtime: code may log from static constructors and
// destructors, before main and after it.

namespace
{
// The re-entrancy flag: 1 while the current thread is inside logging. Before this global is
// constructed, and after it is destroyed, its storage reads as an unusable slot, which reads 0:
// logging from other globals' constructors and destructors still goes through.
struct LogReentrancySlot
{
    LogReentrancySlot() { RecordStaticInit(kStaticInitLogReentrancy); }
    ThreadLocalValue flag;
};
QUARN_STATIC_INIT(kStaticInitLogReentrancy) LogReentrancySlot s_Reentrancy;

bool IsInsideLogging()
{
    return s_Reentrancy.flag.GetValue() != nullptr;
}

void SetInsideLogging(bool inside)
{
    s_Reentrancy.flag.SetValue(inside ? reinterpret_cast<void*>(1) : nullptr);
}

std::atomic<ScriptLogCallback> s_ScriptLogCallback{nullptr};
std::atomic<bool> s_ScriptLogCallbackAnyThread{false};
std::atomic<StackTraceProvider> s_StackTraceProvider{nullptr};
std::atomic<PlayerLogSettingQuery> s_PlayerLogSettingQuery{nullptr};

// Registered and cleared on the main thread during start-up and shut-down only.
std::vector<LogListener>* s_LogListeners = nullptr;

std::string* s_LogFilePath = nullptr;
FILE* s_CleanedLogFile = nullptr;

enum LogStreamKind
{
    kLogStreamClosed = 0,
    kLogStreamStandardOutput,
    kLogStreamOwnFile,
};
// Published with release once any kept text has been written, so a thread that sees the stream
// open writes after that text. Standard output is looked up at each write rather than cached: the
// platform layer may replace the stdout stream when it redirects it.
std::atomic<int> s_LogStreamKind{kLogStreamClosed};
FILE* s_OwnLogStream = nullptr;

// Console text logged before the player settings exist, and how much of it had to be let go.
// Only touched while the stream is closed, under s_OpenLock (the stream's opening is the one
// transition that has to be ordered with the kept text).
std::mutex s_OpenLock;
std::string* s_KeptConsoleText = nullptr;
uint64_t s_DroppedKeptBytes = 0;

// A player whose settings never load must not grow without limit. Trimming goes below the limit
// so that the front of the text is moved once per quarter-mebibyte, not once per message.
const size_t kMaxKeptConsoleBytes = 1024 * 1024;
const size_t kKeptConsoleBytesAfterTrim = kMaxKeptConsoleBytes / 4 * 3;

FILE* CurrentLogStream()
{
    switch (s_LogStreamKind.load(std::memory_order_acquire))
    {
    case kLogStreamStandardOutput:
        return stdout;
    case kLogStreamOwnFile:
        return s_OwnLogStream;
    default:
        return nullptr;
    }
}

bool HasValidDescriptor(FILE* stream)
{
    if (stream == nullptr)
        return false;
    int descriptor = fileno(stream);
    return descriptor >= 0 && fcntl(descriptor, F_GETFD) != -1;
}

std::string FormatText(const char* format, va_list arguments)
{
    va_list measure;
    va_copy(measure, arguments);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    vsnprintf(&text[0], text.size() + 1, format, arguments);
    return text;
}

// Caller holds s_OpenLock.
void KeepConsoleText(const char* format, va_list arguments)
{
    if (s_KeptConsoleText == nullptr)
        s_KeptConsoleText = new std::string();
    std::string& kept = *s_KeptConsoleText;
    kept += FormatText(format, arguments);
    if (kept.size() <= kMaxKeptConsoleBytes)
        return;

    // Drop the oldest whole lines; a single line longer than what may be kept goes entirely.
    size_t mustDrop = kept.size() - kKeptConsoleBytesAfterTrim;
    size_t lineEnd = kept.find('\n', mustDrop - 1);
    size_t cut = lineEnd == std::string::npos ? kept.size() : lineEnd + 1;
    kept.erase(0, cut);
    s_DroppedKeptBytes += cut;
}

// Caller holds s_OpenLock and has just opened `stream`: the kept text goes first, in order.
void WriteKeptConsoleText(FILE* stream)
{
    if (s_DroppedKeptBytes != 0)
        fprintf(stream, "(%llu bytes of console text logged before the log opened were dropped)\n",
                static_cast<unsigned long long>(s_DroppedKeptBytes));
    if (s_KeptConsoleText != nullptr && !s_KeptConsoleText->empty())
        fwrite(s_KeptConsoleText->data(), 1, s_KeptConsoleText->size(), stream);
    fflush(stream);
    delete s_KeptConsoleText;
    s_KeptConsoleText = nullptr;
    s_DroppedKeptBytes = 0;
}

// Standard output already writes to the file at the path: the player's log redirection sent its
// whole log there. Opening it again would cut what the log holds so far.
bool IsStandardOutputOn(const std::string& path)
{
    struct stat named;
    struct stat output;
    return HasValidDescriptor(stdout) && stat(path.c_str(), &named) == 0 && fstat(fileno(stdout), &output) == 0 &&
           named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

// Caller holds s_OpenLock and the stream is closed. Returns the opened stream, or null.
FILE* OpenLogStream(PlayerLogSetting setting)
{
    if (setting == kPlayerLogOff)
    {
        if (!HasValidDescriptor(stdout))
            return nullptr;
        s_LogStreamKind.store(kLogStreamStandardOutput, std::memory_order_release);
        return stdout;
    }

    std::string path = GetLogFileFromEnvironment();
    if (path.empty() || IsStandardOutputOn(path))
    {
        if (!HasValidDescriptor(stdout))
            return nullptr;
        s_LogStreamKind.store(kLogStreamStandardOutput, std::memory_order_release);
        return stdout;
    }

    FILE* file = fopen(path.c_str(), "w+");
    if (file == nullptr)
        return nullptr;
    if (!HasValidDescriptor(file))
    {
        fclose(file);
        return nullptr;
    }
    s_OwnLogStream = file;
    s_LogStreamKind.store(kLogStreamOwnFile, std::memory_order_release);
    return file;
}

void CallListener(LogListener listener, LogType type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    listener(type, format, arguments);
    va_end(arguments);
}
} // namespace

LogType LogTypeFromMode(uint32_t mode)
{
    if (mode & 0x20000)
        return kLogTypeException;
    if (mode & 0x2951)
        return kLogTypeError;
    if (mode & 0x2)
        return kLogTypeAssert;
    if (mode & 0x1280)
        return kLogTypeWarning;
    return kLogTypeLog;
}

void LogMessage(const LogRecord& record)
{
    const char* message = record.message != nullptr ? record.message : "";
    std::string scriptStackTrace;
    std::string consoleStackTrace;
    std::string file;
    int32_t line = record.line;

    StackTraceProvider provider = s_StackTraceProvider.load(std::memory_order_acquire);
    if (provider != nullptr)
    {
        // The provider runs before LogMessageWithStackTrace raises the flag; raise it here too,
        // or a provider that logs would call itself again without end.
        if (IsInsideLogging())
            return;
        SetInsideLogging(true);
        file = record.file != nullptr ? record.file : "";
        provider(message, scriptStackTrace, consoleStackTrace, record.errorNumber, file, line, record.mode,
                 record.contextInstanceID);
        SetInsideLogging(false);
    }
    else if (record.file != nullptr)
    {
        file = record.file;
    }

    // The console trace is always passed, even empty: every line logged here takes the two-line form.
    LogMessageWithStackTrace(message, scriptStackTrace.c_str(), consoleStackTrace.c_str(), record.errorNumber,
                             file.c_str(), line, record.mode, record.contextInstanceID, record.secondInstanceID);
}

void LogMessageFromString(const std::string& message, int32_t errorNumber, const char* file, int32_t line,
                          uint32_t mode, int32_t contextInstanceID, int32_t secondInstanceID)
{
    LogRecord record = {message.c_str(), errorNumber, file, line, mode, contextInstanceID, secondInstanceID};
    LogMessage(record);
}

void LogMessageWithStackTrace(const char* message, const char* scriptStackTrace, const char* consoleStackTrace,
                              int32_t errorNumber, const char* file, int32_t line, uint32_t mode,
                              int32_t contextInstanceID, int32_t secondInstanceID)
{
    LogType type = LogTypeFromMode(mode);
    if (IsInsideLogging())
        return;
    SetInsideLogging(true);

    if (message == nullptr)
        message = "";
    if (file == nullptr)
        file = "";

    ScriptLogCallback callback = s_ScriptLogCallback.load(std::memory_order_acquire);
    if (callback != nullptr &&
        (s_ScriptLogCallbackAnyThread.load(std::memory_order_acquire) || CurrentThreadIsMainThread()))
        callback(message, scriptStackTrace != nullptr ? scriptStackTrace : "", type);

    if (s_LogListeners != nullptr)
    {
        for (LogListener listener : *s_LogListeners)
        {
            if (errorNumber != 0)
                CallListener(listener, type, "%s (Error: %d)\n\n", message, errorNumber);
            else
                CallListener(listener, type, "%s\n\n", message);
        }
    }

    std::string consoleText = message;
    if (consoleStackTrace != nullptr)
    {
        consoleText += '\n';
        consoleText += consoleStackTrace;
    }
    bool hasNewline = consoleText.find('\n') != std::string::npos;
    long printedLine = line;
    if (errorNumber == 0)
    {
        if (hasNewline)
            PrintToConsole("%s \n(Filename: %s Line: %li)\n\n", consoleText.c_str(), file, printedLine);
        else
            PrintToConsole("%s (Filename: %s Line: %li)\n", consoleText.c_str(), file, printedLine);
    }
    else
    {
        long printedError = errorNumber;
        if (hasNewline)
            PrintToConsole("%s \n(Error: %li Filename: %s Line: %li)\n\n", consoleText.c_str(), printedError, file,
                           printedLine);
        else
            PrintToConsole("%s (Error: %li Filename: %s Line: %li)\n", consoleText.c_str(), printedError, file,
                           printedLine);
    }

    SetInsideLogging(false);
}

void PrintToConsole(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintToConsoleV(format, arguments);
    va_end(arguments);
}

void PrintToConsoleV(const char* format, va_list arguments)
{
    FILE* stream = CurrentLogStream();
    if (stream == nullptr)
    {
        // Asked outside the lock: the query belongs to the settings and may itself log.
        PlayerLogSettingQuery query = s_PlayerLogSettingQuery.load(std::memory_order_acquire);
        PlayerLogSetting setting = query != nullptr ? query() : kPlayerSettingsMissing;

        std::lock_guard<std::mutex> lock(s_OpenLock);
        stream = CurrentLogStream();
        if (stream == nullptr)
        {
            // Before the settings exist nobody can say where console text belongs. Keeping it
            // (rather than dropping it) preserves what start-up logged before the global managers
            // loaded, which is often the explanation of why they did not.
            if (setting == kPlayerSettingsMissing)
            {
                KeepConsoleText(format, arguments);
                return;
            }
            // An unopenable file or a missing descriptor: drop this text, try again with the next.
            stream = OpenLogStream(setting);
            if (stream == nullptr)
                return;
            WriteKeptConsoleText(stream);
        }
    }
    vfprintf(stream, format, arguments);
    fflush(stream);
}

void SetScriptLogHandler(StackTraceProvider provider)
{
    s_StackTraceProvider.store(provider, std::memory_order_release);
}

void SetLogCallback(ScriptLogCallback callback, bool anyThread)
{
    s_ScriptLogCallbackAnyThread.store(anyThread, std::memory_order_release);
    s_ScriptLogCallback.store(callback, std::memory_order_release);
}

void AddLogListener(LogListener listener)
{
    if (s_LogListeners == nullptr)
        s_LogListeners = new std::vector<LogListener>();
    s_LogListeners->push_back(listener);
}

void ClearLogListeners()
{
    delete s_LogListeners;
    s_LogListeners = nullptr;
}

void SetLogFile(const char* path)
{
    if (path == nullptr)
        return;
    if (s_LogFilePath == nullptr)
        s_LogFilePath = new std::string();
    *s_LogFilePath = path;

    FILE* created = fopen(path, "w");
    if (created != nullptr)
        fclose(created);
    RedirectStandardStreams(path, path, true);

    std::lock_guard<std::mutex> lock(s_OpenLock);
    if (!HasValidDescriptor(stdout))
        return;
    FILE* previousOwnStream = s_LogStreamKind.load(std::memory_order_acquire) == kLogStreamOwnFile ? s_OwnLogStream
                                                                                                  : nullptr;
    // The stream opens at once: text kept until now belongs at the top of this file.
    WriteKeptConsoleText(stdout);
    s_LogStreamKind.store(kLogStreamStandardOutput, std::memory_order_release);
    if (previousOwnStream != nullptr)
    {
        fclose(previousOwnStream);
        s_OwnLogStream = nullptr;
    }
}

const std::string& GetLogFilePath()
{
    static const std::string* const kNoPath = new std::string();
    return s_LogFilePath != nullptr ? *s_LogFilePath : *kNoPath;
}

void SetCleanedLogFile(FILE* stream)
{
    if (stream == nullptr)
        return;
    if (s_CleanedLogFile != nullptr)
        fclose(s_CleanedLogFile);
    s_CleanedLogFile = stream;
    // A second cleaned log replaces the first; registering again would write every line twice.
    bool registered = s_LogListeners != nullptr &&
                      std::find(s_LogListeners->begin(), s_LogListeners->end(), WriteToCleanedLog) !=
                          s_LogListeners->end();
    if (!registered)
        AddLogListener(WriteToCleanedLog);
}

void WriteToCleanedLog(LogType type, const char* format, va_list arguments)
{
    if (s_CleanedLogFile == nullptr)
        return;
    vfprintf(s_CleanedLogFile, format, arguments);
    fflush(s_CleanedLogFile);
}

std::string GetLogFileFromEnvironment()
{
    const char* value = getenv("QUARN_LOG_FILE");
    return value != nullptr ? std::string(value) : std::string();
}

void SetPlayerLogSettingQuery(PlayerLogSettingQuery query)
{
    s_PlayerLogSettingQuery.store(query, std::memory_order_release);
}

void FlushKeptConsoleText()
{
    std::lock_guard<std::mutex> lock(s_OpenLock);
    if (CurrentLogStream() != nullptr)
        return;
    FILE* stream = OpenLogStream(kPlayerLogOff);
    if (stream != nullptr)
        WriteKeptConsoleText(stream);
}

void ResetLoggingForTests()
{
    std::lock_guard<std::mutex> lock(s_OpenLock);
    if (s_LogStreamKind.load(std::memory_order_acquire) == kLogStreamOwnFile && s_OwnLogStream != nullptr)
        fclose(s_OwnLogStream);
    s_OwnLogStream = nullptr;
    s_LogStreamKind.store(kLogStreamClosed, std::memory_order_release);

    delete s_KeptConsoleText;
    s_KeptConsoleText = nullptr;
    s_DroppedKeptBytes = 0;

    delete s_LogFilePath;
    s_LogFilePath = nullptr;
    if (s_CleanedLogFile != nullptr)
        fclose(s_CleanedLogFile);
    s_CleanedLogFile = nullptr;

    ClearLogListeners();
    SetLogCallback(nullptr, false);
    SetScriptLogHandler(nullptr);
    SetPlayerLogSettingQuery(nullptr);
    SetInsideLogging(false);
}
