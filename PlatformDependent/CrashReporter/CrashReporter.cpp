/*
 * Turns a fatal signal into a folder with a crash report, then lets the signal end the process.
 * The constructor prepares paths, texts and user facts ahead of time, since the handler should not
 * allocate or take locks, and Install hooks the signals and publishes the reporter. A signal then
 * runs through CrashReporterFilter, HandleException and HandleCrash, which fills the folder and
 * either starts the report program or shows a message. The flag s_Handled lets one crash per
 * process through. Files, callback and message program have to be set before a crash, because the
 * handler reads them without a lock.
 */
#include "PlatformDependent/CrashReporter/CrashReporter.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PlatformDependent/CrashReporter/CrashException.h"
#include "PlatformDependent/CrashReporter/CrashReportSections.h"
#include "PlatformDependent/CrashReporter/CrashTextFormat.h"
#include "PlatformDependent/Posix/DescriptorWrite.h"
#include "PlatformDependent/Posix/StandardStreams.h"

// Handed to execve, so a started program inherits this process's environment.
extern char** environ;

namespace
{
const char kSection[] = "QuarnCrashHandler";
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Bounds the recursion of EmptyFolder, where every level holds an open descriptor and a 4096-byte
// buffer on the stack. A folder nested deeper is not entered, and the removal reports failure if
// it still has content.
const int kMaxFolderDepth = 32;

// A crash whose instruction pointer lies in one of these gives no report.
const char* const kIgnoredModules[] = {
    "iexplore.exe", "firefox.exe", "Flash9.ocx", "ntdll.dll", "Explorer.EXE", "QuickTimeH264.qtx",
    "wmnetmgr.dll", "RPCRT4.dll", "mshtml.dll", "ieframe.dll", "dirapi.dll", "mswsock.dll",
    "ole32.dll", "Download.dll", "WebHelper.dll", "AcroIEHelper.dll", "Shockwave 3d Asset.x32",
    "Flash9b.ocx", "Flash9c.ocx", "Flash9d.ocx", "Flash9e.ocx", "Flash9f.ocx", "Flash9g.ocx",
};

// A signal handler receives no user pointer, so the filter finds its reporter here. Installing a
// second reporter replaces the first.
std::atomic<CrashReporter*> s_CurrentReporter{nullptr};
// Taken by exchange: of threads faulting together exactly one writes the report.
std::atomic<bool> s_Handled{false};

// An empty path becomes "/", the root folder, and not the current one.
std::string WithTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Called while the reporter is built, because localtime_r may lock. A later change of zone or
// daylight saving time therefore does not show in the report. On failure the offset is 0 and times
// appear in UTC.
long LocalUtcOffset(time_t now)
{
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

std::string ReadExecutablePath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink adds no terminator, so the returned length decides where the string ends.
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string("Unknown");
}

std::string ReadUserName()
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    // The lookup may allocate and read files, so it belongs to construction and not to the
    // handler. An entry too long for the buffer fails like a missing one and falls back to USER,
    // then to "Unknown".
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
        return found->pw_name;
    const char* name = getenv("USER");
    return name != nullptr && *name != '\0' ? name : "Unknown";
}

// Adds the load offset to the lowest segment, rounded down to its page. A program linked at
// 0x400000 has offset 0 and gives 0x400000; a position-independent one has its lowest segment at 0
// and gives the offset itself. Returning 1 stops the iteration after this first object.
int ExecutableHeaderVisitor(struct dl_phdr_info* info, size_t, void* user)
{
    // The first object of the list is the program: its header lies at its lowest loaded address.
    uint64_t lowest = UINT64_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr & ~uint64_t(4095);
    }
    *static_cast<unsigned long*>(user) = lowest == UINT64_MAX ? 0 : info->dlpi_addr + lowest;
    return 1;
}

