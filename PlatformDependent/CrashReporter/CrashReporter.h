#pragma once

// The crash reporter: turns the first fatal signal of the process into a report folder with
// "error.log" (the fault, the machine, registers, code bytes, stack and loaded objects),
// "report.ini" (the index of the folder's files) and whatever the crash callback adds (the
// player copies its log there). Locally the folder is "Crash_<creation time>" beside the
// executable and a message names it; with a report program the folder is "crash_<32 hex digits>"
// in the temporary folder and the program is started with the report.ini path.
//
// Everything the crash path needs (paths, entries, the program's arguments, the user and the
// executable) is built when the reporter is made; the report is written inside the signal
// handler on the faulting thread with fixed buffers, our own formatter and write(2). Only one
// report is ever attempted in a process, whichever threads fault together.

#include <string>
#include <vector>

#include "PlatformDependent/CrashReporter/CrashErrorLog.h"
#include "PlatformDependent/CrashReporter/CrashIniWriter.h"

// Called with the report folder (ending in "/") while a report is written; inside the signal
// handler, so it must be async-signal-safe. Its result is not used.
typedef bool (*CrashCallback)(const char* reportFolder);

struct CrashReportFile
{
    std::string path;
    std::string description;
    std::string entry; // path, "|", description
};

class CrashReporter
{
public:
    // An empty `reportProgram` makes a local report beside `executableFolder`. Nothing is
    // written to disk.
    CrashReporter(const std::string& reportProgram, const std::string& applicationName,
                  const std::string& versionText, const std::string& executableFolder);
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    void SetCrashCallback(CrashCallback callback, bool silent);
    // The program that shows the message of a local report in a box (QuarnCrashMessage): started
    // with the title "Oops!" and the message as its two arguments, without a shell, and waited
    // for, since the user reads the box before the process ends; not when the reporter is silent.
    // Whatever the box, the message goes to standard error, and to the standard error the process
    // was started with when the log took it (GetOriginalStandardError).
    void SetMessageProgram(const std::string& path);
    // Makes this reporter's handler the handler of the fatal signals and this reporter the
    // current one. False when the system refuses a handler.
    bool Install();
    bool IsInstalled() const { return m_Installed; }
    // A file listed in every report ("Output log file" for the player's log).
    void AddFile(const std::string& path, const std::string& description);

    // Writes the report for a fatal signal (the handler's siginfo_t and ucontext_t). False with
    // nothing written when a debugger traces the process, when a report was attempted before,
    // for a fault in an ignored module, or when the report could not be made.
    bool HandleException(int signalNumber, void* signalInfo, void* context);

    // The reporter installed last, or null.
    static CrashReporter* GetCurrent();

    const std::string& GetReportFolder() const { return m_ReportFolder; }
    const std::string& GetReportFolderName() const { return m_ReportFolderName; }

private:
    bool HandleCrash(int signalNumber, void* signalInfo, void* context);
    void WriteErrorLog(int signalNumber, void* signalInfo, void* context, const char* moduleName, char* crashTime);
    bool StartReportProgram();
    void ShowMessage();
    // Starts `arguments[0]` with `arguments` (null-ended) by a bare clone and execve. False when
    // it could not be started; with `wait`, returns once it has ended.
    static bool StartProgram(char* const arguments[], bool wait);

    std::string m_ReportProgram;
    std::string m_ApplicationName;
    std::string m_VersionText;
    std::vector<CrashReportFile> m_Files;
    bool m_LocalReport = true;
    std::string m_ReportFolderName;
    std::string m_ReportFolder;
    bool m_Installed = false;
    CrashCallback m_Callback = nullptr;
    std::string m_IniPath;
    std::string m_ErrorLogPath;
    std::string m_DumpPath;
    std::string m_ErrorLogEntry;
    std::string m_DumpEntry;
    std::string m_Message;
    std::string m_MessageProgram;
    std::string m_MessageTitle = "Oops!";
    bool m_Silent = false;

    // Facts about the process taken at creation: what the crash path cannot ask for safely.
    std::string m_ExecutablePath;
    std::string m_UserName;
    long m_UtcOffsetSeconds = 0;
    unsigned long m_ExecutableHeader = 0;

    CrashIniWriter m_IniWriter;
    CrashErrorLog m_ErrorLog;
};

// True when a debugger (a tracer) is attached to the process.
bool IsDebuggerAttached();

// Removes a report folder and everything in it without following a symbolic link anywhere: a
// link is removed, never what it points to. True when all of it is gone. Async-signal-safe.
bool DeleteReportFolder(const char* path);

// Copies the file at `source` into `folder` as `name`, replacing one there. Async-signal-safe.
bool CopyFileIntoFolder(const char* source, const char* folder, const char* name);

// Whether the first report attempt of the process has been made.
bool IsCrashReportAttempted();
