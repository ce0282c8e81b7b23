/*
 * Wraps an SDL window with a class, a style and input-method strings, and keeps the live windows
 * in one list. Create adds a window to that list, and Destroy tells the procedure before taking it
 * out and deleting it; lookups by id and counts by class walk the same list. Messages go straight
 * to the class's procedure, and DefaultWindowProcedure supplies the standard answers, which can
 * lead back into Destroy or SendMessage. Full screen is requested from SDL and then confirmed by
 * CoverDisplay, which also runs again after showing or resizing a full-screen window.
 */
#include "PlatformDependent/NativeWindow/NativeWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlatformDependent/NativeWindow/NativeDisplay.h"
#include "PlatformDependent/NativeWindow/UnmanagedFullScreen.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
// The live windows; the layer owns them.
std::vector<NativeWindow*>& Windows()
{
    // Allocated once and not deleted, so the list stays usable while static objects are destroyed
    // at exit.
    static std::vector<NativeWindow*>* s_Windows = new std::vector<NativeWindow*>();
    return *s_Windows;
}

// Whether the windows made next can carry OpenGL contexts.
bool s_CreateOpenGLWindows = false;
} // namespace

void NativeWindow::SetCreateOpenGLWindows(bool openGL)
{
    s_CreateOpenGLWindows = openGL;
}

NativeWindow::NativeWindow(const NativeWindowClass* windowClass, SDL_Window* window, uint32_t style)
    : m_Class(windowClass), m_Window(window), m_ID(SDL_GetWindowID(window)), m_Style(style)
{
}

NativeWindow::~NativeWindow()
{
    SDL_DestroyWindow(m_Window);
}

