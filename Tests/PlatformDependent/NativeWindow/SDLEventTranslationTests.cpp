// The table that turns the window system's events into window messages, driven with synthesized
// events: what each kind of event becomes, in which order, and what is dropped.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/NativeWindow/SDLEventTranslation.h"

namespace
{
// Put into every synthesized event and expected back in each translated message; the capture cases
// compare it with the snapshot's window, where kWindow + 1 stands for a different one.
const uint32_t kWindow = 7;

// Holds no window ID, because the loop checks that against kWindow for every message.
struct Expected
{
    uint32_t message;
    WindowWParam wParam;
    WindowLParam lParam;
};

SDL_Event WindowEvent(SDL_WindowEventID id)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = kWindow;
    event.window.event = id;
    return event;
}

// Position and symbol are separate so that a row can let them disagree: SDL_SCANCODE_Q with SDLK_a
// is the key that types "a" on another layout, and it has to come out as 'A'. The modifiers travel
// in the event itself, not in the snapshot, which is why the alt rows can use an empty one.
SDL_Event KeyEvent(bool down, SDL_Scancode scancode, SDL_Keycode sym, uint16_t modifiers, bool repeat = false)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = kWindow;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = modifiers;
    return event;
}

// The click count decides between a press and a double-click: 2 gives the double-click message,
// while 1 and 3 give an ordinary press.
SDL_Event ButtonEvent(bool down, uint8_t button, uint8_t clicks, int x, int y)
{
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = kWindow;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event WheelEvent(int x, int y, bool flipped)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = kWindow;
    event.wheel.x = x;
    event.wheel.y = y;
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    // The wheel messages take their position from these fields, so each wheel row expects
    // Point(10, 20).
    event.wheel.mouseX = 10;
    event.wheel.mouseY = 20;
    return event;
}

// The held buttons come from the event's own state rather than from the snapshot. A relative part
// other than zero adds a WM_INPUT after the WM_MOUSEMOVE; with both parts zero there is only the
// move.
SDL_Event MotionEvent(int x, int y, int xrel, int yrel, uint32_t buttons)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = kWindow;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    event.motion.state = buttons;
    return event;
}

SDL_Event TextEvent(SDL_EventType type, const char* text)
{
    SDL_Event event = {};
    event.type = type;
    // SDL keeps typed and composed text in different members of the event union, so the type
    // decides which one is filled.
    if (type == SDL_TEXTINPUT)
    {
        event.text.windowID = kWindow;
        // Copies at most one byte less than the array holds. The event was zeroed, so the last
        // byte stays a terminator even for a text that is too long.
        strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    }
    else
    {
        event.edit.windowID = kWindow;
        strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
    }
    return event;
}

WindowLParam KeyParam(uint32_t bits)
{
    // The low bits carry the repeat count, which is 1 in every message expected here, held keys
    // included; the flag bits are added above it. KeyParam(0) is therefore 1, the same lParam that
    // the text rows write out for WM_CHAR.
    return static_cast<WindowLParam>(1u | bits);
}

WindowLParam Point(int x, int y)
{
    // x goes into the low word and y into the high word: Point(5, 6) is 6 * 65536 + 5 = 393221.
    return static_cast<WindowLParam>(MakeWordPair(x, y));
}

