/*
 * Connects the screen manager to Direct3D 9 by filling that interface's slots in the shared screen
 * services table. The mode queries copy the driver's answer into the caller's structure only on
 * success, and the device functions unpack the request or find the current device at the time of
 * the call. Installing also registers the handler for a missing reference device.
 */
#include "PlatformDependent/LinuxPlayer/D3D9ScreenServices.h"

#include "External/Direct3D9/D3D9Interfaces.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"

namespace
{
// Callers count the index up until this returns false, so an index past the end is the normal way
// to finish. A negative index is refused before the cast, where -1 would become 4294967295.
bool GetAdapterMode(int32_t format, int32_t index, D3D9AdapterMode& mode)
{
    D3D9::Object* d3d = GetD3D9Object();
    if (d3d == nullptr || index < 0)
        return false;
    D3D9::DisplayMode found;
    if (static_cast<uint32_t>(index) >= d3d->GetAdapterModeCount(GetD3D9Adapter(), format) ||
        !D3D9::Succeeded(d3d->EnumAdapterModes(GetD3D9Adapter(), format, index, found)))
        return false;
    mode.width = static_cast<int32_t>(found.width);
    mode.height = static_cast<int32_t>(found.height);
    mode.refreshRate = static_cast<int32_t>(found.refreshRate);
    mode.format = static_cast<int32_t>(found.format);
    return true;
}

bool GetAdapterDisplayMode(D3D9AdapterMode& mode)
{
    D3D9::Object* d3d = GetD3D9Object();
    D3D9::DisplayMode found;
    if (d3d == nullptr || !D3D9::Succeeded(d3d->GetAdapterDisplayMode(GetD3D9Adapter(), found)))
        return false;
    mode.width = static_cast<int32_t>(found.width);
    mode.height = static_cast<int32_t>(found.height);
    mode.refreshRate = static_cast<int32_t>(found.refreshRate);
    mode.format = static_cast<int32_t>(found.format);
    return true;
}

bool InitializeOrReset(const ScreenDeviceRequest& request, ScreenBuffers& buffers)
{
    return InitializeOrResetD3D9Device(request.window, request.width, request.height, request.refreshRate,
                                       request.fullScreen, request.vsync, request.antiAliasing,
                                       buffers.colorBytesPerPixel, buffers.frontBytesPerPixel,
                                       buffers.depthBytesPerPixel, buffers.antiAliasing);
}

void ReleaseDynamicResources()
{
    // The cast below is valid only for a Direct3D 9 device, so the renderer is checked first; with
    // another device or none this does nothing.
    GfxDevice* device = GetGfxDevicePointer();
    if (device != nullptr && device->GetRenderer() == kGfxRendererD3D9)
        static_cast<GfxDeviceD3D9*>(device)->ReleaseDynamicResources();
}

// A reference device that cannot be made ends the start-up.
void ReferenceRasterizerMissing(const char* detail, const char* message)
{
    // Passed through "%s" so that a percent sign in the detail is printed and not read as a
    // format.
    LogErrorDetail("%s", detail);
    ShowFatalErrorAndExit(message);
}
} // namespace

void InstallD3D9ScreenServices()
{
    ScreenGraphicsServices& screen = GetScreenGraphicsServices();
    screen.getD3D9AdapterMode = &GetAdapterMode;
    screen.getD3D9AdapterDisplayMode = &GetAdapterDisplayMode;
    screen.initializeOrResetD3D9Device = &InitializeOrReset;
    screen.releaseD3D9DynamicResources = &ReleaseDynamicResources;
    SetD3D9FatalErrorHandler(&ReferenceRasterizerMissing);
}
