// The Input members: keys, mouse buttons, virtual axes and buttons, the mouse and typed text, read
// from the input manager. Without an input manager every reading is the neutral one (false, 0,
// empty). This player has no touch screen and no motion sensors, so those members answer the
// empty device, and asking for one of its events raises.

#include <cstdio>
#include <string>

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoEntryPoints.h"

namespace
{
enum KeyState
{
    kKeyHeld,
    kKeyPressed,
    kKeyReleased
};

bool ReadKey(int32_t code, KeyState state)
{
    const InputManager* input = GetInputManager();
    if (input == nullptr)
        return false;
    switch (state)
    {
    case kKeyHeld:
        return input->GetKey(code);
    case kKeyPressed:
        return input->GetKeyDown(code);
    default:
        return input->GetKeyUp(code);
    }
}

ScriptingBool KeyByCode(int32_t key, KeyState state)
{
    if (key < 0 || key >= kKeyCodeCount)
        RaiseQuarnException("Invalid KeyCode enum.");
    if (key == kNoKeyCode)
        return ToScriptingBool(false);
    return ToScriptingBool(ReadKey(key, state));
}

ScriptingBool KeyByName(MonoString* name, KeyState state)
{
    // The text is copied to the stack before raising: the raise abandons this frame, and a
    // std::string alive in it would leak.
    char unknownName[kManagedExceptionMessageBufferSize];
    int32_t code = kNoKeyCode;
    {
        const std::string text = ManagedStringToStdString(name);
        code = KeyCodeFromName(text);
        if (code == kNoKeyCode)
            std::snprintf(unknownName, sizeof(unknownName), "%s", text.c_str());
    }
    if (code == kNoKeyCode)
        RaiseQuarnException("Input Key named: %s is unknown", unknownName);
    return ToScriptingBool(ReadKey(code, state));
}

// Mouse button n is key code 323 + n. A button whose code lies outside the key sets is simply
// not held (the key forms would raise for such a code; the mouse forms never do).
ScriptingBool MouseButton(int32_t button, KeyState state)
{
    const int64_t code = static_cast<int64_t>(kMouseButtonKeyCode0) + button;
    if (code <= kNoKeyCode || code >= kKeyCodeCount)
        return ToScriptingBool(false);
    return ToScriptingBool(ReadKey(static_cast<int32_t>(code), state));
}
} // namespace

ScriptingBool Input_GetKeyInt(int32_t key)
{
    return KeyByCode(key, kKeyHeld);
}

ScriptingBool Input_GetKeyString(MonoString* name)
{
    return KeyByName(name, kKeyHeld);
}

ScriptingBool Input_GetKeyUpInt(int32_t key)
{
    return KeyByCode(key, kKeyReleased);
}

ScriptingBool Input_GetKeyUpString(MonoString* name)
{
    return KeyByName(name, kKeyReleased);
}

ScriptingBool Input_GetKeyDownInt(int32_t key)
{
    return KeyByCode(key, kKeyPressed);
}

ScriptingBool Input_GetKeyDownString(MonoString* name)
{
    return KeyByName(name, kKeyPressed);
}

float Input_GetAxis(MonoString* axisName)
{
    const InputManager* input = GetInputManager();
    return input != nullptr ? input->GetAxis(ManagedStringToStdString(axisName)) : 0.0f;
}

float Input_GetAxisRaw(MonoString* axisName)
{
    const InputManager* input = GetInputManager();
    return input != nullptr ? input->GetAxisRaw(ManagedStringToStdString(axisName)) : 0.0f;
}

ScriptingBool Input_GetButton(MonoString* buttonName)
{
    const InputManager* input = GetInputManager();
    return ToScriptingBool(input != nullptr && input->GetButton(ManagedStringToStdString(buttonName)));
}

ScriptingBool Input_GetButtonDown(MonoString* buttonName)
{
    const InputManager* input = GetInputManager();
    return ToScriptingBool(input != nullptr && input->GetButtonDown(ManagedStringToStdString(buttonName)));
}

ScriptingBool Input_GetButtonUp(MonoString* buttonName)
{
    const InputManager* input = GetInputManager();
    return ToScriptingBool(input != nullptr && input->GetButtonUp(ManagedStringToStdString(buttonName)));
}

MonoArray* Input_GetJoystickNames()
{
    // The input back-ends of this player report joystick axes and buttons but no device names,
    // so the list is empty (never null).
    return mono_array_new(mono_domain_get(), mono_get_string_class(), 0);
}

ScriptingBool Input_GetMouseButton(int32_t button)
{
    return MouseButton(button, kKeyHeld);
}

ScriptingBool Input_GetMouseButtonDown(int32_t button)
{
    return MouseButton(button, kKeyPressed);
}

ScriptingBool Input_GetMouseButtonUp(int32_t button)
{
    return MouseButton(button, kKeyReleased);
}

MonoString* Input_get_inputString()
{
    const InputManager* input = GetInputManager();
    return CreateManagedStringFromStdString(input != nullptr ? input->GetInputString() : std::string());
}

void Input_INTERNAL_get_acceleration(Vector3f* value)
{
    *value = Vector3f(0.0f, 0.0f, 0.0f);
}

ScriptAccelerationEvent Input_GetAccelerationEvent(int32_t index)
{
    // No sensor, no events: every index is out of range.
    (void)index;
    RaiseQuarnException("Index out of bounds.");
}

int32_t Input_get_touchCount()
{
    // Also the event count of the absent accelerometer and the orientation of a device that
    // reports none (unknown, 0).
    return 0;
}

ScriptTouch Input_GetTouch(int32_t index)
{
    if (index < 0 || index >= Input_get_touchCount())
        RaiseQuarnException("Index out of bounds.");
    // An index in range whose touch the device cannot deliver.
    RaiseQuarnException("Internal error.");
}

ScriptingBool Input_get_multiTouchEnabled()
{
    return ToScriptingBool(false);
}

void Input_set_multiTouchEnabled(ScriptingBool value)
{
    (void)value;
}

Quaternionf Input_GetRotation(int32_t deviceID)
{
    (void)deviceID;
    return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
}

Vector3f Input_GetPosition(int32_t deviceID)
{
    (void)deviceID;
    return Vector3f(0.0f, 0.0f, 0.0f);
}
