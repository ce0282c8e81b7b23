/*
 * Keeps one shared table of service pointers; a reset overwrites it in place, so references stay
 * valid.
 */
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"

namespace
{
ScreenGraphicsServices s_Services;
}

ScreenGraphicsServices& GetScreenGraphicsServices()
{
    return s_Services;
}

void ResetScreenGraphicsServices()
{
    s_Services = ScreenGraphicsServices();
}
