#pragma once

// A joystick, gamepad or simulation controller read as a HID device by the raw-input back-end.
// Its caps (top-level usage, buttons, value controls with their logical ranges) are mapped onto
// the 20 buttons and 20 axes of a JoystickState: X, Y, Z (or rudder), Rx, Ry, Rz first, then at
// most two sliders, then two axes (x, y) for each of at most four 8-position hats. Reports are
// lists of (data index, value) items; each one read replaces the device's state.
//
// The device stands on SDL's joystick: its caps are described from SDL's axes (in SDL's order as
// X, Y, Z, Rx, Ry, Rz, further axes as sliders, values 0 to 65535), hats (8-position hat switches)
// and buttons (by index), and a read takes SDL's current state as one report, so it never waits.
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

struct HidValueCap
{
    uint16_t usagePage;
    uint16_t usage;
    uint16_t dataIndex;
    int32_t logicalMin;
    int32_t logicalMax;
};

struct HidDeviceCaps
{
    // The device's top-level collection.
    uint16_t usagePage;
    uint16_t usage;
    // One data index per button, in button order.
    std::vector<uint16_t> buttonDataIndices;
    std::vector<HidValueCap> values;
};

// One item of a report: a button's on state or a value control's raw value.
struct HidDataItem
{
    uint16_t dataIndex;
    uint32_t rawValue;
    bool on;
};

// Page 1 with usage 4 (joystick) or 5 (game pad), or page 2 (simulation controls) with any.
bool IsJoystickUsage(uint16_t usagePage, uint16_t usage);

// The caps of SDL's joystick as a HID device would give them. Data indices: buttons first, then
// the axes, then the hats.
HidDeviceCaps DescribeSDLJoystickCaps(SDL_Joystick* joystick);

// (x, y) of a hat value counted from the hat's logical minimum: 0 up, then clockwise in steps of
// 45 degrees; any other value (the null state) is (0, 0).
void GetHatDirection(int32_t value, float& x, float& y);

class HidJoystick
{
public:
    enum ReadResult
    {
        kReadOk = 0,
        kReadError = 1,
        kReadDisconnected = 2
    };

    explicit HidJoystick(int32_t number);
    ~HidJoystick();
    HidJoystick(const HidJoystick&) = delete;
    HidJoystick& operator=(const HidJoystick&) = delete;

    // Opens the SDL joystick at this device index and maps its caps. Logs the failure and stays
    // closed on false. A game controller takes the next XInput user index for its triggers.
    bool Open(int deviceIndex);
    // Maps caps with no SDL device behind them (reports then come only through ProcessReport).
    bool OpenWithCaps(const HidDeviceCaps& caps, const std::string& name);
    void Close();
    bool IsOpen() const { return m_State != nullptr; }

    // One report of SDL's current state. kReadDisconnected (with the warning "Joystick
    // disconnected." once) when the device is gone.
    ReadResult Read();
    // A button change as SDL's event queue reported it, in order: Read hands these on before the
    // sampled state, so a press and release between two reads still counts as a press.
    void QueueButtonChange(int sdlButton, bool down);
    void ProcessReport(const HidDataItem* items, size_t count);
    // Deactivating forgets the buttons and hats, so that nothing held reads as a change later.
    bool SetActive(bool active);

    int32_t GetNumber() const { return m_Number; }
    const std::string& GetName() const { return m_Name; }
    const std::shared_ptr<JoystickState>& GetState() const { return m_State; }
    // The joystick instance id of the SDL device, -1 without one.
    int32_t GetInstanceID() const;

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

    int32_t m_Number;
    SDL_Joystick* m_Joystick;
    std::string m_Name;
    std::map<uint16_t, Handler> m_Handlers;
    std::vector<bool> m_Buttons;
    std::vector<bool> m_PreviousButtons;
    std::map<uint16_t, int32_t> m_Hats;
    std::map<uint16_t, int32_t> m_PreviousHats;
    std::vector<HidDataItem> m_Report;
    std::vector<std::pair<int, bool>> m_QueuedButtons;
    std::shared_ptr<JoystickState> m_State;
};
