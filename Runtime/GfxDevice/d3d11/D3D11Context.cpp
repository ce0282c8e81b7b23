/*
 * Owns the process's one Direct3D 11 device together with its context, DXGI factory and screen
 * objects, all held in s_D3D11. InitializeD3D11 loads the library and creates the device, and
 * CreateD3D11SwapChain then builds the swap chain and views, and is called again for each mode
 * switch. The getters lend out pointers without adding a reference, so a caller must not release
 * them or keep screen objects across a switch. At shutdown ReleaseD3D11 has to come before
 * UnloadD3D11Library, as the objects' code lives in the library.
 */
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"

#include "External/Direct3D11/D3D11Interfaces.h"
#include "External/Direct3D11/D3D11Library.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
struct D3D11State
{
    D3D11::Library* library = nullptr;
    D3D11::Device* device = nullptr;
    D3D11::DeviceContext* context = nullptr;
    D3D11::DXGIFactory* factory = nullptr;
    D3D11::DXGISwapChain* swapChain = nullptr;
    D3D11::RenderTargetView* backBufferView = nullptr;
    D3D11::Texture2D* depthTexture = nullptr;
    D3D11::DepthStencilView* depthView = nullptr;
    // Borrowed from whoever called SetD3D11VertexBytecode; it is not freed here, so the owner must
    // keep the bytes alive while they are set.
    const void* vertexBytecode = nullptr;
    size_t vertexBytecodeSize = 0;
};

D3D11State s_D3D11;

// The swap chain and the views of its buffers.
struct ScreenObjects
{
    D3D11::DXGISwapChain* swapChain = nullptr;
    D3D11::RenderTargetView* backBufferView = nullptr;
    D3D11::Texture2D* depthTexture = nullptr;
    D3D11::DepthStencilView* depthView = nullptr;

    // There is no destructor, so whoever holds the set calls this or passes the pointers on. It
    // also serves for a set that was only partly created.
    void Release()
    {
        D3D11::SafeRelease(depthView);
        D3D11::SafeRelease(depthTexture);
        D3D11::SafeRelease(backBufferView);
        D3D11::SafeRelease(swapChain);
    }
};

// Builds the swap chain, back buffer view, depth texture and depth view in that order, each from
// the one before. On failure it returns at once and leaves what it already made in out, which the
// caller must release.
bool CreateScreenObjects(void* window, int width, int height, int refreshRate, bool fullScreen, ScreenObjects& out)
{
    D3D11::SwapChainDesc desc;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    // The rate is a fraction over 1, so 60 means 60/1 Hz.
    desc.refreshNumerator = static_cast<uint32_t>(refreshRate);
    desc.refreshDenominator = 1;
    desc.format = D3D11::kFormatR8G8B8A8Unorm;
    desc.sampleCount = 1;
    desc.sampleQuality = 0;
    desc.bufferUsage = D3D11::kDXGIUsageRenderTargetOutput;
    desc.bufferCount = 1;
    desc.outputWindow = window;
    desc.windowed = !fullScreen;
    desc.swapEffect = D3D11::kDXGISwapEffectDiscard;
    desc.flags = 0;
    D3D11::Result result = s_D3D11.factory->CreateSwapChain(s_D3D11.device, desc, &out.swapChain);
    if (!D3D11::Succeeded(result) || out.swapChain == nullptr)
    {
        PrintToConsole("d3d11: failed to create swap chain [0x%X]\n", static_cast<uint32_t>(result));
        return false;
    }

    D3D11::Texture2D* backBuffer = nullptr;
    result = out.swapChain->GetBuffer(0, &backBuffer);
    if (!D3D11::Succeeded(result) || backBuffer == nullptr)
    {
        PrintToConsole("d3d11: failed to get the swap chain's back buffer [0x%X]\n", static_cast<uint32_t>(result));
        return false;
    }
    D3D11::Texture2DDesc backBufferDesc;
    backBuffer->GetDesc(backBufferDesc);
    result = s_D3D11.device->CreateRenderTargetView(backBuffer, &out.backBufferView);
    // The view keeps its own reference to the texture, so the one from GetBuffer can go, whether
    // or not the view was created.
    backBuffer->Release();
    if (!D3D11::Succeeded(result) || out.backBufferView == nullptr)
    {
        PrintToConsole("d3d11: failed to create the back buffer's view [0x%X]\n", static_cast<uint32_t>(result));
        return false;
    }

    D3D11::Texture2DDesc depthDesc;
    // Sizes come from the real back buffer instead of the arguments, because DXGI takes the
    // window's size when given 0, and a depth buffer must match the render target it is bound
    // with.
    depthDesc.width = backBufferDesc.width;
    depthDesc.height = backBufferDesc.height;
    depthDesc.mipLevels = 1;
    depthDesc.arraySize = 1;
    depthDesc.format = D3D11::kFormatD24UnormS8Uint;
    depthDesc.sampleCount = 1;
    depthDesc.sampleQuality = 0;
    depthDesc.usage = D3D11::kUsageDefault;
    depthDesc.bindFlags = D3D11::kBindDepthStencil;
    result = s_D3D11.device->CreateTexture2D(depthDesc, &out.depthTexture);
    if (!D3D11::Succeeded(result) || out.depthTexture == nullptr)
    {
        PrintToConsole("d3d11: failed to create the depth buffer [0x%X]\n", static_cast<uint32_t>(result));
        return false;
    }
    D3D11::DepthStencilViewDesc viewDesc;
    viewDesc.format = depthDesc.format;
    viewDesc.viewDimension =
        depthDesc.sampleCount > 1 ? D3D11::kDsvDimensionTexture2DMS : D3D11::kDsvDimensionTexture2D;
    viewDesc.mipSlice = 0;
    result = s_D3D11.device->CreateDepthStencilView(out.depthTexture, &viewDesc, &out.depthView);
    if (!D3D11::Succeeded(result) || out.depthView == nullptr)
    {
        PrintToConsole("d3d11: failed to create the depth buffer's view [0x%X]\n", static_cast<uint32_t>(result));
        return false;
    }
    return true;
}
} // namespace

