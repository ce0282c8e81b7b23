#pragma once

// Turns raw device state into what scripts ask for: keys, mouse buttons and joystick buttons by
// key code, the mouse position and motion, joystick axes, typed text, and the named virtual axes.
// The input back-end (InputBackend.h) writes the raw state; the player loop updates the axes once
// a frame (UpdateAxes) and clears the per-frame state after the frame (NextFrame). Only the axes
// are stored; loading follows the read with CheckConsistency, which forgets all device state.
//
// Main thread only.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/DynamicBitset.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputAxis.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class InputManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(InputManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    // Joystick axes: row 0 is any joystick, rows 1 to 9 one joystick each.
    static constexpr int kJoystickRowCount = 10;
    static constexpr int kJoystickAxisCount = 20;

    // Builds the key-name table when it is not yet, then starts with the default axes.
    InputManager(ObjectAllocator& allocator, ObjectCreationMode mode);

    // Forgets all device state (ResetInputState).
    void CheckConsistency() override;
    // The 17 default axes ("Horizontal", "Vertical", "Fire1" ... for keyboard, mouse and
    // joystick); also empties the composition string.
    void ResetToDefaults() override;

    // ---- Once a frame ----

    // Every axis in list order, over the time manager's current step (0 when there is none).
    void UpdateAxes();
    void UpdateAxes(float deltaTime);
    // After the frame: keys pressed and released this frame, mouse and window motion and the
    // typed text are forgotten; held keys stay held.
    void NextFrame();
    // The same, when input moves to another window: nothing gathered for the old one is left.
    void ResetKeyStates() { NextFrame(); }
    // Every axis value, key, joystick axis and motion back to 0; the mouse position stays.
    void ResetInputState();

    // ---- Virtual axes ----

    // Replaces the whole list (loading replaces it through the transfer routine).
    void SetAxes(const std::vector<InputAxis>& axes) { m_Axes = axes; }
    const std::vector<InputAxis>& GetAxes() const { return m_Axes; }
    // Of all axes with this exact name, the value with the largest magnitude (the earliest on a
    // tie); 0 when no axis has the name.
    float GetAxis(const std::string& name) const;
    // The same over the unprocessed readings (rawValue for button axes, value for the others).
    float GetAxisRaw(const std::string& name) const;
    // One of the four buttons of an axis of that name is held or was pressed this frame.
    bool GetButton(const std::string& name) const;
    // Button axes only: one of the buttons went down (up) this frame.
    bool GetButtonDown(const std::string& name) const;
    bool GetButtonUp(const std::string& name) const;

    // ---- Keys and buttons, by key code (KeyCode.h) ----

    // From the back-end. Code 0 (no key) and codes out of range are ignored.
    void SetKeyState(int code, bool down);
    // Held, or pressed this frame (so a press and release between two frames still counts).
    bool GetKey(int code) const;
    bool GetKeyDown(int code) const;
    bool GetKeyUp(int code) const;
    bool GetAnyKey() const;
    bool GetAnyKeyDown() const;
    // The lowest code pressed this frame, not counting the any-joystick buttons; for binding
    // keys in the configuration dialog. False when none was.
    bool GetFirstKeyDown(int& code) const;
    // Mouse button 0 to 6; false for any other.
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;

    // ---- Joysticks ----

    // 0 when either index is out of range.
    float GetJoystickAxis(int joystick, int axis) const;
    // Back-ends number joysticks from 1. The value goes to the joystick's row when the indices
    // are in range, and to row 0 whenever the axis is, so row 0 holds the last value any
    // joystick reported.
    void SetJoystickAxis(int joystick, int axis, float value);

    // ---- Mouse, window, text ----

    // (x, y, 0) in pixels in the game view.
    Vector3f GetMousePosition() const { return Vector3f(m_MousePosition.x, m_MousePosition.y, 0.0f); }
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    // x, y and the scroll wheel: the motion of this frame.
    const Vector3f& GetMouseDelta() const { return m_MouseDelta; }
    void SetMouseDelta(const Vector3f& delta) { m_MouseDelta = delta; }
    // What window-movement axes read; zero after every frame.
    const Vector2f& GetWindowDelta() const { return m_WindowDelta; }
    void SetWindowDelta(const Vector2f& delta) { m_WindowDelta = delta; }
    // Characters typed this frame.
    const std::string& GetInputString() const { return m_InputString; }
    void SetInputString(const std::string& text) { m_InputString = text; }
    // The input method's current composition.
    const std::string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const std::string& text) { m_CompositionString = text; }
    // Where the platform layer places the input method's composition window.
    const Vector2f& GetTextFieldCursorPos() const { return m_TextFieldCursorPos; }
    void SetTextFieldCursorPos(const Vector2f& position) { m_TextFieldCursorPos = position; }
    // A GUI text field has the keyboard.
    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool active) { m_TextFieldInput = active; }
    // Set by a quit request, cleared when a script cancels it.
    bool GetQuitRequested() const { return m_QuitRequested; }
    void SetQuitRequested(bool requested) { m_QuitRequested = requested; }

private:
    std::vector<InputAxis> m_Axes;
    DynamicBitset m_KeyHeld;
    DynamicBitset m_KeyDown;
    DynamicBitset m_KeyUp;
    Vector3f m_MouseDelta;
    Vector2f m_MousePosition;
    Vector2f m_WindowDelta;
    float m_JoystickAxes[kJoystickRowCount][kJoystickAxisCount];
    std::string m_InputString;
    std::string m_CompositionString;
    Vector2f m_TextFieldCursorPos;
    bool m_TextFieldInput;
    bool m_QuitRequested;
};

// Manager-table slot 1; null when no input manager is loaded.
InputManager* GetInputManager();
