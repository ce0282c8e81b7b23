#pragma once

// Shared by the input tests: a class registry holding just the two managers, a real-time clock
// the test sets by hand, and managers created through the class factory and placed in their
// manager-table slots the way loading places them; and the values several of the tests compare.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "PlatformDependent/NativeWindow/WindowMessages.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/MainThread.h"

namespace inputtest
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// What the time manager logs for a time scale it refuses.
const char kTimeScaleMessage[] = "Time.timeScale is out of range. Needs to be between 0.01 and 100.";

// The lParam bit of a key message that marks an extended key (right-hand Ctrl and Alt, keypad Enter).
const WindowLParam kExtended = WindowLParam(1) << 24;

// Stored floats are compared bit for bit.
inline uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The time managers under test read this instead of the monotonic clock.
struct ManualClock
{
    static double& Now()
    {
        static double s_Now = 0.0;
        return s_Now;
    }
    static double Read() { return Now(); }
};

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        Object::RegisterClassLifecycleCallbacks(ClassID::TimeManager, &TimeManager::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(ClassID::InputManager, &InputManager::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();
        ManualClock::Now() = 1000.0;
        SetTimeManagerRealtimeClock(&ManualClock::Read);
    }
    void TearDown() override
    {
        // Deleting a manager empties its slot.
        DeleteObject(GetTimeManager());
        DeleteObject(GetInputManager());
        SetTimeManagerRealtimeClock(nullptr);
    }

    TimeManager& CreateTimeManager()
    {
        TimeManager* time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
        GetGameManagerTable().managers[kTimeManagerSlot] = time;
        return *time;
    }
    InputManager& CreateInputManager()
    {
        InputManager* input = static_cast<InputManager*>(CreateObjectOfClass(ClassID::InputManager));
        GetGameManagerTable().managers[kInputManagerSlot] = input;
        return *input;
    }

    // Real time passes, then the frame begins.
    static void RunFrame(TimeManager& time, double realSeconds)
    {
        ManualClock::Now() += realSeconds;
        time.Update();
    }
    // Runs every fixed step due this frame; returns how many ran.
    static int RunFixedSteps(TimeManager& time)
    {
        int steps = 0;
        while (time.StepFixedTime())
            ++steps;
        return steps;
    }
};
} // namespace inputtest
