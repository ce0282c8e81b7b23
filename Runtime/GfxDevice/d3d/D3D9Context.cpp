/*
 * Keeps the Direct3D 9 object, the device and the screen surfaces in one static state that the
 * functions here share without locking. LoadD3D9 opens the library, creates the object and lists
 * the modes. InitializeOrResetD3D9Device then chooses formats and creates the device, or resets an
 * existing one; ResetD3D9Device repeats the last parameters. A reset drops the screen surfaces
 * first and fetches them again on success. Shutdown runs in reverse: DestroyD3D9Device, then
 * UnloadD3D9.
 */
#include "Runtime/GfxDevice/d3d/D3D9Context.h"

#include <cstring>
#include <memory>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "External/Direct3D9/D3D9Library.h"
#include "Runtime/GfxDevice/GfxDeviceUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9ModeEnumeration.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

namespace
{
// presentParameters holds what was asked for, not what Direct3D wrote back. desktopMode is the
// last mode read while windowed, and `windowed` starts as true so that the first initialisation
// reads it.
struct D3D9ContextState
{
    Library* library = nullptr;
    Object* d3d = nullptr;
    uint32_t deviceType = kDeviceHAL;
    uint32_t adapter = 0;
    DisplayMode desktopMode;
    PresentParameters presentParameters;
    Device* device = nullptr;
    Surface* backBuffer = nullptr;
    Surface* mainColor = nullptr; // always empty: the swap chain's surface is the back buffer
    Surface* mainDepth = nullptr;
    void* window = nullptr;
    std::unique_ptr<D3D9ModeEnumeration> modes;
    bool mixedVertexProcessing = false;
    bool inScene = false;
    bool windowed = true;
    bool lost = false;
    D3D9ActiveSurfaces active;
    D3D9FatalErrorHandler fatalHandler = nullptr;
};

D3D9ContextState s_Context;

// Has to run before a Reset: Direct3D refuses to reset a device while default-pool surfaces such
// as these are still referenced.
void ReleaseScreenSurfaces()
{
    SafeRelease(s_Context.backBuffer);
    SafeRelease(s_Context.mainColor);
    SafeRelease(s_Context.mainDepth);
}

// The screen's surfaces after a creation or a successful reset.
void AcquireScreenSurfaces()
{
    Device& device = *s_Context.device;
    // Right after a creation or reset, target 0 is the swap chain's back buffer. The call adds a
    // reference, which ReleaseScreenSurfaces gives back.
    device.GetRenderTarget(0, &s_Context.backBuffer);
    const PresentParameters& parameters = s_Context.presentParameters;
    // The depth surface is made by hand because enableAutoDepthStencil is off. Its multisample
    // type and quality must match the back buffer's for the two to work together.
    device.CreateDepthStencilSurface(parameters.backBufferWidth, parameters.backBufferHeight,
                                     parameters.autoDepthStencilFormat, parameters.multiSampleType,
                                     parameters.multiSampleQuality, true, &s_Context.mainDepth);
    if (s_Context.mainDepth != nullptr)
        device.SetDepthStencilSurface(s_Context.mainDepth);
    // Without an automatic depth surface Direct3D starts with depth testing off, so it is switched
    // on here.
    device.SetRenderState(kRsZEnable, 1);
}

void FreeLoadedLibrary()
{
    FreeLibrary(s_Context.library);
    s_Context.library = nullptr;
}
} // namespace

// Each step needs the one before it: library, entry point, object, adapter check, mode list. The
// adapter has to be set beforehand, because it is checked and its modes are listed here.
bool LoadD3D9(uint32_t deviceType)
{
    s_Context.deviceType = deviceType;
    s_Context.library = LoadLibrary();
    if (s_Context.library == nullptr)
    {
        PrintToConsole("d3d: no D3D9 installed\n");
        return false;
    }
    if (!s_Context.library->HasCreateEntry())
    {
        PrintToConsole("d3d: Direct3DCreate9 not found\n");
        FreeLoadedLibrary();
        return false;
    }
    s_Context.d3d = s_Context.library->Create(kSdkVersion);
    if (s_Context.d3d == nullptr)
    {
        PrintToConsole("d3d: no 9.0c available\n");
        FreeLoadedLibrary();
        return false;
    }
    // A stored index can be out of range on this machine: with one adapter, index 2 falls back to
    // 0.
    if (s_Context.adapter >= s_Context.d3d->GetAdapterCount())
        s_Context.adapter = 0;

    DisplayMode mode;
    bool usable = false;
    // The device type passes if it can run windowed with the desktop's own format for both display
    // and back buffer.
    if (!Succeeded(s_Context.d3d->GetAdapterDisplayMode(s_Context.adapter, mode)))
        PrintToConsole("d3d: failed to get adapter mode\n");
    else if (!Succeeded(s_Context.d3d->CheckDeviceType(s_Context.adapter, deviceType, mode.format, mode.format, true)))
        PrintToConsole("d3d: no support for this device type (accelerated/ref)\n");
    else
        usable = true;
    if (!usable)
    {
        SafeRelease(s_Context.d3d);
        FreeLoadedLibrary();
        return false;
    }

    s_Context.modes.reset(new D3D9ModeEnumeration());
    if (!s_Context.modes->Enumerate(*s_Context.d3d, s_Context.adapter, deviceType))
    {
        PrintToConsole("d3d: no video modes available\n");
        return false;
    }
    return true;
}

