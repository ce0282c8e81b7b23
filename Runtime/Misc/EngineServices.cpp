#include "Runtime/Misc/EngineServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
EngineServices s_EngineServices;
}

EngineServices& GetEngineServices()
{
    return s_EngineServices;
}

void ResetEngineServices()
{
    s_EngineServices = EngineServices();
}
