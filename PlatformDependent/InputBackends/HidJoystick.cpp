/*
 * Maps a controller's described buttons and value controls onto a shared JoystickState and turns
 * each report into button events and axis values. Opening builds a handler map from data index to
 * button, axis or hat; Read then replays queued button changes, samples SDL into a report and
 * passes it to ProcessReport, which compares it with the previous one. The data indices given out
 * by DescribeSDLJoystickCaps and those counted in Read have to follow the same order, since they
 * are the only link between a report item and its handler. A null state means the joystick is
 * closed.
 */
#include "PlatformDependent/InputBackends/HidJoystick.h"

#include <SDL.h>

#include <algorithm>

#include "PlatformDependent/InputBackends/XInputPads.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
constexpr uint16_t kPageGenericDesktop = 1;
constexpr uint16_t kPageSimulation = 2;
constexpr uint16_t kUsageX = 0x30;
constexpr uint16_t kUsageRz = 0x35;
constexpr uint16_t kUsageSlider = 0x36;
constexpr uint16_t kUsageWheel = 0x38;
constexpr uint16_t kUsageHatSwitch = 0x39;
constexpr uint16_t kUsageRudder = 0xBA;
constexpr uint16_t kUsageThrottle = 0xBB;
// Applied while the controls are collected, before sorting, so on a device with more controls the
// ones listed first are kept.
constexpr size_t kMaxAssignments = 20;
constexpr int kMaxSliders = 2;
constexpr int kMaxReportHats = 4;
// SDL's axes are described as 0 to 65535 around its signed range.
constexpr int32_t kSDLAxisLogicalMax = 65535;
// The value a centred SDL hat reports: outside the eight positions, so it reads (0, 0).
constexpr uint32_t kHatNullValue = 8;

// The numeric values are the major sort key in OpenWithCaps: they put axes before sliders and
// sliders before hats.
enum AssignmentKind : uint16_t
{
    kAssignAxis = 0,
    kAssignSlider = 1,
    kAssignHat = 2
};

// One accepted value control before it gets its axis number. The index orders it within its kind,
// dataIndex ties it to report items, and min and max are passed on to its handler.
struct Assignment
{
    uint16_t kind;
    uint16_t index;
    uint16_t dataIndex;
    int32_t min;
    int32_t max;
};

// Appends the record for one value control, or nothing when it is not one the joystick maps.
void ClassifyHidValue(uint16_t topLevelPage, const HidValueCap& value, int& sliders, int& hats,
    std::vector<Assignment>& assignments)
{
    if (assignments.size() >= kMaxAssignments)
        return;
    // Keeps the low 16 bits, so a maximum of 65535 that arrives sign-extended as -1 is 65535
    // again. Axes and sliders take 0 as their minimum whatever logicalMin says.
    const int32_t max16 = value.logicalMax & 0xFFFF;
    if (topLevelPage == kPageGenericDesktop)
    {
        // The index is the distance from X, so X gives 0 and Rz gives 5, whatever order the device
        // lists them in.
        if (value.usage >= kUsageX && value.usage <= kUsageRz)
            assignments.push_back({kAssignAxis, static_cast<uint16_t>(value.usage - kUsageX), value.dataIndex, 0, max16});
        else if (value.usage >= kUsageSlider && value.usage <= kUsageWheel)
        {
            // Three usages, 0x36 to 0x38, compete for two slider places; the first ones listed get
            // them.
            if (sliders < kMaxSliders)
                assignments.push_back({kAssignSlider, static_cast<uint16_t>(sliders++), value.dataIndex, 0, max16});
        }
        else if (value.usage == kUsageHatSwitch)
        {
            // Computed in 64 bits because the difference of two extreme 32-bit limits would
            // overflow. Ranges 0 to 7 and 1 to 8 both count 8 positions; a four-way hat of 0 to 3
            // is ignored and uses up no hat place.
            const int64_t positions = static_cast<int64_t>(value.logicalMax) - value.logicalMin + 1;
            if (hats < kMaxReportHats && positions == 8)
                assignments.push_back({kAssignHat, static_cast<uint16_t>(hats++), value.dataIndex, value.logicalMin, value.logicalMax});
        }
    }
    else if (topLevelPage == kPageSimulation)
    {
        // Index 2 is the place Z has on a generic desktop device.
        if (value.usage == kUsageRudder)
            assignments.push_back({kAssignAxis, 2, value.dataIndex, 0, max16});
        else if (value.usage == kUsageThrottle && sliders < kMaxSliders)
            assignments.push_back({kAssignSlider, static_cast<uint16_t>(sliders++), value.dataIndex, 0, max16});
    }
}

