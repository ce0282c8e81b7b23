/*
 * Turns window messages into input state. Raw input and key messages go to the back-end, while
 * mouse buttons and typed characters act on the input manager directly. Each button press adds one
 * to a shared capture count and each release takes one off, so a drag that leaves the window still
 * gets its up message. The capture record and a pending half character live in file-level state
 * between messages.
 */
#include "Runtime/Input/InputMessages.h"

#include <string>

#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"

namespace
{
MouseCaptureSource s_CaptureSource;
NativeWindow* s_CaptureWindow = nullptr;
int32_t s_CaptureCount = 0;
// A character outside the basic plane arrives as two WM_CHAR units; the first waits here for
// its partner so that the pair becomes one character of the input string.
uint16_t s_PendingHighSurrogate = 0;

// The same number as kMouseButtonKeyCode0 in KeyCode.h; the two must stay equal, or button states
// would be stored under codes with other names.
const int32_t kMouseButtonKeyCode = 323;

void SetKey(int32_t code, bool down)
{
    InputManager* input = GetInputManager();
    if (input != nullptr)
        input->SetKeyState(code, down);
}

// The capture is counted even when there is no input manager, since the null check sits in SetKey;
// presses and releases stay paired.
void ButtonDown(NativeWindow* window, int32_t code)
{
    CaptureMouseForWindow(window);
    SetKey(code, true);
}

void ButtonUp(int32_t code)
{
    SetKey(code, false);
    ReleaseMouseCapture();
}

// XBUTTON1 and XBUTTON2 are mouse 3 and mouse 4; 0 for anything else.
int32_t ExtraButtonKeyCode(WindowWParam wParam)
{
    // The button number is in the high word; the low word holds modifier flags. XBUTTON1 gives 323
    // + 3 = 326.
    uint32_t button = static_cast<uint32_t>((wParam >> 16) & 0xFFFF);
    if (button == XBUTTON1)
        return kMouseButtonKeyCode + 3;
    if (button == XBUTTON2)
        return kMouseButtonKeyCode + 4;
    return 0;
}

// Picks one to four bytes by the size of the code point: 0xE9 becomes 0xC3 0xA9. Surrogate halves
// must be joined before the call, because a lone half would be encoded as three bytes.
void AppendUTF8(uint32_t c, std::string& out)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void OnTypedUnit(WindowWParam wParam)
{
    uint16_t unit = static_cast<uint16_t>(wParam & 0xFFFF);
    uint16_t high = s_PendingHighSurrogate;
    // Cleared before any early return, so a high half pairs only with the very next unit.
    s_PendingHighSurrogate = 0;
    // Control characters other than backspace and the line ends are not text; tab moves focus.
    if (unit < 32 && unit != 8 && unit != 10 && unit != 13)
        return;
    uint32_t character = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF)
    {
        s_PendingHighSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF)
    {
        // A low half without its high half is no character; dropped rather than mangled.
        if (high == 0)
            return;
        // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        character = 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
    }
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return;
    std::string text = input->GetInputString();
    AppendUTF8(character, text);
    input->SetInputString(text);
}
} // namespace

MouseCaptureSource& GetMouseCaptureSource()
{
    return s_CaptureSource;
}

void CaptureMouseForWindow(NativeWindow* window)
{
    // A count of 0 or less means nothing is held, so even a matching window must go on to capture.
    if (s_CaptureWindow == window && s_CaptureCount > 0)
    {
        ++s_CaptureCount;
        return;
    }
    if (s_CaptureWindow != window && s_CaptureSource.releaseCapture != nullptr)
        s_CaptureSource.releaseCapture();
    // Set after the release: if that brings WM_CAPTURECHANGED at once, ForgetMouseCapture clears
    // the old record before the new one is written.
    s_CaptureWindow = window;
    s_CaptureCount = 1;
    if (s_CaptureSource.setCapture != nullptr)
        s_CaptureSource.setCapture(window);
}

void ReleaseMouseCapture()
{
    // Left down, right down, left up, right up runs the count 1, 2, 1, 0, and the last step lets
    // go.
    --s_CaptureCount;
    if (s_CaptureCount != 0)
        return;
    if (s_CaptureSource.releaseCapture != nullptr)
        s_CaptureSource.releaseCapture();
    s_CaptureWindow = nullptr;
}

void ForgetMouseCapture()
{
    s_CaptureWindow = nullptr;
    s_CaptureCount = 0;
}

NativeWindow* GetMouseCaptureWindow()
{
    return s_CaptureWindow;
}

int32_t GetMouseCaptureCount()
{
    return s_CaptureCount;
}

WindowResult ProcessInputMessage(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam,
                                 bool& handled)
{
    InputBackend* backend = GetInputBackend();
    switch (message)
    {
    case WM_INPUT:
        if (backend != nullptr)
            backend->OnRawInputMessage(window, message, wParam, lParam);
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (backend != nullptr)
            backend->OnKeyMessage(window, message, wParam, lParam);
        break;
    case WM_CHAR:
        OnTypedUnit(wParam);
        break;
    case WM_LBUTTONDOWN:
    // A double click replaces the second down message, so it must count as a press to balance the
    // up message that follows.
    case WM_LBUTTONDBLCLK:
        ButtonDown(window, kMouseButtonKeyCode);
        break;
    case WM_LBUTTONUP:
        ButtonUp(kMouseButtonKeyCode);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        ButtonDown(window, kMouseButtonKeyCode + 1);
        break;
    case WM_RBUTTONUP:
        ButtonUp(kMouseButtonKeyCode + 1);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        ButtonDown(window, kMouseButtonKeyCode + 2);
        break;
    case WM_MBUTTONUP:
        ButtonUp(kMouseButtonKeyCode + 2);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    {
        int32_t code = ExtraButtonKeyCode(wParam);
        // An unknown button is skipped on press and release alike, which keeps the capture count
        // balanced.
        if (code != 0)
            ButtonDown(window, code);
        break;
    }
    case WM_XBUTTONUP:
    {
        int32_t code = ExtraButtonKeyCode(wParam);
        if (code != 0)
            ButtonUp(code);
        break;
    }
    case WM_MOUSEWHEEL:
        handled = true;
        break;
    case WM_CAPTURECHANGED:
        ForgetMouseCapture();
        break;
    default:
        break;
    }
    return 0;
}
