/*
 * Turns one SDL event into zero or more window messages, appended to the caller's vector in
 * delivery order. TranslateSDLEvent picks a helper by event type; key events also go through
 * VirtualKeyFromSDLKey, and mouse helpers build their flags with MouseKeyFlags. Nothing is kept
 * here between calls: held buttons, modifiers and the capture window come in through the snapshot.
 * The open-composition flag lives in the caller's EventTranslationState, so the same state object
 * must be passed for successive events, in the order they happened.
 */
#include "PlatformDependent/NativeWindow/SDLEventTranslation.h"

#include "Runtime/Utilities/UTF8.h"

namespace
{
// One row of the table VirtualKeyFromSDLKey searches last. Two keys may share a virtual key and
// differ just in the extended flag, as Return and keypad Enter do. The two Shift keys share both
// values, so a key message can't tell them apart.
struct ScancodeKey
{
    SDL_Scancode scancode;
    uint32_t virtualKey;
    bool extended;
};

// By position (scancode): what the key is on the keyboard, whatever its layout types.
const ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false},
    {SDL_SCANCODE_TAB, VK_TAB, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, false},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, true},
    {SDL_SCANCODE_LALT, VK_MENU, false},
    {SDL_SCANCODE_RALT, VK_MENU, true},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, false},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
    {SDL_SCANCODE_END, VK_END, true},
    {SDL_SCANCODE_HOME, VK_HOME, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, true},
    {SDL_SCANCODE_UP, VK_UP, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, true},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false},
};

