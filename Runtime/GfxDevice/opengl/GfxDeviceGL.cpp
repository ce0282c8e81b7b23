#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include "Runtime/Utilities/LogAssert.h"

GfxDevice* CreateGfxDeviceGL()
{
    PrintToConsole("GL: no OpenGL device in this build\n");
    return nullptr;
}