TEST(SDLEventTranslationTest, EachEventBecomesTheMessagesOfTheTable)
{
    // One row pairs an event with the input state passed beside it and the messages that must come
    // out, in order. An empty list means that the event is dropped.
    struct Case
    {
        const char* description;
        SDL_Event event;
        EventInputSnapshot input;
        // The count need not match the event's: the text row has seven bytes for three characters
        // but gives four messages, because U+1F600 lies beyond 16 bits and becomes the pair
        // 0xD83D, 0xDE00.
        std::vector<Expected> messages;
    };
    EventInputSnapshot none;
    // Button events carry no keyboard state, so shift has to come from here. The left button is
    // marked as held to show that the event outranks the snapshot: a release drops MK_LBUTTON
    // although the snapshot still has it, and a press adds it although the empty snapshot lacks
    // it.
    EventInputSnapshot leftHeldWithShift;
    leftHeldWithShift.mouseButtons = SDL_BUTTON_LMASK;
    leftHeldWithShift.keyModifiers = KMOD_LSHIFT;
    EventInputSnapshot control;
    control.keyModifiers = KMOD_LCTRL;
    EventInputSnapshot capturedHere;
    // Only a capture held by the window losing focus adds WM_CAPTURECHANGED, and it goes ahead of
    // the focus messages. With the capture elsewhere, or on gaining focus, nothing is added.
    capturedHere.captureWindowID = kWindow;
    EventInputSnapshot capturedElsewhere;
    capturedElsewhere.captureWindowID = kWindow + 1;

    // Alt without control makes a key a system key: alt+return gives WM_SYSKEYDOWN with the
    // context bit. With control added, 'A' stays a WM_KEYDOWN but keeps that bit. Each release
    // carries both the previous-state and the transition bit. One wheel notch is 120 in the high
    // word, multiplied by the count and negated when flipped: y = -2 gives -240, and y = 1 flipped
    // gives -120.
    const Case cases[] = {
        {"focus gained", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), none,
         {{WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}}},
        {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), none,
         {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_KILLFOCUS, 0, 0}}},
        {"focus lost by the window holding the capture: the capture goes first",
         WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), capturedHere,
         {{WM_CAPTURECHANGED, 0, 0}, {WM_ACTIVATE, WA_INACTIVE, 0}, {WM_KILLFOCUS, 0, 0}}},
        {"focus lost while another window holds the capture", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
         capturedElsewhere, {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_KILLFOCUS, 0, 0}}},
        {"focus gained with the capture: nothing changes hands", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
         capturedHere, {{WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}}},
        {"exposed", WindowEvent(SDL_WINDOWEVENT_EXPOSED), none, {{WM_PAINT, 0, 0}}},
        {"close", WindowEvent(SDL_WINDOWEVENT_CLOSE), none, {{WM_CLOSE, 0, 0}}},
        {"moved: not in the table", WindowEvent(SDL_WINDOWEVENT_MOVED), none, {}},

        {"a letter", KeyEvent(true, SDL_SCANCODE_A, SDLK_a, 0), none, {{WM_KEYDOWN, 'A', KeyParam(0)}}},
        {"a letter of another layout goes by what it types", KeyEvent(true, SDL_SCANCODE_Q, SDLK_a, 0), none,
         {{WM_KEYDOWN, 'A', KeyParam(0)}}},
        {"released", KeyEvent(false, SDL_SCANCODE_A, SDLK_a, 0), none,
         {{WM_KEYUP, 'A', KeyParam(kKeyPreviousStateBit | kKeyTransitionBit)}}},
        {"held down: repeat bit", KeyEvent(true, SDL_SCANCODE_A, SDLK_a, 0, true), none,
         {{WM_KEYDOWN, 'A', KeyParam(kKeyPreviousStateBit)}}},
        {"right control: extended", KeyEvent(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), none,
         {{WM_KEYDOWN, VK_CONTROL, KeyParam(kKeyExtendedBit)}}},
        {"left control", KeyEvent(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL), none,
         {{WM_KEYDOWN, VK_CONTROL, KeyParam(0)}}},
        {"keypad enter: extended return", KeyEvent(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0), none,
         {{WM_KEYDOWN, VK_RETURN, KeyParam(kKeyExtendedBit)}}},
        {"tab: the key and its character", KeyEvent(true, SDL_SCANCODE_TAB, SDLK_TAB, 0), none,
         {{WM_KEYDOWN, VK_TAB, KeyParam(0)}, {WM_CHAR, '\t', KeyParam(0)}}},
        {"tab released: the key alone", KeyEvent(false, SDL_SCANCODE_TAB, SDLK_TAB, 0), none,
         {{WM_KEYUP, VK_TAB, KeyParam(kKeyPreviousStateBit | kKeyTransitionBit)}}},
        {"an arrow: extended", KeyEvent(true, SDL_SCANCODE_LEFT, SDLK_LEFT, 0), none,
         {{WM_KEYDOWN, VK_LEFT, KeyParam(kKeyExtendedBit)}}},
        {"right shift is shift", KeyEvent(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT), none,
         {{WM_KEYDOWN, VK_SHIFT, KeyParam(0)}}},
        {"alt itself: a system key", KeyEvent(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), none,
         {{WM_SYSKEYDOWN, VK_MENU, KeyParam(kKeyContextBit)}}},
        {"alt released: a system key", KeyEvent(false, SDL_SCANCODE_RALT, SDLK_RALT, 0), none,
         {{WM_SYSKEYUP, VK_MENU, KeyParam(kKeyExtendedBit | kKeyPreviousStateBit | kKeyTransitionBit)}}},
        {"alt+return", KeyEvent(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), none,
         {{WM_SYSKEYDOWN, VK_RETURN, KeyParam(kKeyContextBit)}}},
        {"alt+return held down", KeyEvent(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true), none,
         {{WM_SYSKEYDOWN, VK_RETURN, KeyParam(kKeyContextBit | kKeyPreviousStateBit)}}},
        {"control+alt+key: an ordinary key", KeyEvent(true, SDL_SCANCODE_A, SDLK_a, KMOD_LALT | KMOD_LCTRL), none,
         {{WM_KEYDOWN, 'A', KeyParam(kKeyContextBit)}}},
        {"f5", KeyEvent(true, SDL_SCANCODE_F5, SDLK_F5, 0), none, {{WM_KEYDOWN, VK_F1 + 4, KeyParam(0)}}},
        {"keypad 7", KeyEvent(true, SDL_SCANCODE_KP_7, SDLK_KP_7, 0), none,
         {{WM_KEYDOWN, VK_NUMPAD0 + 7, KeyParam(0)}}},
        {"backquote", KeyEvent(true, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0), none, {{WM_KEYDOWN, VK_OEM_3, KeyParam(0)}}},
        {"a key the table lacks", KeyEvent(true, SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, 0), none, {}},

        {"text: one character per UTF-16 unit", TextEvent(SDL_TEXTINPUT, "a\xc3\xa9\xf0\x9f\x98\x80"), none,
         {{WM_CHAR, 'a', 1}, {WM_CHAR, 0xE9, 1}, {WM_CHAR, 0xD83D, 1}, {WM_CHAR, 0xDE00, 1}}},

        {"left press", ButtonEvent(true, SDL_BUTTON_LEFT, 1, 5, 6), none,
         {{WM_LBUTTONDOWN, MK_LBUTTON, Point(5, 6)}}},
        {"left press with shift", ButtonEvent(true, SDL_BUTTON_LEFT, 1, 5, 6), leftHeldWithShift,
         {{WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, Point(5, 6)}}},
        {"left release: its button no longer held", ButtonEvent(false, SDL_BUTTON_LEFT, 1, 5, 6), leftHeldWithShift,
         {{WM_LBUTTONUP, MK_SHIFT, Point(5, 6)}}},
        {"second click: double-click", ButtonEvent(true, SDL_BUTTON_LEFT, 2, 5, 6), none,
         {{WM_LBUTTONDBLCLK, MK_LBUTTON, Point(5, 6)}}},
        {"right press", ButtonEvent(true, SDL_BUTTON_RIGHT, 1, 1, 2), none, {{WM_RBUTTONDOWN, MK_RBUTTON, Point(1, 2)}}},
        {"middle double-click", ButtonEvent(true, SDL_BUTTON_MIDDLE, 2, 1, 2), none,
         {{WM_MBUTTONDBLCLK, MK_MBUTTON, Point(1, 2)}}},
        {"second side button: its number in the high word", ButtonEvent(true, SDL_BUTTON_X2, 1, 1, 2), none,
         {{WM_XBUTTONDOWN, MakeWordPair(MK_XBUTTON2, XBUTTON2), Point(1, 2)}}},
        {"third click is a press", ButtonEvent(true, SDL_BUTTON_LEFT, 3, 0, 0), none,
         {{WM_LBUTTONDOWN, MK_LBUTTON, Point(0, 0)}}},

        {"a notch away", WheelEvent(0, 1, false), none, {{WM_MOUSEWHEEL, MakeWordPair(0, 120), Point(10, 20)}}},
        {"two notches towards, with control", WheelEvent(0, -2, false), control,
         {{WM_MOUSEWHEEL, MakeWordPair(MK_CONTROL, -240), Point(10, 20)}}},
        {"flipped", WheelEvent(0, 1, true), none, {{WM_MOUSEWHEEL, MakeWordPair(0, -120), Point(10, 20)}}},
        {"tilted right", WheelEvent(1, 0, false), none, {{WM_MOUSEHWHEEL, MakeWordPair(0, 120), Point(10, 20)}}},

        {"motion with left and middle held", MotionEvent(30, 40, 0, 0, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK), none,
         {{WM_MOUSEMOVE, MK_LBUTTON | MK_MBUTTON, Point(30, 40)}}},
        {"relative motion", MotionEvent(30, 40, -3, 4, 0), none,
         {{WM_MOUSEMOVE, 0, Point(30, 40)}, {WM_INPUT, 0, MakeRelativeMotionParam(-3, 4)}}},

        {"quit: not a window's", SDL_Event{SDL_QUIT}, none, {}},
    };
    for (const Case& c : cases)
    {
        // A fresh state for each row, so that nothing remembered from one event changes how the
        // next row is translated.
        EventTranslationState state;
        std::vector<TranslatedMessage> messages;
        TranslateSDLEvent(c.event, c.input, state, messages);
        // Fatal on purpose of the indexing below: with unequal sizes the loop could read past the
        // expected list. The rows after a wrong count are then not checked.
        ASSERT_EQ(c.messages.size(), messages.size()) << c.description;
        for (size_t index = 0; index < messages.size(); ++index)
        {
            EXPECT_EQ(kWindow, messages[index].windowID) << c.description;
            EXPECT_EQ(c.messages[index].message, messages[index].message) << c.description << " #" << index;
            EXPECT_EQ(c.messages[index].wParam, messages[index].wParam) << c.description << " #" << index;
            EXPECT_EQ(c.messages[index].lParam, messages[index].lParam) << c.description << " #" << index;
        }
    }
}

