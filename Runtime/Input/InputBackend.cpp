/*
 * Collects keyboard, mouse and joystick input between frames and hands it to the input manager
 * once per update. One back-end is installed at a time: InitializeInput picks it from a list of
 * names, using factories that must be registered beforehand, and UpdateInput does nothing while
 * none is installed. Key messages wait in a queue in the back-end; its Update polls the devices,
 * passes on what was collected and empties the queues. ReleaseAllInput lets go of held state when
 * input turns inactive. Cursor, screen height and key state come from platform hooks that are
 * tested for null before use.
 */
#include "Runtime/Input/InputBackend.h"

#include <cstdio>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Input/VirtualKeyCodes.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// A plain pointer: nothing runs at process exit; ShutdownInput deletes the back-end explicitly.
InputBackend* s_Backend = nullptr;
// Null until registered; InitializeInput passes over a listed name whose factory is null.
InputBackendFactory s_RawInputFactory = nullptr;
InputBackendFactory s_DirectInputFactory = nullptr;
InputBackendListReader s_ListReader = nullptr;

// The order is the preference: the first back-end that initialises is kept and the later ones are
// not created.
const char kDefaultBackendList[] = "RawInput;DirectInput";

// The manager's code for a key name, -1 when it names none (joysticks past the ninth, for one).
int32_t ButtonCodeFromFormat(const char* format, int first, int second = 0)
{
    char name[40];
    int length = std::snprintf(name, sizeof(name), format, first, second);
    if (length < 0 || length >= static_cast<int>(sizeof(name)))
        return -1;
    // The lookup's 0 for an unknown name is turned into -1, the one value SetKeyIfValid skips. A 0
    // left as it is would be set in the manager as if it were a key.
    int32_t code = KeyCodeFromName(name);
    return code == 0 ? -1 : code;
}

void SetKeyIfValid(InputManager& input, int32_t code, bool down)
{
    if (code != -1)
        input.SetKeyState(code, down);
}

InputBackendFactory FactoryFor(const std::string& name)
{
    if (name == "RawInput")
        return s_RawInputFactory;
    if (name == "DirectInput")
        return s_DirectInputFactory;
    return nullptr;
}

void DeleteBackend(InputBackend* backend)
{
    if (backend == nullptr)
        return;
    // The base destructor does no shutting down, so Shutdown has to run while the object still
    // exists.
    backend->Shutdown();
    delete backend;
}
} // namespace

// Joystick numbers count from 0 here but from 1 in key names, so number 0 looks up "joystick 1
// button 0" and so on. The codes are resolved once, which spares a name lookup for each button
// event.
JoystickState::JoystickState(int32_t joystickNumber)
    : number(joystickNumber), isXInput(false), xinputUserIndex(0)
{
    for (int b = 0; b < kInputJoystickButtonCount; ++b)
        buttonCodes[b] = ButtonCodeFromFormat("joystick %d button %d", joystickNumber + 1, b);
    buttonEvents.reserve(256);
    for (float& axis : axes)
        axis = 0.0f;
}

// Button events last for one update, while axes hold their last reading; Update therefore clears
// without the axes and ReleaseAllInput with them.
void JoystickState::Clear(bool withAxes)
{
    buttonEvents.clear();
    if (withAxes)
        for (float& axis : axes)
            axis = 0.0f;
}

// Maps minimum to -1 and maximum to 1. For a range of 0 to 255, a value of 128 gives 2 * 128 - 255
// = 1, and 1 / 255 is about 0.004. The value must not lie below minimum, because the unsigned
// offset would wrap to a huge number.
float ScaleInputAxis(int32_t value, int32_t minimum, int32_t maximum)
{
    int64_t width = static_cast<int64_t>(maximum) - static_cast<int64_t>(minimum);
    // A device describing an empty range would divide by zero: it reads at rest.
    if (width == 0)
        return 0.0f;
    // Unsigned subtraction gives the right distance even where the signed one would overflow, as
    // from -2147483648 to 2147483647. The width is taken in 64 bits for the same reason.
    uint32_t offset = static_cast<uint32_t>(value) - static_cast<uint32_t>(minimum);
    int64_t numerator = 2 * static_cast<int64_t>(offset) - width;
    return static_cast<float>(static_cast<double>(numerator) / static_cast<double>(width));
}

