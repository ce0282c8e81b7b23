/*
 * Turns one game controller's SDL events into offset/value items and applies them to a shared
 * JoystickState. Setup builds a handler map keyed by record offset; from then on OnEvent appends
 * items while the device is acquired, and Poll runs them through ProcessItems and empties the
 * buffer. The state object exists only after a setup, so a null state makes SetAcquired and Poll
 * return false and ProcessItems do nothing.
 */
#include "PlatformDependent/InputBackends/DirectInputJoystick.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "PlatformDependent/InputBackends/XInputPads.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
// Axes fill offsets 0 to 28 in steps of 4. A ninth axis would land on 32, the offset of the first
// hat.
constexpr uint32_t kAxisOffsetCount = 8;
// Hats fill offsets 32 to 44; a fifth would land on 48, the first button.
constexpr uint32_t kMaxRecordHats = 4;
constexpr uint32_t kHatCentred = 0xFFFF;

uint32_t HatAngleFromSDL(Uint8 hat)
{
    switch (hat)
    {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        // Covers the centred position and any bit combination that is not one of the eight
        // directions.
        default: return kHatCentred;
    }
}
} // namespace

DirectInputJoystick::DirectInputJoystick(int32_t number)
    : m_Number(number)
    , m_Joystick(nullptr)
    , m_InstanceID(-1)
    , m_Acquired(false)
{
}

DirectInputJoystick::~DirectInputJoystick()
{
    Release();
}

// Can be called repeatedly, as the handle is nulled after closing. Resetting the state drops only
// this object's reference, so another holder of the shared pointer keeps the old state alive.
void DirectInputJoystick::Release()
{
    if (m_Joystick != nullptr)
        SDL_JoystickClose(m_Joystick);
    m_Joystick = nullptr;
    m_InstanceID = -1;
    m_Acquired = false;
    m_Handlers.clear();
    m_Buffer.clear();
    m_State.reset();
    m_Name.clear();
}

bool DirectInputJoystick::SetUp(int deviceIndex)
{
    Release();
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr)
    {
        ErrorString(std::string("<DI.Joystick> Failed to create device (0x00000000).\r\n") + SDL_GetError());
        return false;
    }
    DirectInputJoystickCaps caps;
    caps.buttons = static_cast<uint32_t>(std::max(0, SDL_JoystickNumButtons(joystick)));
    const uint32_t axes = static_cast<uint32_t>(std::max(0, SDL_JoystickNumAxes(joystick)));
    for (uint32_t axis = 0; axis < axes && axis < kAxisOffsetCount; ++axis)
        caps.axes.push_back({axis * 4, -32768, 32767});
    caps.hats = static_cast<uint32_t>(std::max(0, SDL_JoystickNumHats(joystick)));
    const char* instanceName = SDL_JoystickName(joystick);
    // Names come from the device; one that is not UTF-8 is not shown at all.
    std::string name = instanceName != nullptr ? instanceName : "";
    if (!IsWellFormedUTF8(name))
        name.clear();
    // The handle is still local here, so the failure path has to close it itself; Release closes
    // only m_Joystick.
    if (!SetUpWithCaps(caps, name))
    {
        SDL_JoystickClose(joystick);
        return false;
    }
    m_Joystick = joystick;
    m_InstanceID = SDL_JoystickInstanceID(joystick);
    int32_t userIndex = 0;
    // A user index is requested only when the device test has passed. m_State was created by
    // SetUpWithCaps just above.
    if (IsXInputDevice(deviceIndex) && AllocateXInputUserIndex(userIndex))
    {
        m_State->isXInput = true;
        m_State->xinputUserIndex = userIndex;
        BindXInputPad(userIndex, deviceIndex);
    }
    // Has to follow SetUpWithCaps, because acquiring fails while there is no state.
    SetAcquired(true);
    return true;
}

bool DirectInputJoystick::SetUpWithCaps(const DirectInputJoystickCaps& caps, const std::string& name)
{
    m_Name = name;
    const uint32_t buttons = std::min<uint32_t>(caps.buttons, kInputJoystickButtonCount);
    for (uint32_t button = 0; button < buttons; ++button)
        m_Handlers[kDirectInputButtonOffset + button] = {kHandlerButton, static_cast<int32_t>(button), 0, 0};
    int32_t axisCounter = 0;
    for (const DirectInputAxisCaps& axis : caps.axes)
    {
        // Offsets from 32 up would overwrite hat or button handlers. A skipped axis uses up no
        // axis number, so the packing stays without gaps: offsets 0, 4 and 20 become axes 0, 1 and
        // 2.
        if (axis.offset >= kAxisOffsetCount * 4 || axis.offset % 4 != 0)
            continue;
        m_Handlers[axis.offset] = {kHandlerAxis, axisCounter++, axis.min, axis.max};
    }
    const uint32_t hats = std::min(caps.hats, kMaxRecordHats);
    // Hats continue where the axes ended: after three axes, hat 0 writes axes 3 and 4, and hat 1
    // writes 5 and 6.
    for (uint32_t hat = 0; hat < hats; ++hat)
        m_Handlers[kDirectInputHatOffset + 4 * hat] = {kHandlerHat, axisCounter + 2 * static_cast<int32_t>(hat), 0, 0};
    m_State = std::make_shared<JoystickState>(m_Number);
    return true;
}