// All calls share one state, whose composing flag decides what SDL_TEXTINPUT means: during a
// composition it is the commit, outside one it is plain characters.
TEST(SDLEventTranslationTest, AComposedTextIsCommittedThroughTheInputMethodMessages)
{
    EventTranslationState state;
    std::vector<TranslatedMessage> messages;
    const EventInputSnapshot none;
    // "nihon" composed into two characters, then committed.
    TranslateSDLEvent(TextEvent(SDL_TEXTEDITING, "ni"), none, state, messages);
    // Each editing event carries the whole composition so far and replaces the last one: the
    // second message holds only U+65E5, not "ni" followed by it. No second start message is sent,
    // since the composition is already running.
    TranslateSDLEvent(TextEvent(SDL_TEXTEDITING, "\xe6\x97\xa5"), none, state, messages);
    // The commit gives two messages, the result string and the end of the composition, and no
    // WM_CHAR, so the two characters do not arrive twice.
    TranslateSDLEvent(TextEvent(SDL_TEXTINPUT, "\xe6\x97\xa5\xe6\x9c\xac"), none, state, messages);
    // Typed afterwards: plain characters again.
    TranslateSDLEvent(TextEvent(SDL_TEXTINPUT, "x"), none, state, messages);

    struct Step
    {
        uint32_t message;
        WindowLParam lParam;
        std::u16string text;
    };
    // Four calls make six messages: two for "ni" (start and text), one for the replacement, two
    // for the commit and one for "x".
    const Step steps[] = {
        {WM_IME_STARTCOMPOSITION, 0, u""},
        {WM_IME_COMPOSITION, GCS_COMPSTR, u"ni"},
        {WM_IME_COMPOSITION, GCS_COMPSTR, u"\u65e5"},
        {WM_IME_COMPOSITION, GCS_RESULTSTR, u"\u65e5\u672c"},
        {WM_IME_ENDCOMPOSITION, 0, u""},
        {WM_CHAR, 1, u""},
    };
    // Fatal, because the loop indexes steps by the size of messages and the check after it reads
    // the last message.
    ASSERT_EQ(sizeof(steps) / sizeof(steps[0]), messages.size());
    for (size_t index = 0; index < messages.size(); ++index)
    {
        EXPECT_EQ(steps[index].message, messages[index].message) << index;
        EXPECT_EQ(steps[index].lParam, messages[index].lParam) << index;
        // Compared inside EXPECT_TRUE, so a failure names the step but does not print the two
        // texts.
        EXPECT_TRUE(steps[index].text == messages[index].text) << index;
    }
    EXPECT_EQ(static_cast<WindowWParam>('x'), messages.back().wParam);
    EXPECT_FALSE(state.composing);

    // A composition emptied without a commit only ends it; an empty one that never began is nothing.
    messages.clear();
    // Only the messages were cleared; the state carries over from the commit and must no longer be
    // composing, or this text would not begin with a start message. The three calls give two, one
    // and no messages.
    TranslateSDLEvent(TextEvent(SDL_TEXTEDITING, "ka"), none, state, messages);
    TranslateSDLEvent(TextEvent(SDL_TEXTEDITING, ""), none, state, messages);
    TranslateSDLEvent(TextEvent(SDL_TEXTEDITING, ""), none, state, messages);
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(static_cast<uint32_t>(WM_IME_STARTCOMPOSITION), messages[0].message);
    EXPECT_EQ(static_cast<uint32_t>(WM_IME_COMPOSITION), messages[1].message);
    EXPECT_EQ(static_cast<uint32_t>(WM_IME_ENDCOMPOSITION), messages[2].message);
}
} // namespace