InputBackend::InputBackend() : m_Window(nullptr), m_Active(false)
{
    m_MouseDelta[0] = m_MouseDelta[1] = m_MouseDelta[2] = 0.0f;
    for (int b = 0; b < kInputJoystickButtonCount; ++b)
        m_GenericButtonCodes[b] = ButtonCodeFromFormat("joystick button %d", b);
}

InputBackend::~InputBackend() {}

bool InputBackend::Initialize(NativeWindow* window)
{
    // Shutting down first lets a back-end be initialised again without keeping state from the
    // earlier window.
    Shutdown();
    m_Window = window;
    return true;
}

bool InputBackend::GetJoystickNames(std::vector<std::string>& names)
{
    names.clear();
    return true;
}

bool InputBackend::SetActive(bool active)
{
    m_Active = active;
    // While inactive, key releases may go to another window, so a key held at the switch could
    // otherwise stay down in the manager.
    if (!active)
        ReleaseAllInput();
    return true;
}

bool InputBackend::SetWindow(NativeWindow* window)
{
    m_Window = window;
    return true;
}

// Refreshes the cursor, polls the devices and delivers what was collected. The cursor follows the
// pointer even while input is inactive, since that step comes before the active test. With discard
// set the devices are still polled, but the results are thrown away and the cursor position is
// left alone.
bool InputBackend::Update(bool discard)
{
    // A cursor that cannot be read keeps its last position; the update goes on.
    if (!discard)
        RefreshCursorPosition();
    if (!m_Active)
        return true;
    // A failed poll ends the update before delivery, so the queued events stay for the next one.
    if (!Poll())
        return false;

    InputManager* input = GetInputManager();
    if (!discard && input != nullptr)
    {
        // The collected motion is halved and its y turned to point up: (10, 4) becomes (5, -2).
        // The wheel passes unscaled.
        input->SetMouseDelta(Vector3f(m_MouseDelta[0] * 0.5f, m_MouseDelta[1] * -0.5f, m_MouseDelta[2]));
        for (const std::pair<int32_t, bool>& event : m_KeyEvents)
            input->SetKeyState(event.first, event.second);
        // Ascending numbers: the any-joystick row ends up with the highest-numbered joystick.
        for (const auto& entry : m_Joysticks)
        {
            const JoystickState& joystick = *entry.second;
            for (int i = 0; i < kInputJoystickAxisCount; ++i)
                input->SetJoystickAxis(joystick.number + 1, i, joystick.axes[i]);
            for (const std::pair<int32_t, bool>& event : joystick.buttonEvents)
            {
                // The number indexes both code tables below, so one outside them is skipped.
                if (event.first < 0 || event.first >= kInputJoystickButtonCount)
                    continue;
                // Each button event sets two keys, the one shared by all joysticks and the one for
                // this joystick.
                SetKeyIfValid(*input, m_GenericButtonCodes[event.first], event.second);
                SetKeyIfValid(*input, joystick.buttonCodes[event.first], event.second);
            }
        }
    }

    // Emptied after a discard or without a manager as well, so old input cannot turn up in a later
    // frame.
    m_MouseDelta[0] = m_MouseDelta[1] = m_MouseDelta[2] = 0.0f;
    m_KeyEvents.clear();
    for (auto& entry : m_Joysticks)
        entry.second->Clear(false);
    return true;
}

