#include "Runtime/Misc/LevelLoadServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
LevelLoadServices s_Services;
}

LevelLoadServices& GetLevelLoadServices()
{
    return s_Services;
}

void ResetLevelLoadServices()
{
    s_Services = LevelLoadServices();
}
