/*
 * Runs the life of batch mode's window substitute, which is a set of flags, a tip text and the
 * quit signal handlers. Create installs the handlers, ExitBatchMode asks permission to quit, and
 * DestroyWindow undoes the set-up and posts the quit message.
 */
#include "PlatformDependent/LinuxPlayer/BatchModeWindow.h"

#include <cerrno>

#include "PlatformDependent/Linux/BoundedText.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"
#include "PlatformDependent/LinuxPlayer/QuitSignals.h"
#include "PlatformDependent/LinuxPlayer/SystemError.h"
#include "Runtime/Utilities/LogAssert.h"

std::unique_ptr<BatchModeWindow> BatchModeWindow::Create(const std::string& title, PlayerMessageQueue& queue,
                                                         QuitRequest quitRequest)
{
    std::unique_ptr<BatchModeWindow> window(new BatchModeWindow(queue, quitRequest));
    if (!window->InitializeTray(title))
    {
        // Saved before logging, which may change errno; InitializeTray restores it on failure for
        // this read.
        const int error = errno;
        LogErrorDetail("Failed to initialize batch mode window.");
        LogErrorDetail("Failed to create batch mode window: %s", FormatSystemError(error).c_str());
        return nullptr;
    }
    // Set only after success, so destroying a failed window neither removes handlers nor posts a
    // quit.
    window->m_HasWindow = true;
    return window;
}

BatchModeWindow::BatchModeWindow(PlayerMessageQueue& queue, QuitRequest quitRequest)
    : m_Queue(queue), m_QuitRequest(quitRequest), m_HasWindow(false), m_IconAdded(false), m_IconShown(false)
{
}

BatchModeWindow::~BatchModeWindow()
{
    DestroyWindow();
}

bool BatchModeWindow::InitializeTray(const std::string& title)
{
    // The tip once had room for 127 characters and a longer product name failed the whole start;
    // a name is no reason to stop a headless run, so it is cut to fit instead.
    m_Tip = TruncateToUTF16Units(title, kBatchModeTipCapacity - 1);

    if (!m_Queue.IsValid() || !InstallQuitSignalHandlers(m_Queue))
    {
        // The handler installation was skipped in this case, so errno needs a value of its own.
        if (!m_Queue.IsValid())
            errno = EBADF;
        const int error = errno;
        LogErrorDetail("Failed to add notify icon: %s", FormatSystemError(error).c_str());
        LogErrorDetail("Failed to add notify icon.");
        m_Tip.clear();
        errno = error;
        return false;
    }
    m_IconAdded = true;
    m_IconShown = false;
    return true;
}

bool BatchModeWindow::ShowNotifyIcon(bool show)
{
    if (show == m_IconShown)
        return true;
    if (!m_IconAdded)
    {
        LogErrorDetail("Failed to %s notify icon: %s", show ? "show" : "hide", "the batch mode window is gone");
        return false;
    }
    m_IconShown = show;
    if (show)
        PrintToConsole("Running in batch mode as \"%s\"; quit with SIGTERM or SIGINT\n", m_Tip.c_str());
    return true;
}

void BatchModeWindow::ExitBatchMode()
{
    if (!m_HasWindow)
        return;
    // Without a callback the quit counts as accepted.
    if (m_QuitRequest != nullptr && !m_QuitRequest())
        return;
    DestroyWindow();
}

void BatchModeWindow::DestroyWindow()
{
    if (!m_HasWindow)
        return;
    // Cleared first, so the destructor's call after ExitBatchMode returns early and the quit
    // message is posted once.
    m_HasWindow = false;
    RemoveQuitSignalHandlers();
    m_IconAdded = false;
    m_IconShown = false;
    m_Tip.clear();
    m_Queue.PostQuit(0);
}
