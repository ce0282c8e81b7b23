#pragma once

// An input back-end driven by the test: it queues device events and reports them, in order, at
// the next poll, as a platform back-end reports what the platform delivered since the last frame.

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"

namespace inputtest
{
class TestInputBackend : public InputBackend
{
public:
    // `deleted`, when given, is set when the back-end is destroyed.
    explicit TestInputBackend(bool* deleted = nullptr) : m_Deleted(deleted) {}
    ~TestInputBackend() override
    {
        if (m_Deleted != nullptr)
            *m_Deleted = true;
    }

    void Key(int code, bool down)
    {
        m_Events.push_back([=](InputManager& input) { input.SetKeyState(code, down); });
    }
    void MouseButton(int button, bool down) { Key(MouseButtonKeyCode(button), down); }
    void MouseMove(float x, float y)
    {
        m_Events.push_back([=](InputManager& input) { input.SetMousePosition(Vector2f(x, y)); });
    }
    // Motion adds up over the frame.
    void MouseMotion(float dx, float dy, float wheel)
    {
        m_Events.push_back(
            [=](InputManager& input) { input.SetMouseDelta(input.GetMouseDelta() + Vector3f(dx, dy, wheel)); });
    }
    void JoystickAxis(int joystick, int axis, float value)
    {
        m_Events.push_back([=](InputManager& input) { input.SetJoystickAxis(joystick, axis, value); });
    }
    // A joystick's button is also a button of "any joystick".
    void JoystickButton(int joystick, int button, bool down)
    {
        Key(JoystickButtonKeyCode(joystick, button), down);
        Key(JoystickButtonKeyCode(0, button), down);
    }
    void Text(const std::string& text)
    {
        m_Events.push_back([=](InputManager& input) { input.SetInputString(input.GetInputString() + text); });
    }

    void Poll(InputManager& input) override
    {
        ++pollCount;
        for (const std::function<void(InputManager&)>& event : m_Events)
            event(input);
        m_Events.clear();
    }
    void ResetState() override
    {
        ++resetCount;
        m_Events.clear();
    }

    int pollCount = 0;
    int resetCount = 0;

private:
    bool* m_Deleted;
    std::vector<std::function<void(InputManager&)>> m_Events;
};
} // namespace inputtest
