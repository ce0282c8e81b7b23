/*
 * Turns window messages into GUI event records and passes them to the GUI's dispatcher.
 * FromWindowMessage first picks the type from the message, then fills in modifiers, position,
 * delta, key code and character, and may still turn the event into kIgnore late on. Mouse deltas
 * depend on a previous position shared by the process, so messages must be converted in the order
 * they arrive. Each record owns its command name, which is why copying and destruction are written
 * by hand.
 */
#include "Runtime/Input/GUIInputEvent.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/VirtualKeyCodes.h"

namespace
{
GUIScreenHeightSource s_ScreenHeightSource = nullptr;
float s_PreviousMouse[2] = {0.0f, 0.0f};

// Without the platform hook the key counts as up, so events simply carry no modifiers.
bool IsHeld(uint32_t virtualKey)
{
    const InputPlatformSource& source = GetInputPlatformSource();
    return source.isVirtualKeyDown != nullptr && source.isVirtualKeyDown(virtualKey);
}

int32_t ReadModifiers()
{
    int32_t modifiers = 0;
    if (IsHeld(VK_SHIFT))
        modifiers |= GUIInputEvent::kShift;
    if (IsHeld(VK_CONTROL))
        modifiers |= GUIInputEvent::kControl;
    if (IsHeld(VK_MENU))
        modifiers |= GUIInputEvent::kAlt;
    if (IsHeld(VK_LWIN) || IsHeld(VK_RWIN))
        modifiers |= GUIInputEvent::kCommand;
    if (IsHeld(VK_CAPITAL))
        modifiers |= GUIInputEvent::kCapsLock;
    return modifiers;
}

// The wheel amount is the signed high word of wParam. A high word of 0xFF88 must pass through
// int16_t to become -120; widened directly it would read as 65416, a large scroll the other way.
float WheelNotches(WindowWParam wParam)
{
    int16_t amount = static_cast<int16_t>(static_cast<uint16_t>((wParam >> 16) & 0xFFFF));
    return static_cast<float>(amount) / kWheelDelta * 3.0f;
}
} // namespace

// The member initialisers run before the body, so commandName is null when the assignment frees
// the old name.
GUIInputEvent::GUIInputEvent(const GUIInputEvent& other)
{
    *this = other;
}

GUIInputEvent& GUIInputEvent::operator=(const GUIInputEvent& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    mousePosition[0] = other.mousePosition[0];
    mousePosition[1] = other.mousePosition[1];
    delta[0] = other.delta[0];
    delta[1] = other.delta[1];
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    // Copying the pointer itself would leave two records freeing the same block in their
    // destructors.
    SetCommandName(other.commandName);
    return *this;
}

GUIInputEvent::~GUIInputEvent()
{
    std::free(commandName);
}

void GUIInputEvent::SetCommandName(const char* name)
{
    // Copied before the old one is freed: the name may be this record's own.
    char* copy = nullptr;
    if (name != nullptr)
    {
        const size_t length = std::strlen(name);
        copy = static_cast<char*>(std::malloc(length + 1));
        // If the allocation fails the record ends up with no name; the old one is freed either
        // way.
        if (copy != nullptr)
            std::memcpy(copy, name, length + 1);
    }
    std::free(commandName);
    commandName = copy;
}

