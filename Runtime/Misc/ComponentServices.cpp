#include "Runtime/Misc/ComponentServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
ComponentServices s_ComponentServices;
}

ComponentServices& GetComponentServices()
{
    return s_ComponentServices;
}

void ResetComponentServices()
{
    s_ComponentServices = ComponentServices();
}
