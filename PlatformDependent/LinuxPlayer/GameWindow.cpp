/*
 * Owns the game window's behaviour: it registers the class, creates the window, and turns window
 * messages into pause, focus, full-screen, repaint and quit actions. GameWindowProc sees a message
 * first; what it does not finish goes through the input hooks, then the text-composition handling,
 * then the default procedure. The handlers share the flags in PlayerShellState: windowActive lets
 * activation act only on a change, while quitting and shutDown keep the quit question and the
 * device release from running twice. Closing has a fixed order: ask the scripts, release an OpenGL
 * device, forget the graphics context's window, destroy the window, then unregister its class.
 */
#include "PlatformDependent/LinuxPlayer/GameWindow.h"

#include <vector>

#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/Linux/SingleInstance.h"
#include "PlatformDependent/LinuxPlayer/PlayerMainLoop.h"
#include "PlatformDependent/LinuxPlayer/PlayerShell.h"
#include "PlatformDependent/LinuxPlayer/QuitSignals.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

// Creation and unregistration both look the class up by this name, so the class has to be
// registered under it before CreateGameWindow runs.
const char* const kGameWindowClassName = "QuarnWndClass";

namespace
{
// The title's buffer, its terminating zero included.
const size_t kTitleCapacity = 1000;
// The composition window sits this far below the text field's cursor.
const int32_t kCompositionWindowOffsetY = 30;

// Each hook may be null, and the callers here test for that before calling.
GameWindowInputSeams s_InputSeams;

// The order of the two tests matters: the device is asked for its renderer only once one exists.
bool IsOpenGLDeviceCreated()
{
    return IsGfxDeviceCreated() && GetGfxDevice().GetRenderer() == kGfxRendererOpenGL;
}

void SetAllowCursorLock(bool allow)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetAllowCursorLock(allow);
}

bool IsFullScreen()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->IsFullScreen();
}

std::string ToUTF8(const std::u16string& text)
{
    std::string converted;
    UTF16VectorToUTF8String(std::vector<uint16_t>(text.begin(), text.end()), converted);
    return converted;
}

// Each UTF-16 unit of `text` reaches the GUI as a typed character.
void QueueCharacters(NativeWindow* window, const std::u16string& text)
{
    if (s_InputSeams.queueGUIInputEventFromMessage == nullptr)
        return;
    for (char16_t unit : text)
        s_InputSeams.queueGUIInputEventFromMessage(window, WM_CHAR, static_cast<WindowWParam>(unit), 0);
}

// Pausing and resuming happen only when windowActive changes, so a repeated activation message
// does not resume or pause again. The flag is therefore written last on both paths, after the old
// value has been tested.
void OnActivate(WindowWParam wParam)
{
    PlayerShellState& shell = GetPlayerShell();
    if (LowWord(wParam) == WA_INACTIVE)
    {
        // During a quit the mode, cursor lock and pause state are left alone; only the flag below
        // is still cleared.
        if (shell.windowActive && !shell.quitting)
        {
            // An OpenGL context cannot keep the display's mode while another window is in front.
            if (IsOpenGLDeviceCreated())
            {
                if (ScreenManager* screen = GetScreenManagerPtr())
                    screen->SetFullScreen(false);
            }
            SetAllowCursorLock(false);
            if (!GetRunInBackground())
                SetPlayerPause(kPlayerPausing);
        }
        shell.windowActive = false;
        return;
    }
    if (!shell.windowActive)
    {
        SetPlayerPause(kPlayerRunning);
        SetAllowCursorLock(true);
    }
    // Focus is taken on every activation, even when the window already counted as active.
    if (shell.mainWindow != nullptr)
        shell.mainWindow->TakeKeyboardFocus();
    shell.windowActive = true;
}

// The last frame again while paused: the loop draws no frames then.
void RepaintPausedFrame()
{
    const PlayerShellState& shell = GetPlayerShell();
    // Only kPlayerPaused counts. The kPlayerPausing that OnActivate sets is not enough to repaint
    // here.
    if (!shell.running || GetPlayerPause() != kPlayerPaused)
        return;
    const PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.beginFrame != nullptr)
        services.beginFrame();
    // With no validity hook the device counts as valid. An invalid one skips only the drawing: the
    // frame is still ended and presented, so beginFrame keeps its matching endFrame.
    const bool valid = services.isDeviceValid == nullptr || services.isDeviceValid();
    if (valid)
    {
        if (services.renderOffscreenCameras != nullptr)
            services.renderOffscreenCameras();
        if (services.renderCameras != nullptr)
            services.renderCameras();
        if (services.repaintGUI != nullptr)
            services.repaintGUI();
    }
    if (services.endFrame != nullptr)
        services.endFrame();
    if (services.presentFrame != nullptr)
        services.presentFrame();
}

