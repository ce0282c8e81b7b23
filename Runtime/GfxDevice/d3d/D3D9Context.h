#pragma once

// What exists once per process for the Direct3D 9 back end: the loaded library, the Direct3D 9
// object, the adapter's usable combinations, the present parameters, the device, the back buffer
// and the screen's depth surface. It creates the device on the first resolution request, resets
// it on later ones and performs the reset that brings a lost device back. Everything else reaches
// the Direct3D objects through the accessors here.
//
// Main thread only.

#include <cstdint>

#include "External/Direct3D9/D3D9Types.h"

namespace D3D9
{
class Object;
class Device;
class Surface;
} // namespace D3D9
class D3D9ModeEnumeration;

// Loads the library, creates the Direct3D 9 object, checks the device type and enumerates the
// adapter's modes. Every failure prints its "d3d: ..." line; only after a failed enumeration do
// object and library stay loaded (until UnloadD3D9).
bool LoadD3D9(uint32_t deviceType);
// Safe to call when nothing is loaded.
void UnloadD3D9();

// The adapter ordinal the command line chose (before LoadD3D9); one past the adapters means 0.
void SetD3D9Adapter(uint32_t adapter);
uint32_t GetD3D9Adapter();

// Creates the device on the first call and resets it on later ones. The outputs describe the
// screen's buffers (bytes per pixel of back buffer, front buffer and depth, and the multisample
// level).
bool InitializeOrResetD3D9Device(void* window, int width, int height, int refreshRate, bool fullScreen, bool vsync,
                                 int antiAliasing, int& outBackBufferBytes, int& outFrontBufferBytes,
                                 int& outDepthBytes, int& outAntiAliasing);
// Resets with the present parameters as they stand (lost-device recovery).
bool ResetD3D9Device();
void DestroyD3D9Device();
void RefreshD3D9BackBuffer();
// Binds the screen's colour and depth surfaces again and updates the active-surface record.
void SetD3D9BackBufferAsTarget();

D3D9::Object* GetD3D9Object();
D3D9::Device* GetD3D9Device();
uint32_t GetD3D9DeviceType();
uint32_t GetD3D9AdapterFormat();
const D3D9ModeEnumeration* GetD3D9ModeEnumeration();
const D3D9::PresentParameters& GetD3D9PresentParameters();
bool IsD3D9MixedVertexProcessing();
bool IsD3D9Windowed();

// The lost mark: set by a failed present or reset, read by the frame step and the device.
bool IsD3D9DeviceLost();
void SetD3D9DeviceLost(bool lost);

// Between the device's BeginScene and EndScene.
bool IsD3D9InScene();
void SetD3D9InScene(bool inScene);

// The active-surface record that the clear and the render-texture code keep.
struct D3D9ActiveSurfaces
{
    bool hasDepth = true;
    uint32_t depthFormat = D3D9::kFmtD16;
    int height = 0;
};
D3D9ActiveSurfaces& GetD3D9ActiveSurfaces();
int GetD3D9ActiveTargetHeight();

// Called when the reference rasterizer cannot be created: the player installs its fatal error
// (which does not return). Without one the creation just fails.
typedef void (*D3D9FatalErrorHandler)(const char* detail, const char* message);
void SetD3D9FatalErrorHandler(D3D9FatalErrorHandler handler);
