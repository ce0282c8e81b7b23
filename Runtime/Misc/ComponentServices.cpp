#include "Runtime/Misc/ComponentServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
ComponentServices s_Services;
}

ComponentServices& GetComponentServices()
{
    return s_Services;
}

void ResetComponentServices()
{
    s_Services = ComponentServices();
}