uint32_t HatValueFromSDL(Uint8 hat)
{
    switch (hat)
    {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 1;
        case SDL_HAT_RIGHT: return 2;
        case SDL_HAT_RIGHTDOWN: return 3;
        case SDL_HAT_DOWN: return 4;
        case SDL_HAT_LEFTDOWN: return 5;
        case SDL_HAT_LEFT: return 6;
        case SDL_HAT_LEFTUP: return 7;
        default: return kHatNullValue;
    }
}
} // namespace

bool IsJoystickUsage(uint16_t usagePage, uint16_t usage)
{
    return (usagePage == kPageGenericDesktop && (usage == 4 || usage == 5)) || usagePage == kPageSimulation;
}

// One counter runs through all controls, so with 10 buttons, 6 axes and 1 hat the buttons get 0 to
// 9, the axes 10 to 15 and the hat 16. Changing this order means changing the sampling in Read as
// well.
HidDeviceCaps DescribeSDLJoystickCaps(SDL_Joystick* joystick)
{
    HidDeviceCaps caps;
    caps.usagePage = kPageGenericDesktop;
    caps.usage = SDL_JoystickGetType(joystick) == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? 5 : 4;
    uint16_t dataIndex = 0;
    const int buttons = std::max(0, SDL_JoystickNumButtons(joystick));
    for (int button = 0; button < buttons; ++button)
        caps.buttonDataIndices.push_back(dataIndex++);
    const int axes = std::max(0, SDL_JoystickNumAxes(joystick));
    for (int axis = 0; axis < axes; ++axis)
    {
        // Axes 0 to 5 become usages 0x30 to 0x35, and each later one is a slider. ClassifyHidValue
        // keeps two sliders, so a ninth axis still takes a data index but gets no handler, and its
        // items are skipped.
        const int usage = axis <= kUsageRz - kUsageX ? kUsageX + axis : kUsageSlider;
        caps.values.push_back({kPageGenericDesktop, static_cast<uint16_t>(usage), dataIndex++, 0, kSDLAxisLogicalMax});
    }
    const int hats = std::max(0, SDL_JoystickNumHats(joystick));
    for (int hat = 0; hat < hats; ++hat)
        caps.values.push_back({kPageGenericDesktop, kUsageHatSwitch, dataIndex++, 0, 7});
    return caps;
}

void GetHatDirection(int32_t value, float& x, float& y)
{
    // The diagonal is the square root of one half, so all eight directions have length 1.
    static const float kDiagonal = 0.70710677f;
    static const float kDirections[8][2] = {
        {0.0f, 1.0f}, {kDiagonal, kDiagonal}, {1.0f, 0.0f}, {kDiagonal, -kDiagonal},
        {0.0f, -1.0f}, {-kDiagonal, -kDiagonal}, {-1.0f, 0.0f}, {-kDiagonal, kDiagonal}};
    if (value < 0 || value > 7)
    {
        x = 0.0f;
        y = 0.0f;
        return;
    }
    x = kDirections[value][0];
    y = kDirections[value][1];
}

HidJoystick::HidJoystick(int32_t number)
    : m_Number(number)
    , m_Joystick(nullptr)
{
}

HidJoystick::~HidJoystick()
{
    Close();
}

bool HidJoystick::Open(int deviceIndex)
{
    Close();
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr)
    {
        ErrorString(std::string("<RI.Hid> Failed to open device handle:\r\n") + SDL_GetError());
        return false;
    }
    const char* productName = SDL_JoystickName(joystick);
    // Names come from the device; one that is not UTF-8 is not shown at all.
    std::string name = productName != nullptr ? productName : "";
    if (!IsWellFormedUTF8(name))
        name.clear();
    // On failure the handle is still local and has to be closed here; Close knows only m_Joystick.
    if (!OpenWithCaps(DescribeSDLJoystickCaps(joystick), name))
    {
        SDL_JoystickClose(joystick);
        return false;
    }
    // Stored only after OpenWithCaps, which begins with Close and would otherwise close the handle
    // that was just opened.
    m_Joystick = joystick;
    int32_t userIndex = 0;
    if (IsXInputDevice(deviceIndex) && AllocateXInputUserIndex(userIndex))
    {
        m_State->isXInput = true;
        m_State->xinputUserIndex = userIndex;
        BindXInputPad(userIndex, deviceIndex);
    }
    return true;
}

