#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"

#include "Runtime/Utilities/LogAssert.h"

GfxDevice* CreateGfxDeviceD3D11()
{
    // Initialisation's first step, loading the library, is what fails here.
    PrintToConsole("d3d: no D3D11 installed\n");
    return nullptr;
}
