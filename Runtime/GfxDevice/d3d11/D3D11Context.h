#pragma once

// What exists once per process for the Direct3D 11 back end: the loaded library, the device, its
// immediate context, the DXGI factory of the device's adapter, the swap chain with the views of
// its back buffer and of the screen's depth buffer, and the bytecode of the vertex program last
// applied (input layouts are made against it). Everything else reaches the Direct3D 11 objects
// through the accessors here.
//
// Main thread only.

#include <cstddef>
#include <cstdint>

namespace D3D11
{
class Device;
class DeviceContext;
class DXGIFactory;
class DXGISwapChain;
class RenderTargetView;
class DepthStencilView;
} // namespace D3D11

// Loads the library and creates the device, its context and the adapter's factory. Every failure
// prints its "d3d: ..." line, releases what was made and frees the library.
bool InitializeD3D11();

// Makes the swap chain of the window with its back buffer's render-target view and a depth
// buffer of the same size, and binds both. The buffer outputs become 4, 4, 4 and 0; vsync and
// antialiasing are not used. Any failing call releases what this call made and answers false,
// so the display-mode code tries the next mode. A later call replaces the objects of the last.
bool CreateD3D11SwapChain(void* window, int width, int height, int refreshRate, bool fullScreen, bool vsync,
                          int antialiasing, int& outBackBufferBytes, int& outFrontBufferBytes, int& outDepthBytes,
                          int& outAntialiasingLevel);

// Releases the views, the depth texture, the swap chain, the context, the device and the factory.
void ReleaseD3D11();
// Frees the library; safe when none is loaded.
void UnloadD3D11Library();

D3D11::Device* GetD3D11Device();
D3D11::DeviceContext* GetD3D11Context();
D3D11::DXGISwapChain* GetD3D11SwapChain();
D3D11::RenderTargetView* GetD3D11BackBufferView();
D3D11::DepthStencilView* GetD3D11DepthStencilView();

// The bytecode of the vertex program last applied; null before one is.
const void* GetD3D11VertexBytecode();
size_t GetD3D11VertexBytecodeSize();
void SetD3D11VertexBytecode(const void* bytecode, size_t size);