// Queues the key change of one message for the next Update. Bit 31 of lParam is set on release,
// and bit 24 marks an extended key. The queue keeps message order, so a press and release within
// one frame both reach the manager.
int32_t InputBackend::OnKeyMessage(NativeWindow*, uint32_t, WindowWParam wParam, WindowLParam lParam)
{
    uint64_t bits = static_cast<uint64_t>(lParam);
    bool extended = (bits & (1u << 24)) != 0;
    bool down = (bits & (1u << 31)) == 0;
    if (wParam == VK_SHIFT)
    {
        // One message for either Shift: report both keys as they are now.
        const InputPlatformSource& source = GetInputPlatformSource();
        // Without the hook both Shift keys are reported as up.
        bool left = source.isVirtualKeyDown != nullptr && source.isVirtualKeyDown(VK_LSHIFT);
        bool right = source.isVirtualKeyDown != nullptr && source.isVirtualKeyDown(VK_RSHIFT);
        m_KeyEvents.push_back(std::make_pair(304, left));
        m_KeyEvents.push_back(std::make_pair(303, right));
        return 0;
    }
    // The extended bit tells the keypad Enter from the main one, and the right Control and Alt
    // from the left: VK_CONTROL gives 305 with the bit and 306 without. A key with no code stays 0
    // and queues nothing.
    int32_t code = 0;
    if (wParam == VK_RETURN)
        code = extended ? 271 : 13;
    else if (wParam == VK_CONTROL)
        code = extended ? 305 : 306;
    else if (wParam == VK_MENU)
        code = extended ? 307 : 308;
    else if (wParam < 256)
        code = VirtualKeyToKeyCode(static_cast<uint32_t>(wParam));
    if (code == 0)
        return 0;
    m_KeyEvents.push_back(std::make_pair(code, down));
    return 0;
}

int32_t InputBackend::OnRawInputMessage(NativeWindow*, uint32_t, WindowWParam, WindowLParam)
{
    return 0;
}

// Puts the manager's keys, mouse motion and joystick axes back to rest. The queues are emptied
// too, since a press still waiting there would be replayed by the next Update. Without a manager
// the back-end's own state is still cleared.
void InputBackend::ReleaseAllInput()
{
    m_MouseDelta[0] = m_MouseDelta[1] = m_MouseDelta[2] = 0.0f;
    InputManager* input = GetInputManager();
    if (input != nullptr)
    {
        input->SetMouseDelta(Vector3f(0.0f, 0.0f, 0.0f));
        for (int32_t code = 323; code <= 329; ++code)
            input->SetKeyState(code, false);
    }
    m_KeyEvents.clear();
    if (input != nullptr)
        for (int32_t code = 0; code <= 322; ++code)
            input->SetKeyState(code, false);
    for (auto& entry : m_Joysticks)
    {
        JoystickState& joystick = *entry.second;
        joystick.Clear(true);
        if (input == nullptr)
            continue;
        for (int i = 0; i < kInputJoystickAxisCount; ++i)
            input->SetJoystickAxis(joystick.number + 1, i, 0.0f);
        for (int b = 0; b < kInputJoystickButtonCount; ++b)
        {
            SetKeyIfValid(*input, m_GenericButtonCodes[b], false);
            SetKeyIfValid(*input, joystick.buttonCodes[b], false);
        }
    }
}

// A joystick with a number already in use replaces the earlier one; null is ignored.
void InputBackend::AddJoystick(const std::shared_ptr<JoystickState>& joystick)
{
    if (joystick != nullptr)
        m_Joysticks[joystick->number] = joystick;
}

void InputBackend::RemoveJoystick(int32_t number)
{
    m_Joysticks.erase(number);
}

// Reads the cursor for the current window and stores it in the manager. Having no manager counts
// as success because there is nothing to update; a missing hook or a failed read returns false and
// leaves the stored position unchanged.
bool InputBackend::RefreshCursorPosition()
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return true;
    const InputPlatformSource& source = GetInputPlatformSource();
    int32_t x = 0;
    int32_t y = 0;
    if (source.getClientCursorPosition == nullptr || source.getScreenHeight == nullptr)
        return false;
    std::string error;
    switch (source.getClientCursorPosition(m_Window, x, y, error))
    {
    case kInputCursorRead:
        break;
    case kInputCursorPositionFailed:
        // This can run every frame, so each kind of failure is logged once per back-end.
        if (!m_LoggedCursorPositionError)
            ErrorString(FormatString("<I> Failed to get cursor position:\r\n%s", error.c_str()));
        m_LoggedCursorPositionError = true;
        return false;
    case kInputCursorConversionFailed:
        if (!m_LoggedCursorConversionError)
            ErrorString(FormatString("<I.Mouse> Failed to convert screen coordinates to client:\r\n%s", error.c_str()));
        m_LoggedCursorConversionError = true;
        return false;
    default:
        return false;
    }
    // The manager counts y up from the bottom row.
    input->SetMousePosition(
        Vector2f(static_cast<float>(x), static_cast<float>(source.getScreenHeight() - y - 1)));
    return true;
}

