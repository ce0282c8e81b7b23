/*
 * Keeps the current key, mouse and joystick state and answers queries on it by key code or by axis
 * name. Writers such as SetKeyState and SetJoystickAxis fill the state, UpdateAxes then hands the
 * manager to the Update of each axis, and NextFrame clears what counts for a single frame. Three
 * bit sets of equal size, indexed by key code, hold the keys: held, pressed this frame and
 * released this frame. Queries by name scan the whole axis list, because keyboard and joystick
 * entries share names.
 */
#include "Runtime/Input/InputManager.h"

#include <cmath>

#include "Runtime/Input/KeyCode.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

QUARN_IMPLEMENT_OBJECT_CLASS(InputManager)

namespace
{

// A row of the table below. Buttons are given by name, and ResetToDefaults turns them into key
// codes at run time. The rows are filled by position, so the field order here must match them.
struct DefaultAxis
{
    const char* name;
    InputAxisType type;
    const char* positiveButton;
    const char* negativeButton;
    const char* altPositiveButton;
    const char* altNegativeButton;
    // In the mouse rows 0 is x, 1 is y and 2 is the wheel; button rows leave it at 0.
    int32_t axis;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
};

// Keyboard and mouse first, then the joystick axes that share their names.
const DefaultAxis kDefaultAxes[] = {
    {"Horizontal", kInputAxisKeyOrButton, "right", "left", "d", "a", 0, 3.0f, 0.001f, 3.0f, true, false},
    {"Vertical", kInputAxisKeyOrButton, "up", "down", "w", "s", 0, 3.0f, 0.001f, 3.0f, true, false},
    {"Fire1", kInputAxisKeyOrButton, "left ctrl", "", "mouse 0", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
    {"Fire2", kInputAxisKeyOrButton, "left alt", "", "mouse 1", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
    {"Fire3", kInputAxisKeyOrButton, "left cmd", "", "mouse 2", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
    {"Jump", kInputAxisKeyOrButton, "space", "", "", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
    {"Mouse X", kInputAxisMouseMovement, "", "", "", "", 0, 0.0f, 0.0f, 0.1f, false, false},
    {"Mouse Y", kInputAxisMouseMovement, "", "", "", "", 1, 0.0f, 0.0f, 0.1f, false, false},
    {"Mouse ScrollWheel", kInputAxisMouseMovement, "", "", "", "", 2, 0.0f, 0.0f, 0.1f, false, false},
    {"Window Shake X", kInputAxisWindowMovement, "", "", "", "", 0, 0.0f, 0.0f, 0.1f, false, false},
    {"Window Shake Y", kInputAxisWindowMovement, "", "", "", "", 1, 0.0f, 0.0f, 0.1f, false, false},
    // 0.19 is 0x3E428F5C.
    {"Horizontal", kInputAxisJoystickAxis, "", "", "", "", 0, 0.0f, 0.19f, 1.0f, false, false},
    {"Vertical", kInputAxisJoystickAxis, "", "", "", "", 1, 0.0f, 0.19f, 1.0f, false, true},
    {"Fire1", kInputAxisKeyOrButton, "joystick button 0", "", "", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
    {"Fire2", kInputAxisKeyOrButton, "joystick button 1", "", "", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
    {"Fire3", kInputAxisKeyOrButton, "joystick button 2", "", "", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
    {"Jump", kInputAxisKeyOrButton, "joystick button 3", "", "", "", 0, 1000.0f, 0.001f, 1000.0f, false, false},
};

// True when a bit is set in either set; a null b leaves just a. The loop runs over the words of a,
// so b must have at least as many.
bool AnyBitSet(const DynamicBitset& a, const DynamicBitset* b)
{
    const uint32_t* wordsA = a.GetWords();
    const uint32_t* wordsB = b != nullptr ? b->GetWords() : nullptr;
    for (size_t i = 0; i < a.GetWordCount(); ++i)
    {
        if ((wordsA[i] | (wordsB != nullptr ? wordsB[i] : 0u)) != 0)
            return true;
    }
    return false;
}

// Code 0 is "no key": were it ever set, every unbound button of every axis would fire.
bool IsKeyCode(int code)
{
    return code > kNoKeyCode && code < kKeyCodeCount;
}

bool IsMouseButton(int button)
{
    return button >= 0 && button < kMouseButtonCount;
}
} // namespace

// The cast is unchecked: it relies on the slot holding an InputManager or null.
InputManager* GetInputManager()
{
    return static_cast<InputManager*>(GetGameManager(kInputManagerSlot));
}

InputManager::InputManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_TextFieldInput(false), m_QuitRequested(false)
{
    // All three sets get one bit per key code, which is what lets IsKeyCode guard every access by
    // code and AnyBitSet walk two of them together.
    m_KeyHeld.Resize(kKeyCodeCount);
    m_KeyDown.Resize(kKeyCodeCount);
    m_KeyUp.Resize(kKeyCodeCount);
    // Has to come before ResetToDefaults, which looks up key codes by name.
    BuildKeyNameTable();
    ResetToDefaults();
    // A plain float array starts with indeterminate values, so it is zeroed before anything can
    // read it.
    for (int row = 0; row < kJoystickRowCount; ++row)
    {
        for (int axis = 0; axis < kJoystickAxisCount; ++axis)
            m_JoystickAxes[row][axis] = 0.0f;
    }
}

void InputManager::CheckConsistency()
{
    ResetInputState();
}

template<class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Axes, "m_Axes", kSimpleEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(InputManager)

void InputManager::ResetToDefaults()
{
    // Emptied first, so that a repeated reset replaces the list instead of appending a second set
    // of defaults.
    m_Axes.clear();
    m_CompositionString.clear();
    for (const DefaultAxis& entry : kDefaultAxes)
    {
        InputAxis axis(entry.name);
        axis.type = entry.type;
        axis.positiveButton = KeyCodeFromName(entry.positiveButton);
        axis.negativeButton = KeyCodeFromName(entry.negativeButton);
        axis.altPositiveButton = KeyCodeFromName(entry.altPositiveButton);
        axis.altNegativeButton = KeyCodeFromName(entry.altNegativeButton);
        axis.axis = entry.axis;
        axis.gravity = entry.gravity;
        axis.dead = entry.dead;
        axis.sensitivity = entry.sensitivity;
        axis.snap = entry.snap;
        axis.invert = entry.invert;
        m_Axes.push_back(axis);
    }
}

void InputManager::UpdateAxes()
{
    const TimeManager* time = GetTimeManager();
    UpdateAxes(time != nullptr ? time->GetDeltaTime() : 0.0f);
}

void InputManager::UpdateAxes(float deltaTime)
{
    for (InputAxis& axis : m_Axes)
        axis.Update(deltaTime, *this);
}

// Run this after the frame's queries, as GetKeyDown and GetKeyUp answer false from here until new
// events arrive. Joystick axes are left alone: they hold their last reported reading until another
// one is set.
void InputManager::NextFrame()
{
    m_KeyDown.SetAll(false);
    m_KeyUp.SetAll(false);
    m_MouseDelta = Vector3f();
    m_WindowDelta = Vector2f();
    m_InputString.clear();
}

// Held keys vanish without a release: m_KeyUp is cleared as well, so GetKeyUp does not report
// them. If such a key is still physically down, its next down event counts as a new press, and a
// lone up event is ignored.
void InputManager::ResetInputState()
{
    for (InputAxis& axis : m_Axes)
    {
        axis.value = 0.0f;
        axis.rawValue = 0.0f;
    }
    m_KeyHeld.SetAll(false);
    m_KeyDown.SetAll(false);
    m_KeyUp.SetAll(false);
    for (int row = 0; row < kJoystickRowCount; ++row)
    {
        for (int axis = 0; axis < kJoystickAxisCount; ++axis)
            m_JoystickAxes[row][axis] = 0.0f;
    }
    m_MouseDelta = Vector3f();
    m_WindowDelta = Vector2f();
}

// Compares magnitudes but returns the signed value. With two "Horizontal" axes at 0.4 and -0.7 the
// result is -0.7; the two are not added.
float InputManager::GetAxis(const std::string& name) const
{
    float strongest = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.m_Name == name && std::fabs(axis.value) > std::fabs(strongest))
            strongest = axis.value;
    }
    return strongest;
}

float InputManager::GetAxisRaw(const std::string& name) const
{
    float strongest = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.m_Name != name)
            continue;
        const float reading = axis.type == kInputAxisKeyOrButton ? axis.rawValue : axis.value;
        if (std::fabs(reading) > std::fabs(strongest))
            strongest = reading;
    }
    return strongest;
}

// Does not look at the axis type, unlike GetButtonDown and GetButtonUp: a joystick or mouse axis
// with a button bound to it can answer here but not there.
bool InputManager::GetButton(const std::string& name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.m_Name == name && (GetKey(axis.positiveButton) || GetKey(axis.negativeButton) ||
                                    GetKey(axis.altPositiveButton) || GetKey(axis.altNegativeButton)))
            return true;
    }
    return false;
}

bool InputManager::GetButtonDown(const std::string& name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.type == kInputAxisKeyOrButton && axis.m_Name == name &&
            (GetKeyDown(axis.positiveButton) || GetKeyDown(axis.negativeButton) ||
             GetKeyDown(axis.altPositiveButton) || GetKeyDown(axis.altNegativeButton)))
            return true;
    }
    return false;
}