void OnClose(NativeWindow* window)
{
    PlayerShellState& shell = GetPlayerShell();
    // Once a quit is under way or the device is released, scripts are not asked again and the
    // close goes straight to the teardown.
    if (!shell.shutDown && !shell.quitting)
    {
        const TimeManager* time = GetTimeManager();
        // SIGTERM and SIGINT close the window too (QuitSignals.h): the log says which it was.
        PrintToConsole("Quit requested by %s after %d frames\n",
                       TakeReceivedQuitSignal() != 0 ? "a termination signal" : "closing the window",
                       time != nullptr ? time->GetFrameCount() : 0);
        // Scripts hear "OnApplicationQuit" and may cancel: then the window stays.
        if (!PlayerQuit(true, false))
        {
            PrintToConsole("Quit cancelled by a script\n");
            return;
        }
        shell.quitting = true;
        shell.running = false;
    }
    // The OpenGL context lives on the window; it goes with the device before the window does.
    if (IsOpenGLDeviceCreated())
        ReleaseWindowAndDevice();
    ForgetGraphicsContextWindow(window);
    // The graphics context has to let go of the window before this call, and the class is
    // unregistered only once its window is gone. The pointer is merely compared afterwards, not
    // followed.
    NativeWindow::Destroy(window);
    UnregisterPlayerWindowClass(kGameWindowClassName);
    if (shell.mainWindow == window)
        shell.mainWindow = nullptr;
}

// While the player runs, both input hooks see the message, and the GUI gets it even when the first
// hook reports it handled. That report then keeps it from the composition handling and the default
// procedure.
WindowResult DefaultChain(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    if (GetPlayerShell().running)
    {
        bool handled = false;
        WindowResult result = 0;
        if (s_InputSeams.processInputMessage != nullptr)
            result = s_InputSeams.processInputMessage(window, message, wParam, lParam, handled);
        if (s_InputSeams.queueGUIInputEventFromMessage != nullptr)
            s_InputSeams.queueGUIInputEventFromMessage(window, message, wParam, lParam);
        if (handled)
            return result;
    }
    WindowResult result = 0;
    if (HandleImeMessage(window, message, wParam, lParam, result))
        return result;
    return DefaultWindowProcedure(window, message, wParam, lParam);
}
} // namespace

GameWindowInputSeams& GetGameWindowInputSeams()
{
    return s_InputSeams;
}

// Returns 0 on failure, after logging the reason. A null name is treated as an empty one.
uint16_t RegisterPlayerWindowClass(const char* className, WindowProcedure procedure, uint32_t classStyle)
{
    const std::string name = className != nullptr ? className : "";
    const uint16_t atom = RegisterNativeWindowClass(name, procedure, classStyle);
    if (atom == 0)
        PrintToConsole("Failed to register window class %s: %s\n", name.c_str(), GetNativeWindowError().c_str());
    return atom;
}

void UnregisterPlayerWindowClass(const char* className)
{
    UnregisterNativeWindowClass(className != nullptr ? className : "");
}

NativeWindow* CreateGameWindow()
{
    NativeWindow* window = NativeWindow::Create(kGameWindowClassName, std::string(), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                                kGameWindowInitialWidth, kGameWindowInitialHeight);
    GetPlayerShell().mainWindow = window;
    return window;
}

std::string MakeGameWindowTitle(const std::string& productName)
{
    std::vector<uint16_t> units;
    // The limit counts UTF-16 units plus the terminating zero: 999 units need 1000 and pass, 1000
    // units need 1001 and give an empty title. A character outside the basic plane counts as two
    // units.
    if (!IsWellFormedUTF8(productName) || !UTF8StringToUTF16Vector(productName, units) ||
        units.size() + 1 > kTitleCapacity)
        return std::string();
    return productName;
}

