#include "Runtime/GfxDevice/ShaderPropertyServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
ShaderPropertyServices s_Services;
}

ShaderPropertyServices& GetShaderPropertyServices()
{
    return s_Services;
}

void ResetShaderPropertyServices()
{
    s_Services = ShaderPropertyServices();
}
