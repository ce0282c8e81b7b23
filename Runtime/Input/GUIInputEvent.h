#pragma once

// One event of the immediate-mode GUI: a mouse press, release, move or drag, a key press or
// release with its character, or a wheel scroll, made from one window message.
//
// Main thread only (the previous mouse position is process-wide).

#include <cstdint>

#include "PlatformDependent/NativeWindow/WindowMessages.h"

class NativeWindow;

struct GUIInputEvent
{
    enum Type : int32_t
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kScrollWheel = 6,
        kRepaint = 7,
        kIgnore = 11,
    };
    enum Modifiers : int32_t
    {
        kShift = 0x01,
        kControl = 0x02,
        kAlt = 0x04,
        kCommand = 0x08,
        kCapsLock = 0x20,
        kFunctionKey = 0x40,
    };

    GUIInputEvent() = default;
    // Copies give the target a private copy of the command name.
    GUIInputEvent(const GUIInputEvent& other);
    GUIInputEvent& operator=(const GUIInputEvent& other);
    ~GUIInputEvent();

    // Every field, the command name copied (the one held before is freed).
    void CopyFrom(const GUIInputEvent& other) { *this = other; }
    // A private copy of the name; null for none.
    void SetCommandName(const char* name);

    // The event the message makes; type kIgnore for a message that is not input. Mouse events
    // measure their delta from the previous mouse event, (0, 0) before the first.
    static GUIInputEvent FromWindowMessage(uint32_t message, WindowWParam wParam, WindowLParam lParam);

    int32_t type = kIgnore;
    // Window pixels, y from the top.
    float mousePosition[2] = {0.0f, 0.0f};
    // Mouse motion, or the wheel's scroll (3 a notch).
    float delta[2] = {0.0f, 0.0f};
    // 0 left, 1 right, 2 middle; a drag sums right (1) and middle (2).
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    // The UTF-16 unit typed, 0 when none.
    uint16_t character = 0;
    // The engine key code, 0 when none.
    uint16_t keyCode = 0;
    // Null in events made from messages. Owned (malloc'd), zero-terminated: the managed Event,
    // which holds this record inline, reads it in place as a C string.
    char* commandName = nullptr;
};
// The managed Event holds the record inline in this layout (native byte order).
static_assert(sizeof(GUIInputEvent) == 48, "type .. key code in 40 bytes, then the command name's pointer");

// The screen height the GUI's y is measured against (the screen manager's current height).
typedef int32_t (*GUIScreenHeightSource)();
// Null: 0.
void SetGUIScreenHeightSource(GUIScreenHeightSource source);

// Makes the event of the message and queues it on the GUI's dispatcher.
void QueueGUIInputEventFromMessage(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam);

// Start-up state: the previous mouse position back to (0, 0).
void ResetGUIInputEventState();
