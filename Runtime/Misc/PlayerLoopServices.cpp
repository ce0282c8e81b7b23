#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
// Constant-initialised: every member is a null pointer before main.
PlayerLoopServices s_PlayerLoopServices;
}

PlayerLoopServices& GetPlayerLoopServices()
{
    return s_PlayerLoopServices;
}

void ResetPlayerLoopServices()
{
    s_PlayerLoopServices = PlayerLoopServices();
}
