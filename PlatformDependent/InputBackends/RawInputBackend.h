#pragma once

// The raw-input back-end, first in the default back-end list ("RawInput"): relative mouse motion
// from the WM_INPUT messages the window layer makes, the wheel from the window system's wheel
// events (one step per event whatever its size), and every joystick read as a HID device
// (HidJoystick). Keys and mouse buttons stay with window messages.
//
// Main thread only.

#include <map>
#include <memory>

#include "PlatformDependent/InputBackends/HidJoystick.h"
#include "Runtime/Input/InputBackend.h"

union SDL_Event;

class RawInputBackend : public InputBackend
{
public:
    RawInputBackend();
    ~RawInputBackend() override;

    bool Initialize(NativeWindow* window) override;
    void Shutdown() override;
    bool GetJoystickNames(std::vector<std::string>& names) override;
    bool SetActive(bool active) override;
    bool SetWindow(NativeWindow* window) override;
    int32_t OnRawInputMessage(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam) override;
    bool Poll() override;

    // The registered factory.
    static InputBackend* Create();

private:
    static int WatchEvent(void* backend, SDL_Event* event);

    bool m_StartedJoystickSubsystem;
    bool m_Watching;
    // Keyed by SDL's joystick instance id, the stand-in for the device handle.
    std::map<int32_t, std::shared_ptr<HidJoystick>> m_HidJoysticks;
};

// One wheel event counts as one step whatever its size: a value v in wheel units (120 a notch)
// gives +1 above 1, -1 below -1, else v.
float WheelStep(int32_t wheelUnits);
