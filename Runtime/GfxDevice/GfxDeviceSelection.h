#pragma once

// Chooses which device the player runs on, creates it once at start-up and owns it until
// shut-down. Without a request Direct3D 9 is tried, then OpenGL; "force-d3d11", batch mode and
// "force-opengl" try their device first and fall back the same way; "force-d3d9-ref" tries only
// the reference rasterizer.
//
// Main thread only.

#include <string>

class GfxDevice;

// What the command line and batch mode ask for.
struct GfxDeviceRequest
{
    // A renderer type (GfxDeviceRenderer) or -1 for none.
    int renderer = -1;
    // "force-d3d9-ref": the Direct3D 9 reference rasterizer, with no fallback.
    bool d3d9Reference = false;
};

// The request of the player's options: "force-opengl" asks for OpenGL, "force-d3d11" (tested
// after it, so it wins) for Direct3D 11, and batch mode, set last, for the null device.
GfxDeviceRequest MakeGfxDeviceRequest(bool forceOpenGL, bool forceD3D11, bool forceD3D9Reference, bool batchMode);

// The devices' creation entries; each returns the new device or null. The player passes the
// backends' own (CreateGfxDeviceGL, CreateGfxDeviceD3D9, CreateGfxDeviceD3D11,
// CreateNullGfxDevice); tests pass their own.
struct GfxDeviceFactories
{
    GfxDevice* (*createGL)() = nullptr;
    GfxDevice* (*createD3D9)(bool reference) = nullptr;
    GfxDevice* (*createD3D11)() = nullptr;
    GfxDevice* (*createNull)() = nullptr;
};

// The fatal message of a start that got no device.
extern const char* const kGfxDeviceInitFailedMessage; // "Failed to initialize graphics"
// The detail line of a reference device that could not be made.
extern const char* const kGfxDeviceReferenceFailedDetail;

// Creates the device by the request and makes it the current one (GetGfxDevice). True when a
// device exists afterwards (also when one existed before: no second device is made). On false
// the start-up must end with kGfxDeviceInitFailedMessage; `outErrorDetail`, when given, receives
// the lines to show beneath it (the reference-device message, else empty). The forced-device
// announcements and the Direct3D 9 fallback line go to the console.
bool InitializeGfxDevice(const GfxDeviceRequest& request, const GfxDeviceFactories& factories,
                         std::string* outErrorDetail = nullptr);

bool IsGfxDeviceCreated();

// Destroys the device when one exists; a second call does nothing.
void DestroyGfxDevice();
