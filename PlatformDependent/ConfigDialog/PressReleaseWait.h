#pragma once

// The wait, before a binding capture starts, for the press that asked for it to come up: a
// double-click's button, or the Space or Return key that started the rebinding from the keyboard.
// Otherwise the capture would take that press itself (its release, or the key's auto-repeat) as
// the answer. A mouse press is up when no button is held; a key press when its key-up arrives.
//
// The wait is bounded, and a mouse press's also ends when the pointer leaves the display: a
// release the dialog never hears (taken by another client's grab, or made on another screen)
// cannot hang the dialog. After the bound the capture starts with the press still down, which is
// harmless: only a press that begins during the capture answers it.
//
// Main thread only.

#include <cstdint>

#include "PlatformDependent/ConfigDialog/ServerPointer.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"

class PressReleaseWait
{
public:
    // Longer than a deliberate click or key press, short enough that nobody waits for it.
    static constexpr uint32_t kLongestWaitMilliseconds = 1000;

    // `virtualKey` the key pressed, 0 for a mouse press; `startMilliseconds` on a steady clock
    // that may wrap (SDL's ticks).
    PressReleaseWait(uint32_t virtualKey, uint32_t startMilliseconds)
        : m_VirtualKey(virtualKey), m_Start(startMilliseconds)
    {
    }

    // Each message taken from the queue while waiting, whichever window it is for.
    void OnMessage(uint32_t message, WindowWParam wParam);
    // Whether the capture may start: the press is up, or the time is up. `pointer` is the mouse
    // buttons and the pointer's screen as they are now.
    bool IsOver(uint32_t nowMilliseconds, const PointerState& pointer) const;

private:
    uint32_t m_VirtualKey;
    uint32_t m_Start;
    bool m_KeyReleased = false;
};
