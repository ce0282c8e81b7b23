/*
 * Hands the back-end selection a name and a creation function for each back-end; no back-end is
 * constructed here.
 */
#include "PlatformDependent/InputBackends/InputBackendFactories.h"

#include "PlatformDependent/InputBackends/DirectInputBackend.h"
#include "PlatformDependent/InputBackends/RawInputBackend.h"

void RegisterInputBackendFactories()
{
    SetInputBackendFactory("RawInput", &RawInputBackend::Create);
    SetInputBackendFactory("DirectInput", &DirectInputBackend::Create);
}
