#pragma once

// Batch mode's stand-in for a window: the player runs without a game window and without graphics
// output, and still needs a way for the user to stop it. On the original desktop this was a
// hidden window with an icon in the notification area whose menu offered "Exit". Here there is
// no tray: "Exit" is a termination signal (SIGTERM, or SIGINT from Ctrl+C), which the window turns
// into the same quit, and "showing the icon" is one line in the log that says so, titled with the
// icon's tip.
//
// Life: created after the null graphics device, shown once the first level is loaded, and
// destroyed by the shell after the message loop has ended. Main thread only.

#include <memory>
#include <string>

class PlayerMessageQueue;

// Characters of the tip, its terminating zero included.
const size_t kBatchModeTipCapacity = 128;

class BatchModeWindow
{
public:
    // Asks the player to quit (scripts may refuse); true when it accepted.
    typedef bool (*QuitRequest)();

    // The window titled `title` (the product name), its quit requests going to `quitRequest` and
    // its quit message to `queue`. Null, after LogErrorDetail with the reason and
    // "Failed to create batch mode window.", when the termination signals cannot be taken over.
    static std::unique_ptr<BatchModeWindow> Create(const std::string& title, PlayerMessageQueue& queue,
                                                   QuitRequest quitRequest);
    // Destroys the window when it still exists.
    ~BatchModeWindow();
    BatchModeWindow(const BatchModeWindow&) = delete;
    BatchModeWindow& operator=(const BatchModeWindow&) = delete;

    // Shows (announces) or hides the icon; nothing when it already is in that state. False when
    // there is no icon (the window was destroyed).
    bool ShowNotifyIcon(bool show);

    // "Exit" (and a close request): asks the player to quit; when a script refuses, nothing
    // happens and the player runs on; otherwise the window is destroyed, which posts the quit
    // message (exit code 0) that ends the message loop.
    void ExitBatchMode();

    bool HasWindow() const { return m_HasWindow; }
    bool IsIconAdded() const { return m_IconAdded; }
    bool IsIconShown() const { return m_IconShown; }
    // The title, cut to fit the tip: at most kBatchModeTipCapacity - 1 UTF-16 units, whole
    // characters only. Empty once the window is destroyed.
    const std::string& GetTip() const { return m_Tip; }

private:
    BatchModeWindow(PlayerMessageQueue& queue, QuitRequest quitRequest);

    // The tray's set-up: the tip, then the icon, added hidden (the termination signals taken over).
    bool InitializeTray(const std::string& title);
    // The window's end: the icon goes (the signals are given back), the tip is cleared and the
    // quit message is posted.
    void DestroyWindow();

    PlayerMessageQueue& m_Queue;
    QuitRequest m_QuitRequest;
    bool m_HasWindow;
    bool m_IconAdded;
    bool m_IconShown;
    std::string m_Tip;
};
