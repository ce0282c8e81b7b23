#include "PlatformDependent/LinuxPlayer/PlayerInputServices.h"

#include <string>

#include "PlatformDependent/InputBackends/InputBackendFactories.h"
#include "PlatformDependent/Linux/RegistryReaders.h"
#include "PlatformDependent/NativeWindow/NativeDisplay.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"
#include "Runtime/Input/InputBackend.h"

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
    return false;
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
}
