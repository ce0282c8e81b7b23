#pragma once

// The render surfaces of the Direct3D 9 device: colour and depth surfaces of render textures,
// their creation, binding and destruction. A surface that belongs to a texture is entered into
// the device's texture map under its texture ID so it can be bound like any texture; binding the
// screen again goes through the context, whose active-surface record this keeps up to date.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

namespace D3D9
{
class BaseTexture;
class Surface;
} // namespace D3D9
class GfxDeviceD3D9;

struct RenderSurfaceD3D9
{
    D3D9::BaseTexture* texture = nullptr;
    D3D9::Surface* surface = nullptr;
    int width = 0;
    int height = 0;
    TextureID textureID = 0;
    bool color = false;
    bool powerOfTwo = false;
    int format = 0; // colour: RenderTextureFormat; depth: DepthBufferFormat
    bool cubeOrShadowMap = false;
    bool mipmapped = false;
};

class RenderTexturesD3D9
{
public:
    explicit RenderTexturesD3D9(GfxDeviceD3D9& device) : m_Device(device) {}

    RenderSurfaceHandle CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format,
                                           bool isPowerOfTwo, bool isCubemap, bool hasMipMaps, int& outSizeBytes);
    RenderSurfaceHandle CreateDepthSurface(TextureID textureID, int width, int height, DepthBufferFormat depthFormat,
                                           bool isPowerOfTwo, bool isShadowMap, int& outSizeBytes);
    void DestroySurface(RenderSurfaceHandle& handle);
    // False when the same targets are already active (no call is made) or the device refuses the
    // colour or depth target (the previous targets stay active).
    bool SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face);
    RenderSurfaceHandle GetActiveColor() const { return m_ActiveColor; }
    RenderSurfaceHandle GetActiveDepth() const { return m_ActiveDepth; }
    // The screen, or a colour surface with a texture (a depth-only texture's placeholder has none).
    bool ActiveTargetHasColor() const;

private:
    GfxDeviceD3D9& m_Device;
    RenderSurfaceHandle m_ActiveColor;
    RenderSurfaceHandle m_ActiveDepth;
    int m_ActiveFace = -1;
};

// The Direct3D format of a render-texture format (5 is stored as A8R8G8B8).
uint32_t GetD3D9RenderTextureFormat(int format);
