// The SystemInfo members: the machine's facts from the platform layer and the graphics device's
// from its caps.

#include "PlatformDependent/Linux/SystemInfo.h"
#include "Runtime/BaseClasses/GraphicsPixelFillrate.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/ManagedBridge.h"

namespace
{
// Scripts cannot switch render textures off in this player, so only the device decides.
const bool kRenderTexturesSwitchedOn = true;
// The question is what the device can do, not what the current quality level draws.
const bool kShadowsAllowed = true;
} // namespace

MonoString* SystemInfo_get_operatingSystem()
{
    return CreateManagedStringFromStdString(GetOperatingSystemDescription());
}

MonoString* SystemInfo_get_processorType()
{
    return CreateManagedStringFromStdString(GetProcessorName());
}

MonoString* SystemInfo_get_graphicsDeviceName()
{
    return CreateManagedStringFromStdString(gGraphicsCaps.rendererString);
}

MonoString* SystemInfo_get_graphicsDeviceVendor()
{
    return CreateManagedStringFromStdString(gGraphicsCaps.vendorString);
}

MonoString* SystemInfo_get_graphicsDeviceVersion()
{
    return CreateManagedStringFromStdString(gGraphicsCaps.fixedVersionString);
}

int32_t SystemInfo_get_graphicsPixelFillrate()
{
    return GetGraphicsPixelFillrate(gGraphicsCaps.vendorID, gGraphicsCaps.rendererID);
}

ScriptingBool SystemInfo_get_supportsShadows()
{
    return ToScriptingBool(gGraphicsCaps.SupportsShadows(kRenderTexturesSwitchedOn, kShadowsAllowed));
}

ScriptingBool SystemInfo_get_supportsRenderTextures()
{
    return ToScriptingBool(gGraphicsCaps.SupportsRenderTextures(kRenderTexturesSwitchedOn));
}

ScriptingBool SystemInfo_get_supportsImageEffects()
{
    return ToScriptingBool(gGraphicsCaps.SupportsImageEffects(kRenderTexturesSwitchedOn));
}

ScriptingBool SystemInfo_SupportsRenderTextureFormat(int32_t format)
{
    // A format outside the caps' table is not supported.
    return ToScriptingBool(gGraphicsCaps.SupportsRenderTextureFormat(format, kRenderTexturesSwitchedOn));
}
