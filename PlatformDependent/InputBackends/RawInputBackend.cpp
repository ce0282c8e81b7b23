/*
 * Feeds mouse and joystick input into the state kept by InputBackend, along two paths. Window
 * messages and an SDL event watch add to m_MouseDelta and queue button changes on the device they
 * came from, while Poll reads each open device in turn. Initialize opens the devices and installs
 * the watch last; Shutdown removes the watch first and also cleans up after a failed Initialize,
 * with two flags telling it what there is to undo.
 */
#include "PlatformDependent/InputBackends/RawInputBackend.h"

#include <SDL.h>

#include <cmath>

#include "PlatformDependent/InputBackends/XInputPads.h"
#include "Runtime/Utilities/LogAssert.h"

float WheelStep(int32_t wheelUnits)
{
    if (wheelUnits > 1)
        return 1.0f;
    if (wheelUnits < -1)
        return -1.0f;
    // Just -1, 0 and 1 get this far, so the step is a whole number, and 0 for an event without
    // vertical movement.
    return static_cast<float>(wheelUnits);
}

RawInputBackend::RawInputBackend()
    : m_StartedJoystickSubsystem(false)
    , m_Watching(false)
{
}

RawInputBackend::~RawInputBackend()
{
    Shutdown();
}

InputBackend* RawInputBackend::Create()
{
    return new RawInputBackend();
}

bool RawInputBackend::Initialize(NativeWindow* window)
{
    // The base class comes first, because the failure paths below call Shutdown, which resets
    // m_Window.
    InputBackend::Initialize(window);
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
    {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        {
            ErrorString("<RI> Raw Input is not supported.");
            Shutdown();
            return false;
        }
        m_StartedJoystickSubsystem = true;
    }
    // Game controllers must be known before the devices are set up, so that pads get their
    // XInput user indices in device-list order.
    LoadXInput();
    const int devices = SDL_NumJoysticks();
    if (devices < 0)
    {
        ErrorString(std::string("<RI> Failed to get device count:\r\n") + SDL_GetError());
        Shutdown();
        return false;
    }
    int32_t joystickNumber = 0;
    for (int device = 0; device < devices; ++device)
    {
        auto joystick = std::make_shared<HidJoystick>(joystickNumber);
        // A device that does not open uses up no number: if the second of three fails, the other
        // two become joysticks 0 and 1.
        if (!joystick->Open(device))
            continue;
        // Button events name their device by instance id, not by device index, so this key lets
        // WatchEvent find the joystick directly.
        m_HidJoysticks[joystick->GetInstanceID()] = joystick;
        AddJoystick(joystick->GetState());
        ++joystickNumber;
    }
    // Installed once the device map is complete, so the callback does not meet a half-filled map,
    // and the failure exits above have no watch to remove.
    SDL_AddEventWatch(&RawInputBackend::WatchEvent, this);
    m_Watching = true;
    PrintToConsole("<RI> Input initialized.\r\n");
    return true;
}

// Can run after a partial set-up or a second time, since the flags are reset and the containers
// emptied.
void RawInputBackend::Shutdown()
{
    // The watch holds a raw pointer to this object and looks into m_HidJoysticks, so it has to go
    // before the map is cleared or the object dies.
    if (m_Watching)
        SDL_DelEventWatch(&RawInputBackend::WatchEvent, this);
    m_Watching = false;
    UnloadXInput();
    m_Joysticks.clear();
    m_HidJoysticks.clear();
    // A joystick subsystem that was already running at Initialize belongs to someone else and
    // stays up.
    if (m_StartedJoystickSubsystem)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    m_StartedJoystickSubsystem = false;
    m_Window = nullptr;
}

bool RawInputBackend::GetJoystickNames(std::vector<std::string>& names)
{
    InputBackend::GetJoystickNames(names);
    // Names follow the map's order, ascending instance id, and a joystick that Poll has dropped is
    // no longer among them.
    for (const auto& joystick : m_HidJoysticks)
        names.push_back(joystick.second->GetName());
    return true;
}

bool RawInputBackend::SetActive(bool active)
{
    bool result = true;
    if (active)
        result = InputBackend::SetActive(true);
    // The base class is activated before the joysticks and deactivated after them. The call stands
    // left of the && so that one failing joystick does not keep the rest from being switched.
    for (const auto& joystick : m_HidJoysticks)
        result = joystick.second->SetActive(active) && result;
    if (!active)
        result = InputBackend::SetActive(false) && result;
    return result;
}

bool RawInputBackend::SetWindow(NativeWindow* window)
{
    return InputBackend::SetWindow(window);
}

int32_t RawInputBackend::OnRawInputMessage(NativeWindow*, uint32_t message, WindowWParam, WindowLParam lParam)
{
    if (message != WM_INPUT)
        return 0;
    // Added up rather than assigned, because several motion messages can arrive before the delta
    // is used.
    m_MouseDelta[0] += static_cast<float>(RelativeMotionX(lParam));
    m_MouseDelta[1] += static_cast<float>(RelativeMotionY(lParam));
    return 0;
}

int RawInputBackend::WatchEvent(void* userData, SDL_Event* event)
{
    RawInputBackend* backend = static_cast<RawInputBackend*>(userData);
    if (event->type == SDL_JOYBUTTONDOWN || event->type == SDL_JOYBUTTONUP)
    {
        // Each report of a device counts, not only the state at the frame's read.
        const auto found = backend->m_HidJoysticks.find(event->jbutton.which);
        // Events can come from a device that was not opened here or was already dropped; those are
        // ignored.
        if (found != backend->m_HidJoysticks.end())
            found->second->QueueButtonChange(event->jbutton.button, event->type == SDL_JOYBUTTONDOWN);
        return 0;
    }
    if (event->type != SDL_MOUSEWHEEL)
        return 0;
    // Wheel units as the window messages count them: 120 a notch, finer for high-resolution
    // wheels. Flipped wheels report the other way round.
    const float precise = event->wheel.preciseY != 0.0f ? event->wheel.preciseY : static_cast<float>(event->wheel.y);
    const float sign = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    // A quarter notch, 0.25, becomes 30 units and WheelStep makes it one full step; a flipped
    // wheel gives -30 and so -1.
    const float units = std::round(sign * precise * 120.0f);
    // Out-of-range floats from a device must not become undefined integer conversions.
    const int32_t clamped = std::isfinite(units) ? static_cast<int32_t>(std::fmax(-1e6f, std::fmin(1e6f, units))) : 0;
    backend->m_MouseDelta[2] += WheelStep(clamped);
    return 0;
}

bool RawInputBackend::Poll()
{
    bool result = true;
    for (auto it = m_HidJoysticks.begin(); it != m_HidJoysticks.end();)
    {
        // An error makes the result false but keeps the joystick for the next poll, and the
        // remaining devices are still read. A disconnect removes the device without counting as a
        // failure.
        const HidJoystick::ReadResult read = it->second->Read();
        if (read == HidJoystick::kReadDisconnected)
        {
            // The joystick's record stays in the table with its last axis values.
            it = m_HidJoysticks.erase(it);
            continue;
        }
        if (read == HidJoystick::kReadError)
            result = false;
        ++it;
    }
    return result;
}
