#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
PlayerLoopServices s_Services;
}

PlayerLoopServices& GetPlayerLoopServices()
{
    return s_Services;
}

void ResetPlayerLoopServices()
{
    s_Services = PlayerLoopServices();
}
