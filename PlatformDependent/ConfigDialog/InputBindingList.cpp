/*
 * Presents the input manager's axes as rows of text and moves bindings between those axes and the
 * player preferences. A list fixes its rows when it is built, keeping an axis index and a sign for
 * each, while the texts are read from the manager on every call. Changes are made on a copy of the
 * axes, which is then handed back whole through SetAxes. Stored bindings should be loaded before a
 * list is built, since loading can give an axis a negative button for which an older list has no
 * row.
 */
#include "PlatformDependent/ConfigDialog/InputBindingList.h"

#include <cstdlib>

#include "Runtime/Input/InputAxis.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Misc/PlayerPrefs.h"

namespace
{
// The order must match GetKeySlots: entry i here names the preference of slot i there.
const char* const kKeyPreferencePrefixes[4] = {"__Input Key Pos", "__Input Key Neg", "__Input Key Alt Pos",
                                               "__Input Key Alt Neg"};
const char* const kJoystickNumberPrefix = "__Input Joystick Number ";
const char* const kJoystickAxisPrefix = "__Input Joystick Axis ";

bool IsShownAxisType(int32_t type)
{
    return type == kInputAxisKeyOrButton || type == kInputAxisJoystickAxis;
}

// The slots point into `axis` itself, so writing through them changes it; they are valid only as
// long as that object stays in place.
void GetKeySlots(InputAxis& axis, int32_t* slots[4])
{
    slots[0] = &axis.positiveButton;
    slots[1] = &axis.negativeButton;
    slots[2] = &axis.altPositiveButton;
    slots[3] = &axis.altNegativeButton;
}

void StoreKeyPreferences(InputAxis& axis)
{
    int32_t* slots[4];
    GetKeySlots(axis, slots);
    // All four slots are written, not just the changed one. The key is made of the prefix and the
    // axis name alone, so axes with the same name share their stored bindings.
    for (int i = 0; i < 4; ++i)
        PlayerPrefs::SetString(kKeyPreferencePrefixes[i] + axis.m_Name, KeyNameFromCode(*slots[i]));
}

std::string JoystickText(const InputAxis& axis)
{
    return "Joystick " + std::to_string(axis.joyNum) + " axis " + std::to_string(axis.axis);
}
} // namespace

std::string GetKeyDisplayName(int32_t code)
{
    switch (code)
    {
    case kMouseButtonKeyCode0:
        return "Left Mouse";
    case kMouseButtonKeyCode0 + 1:
        return "Right Mouse";
    case kMouseButtonKeyCode0 + 2:
        return "Middle Mouse";
    default:
        return KeyNameFromCode(code);
    }
}

// `value` is written only on success, so a caller's earlier value survives a refusal.
bool ParseBindingNumber(const std::string& text, int32_t minimum, int32_t maximum, int32_t& value)
{
    size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '-' || text[position] == '+'))
        negative = text[position++] == '-';
    // Catches the empty text as well as a sign with no digits after it.
    if (position == text.size())
        return false;
    // Accumulated in 64 bits and stopped as soon as it leaves the range, so no length of digits
    // overflows.
    int64_t magnitude = 0;
    // The larger distance of the two bounds from zero. For 0..10 the limit is 10, and "123" is
    // refused at its second digit, when 12 exceeds it. Widening comes before negating because the
    // lowest 32-bit value has no positive 32-bit counterpart.
    const int64_t limit = static_cast<int64_t>(maximum) > -static_cast<int64_t>(minimum)
                              ? static_cast<int64_t>(maximum)
                              : -static_cast<int64_t>(minimum);
    for (; position < text.size(); ++position)
    {
        const char c = text[position];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return false;
    }
    const int64_t result = negative ? -magnitude : magnitude;
    // The limit ignores the sign, so the real range is checked here: "-3" for 0..10 passes the
    // loop and is refused at this point.
    if (result < minimum || result > maximum)
        return false;
    value = static_cast<int32_t>(result);
    return true;
}

void LoadInputBindings(InputManager& input)
{
    std::vector<InputAxis> axes = input.GetAxes();
    for (InputAxis& axis : axes)
    {
        if (axis.type == kInputAxisKeyOrButton)
        {
            int32_t* slots[4];
            GetKeySlots(axis, slots);
            for (int i = 0; i < 4; ++i)
            {
                // A text that names no key leaves the present button alone, so loading can replace
                // a button but cannot remove one.
                const int32_t code = KeyCodeFromName(PlayerPrefs::GetString(kKeyPreferencePrefixes[i] + axis.m_Name));
                if (code != kNoKeyCode)
                    *slots[i] = code;
            }
        }
        else if (axis.type == kInputAxisJoystickAxis)
        {
            int32_t number = 0;
            // Joystick and axis number are taken independently: if one is refused, the other still
            // applies.
            if (ParseBindingNumber(PlayerPrefs::GetString(kJoystickNumberPrefix + axis.m_Name), 0,
                                   InputManager::kJoystickRowCount - 1, number))
                axis.joyNum = number;
            if (ParseBindingNumber(PlayerPrefs::GetString(kJoystickAxisPrefix + axis.m_Name), 0,
                                   InputManager::kJoystickAxisCount - 1, number))
                axis.axis = number;
        }
    }
    input.SetAxes(axes);
}