bool InputManager::GetButtonUp(const std::string& name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.type == kInputAxisKeyOrButton && axis.m_Name == name &&
            (GetKeyUp(axis.positiveButton) || GetKeyUp(axis.negativeButton) || GetKeyUp(axis.altPositiveButton) ||
             GetKeyUp(axis.altNegativeButton)))
            return true;
    }
    return false;
}

// Turns a stream of up and down events into held state plus one-frame edges. A tap between two
// frames sets the down bit and the held bit, then the up bit, and clears held; GetKey, GetKeyDown
// and GetKeyUp are then all true until NextFrame.
void InputManager::SetKeyState(int code, bool down)
{
    if (!IsKeyCode(code))
        return;
    if (down)
    {
        // Tested before the held bit is set: a repeated down event for a key already held is no
        // new press.
        if (!m_KeyHeld.Test(code))
            m_KeyDown.Set(code);
        m_KeyHeld.Set(code);
    }
    else
    {
        // A release counts only for a key known to be held, so an up event without its press
        // leaves no trace.
        if (m_KeyHeld.Test(code))
            m_KeyUp.Set(code);
        m_KeyHeld.Reset(code);
    }
}

bool InputManager::GetKey(int code) const
{
    return IsKeyCode(code) && (m_KeyHeld.Test(code) || m_KeyDown.Test(code));
}