// A case that breaks still passes its message on to DefaultChain; a case that returns ends it
// there.
WindowResult GameWindowProc(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    PlayerShellState& shell = GetPlayerShell();
    // A second instance asks its identity question over the single-instance socket, which answers
    // it; a message with that number that reaches the window gets the same answer.
    if (shell.singleInstance != nullptr)
    {
        // Zero means the message was not the identity question, so normal handling goes on.
        const uint32_t answer = shell.singleInstance->AnswerIdentityMessage(message);
        if (answer != 0)
            return static_cast<WindowResult>(answer);
    }

    switch (message)
    {
    case WM_DESTROY:
        shell.quitting = true;
        shell.running = false;
        PostPlayerQuitMessage(0);
        break;
    case WM_ACTIVATE:
        OnActivate(wParam);
        break;
    case WM_SETFOCUS:
        // Input is switched on before the scripts hear of the focus, the reverse of the order used
        // when it is lost.
        SetInputActive(true);
        SendApplicationFocus(true);
        break;
    case WM_KILLFOCUS:
        // The scripts hear of it while input still reads as it was; then the keys held when the
        // focus goes are released, since their key-up goes to another window.
        SendApplicationFocus(false);
        SetInputActive(false);
        break;
    case WM_PAINT:
        RepaintPausedFrame();
        return 0;
    case WM_CLOSE:
        OnClose(window);
        // The message stops here, so after a script cancels the quit the default procedure never
        // sees the close.
        return 0;
    case WM_ERASEBKGND:
        // A nonzero result says the background is already erased, which avoids a flash of
        // background between frames.
        return 1;
    case WM_SYSKEYDOWN:
        // Alt+Enter, once per press: held-down repeats carry the previous-state bit.
        if (wParam == VK_RETURN && (static_cast<uint64_t>(lParam) & kKeyPreviousStateBit) == 0)
        {
            if (ScreenManager* screen = GetScreenManagerPtr())
                screen->SetFullScreen(!screen->IsFullScreen());
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
    {
        // No system menu from the keyboard, no screen saver, no monitor power-down while playing.
        const uint32_t command = static_cast<uint32_t>(wParam & 0xFFF0);
        if (command == SC_KEYMENU || command == SC_SCREENSAVE || command == SC_MONITORPOWER)
            return 0;
        break;
    }
    default:
        break;
    }
    return DefaultChain(window, message, wParam, lParam);
}

// Acts only while a text field takes input. `result` is written only when this returns true; false
// can still follow real work, as when a composition ends or a click commits one, and lets the
// default procedure see the message too.
bool HandleImeMessage(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam,
                      WindowResult& result)
{
    InputManager* input = GetInputManager();
    if (input == nullptr || !input->GetTextFieldInput())
        return false;
    switch (message)
    {
    case WM_IME_STARTCOMPOSITION:
        // The GUI draws the composition itself; the system's composition window stays hidden.
        result = 0;
        return true;
    case WM_IME_COMPOSITION:
        // An empty composition leaves the previous text in place; it is cleared when the
        // composition ends or a click commits it.
        if (!window->GetCompositionString().empty())
            input->SetCompositionString(ToUTF8(window->GetCompositionString()));
        if ((lParam & GCS_RESULTSTR) != 0 && !window->GetResultString().empty())
            QueueCharacters(window, window->GetResultString());
        result = 0;
        return true;
    case WM_IME_ENDCOMPOSITION:
        input->SetCompositionString(std::string());
        return false;
    case WM_IME_NOTIFY:
        // In a window, candidate-list notices go on to the default procedure; in full screen they
        // are swallowed.
        if (IsFullScreen() && (wParam == IMN_CHANGECANDIDATE || wParam == IMN_CLOSECANDIDATE || wParam == IMN_OPENCANDIDATE))
        {
            result = 0;
            return true;
        }
        return false;
    case WM_IME_REQUEST:
    {
        // For this request lParam carries the address of the structure to fill in, hence the zero
        // test.
        if (wParam != IMR_QUERYCHARPOSITION || lParam == 0)
            return false;
        int32_t left = 0;
        int32_t top = 0;
        window->GetClientPosition(left, top);
        int32_t borderTop = 0;
        int32_t borderLeft = 0;
        int32_t borderBottom = 0;
        int32_t borderRight = 0;
        window->GetFrameBorders(borderTop, borderLeft, borderBottom, borderRight);
        const Vector2f& cursor = input->GetTextFieldCursorPos();
        ImeCharPosition* position = reinterpret_cast<ImeCharPosition*>(lParam);
        // The origin is the client position less the frame's border. With the client at (100,
        // 200), borders of 4 left and 24 top, and the cursor at (50, 10), x is 50 + 96 = 146 and y
        // is 10 + 176 + 30 = 216.
        position->x = static_cast<int32_t>(cursor.x) + (left - borderLeft);
        position->y = static_cast<int32_t>(cursor.y) + (top - borderTop) + kCompositionWindowOffsetY;
        result = 1;
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // A click commits what is being composed, as it stands.
        if (!window->GetCompositionString().empty())
        {
            // The copy keeps the text independent of the window's own string while it is queued,
            // which happens before the input method is closed.
            const std::u16string pending = window->GetCompositionString();
            QueueCharacters(window, pending);
            window->CloseInputMethod();
            input->SetCompositionString(std::string());
        }
        return false;
    default:
        return false;
    }
}

// Runs once, guarded by shutDown. The screen manager lets go of the window before the device is
// destroyed; the window itself stays and is destroyed by OnClose, which then skips the quit
// question.
void ReleaseWindowAndDevice()
{
    PlayerShellState& shell = GetPlayerShell();
    if (shell.shutDown)
        return;
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetWindow(nullptr);
    DestroyGfxDevice();
    shell.shutDown = true;
    shell.running = false;
}
