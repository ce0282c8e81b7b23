#include "Runtime/GfxDevice/GfxDeviceResources.h"

namespace
{
GfxResourceServices s_Services;

void Run(void (*function)())
{
    if (function != nullptr)
        function();
}
}

GfxResourceServices& GetGfxResourceServices()
{
    return s_Services;
}

void ResetGfxResourceServices()
{
    s_Services = GfxResourceServices();
}

void RecreateGfxResources(uint32_t flags)
{
    if (flags & kGfxRecreateReloadTextures)
        Run(s_Services.reloadAllTextures);
    if (flags & kGfxRecreateReloadShaders)
        Run(s_Services.reloadAllShaders);
    Run(s_Services.refreshClothRenderMeshes);
    if (flags & kGfxRecreateReleaseRenderTextures)
        Run(s_Services.releaseAllRenderTextures);
}
