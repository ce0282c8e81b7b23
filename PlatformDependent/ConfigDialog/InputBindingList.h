#pragma once

// The configuration dialog's Input page over the InputManager's axes: one row per axis of the
// key-or-button and joystick-axis types, and a second row right after it for an axis with a
// negative button. Rebinding a row changes the axis and stores the binding as preferences at
// once, so a binding survives the user quitting the dialog; LoadInputBindings applies the stored
// bindings at the next start.
//
// Preference keys: "__Input Key Pos", "__Input Key Neg", "__Input Key Alt Pos", "__Input Key
// Alt Neg" followed directly by the axis name (the key's name as text), and "__Input Joystick
// Number " and "__Input Joystick Axis " with a space before the axis name (decimal text).
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

class InputAxis;
class InputManager;

// The dialog's text for a key code: "Left Mouse", "Right Mouse", "Middle Mouse" for the first
// three mouse buttons, otherwise the key's own name (empty for no key).
std::string GetKeyDisplayName(int32_t code);

// A joystick number or axis number as stored in the preferences: decimal digits, optionally
// signed, within minimum..maximum. Anything else (empty, other characters, a value that would
// overflow or lies outside the range) is refused, so a damaged preference never selects a table
// row the input manager does not have.
bool ParseBindingNumber(const std::string& text, int32_t minimum, int32_t maximum, int32_t& value);

// Applies the stored bindings to every axis: a stored key name that names a key replaces that
// button; a stored joystick or axis number in the manager's range replaces joyNum or axis.
void LoadInputBindings(InputManager& input);

class InputBindingList
{
public:
    struct Row
    {
        int32_t axisIndex;
        bool negative;
    };

    // The rows of the manager's axes as they are now.
    explicit InputBindingList(InputManager& input);

    int32_t GetRowCount() const { return static_cast<int32_t>(m_Rows.size()); }
    // False for a row that does not exist.
    bool GetRowAxis(int32_t row, int32_t& axisIndex, bool& negative) const;
    bool IsJoystickRow(int32_t row) const;

    // Column 0 "Control", 1 "Primary", 2 "Secondary"; empty for a row or column that does not exist.
    std::string GetCellText(int32_t row, int32_t column) const;
    // The text the capture prompt shows for this row.
    std::string GetPromptText(int32_t row) const;

    // Whether a double-click on this cell starts a capture: a key row's columns 1 and 2, a
    // joystick row's column 1.
    bool CanRebind(int32_t row, int32_t column) const;
    // A captured key goes into the slot the row and column name; then all four key preferences of
    // the axis are written. False when the cell cannot take a key.
    bool AssignKey(int32_t row, int32_t column, int32_t keyCode);
    // A captured joystick axis goes into joyNum and axis, and both preferences are written. False
    // when the row is no joystick row.
    bool AssignJoystickAxis(int32_t row, int32_t joystick, int32_t axis);

private:
    const InputAxis* GetAxis(int32_t row) const;

    InputManager& m_Input;
    std::vector<Row> m_Rows;
};