bool DirectInputJoystick::SetAcquired(bool acquired)
{
    if (m_State == nullptr)
        return false;
    m_Acquired = acquired;
    // Whatever arrived before (re-)acquiring belongs to a time the player did not have the focus.
    m_Buffer.clear();
    return true;
}

void DirectInputJoystick::OnEvent(const SDL_Event& event)
{
    if (!m_Acquired || m_Joystick == nullptr || m_Buffer.size() >= kDirectInputBufferSize)
        return;
    switch (event.type)
    {
        case SDL_JOYAXISMOTION:
            // Widening through int32_t keeps the sign: -1 is stored as 0xFFFFFFFF and ProcessItems
            // casts it back to -1.
            if (event.jaxis.which == m_InstanceID && event.jaxis.axis < kAxisOffsetCount)
                m_Buffer.push_back({event.jaxis.axis * 4u, static_cast<uint32_t>(static_cast<int32_t>(event.jaxis.value))});
            break;
        case SDL_JOYHATMOTION:
            if (event.jhat.which == m_InstanceID && event.jhat.hat < kMaxRecordHats)
                m_Buffer.push_back({kDirectInputHatOffset + event.jhat.hat * 4u, HatAngleFromSDL(event.jhat.value)});
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            // The record has room for 32 buttons; later ones have no offset.
            if (event.jbutton.which == m_InstanceID && event.jbutton.button < 32)
                m_Buffer.push_back({kDirectInputButtonOffset + event.jbutton.button,
                                    event.jbutton.state == SDL_PRESSED ? 0x80u : 0u});
            break;
        default:
            break;
    }
}

bool DirectInputJoystick::Poll()
{
    if (m_State == nullptr || !m_Acquired)
        return false;
    ProcessItems(m_Buffer.data(), m_Buffer.size());
    m_Buffer.clear();
    return true;
}

// Items are applied in order. For an axis or hat the last value wins, while each mapped button
// item adds its own event, so a quick press and release are both kept. Axes without an item keep
// their earlier value.
void DirectInputJoystick::ProcessItems(const DirectInputItem* items, size_t count)
{
    if (m_State == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
    {
        const auto found = m_Handlers.find(items[i].offset);
        if (found == m_Handlers.end())
            continue;
        const Handler& handler = found->second;
        const int32_t first = handler.userValue;
        switch (handler.kind)
        {
            case kHandlerButton:
                m_State->buttonEvents.emplace_back(first, (items[i].value & 0x80) != 0);
                break;
            case kHandlerAxis:
                if (first >= 0 && first < kInputJoystickAxisCount)
                    m_State->axes[first] = ScaleInputAxis(static_cast<int32_t>(items[i].value), handler.min, handler.max);
                break;
            case kHandlerHat:
            {
                float x = 0.0f;
                float y = 0.0f;
                // Only the low 16 bits are compared, so 0xFFFFFFFF also counts as centred.
                if ((items[i].value & 0xFFFF) != kHatCentred)
                {
                    // Converts clockwise from north into counterclockwise from east, as cos and
                    // sin expect: 9000 gives 0 degrees and (1, 0), 18000 gives -90 degrees and
                    // about (0, -1).
                    const float degrees = 90.0f - static_cast<float>(items[i].value) / 100.0f;
                    const float radians = degrees / 360.0f * 2.0f * 3.1415927f;
                    x = std::cos(radians);
                    y = std::sin(radians);
                }
                if (first >= 0 && first < kInputJoystickAxisCount)
                    m_State->axes[first] = x;
                if (first + 1 >= 0 && first + 1 < kInputJoystickAxisCount)
                    m_State->axes[first + 1] = y;
                break;
            }
        }
    }
    // Runs after the items and also when there were none, so each poll of an acquired XInput
    // device reaches it.
    if (m_State->isXInput)
        ApplyXInputTriggers(*m_State);
}
