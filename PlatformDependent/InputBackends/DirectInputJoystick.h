#pragma once

// A game controller under the DirectInput back-end: buffered items (an offset within the
// joystick data record and a value) map onto a JoystickState. Offsets are those of the classic
// joystick record: axes X 0, Y 4, Z 8, Rx 12, Ry 16, Rz 20, sliders 24 and 28, hats 32 to 44,
// buttons 48 + b. Present axes are packed without gaps in that order, the hats take two axes
// each after them, and buttons 0 to 19 are kept.
//
// The device stands on SDL's joystick: its events become the buffered items (axes with SDL's
// signed 16-bit range, hats in hundredths of a degree clockwise from north, 0xFFFF centred,
// buttons 0x80 pressed), gathered only while the device is acquired.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Input/InputBackend.h"

struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;
union SDL_Event;

struct DirectInputItem
{
    uint32_t offset;
    uint32_t value;
};

struct DirectInputAxisCaps
{
    uint32_t offset;
    int32_t min;
    int32_t max;
};

struct DirectInputJoystickCaps
{
    uint32_t buttons;
    // The axes the device has, in offset order.
    std::vector<DirectInputAxisCaps> axes;
    uint32_t hats;
};

constexpr uint32_t kDirectInputHatOffset = 32;
constexpr uint32_t kDirectInputButtonOffset = 48;
// Items kept between two polls; later ones are lost, as with a full device buffer.
constexpr size_t kDirectInputBufferSize = 1024;

class DirectInputJoystick
{
public:
    explicit DirectInputJoystick(int32_t number);
    ~DirectInputJoystick();
    DirectInputJoystick(const DirectInputJoystick&) = delete;
    DirectInputJoystick& operator=(const DirectInputJoystick&) = delete;

    // Opens the SDL joystick at this device index; logs and stays closed on false.
    bool SetUp(int deviceIndex);
    // Maps caps with no device behind them (items then come only through ProcessItems).
    bool SetUpWithCaps(const DirectInputJoystickCaps& caps, const std::string& name);

    // Acquiring flushes what was buffered, so input from while the player had no focus is lost.
    bool SetAcquired(bool acquired);
    bool IsAcquired() const { return m_Acquired; }
    // Buffers one of the SDL device's events while acquired.
    void OnEvent(const SDL_Event& event);
    // Hands the buffered items to the state and empties the buffer.
    bool Poll();
    void ProcessItems(const DirectInputItem* items, size_t count);

    const std::string& GetName() const { return m_Name; }
    const std::shared_ptr<JoystickState>& GetState() const { return m_State; }

private:
    enum HandlerKind
    {
        kHandlerButton,
        kHandlerAxis,
        kHandlerHat
    };
    struct Handler
    {
        HandlerKind kind;
        int32_t userValue;
        int32_t min;
        int32_t max;
    };

    void Release();

    int32_t m_Number;
    SDL_Joystick* m_Joystick;
    int32_t m_InstanceID;
    bool m_Acquired;
    std::string m_Name;
    std::map<uint32_t, Handler> m_Handlers;
    std::vector<DirectInputItem> m_Buffer;
    std::shared_ptr<JoystickState> m_State;
};
