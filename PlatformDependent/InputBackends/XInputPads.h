#pragma once

// XInput pads: a joystick that the game-controller subsystem knows as a controller is read like
// any other joystick by its back-end, and only its two triggers come from here, as axes 8 and 9
// of its JoystickState. Pads get user indices 0 to 3 in the order a back-end's set-up meets them;
// a fifth pad gets none and no trigger axes.
//
// Process-wide state, main thread only.

#include <cstdint>

struct JoystickState;

// ERROR_DEVICE_NOT_CONNECTED: what a trigger read gives when the subsystem is not loaded or the
// user index has no pad.
constexpr uint32_t kXInputNotConnected = 1167;

struct XInputTriggers
{
    uint8_t left;
    uint8_t right;
};

// Starts the game-controller subsystem; "XInput not found.\n" on the console and false when it
// cannot start. Called at the end of each back-end's successful set-up.
bool LoadXInput();
// Forgets the pads and their user indices (the next index is 0 again) and stops the subsystem
// when LoadXInput started it. Called at the start of each back-end's shut-down.
void UnloadXInput();
bool IsXInputLoaded();

// The next free user index, or false once four are handed out.
bool AllocateXInputUserIndex(int32_t& userIndex);
// The joystick at this SDL device index is a game controller, and so an XInput pad.
bool IsXInputDevice(int deviceIndex);
// Ties the pad at this SDL device index to a user index taken from AllocateXInputUserIndex.
void BindXInputPad(int32_t userIndex, int deviceIndex);

// 0 (success) with the triggers as bytes (0 to 255 from the controller's 0 to 32767), or
// kXInputNotConnected with both at 0.
uint32_t GetXInputState(int32_t userIndex, XInputTriggers& triggers);
// Axes 8 and 9 of an XInput pad's state become its triggers over 0 to 1, or 0 when the pad does
// not answer.
void ApplyXInputTriggers(JoystickState& state);
