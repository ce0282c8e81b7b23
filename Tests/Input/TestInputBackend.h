#pragma once

// An input back-end driven by the test: it queues device readings and gathers them, in order, at
// the next poll, as a platform back-end reads what the devices delivered since the last frame. It
// starts active, as a back-end whose window has the focus.

#include <functional>
#include <memory>
#include <vector>

#include "Runtime/Input/InputBackend.h"

namespace inputtest
{
class TestInputBackend : public InputBackend
{
public:
    // `deleted`, when given, is set when the back-end is destroyed.
    explicit TestInputBackend(bool* deleted = nullptr) : m_Deleted(deleted) { m_Active = true; }
    ~TestInputBackend() override
    {
        if (m_Deleted != nullptr)
            *m_Deleted = true;
    }

    // A key as its window message queues it.
    void Key(int code, bool down)
    {
        m_Readings.push_back([=](TestInputBackend& self) { self.m_KeyEvents.push_back(std::make_pair(code, down)); });
    }
    // Device motion; it adds up over the frame.
    void MouseMotion(float dx, float dy, float wheel)
    {
        m_Readings.push_back([=](TestInputBackend& self) {
            self.m_MouseDelta[0] += dx;
            self.m_MouseDelta[1] += dy;
            self.m_MouseDelta[2] += wheel;
        });
    }
    // Joysticks numbered from 1, as the input manager numbers them.
    void JoystickAxis(int joystick, int axis, float value)
    {
        m_Readings.push_back([=](TestInputBackend& self) { self.Joystick(joystick).axes[axis] = value; });
    }
    void JoystickButton(int joystick, int button, bool down)
    {
        m_Readings.push_back([=](TestInputBackend& self) {
            self.Joystick(joystick).buttonEvents.push_back(std::make_pair(button, down));
        });
    }
    // The next polls fail.
    void FailPolls(bool fail) { m_FailPolls = fail; }

    void Shutdown() override { ++shutdownCount; }
    bool Poll() override
    {
        ++pollCount;
        if (m_FailPolls)
            return false;
        for (const std::function<void(TestInputBackend&)>& reading : m_Readings)
            reading(*this);
        m_Readings.clear();
        return true;
    }

    int pollCount = 0;
    int shutdownCount = 0;

private:
    JoystickState& Joystick(int joystick)
    {
        auto found = m_Joysticks.find(joystick - 1);
        if (found == m_Joysticks.end())
        {
            AddJoystick(std::make_shared<JoystickState>(joystick - 1));
            found = m_Joysticks.find(joystick - 1);
        }
        return *found->second;
    }

    bool* m_Deleted;
    bool m_FailPolls = false;
    std::vector<std::function<void(TestInputBackend&)>> m_Readings;
};
} // namespace inputtest
