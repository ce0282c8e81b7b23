#pragma once

// The device side of input. A back-end reads mouse motion, the wheel and joysticks of the
// platform and hands them, with the keyboard keys its window's messages delivered, to the input
// manager once per frame (Update). Keyboard keys, typed text and mouse buttons always come from
// window messages (InputMessages.h); the back-end only queues the keys so that they reach the
// manager in order with the rest of the frame.
//
// The process has at most one back-end, owned by this module. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PlatformDependent/NativeWindow/WindowMessages.h"

class InputManager;
class NativeWindow;

enum
{
    kInputJoystickButtonCount = 20,
    kInputJoystickAxisCount = 20,
};

// One joystick's readings, shared between the back-end's device object and its joystick table.
struct JoystickState
{
    // Number counted from 0; the manager sees it as number + 1.
    explicit JoystickState(int32_t number);

    // Empties the button events, and sets the axes to 0 when asked.
    void Clear(bool withAxes);

    int32_t number;
    // The triggers of an XInput pad are read through XInput, user index 0 to 3.
    bool isXInput;
    int32_t xinputUserIndex;
    // "joystick <number + 1> button <b>", -1 when the manager has no such key.
    int32_t buttonCodes[kInputJoystickButtonCount];
    // Button index, down; in the order the device reported them.
    std::vector<std::pair<int32_t, bool>> buttonEvents;
    float axes[kInputJoystickAxisCount];
};

// A raw reading d of a control ranging min..max, as -1..+1 (min -1, max +1, the middle 0). A range
// of zero width reads 0 rather than dividing by zero.
float ScaleInputAxis(int32_t value, int32_t minimum, int32_t maximum);

class InputBackend
{
public:
    InputBackend();
    virtual ~InputBackend();

    // Shuts down what was open, then remembers the window. Back-ends run this first. True.
    virtual bool Initialize(NativeWindow* window);
    virtual void Shutdown() = 0;
    // Clears the list; a back-end adds one name per joystick. True.
    virtual bool GetJoystickNames(std::vector<std::string>& names);
    // Deactivating releases every key, button and axis in the manager at once (ReleaseAllInput).
    // Back-ends combine this with their devices: activating runs it first, deactivating last.
    virtual bool SetActive(bool active);
    // Remembers the window. True.
    virtual bool SetWindow(NativeWindow* window);
    // Once per frame: polls the devices and hands everything gathered to the manager, or throws it
    // away when discarding. Inactive: nothing is read or cleared. A failed poll keeps what was
    // gathered for the next update and returns false.
    virtual bool Update(bool discard);
    // Keyboard messages (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP): queues the key events.
    virtual int32_t OnKeyMessage(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam);
    // WM_INPUT from the window: nothing by default; the raw-input back-end reads motion from it.
    virtual int32_t OnRawInputMessage(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                      WindowLParam lParam);
    // Reads the devices into the mouse delta and the joystick records. False on a failing device.
    virtual bool Poll() = 0;

    bool IsActive() const { return m_Active; }
    NativeWindow* GetWindow() const { return m_Window; }

protected:
    void ReleaseAllInput();
    // Adds a joystick to the table under its number; a record already there is replaced.
    void AddJoystick(const std::shared_ptr<JoystickState>& joystick);
    void RemoveJoystick(int32_t number);

    // x, y and wheel, summed by the device reading between two updates.
    float m_MouseDelta[3];
    // Key code, down; in message order.
    std::vector<std::pair<int32_t, bool>> m_KeyEvents;
    std::map<int32_t, std::shared_ptr<JoystickState>> m_Joysticks;
    NativeWindow* m_Window;
    // "joystick button <b>", -1 when the manager has no such key.
    int32_t m_GenericButtonCodes[kInputJoystickButtonCount];
    bool m_Active;

private:
    bool RefreshCursorPosition();

    // Each of the two cursor errors is logged once: a failing cursor fails every frame.
    bool m_LoggedCursorPositionError = false;
    bool m_LoggedCursorConversionError = false;
};

// ---- Choosing the back-end ----

typedef InputBackend* (*InputBackendFactory)();
// The factory for one of the two known names, "RawInput" or "DirectInput" (case-sensitive); other
// names are refused (false). Null removes it.
bool SetInputBackendFactory(const std::string& name, InputBackendFactory factory);
// What the player reads its back-end list from ("Input", see InitializeInput); returns the text of
// the list, or the default it is given. Null: the default is used.
typedef std::string (*InputBackendListReader)(const std::string& defaultList);
void SetInputBackendListReader(InputBackendListReader reader);

// How reading the cursor went: read; not ours to read (it is over another window), which is no
// error; or one of the two steps failed, with the system's text for it.
enum InputCursorReading
{
    kInputCursorRead = 0,
    kInputCursorUnavailable = 1,
    kInputCursorPositionFailed = 2,
    kInputCursorConversionFailed = 3,
};

// What the back-ends ask of the window system. A null entry: the cursor position is left as it is,
// and keys read as up.
struct InputPlatformSource
{
    // The cursor in client pixels, y from the top; on a failure `error` holds the system's text.
    InputCursorReading (*getClientCursorPosition)(NativeWindow* window, int32_t& x, int32_t& y,
                                                  std::string& error) = nullptr;
    int32_t (*getScreenHeight)() = nullptr;
    // The live state of a modifier key: VK_LSHIFT and VK_RSHIFT for the two Shift events, and the
    // modifiers of GUI events (VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN, VK_CAPITAL).
    bool (*isVirtualKeyDown)(uint32_t virtualKey) = nullptr;
};
InputPlatformSource& GetInputPlatformSource();

// ---- What the player drives ----

// Creates the first back-end of the list (default "RawInput;DirectInput") whose Initialize
// succeeds; nothing when one exists. Builds the key-code table.
void InitializeInput(NativeWindow* window);
// Instead of InitializeInput when a back-end exists: moves it to the window, drops what it
// gathered and resets the manager's keys.
void RebindInputWindow(NativeWindow* window);
bool IsInputInitialized();
// Shuts the back-end down and deletes it.
void ShutdownInput();
// Once per frame; the frame step discards while the player is paused (pause state 2), so that
// nothing pressed while paused arrives late.
void UpdateInput(bool discard);
void SetInputActive(bool active);
void SetInputWindow(NativeWindow* window);
// Drops what the back-end gathered and resets the manager's axes. On resuming from a pause and
// when a level load completes.
void ResetAllInput();
void GetInputJoystickNames(std::vector<std::string>& names);

// Installs a back-end directly (tests, and the configuration dialog's own); the one it replaces
// is shut down and deleted. Null leaves none.
void SetInputBackend(std::unique_ptr<InputBackend> backend);
// Null when none is installed.
InputBackend* GetInputBackend();
