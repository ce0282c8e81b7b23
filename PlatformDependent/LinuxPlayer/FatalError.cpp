#include "PlatformDependent/LinuxPlayer/FatalError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "PlatformDependent/Posix/DescriptorWrite.h"
#include "PlatformDependent/Posix/StandardStreams.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const size_t kDetailBufferBytes = 2048;

std::atomic<bool> s_DialogsSilenced{false};
std::atomic<ErrorDialogPresenter> s_Presenter{nullptr};

// Set once, by the thread that begins the fatal exit; that thread also marks itself.
std::atomic<bool> s_ExitStarted{false};
thread_local bool t_ExitingOnThisThread = false;

std::mutex& DetailLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

// Created on first use and never destroyed: details may be added and read while the process
// is already running its exit handlers.
std::string& DetailText()
{
    static std::string* s_Text = new std::string();
    return *s_Text;
}

bool SameOpenFile(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void WriteToStandardError(const std::string& text)
{
    fflush(stdout);
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

void AddDetailText(const char* text)
{
    std::lock_guard<std::mutex> lock(DetailLock());
    std::string& details = DetailText();
    if (!details.empty())
        details += "\r\n";
    details += text;
}

// A null format leaves the line empty rather than reaching vsnprintf.
void FormatDetail(char (&buffer)[kDetailBufferBytes], const char* format, va_list arguments)
{
    buffer[0] = '\0';
    if (format != nullptr)
        vsnprintf(buffer, sizeof(buffer), format, arguments);
}
} // namespace

void SetDialogsSilenced(bool silenced)
{
    s_DialogsSilenced.store(silenced);
}

bool AreDialogsSilenced()
{
    return s_DialogsSilenced.load();
}

void LogErrorDetail(const char* format, ...)
{
    char buffer[kDetailBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    FormatDetail(buffer, format, arguments);
    va_end(arguments);
    // The dialog's edit control wanted "\r\n"; a terminal and a log file want "\n".
    std::string line = buffer;
    for (size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at))
        line.erase(at, 1);
    PrintToConsole("%s\n", line.c_str());
    AddDetailText(buffer);
}

void AddErrorDetail(const char* format, ...)
{
    char buffer[kDetailBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    FormatDetail(buffer, format, arguments);
    va_end(arguments);
    AddDetailText(buffer);
}

std::string GetErrorDetailText()
{
    std::lock_guard<std::mutex> lock(DetailLock());
    return DetailText();
}

std::string FormatErrorDialogText(const char* message, const std::string& details)
{
    std::string text = "Error: ";
    text += message != nullptr ? message : "";
    text += "\n";
    if (details.empty())
        return text;
    text += "Details:\n";
    // The dialog's edit control wanted "\r\n"; a terminal and a log file want "\n".
    for (size_t index = 0; index < details.size(); ++index)
    {
        if (details[index] == '\r' && index + 1 < details.size() && details[index + 1] == '\n')
            continue;
        text += details[index];
    }
    text += "\n";
    return text;
}

void SetErrorDialogPresenter(ErrorDialogPresenter presenter)
{
    s_Presenter.store(presenter);
}

void ShowFatalErrorAndExit(const char* message)
{
    bool expected = false;
    if (!s_ExitStarted.compare_exchange_strong(expected, true))
    {
        // The process is already on its way out. Re-entered on the exiting thread (the presenter
        // or an exit handler failed): running exit twice is undefined, so end here. Another
        // thread waits for the exit, which ends it too.
        if (t_ExitingOnThisThread)
            _exit(1);
        for (;;)
            pause();
    }
    t_ExitingOnThisThread = true;

    // A start that fails before the player settings exist would otherwise take the console text
    // kept until then (often the reason for the failure) with it.
    FlushKeptConsoleText();

    const std::string details = GetErrorDetailText();
    const std::string text = FormatErrorDialogText(message, details);
    WriteToStandardError(text);
    // In the player standard error is the log; when it is not (no log redirection, a terminal and
    // a file apart), the console log gets the text too.
    if (!SameOpenFile(STDOUT_FILENO, STDERR_FILENO))
        PrintToConsole("%s", text.c_str());
    // The log took standard error; whoever started the player (a terminal, a script reading its
    // standard error) learns why it stopped only from the standard error it gave the player.
    const int originalError = GetOriginalStandardError();
    if (!SameOpenFile(originalError, STDERR_FILENO) && !SameOpenFile(originalError, STDOUT_FILENO))
        WriteFully(originalError, text.data(), text.size());

    ErrorDialogPresenter presenter = s_Presenter.load();
    if (presenter != nullptr && !AreDialogsSilenced())
        presenter(message != nullptr ? message : "", details.c_str());
    exit(1);
}

void ResetFatalErrorStateForTests()
{
    {
        std::lock_guard<std::mutex> lock(DetailLock());
        DetailText().clear();
    }
    s_Presenter.store(nullptr);
    s_DialogsSilenced.store(false);
}
