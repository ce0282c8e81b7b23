#include "PlatformDependent/LinuxPlayer/PlayerInputServices.h"

#include <string>

#include "PlatformDependent/InputBackends/InputBackendFactories.h"
#include "PlatformDependent/Linux/RegistryReaders.h"
#include "PlatformDependent/LinuxPlayer/GameWindow.h"
#include "PlatformDependent/NativeWindow/NativeDisplay.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"
#include "Runtime/Input/GUIInputEvent.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputMessages.h"
#include "Runtime/Misc/ScreenManager.h"

namespace
{
std::string ReadInputBackendList(const std::string& defaultList)
{
    return GetRegistryString("Software\\Quarn\\Player", "Input", defaultList);
}

bool GetClientCursorPosition(NativeWindow* window, int32_t& x, int32_t& y)
{
    return GetNativeCursorPosition(window, x, y);
}

int32_t GetScreenHeight()
{
    const NativeScreenRect screen = GetNativePrimaryScreen();
    return screen.bottom - screen.top;
}

bool IsVirtualKeyDown(uint32_t virtualKey)
{
    if (virtualKey == VK_LSHIFT)
        return IsNativeShiftDown(false);
    if (virtualKey == VK_RSHIFT)
        return IsNativeShiftDown(true);
    // The GUI's modifiers ask for either Shift; the other modifier keys are not read here.
    if (virtualKey == VK_SHIFT)
        return IsNativeShiftDown(false) || IsNativeShiftDown(true);
    return false;
}

int32_t GetGUIScreenHeight()
{
    return GetScreenManager().GetHeight();
}
} // namespace

void InstallPlayerInputServices()
{
    RegisterInputBackendFactories();
    SetInputBackendListReader(&ReadInputBackendList);
    InputPlatformSource& source = GetInputPlatformSource();
    source.getClientCursorPosition = &GetClientCursorPosition;
    source.getScreenHeight = &GetScreenHeight;
    source.isVirtualKeyDown = &IsVirtualKeyDown;
    SetGUIScreenHeightSource(&GetGUIScreenHeight);
    GameWindowInputSeams& seams = GetGameWindowInputSeams();
    seams.processInputMessage = &ProcessInputMessage;
    seams.queueGUIInputEventFromMessage = &QueueGUIInputEventFromMessage;
}