NativeWindow* NativeWindow::Create(const std::string& className, const std::string& title, uint32_t style,
                                   int32_t width, int32_t height)
{
    const NativeWindowClass* windowClass = FindNativeWindowClass(className);
    if (windowClass == nullptr)
    {
        SetNativeWindowError("Cannot find window class.");
        return nullptr;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
    {
        SetNativeWindowError("The video system is not started.");
        return nullptr;
    }
    // Created hidden, so that the title is set and the window is in the list before Show makes it
    // visible.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (s_CreateOpenGLWindows)
        flags |= SDL_WINDOW_OPENGL;
    if (style & WS_POPUP)
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdlWindow =
        SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (sdlWindow == nullptr)
    {
        SetNativeWindowError(SDL_GetError());
        return nullptr;
    }
    NativeWindow* window = new NativeWindow(windowClass, sdlWindow, style);
    // The SDL window was made with an empty title, and it keeps that one if this text is not
    // well-formed UTF-8. The procedure gets no message about the creation.
    window->SetTitle(title);
    Windows().push_back(window);
    return window;
}

void NativeWindow::Destroy(NativeWindow* window)
{
    std::vector<NativeWindow*>& windows = Windows();
    // The pointer is only compared, not followed, so null or a window no longer in the list is
    // ignored.
    std::vector<NativeWindow*>::iterator found = std::find(windows.begin(), windows.end(), window);
    if (found == windows.end())
        return;
    // The procedure still sees a whole window while it handles its destruction.
    window->SendMessage(WM_DESTROY, 0, 0);
    // Searched again because the procedure may have created or destroyed windows meanwhile: the
    // old iterator may be invalid, and this window may already be gone.
    found = std::find(windows.begin(), windows.end(), window);
    if (found == windows.end())
        return;
    // Out of the list before the delete, so FromID cannot return a window that is being torn down.
    windows.erase(found);
    delete window;
}

NativeWindow* NativeWindow::FromID(uint32_t id)
{
    for (NativeWindow* window : Windows())
    {
        if (window->m_ID == id)
            return window;
    }
    return nullptr;
}

int NativeWindow::CountWindowsOfClass(const NativeWindowClass* windowClass)
{
    return static_cast<int>(std::count_if(Windows().begin(), Windows().end(),
                                          [windowClass](const NativeWindow* window) { return window->m_Class == windowClass; }));
}

WindowResult NativeWindow::SendMessage(uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    // Runs the procedure before returning, without the queue. The class pointer stays valid
    // because UnregisterNativeWindowClass refuses while a window of the class is in the list.
    return m_Class->procedure(this, message, wParam, lParam);
}

bool NativeWindow::SetTitle(const std::string& title)
{
    if (!IsWellFormedUTF8(title))
        return false;
    SDL_SetWindowTitle(m_Window, title.c_str());
    return true;
}

std::string NativeWindow::GetTitle() const
{
    return SDL_GetWindowTitle(m_Window);
}

void NativeWindow::SetStyle(uint32_t style)
{
    // The whole style is kept, but only WS_POPUP and WS_THICKFRAME reach SDL. GetFrameBorders
    // reads WS_POPUP back from here.
    m_Style = style;
    SDL_SetWindowBordered(m_Window, (style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(m_Window, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

void NativeWindow::Show(bool activate)
{
    // The hint belongs to SDL as a whole, not to this window, so it is set just for this call and
    // put back to 0 afterwards; otherwise later windows would also be shown without activation.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, activate ? "0" : "1");
    SDL_ShowWindow(m_Window);
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
    // Showing asks for full screen again, which without a window manager nobody carries out.
    if (IsFullScreen())
        CoverDisplay();
}

void NativeWindow::Hide()
{
    SDL_HideWindow(m_Window);
}

bool NativeWindow::IsVisible() const
{
    return (SDL_GetWindowFlags(m_Window) & SDL_WINDOW_SHOWN) != 0;
}

void NativeWindow::Raise()
{
    SDL_RaiseWindow(m_Window);
}

void NativeWindow::SetTopmost(bool topmost)
{
    SDL_SetWindowAlwaysOnTop(m_Window, topmost ? SDL_TRUE : SDL_FALSE);
}

void NativeWindow::SetClientPosition(int32_t x, int32_t y)
{
    SDL_SetWindowPosition(m_Window, x, y);
}

void NativeWindow::GetClientPosition(int32_t& x, int32_t& y) const
{
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(m_Window, &left, &top);
    x = left;
    y = top;
}

void NativeWindow::SetClientSize(int32_t width, int32_t height)
{
    SDL_SetWindowSize(m_Window, width, height);
    // A full-screen window keeps the display's size whatever its windowed size becomes.
    if (IsFullScreen())
        CoverDisplay();
}

void NativeWindow::GetClientSize(int32_t& width, int32_t& height) const
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(m_Window, &w, &h);
    width = w;
    height = h;
}

void NativeWindow::GetFrameBorders(int32_t& top, int32_t& left, int32_t& bottom, int32_t& right) const
{
    int t = 0;
    int l = 0;
    int b = 0;
    int r = 0;
    // Only a window manager knows its frames; without one (or before it framed the window) there
    // is none.
    if ((m_Style & WS_POPUP) != 0 || SDL_GetWindowBordersSize(m_Window, &t, &l, &b, &r) != 0)
        t = l = b = r = 0;
    top = t;
    left = l;
    bottom = b;
    right = r;
}

bool NativeWindow::EnterFullScreen(const NativeDisplayMode& mode)
{
    // Asks for a size and refresh rate only; the pixel format stays 0, which leaves the choice to
    // SDL.
    SDL_DisplayMode wanted = {};
    wanted.w = mode.width;
    wanted.h = mode.height;
    wanted.refresh_rate = mode.refreshRate;
    SDL_DisplayMode previous = {};
    // Remembered so that both failure paths below can give the window its earlier mode back.
    const bool hadMode = SDL_GetWindowDisplayMode(m_Window, &previous) == 0;
    if (SDL_SetWindowDisplayMode(m_Window, &wanted) != 0 ||
        SDL_SetWindowFullscreen(m_Window, SDL_WINDOW_FULLSCREEN) != 0)
    {
        // The reason is read before the rollback, whose own SDL call could replace it.
        SetNativeWindowError(SDL_GetError());
        if (hadMode)
            SDL_SetWindowDisplayMode(m_Window, &previous);
        return false;
    }
    // Full screen only counts once the window covers the display: a mode that did not take effect
    // is refused, so that the caller falls back (and saves) what the player really shows.
    if (!CoverDisplay())
    {
        // Full screen ends before the old mode is restored, because SDL may apply a mode set on a
        // full-screen window to the display at once.
        SDL_SetWindowFullscreen(m_Window, 0);
        if (hadMode)
            SDL_SetWindowDisplayMode(m_Window, &previous);
        SetNativeWindowError("The window could not be put over the display at " + std::to_string(mode.width) + "x" +
                             std::to_string(mode.height));
        return false;
    }
    return true;
}

bool NativeWindow::CoverDisplay()
{
    // When the display or mode cannot be read, there is nothing to place the window by, and that
    // does not count as a refusal. Only kRefused gives false; Show and SetClientSize ignore the
    // result, while EnterFullScreen rolls back on it. For example, a display whose bounds start at
    // (1920, 0) with a 1280x720 mode asks for a 1280x720 window at (1920, 0).
    const int displayIndex = SDL_GetWindowDisplayIndex(m_Window);
    SDL_Rect bounds = {};
    SDL_DisplayMode mode = {};
    if (displayIndex < 0 || SDL_GetDisplayBounds(displayIndex, &bounds) != 0 ||
        SDL_GetWindowDisplayMode(m_Window, &mode) != 0)
        return true;
    // The display's origin, at the full-screen mode's size (the display's own once it switched).
    return PlaceOverDisplayWithoutWindowManager(m_Window, bounds.x, bounds.y, mode.w, mode.h) !=
           UnmanagedPlacement::kRefused;
}

void NativeWindow::LeaveFullScreen()
{
    SDL_SetWindowFullscreen(m_Window, 0);
}

bool NativeWindow::IsFullScreen() const
{
    return (SDL_GetWindowFlags(m_Window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool NativeWindow::HasKeyboardFocus() const
{
    // SDL returns null when none of the program's windows has the focus, so the answer is then
    // false.
    return SDL_GetKeyboardFocus() == m_Window;
}

void NativeWindow::TakeKeyboardFocus()
{
    // Only some window systems let a program take the focus; the others are asked to raise it.
    if (SDL_SetWindowInputFocus(m_Window) != 0)
        SDL_RaiseWindow(m_Window);
}

void NativeWindow::SetCursorLocked(bool locked)
{
    // The grab belongs to this window, but relative mode is global to SDL: unlocking through any
    // window turns it off for all.
    SDL_SetWindowGrab(m_Window, locked ? SDL_TRUE : SDL_FALSE);
    SDL_SetRelativeMouseMode(locked ? SDL_TRUE : SDL_FALSE);
}

void NativeWindow::WarpCursor(int32_t x, int32_t y)
{
    SDL_WarpMouseInWindow(m_Window, x, y);
}

void NativeWindow::CloseInputMethod()
{
    // Only the composition is dropped; the last committed result stays readable.
    m_CompositionString.clear();
    // The window system has no call that drops one window's composition; stopping and restarting
    // text input drops whatever is being composed.
    if (SDL_IsTextInputActive())
    {
        // Restarted only if it was active, so closing the input method does not switch text input
        // on.
        SDL_StopTextInput();
        SDL_StartTextInput();
    }
}

WindowResult DefaultWindowProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    switch (message)
    {
    case WM_CLOSE:
        // Destroy sends WM_DESTROY to the procedure and then deletes the window, so the caller
        // must not use the pointer after this returns.
        NativeWindow::Destroy(window);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero tells the sender that the background counts as erased, though nothing is drawn
        // here.
        return 1;
    case WM_IME_COMPOSITION:
        if (lParam & GCS_RESULTSTR)
        {
            // Copied, because a procedure handling WM_CHAR may set a new result string while the
            // loop runs. A character outside the basic plane takes two messages: U+1F600 arrives
            // as 0xD83D, then 0xDE00. The final 1 is the repeat count.
            const std::u16string result = window->GetResultString();
            for (char16_t unit : result)
                window->SendMessage(WM_CHAR, static_cast<WindowWParam>(unit), 1);
        }
        return 0;
    default:
        return 0;
    }
}