bool InitializeD3D11()
{
    // A second call with a live device changes nothing and reports success.
    if (s_D3D11.device != nullptr)
        return true;
    s_D3D11.library = D3D11::LoadLibrary();
    if (s_D3D11.library == nullptr)
    {
        PrintToConsole("d3d: no D3D11 installed\n");
        return false;
    }
    bool created = false;
    if (!s_D3D11.library->HasCreateDeviceEntry())
        PrintToConsole("d3d: D3D11CreateDevice not found\n");
    else
    {
        // A null adapter with the hardware driver type picks the default adapter. The
        // single-threaded flag turns off Direct3D's own locking, so calls on the device must not
        // overlap between threads.
        const D3D11::Result result =
            s_D3D11.library->CreateDevice(nullptr, D3D11::kDriverTypeHardware, D3D11::kCreateDeviceSingleThreaded,
                                          nullptr, 0, D3D11::kSdkVersion, &s_D3D11.device, nullptr, &s_D3D11.context);
        if (!D3D11::Succeeded(result) || s_D3D11.device == nullptr || s_D3D11.context == nullptr)
            PrintToConsole("d3d: no d3d11 available\n");
        else
        {
            D3D11::DXGIDevice* dxgiDevice = nullptr;
            D3D11::DXGIAdapter* adapter = nullptr;
            // Walks from device to adapter to factory, because the swap chain has to come from the
            // factory that belongs to this device's adapter. Only the factory is kept; the two
            // objects on the way are released below on success and failure alike.
            if (D3D11::Succeeded(s_D3D11.device->QueryDXGIDevice(&dxgiDevice)) && dxgiDevice != nullptr &&
                D3D11::Succeeded(dxgiDevice->GetAdapter(&adapter)) && adapter != nullptr &&
                D3D11::Succeeded(adapter->GetParent(&s_D3D11.factory)) && s_D3D11.factory != nullptr)
                created = true;
            else
                PrintToConsole("d3d: no d3d11 available\n");
            D3D11::SafeRelease(adapter);
            D3D11::SafeRelease(dxgiDevice);
        }
    }
    if (!created)
    {
        // Whatever part of the setup succeeded is undone, with the objects released before their
        // library is unloaded.
        D3D11::SafeRelease(s_D3D11.factory);
        D3D11::SafeRelease(s_D3D11.device);
        D3D11::SafeRelease(s_D3D11.context);
        UnloadD3D11Library();
    }
    return created;
}

