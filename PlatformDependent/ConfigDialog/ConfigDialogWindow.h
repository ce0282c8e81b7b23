#pragma once

// The configuration dialog as a modal window of its own, before the game window exists: it draws
// the view, hands it the window's clicks and keys, and runs the capture prompt for a rebinding
// (a second small window, with the dialog disabled meanwhile). Input is initialised for the
// dialog so that joysticks can be read while it is open; the back-end stays for the game window.
//
// Main thread only; video must be started.

#include <memory>
#include <string>

#include "PlatformDependent/ConfigDialog/ConfigDialogView.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"

class NativeWindow;

class ConfigDialogWindow
{
public:
    // The window classes of the dialog and of its prompt.
    static const char* const kDialogClassName;
    static const char* const kPromptClassName;

    // The view to show; nothing is shown yet.
    explicit ConfigDialogWindow(ConfigDialogView& view, const std::string& caption);
    ~ConfigDialogWindow();
    ConfigDialogWindow(const ConfigDialogWindow&) = delete;
    ConfigDialogWindow& operator=(const ConfigDialogWindow&) = delete;

    enum Result
    {
        kPlayChosen,
        // "Quit", the close box or Escape.
        kQuitChosen,
        // The window could not be made (logged).
        kNotShown,
    };

    // Asked at every turn of the dialog's loops (a few times a second at least): true ends the
    // dialog as "Quit" does, also while a capture prompt is up (the player's termination signals).
    typedef bool (*QuitRequest)();
    void SetQuitRequest(QuitRequest request) { m_QuitRequest = request; }

    // Shows the dialog and returns when it ends.
    Result Run(InputBindingList& bindings);

private:
    static WindowResult DialogProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                        WindowLParam lParam);
    static WindowResult PromptProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                        WindowLParam lParam);
    void Handle(ConfigDialogView::Action action);
    void Repaint();
    void RepaintPrompt();
    // The capture prompt for the view's rebind cell; the binding is stored when something was
    // captured.
    void CaptureBinding(InputBindingList& bindings, int32_t row, int32_t column);

    ConfigDialogView& m_View;
    std::string m_Caption;
    NativeWindow* m_Window = nullptr;
    NativeWindow* m_Prompt = nullptr;
    std::string m_PromptText;
    InputBindingList* m_Bindings = nullptr;
    bool m_Done = false;
    bool m_Play = false;
    bool m_RebindPending = false;
    // The key of the press being handled, 0 for a mouse press: the capture it starts waits for
    // its release.
    uint32_t m_PressKey = 0;
    bool m_ShiftHeld = false;
    QuitRequest m_QuitRequest = nullptr;
    // The quit request came: the dialog ends as "Quit".
    bool QuitRequested();
};