// The object is released before the library that holds its code is freed. The device is not
// touched, so DestroyD3D9Device has to run first.
void UnloadD3D9()
{
    s_Context.modes.reset();
    SafeRelease(s_Context.d3d);
    FreeLoadedLibrary();
}

// Only stores the index. A change after LoadD3D9 is neither checked against the adapter count nor
// followed by a new mode list.
void SetD3D9Adapter(uint32_t adapter)
{
    s_Context.adapter = adapter;
}

uint32_t GetD3D9Adapter()
{
    return s_Context.adapter;
}

// The outputs get defaults first, so they are set even on an early false. True can also mean that
// the device was lost during the reset; there are no screen surfaces then, so check
// IsD3D9DeviceLost.
bool InitializeOrResetD3D9Device(void* window, int width, int height, int refreshRate, bool fullScreen, bool vsync,
                                 int antiAliasing, int& outBackBufferBytes, int& outFrontBufferBytes,
                                 int& outDepthBytes, int& outAntiAliasing)
{
    outBackBufferBytes = 4;
    outFrontBufferBytes = 4;
    outDepthBytes = 4;
    outAntiAliasing = 0;
    if (s_Context.d3d == nullptr || s_Context.modes == nullptr)
        return false;

    // In full screen the adapter reports the mode the application itself set, so the desktop mode
    // is read only while windowed and the stored one is used otherwise.
    if (s_Context.windowed)
    {
        const Result result = s_Context.d3d->GetAdapterDisplayMode(s_Context.adapter, s_Context.desktopMode);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d initialize: failed to get adapter display mode [%s]\n", GetD3D9ErrorString(result));
            return false;
        }
    }

    PresentParameters& parameters = s_Context.presentParameters;
    parameters = PresentParameters();
    parameters.backBufferWidth = width;
    parameters.backBufferHeight = height;
    parameters.backBufferCount = 1;
    parameters.swapEffect = kSwapEffectDiscard;
    parameters.deviceWindow = window;
    parameters.windowed = !fullScreen;
    parameters.enableAutoDepthStencil = false;
    // Direct3D requires a refresh rate of 0 for a windowed device.
    parameters.fullScreenRefreshRate = fullScreen ? refreshRate : 0;
    s_Context.active.hasDepth = true;

    if (fullScreen && gGraphicsCaps.d3d.noFullscreenAA)
        antiAliasing = 1;

    const uint32_t displayFormat = s_Context.desktopMode.format;
    // The memory test needs the formats of the combination; the choice without multisampling
    // names them.
    const D3D9PresentChoice formats = s_Context.modes->ChoosePresentParameters(displayFormat, !fullScreen, vsync, 0);
    // Formats are passed as bytes per pixel, so 32 bits become 4. The allowed sample count can
    // differ from the requested one, hence the second choice below.
    const int allowedSamples = LimitAntialiasingToVideoMemory(
        width, height, GetD3D9FormatBits(formats.backBufferFormat) / 8, GetD3D9FormatBits(displayFormat) / 8,
        GetD3D9FormatBits(formats.depthFormat) / 8, antiAliasing);
    const D3D9PresentChoice choice =
        s_Context.modes->ChoosePresentParameters(displayFormat, !fullScreen, vsync, allowedSamples);
    parameters.backBufferFormat = choice.backBufferFormat;
    parameters.autoDepthStencilFormat = choice.depthFormat;
    parameters.multiSampleType = choice.multiSampleType;
    parameters.multiSampleQuality = choice.multiSampleQuality;
    parameters.presentationInterval = choice.presentationInterval;

    outBackBufferBytes = GetD3D9FormatBits(parameters.backBufferFormat) / 8;
    outFrontBufferBytes = GetD3D9FormatBits(displayFormat) / 8;
    outDepthBytes = GetD3D9FormatBits(parameters.autoDepthStencilFormat) / 8;
    // For the non-maskable type the level is in the quality, since the type is just a constant;
    // otherwise the type is the sample count itself, such as 4.
    outAntiAliasing = parameters.multiSampleType == kMultiSampleNonMaskable ? parameters.multiSampleQuality
                                                                            : parameters.multiSampleType;
    s_Context.active.height = height;
    s_Context.active.depthFormat = parameters.autoDepthStencilFormat;

    if (s_Context.device != nullptr)
    {
        // The scene is closed for the reset and reopened afterwards unless the device is lost, so
        // the caller finds it as it was.
        const bool sceneWasOpen = s_Context.inScene;
        if (sceneWasOpen)
        {
            s_Context.device->EndScene();
            s_Context.inScene = false;
        }
        ReleaseScreenSurfaces();
        // Direct3D may write into the structure it is given, so it gets a copy and the stored
        // parameters stay as chosen.
        PresentParameters copy = parameters;
        const Result result = s_Context.device->Reset(copy);
        if (result == kErrDeviceLost)
        {
            // Loss does not count as a failure here: the new parameters stay stored, and
            // ResetD3D9Device can apply them later.
            SetD3D9DeviceLost(true);
        }
        else if (!Succeeded(result))
        {
            ErrorString(std::string("D3D device reset failed [") + GetD3D9ErrorString(result) + "]");
            return false;
        }
        s_Context.windowed = parameters.windowed;
        if (sceneWasOpen && !IsD3D9DeviceLost())
        {
            s_Context.device->BeginScene();
            s_Context.inScene = true;
        }
    }
    else
    {
        // Local copies, because the analysis adapter below replaces both for this creation only;
        // the context keeps the values it was loaded with.
        uint32_t adapter = s_Context.adapter;
        uint32_t deviceType = s_Context.deviceType;
        AdapterIdentifier identifier;
        const uint32_t lastAdapter = s_Context.d3d->GetAdapterCount() - 1;
        if (Succeeded(s_Context.d3d->GetAdapterIdentifier(lastAdapter, 0, identifier)))
        {
            identifier.description[sizeof(identifier.description) - 1] = '\0';
            // A performance-analysis adapter only runs with the reference device type.
            if (strstr(identifier.description, "PerfHUD") != nullptr)
            {
                adapter = lastAdapter;
                deviceType = kDeviceREF;
            }
        }

        // The caps must be filled before the first creation. Without hardware transform the
        // processing is software; with it but with vertex shaders below 1.1 it is mixed. The mask
        // keeps the version's low half: 0xFFFE0200 becomes 0x0200, which is not below 0x0101, so
        // hardware stays.
        const D3D9DeviceCaps& caps = gGraphicsCaps.d3d.caps;
        uint32_t vertexProcessing = kCreateHardwareVertexProcessing;
        if ((caps.deviceCaps & kDevCapsHWTransformAndLight) == 0)
            vertexProcessing = kCreateSoftwareVertexProcessing;
        else if ((caps.vertexShaderVersion & 0xFFFF) < 0x0101)
            vertexProcessing = kCreateMixedVertexProcessing;
        s_Context.mixedVertexProcessing = vertexProcessing == kCreateMixedVertexProcessing;
        s_Context.inScene = false;

        PresentParameters copy = parameters;
        // Without the FPU flag Direct3D switches the calling thread's floating-point unit to
        // single precision, which would change the program's double arithmetic.
        const Result result = s_Context.d3d->CreateDevice(
            adapter, deviceType, window, vertexProcessing | kCreateFpuPreserve, copy, &s_Context.device);
        if (!Succeeded(result) || s_Context.device == nullptr)
        {
            PrintToConsole("d3d: creation params: flags=%x swap=%i vsync=%x w=%i h=%i fmt=%i bbcount=%i dsformat=%i "
                           "pflags=%x\n",
                           vertexProcessing, parameters.swapEffect, parameters.presentationInterval,
                           parameters.backBufferWidth, parameters.backBufferHeight, parameters.backBufferFormat,
                           parameters.backBufferCount, parameters.autoDepthStencilFormat, parameters.flags);
            PrintToConsole("d3d: failed to create device [%s]\n", GetD3D9ErrorString(result));
            // With the pointer null, the next call takes the creation path again.
            s_Context.device = nullptr;
            if (deviceType == kDeviceREF && s_Context.fatalHandler != nullptr)
                s_Context.fatalHandler("Reference Rasterizer was requested but is not available.\nPlease make sure "
                                       "you have DirectX SDK installed.",
                                       "REFRAST not available");
            return false;
        }
        s_Context.windowed = parameters.windowed;
    }

    // Stored even for a lost device, because DestroyD3D9Device resets the state flags only when a
    // window is recorded.
    s_Context.window = window;
    if (IsD3D9DeviceLost())
        return true;
    AcquireScreenSurfaces();
    return true;
}

