#pragma once

// What a resolution change needs of the graphics devices, the renderer and the input back-end,
// which all live elsewhere: the player fills these in as those parts start. A member left null
// is not available: a device creation that is missing fails (so the fallbacks, and in the end the
// fatal error, run as they would with a driver that refuses), every other member is skipped.
//
// Main thread only.

#include <cstdint>

class NativeWindow;

// What the device or context made for the screen reports about its buffers; the device derives
// the screen's memory use from it. Preset before each switch to what the creation overwrites.
struct ScreenBuffers
{
    int32_t colorBytesPerPixel = 4;
    int32_t frontBytesPerPixel = 4;
    int32_t depthBytesPerPixel = 4;
    int32_t antiAliasing = 0;
};

// Direct3D 9's back-buffer formats, by their API numbers, and the modes its adapter lists for one.
enum D3D9BackBufferFormat
{
    kD3D9FormatX8R8G8B8 = 22,
    kD3D9FormatR5G6B5 = 23,
    kD3D9FormatX1R5G5B5 = 24,
    kD3D9FormatA2R10G10B10 = 35,
};

struct D3D9AdapterMode
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0; // Hz, 0 for the adapter's default
    int32_t format = 0;      // D3D9BackBufferFormat
};

// The arguments of a Direct3D device or swap-chain creation for the window.
struct ScreenDeviceRequest
{
    NativeWindow* window = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
    bool fullScreen = false;
    bool vsync = false;
    int32_t antiAliasing = 0;
};

struct ScreenGraphicsServices
{
    // The Direct3D 9 adapter chosen on the command line: its modes of one format by index (false
    // past the last), and the mode the desktop is in.
    bool (*getD3D9AdapterMode)(int32_t format, int32_t index, D3D9AdapterMode& mode) = nullptr;
    bool (*getD3D9AdapterDisplayMode)(D3D9AdapterMode& mode) = nullptr;
    // Creates the Direct3D 9 device for the window, or resets it to the new size; false when the
    // driver refuses. Fills in the buffers.
    bool (*initializeOrResetD3D9Device)(const ScreenDeviceRequest& request, ScreenBuffers& buffers) = nullptr;
    // The same for the Direct3D 11 swap chain.
    bool (*createD3D11SwapChain)(const ScreenDeviceRequest& request, ScreenBuffers& buffers) = nullptr;
    // Direct3D 9's dynamic buffers and queries, which a reset must not find alive.
    void (*releaseD3D9DynamicResources)() = nullptr;

    // OpenGL: the window's context goes, the hidden master context becomes current, and a new
    // context is made for the window at its new size (false when none could be).
    void (*releaseWindowGraphicsContext)() = nullptr;
    void (*activateMasterGraphicsContext)() = nullptr;
    bool (*createWindowGraphicsContext)(NativeWindow* window, int32_t width, int32_t height, int32_t antiAliasing,
                                        ScreenBuffers& buffers) = nullptr;

    // The renderer's window rectangle (x, y, width, height).
    void (*setRenderWindowRect)(float x, float y, float width, float height) = nullptr;
    // The input back-end follows the window into or out of full screen, and is told it is active.
    void (*setInputWindow)(NativeWindow* window) = nullptr;
    void (*setInputActive)(bool active) = nullptr;
};

ScreenGraphicsServices& GetScreenGraphicsServices();
// Every member back to null (tests).
void ResetScreenGraphicsServices();