// Closes whatever was open before checking the usage, so a rejected device leaves the object
// closed rather than on its former mapping.
bool HidJoystick::OpenWithCaps(const HidDeviceCaps& caps, const std::string& name)
{
    Close();
    if (!IsJoystickUsage(caps.usagePage, caps.usage))
    {
        ErrorString("<RI.Hid> Invalid device usage.");
        return false;
    }
    m_Name = name;

    int32_t buttonCounter = 0;
    for (uint16_t dataIndex : caps.buttonDataIndices)
        m_Handlers[dataIndex] = {kHandlerButton, buttonCounter++, 0, 0};
    // At least the standard number of buttons, and more when the device has more, so each number
    // handed out above fits. Both vectors need the same size because ProcessReport compares them
    // index by index.
    const size_t buttonCount = std::max<size_t>(buttonCounter, kInputJoystickButtonCount);
    m_Buttons.assign(buttonCount, false);
    m_PreviousButtons.assign(buttonCount, false);

    std::vector<Assignment> assignments;
    int sliders = 0;
    int hats = 0;
    for (const HidValueCap& value : caps.values)
        ClassifyHidValue(caps.usagePage, value, sliders, hats, assignments);
    // The key is kind times 65536 plus index, so Rz (5) comes before slider 1 (65537), which comes
    // before hat 0 (131072). Stable sorting leaves controls with equal keys in device order.
    std::stable_sort(assignments.begin(), assignments.end(), [](const Assignment& a, const Assignment& b) {
        return static_cast<int32_t>(a.kind) * 65536 + a.index < static_cast<int32_t>(b.kind) * 65536 + b.index;
    });
    // Numbers are packed without gaps: X, Y, Rz, one slider and one hat become axes 0, 1, 2 and 3,
    // with the hat on 4 and 5.
    int32_t axisCounter = 0;
    for (const Assignment& assignment : assignments)
    {
        if (assignment.kind == kAssignHat)
        {
            m_Handlers[assignment.dataIndex] = {kHandlerHat, axisCounter, assignment.min, assignment.max};
            // Hats are keyed by the first of their two axes. -1 stands for no direction, which
            // GetHatDirection turns into (0, 0).
            m_Hats[static_cast<uint16_t>(axisCounter)] = -1;
            m_PreviousHats[static_cast<uint16_t>(axisCounter)] = -1;
            axisCounter += 2;
        }
        else
        {
            m_Handlers[assignment.dataIndex] = {kHandlerAxis, axisCounter, assignment.min, assignment.max};
            axisCounter += 1;
        }
    }
    m_Report.reserve(caps.buttonDataIndices.size() + caps.values.size());
    m_State = std::make_shared<JoystickState>(m_Number);
    return true;
}

// Harmless when already closed. The shared state is only released, not cleared, so another holder
// still sees its last values.
void HidJoystick::Close()
{
    if (m_Joystick != nullptr)
        SDL_JoystickClose(m_Joystick);
    m_Joystick = nullptr;
    m_State.reset();
    m_Name.clear();
    m_Handlers.clear();
    m_Buttons.clear();
    m_PreviousButtons.clear();
    m_Hats.clear();
    m_PreviousHats.clear();
    m_Report.clear();
    m_QueuedButtons.clear();
}

int32_t HidJoystick::GetInstanceID() const
{
    return m_Joystick != nullptr ? SDL_JoystickInstanceID(m_Joystick) : -1;
}

HidJoystick::ReadResult HidJoystick::Read()
{
    if (m_State == nullptr)
        return kReadError;
    // A mapping without an SDL device has nothing to sample, and its queued changes are left
    // alone.
    if (m_Joystick == nullptr)
        return kReadOk;
    // The handle and the state stay as they are on this path; closing is left to the caller.
    if (SDL_JoystickGetAttached(m_Joystick) != SDL_TRUE)
    {
        WarningString("Joystick disconnected.");
        return kReadDisconnected;
    }
    // Changes that came and went since the last read: each one that differs from what was last
    // handed on becomes an event; the sampled state below then adds only what is still new.
    for (const std::pair<int, bool>& change : m_QueuedButtons)
    {
        // Buttons have the data indices 0 … n − 1 (DescribeSDLJoystickCaps).
        const auto found = m_Handlers.find(static_cast<uint16_t>(change.first));
        // The kind has to be checked too: on a device with n buttons, data index n belongs to the
        // first axis or hat.
        if (found == m_Handlers.end() || found->second.kind != kHandlerButton)
            continue;
        const int32_t button = found->second.userValue;
        if (button < 0 || static_cast<size_t>(button) >= m_Buttons.size() || m_Buttons[button] == change.second)
            continue;
        // Updating m_Buttons here keeps the sample from reporting the same change twice. With
        // button 3 up, a queued press and release give two events and leave it up; if the sample
        // also says up, ProcessReport adds nothing.
        m_Buttons[button] = change.second;
        m_State->buttonEvents.emplace_back(button, change.second);
    }
    m_QueuedButtons.clear();
    // Data indices follow DescribeSDLJoystickCaps: buttons, axes, hats.
    m_Report.clear();
    uint16_t dataIndex = 0;
    const int buttons = SDL_JoystickNumButtons(m_Joystick);
    for (int button = 0; button < buttons; ++button)
        m_Report.push_back({dataIndex++, 0, SDL_JoystickGetButton(m_Joystick, button) != 0});
    const int axes = SDL_JoystickNumAxes(m_Joystick);
    // Adding 32768 shifts SDL's signed range onto the described one: -32768 becomes 0 and 32767
    // becomes 65535.
    for (int axis = 0; axis < axes; ++axis)
        m_Report.push_back({dataIndex++, static_cast<uint32_t>(SDL_JoystickGetAxis(m_Joystick, axis) + 32768), false});
    const int hats = SDL_JoystickNumHats(m_Joystick);
    for (int hat = 0; hat < hats; ++hat)
        m_Report.push_back({dataIndex++, HatValueFromSDL(SDL_JoystickGetHat(m_Joystick, hat)), false});
    ProcessReport(m_Report.data(), m_Report.size());
    return kReadOk;
}