InputBindingList::InputBindingList(InputManager& input) : m_Input(input)
{
    const std::vector<InputAxis>& axes = input.GetAxes();
    for (size_t i = 0; i < axes.size(); ++i)
    {
        if (!IsShownAxisType(axes[i].type))
            continue;
        // Rows store the index into the manager's full axis list, which differs from the row
        // number once an axis is skipped or takes two rows. A key axis 0 with a negative button
        // followed by a joystick axis 1 without one gives (0, false), (0, true), (1, false).
        m_Rows.push_back(Row{static_cast<int32_t>(i), false});
        // This holds for joystick axes too; both rows of such an axis then rebind the same
        // joystick and axis number.
        if (axes[i].negativeButton != kNoKeyCode)
            m_Rows.push_back(Row{static_cast<int32_t>(i), true});
    }
}

bool InputBindingList::GetRowAxis(int32_t row, int32_t& axisIndex, bool& negative) const
{
    if (row < 0 || row >= GetRowCount())
        return false;
    axisIndex = m_Rows[row].axisIndex;
    negative = m_Rows[row].negative;
    return true;
}

const InputAxis* InputBindingList::GetAxis(int32_t row) const
{
    if (row < 0 || row >= GetRowCount())
        return nullptr;
    // The axes are the manager's; the list only indexes them, so it sees every change at once.
    const std::vector<InputAxis>& axes = m_Input.GetAxes();
    const int32_t index = m_Rows[row].axisIndex;
    // The manager may hold fewer axes now than when the rows were built. The pointer leads into
    // the manager's own list, so it should not be kept across SetAxes.
    return index < static_cast<int32_t>(axes.size()) ? &axes[index] : nullptr;
}

bool InputBindingList::IsJoystickRow(int32_t row) const
{
    const InputAxis* axis = GetAxis(row);
    return axis != nullptr && axis->type == kInputAxisJoystickAxis;
}

std::string InputBindingList::GetCellText(int32_t row, int32_t column) const
{
    const InputAxis* axis = GetAxis(row);
    if (axis == nullptr)
        return std::string();
    // A non-null axis also proves that `row` is in range, so m_Rows can be indexed directly.
    const bool negative = m_Rows[row].negative;
    switch (column)
    {
    case 0:
        return axis->GetDescriptiveName(negative);
    case 1:
        if (axis->type == kInputAxisJoystickAxis)
            return JoystickText(*axis);
        return GetKeyDisplayName(negative ? axis->negativeButton : axis->positiveButton);
    case 2:
        // A joystick axis has a single binding, shown as primary, so its secondary cell stays
        // blank.
        if (axis->type == kInputAxisJoystickAxis)
            return std::string();
        return GetKeyDisplayName(negative ? axis->altNegativeButton : axis->altPositiveButton);
    default:
        return std::string();
    }
}

std::string InputBindingList::GetPromptText(int32_t row) const
{
    const InputAxis* axis = GetAxis(row);
    if (axis == nullptr)
        return std::string();
    const std::string name = axis->GetDescriptiveName(m_Rows[row].negative);
    if (axis->type == kInputAxisJoystickAxis)
        return "Move the joystick axis for:\r\n" + name + " or press escape";
    return "Press a button or key for:\r\n" + name;
}

// These conditions mirror the checks in AssignKey and AssignJoystickAxis; change them together, or
// a capture could start whose result is then refused.
bool InputBindingList::CanRebind(int32_t row, int32_t column) const
{
    const InputAxis* axis = GetAxis(row);
    if (axis == nullptr)
        return false;
    if (axis->type == kInputAxisKeyOrButton)
        return column == 1 || column == 2;
    return axis->type == kInputAxisJoystickAxis && column == 1;
}

bool InputBindingList::AssignKey(int32_t row, int32_t column, int32_t keyCode)
{
    const InputAxis* current = GetAxis(row);
    if (current == nullptr || current->type != kInputAxisKeyOrButton || (column != 1 && column != 2))
        return false;
    // `current` is read-only and serves just for the checks; the change is made on this copy.
    std::vector<InputAxis> axes = m_Input.GetAxes();
    InputAxis& axis = axes[m_Rows[row].axisIndex];
    int32_t* slots[4];
    // For example, column 2 of a negative row gives slot 2 + 1 = 3, altNegativeButton, and column
    // 1 of a positive row gives slot 0.
    GetKeySlots(axis, slots);
    // Slots in the preference order: positive, negative, alternative positive, alternative negative.
    const int slot = (column == 2 ? 2 : 0) + (m_Rows[row].negative ? 1 : 0);
    *slots[slot] = keyCode;
    // Must follow the slot's assignment, since it stores what the axis copy now holds.
    StoreKeyPreferences(axis);
    m_Input.SetAxes(axes);
    return true;
}

// The numbers are not checked here, so callers must keep them within the ranges LoadInputBindings
// accepts; a stored number outside those is ignored on loading.
bool InputBindingList::AssignJoystickAxis(int32_t row, int32_t joystick, int32_t axisNumber)
{
    const InputAxis* current = GetAxis(row);
    if (current == nullptr || current->type != kInputAxisJoystickAxis)
        return false;
    std::vector<InputAxis> axes = m_Input.GetAxes();
    InputAxis& axis = axes[m_Rows[row].axisIndex];
    axis.joyNum = joystick;
    axis.axis = axisNumber;
    PlayerPrefs::SetString(kJoystickNumberPrefix + axis.m_Name, std::to_string(joystick));
    PlayerPrefs::SetString(kJoystickAxisPrefix + axis.m_Name, std::to_string(axisNumber));
    m_Input.SetAxes(axes);
    return true;
}
