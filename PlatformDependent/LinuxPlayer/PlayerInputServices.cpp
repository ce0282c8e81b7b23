#include "PlatformDependent/LinuxPlayer/PlayerInputServices.h"

#include <string>

#include "PlatformDependent/InputBackends/InputBackendFactories.h"
#include "PlatformDependent/Linux/RegistryReaders.h"
#include "PlatformDependent/LinuxPlayer/GameWindow.h"
#include "PlatformDependent/NativeWindow/NativeDisplay.h"
#include "PlatformDependent/NativeWindow/NativeMouseCapture.h"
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

InputCursorReading GetClientCursorPosition(NativeWindow* window, int32_t& x, int32_t& y, std::string& error)
{
    // SDL's cursor position cannot fail to be read; with no window there is nothing to place it
    // in.
    if (window == nullptr)
    {
        error = "The window handle is invalid.";
        return kInputCursorConversionFailed;
    }
    // Over another window the cursor is not ours to read: no error.
    return GetNativeCursorPosition(window, x, y) ? kInputCursorRead : kInputCursorUnavailable;
}

// The cursor's client y is turned upside down against the game's own height, as the GUI's y is:
// against the desktop's, a window smaller than the desktop would place the mouse rows off.
int32_t GetScreenHeight()
{
    return GetScreenManager().GetHeight();
}

// A failed capture (the window lost the focus meanwhile) leaves the count as it is: the window
// system's own capture while a button is down still holds the drag.
void SetCapture(NativeWindow* window)
{
    CaptureNativeMouse(window);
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
    source.isVirtualKeyDown = &IsNativeModifierKeyDown;
    MouseCaptureSource& capture = GetMouseCaptureSource();
    capture.setCapture = &SetCapture;
    capture.releaseCapture = &ReleaseNativeMouseCapture;
    SetGUIScreenHeightSource(&GetGUIScreenHeight);
    GameWindowInputSeams& seams = GetGameWindowInputSeams();
    seams.processInputMessage = &ProcessInputMessage;
    seams.queueGUIInputEventFromMessage = &QueueGUIInputEventFromMessage;
}