// Unlike InitializeOrResetD3D9Device, this returns false for a lost device, and it neither closes
// nor reopens a scene, so the caller must end an open one first.
bool ResetD3D9Device()
{
    if (s_Context.device == nullptr)
        return false;
    ReleaseScreenSurfaces();
    PresentParameters copy = s_Context.presentParameters;
    const Result result = s_Context.device->Reset(copy);
    if (result == kErrDeviceLost)
    {
        SetD3D9DeviceLost(true);
        s_Context.windowed = s_Context.presentParameters.windowed;
        return false;
    }
    if (!Succeeded(result))
    {
        ErrorString(std::string("D3D device reset failed [") + GetD3D9ErrorString(result) + "]");
        return false;
    }
    AcquireScreenSurfaces();
    s_Context.windowed = s_Context.presentParameters.windowed;
    return true;
}

void DestroyD3D9Device()
{
    if (s_Context.window == nullptr || s_Context.device == nullptr)
    {
        // A device whose creation reached no window is still ours to release.
        ReleaseScreenSurfaces();
        SafeRelease(s_Context.device);
        return;
    }
    ReleaseScreenSurfaces();
    SafeRelease(s_Context.device);
    s_Context.window = nullptr;
    s_Context.inScene = false;
    s_Context.lost = false;
    // Makes the next initialisation read the desktop mode afresh.
    s_Context.windowed = true;
}

