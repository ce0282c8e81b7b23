#pragma once

// The one table that turns the window system's events into the window messages the player's
// window procedures handle (WindowMessages.h):
//   focus gained / lost       WM_ACTIVATE (WA_ACTIVE / WA_INACTIVE), then WM_SETFOCUS / WM_KILLFOCUS;
//                             a window that held the mouse capture loses it with the focus, so
//                             WM_CAPTURECHANGED comes first
//   exposed                   WM_PAINT
//   close                     WM_CLOSE
//   key down / up             WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held
//                             without Control, and for Alt itself)
//   text                      one WM_CHAR per UTF-16 unit
//   text being composed       WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION (GCS_COMPSTR); the
//                             committed text WM_IME_COMPOSITION (GCS_RESULTSTR) and
//                             WM_IME_ENDCOMPOSITION; an emptied composition WM_IME_ENDCOMPOSITION
//   button down / up          WM_?BUTTONDOWN / WM_?BUTTONUP; a second click WM_?BUTTONDBLCLK
//   wheel                     WM_MOUSEWHEEL / WM_MOUSEHWHEEL, kWheelDelta a notch
//   motion                    WM_MOUSEMOVE with the MK_ bits; with relative motion also WM_INPUT
// Every other event maps to nothing and is dropped.
//
// A pure function of the event, a snapshot of the input state the event does not carry, and the
// composition state it updates; the layer's message queue (NativeMessageQueue.h) feeds it.

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformDependent/NativeWindow/WindowMessages.h"

struct TranslatedMessage
{
    // The window system's id of the window the message is for.
    uint32_t windowID = 0;
    uint32_t message = WM_NULL;
    WindowWParam wParam = 0;
    WindowLParam lParam = 0;
    // WM_IME_COMPOSITION: the composition (GCS_COMPSTR) or result (GCS_RESULTSTR) string.
    std::u16string text;
};

// What the events leave out: the modifier keys (SDL_Keymod bits) and the buttons held (SDL_BUTTON
// masks) when the event is taken, and the window that holds the mouse capture (0 none).
struct EventInputSnapshot
{
    uint16_t keyModifiers = 0;
    uint32_t mouseButtons = 0;
    uint32_t captureWindowID = 0;
};

struct EventTranslationState
{
    // An input-method composition is open: committed text ends it instead of being typed.
    bool composing = false;
};

// Appends the event's messages, in the order a window receives them.
void TranslateSDLEvent(const SDL_Event& event, const EventInputSnapshot& input, EventTranslationState& state,
                       std::vector<TranslatedMessage>& messages);

// The virtual key of a key (0 when the table has none) and whether it is an extended key.
uint32_t VirtualKeyFromSDLKey(const SDL_Keysym& key, bool& extended);
