/*
 * Shows the configuration dialog in its own native window, runs it until the user plays or quits,
 * and captures a new input binding in a second prompt window. Run pumps messages one by one;
 * DialogProcedure finds the dialog through s_Current, passes clicks and keys to the view, and
 * Handle turns the view's answer into a repaint or a flag. Run acts on those flags between
 * messages: m_Done ends the loop, m_Play decides the result, and m_RebindPending starts
 * CaptureBinding, which pumps messages itself. While m_Prompt is set, the dialog's input is
 * ignored.
 */
#include "PlatformDependent/ConfigDialog/ConfigDialogWindow.h"

#include <SDL.h>

#include "PlatformDependent/ConfigDialog/BindingCapture.h"
#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "PlatformDependent/ConfigDialog/PressReleaseWait.h"
#include "PlatformDependent/ConfigDialog/ServerPointer.h"
#include "PlatformDependent/NativeWindow/NativeDisplay.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/NativeWindow/NativeWindowClass.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/InputMessages.h"
#include "Runtime/Utilities/LogAssert.h"

const char* const ConfigDialogWindow::kDialogClassName = "QuarnConfigDialog";
const char* const ConfigDialogWindow::kPromptClassName = "QuarnInputPrompt";

namespace
{
// The dialog whose windows the procedures serve: one dialog at a time.
ConfigDialogWindow* s_Current = nullptr;

// How long one turn of the prompt waits for input.
const int kPromptTurnMilliseconds = 20;

// Centres the client area, not the framed window, on display 0. The display's origin is added:
// with x 0 and w 1920, a 400 wide client area starts at 760. When the bounds can't be read the
// window stays where it was made.
void CenterOnDisplay(NativeWindow* window, int32_t width, int32_t height)
{
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        return;
    window->SetClientPosition(bounds.x + (bounds.w - width) / 2, bounds.y + (bounds.h - height) / 2);
}
} // namespace

ConfigDialogWindow::ConfigDialogWindow(ConfigDialogView& view, const std::string& caption)
    : m_View(view), m_Caption(caption)
{
}

// The window goes before the classes it was made from, and s_Current is cleared last, so a message
// sent during the destruction still finds a living dialog. s_Current is left alone if another
// dialog has since taken it.
ConfigDialogWindow::~ConfigDialogWindow()
{
    if (m_Window != nullptr)
        NativeWindow::Destroy(m_Window);
    UnregisterNativeWindowClass(kDialogClassName);
    UnregisterNativeWindowClass(kPromptClassName);
    if (s_Current == this)
        s_Current = nullptr;
}

void ConfigDialogWindow::Repaint()
{
    if (m_Window == nullptr)
        return;
    SDL_Window* window = m_Window->GetSDLWindow();
    // The surface is asked for on each repaint rather than kept, because SDL invalidates a
    // window's surface when the window is resized.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr)
        return;
    m_View.Draw(surface);
    SDL_UpdateWindowSurface(window);
}

void ConfigDialogWindow::RepaintPrompt()
{
    if (m_Prompt == nullptr)
        return;
    SDL_Window* window = m_Prompt->GetSDLWindow();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr)
        return;
    m_View.DrawPrompt(surface, m_PromptText);
    SDL_UpdateWindowSurface(window);
}

