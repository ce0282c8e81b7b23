/*
 * Puts an adapter function into the shared screen services table, through which the screen manager
 * makes its Direct3D 11 swap chain; the adapter unpacks the request and lets the call fill in the
 * buffer description.
 */
#include "PlatformDependent/LinuxPlayer/D3D11ScreenServices.h"

#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"

namespace
{
bool CreateSwapChain(const ScreenDeviceRequest& request, ScreenBuffers& buffers)
{
    return CreateD3D11SwapChain(request.window, request.width, request.height, request.refreshRate,
                                request.fullScreen, request.vsync, request.antiAliasing, buffers.colorBytesPerPixel,
                                buffers.frontBytesPerPixel, buffers.depthBytesPerPixel, buffers.antiAliasing);
}
} // namespace

void InstallD3D11ScreenServices()
{
    GetScreenGraphicsServices().createD3D11SwapChain = &CreateSwapChain;
}
