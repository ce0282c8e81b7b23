/*
 * Keeps up to four game-controller handles in one process-wide record, indexed by user index, and
 * turns their triggers into joystick axes. A back-end calls LoadXInput, takes an index with
 * AllocateXInputUserIndex and ties a device to it with BindXInputPad; from then on
 * ApplyXInputTriggers can refresh the axes through GetXInputState. UnloadXInput returns the record
 * to its starting state, so the sequence can begin again.
 */
#include "PlatformDependent/InputBackends/XInputPads.h"

#include <SDL.h>

#include "Runtime/Input/InputBackend.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int32_t kMaxPads = 4;

struct XInputModule
{
    bool loaded = false;
    // Only a subsystem we started is stopped again: tests and the window layer may have their own.
    bool startedSubsystem = false;
    // Grows until UnloadXInput resets it; the index of an unplugged pad is not handed out again
    // before that.
    int32_t nextUserIndex = 0;
    SDL_GameController* pads[kMaxPads] = {};
};

XInputModule& Module()
{
    static XInputModule module;
    return module;
}

void ClosePads()
{
    // Iterates by reference so that the null lands in the array itself and a later call cannot
    // close the same handle twice.
    for (SDL_GameController*& pad : Module().pads)
    {
        if (pad != nullptr)
            SDL_GameControllerClose(pad);
        pad = nullptr;
    }
}
} // namespace

bool LoadXInput()
{
    XInputModule& module = Module();
    if (module.loaded)
        return true;
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0)
    {
        // On failure loaded stays false, so a later call tries again.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        {
            PrintToConsole("XInput not found.\n");
            return false;
        }
        module.startedSubsystem = true;
    }
    module.loaded = true;
    return true;
}

void UnloadXInput()
{
    XInputModule& module = Module();
    module.nextUserIndex = 0;
    // The handles belong to the subsystem, so they are closed before it may be stopped.
    ClosePads();
    if (module.startedSubsystem)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    module.startedSubsystem = false;
    module.loaded = false;
}

bool IsXInputLoaded()
{
    return Module().loaded;
}

bool AllocateXInputUserIndex(int32_t& userIndex)
{
    XInputModule& module = Module();
    // When the four indices are used up, userIndex is left as the caller set it.
    if (module.nextUserIndex >= kMaxPads)
        return false;
    userIndex = module.nextUserIndex++;
    return true;
}

bool IsXInputDevice(int deviceIndex)
{
    // Asks SDL rather than the loaded flag, so a subsystem started elsewhere counts too.
    return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0 && SDL_IsGameController(deviceIndex) == SDL_TRUE;
}

void BindXInputPad(int32_t userIndex, int deviceIndex)
{
    if (userIndex < 0 || userIndex >= kMaxPads || SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0)
        return;
    SDL_GameController*& pad = Module().pads[userIndex];
    // Binding an index a second time releases the earlier handle, which would otherwise leak.
    if (pad != nullptr)
        SDL_GameControllerClose(pad);
    // A failed open stores null, which GetXInputState reports as not connected.
    pad = SDL_GameControllerOpen(deviceIndex);
}

uint32_t GetXInputState(int32_t userIndex, XInputTriggers& triggers)
{
    triggers = {0, 0};
    XInputModule& module = Module();
    if (!module.loaded || userIndex < 0 || userIndex >= kMaxPads)
        return kXInputNotConnected;
    SDL_GameController* pad = module.pads[userIndex];
    if (pad == nullptr || SDL_GameControllerGetAttached(pad) != SDL_TRUE)
        return kXInputNotConnected;
    // Triggers run from 0 to 32767; a value below 0 would come only from a broken mapping.
    const auto toByte = [](Sint16 value) {
        const int32_t clamped = value < 0 ? 0 : value;
        // Adding 16383, half the divisor, rounds to the nearest byte: 16384 gives 128, 32767 gives
        // 255, and 64 still gives 0 while 65 gives 1.
        return static_cast<uint8_t>((clamped * 255 + 16383) / 32767);
    };
    triggers.left = toByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    triggers.right = toByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    return 0;
}

void ApplyXInputTriggers(JoystickState& state)
{
    XInputTriggers triggers;
    // An out-of-range user index also ends in the else branch, so the axes do not keep an old
    // trigger value.
    if (GetXInputState(state.xinputUserIndex, triggers) == 0)
    {
        state.axes[8] = triggers.left / 255.0f;
        state.axes[9] = triggers.right / 255.0f;
    }
    else
    {
        state.axes[8] = 0.0f;
        state.axes[9] = 0.0f;
    }
}
