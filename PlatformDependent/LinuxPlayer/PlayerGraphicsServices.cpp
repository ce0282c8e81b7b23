#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/ScreenManager.h"

namespace
{
void ApplyPendingScreenChanges()
{
    GetScreenManager().ApplyPendingChanges();
}

void SetCursorInsideWindow(bool inside)
{
    GetScreenManager().SetCursorInsideWindow(inside);
}

void LogGraphicsContextDetail(const char* line)
{
    LogErrorDetail("%s", line);
}

void ReleaseWindowContext()
{
    ReleaseWindowGraphicsContext();
}

void ActivateMasterContext()
{
    ActivateMasterGraphicsContext();
}

bool CreateWindowContext(NativeWindow* window, int32_t width, int32_t height, int32_t antiAliasing,
                         ScreenBuffers& buffers)
{
    int samples = 0;
    if (!CreateWindowGraphicsContext(window, width, height, antiAliasing, &samples).IsValid())
        return false;
    // The formats asked for: 8 bits per channel with alpha, 24 depth bits and 8 of stencil.
    buffers.colorBytesPerPixel = 4;
    buffers.frontBytesPerPixel = 4;
    buffers.depthBytesPerPixel = 4;
    buffers.antiAliasing = samples;
    return true;
}

// The shader layer's globals go with the engine; the names stay until the player ends, since
// serialized objects keep interned names until they are gone.
void CleanupShaderSystem()
{
    CleanupShaderGlobals();
}
} // namespace

void InstallPlayerGraphicsServices()
{
    InstallShaderLayerServices();
    EngineServices& engine = GetEngineServices();
    engine.initializeShaderProperties = &InitShaderGlobals;
    engine.cleanupShaderSystem = &CleanupShaderSystem;

    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.applyPendingScreenChanges = &ApplyPendingScreenChanges;
    loop.setAllowCursorHide = &SetCursorInsideWindow;

    ScreenGraphicsServices& screen = GetScreenGraphicsServices();
    screen.releaseWindowGraphicsContext = &ReleaseWindowContext;
    screen.activateMasterGraphicsContext = &ActivateMasterContext;
    screen.createWindowGraphicsContext = &CreateWindowContext;
    SetGraphicsContextErrorDetailSink(&LogGraphicsContextDetail);
}

void RemovePlayerGraphicsServices()
{
    SetGraphicsContextErrorDetailSink(nullptr);
    ResetScreenGraphicsServices();
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.applyPendingScreenChanges = nullptr;
    loop.setAllowCursorHide = nullptr;
    EngineServices& engine = GetEngineServices();
    engine.initializeShaderProperties = nullptr;
    engine.cleanupShaderSystem = nullptr;
    RemoveShaderLayerServices();
    CleanupShaderGlobals();
    CleanupPropertyNames();
}

void PrepareGameWindowForGraphicsDevice()
{
    const bool openGLWindows = IsGfxDeviceCreated() && GetGfxDevice().GetRenderer() == kGfxRendererOpenGL &&
                               GetGraphicsContextBackend() == kGraphicsContextBackendSDL;
    if (openGLWindows)
        PrepareOpenGLWindowFormat();
    NativeWindow::SetCreateOpenGLWindows(openGLWindows);
}