bool CreateD3D11SwapChain(void* window, int width, int height, int refreshRate, bool fullScreen, bool vsync,
                          int antialiasing, int& outBackBufferBytes, int& outFrontBufferBytes, int& outDepthBytes,
                          int& outAntialiasingLevel)
{
    // These are set before any check, so the caller gets them on failure too. Four bytes match the
    // R8G8B8A8 colour and D24S8 depth formats, and level 0 matches the single sample in use.
    outBackBufferBytes = 4;
    outFrontBufferBytes = 4;
    outDepthBytes = 4;
    outAntialiasingLevel = 0;
    if (s_D3D11.device == nullptr || s_D3D11.factory == nullptr || s_D3D11.context == nullptr)
        return false;

    // The screen's last objects go first: a mode switch replaces them, and the window can only
    // have one swap chain.
    ScreenObjects previous{s_D3D11.swapChain, s_D3D11.backBufferView, s_D3D11.depthTexture, s_D3D11.depthView};
    // The state is cleared before the new objects are made, so after a failed creation the getters
    // return null instead of released pointers. The previous screen is not restored.
    s_D3D11.swapChain = nullptr;
    s_D3D11.backBufferView = nullptr;
    s_D3D11.depthTexture = nullptr;
    s_D3D11.depthView = nullptr;
    // The context holds references to bound views, which would keep the old back buffer alive past
    // the release below.
    if (previous.backBufferView != nullptr || previous.depthView != nullptr)
        s_D3D11.context->OMSetRenderTargets(0, nullptr, nullptr);
    previous.Release();

    ScreenObjects made;
    if (!CreateScreenObjects(window, width, height, refreshRate, fullScreen, made))
    {
        // Frees the objects made before the step that failed.
        made.Release();
        return false;
    }
    s_D3D11.swapChain = made.swapChain;
    s_D3D11.backBufferView = made.backBufferView;
    s_D3D11.depthTexture = made.depthTexture;
    s_D3D11.depthView = made.depthView;
    s_D3D11.context->OMSetRenderTargets(1, &s_D3D11.backBufferView, s_D3D11.depthView);
    return true;
}

// Lets go of the screen objects first, then the context, device and factory. The library stays
// loaded until UnloadD3D11Library, and the bytecode pointer is only forgotten, not freed.
void ReleaseD3D11()
{
    D3D11::SafeRelease(s_D3D11.backBufferView);
    D3D11::SafeRelease(s_D3D11.depthView);
    D3D11::SafeRelease(s_D3D11.depthTexture);
    D3D11::SafeRelease(s_D3D11.swapChain);
    D3D11::SafeRelease(s_D3D11.context);
    D3D11::SafeRelease(s_D3D11.device);
    D3D11::SafeRelease(s_D3D11.factory);
    s_D3D11.vertexBytecode = nullptr;
    s_D3D11.vertexBytecodeSize = 0;
}

void UnloadD3D11Library()
{
    D3D11::FreeLibrary(s_D3D11.library);
    s_D3D11.library = nullptr;
}

D3D11::Device* GetD3D11Device()
{
    return s_D3D11.device;
}

D3D11::DeviceContext* GetD3D11Context()
{
    return s_D3D11.context;
}

D3D11::DXGISwapChain* GetD3D11SwapChain()
{
    return s_D3D11.swapChain;
}

D3D11::RenderTargetView* GetD3D11BackBufferView()
{
    return s_D3D11.backBufferView;
}

D3D11::DepthStencilView* GetD3D11DepthStencilView()
{
    return s_D3D11.depthView;
}

const void* GetD3D11VertexBytecode()
{
    return s_D3D11.vertexBytecode;
}

size_t GetD3D11VertexBytecodeSize()
{
    return s_D3D11.vertexBytecodeSize;
}

void SetD3D11VertexBytecode(const void* bytecode, size_t size)
{
    s_D3D11.vertexBytecode = bytecode;
    // A null pointer forces the size to 0, so the pair never describes bytes that are not there.
    s_D3D11.vertexBytecodeSize = bytecode != nullptr ? size : 0;
}
