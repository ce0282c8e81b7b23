/*
 * Collects mouse and joystick input from SDL events and hands it over when polled. WatchEvent,
 * registered at the end of Initialize, buffers mouse items while the mouse is acquired and passes
 * other events to the joysticks. Poll then adds the buffered items to m_MouseDelta and polls each
 * joystick. Shutdown undoes Initialize, even a partly finished one.
 */
#include "PlatformDependent/InputBackends/DirectInputBackend.h"

#include <SDL.h>

#include <cmath>

#include "PlatformDependent/InputBackends/RawInputBackend.h"
#include "PlatformDependent/InputBackends/XInputPads.h"
#include "Runtime/Utilities/LogAssert.h"

DirectInputBackend::DirectInputBackend()
    : m_StartedJoystickSubsystem(false)
    , m_Watching(false)
    , m_MouseAcquired(false)
{
}

DirectInputBackend::~DirectInputBackend()
{
    Shutdown();
}

InputBackend* DirectInputBackend::Create()
{
    return new DirectInputBackend();
}

bool DirectInputBackend::Initialize(NativeWindow* window)
{
    InputBackend::Initialize(window);
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
    {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        {
            ErrorString("<DI> DirectInput is not supported.");
            Shutdown();
            return false;
        }
        // Remembers that the subsystem was started here, so Shutdown leaves one started elsewhere
        // running.
        m_StartedJoystickSubsystem = true;
    }
    LoadXInput();
    m_MouseAcquired = true;
    const int devices = SDL_NumJoysticks();
    if (devices < 0)
    {
        ErrorString(std::string("<DI> Failed to enumerate joysticks (0x00000000).\r\n") + SDL_GetError());
        Shutdown();
        return false;
    }
    for (int device = 0; device < devices; ++device)
    {
        // A joystick is numbered by its place in the list, not by its SDL device: if device 1 of 0
        // to 2 fails, device 2 becomes joystick 1.
        auto joystick = std::make_unique<DirectInputJoystick>(static_cast<int32_t>(m_Joysticks.size()));
        if (!joystick->SetUp(device))
            continue;
        AddJoystick(joystick->GetState());
        m_Joysticks.push_back(std::move(joystick));
    }
    // Comes last because events can arrive from here on and WatchEvent walks the joystick list.
    SDL_AddEventWatch(&DirectInputBackend::WatchEvent, this);
    m_Watching = true;
    PrintToConsole("<DI> Input initialized.\r\n");
    return true;
}

void DirectInputBackend::Shutdown()
{
    // The watch holds a pointer to this object and uses the joysticks, so it goes before they are
    // destroyed.
    if (m_Watching)
        SDL_DelEventWatch(&DirectInputBackend::WatchEvent, this);
    m_Watching = false;
    UnloadXInput();
    m_Joysticks.clear();
    // This class's m_Joysticks hides the base's list of the same name; both need clearing.
    InputBackend::m_Joysticks.clear();
    m_MouseBuffer.clear();
    m_MouseAcquired = false;
    if (m_StartedJoystickSubsystem)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    m_StartedJoystickSubsystem = false;
    m_Window = nullptr;
}

bool DirectInputBackend::GetJoystickNames(std::vector<std::string>& names)
{
    InputBackend::GetJoystickNames(names);
    for (const auto& joystick : m_Joysticks)
        names.push_back(joystick->GetName());
    return true;
}

bool DirectInputBackend::SetAcquired(bool acquired)
{
    m_MouseAcquired = acquired;
    // Dropped on either change, so motion from before the switch never reaches a later Poll.
    m_MouseBuffer.clear();
    bool result = true;
    for (const auto& joystick : m_Joysticks)
        result = joystick->SetAcquired(acquired) && result;
    return result;
}

bool DirectInputBackend::SetActive(bool active)
{
    bool result = true;
    // The base is activated before the devices are acquired and deactivated after they are
    // released.
    if (active)
        result = InputBackend::SetActive(true);
    result = SetAcquired(active) && result;
    if (!active)
        result = InputBackend::SetActive(false) && result;
    return result;
}

bool DirectInputBackend::SetWindow(NativeWindow* window)
{
    InputBackend::SetWindow(window);
    // A new window is a new cooperation: what was buffered for the old one is dropped.
    const bool acquired = m_MouseAcquired;
    return SetAcquired(acquired);
}

int DirectInputBackend::WatchEvent(void* userData, SDL_Event* event)
{
    DirectInputBackend* backend = static_cast<DirectInputBackend*>(userData);
    switch (event->type)
    {
        case SDL_MOUSEMOTION:
            // Both axes go in or neither does. Once the buffer is full, new motion is lost until
            // Poll empties it.
            if (backend->m_MouseAcquired && backend->m_MouseBuffer.size() + 2 <= kDirectInputBufferSize)
            {
                // Offsets 0, 4 and 8 stand for x, y and wheel. A move of -3 is stored as
                // 4294967293, and Poll's cast turns it back into -3.
                backend->m_MouseBuffer.push_back({0, static_cast<uint32_t>(event->motion.xrel)});
                backend->m_MouseBuffer.push_back({4, static_cast<uint32_t>(event->motion.yrel)});
            }
            break;
        case SDL_MOUSEWHEEL:
            if (backend->m_MouseAcquired && backend->m_MouseBuffer.size() < kDirectInputBufferSize)
            {
                const float precise = event->wheel.preciseY != 0.0f ? event->wheel.preciseY : static_cast<float>(event->wheel.y);
                const float sign = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                // One notch is 120 units; half a notch on a flipped wheel gives -1 * 0.5 * 120 =
                // -60.
                const float units = std::round(sign * precise * 120.0f);
                // Converting a float outside the integer's range is undefined, so the value is
                // limited to a million either way, and infinity or NaN becomes 0.
                const int32_t clamped = std::isfinite(units) ? static_cast<int32_t>(std::fmax(-1e6f, std::fmin(1e6f, units))) : 0;
                backend->m_MouseBuffer.push_back({8, static_cast<uint32_t>(clamped)});
            }
            break;
        default:
            for (const auto& joystick : backend->m_Joysticks)
                joystick->OnEvent(*event);
            break;
    }
    // SDL ignores the result of an event watch.
    return 0;
}

bool DirectInputBackend::Poll()
{
    // Without the mouse acquired the result is false, yet the joysticks are still polled.
    bool result = m_MouseAcquired;
    if (m_MouseAcquired)
    {
        for (const DirectInputItem& item : m_MouseBuffer)
        {
            const int32_t value = static_cast<int32_t>(item.value);
            if (item.offset == 0)
                m_MouseDelta[0] += static_cast<float>(value);
            else if (item.offset == 4)
                m_MouseDelta[1] += static_cast<float>(value);
            else if (item.offset == 8)
                m_MouseDelta[2] += WheelStep(value);
        }
        // Keeps the next Poll from adding the same items twice.
        m_MouseBuffer.clear();
    }
    for (const auto& joystick : m_Joysticks)
        result = joystick->Poll() && result;
    return result;
}