// The temporary folder of report-program mode, made when missing.
std::string GetTempReportRoot()
{
    const char* folder = getenv("TMPDIR");
    // Only an absolute TMPDIR is accepted, so the folder does not depend on the current directory.
    // The mkdir result is ignored because the folder normally exists already, and then its mode
    // stays as it is.
    std::string root = folder != nullptr && *folder == '/' ? folder : "/tmp";
    mkdir(root.c_str(), 0700);
    return WithTrailingSlash(root);
}

// 16 random bytes as 32 lowercase hexadecimal digits, the high half of each byte first.
std::string NewGuidHex()
{
    unsigned char bytes[16] = {};
    if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)))
    {
        // Without the kernel's randomness: the time and the process id still make it unique here.
        const uint64_t parts[2] = {static_cast<uint64_t>(time(nullptr)), static_cast<uint64_t>(getpid())};
        memcpy(bytes, parts, sizeof(bytes));
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes)
    {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// Folds ASCII letters only and so needs no locale. The loop stops at the end of the shorter text,
// and the last comparison then tells a full match from a prefix: "ole32.dl" against "ole32.dll"
// compares the terminator with 'l' and fails.
bool EqualIgnoringCase(const char* left, const char* right)
{
    for (; *left != '\0' && *right != '\0'; ++left, ++right)
    {
        char a = *left, b = *right;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return *left == *right;
}

// Carries the address into the walk and the answer out of it. The path stays null when no module
// contains the address.
struct ModuleSearch
{
    uint64_t address;
    const char* path;
};

bool FindModuleContaining(const CrashModule& module, void* user)
{
    ModuleSearch& search = *static_cast<ModuleSearch*>(user);
    // The lower bound is tested first, so the subtraction cannot wrap, and base plus size is never
    // formed, so it cannot overflow. The end is exclusive: base 0x1000 with size 0x200 contains
    // 0x11ff but not 0x1200.
    if (search.address >= module.imageBase && search.address - module.imageBase < module.imageSize)
    {
        search.path = module.path;
        return false;
    }
    return true;
}

void WriteText(int descriptor, const char* text)
{
    WriteFully(descriptor, text, strlen(text));
}

// Device and inode together identify a file, so this also holds for descriptors opened separately.
// A descriptor that cannot be examined counts as different.
bool SameOpenFile(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes every entry of the open folder, then closes it. Links are removed as links.
bool EmptyFolder(int folder, int depth)
{
    bool removedAll = true;
    // The kernel places dirent64 records here directly, and their 64-bit fields need this
    // alignment.
    alignas(8) char entries[4096];
    for (;;)
    {
        // Calls the kernel directly because opendir allocates memory, which this path through a
        // signal handler has to avoid.
        const long count = syscall(SYS_getdents64, folder, entries, sizeof(entries));
        if (count < 0)
        {
            removedAll = false;
            break;
        }
        if (count == 0)
            break;
        for (long offset = 0; offset < count;)
        {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
            // Advances before the name is looked at, so each continue below moves on to the next
            // record.
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            // Some file systems do not report the type, so it is asked for without following
            // links; a link to a folder is then unlinked and not entered.
            if (entry->d_type == DT_UNKNOWN)
            {
                struct stat status;
                isFolder = fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
            }
            if (!isFolder)
            {
                // The removal stands left of &&, so it is still tried after an earlier entry has
                // failed. One failure makes the result false but does not stop the work.
                removedAll = unlinkat(folder, name, 0) == 0 && removedAll;
                continue;
            }
            const int inner = depth < kMaxFolderDepth
                                  ? openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1;
            // The inner call takes over the descriptor and closes it. The folder has to be emptied
            // before AT_REMOVEDIR can succeed.
            removedAll = inner >= 0 && EmptyFolder(inner, depth + 1) && removedAll;
            removedAll = unlinkat(folder, name, AT_REMOVEDIR) == 0 && removedAll;
        }
    }
    close(folder);
    return removedAll;
}
} // namespace

CrashReporter::CrashReporter(const std::string& reportProgram, const std::string& applicationName,
                             const std::string& versionText, const std::string& executableFolder)
    : m_ReportProgram(reportProgram), m_ApplicationName(applicationName), m_VersionText(versionText),
      m_LocalReport(reportProgram.empty())
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    m_UtcOffsetSeconds = LocalUtcOffset(now.tv_sec);
    // Without a report program the folder lies beside the executable and is named after the time
    // the reporter was made, such as "Crash_2024-03-05_140730". The time of the crash itself goes
    // into the log and report.ini.
    if (m_LocalReport)
    {
        char time[32];
        FormatFileTime(now.tv_sec, m_UtcOffsetSeconds, time, sizeof(time));
        m_ReportFolderName = std::string("Crash_") + time;
        m_ReportFolder = WithTrailingSlash(executableFolder) + m_ReportFolderName + "/";
    }
    else
        m_ReportFolder = GetTempReportRoot() + "crash_" + NewGuidHex() + "/";
    m_IniPath = m_ReportFolder + "report.ini";
    m_ErrorLogPath = m_ReportFolder + "error.log";
    m_DumpPath = m_ReportFolder + "crash.dmp";
    // Entries for report.ini join path and description with "|". They are put together now so that
    // the handler only has to read them.
    m_ErrorLogEntry = m_ErrorLogPath + "|Error log";
    m_DumpEntry = m_DumpPath + "|Error dump";
    char message[2048];
    FormatCrashText(message, sizeof(message),
                    "The game crashed.\nThe crash report folder named \"%s\" next to game executable.\nIt would be "
                    "great if you'd send it to the developer of the game!",
                    m_ReportFolderName.c_str());
    m_Message = message;
    m_ExecutablePath = ReadExecutablePath();
    m_UserName = ReadUserName();
    dl_iterate_phdr(&ExecutableHeaderVisitor, &m_ExecutableHeader);
}

// The callback runs inside the signal handler and is bound by the same limits. The silent flag
// holds back only the message program; the text on the error streams is still written.
void CrashReporter::SetCrashCallback(CrashCallback callback, bool silent)
{
    m_Callback = callback;
    m_Silent = silent;
}

namespace
{
void CrashReporterFilter(int signalNumber, siginfo_t* signalInfo, void* context)
{
    CrashReporter* reporter = s_CurrentReporter.load();
    if (signalNumber != SIGTRAP && reporter != nullptr)
        reporter->HandleException(signalNumber, signalInfo, context);
    // Written or not, the process ends by the signal, as it would have without us.
    signal(signalNumber, SIG_DFL);
    // Since the handler is installed with SA_NODEFER, the signal is not blocked here and the
    // default action takes effect at once. The parent process thus sees a death by that signal,
    // not a normal exit.
    raise(signalNumber);
}
} // namespace

bool CrashReporter::Install()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashReporterFilter;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK lets a thread that has an alternate signal stack run the handler after using up
    // its own stack. With SA_NODEFER, a fault while the report is being written enters the filter
    // again, finds s_Handled set and ends the process instead of starting over.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    bool installed = true;
    // The call stands before the &&, so one refused signal does not keep the others from being
    // hooked. The result is true only when all of them were.
    for (int signalNumber : kFatalSignals)
        installed = sigaction(signalNumber, &action, nullptr) == 0 && installed;
    m_Installed = true;
    // Published after the handlers are in place. A signal arriving in between finds no reporter
    // and ends the process without a report.
    s_CurrentReporter.store(this);
    return installed;
}

