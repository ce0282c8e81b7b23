#pragma once

// A named virtual axis ("Horizontal", "Fire1" ...) that turns keys, mouse motion, window motion
// or a joystick axis into a value scripts read. Several axes may share a name; the queries of
// the input manager then take the strongest of them. Copied member by member.
//
// Serialized (version 3) with its buttons as key names, so stored axes do not depend on the
// numbering of key codes; value and rawValue are run-time state and are not stored.

#include <cstdint>
#include <string>

#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class InputManager;

enum InputAxisType
{
    kInputAxisKeyOrButton = 0,
    kInputAxisMouseMovement = 1,
    kInputAxisJoystickAxis = 2,
    kInputAxisWindowMovement = 3,
};

class InputAxis
{
    QUARN_DECLARE_SERIALIZE(InputAxis)
public:
    InputAxis() = default;
    explicit InputAxis(const std::string& name) : m_Name(name) {}

    // Once a frame: reads the manager's device state and moves `value` over `deltaTime` seconds.
    // An axis of an unknown type is left as it is.
    void Update(float deltaTime, const InputManager& input);

    // The label of one direction in the configuration dialog.
    std::string GetDescriptiveName(bool negative) const;

    std::string m_Name;
    std::string descriptiveName;
    std::string descriptiveNegativeName;
    // Key codes; 0 is no key.
    int32_t positiveButton = 0;
    int32_t negativeButton = 0;
    int32_t altPositiveButton = 0;
    int32_t altNegativeButton = 0;
    // For joystick axes: 0 any joystick, 1 to 9 that joystick.
    int32_t joyNum = 0;
    // InputAxisType.
    int32_t type = kInputAxisKeyOrButton;
    // What the queries return; already negated when `invert` is set.
    float value = 0.0f;
    float rawValue = 0.0f;
    // Mouse: 0 x, 1 y, any other the scroll wheel. Joystick: the axis index, 0 to 19. Window:
    // 0 x, any other y.
    int32_t axis = 0;
    // Units per second at which a button axis returns to 0.
    float gravity = 0.0f;
    // Dead zone of a joystick axis.
    float dead = 0.001f;
    // Units per second of a button axis; the scale of mouse, window and joystick values.
    float sensitivity = 0.1f;
    // A button axis jumps to 0 when the opposite direction is pressed.
    bool snap = false;
    bool invert = false;

private:
    void UpdateButtons(float deltaTime, const InputManager& input);
    void UpdateJoystick(const InputManager& input);
};