// The bits are mapped one by one because the two layouts differ: SDL orders left, middle, right
// from bit 0, while MK_RBUTTON is 0x02 and MK_MBUTTON 0x10. Left and right held with Shift: SDL
// mask 0x05 becomes 0x01 | 0x02 | 0x04 = 0x07. Either Shift or either Control sets its flag.
uint32_t MouseKeyFlags(uint32_t buttons, uint16_t modifiers)
{
    uint32_t flags = 0;
    if (buttons & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    if (buttons & SDL_BUTTON_X1MASK)
        flags |= MK_XBUTTON1;
    if (buttons & SDL_BUTTON_X2MASK)
        flags |= MK_XBUTTON2;
    if (modifiers & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (modifiers & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

// Leaves text empty; the composition helpers fill it in afterwards.
TranslatedMessage Message(uint32_t windowID, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    TranslatedMessage translated;
    translated.windowID = windowID;
    translated.message = message;
    translated.wParam = wParam;
    translated.lParam = lParam;
    return translated;
}

// The converter fills a vector of uint16_t, so the units are copied into a char16_t string, the
// type TranslatedMessage carries.
std::u16string ToUTF16(const char* text)
{
    std::vector<uint16_t> units;
    UTF8StringToUTF16Vector(text, units);
    return std::u16string(units.begin(), units.end());
}

void TranslateWindowEvent(const SDL_WindowEvent& event, const EventInputSnapshot& input,
                          std::vector<TranslatedMessage>& messages)
{
    switch (event.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        messages.push_back(Message(event.windowID, WM_ACTIVATE, WA_ACTIVE, 0));
        messages.push_back(Message(event.windowID, WM_SETFOCUS, 0, 0));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The window system has already let the capture go; the window hears it before the focus.
        if (input.captureWindowID != 0 && input.captureWindowID == event.windowID)
            messages.push_back(Message(event.windowID, WM_CAPTURECHANGED, 0, 0));
        messages.push_back(Message(event.windowID, WM_ACTIVATE, WA_INACTIVE, 0));
        messages.push_back(Message(event.windowID, WM_KILLFOCUS, 0, 0));
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        messages.push_back(Message(event.windowID, WM_PAINT, 0, 0));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        messages.push_back(Message(event.windowID, WM_CLOSE, 0, 0));
        break;
    // Other window events, such as moves and resizes, produce no message.
    default:
        break;
    }
}

// Appends nothing for a key without a virtual key, one message for most keys, and two for a
// pressed Tab outside the system-key case.
void TranslateKeyEvent(const SDL_KeyboardEvent& event, std::vector<TranslatedMessage>& messages)
{
    bool extended = false;
    const uint32_t virtualKey = VirtualKeyFromSDLKey(event.keysym, extended);
    if (virtualKey == 0)
        return;
    const bool down = event.type == SDL_KEYDOWN;
    const bool isAlt = virtualKey == VK_MENU;
    // KMOD_ALT and KMOD_CTRL cover the left and right keys. With both Alt and Control held the
    // message is an ordinary WM_KEYDOWN or WM_KEYUP, yet its lParam still has the Alt bit.
    const bool altHeld = (event.keysym.mod & KMOD_ALT) != 0;
    const bool controlHeld = (event.keysym.mod & KMOD_CTRL) != 0;
    // Alt without Control makes the system key messages; Alt itself is one, down and up.
    const bool system = isAlt || (altHeld && !controlHeld);

    // Starts with the repeat count, which stays 1: an auto-repeat comes as an event of its own and
    // gets its own message. Releasing the right arrow without Alt gives 1 | bit 24 | bit 30 | bit
    // 31 = 0xC1000001.
    uint32_t lParam = 1;
    if (extended)
        lParam |= kKeyExtendedBit;
    // A pressed Alt counts as held even if the event's modifiers don't show it yet. On Alt's
    // release the bit depends on the modifiers alone, so it stays set while the other Alt is still
    // down.
    if (altHeld || (isAlt && down))
        lParam |= kKeyContextBit;
    // A release also sets this bit, since a key has to be down before it can go up.
    if (!down || event.repeat)
        lParam |= kKeyPreviousStateBit;
    if (!down)
        lParam |= kKeyTransitionBit;
    const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    messages.push_back(Message(event.windowID, message, virtualKey, static_cast<WindowLParam>(lParam)));
    // The window system types no character for the tab key (its text input carries none), where
    // the GUI looks for one to move the keyboard focus: a pressed tab also types its character.
    if (down && !system && virtualKey == VK_TAB)
        messages.push_back(Message(event.windowID, WM_CHAR, '\t', static_cast<WindowLParam>(lParam)));
}

void TranslateButtonEvent(const SDL_MouseButtonEvent& event, const EventInputSnapshot& input,
                          std::vector<TranslatedMessage>& messages)
{
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // Tests for exactly 2, so a third quick press is an ordinary button-down again. Releases have
    // no double-click form.
    const bool twice = down && event.clicks == 2;
    uint32_t message = 0;
    uint32_t xButton = 0;
    switch (event.button)
    {
    case SDL_BUTTON_LEFT:
        message = down ? (twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
        break;
    case SDL_BUTTON_RIGHT:
        message = down ? (twice ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
        break;
    case SDL_BUTTON_MIDDLE:
        message = down ? (twice ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
        break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
        message = down ? (twice ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN) : WM_XBUTTONUP;
        // Both side buttons share the same messages, so the high word of wParam is what tells them
        // apart. For the other buttons it stays 0.
        xButton = event.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
        break;
    default:
        // A button beyond these five has no message, so the event is dropped before any flags are
        // built.
        return;
    }
    // The flags tell the buttons held after this event: its own button is held after a press
    // and not after a release, whatever the snapshot says.
    uint32_t buttons = input.mouseButtons;
    if (down)
        buttons |= SDL_BUTTON(event.button);
    else
        buttons &= ~SDL_BUTTON(event.button);
    const uint32_t flags = MouseKeyFlags(buttons, input.keyModifiers);
    // Pressing X2 with nothing else held gives flags 0x40 and button 2, so wParam is 0x00020040.
    // The position keeps its sign through 16-bit packing: (-5, 10) becomes 0x000AFFFB, which
    // SignedLowWord and SignedHighWord read back as -5 and 10.
    messages.push_back(Message(event.windowID, message, MakeWordPair(static_cast<int32_t>(flags), static_cast<int32_t>(xButton)),
                               static_cast<WindowLParam>(MakeWordPair(event.x, event.y))));
}

void TranslateWheelEvent(const SDL_MouseWheelEvent& event, const EventInputSnapshot& input,
                         std::vector<TranslatedMessage>& messages)
{
    // A flipped event reports both axes with the opposite sign, so both are turned back here.
    const int sign = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    const uint32_t flags = MouseKeyFlags(input.mouseButtons, input.keyModifiers);
    const WindowLParam position = static_cast<WindowLParam>(MakeWordPair(event.mouseX, event.mouseY));
    // One notch towards the user packs -120 as 0xFF88 in the high word, so it must be read with
    // SignedHighWord. The signed 16-bit field holds up to 273 notches (32760). An event that
    // scrolls on both axes gives two messages, the vertical one first.
    if (event.y != 0)
        messages.push_back(Message(event.windowID, WM_MOUSEWHEEL,
                                   MakeWordPair(static_cast<int32_t>(flags), sign * event.y * kWheelDelta), position));
    if (event.x != 0)
        messages.push_back(Message(event.windowID, WM_MOUSEHWHEEL,
                                   MakeWordPair(static_cast<int32_t>(flags), sign * event.x * kWheelDelta), position));
}

void TranslateMotionEvent(const SDL_MouseMotionEvent& event, const EventInputSnapshot& input,
                          std::vector<TranslatedMessage>& messages)
{
    // A motion event carries its own button state, so that is used instead of the snapshot's; just
    // the modifiers come from the snapshot.
    const uint32_t flags = MouseKeyFlags(event.state, input.keyModifiers);
    messages.push_back(Message(event.windowID, WM_MOUSEMOVE, flags, static_cast<WindowLParam>(MakeWordPair(event.x, event.y))));
    // The relative motion travels in full 32-bit halves, unlike the 16-bit position above. A
    // motion of (3, -2) has 0x00000003 in the low half and 0xFFFFFFFE in the high half.
    if (event.xrel != 0 || event.yrel != 0)
        messages.push_back(Message(event.windowID, WM_INPUT, 0, MakeRelativeMotionParam(event.xrel, event.yrel)));
}

void TranslateTextEditing(const SDL_TextEditingEvent& event, EventTranslationState& state,
                          std::vector<TranslatedMessage>& messages)
{
    // Empty text closes an open composition. If it follows a commit, TranslateTextInput has
    // already cleared the flag, so no second WM_IME_ENDCOMPOSITION is sent.
    if (event.text[0] == '\0')
    {
        if (state.composing)
            messages.push_back(Message(event.windowID, WM_IME_ENDCOMPOSITION, 0, 0));
        state.composing = false;
        return;
    }
    // Sent for the first non-empty edit; later edits of the same composition send just
    // WM_IME_COMPOSITION with the whole current string.
    if (!state.composing)
        messages.push_back(Message(event.windowID, WM_IME_STARTCOMPOSITION, 0, 0));
    state.composing = true;
    TranslatedMessage composition = Message(event.windowID, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    composition.text = ToUTF16(event.text);
    messages.push_back(composition);
}

void TranslateTextInput(const SDL_TextInputEvent& event, EventTranslationState& state,
                        std::vector<TranslatedMessage>& messages)
{
    const std::u16string units = ToUTF16(event.text);
    if (state.composing)
    {
        // The committed string goes out whole in one message, before the end message, and no
        // WM_CHAR is made for it.
        TranslatedMessage result = Message(event.windowID, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        result.text = units;
        messages.push_back(result);
        messages.push_back(Message(event.windowID, WM_IME_ENDCOMPOSITION, 0, 0));
        state.composing = false;
        return;
    }
    // A character outside the 16-bit range arrives as two messages: U+1F600 gives 0xD83D, then
    // 0xDE00. The receiver has to join the pair.
    for (char16_t unit : units)
        messages.push_back(Message(event.windowID, WM_CHAR, static_cast<WindowWParam>(unit), 1));
}
} // namespace

// Tries the layout's symbol first, then the key's position. On a French layout the key in the US Q
// position types a, so it gives 'A'. A key whose symbol is neither a Latin letter nor a digit, as
// on a Cyrillic layout, falls through to its scancode.
uint32_t VirtualKeyFromSDLKey(const SDL_Keysym& key, bool& extended)
{
    // Cleared first because the early returns below leave it alone; a table row is the one place
    // that can set it.
    extended = false;
    // Letters and digits by what the layout types, as the system's virtual keys are.
    if (key.sym >= SDLK_a && key.sym <= SDLK_z)
        return static_cast<uint32_t>('A' + (key.sym - SDLK_a));
    if (key.sym >= SDLK_0 && key.sym <= SDLK_9)
        return static_cast<uint32_t>(key.sym);
    const SDL_Scancode scancode = key.scancode;
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<uint32_t>('A' + (scancode - SDL_SCANCODE_A));
    // SDL numbers the digit scancodes 1 to 9 and then 0, so 0 needs its own test. The keypad
    // digits below follow the same order.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<uint32_t>('1' + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0)
        return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + static_cast<uint32_t>(scancode - SDL_SCANCODE_F1);
    // F13 to F24 are a separate scancode run, not adjacent to F12, but their virtual keys carry
    // straight on: F13 is 0x70 + 12 = 0x7C and F24 is 0x70 + 12 + 11 = 0x87, which is VK_F24.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return VK_F1 + 12 + static_cast<uint32_t>(scancode - SDL_SCANCODE_F13);
    // Keypad digits give VK_NUMPAD values whatever the Num Lock state, which isn't looked at here.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1 + static_cast<uint32_t>(scancode - SDL_SCANCODE_KP_1);
    if (scancode == SDL_SCANCODE_KP_0)
        return VK_NUMPAD0;
    // Reached after the letter test, so a letter typed from a punctuation position never gets
    // here: M on a French layout sits at the semicolon position and gives 'M', not VK_OEM_1.
    for (const ScancodeKey& entry : kScancodeKeys)
    {
        if (entry.scancode == scancode)
        {
            extended = entry.extended;
            return entry.virtualKey;
        }
    }
    return 0;
}

// Appends without clearing, so a caller can gather the messages of several events in one vector.
// An event that maps to nothing leaves the vector as it was.
void TranslateSDLEvent(const SDL_Event& event, const EventInputSnapshot& input, EventTranslationState& state,
                       std::vector<TranslatedMessage>& messages)
{
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window, input, messages);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKeyEvent(event.key, messages);
        break;
    case SDL_TEXTINPUT:
        TranslateTextInput(event.text, state, messages);
        break;
    case SDL_TEXTEDITING:
        TranslateTextEditing(event.edit, state, messages);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        TranslateButtonEvent(event.button, input, messages);
        break;
    case SDL_MOUSEWHEEL:
        TranslateWheelEvent(event.wheel, input, messages);
        break;
    case SDL_MOUSEMOTION:
        TranslateMotionEvent(event.motion, input, messages);
        break;
    default:
        break;
    }
}