bool InputManager::GetKeyDown(int code) const
{
    return IsKeyCode(code) && m_KeyDown.Test(code);
}

bool InputManager::GetKeyUp(int code) const
{
    return IsKeyCode(code) && m_KeyUp.Test(code);
}

// Joins held and pressed keys just as GetKey does, so a short tap counts here too.
bool InputManager::GetAnyKey() const
{
    return AnyBitSet(m_KeyHeld, &m_KeyDown);
}

bool InputManager::GetAnyKeyDown() const
{
    return AnyBitSet(m_KeyDown, nullptr);
}

// Code 0 needs no special case, because SetKeyState never sets its bit.
bool InputManager::GetFirstKeyDown(int& code) const
{
    for (int candidate = 0; candidate < kKeyCodeCount; ++candidate)
    {
        // The dialog binds the button of the joystick that was pressed, not "any joystick".
        if (candidate == kAnyJoystickButtonKeyCode0)
            candidate = kJoystickButtonKeyCode0;
        // Runs after the jump above in the same pass, so the first single-joystick button is
        // tested too and not stepped over.
        if (m_KeyDown.Test(candidate))
        {
            code = candidate;
            return true;
        }
    }
    return false;
}

bool InputManager::GetMouseButton(int button) const
{
    // The range test comes first, so an index outside the mouse's buttons is never turned into a
    // key code.
    return IsMouseButton(button) && GetKey(MouseButtonKeyCode(button));
}

bool InputManager::GetMouseButtonDown(int button) const
{
    return IsMouseButton(button) && GetKeyDown(MouseButtonKeyCode(button));
}

bool InputManager::GetMouseButtonUp(int button) const
{
    return IsMouseButton(button) && GetKeyUp(MouseButtonKeyCode(button));
}

float InputManager::GetJoystickAxis(int joystick, int axis) const
{
    if (joystick < 0 || joystick >= kJoystickRowCount || axis < 0 || axis >= kJoystickAxisCount)
        return 0.0f;
    return m_JoystickAxes[joystick][axis];
}

// The axis index is checked on its own because the write to row 0 happens whatever the joystick
// number is. Joystick 3 reporting 0.5 sets rows 3 and 0; if joystick 4 then reports 0, row 0 drops
// to 0 while row 3 keeps 0.5. A number such as 12 reaches row 0 alone.
void InputManager::SetJoystickAxis(int joystick, int axis, float value)
{
    if (axis < 0 || axis >= kJoystickAxisCount)
        return;
    if (joystick >= 0 && joystick < kJoystickRowCount)
        m_JoystickAxes[joystick][axis] = value;
    m_JoystickAxes[0][axis] = value;
}
