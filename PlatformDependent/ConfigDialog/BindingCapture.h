#pragma once

// One capture of the Input page: what the user presses or moves while the prompt is shown. The
// view feeds the input manager (window messages and the back-end's update) and then asks Step
// once per turn, about every 20 ms. The first Step takes the joystick snapshot that later moves
// are measured against, and only waits.
//
// A key that goes down ends the capture with that key, in either prompt (Escape and the mouse
// buttons too: in a key prompt they bind like any other key; a joystick prompt takes no key, so
// there they end it without a binding). In a joystick prompt a joystick axis moved by 0.3 or more
// from the snapshot is captured, the largest move winning.
//
// Main thread only.

#include <cstdint>

#include "Runtime/Input/InputManager.h"

class BindingCapture
{
public:
    enum Result
    {
        kWaiting,
        kCapturedKey,
        kCapturedJoystickAxis,
        kCancelled,
    };

    // The axes of one joystick row and axis numbers, as the manager reads them.
    struct JoystickSnapshot
    {
        float axes[InputManager::kJoystickRowCount][InputManager::kJoystickAxisCount];
    };

    // The least move from the snapshot that counts as moving an axis.
    static constexpr float kMinimumJoystickMove = 0.3f;

    explicit BindingCapture(bool joystickPrompt) : m_JoystickPrompt(joystickPrompt) {}

    Result Step(const InputManager& input);

    int32_t GetKey() const { return m_Key; }
    int32_t GetJoystick() const { return m_Joystick; }
    int32_t GetAxis() const { return m_Axis; }

    static void TakeJoystickSnapshot(const InputManager& input, JoystickSnapshot& snapshot);
    // Over joysticks 1 to 9 (row 0, "any joystick", mirrors them) and each of their axes, the one
    // that moved most from the snapshot, the first on ties; false when none moved by
    // kMinimumJoystickMove.
    static bool FindMovedJoystickAxis(const InputManager& input, const JoystickSnapshot& snapshot,
                                      int32_t& joystick, int32_t& axis);

private:
    bool m_JoystickPrompt;
    bool m_HasSnapshot = false;
    JoystickSnapshot m_Snapshot = {};
    int32_t m_Key = -1;
    int32_t m_Joystick = -1;
    int32_t m_Axis = -1;
};
