/*
 * Turns polled input into one captured key or joystick axis. The first Step only records where the
 * axes rest; later ones look for a key first and then, in a joystick prompt, for the axis farthest
 * from that record.
 */
#include "PlatformDependent/ConfigDialog/BindingCapture.h"

#include <cmath>

#include "Runtime/Input/KeyCode.h"

namespace
{
const int32_t kEscapeKeyCode = 27;
} // namespace

void BindingCapture::TakeJoystickSnapshot(const InputManager& input, JoystickSnapshot& snapshot)
{
    for (int joystick = 0; joystick < InputManager::kJoystickRowCount; ++joystick)
        for (int axis = 0; axis < InputManager::kJoystickAxisCount; ++axis)
            snapshot.axes[joystick][axis] = input.GetJoystickAxis(joystick, axis);
}

bool BindingCapture::FindMovedJoystickAxis(const InputManager& input, const JoystickSnapshot& snapshot,
                                           int32_t& joystick, int32_t& axis)
{
    float largest = 0.0f;
    bool found = false;
    // Starts at 1: row 0 mirrors the others and, being first, would win each tie and hide the real
    // joystick's number.
    for (int row = 1; row < InputManager::kJoystickRowCount; ++row)
    {
        for (int index = 0; index < InputManager::kJoystickAxisCount; ++index)
        {
            const float move = std::fabs(input.GetJoystickAxis(row, index) - snapshot.axes[row][index]);
            // Moves of 0.35 and then 0.5 report the second axis; a later equal move does not
            // replace an earlier one.
            if (move >= kMinimumJoystickMove && (!found || move > largest))
            {
                found = true;
                largest = move;
                joystick = row;
                axis = index;
            }
        }
    }
    return found;
}

BindingCapture::Result BindingCapture::Step(const InputManager& input)
{
    if (!m_HasSnapshot)
    {
        TakeJoystickSnapshot(input, m_Snapshot);
        m_HasSnapshot = true;
        return kWaiting;
    }
    // Keys come before axes, so a key pressed during a move ends the prompt.
    int32_t key = kNoKeyCode;
    if (input.GetFirstKeyDown(key))
    {
        m_Key = key;
        return m_JoystickPrompt ? kCancelled : kCapturedKey;
    }
    if (!m_JoystickPrompt)
        return kWaiting;
    if (FindMovedJoystickAxis(input, m_Snapshot, m_Joystick, m_Axis))
        return kCapturedJoystickAxis;
    if (input.GetKeyDown(kEscapeKeyCode) || input.GetKeyDown(kMouseButtonKeyCode0))
        return kCancelled;
    return kWaiting;
}
