#pragma once

// The window messages the player's window procedures handle, with the numbers and parameter
// layouts the player's message handling was written against. The layer turns the window system's
// events into these (SDLEventTranslation.h); the procedures never see the window system itself.
//
// Parameters: wParam is an unsigned word, lParam a signed one, both pointer-sized. Where a message
// packs two 16-bit values into a parameter, the low word is the first (x, or the flags) and the
// high word the second (y, or the wheel's delta).

#include <cstdint>

typedef uintptr_t WindowWParam;
typedef intptr_t WindowLParam;
typedef intptr_t WindowResult;

enum WindowMessage : uint32_t
{
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    // Relative mouse motion: wParam 0, lParam the motion packed as two signed 32-bit halves, x low
    // and y high (MakeRelativeMotionParam).
    WM_INPUT = 0x00FF,
    // Keys: wParam the virtual key (VK_*), lParam the repeat count 1 in bits 0-15, bit 24 the
    // extended key (the right-hand Control and Alt, the keypad Enter and Divide, the arrows and the
    // navigation block), bit 29 Alt held, bit 30 the key was already down (an auto-repeat), bit 31
    // the transition (set on release).
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    // One UTF-16 unit typed, in wParam; lParam as for its key (0 when typed through an input method).
    WM_CHAR = 0x0102,
    WM_DEADCHAR = 0x0103,
    // The key messages while Alt is held (and for Alt itself): Alt+Return is WM_SYSKEYDOWN, VK_RETURN.
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    // Input-method composition: the composition and result strings are read from the window's
    // input-method context (NativeWindow::GetCompositionString, GetResultString).
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    // wParam one of the SC_* commands.
    WM_SYSCOMMAND = 0x0112,
    // Mouse: wParam the MK_* bits, lParam the client position (x low, y high, signed 16-bit).
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    // wParam: MK_* bits low, the signed delta high (kWheelDelta a notch, positive away from the user).
    WM_MOUSEWHEEL = 0x020A,
    // wParam: MK_* bits low, the button high (XBUTTON1, XBUTTON2).
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_XBUTTONDBLCLK = 0x020D,
    // As WM_MOUSEWHEEL, positive to the right.
    WM_MOUSEHWHEEL = 0x020E,
    WM_CAPTURECHANGED = 0x0215,
    // wParam the notification (IMN_*).
    WM_IME_NOTIFY = 0x0282,
    // wParam the request (IMR_*), lParam the request's record (ImeCharPosition for
    // IMR_QUERYCHARPOSITION).
    WM_IME_REQUEST = 0x0288,
};

// WM_ACTIVATE's low word of wParam.
enum : uint32_t
{
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
};

// Mouse-message flags in wParam.
enum : uint32_t
{
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
    MK_XBUTTON1 = 0x0020,
    MK_XBUTTON2 = 0x0040,
};

enum : uint32_t
{
    XBUTTON1 = 1,
    XBUTTON2 = 2,
};

const int kWheelDelta = 120;

// WM_SYSCOMMAND commands (wParam masked with 0xFFF0).
enum : uint32_t
{
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
    SC_SCREENSAVE = 0xF140,
    SC_MONITORPOWER = 0xF170,
};

// Key-message lParam bits.
const uint32_t kKeyExtendedBit = 1u << 24;
const uint32_t kKeyContextBit = 1u << 29;
const uint32_t kKeyPreviousStateBit = 1u << 30;
const uint32_t kKeyTransitionBit = 1u << 31;

// Input method.
enum : uint32_t
{
    GCS_COMPSTR = 0x0008,
    GCS_RESULTSTR = 0x0800,
    IMN_CHANGECANDIDATE = 3,
    IMN_CLOSECANDIDATE = 4,
    IMN_OPENCANDIDATE = 5,
    IMR_QUERYCHARPOSITION = 6,
};

// The record of an IMR_QUERYCHARPOSITION request: the window procedure fills the point (screen
// pixels) where the composition window should appear.
struct ImeCharPosition
{
    int32_t x;
    int32_t y;
};

// Virtual keys: the values the key-code table is indexed by.
enum : uint32_t
{
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    // '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A.
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_8 = 0xDF,
    VK_OEM_102 = 0xE2,
};

// Window styles a window is created with or switched to.
enum : uint32_t
{
    WS_POPUP = 0x80000000u,
    WS_CAPTION = 0x00C00000u,
    WS_SYSMENU = 0x00080000u,
    WS_THICKFRAME = 0x00040000u,
    WS_MINIMIZEBOX = 0x00020000u,
    WS_MAXIMIZEBOX = 0x00010000u,
};

inline uint32_t LowWord(uintptr_t value)
{
    return static_cast<uint32_t>(value & 0xFFFF);
}
inline uint32_t HighWord(uintptr_t value)
{
    return static_cast<uint32_t>((value >> 16) & 0xFFFF);
}
inline int32_t SignedLowWord(uintptr_t value)
{
    return static_cast<int16_t>(value & 0xFFFF);
}
inline int32_t SignedHighWord(uintptr_t value)
{
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}
// Two 16-bit values in one parameter, the first in the low word.
inline uintptr_t MakeWordPair(int32_t low, int32_t high)
{
    return (static_cast<uintptr_t>(static_cast<uint16_t>(low))) |
           (static_cast<uintptr_t>(static_cast<uint16_t>(high)) << 16);
}

// WM_INPUT's lParam: the relative motion's two halves.
inline WindowLParam MakeRelativeMotionParam(int32_t x, int32_t y)
{
    return static_cast<WindowLParam>(static_cast<uint64_t>(static_cast<uint32_t>(x)) |
                                     (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32));
}
inline int32_t RelativeMotionX(WindowLParam lParam)
{
    return static_cast<int32_t>(static_cast<uint64_t>(lParam) & 0xFFFFFFFFu);
}
inline int32_t RelativeMotionY(WindowLParam lParam)
{
    return static_cast<int32_t>(static_cast<uint64_t>(lParam) >> 32);
}
