/*
 * Turns start-up options into a request, then tries device factories until one yields a device.
 * The result is stored both as the owned device and as the current one. Ownership decides whether
 * creation or destruction has anything to do, while the created check looks only at the current
 * device.
 */
#include "Runtime/GfxDevice/GfxDeviceSelection.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

const char* const kGfxDeviceInitFailedMessage = "Failed to initialize graphics";
const char* const kGfxDeviceReferenceFailedDetail =
    "Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.";

namespace
{
// The device selection created and owns; the same as the current device unless a test installed
// its own over it.
GfxDevice* s_OwnedDevice = nullptr;

GfxDevice* Create(GfxDevice* (*factory)())
{
    // A missing factory counts as a failed creation, so the fallback chain continues.
    return factory != nullptr ? factory() : nullptr;
}

GfxDevice* CreateD3D9(const GfxDeviceFactories& factories, bool reference)
{
    return factories.createD3D9 != nullptr ? factories.createD3D9(reference) : nullptr;
}
} // namespace

GfxDeviceRequest MakeGfxDeviceRequest(bool forceOpenGL, bool forceD3D11, bool forceD3D9Reference, bool batchMode)
{
    GfxDeviceRequest request;
    if (forceOpenGL)
        request.renderer = kGfxRendererOpenGL;
    if (forceD3D11)
        request.renderer = kGfxRendererD3D11;
    // Kept apart from the renderer choice, so it survives batch mode and takes priority over the
    // null device during creation.
    if (forceD3D9Reference)
        request.d3d9Reference = true;
    if (batchMode)
        request.renderer = kGfxRendererNull;
    return request;
}

bool InitializeGfxDevice(const GfxDeviceRequest& request, const GfxDeviceFactories& factories,
                         std::string* outErrorDetail)
{
    // Cleared before the early return, so text from a previous attempt never remains.
    if (outErrorDetail != nullptr)
        outErrorDetail->clear();
    if (s_OwnedDevice != nullptr)
        return true;

    GfxDevice* device = nullptr;
    if (request.renderer == kGfxRendererD3D11)
    {
        PrintToConsole("Forcing Direct3D 11 graphics device\n");
        device = Create(factories.createD3D11);
    }
    if (request.renderer == kGfxRendererNull)
    {
        PrintToConsole("Forcing null graphics device\n");
        device = Create(factories.createNull);
    }
    if (request.renderer == kGfxRendererOpenGL)
    {
        PrintToConsole("Forcing OpenGL graphics device\n");
        device = Create(factories.createGL);
    }

    if (request.d3d9Reference)
    {
        // The reference device replaces whatever was made above; that one must not outlive it.
        delete device;
        device = CreateD3D9(factories, true);
        if (device == nullptr)
        {
            if (outErrorDetail != nullptr)
                *outErrorDetail = kGfxDeviceReferenceFailedDetail;
            // Returns before the device is stored, leaving the current device as it was.
            return false;
        }
    }
    else if (device == nullptr)
    {
        // Reached with no request or after a forced device failed: a failed Direct3D 11 leads
        // here, then to OpenGL.
        device = CreateD3D9(factories, false);
        if (device == nullptr)
        {
            PrintToConsole("D3D9 initialization failed, using OpenGL\n");
            device = Create(factories.createGL);
        }
    }

    // Also runs when every attempt gave null, which leaves nothing owned and a later call free to
    // try again.
    s_OwnedDevice = device;
    SetGfxDevice(device);
    return device != nullptr;
}

bool IsGfxDeviceCreated()
{
    return GetGfxDevicePointer() != nullptr;
}

void DestroyGfxDevice()
{
    if (s_OwnedDevice == nullptr)
        return;
    GfxDevice* device = s_OwnedDevice;
    // The device is still current while it is destroyed: a backend's destructor may reach it.
    delete device;
    s_OwnedDevice = nullptr;
    // A device installed over the owned one stays current.
    if (GetGfxDevicePointer() == device)
        SetGfxDevice(nullptr);
}
