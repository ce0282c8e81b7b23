#pragma once

// The DirectInput back-end, the fallback of the default back-end list ("DirectInput"): mouse
// motion and the wheel, and every game controller as a DirectInputJoystick, all read as buffered
// items that the window system's events fill while the devices are acquired (while the player
// has the focus). Re-acquiring flushes the buffers. Keys and mouse buttons stay with window
// messages.
//
// Main thread only.

#include <memory>
#include <vector>

#include "PlatformDependent/InputBackends/DirectInputJoystick.h"
#include "Runtime/Input/InputBackend.h"

class DirectInputBackend : public InputBackend
{
public:
    DirectInputBackend();
    ~DirectInputBackend() override;

    bool Initialize(NativeWindow* window) override;
    void Shutdown() override;
    bool GetJoystickNames(std::vector<std::string>& names) override;
    bool SetActive(bool active) override;
    bool SetWindow(NativeWindow* window) override;
    bool Poll() override;

    // The registered factory.
    static InputBackend* Create();

private:
    static int WatchEvent(void* backend, SDL_Event* event);
    bool SetAcquired(bool acquired);

    bool m_StartedJoystickSubsystem;
    bool m_Watching;
    bool m_MouseAcquired;
    // The mouse's buffered items: offset 0 x, 4 y, 8 the wheel in wheel units.
    std::vector<DirectInputItem> m_MouseBuffer;
    std::vector<std::unique_ptr<DirectInputJoystick>> m_Joysticks;
};