void CrashReporter::AddFile(const std::string& path, const std::string& description)
{
    // The joined entry is stored with the file because HandleCrash cannot build strings. The order
    // of the calls decides the numbering, from File02 on.
    m_Files.push_back({path, description, path + "|" + description});
}

CrashReporter* CrashReporter::GetCurrent()
{
    return s_CurrentReporter.load();
}

bool CrashReporter::HandleException(int signalNumber, void* signalInfo, void* context)
{
    // A debugger should see the signal itself, so no report is made. The flag s_Handled is not
    // touched in this case.
    if (IsDebuggerAttached())
        return false;
    return HandleCrash(signalNumber, signalInfo, context);
}

bool CrashReporter::HandleCrash(int signalNumber, void* signalInfo, void* context)
{
    // The flag is never cleared, so an attempt that is ignored or fails also uses up the process's
    // one report.
    if (s_Handled.exchange(true))
        return false;

    const CrashException exception = ExceptionFromSignal(signalNumber, signalInfo, context);
    ModuleSearch search = {exception.instructionPointer, nullptr};
    ForEachLoadedModule(m_ExecutablePath.c_str(), m_ExecutableHeader, &FindModuleContaining, &search);
    const char* moduleName = "Unknown";
    if (search.path != nullptr)
    {
        moduleName = FileNamePart(search.path);
        // Decided before the folder is made, so an ignored module leaves nothing on disk.
        for (const char* ignored : kIgnoredModules)
        {
            if (EqualIgnoringCase(moduleName, ignored))
                return false;
        }
    }

    // The folder has to exist before the callback, which may put files of its own there. A failure
    // is not checked here: error.log cannot be opened then, and the report ends at that point.
    mkdir(m_ReportFolder.c_str(), 0755);
    if (m_Callback != nullptr)
        m_Callback(m_ReportFolder.c_str());

    // The index is written and flushed before the larger log, so the basic facts are on disk even
    // if a later step faults.
    m_IniWriter.Open(m_IniPath.c_str(), true);
    m_IniWriter.WriteValue(kSection, "AppName", m_ApplicationName.c_str());
    m_IniWriter.WriteValue(kSection, "Info", m_VersionText.c_str());
    m_IniWriter.WriteValue(kSection, "FilesPath", m_ReportFolder.c_str());
    m_IniWriter.Flush();

    // O_SYNC makes each write wait for the disk, so the text written before a second fault
    // survives.
    const int errorLog = open(m_ErrorLogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
    if (errorLog < 0)
    {
        unlink(m_IniPath.c_str());
        // rmdir removes only an empty folder, so files left by the callback keep it in place.
        rmdir(m_ReportFolder.c_str());
        return false;
    }
    int fileNumber = 1;
    char key[16];
    // error.log takes File01 and the registered files follow as File02, File03 and so on.
    FormatCrashText(key, sizeof(key), "File%02d", fileNumber++);
    m_IniWriter.WriteValue(kSection, key, m_ErrorLogEntry.c_str());

    m_ErrorLog.Begin(errorLog);
    char crashTime[32];
    WriteErrorLog(signalNumber, signalInfo, context, moduleName, crashTime);
    close(errorLog);

    // No dump library on this system: crash.dmp is made, cannot be filled, and goes again.
    const int dump = open(m_DumpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dump >= 0)
    {
        close(dump);
        unlink(m_DumpPath.c_str());
    }

    for (const CrashReportFile& file : m_Files)
    {
        FormatCrashText(key, sizeof(key), "File%02d", fileNumber++);
        m_IniWriter.WriteValue(kSection, key, file.entry.c_str());
    }
    m_IniWriter.Flush();

    if (!m_LocalReport)
    {
        // If the program cannot be started, nobody would collect the temporary folder, so it is
        // removed with all it holds.
        if (!StartReportProgram())
        {
            DeleteReportFolder(m_ReportFolder.c_str());
            return false;
        }
    }
    else
        ShowMessage();
    return true;
}

// Writes the blocks in their fixed order between Begin, done by the caller, and Finish. The
// crashTime buffer must hold at least 32 bytes; it receives the time, which also goes into
// report.ini as "Time".
void CrashReporter::WriteErrorLog(int signalNumber, void* signalInfo, void* context, const char* moduleName,
                                  char* crashTime)
{
    const CrashException exception = ExceptionFromSignal(signalNumber, signalInfo, context);
    CrashErrorLog& log = m_ErrorLog;
    log.Printf("%s [version: %s]\r\n\r\n", m_ApplicationName.c_str(), m_VersionText.c_str());
    const ucontext_t* machine = static_cast<const ucontext_t*>(context);
    const unsigned codeSegment =
        machine != nullptr ? static_cast<unsigned>(machine->uc_mcontext.gregs[REG_CSGSFS] & 0xFFFF) : 0;
    log.Printf("%s caused %s (0x%08x)\r\n  in module %s at %04x:%016lx.\r\n\r\n", moduleName,
               GetExceptionDescription(exception.code), exception.code, moduleName, codeSegment,
               static_cast<unsigned long>(exception.instructionPointer));

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    FormatFileTime(now.tv_sec, m_UtcOffsetSeconds, crashTime, 32);
    log.Printf("Error occurred at %s.\r\n", crashTime);
    log.Printf("%s, run by %s.\r\n", m_ExecutablePath.c_str(), m_UserName.c_str());
    WriteMemoryFacts(log, ReadMemoryFacts());
    m_IniWriter.WriteValue(kSection, "Time", crashTime);

    // The count is checked before the parameters are read. The first tells a read (0) from a
    // write, the second is the address that was touched.
    if (exception.code == kExceptionAccessViolation && exception.parameterCount >= 2)
        log.Printf("%s location %016lx caused an access violation.\r\n",
                   exception.parameters[0] != 0 ? "Write to" : "Read from",
                   static_cast<unsigned long>(exception.parameters[1]));
    if (exception.code == kExceptionSignalFromProcess)
        log.Printf("Signal %d was sent by process %d (user %u); it was no fault of the program.\r\n", signalNumber,
                   exception.senderProcess, exception.senderUser);
    WriteRegisters(log, context);
    WriteCodeBytes(log, exception.instructionPointer);
    if (machine != nullptr)
    {
        // The limit is searched from the adjusted start and not from the raw stack pointer, so
        // after a stack overflow the dump covers the readable page above the guard page.
        const uint64_t stackStart = FindStackStart(exception.stackPointer);
        WriteStackDump(log, stackStart, FindStackLimit(stackStart));
    }
    else
        WriteStackDump(log, 0, 0);
    WriteModuleList(log, m_ExecutablePath.c_str(), m_ExecutableHeader, m_UtcOffsetSeconds);
    log.Printf("\r\n== [end of %s] ==\r\n", "error.log");
    log.Finish();
}

bool CrashReporter::StartReportProgram()
{
    // No shell: the program gets the report.ini path as its one argument, whatever it holds.
    char* const arguments[] = {const_cast<char*>(m_ReportProgram.c_str()), const_cast<char*>(m_IniPath.c_str()),
                               nullptr};
    // Does not wait: the report program goes on after this process has ended.
    return StartProgram(arguments, false);
}

// Starts a program and learns through a pipe whether the exec worked. With wait it also stays
// until the program ends. The argument list must end with a null pointer, and its first entry is
// the path that is run.
bool CrashReporter::StartProgram(char* const arguments[], bool wait)
{
    int status[2];
    // Close-on-exec is what signals success: exec closes the child's write end and the parent
    // reads end of file, a count of 0.
    if (pipe2(status, O_CLOEXEC) != 0)
        return false;
    // A bare clone runs no fork handlers (the allocator's among them), which a signal handler
    // must not.
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child == 0)
    {
        close(status[0]);
        execve(arguments[0], arguments, environ);
        const int error = errno;
        WriteFully(status[1], &error, sizeof(error));
        // Leaves without exit handlers or stdio flushing, which belong to the parent whose memory
        // this child copied.
        _exit(127);
    }
    // The parent has to drop its own write end before reading, or end of file would never come and
    // the read would hang.
    close(status[1]);
    if (child < 0)
    {
        close(status[0]);
        return false;
    }
    // The pipe closes on a successful exec; an error number arrives when it failed.
    int error = 0;
    ssize_t count;
    do
        count = read(status[0], &error, sizeof(error));
    while (count < 0 && errno == EINTR);
    close(status[0]);
    // A child whose exec failed is about to exit and is collected at once. One that started
    // without wait is left running.
    if (count > 0 || wait)
    {
        while (waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    return count <= 0;
}

// An empty path means that no program is started and the message goes to the error streams alone.
void CrashReporter::SetMessageProgram(const std::string& path)
{
    m_MessageProgram = path;
}

void CrashReporter::ShowMessage()
{
    WriteText(STDERR_FILENO, m_Message.c_str());
    WriteText(STDERR_FILENO, "\n");
    // The log took standard error: whoever started the game (a terminal, a script reading its
    // standard error) learns of the crash and where its report is only from the one it gave.
    const int original = GetOriginalStandardError();
    // Compared with both streams, so that a terminal or file which already received the text, or
    // holds the standard output, does not get it again.
    if (!SameOpenFile(original, STDERR_FILENO) && !SameOpenFile(original, STDOUT_FILENO))
    {
        WriteText(original, m_Message.c_str());
        WriteText(original, "\n");
    }
    if (m_Silent || m_MessageProgram.empty())
        return;
    char* const arguments[] = {const_cast<char*>(m_MessageProgram.c_str()), const_cast<char*>(m_MessageTitle.c_str()),
                               const_cast<char*>(m_Message.c_str()), nullptr};
    // Waits for the message program, so the crashed process stays until the user has closed it.
    StartProgram(arguments, true);
}

bool IsDebuggerAttached()
{
    const int descriptor = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char text[4096];
    size_t used = 0;
    ssize_t count;
    // A read may deliver less than asked for, so it repeats until the end of the file or a full
    // buffer, leaving one byte for the terminator that strstr needs.
    while (used < sizeof(text) - 1 && (count = read(descriptor, text + used, sizeof(text) - 1 - used)) > 0)
        used += static_cast<size_t>(count);
    close(descriptor);
    text[used] = '\0';
    const char* field = strstr(text, "TracerPid:");
    if (field == nullptr)
        return false;
    field += strlen("TracerPid:");
    while (*field == ' ' || *field == '\t')
        ++field;
    // The kernel writes 0 when nothing traces the process, and process ids have no leading zero,
    // so the first digit decides. If the file or the field is missing, the answer is false and a
    // report is still made.
    return *field >= '1' && *field <= '9';
}

bool DeleteReportFolder(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool emptied = EmptyFolder(folder, 0);
    // EmptyFolder has closed the descriptor by now. The rmdir is tried even when something could
    // not be removed, and true needs both to succeed.
    return rmdir(path) == 0 && emptied;
}

bool CopyFileIntoFolder(const char* source, const char* folder, const char* name)
{
    char target[1040];
    const size_t length = FormatCrashText(target, sizeof(target), "%s%s%s", folder,
                                          *folder != '\0' && folder[strlen(folder) - 1] == '/' ? "" : "/", name);
    // Turns away a path that fills the buffer, so a shortened name is never opened. The longest
    // accepted target has 1038 characters, since 1039 + 1 reaches the size of 1040.
    if (length + 1 >= sizeof(target))
        return false;
    const int input = open(source, O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return false;
    // An existing file of that name is overwritten, but a link as the last part of the path is
    // refused and not written through.
    const int output = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (output < 0)
    {
        close(input);
        return false;
    }
    bool copied = true;
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = read(input, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            copied = false;
        if (count <= 0)
            break;
        if (!WriteFully(output, buffer, static_cast<size_t>(count)))
        {
            // A failed copy returns false but leaves the part already written in the folder.
            copied = false;
            break;
        }
    }
    close(input);
    close(output);
    return copied;
}

bool IsCrashReportAttempted()
{
    // True from the moment HandleCrash takes the flag, so also while the report is still being
    // written and after one that was ignored or failed.
    return s_Handled.load();
}