GUIInputEvent GUIInputEvent::FromWindowMessage(uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    GUIInputEvent event;
    bool mouse = false;
    bool wheel = false;
    bool keyPart = false;
    bool characterPart = false;
    const bool released = (static_cast<uint64_t>(lParam) & kKeyTransitionBit) != 0;
    switch (message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        event.type = kKeyDown;
        keyPart = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        event.type = kKeyUp;
        keyPart = true;
        break;
    case WM_CHAR:
        event.type = released ? kIgnore : kKeyDown;
        characterPart = !released;
        break;
    case WM_MOUSEMOVE:
        mouse = true;
        // A move with the left, right or middle button down is a drag. The left button adds
        // nothing to the button value, so left with right gives 1, and right with middle gives 1 +
        // 2 = 3.
        event.type = (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0 ? kMouseDrag : kMouseMove;
        if ((wParam & MK_RBUTTON) != 0)
            event.button = 1;
        if ((wParam & MK_MBUTTON) != 0)
            event.button += 2;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    {
        // Each button has three consecutive messages: down, up, double-click.
        const uint32_t index = message - WM_LBUTTONDOWN;
        mouse = true;
        // WM_RBUTTONUP, for example, is 4 past WM_LBUTTONDOWN: 4 / 3 = 1 is the right button and 4
        // % 3 = 1 a release. A double-click has remainder 2 and becomes a press with a click count
        // of 2.
        event.button = static_cast<int32_t>(index / 3);
        event.type = index % 3 == 1 ? kMouseUp : kMouseDown;
        event.clickCount = index % 3 == 2 ? 2 : 1;
        break;
    }
    case WM_MOUSEWHEEL:
        mouse = wheel = true;
        event.type = kScrollWheel;
        // Turning towards the user scrolls down the page: positive y.
        event.delta[1] = -WheelNotches(wParam);
        break;
    case WM_MOUSEHWHEEL:
        mouse = wheel = true;
        event.type = kScrollWheel;
        event.delta[0] = WheelNotches(wParam);
        break;
    default:
        event.type = kIgnore;
        break;
    }

    if (event.type != kIgnore)
        event.modifiers = ReadModifiers();

    if (mouse)
    {
        // Where the message happened, in client pixels from the top: the input manager reads the
        // cursor once a frame, and a drag and release within one frame would otherwise carry the
        // pointer's place of the frame before. The GUI's y is one more than the client row, as it
        // is for the manager's position (the screen's height less its y from the bottom row).
        event.mousePosition[0] = static_cast<float>(SignedLowWord(static_cast<uintptr_t>(lParam)));
        event.mousePosition[1] = static_cast<float>(SignedHighWord(static_cast<uintptr_t>(lParam)) + 1);
    }
    else if (InputManager* input = GetInputManager())
    {
        // Key events take the manager's position, which counts y up from the bottom row. In a
        // screen 600 high the top row is 599 there, and 600 - 599 = 1 matches the row plus one
        // used for mouse messages.
        const Vector3f position = input->GetMousePosition();
        const int32_t height = s_ScreenHeightSource != nullptr ? s_ScreenHeightSource() : 0;
        event.mousePosition[0] = position.x;
        event.mousePosition[1] = static_cast<float>(height) - position.y;
    }

    if (mouse)
    {
        event.pressure = 1.0f;
        // A wheel event keeps the scroll already in delta, yet its position still becomes the
        // starting point for the next mouse event's delta.
        if (!wheel)
        {
            event.delta[0] = event.mousePosition[0] - s_PreviousMouse[0];
            event.delta[1] = event.mousePosition[1] - s_PreviousMouse[1];
        }
        s_PreviousMouse[0] = event.mousePosition[0];
        s_PreviousMouse[1] = event.mousePosition[1];
        // A move or drag that went nowhere is dropped. Presses and releases are kept even with a
        // zero delta.
        if ((event.type == kMouseMove || event.type == kMouseDrag) && event.delta[0] == 0.0f &&
            event.delta[1] == 0.0f)
            event.type = kIgnore;
    }
    else
    {
        event.pressure = 0.0f;
        event.button = 0;
        event.delta[0] = event.delta[1] = 0.0f;
        event.clickCount = 0;
    }

    if (keyPart)
    {
        // Control and Alt messages carry the side-neutral key, and the extended bit marks the
        // right-hand one. The side must be settled before the key code lookup and the range test
        // below. Shift is looked up as it came.
        uint32_t virtualKey = static_cast<uint32_t>(wParam);
        const bool extended = (static_cast<uint64_t>(lParam) & kKeyExtendedBit) != 0;
        if (virtualKey == VK_CONTROL)
            virtualKey = extended ? VK_RCONTROL : VK_LCONTROL;
        else if (virtualKey == VK_MENU)
            virtualKey = extended ? VK_RMENU : VK_LMENU;
        event.keyCode = static_cast<uint16_t>(VirtualKeyToKeyCode(virtualKey));
        if (event.keyCode == 0)
            event.type = kIgnore;
        // Covers Page Up to Help, which includes the arrows, Insert and Delete, and each code from
        // F1 upwards. The sided Control and Alt codes lie above F1, so they get the flag too.
        if (virtualKey >= VK_F1 || (virtualKey >= VK_PRIOR && virtualKey <= VK_HELP))
            event.modifiers |= kFunctionKey;
    }
    if (characterPart)
    {
        // Control characters other than tab, line feed and carriage return are not text. Ctrl+C,
        // for instance, arrives here as 3 and is ignored; its key press comes as a separate
        // WM_KEYDOWN.
        event.character = static_cast<uint16_t>(wParam & 0xFFFF);
        if (event.character == 127 ||
            (event.character < 32 && event.character != 9 && event.character != 10 && event.character != 13))
            event.type = kIgnore;
    }
    if (event.keyCode == 8)
        event.modifiers |= kFunctionKey;
    // Runs after the filter above, which lets 13 through, so that the GUI sees a line feed for
    // either line-ending character.
    if (event.character == 13)
        event.character = 10;
    return event;
}

void SetGUIScreenHeightSource(GUIScreenHeightSource source)
{
    s_ScreenHeightSource = source;
}

void QueueGUIInputEventFromMessage(NativeWindow*, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    // Ignored events are handed over as well; the dispatcher drops them before they can replace
    // its last event.
    const GUIInputEvent event = GUIInputEvent::FromWindowMessage(message, wParam, lParam);
    GetGUIEventDispatcher().QueueEvent(event);
}

// The next mouse event then measures from the origin: one at client (10, 20) gets a delta of (10,
// 21). The screen height source stays set.
void ResetGUIInputEventState()
{
    s_PreviousMouse[0] = s_PreviousMouse[1] = 0.0f;
}