// Takes whatever is bound as target 0, so it must be called while the back buffer is bound and not
// an off-screen target.
void RefreshD3D9BackBuffer()
{
    SafeRelease(s_Context.backBuffer);
    if (s_Context.device != nullptr)
        s_Context.device->GetRenderTarget(0, &s_Context.backBuffer);
}

// The active height and depth format are updated even without a device, while hasDepth follows
// whether the depth surface really exists.
void SetD3D9BackBufferAsTarget()
{
    s_Context.active.depthFormat = s_Context.presentParameters.autoDepthStencilFormat;
    s_Context.active.height = s_Context.presentParameters.backBufferHeight;
    if (s_Context.device != nullptr)
    {
        s_Context.device->SetRenderTarget(0, s_Context.backBuffer);
        s_Context.device->SetDepthStencilSurface(s_Context.mainDepth);
    }
    s_Context.active.hasDepth = s_Context.mainDepth != nullptr;
}

Object* GetD3D9Object()
{
    return s_Context.d3d;
}

// No reference is added. The pointer survives a reset but not DestroyD3D9Device.
Device* GetD3D9Device()
{
    return s_Context.device;
}

uint32_t GetD3D9DeviceType()
{
    return s_Context.deviceType;
}

// Before the modes are listed, X8R8G8B8 stands in for the display format.
uint32_t GetD3D9AdapterFormat()
{
    return s_Context.modes != nullptr ? s_Context.modes->GetFirstDisplayFormat() : kFmtX8R8G8B8;
}

// Null until LoadD3D9 has reached the mode list, and again after UnloadD3D9, which destroys the
// list, so the pointer should not be kept.
const D3D9ModeEnumeration* GetD3D9ModeEnumeration()
{
    return s_Context.modes.get();
}

// Refers to the live parameters, which the next InitializeOrResetD3D9Device overwrites.
const PresentParameters& GetD3D9PresentParameters()
{
    return s_Context.presentParameters;
}

bool IsD3D9MixedVertexProcessing()
{
    return s_Context.mixedVertexProcessing;
}

bool IsD3D9Windowed()
{
    return s_Context.windowed;
}

bool IsD3D9DeviceLost()
{
    return s_Context.lost;
}

// A successful reset does not clear the flag; that takes this call or DestroyD3D9Device.
void SetD3D9DeviceLost(bool lost)
{
    s_Context.lost = lost;
}

bool IsD3D9InScene()
{
    return s_Context.inScene;
}

// Records the state only; the caller issues BeginScene or EndScene itself. The two must stay in
// step, because InitializeOrResetD3D9Device decides from this flag whether to end the scene.
void SetD3D9InScene(bool inScene)
{
    s_Context.inScene = inScene;
}

// Hands out the shared state itself, so writes through the reference change what
// GetD3D9ActiveTargetHeight returns. SetD3D9BackBufferAsTarget puts the screen's values back.
D3D9ActiveSurfaces& GetD3D9ActiveSurfaces()
{
    return s_Context.active;
}

int GetD3D9ActiveTargetHeight()
{
    return s_Context.active.height;
}

// The handler runs only when creating a reference device fails; other failures are just printed.
void SetD3D9FatalErrorHandler(D3D9FatalErrorHandler handler)
{
    s_Context.fatalHandler = handler;
}
