#pragma once

// The device side of input. A back-end reads the keyboard, mouse and joysticks of the platform
// (or a scripted source in tests) and reports their changes to the input manager when polled.
// The process has at most one active back-end, owned here.
//
// Main thread only.

#include <memory>

class InputManager;

class InputBackend
{
public:
    virtual ~InputBackend() {}

    // Reports every change since the last poll, in the order it happened, through the manager's
    // device interface: key, mouse-button and joystick-button transitions (SetKeyState with the
    // codes of KeyCode.h), the mouse position and the frame's motion, joystick axes
    // (SetJoystickAxis, joysticks numbered from 1), window motion and typed text.
    virtual void Poll(InputManager& input) = 0;
    // Forgets what the back-end remembers of the devices (held keys, pending motion), so that
    // nothing from before the reset is reported again.
    virtual void ResetState() = 0;
};

// Installs the active back-end; the one it replaces is deleted. Null leaves none.
void SetInputBackend(std::unique_ptr<InputBackend> backend);
// Null when none is installed.
InputBackend* GetInputBackend();
// Polls the active back-end into the input manager of the manager table; nothing when either is
// missing.
void PollInputBackend();
// The back-end's state and the input manager's (ResetInputState) are both forgotten. On resuming
// from a pause and when a level load completes.
void ResetAllInput();
// Deletes the active back-end; nothing when there is none.
void ShutdownInputBackend();
