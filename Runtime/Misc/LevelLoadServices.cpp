#include "Runtime/Misc/LevelLoadServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
LevelLoadServices s_LevelLoadServices;
}

LevelLoadServices& GetLevelLoadServices()
{
    return s_LevelLoadServices;
}

void ResetLevelLoadServices()
{
    s_LevelLoadServices = LevelLoadServices();
}