bool SetInputBackendFactory(const std::string& name, InputBackendFactory factory)
{
    if (name == "RawInput")
        s_RawInputFactory = factory;
    else if (name == "DirectInput")
        s_DirectInputFactory = factory;
    else
        return false;
    return true;
}

void SetInputBackendListReader(InputBackendListReader reader)
{
    s_ListReader = reader;
}

// The reference is writable: hooks set through it are seen by the back-end and by the GUI's
// modifier reading alike.
InputPlatformSource& GetInputPlatformSource()
{
    static InputPlatformSource source;
    return source;
}

// Does nothing when a back-end is already installed; ShutdownInput must come first to choose
// again.
void InitializeInput(NativeWindow* window)
{
    if (s_Backend != nullptr)
        return;
    BuildKeyCodeTable();

    std::string list = s_ListReader != nullptr ? s_ListReader(kDefaultBackendList) : kDefaultBackendList;
    std::vector<std::string> names;
    size_t start = 0;
    // A start equal to the size is allowed and yields an empty last piece, which is dropped. Names
    // must match exactly: "RawInput;;DirectInput" gives two names, but a space before a name makes
    // it unknown.
    while (start <= list.size())
    {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(start, end - start);
        // Unknown names are skipped without a word.
        if (!name.empty() && (name == "RawInput" || name == "DirectInput"))
            names.push_back(name);
        start = end + 1;
    }

    for (const std::string& name : names)
    {
        InputBackendFactory factory = FactoryFor(name);
        if (factory == nullptr)
            continue;
        InputBackend* backend = factory();
        if (backend == nullptr)
            continue;
        PrintToConsole("<I> Initializing (%s).\r\n", name.c_str());
        // The back-end is installed after Initialize succeeds, so IsInputInitialized stays false
        // while it runs.
        if (backend->Initialize(window))
        {
            s_Backend = backend;
            return;
        }
        // A failed Initialize has shut the back-end down already.
        delete backend;
    }
    // Keys, text and mouse buttons still arrive through window messages.
    PrintToConsole("<I> Input initialization failed.\r\n");
}

void RebindInputWindow(NativeWindow* window)
{
    if (s_Backend != nullptr)
    {
        s_Backend->SetWindow(window);
        // Follows SetWindow so that the drain already runs against the new window; discarding
        // keeps the old window's input from being delivered later.
        s_Backend->Update(true);
    }
    // What was pressed, released, moved or typed for the old window goes; held keys stay held.
    if (InputManager* input = GetInputManager())
        input->ResetKeyStates();
}

bool IsInputInitialized()
{
    return s_Backend != nullptr;
}

void ShutdownInput()
{
    InputBackend* backend = s_Backend;
    // Cleared first, so the back-end's shut-down never sees itself installed.
    s_Backend = nullptr;
    DeleteBackend(backend);
}

void UpdateInput(bool discard)
{
    if (s_Backend != nullptr)
        s_Backend->Update(discard);
}

void SetInputActive(bool active)
{
    if (s_Backend != nullptr)
        s_Backend->SetActive(active);
}

void SetInputWindow(NativeWindow* window)
{
    if (s_Backend != nullptr)
        s_Backend->SetWindow(window);
}

void ResetAllInput()
{
    // The back-end is drained before the manager is reset; otherwise events still queued would
    // bring the old state back on the next update.
    if (s_Backend != nullptr)
        s_Backend->Update(true);
    if (InputManager* input = GetInputManager())
        input->ResetInputState();
}

void GetInputJoystickNames(std::vector<std::string>& names)
{
    // Cleared here so that a caller without a back-end gets an empty list, not its old contents.
    names.clear();
    if (s_Backend != nullptr)
        s_Backend->GetJoystickNames(names);
}

// Takes ownership after shutting down and deleting the current back-end. The new one is installed
// without a call to Initialize; null just leaves none installed.
void SetInputBackend(std::unique_ptr<InputBackend> backend)
{
    ShutdownInput();
    s_Backend = backend.release();
}

// The pointer stays owned here and dangles once ShutdownInput or SetInputBackend has run.
InputBackend* GetInputBackend()
{
    return s_Backend;
}
