#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"

#include "Runtime/Utilities/LogAssert.h"

GfxDevice* CreateGfxDeviceD3D9(bool reference)
{
    // The context's first step, loading the library, is what fails here.
    PrintToConsole("d3d: no D3D9 installed\n");
    return nullptr;
}