WindowResult ConfigDialogWindow::DialogProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                                 WindowLParam lParam)
{
    ConfigDialogWindow* dialog = s_Current;
    // m_Window is still null while NativeWindow::Create runs, so messages sent during creation get
    // the default handling.
    if (dialog == nullptr || dialog->m_Window != window)
        return DefaultWindowProcedure(window, message, wParam, lParam);
    // While the prompt is up the dialog is disabled: it only repaints.
    const bool enabled = dialog->m_Prompt == nullptr;
    switch (message)
    {
    case WM_PAINT:
        dialog->Repaint();
        return 0;
    // Closing only records the choice and returns 0. The window itself lives on until Run hides it
    // and the destructor destroys it.
    case WM_CLOSE:
        if (enabled)
            dialog->Handle(ConfigDialogView::kQuit);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Zero means that the latest press was a mouse button. CaptureBinding gives this value to
        // PressReleaseWait, so it must be set before the view can answer kRebind.
        dialog->m_PressKey = 0;
        if (enabled)
            dialog->Handle(dialog->m_View.OnMouseDown(SignedLowWord(lParam), SignedHighWord(lParam),
                                                      message == WM_LBUTTONDBLCLK));
        return 0;
    // The high word of wParam is the signed wheel turn, 120 to a notch: 240 gives 2 steps, -120
    // gives -1, and 60 gives 0.
    case WM_MOUSEWHEEL:
        if (enabled)
            dialog->Handle(dialog->m_View.OnMouseWheel(SignedLowWord(lParam), SignedHighWord(lParam),
                                                       SignedHighWord(wParam) / 120));
        return 0;
    case WM_KEYDOWN:
        // Shift is followed through the key messages themselves: the live modifier state may
        // already be past a quick Shift+Tab still waiting in the queue.
        if (wParam == VK_SHIFT)
            dialog->m_ShiftHeld = true;
        if (enabled)
        {
            // Stored before the view sees the key, since this key may be the Space or Return that
            // asks for a rebind and whose release must then be waited for.
            dialog->m_PressKey = static_cast<uint32_t>(wParam);
            dialog->Handle(dialog->m_View.OnKeyDown(static_cast<uint32_t>(wParam), dialog->m_ShiftHeld));
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SHIFT)
            dialog->m_ShiftHeld = false;
        return 0;
    // Shift may have gone down while another window had the focus, with no key message here, so
    // the live state is the starting point. On losing the focus the flag is cleared, because the
    // release would go to the other window.
    case WM_SETFOCUS:
        dialog->m_ShiftHeld = IsNativeModifierKeyDown(VK_SHIFT);
        return 0;
    case WM_KILLFOCUS:
        dialog->m_ShiftHeld = false;
        return 0;
    default:
        return DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

WindowResult ConfigDialogWindow::PromptProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                                 WindowLParam lParam)
{
    ConfigDialogWindow* dialog = s_Current;
    if (dialog != nullptr && message == WM_PAINT)
    {
        dialog->RepaintPrompt();
        return 0;
    }
    // Closing the prompt is no answer: it stays until something is captured.
    if (message == WM_CLOSE)
        return 0;
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

// Carries out what the view answered. Nothing here closes a window or starts a capture: the flags
// are read by Run once the message has been dispatched.
void ConfigDialogWindow::Handle(ConfigDialogView::Action action)
{
    switch (action)
    {
    case ConfigDialogView::kRedraw:
        Repaint();
        break;
    case ConfigDialogView::kPlay:
        m_Play = true;
        m_Done = true;
        break;
    case ConfigDialogView::kQuit:
        m_Done = true;
        break;
    case ConfigDialogView::kRebind:
        // The capture runs its own loop; it starts once this message has been handled.
        m_RebindPending = true;
        Repaint();
        break;
    case ConfigDialogView::kNothing:
        break;
    }
}

// Asks the owner's optional callback whether to stop. A yes overrides an earlier "Play!" by
// clearing m_Play, and m_Done then ends the capture loop and Run's loop alike.
bool ConfigDialogWindow::QuitRequested()
{
    if (m_QuitRequest == nullptr || !m_QuitRequest())
        return false;
    m_Play = false;
    m_Done = true;
    return true;
}

ConfigDialogWindow::Result ConfigDialogWindow::Run(InputBindingList& bindings)
{
    // Must be set before the window is created and shown, because the procedures have no other way
    // to find the dialog.
    s_Current = this;
    m_Bindings = &bindings;
    if (RegisterNativeWindowClass(kDialogClassName, &DialogProcedure, 0) == 0 ||
        RegisterNativeWindowClass(kPromptClassName, &PromptProcedure, 0) == 0)
    {
        ErrorString("The configuration dialog could not be made: " + GetNativeWindowError());
        return kNotShown;
    }
    const ConfigDialogLayout& layout = m_View.GetLayout();
    m_Window = NativeWindow::Create(kDialogClassName, std::string(), WS_CAPTION | WS_SYSMENU, layout.width,
                                    layout.height);
    if (m_Window == nullptr)
    {
        ErrorString("The configuration dialog could not be made: " + GetNativeWindowError());
        return kNotShown;
    }
    // A caption that is no valid UTF-8 stays empty.
    m_Window->SetTitle(m_Caption);
    CenterOnDisplay(m_Window, layout.width, layout.height);
    m_Window->Show(true);
    m_Window->Raise();
    // Joysticks are read while the dialog is open.
    InitializeInput(m_Window);
    Repaint();

    // One message is handled per turn, so a requested rebind starts before any later message in
    // the queue is dispatched. Once m_Done is set the quit callback is no longer asked, so a
    // chosen "Play!" stands.
    while (!m_Done && !QuitRequested())
    {
        NativeMessage message;
        if (!PeekNativeMessage(message))
        {
            // The wait is bounded so that QuitRequested is polled about every 100 ms even when no
            // message arrives.
            WaitForNativeMessage(100);
            continue;
        }
        if (message.message == WM_QUIT)
            break;
        DispatchNativeMessage(message);
        if (m_RebindPending)
        {
            m_RebindPending = false;
            CaptureBinding(bindings, m_View.GetRebindRow(), m_View.GetRebindColumn());
            Repaint();
        }
    }
    m_Window->Hide();
    return m_Play ? kPlayChosen : kQuitChosen;
}

// Works in two phases: first it waits for the press that asked for the binding to end, then it
// feeds input to a BindingCapture until a key or joystick axis is found. Leaving without an answer
// keeps the old binding.
void ConfigDialogWindow::CaptureBinding(InputBindingList& bindings, int32_t row, int32_t column)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    m_PromptText = bindings.GetPromptText(row);
    const ConfigDialogLayout& layout = m_View.GetLayout();
    // From this assignment on, DialogProcedure treats the dialog as disabled.
    m_Prompt = NativeWindow::Create(kPromptClassName, "Input Configuration", WS_CAPTION, layout.promptWidth,
                                    layout.promptHeight);
    if (m_Prompt == nullptr)
    {
        ErrorString("The input prompt could not be made: " + GetNativeWindowError());
        return;
    }
    int32_t dialogX = 0;
    int32_t dialogY = 0;
    m_Window->GetClientPosition(dialogX, dialogY);
    // Centres the prompt over the dialog: a dialog at x 100 and 400 wide puts a 200 wide prompt at
    // x 200.
    m_Prompt->SetClientPosition(dialogX + (layout.width - layout.promptWidth) / 2,
                                dialogY + (layout.height - layout.promptHeight) / 2);
    m_Prompt->Show(true);
    m_Prompt->Raise();
    m_Prompt->TakeKeyboardFocus();
    RepaintPrompt();
    // The double-click or key that asked for the binding is no answer to it: the capture starts
    // once its button or key is up (or the wait's bound has passed), and the rebinding drops what
    // the back-end gathered until then.
    PressReleaseWait wait(m_PressKey, SDL_GetTicks());
    const ServerPointer server;
    for (;;)
    {
        NativeMessage message;
        while (PeekNativeMessage(message))
        {
            if (message.message == WM_QUIT)
                continue;
            // Messages in this phase reach the wait and the window procedures but not
            // ProcessInputMessage, so they can't count as the answer.
            wait.OnMessage(message.message, message.wParam);
            DispatchNativeMessage(message);
        }
        // A button is held while both the events and the server say so; the server alone knows
        // when the pointer has gone to another screen.
        PointerState pointer;
        pointer.buttonHeld = SDL_GetMouseState(nullptr, nullptr) != 0;
        PointerState serverState;
        // When the server can't be asked, SDL's button state alone decides and onScreen keeps its
        // default.
        if (server.Query(serverState))
        {
            pointer.buttonHeld = pointer.buttonHeld && serverState.buttonHeld;
            pointer.onScreen = serverState.onScreen;
        }
        if (wait.IsOver(SDL_GetTicks(), pointer) || QuitRequested())
            break;
        WaitForNativeMessage(kPromptTurnMilliseconds);
    }
    // Input moves to the prompt before it is made active; the end of the function undoes this in
    // the opposite order.
    RebindInputWindow(m_Prompt);
    SetInputActive(true);
    RepaintPrompt();

    BindingCapture capture(bindings.IsJoystickRow(row));
    BindingCapture::Result result = BindingCapture::kWaiting;
    while (result == BindingCapture::kWaiting && !m_Done)
    {
        NativeMessage message;
        bool quit = false;
        while (PeekNativeMessage(message))
        {
            if (message.message == WM_QUIT)
            {
                quit = true;
                break;
            }
            DispatchNativeMessage(message);
            // The input manager sees the keys and buttons pressed in either window.
            NativeWindow* target = NativeWindow::FromID(message.windowID);
            bool handled = false;
            if (target != nullptr)
                ProcessInputMessage(target, message.message, message.wParam, message.lParam, handled);
        }
        if (quit || QuitRequested())
            break;
        // The order matters: UpdateInput brings in the new state, Step looks for an answer in it,
        // and only then may NextFrame end the turn.
        UpdateInput(false);
        result = capture.Step(*input);
        // Presses count once: the next turn sees only what arrives meanwhile.
        input->NextFrame();
        if (result == BindingCapture::kWaiting)
            WaitForNativeMessage(kPromptTurnMilliseconds);
    }

    SetInputActive(false);
    // The input goes back to the dialog's window before the prompt is destroyed, so the back-end
    // isn't left attached to a window that is gone. Clearing m_Prompt then enables the dialog
    // again.
    RebindInputWindow(m_Window);
    NativeWindow::Destroy(m_Prompt);
    m_Prompt = nullptr;
    m_Window->Raise();
    m_Window->TakeKeyboardFocus();

    // A capture cut short leaves the result at kWaiting, which matches neither branch. An axis is
    // assigned to the row as a whole, so the column isn't passed.
    if (result == BindingCapture::kCapturedKey)
        bindings.AssignKey(row, column, capture.GetKey());
    else if (result == BindingCapture::kCapturedJoystickAxis)
        bindings.AssignJoystickAxis(row, capture.GetJoystick(), capture.GetAxis());
}
