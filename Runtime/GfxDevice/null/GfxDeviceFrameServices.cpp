/*
 * Connects the player loop's function table to the graphics device through four plain functions.
 * Each looks the device up at the moment of the call, so replacing the current device needs no new
 * installation. Installing overwrites the table's entries, while removing compares them first.
 */
#include "Runtime/GfxDevice/null/GfxDeviceFrameServices.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
void BeginFrameOfCurrentDevice()
{
    if (GfxDevice* device = GetGfxDevicePointer())
        device->BeginFrame();
}

void EndFrameOfCurrentDevice()
{
    if (GfxDevice* device = GetGfxDevicePointer())
        device->EndFrame();
}

void PresentFrameOfCurrentDevice()
{
    if (GfxDevice* device = GetGfxDevicePointer())
        device->PresentFrame();
}

bool IsCurrentDeviceValid()
{
    GfxDevice* device = GetGfxDevicePointer();
    // The null test comes first, so a missing device is never dereferenced.
    return device == nullptr || device->IsValidState();
}
} // namespace

void InstallGfxDeviceFrameServices()
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    services.beginFrame = BeginFrameOfCurrentDevice;
    services.endFrame = EndFrameOfCurrentDevice;
    services.presentFrame = PresentFrameOfCurrentDevice;
    services.isDeviceValid = IsCurrentDeviceValid;
}

void RemoveGfxDeviceFrameServices()
{
    // Each entry is tested on its own, so a function that someone else has put in since stays in
    // place.
    PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.beginFrame == BeginFrameOfCurrentDevice)
        services.beginFrame = nullptr;
    if (services.endFrame == EndFrameOfCurrentDevice)
        services.endFrame = nullptr;
    if (services.presentFrame == PresentFrameOfCurrentDevice)
        services.presentFrame = nullptr;
    if (services.isDeviceValid == IsCurrentDeviceValid)
        services.isDeviceValid = nullptr;
}