// Treats the items as a complete report for buttons and hats: one that is absent counts as
// released or centred. An axis that is absent keeps its last value.
void HidJoystick::ProcessReport(const HidDataItem* items, size_t count)
{
    if (m_State == nullptr)
        return;
    // The old state has to be saved before it is cleared, since the comparison at the end works on
    // the two copies.
    m_PreviousButtons = m_Buttons;
    std::fill(m_Buttons.begin(), m_Buttons.end(), false);
    for (auto& hat : m_Hats)
    {
        m_PreviousHats[hat.first] = hat.second;
        hat.second = -1;
    }

    for (size_t i = 0; i < count; ++i)
    {
        const auto found = m_Handlers.find(items[i].dataIndex);
        if (found == m_Handlers.end())
            continue;
        const Handler& handler = found->second;
        switch (handler.kind)
        {
            case kHandlerButton:
                if (handler.userValue >= 0 && static_cast<size_t>(handler.userValue) < m_Buttons.size())
                    m_Buttons[handler.userValue] = items[i].on;
                break;
            case kHandlerAxis:
                if (handler.userValue >= 0 && handler.userValue < kInputJoystickAxisCount)
                    m_State->axes[handler.userValue] = ScaleInputAxis(static_cast<int32_t>(items[i].rawValue), handler.min, handler.max);
                break;
            case kHandlerHat:
            {
                const auto hat = m_Hats.find(static_cast<uint16_t>(handler.userValue));
                // Makes the value count from the hat's minimum: with a range of 1 to 8, a raw 3
                // becomes 2, which is right. A raw 0 there wraps round to -1 and reads as centred.
                if (hat != m_Hats.end())
                    hat->second = static_cast<int32_t>(items[i].rawValue - static_cast<uint32_t>(handler.min));
                break;
            }
        }
    }

    if (m_State->isXInput)
        ApplyXInputTriggers(*m_State);
    // Events come from differences only, so a button held across reports gives one press, and
    // several changes in one report come out in button order.
    for (size_t button = 0; button < m_Buttons.size(); ++button)
        if (m_Buttons[button] != m_PreviousButtons[button])
            m_State->buttonEvents.emplace_back(static_cast<int32_t>(button), m_Buttons[button]);
    for (const auto& hat : m_Hats)
    {
        // An unchanged hat leaves its two axes alone. SDL's centred value 8 differs from the
        // initial -1, so the first sample of a centred hat still writes (0, 0).
        if (hat.second == m_PreviousHats[hat.first])
            continue;
        float x, y;
        GetHatDirection(hat.second, x, y);
        if (hat.first < kInputJoystickAxisCount)
            m_State->axes[hat.first] = x;
        if (hat.first + 1 < kInputJoystickAxisCount)
            m_State->axes[hat.first + 1] = y;
    }
}

void HidJoystick::QueueButtonChange(int sdlButton, bool down)
{
    // Read narrows the number to 16 bits for its lookup, so a larger one would wrap round onto
    // another button: 65536 would become 0.
    if (m_State != nullptr && sdlButton >= 0 && sdlButton <= 0xFFFF)
        m_QueuedButtons.emplace_back(sdlButton, down);
}

// Activating changes nothing. Deactivating adds no release events and does not touch the
// JoystickState itself; it resets only what the next report is compared with. A button let go in
// the meantime therefore gives no event, while one still down at the next Read is reported as a
// press.
bool HidJoystick::SetActive(bool active)
{
    if (active)
        return true;
    // Changes queued before deactivation would otherwise be handed on by the next Read.
    m_QueuedButtons.clear();
    std::fill(m_Buttons.begin(), m_Buttons.end(), false);
    std::fill(m_PreviousButtons.begin(), m_PreviousButtons.end(), false);
    for (auto& hat : m_Hats)
        hat.second = -1;
    for (auto& hat : m_PreviousHats)
        hat.second = -1;
    return true;
}
