// Input events from devices, decoded from arbitrary bytes (FuzzInputEventsInput.h): window-system
// events through the window layer's event table, each message through the game window's input
// handling (the key, text and mouse routing, and the GUI event of the message), SDL's own events
// to the back-end's watchers, and a virtual joystick's axes, hats and buttons read by the chosen
// back-end at each update. Device values are not to be trusted: whatever they are, nothing reads
// or writes past a table, the GUI queue only holds events of its kinds, and every axis the input
// manager gets is a number.
#include <SDL.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Fuzz/FuzzInputEventsInput.h"
#include "PlatformDependent/InputBackends/DirectInputBackend.h"
#include "PlatformDependent/InputBackends/RawInputBackend.h"
#include "PlatformDependent/NativeWindow/SDLEventTranslation.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Input/GUIInputEvent.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/InputMessages.h"
#include "Runtime/Input/VirtualKeyCodes.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

using namespace fuzzinputevents;

namespace
{
// More axes, hats and buttons than the back-ends hand on (8, 4 and 32), so that the indices past
// their tables are tried too, with events SDL could really report.
const int kJoystickAxes = 12;
const int kJoystickButtons = 40;
const int kJoystickHats = 6;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Quiet(LogType, const char*, va_list)
{
}

struct Harness
{
    InputManager* input = nullptr;
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID joystickID = -1;
};

Harness& StartOnce()
{
    static Harness* s_Harness = nullptr;
    if (s_Harness != nullptr)
        return *s_Harness;
    s_Harness = new Harness();
    SetCurrentThreadAsMainThread();
    AddLogListener(Quiet);
    Object::RegisterClassLifecycleCallbacks(ClassID::InputManager, &InputManager::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    s_Harness->input = static_cast<InputManager*>(CreateObjectOfClass(ClassID::InputManager));
    GetGameManagerTable().managers[kInputManagerSlot] = s_Harness->input;
    BuildKeyCodeTable();
    Check(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0);
    const int device =
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, kJoystickAxes, kJoystickButtons, kJoystickHats);
    Check(device >= 0);
    s_Harness->joystick = SDL_JoystickOpen(device);
    Check(s_Harness->joystick != nullptr);
    s_Harness->joystickID = SDL_JoystickInstanceID(s_Harness->joystick);
    return *s_Harness;
}

void Pump()
{
    SDL_JoystickUpdate();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void CopyText(const Record& record, char* text, size_t capacity)
{
    const size_t length = kPayloadBytes < capacity - 1 ? kPayloadBytes : capacity - 1;
    std::memcpy(text, record.payload, length);
    text[length] = '\0';
}

// The window-system event a record stands for; false for the records that are no such event.
bool MakeEvent(const Record& record, SDL_Event& event, EventInputSnapshot& snapshot, const Harness& harness)
{
    PayloadReader reader(record);
    event = SDL_Event();
    switch (record.kind)
    {
    case kWindow:
        event.type = SDL_WINDOWEVENT;
        event.window.event = reader.Read<uint8_t>();
        return true;
    case kKey:
    {
        const bool down = reader.Read<uint8_t>() & 1;
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = reader.Read<uint8_t>();
        // SDL only makes scancodes of its table.
        event.key.keysym.scancode = static_cast<SDL_Scancode>(reader.Read<uint16_t>() % SDL_NUM_SCANCODES);
        event.key.keysym.sym = reader.Read<int32_t>();
        event.key.keysym.mod = reader.Read<uint16_t>();
        return true;
    }
    case kText:
        event.type = SDL_TEXTINPUT;
        CopyText(record, event.text.text, sizeof(event.text.text));
        return true;
    case kEditing:
        event.type = SDL_TEXTEDITING;
        CopyText(record, event.edit.text, sizeof(event.edit.text));
        return true;
    case kButton:
    {
        const bool down = reader.Read<uint8_t>() & 1;
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.button = reader.Read<uint8_t>();
        event.button.clicks = reader.Read<uint8_t>();
        event.button.x = reader.Read<int16_t>();
        event.button.y = reader.Read<int16_t>();
        snapshot.mouseButtons = reader.Read<uint8_t>();
        snapshot.keyModifiers = reader.Read<uint16_t>();
        return true;
    }
    case kWheel:
        event.type = SDL_MOUSEWHEEL;
        event.wheel.x = reader.Read<int16_t>();
        event.wheel.y = reader.Read<int16_t>();
        event.wheel.preciseY = reader.Read<float>();
        event.wheel.direction = (reader.Read<uint8_t>() & 1) != 0 ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        return true;
    case kMotion:
        event.type = SDL_MOUSEMOTION;
        event.motion.x = reader.Read<int16_t>();
        event.motion.y = reader.Read<int16_t>();
        event.motion.xrel = reader.Read<int16_t>();
        event.motion.yrel = reader.Read<int16_t>();
        event.motion.state = reader.Read<uint8_t>();
        snapshot.keyModifiers = reader.Read<uint16_t>();
        return true;
    case kJoystickEvent:
    {
        const uint8_t what = reader.Read<uint8_t>() % 3;
        const int32_t device = reader.Read<int32_t>();
        const SDL_JoystickID which = device == -1 ? harness.joystickID : device;
        const uint8_t index = reader.Read<uint8_t>();
        const int16_t value = reader.Read<int16_t>();
        // SDL reports only the axes, hats and buttons a device has, and its own game-controller
        // layer indexes its tables with them: an event of the virtual joystick stays within its
        // counts. Another device's events carry any index.
        const bool virtualJoystick = which == harness.joystickID;
        if (what == 0)
        {
            event.type = SDL_JOYAXISMOTION;
            event.jaxis.which = which;
            event.jaxis.axis = virtualJoystick ? index % kJoystickAxes : index;
            event.jaxis.value = value;
        }
        else if (what == 1)
        {
            event.type = SDL_JOYHATMOTION;
            event.jhat.which = which;
            event.jhat.hat = virtualJoystick ? index % kJoystickHats : index;
            event.jhat.value = static_cast<uint8_t>(value);
        }
        else
        {
            event.type = (value & 1) != 0 ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
            event.jbutton.which = which;
            event.jbutton.button = virtualJoystick ? index % kJoystickButtons : index;
            event.jbutton.state = (value & 1) != 0 ? SDL_PRESSED : SDL_RELEASED;
        }
        return true;
    }
    default:
        return false;
    }
}

// What the game window does with a message for input: the key, text and mouse routing, then the
// GUI event of the same message.
void HandleMessage(uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    bool handled = false;
    ProcessInputMessage(nullptr, message, wParam, lParam, handled);
    QueueGUIInputEventFromMessage(nullptr, message, wParam, lParam);
}

void SetJoystick(const Record& record, const Harness& harness)
{
    PayloadReader reader(record);
    const uint8_t what = reader.Read<uint8_t>() % 3;
    const uint8_t index = reader.Read<uint8_t>();
    const int16_t value = reader.Read<int16_t>();
    if (what == 0)
        SDL_JoystickSetVirtualAxis(harness.joystick, index % kJoystickAxes, value);
    else if (what == 1)
        SDL_JoystickSetVirtualHat(harness.joystick, index % kJoystickHats, static_cast<uint8_t>(value));
    else
        SDL_JoystickSetVirtualButton(harness.joystick, index % kJoystickButtons,
                                     (value & 1) != 0 ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickUpdate();
}

void CheckWhatArrived(const Harness& harness)
{
    for (const GUIInputEvent& event : GetGUIEventDispatcher().GetQueuedEvents())
    {
        Check(event.type != GUIInputEvent::kIgnore && event.type != GUIInputEvent::kMouseMove);
        Check(event.type >= GUIInputEvent::kMouseDown && event.type <= GUIInputEvent::kScrollWheel);
        Check(std::isfinite(event.delta[0]) && std::isfinite(event.delta[1]));
    }
    for (int joystick = 0; joystick <= 2; ++joystick)
        for (int axis = 0; axis < 20; ++axis)
            Check(std::isfinite(harness.input->GetJoystickAxis(joystick, axis)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input;
    if (!ParseInput(data, size, input))
        return 0;
    Harness& harness = StartOnce();

    // A fresh back-end, input state and GUI queue for each input.
    std::unique_ptr<InputBackend> backend;
    if (input.directInput)
        backend.reset(new DirectInputBackend());
    else
        backend.reset(new RawInputBackend());
    if (!backend->Initialize(nullptr))
        return 0;
    InputBackend& current = *backend;
    SetInputBackend(std::move(backend));
    current.SetActive(true);
    ForgetMouseCapture();
    ResetGUIInputEventState();
    GetGUIEventDispatcher().Clear();
    harness.input->SetInputString("");

    EventTranslationState translation;
    std::vector<TranslatedMessage> messages;
    for (const Record& record : input.records)
    {
        SDL_Event event;
        EventInputSnapshot snapshot;
        if (MakeEvent(record, event, snapshot, harness))
        {
            // The back-ends watch SDL's queue; the window layer translates what it takes from it.
            SDL_PushEvent(&event);
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            messages.clear();
            TranslateSDLEvent(event, snapshot, translation, messages);
            for (const TranslatedMessage& message : messages)
                HandleMessage(message.message, message.wParam, message.lParam);
            continue;
        }
        PayloadReader reader(record);
        switch (record.kind)
        {
        case kJoystickSet:
            SetJoystick(record, harness);
            break;
        case kMessage:
        {
            const uint32_t message = reader.Read<uint32_t>();
            const uint32_t wParam = reader.Read<uint32_t>();
            const uint32_t lParam = reader.Read<uint32_t>();
            HandleMessage(message, wParam, static_cast<WindowLParam>(static_cast<int32_t>(lParam)));
            break;
        }
        case kUpdate:
            Pump();
            current.Update((reader.Read<uint8_t>() & 1) != 0);
            CheckWhatArrived(harness);
            break;
        case kActive:
            current.SetActive((reader.Read<uint8_t>() & 1) != 0);
            break;
        default:
            break;
        }
    }
    Pump();
    current.Update(false);
    CheckWhatArrived(harness);

    SetInputBackend(nullptr);
    ForgetMouseCapture();
    GetGUIEventDispatcher().Clear();
    return 0;
}
