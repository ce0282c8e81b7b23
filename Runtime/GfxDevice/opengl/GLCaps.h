#pragma once

// The OpenGL caps: with the master context current, the device factory fills the process's
// GraphicsCaps from the driver (identification strings, limits, extension flags, the render-texture
// formats a frame-buffer probe finds, the shader level) and applies the driver workarounds
// (GLDriverWorkarounds.h). A summary goes to the console. Filled once; main thread only.
//
// What the window system offers beside OpenGL (the abilities a context layer on another system
// would report as its "WGL" extensions) comes in through GLPlatformInfo, so the whole fill can run
// on a scripted entry-point table and scripted platform values in tests.

#include <cstdint>
#include <string>

#include "Runtime/GfxDevice/opengl/GLDriverWorkarounds.h"

struct GraphicsCaps;
struct GLEntryPoints;

struct GLPlatformInfo
{
    // The window system's extension string (EGL's or the one behind SDL); null when none.
    const char* extensionString = nullptr;
    // Formats can be listed with their sample counts: stands for "WGL_ARB_pixel_format" with both
    // of its functions.
    bool hasSampleQuery = false;
    // Some format is multisampled: stands for "WGL_ARB_multisample".
    bool hasMultisampleFormats = false;
    // The swap interval can be set: stands for "WGL_EXT_swap_control".
    bool hasSwapControl = false;

    // What the window system's renderer query reports for the current context, in MB (Mesa's
    // GLX_MESA_query_renderer); 0 when it has none or does not know.
    int rendererVideoMemoryMB = 0;
    // The platform's video-memory answer, in MB (always positive): the fallback when neither the
    // renderer query nor the driver's own memory-information extension answers.
    int videoMemoryMB = 64;
    // The display driver, when the platform knows it.
    bool displayDriverKnown = false;
    std::string displayDriverName;
    DriverVersion displayDriverVersion;
    // The primary display device's PCI IDs; 0 when unknown.
    int vendorID = 0;
    int deviceID = 0;
};

// The platform's side for the live master context: the context layer's abilities, the video
// memory and display-driver queries (PlatformDependent/Linux/VideoMemory.h), and the display
// adapter's IDs.
GLPlatformInfo GetGLPlatformInfo();

// "2.1.2" gives 21, "1.5" 15, "10.2" 102, "4.5 (Compatibility Profile) Mesa ..." 45: the digits
// up to the first "." are the major version, the one digit after it the minor; parsing stops at
// the first other character. A string with no leading digits (or null) gives 0 and majors/minors 0.
int ParseGLVersion(const char* version, int* outMajor, int* outMinor);

// The PCI vendor and device IDs of the primary display adapter; 0 when unknown.
void GetDisplayAdapterIds(int& outVendorID, int& outDeviceID);

// The card's video memory in MB, the driver's own answer first: the window system's renderer query,
// else NVIDIA's memory-information extension (GL_NVX_gpu_memory_info, its dedicated memory), else
// ATI's (GL_ATI_meminfo, the texture memory free now); only when none of them answers, the
// platform's query (PlatformDependent/Linux/VideoMemory.h). Always positive.
int GetGLVideoMemoryMB(const GLEntryPoints& gl, const GLPlatformInfo& platform);

// Whether the window system offers the named "WGL" ability or extension, as the platform record
// of the last fill told (kept for the life of the process): the three the caps ask for by name
// answer the platform's abilities; any other name is looked up as a whole word in the platform's
// extension string. The first call after a fill prints "    WGL extensions: %s\n" (or
// "    WGL extensions: none!\n"); before any fill every name is false.
bool QueryWGLExtension(const char* name);

// The whole fill through the given table and platform values; `caps` is expected at its
// constructor defaults. Installs the table's GL_EXTENSIONS as the source of IsGLExtensionSupported.
void FillGraphicsCapsGL(GraphicsCaps& caps, const GLEntryPoints& gl, const GLPlatformInfo& platform);
// The factory's call: the process's entry-point table and GetGLPlatformInfo.
void FillGraphicsCapsGL(GraphicsCaps& caps);
