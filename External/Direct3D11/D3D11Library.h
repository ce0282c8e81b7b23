#pragma once

// Loading our Direct3D 11 layer. The product has no Direct3D 11 on this platform: loading finds no
// library and device selection falls back to Direct3D 9, then OpenGL. Tests install a loader of
// their own (the recording implementation) before the device is created.
//
// Main thread only.

#include <cstdint>

#include "External/Direct3D11/D3D11Types.h"

namespace D3D11
{
class Device;
class DeviceContext;

// What loading the library gives: its device-creation entry, which a broken install may lack.
class Library
{
public:
    virtual ~Library() = default;
    virtual bool HasCreateDeviceEntry() const = 0;
    // The API's device creation: a null adapter is the default one; a null level list asks for
    // the best level the adapter has. Any output may be null.
    virtual Result CreateDevice(void* adapter, uint32_t driverType, uint32_t flags, const uint32_t* featureLevels,
                                uint32_t featureLevelCount, uint32_t sdkVersion, Device** outDevice,
                                uint32_t* outFeatureLevel, DeviceContext** outContext) = 0;
};

// Null when no library can be loaded. The caller owns the result and gives it to FreeLibrary.
typedef Library* (*LibraryLoader)();

Library* LoadLibrary();
void FreeLibrary(Library* library);

// Installs the loader that LoadLibrary uses from now on; null puts the product's back.
void SetLibraryLoader(LibraryLoader loader);
} // namespace D3D11
