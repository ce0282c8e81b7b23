#include "Runtime/Misc/EngineServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
EngineServices s_Services;
}

EngineServices& GetEngineServices()
{
    return s_Services;
}

void ResetEngineServices()
{
    s_Services = EngineServices();
}
