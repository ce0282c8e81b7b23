#pragma once

// A top-level window of the window system, created with a window class (NativeWindowClass.h) whose
// procedure receives every message the window gets: sent at once (SendMessage), or taken from the
// message queue and dispatched (NativeMessageQueue.h). The layer owns its windows, as a window
// system does: Destroy ends one, and a pointer to it is not used after that.
//
// A window keeps its input-method context: the composition being typed and the last committed
// result, which the input-method messages refer to.
//
// Main thread only; the video system must be started (NativeVideo.h).

#include <cstdint>
#include <string>

#include "PlatformDependent/NativeWindow/NativeWindowClass.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"

struct SDL_Window;
struct NativeDisplayMode;

class NativeWindow
{
public:
    // A hidden window of the class, its client area width × height, at the system's default
    // place. `style` is a combination of the WS_* styles: WS_POPUP gives no frame, WS_THICKFRAME a
    // resizable one. Null, with the reason in GetNativeWindowError, when the class is not
    // registered or the window system refuses.
    static NativeWindow* Create(const std::string& className, const std::string& title, uint32_t style, int32_t width,
                                int32_t height);
    // Whether the windows made from here on can carry OpenGL contexts: the window system fixes
    // that when it makes a window. Off at the start.
    static void SetCreateOpenGLWindows(bool openGL);
    // Sends WM_DESTROY to the window's procedure, then the window goes.
    static void Destroy(NativeWindow* window);
    // The live window with that window-system id; null when there is none.
    static NativeWindow* FromID(uint32_t id);
    static int CountWindowsOfClass(const NativeWindowClass* windowClass);

    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Calls the class's procedure with the message and returns its result.
    WindowResult SendMessage(uint32_t message, WindowWParam wParam, WindowLParam lParam);

    const NativeWindowClass& GetClass() const { return *m_Class; }
    uint32_t GetID() const { return m_ID; }

    // The window's title in UTF-8; false when the text is not valid UTF-8 (the title is left as it was).
    bool SetTitle(const std::string& title);
    std::string GetTitle() const;

    uint32_t GetStyle() const { return m_Style; }
    // Framed with a caption, or without a frame (WS_POPUP); resizable only with WS_THICKFRAME.
    void SetStyle(uint32_t style);

    // Shows the window; without `activate` it does not take the focus from the active window.
    void Show(bool activate);
    void Hide();
    bool IsVisible() const;
    // Brings the window in front of the others.
    void Raise();
    // Kept above every other window, or not.
    void SetTopmost(bool topmost);

    // The client area's top left on the screens, and its size.
    void SetClientPosition(int32_t x, int32_t y);
    void GetClientPosition(int32_t& x, int32_t& y) const;
    void SetClientSize(int32_t width, int32_t height);
    void GetClientSize(int32_t& width, int32_t& height) const;
    // The frame's thickness around the client area; all 0 without a frame or where the window
    // system does not say.
    void GetFrameBorders(int32_t& top, int32_t& left, int32_t& bottom, int32_t& right) const;

    // Switches the window's display to `mode` with the window full screen on it; false when the
    // display refuses (with the reason in GetNativeWindowError), and then nothing changed. Without
    // a window manager to carry the request out, the window is put over the display here, and a
    // window the server keeps elsewhere is a refusal too.
    bool EnterFullScreen(const NativeDisplayMode& mode);
    // Back to a window; the display returns to its desktop mode.
    void LeaveFullScreen();
    bool IsFullScreen() const;

    bool HasKeyboardFocus() const;
    void TakeKeyboardFocus();

    // Locked: the cursor is hidden and held in the window, and motion is still reported (as
    // WM_INPUT); unlocked, it moves freely again.
    void SetCursorLocked(bool locked);
    // Moves the cursor to the client point (x, y).
    void WarpCursor(int32_t x, int32_t y);

    // The input-method context: the composition being typed and the last committed result.
    const std::u16string& GetCompositionString() const { return m_CompositionString; }
    const std::u16string& GetResultString() const { return m_ResultString; }
    void SetCompositionString(const std::u16string& text) { m_CompositionString = text; }
    void SetResultString(const std::u16string& text) { m_ResultString = text; }
    // Closing the input method drops its composition.
    void CloseInputMethod();

    SDL_Window* GetSDLWindow() const { return m_Window; }

private:
    NativeWindow(const NativeWindowClass* windowClass, SDL_Window* window, uint32_t style);
    ~NativeWindow();
    // A full-screen window over its display, where no window manager does that; false when the
    // server keeps it elsewhere.
    bool CoverDisplay();

    const NativeWindowClass* m_Class;
    SDL_Window* m_Window;
    uint32_t m_ID;
    uint32_t m_Style;
    std::u16string m_CompositionString;
    std::u16string m_ResultString;
};

// What the window system does with a message no procedure handled: WM_CLOSE destroys the window,
// a committed input-method result is typed as one WM_CHAR per UTF-16 unit, and every other message
// is answered with 0.
WindowResult DefaultWindowProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam);
