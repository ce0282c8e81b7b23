/*
 * Keeps one shared table of callbacks, filled through the reference handed out here, and runs the
 * ones a flag mask selects.
 */
#include "Runtime/GfxDevice/GfxDeviceResources.h"

namespace
{
GfxResourceServices s_ResourceServices;

void Run(void (*function)())
{
    if (function != nullptr)
        function();
}
}

GfxResourceServices& GetGfxResourceServices()
{
    return s_ResourceServices;
}

void ResetGfxResourceServices()
{
    s_ResourceServices = GfxResourceServices();
}

void RecreateGfxResources(uint32_t flags)
{
    // Flags of 5 (4 + 1) reload textures, refresh cloth and release render textures, skipping
    // shaders.
    if (flags & kGfxRecreateReloadTextures)
        Run(s_ResourceServices.reloadAllTextures);
    if (flags & kGfxRecreateReloadShaders)
        Run(s_ResourceServices.reloadAllShaders);
    Run(s_ResourceServices.refreshClothRenderMeshes);
    if (flags & kGfxRecreateReleaseRenderTextures)
        Run(s_ResourceServices.releaseAllRenderTextures);
}
