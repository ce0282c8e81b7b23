#pragma once

// The OpenGL surfaces behind render textures: colour and depth surfaces made as textures or
// renderbuffers, and the switch of the render target through the device's one frame-buffer
// object. The render texture object decides which surfaces it needs; a RenderSurfaceHandle points
// at one RenderSurfaceGL, owned here from creation to DestroySurface.
//
// Leaving a power-of-two mipmapped colour surface regenerates its mip levels, so what was drawn
// into it is sampled at every distance. While a depth render texture is the colour target (its
// colour is a renderbuffer that only completes the frame buffer) the device masks colour writes
// and clears.
//
// Frame-buffer objects are not shared between contexts: the object is made in the context that
// is current when a target is first bound, and made anew once another context is current.
// Main thread only.

#include <memory>
#include <vector>

#include <GL/gl.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceGL;

struct RenderSurfaceGL
{
    TextureID textureID = 0; // 0: none
    int width = 0;
    int height = 0;
    bool isPowerOfTwo = false;
    bool isColor = true;
    GLuint renderBuffer = 0; // 0: none
    // Colour surfaces.
    RenderTextureFormat format = kRTFormatARGB32;
    bool isCubemap = false;
    bool hasMipMaps = false;
    // Depth surfaces.
    DepthBufferFormat depthFormat = kDepthFormatNone;
};

class RenderTextureGL
{
public:
    explicit RenderTextureGL(GfxDeviceGL& device);
    // The GL objects go with their contexts; only the records are freed here.
    ~RenderTextureGL();
    RenderTextureGL(const RenderTextureGL&) = delete;
    RenderTextureGL& operator=(const RenderTextureGL&) = delete;

    // A null handle and size 0 when the caps refuse the surface. The device default format is
    // the device's GetDefaultRenderTextureFormat.
    RenderSurfaceHandle CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format,
                                           bool isPowerOfTwo, bool isCubemap, bool hasMipMaps, int& outSizeBytes);
    RenderSurfaceHandle CreateDepthSurface(TextureID textureID, int width, int height, DepthBufferFormat depthFormat,
                                           bool isPowerOfTwo, int& outSizeBytes);
    // Destroying the active surface first switches to the window's frame buffer, with the error
    // "RenderTexture warning: Destroying active render texture. Switching to main context.".
    // A handle that is not a live surface of this device is ignored. Nulls the handle.
    void DestroySurface(RenderSurfaceHandle& handle);

    // Both handles: their frame buffer; else the window's. False when nothing changed.
    bool SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace);
    RenderSurfaceHandle GetActiveColorSurface() const { return RenderSurfaceHandle(m_ActiveColor); }
    RenderSurfaceHandle GetActiveDepthSurface() const { return RenderSurfaceHandle(m_ActiveDepth); }
    // The active colour surface belongs to a depth render texture.
    bool IsActiveColorTargetDepth() const;
    // The size of the active surfaces; false while the window's frame buffer is the target.
    bool GetActiveTargetSize(int& outWidth, int& outHeight) const;

    // Copies the rectangle of the current read buffer into level 0 of the colour surface's texture.
    void GrabInto(RenderSurfaceHandle color, int x, int y, int width, int height);

private:
    RenderSurfaceGL* FindSurface(RenderSurfaceHandle handle) const;
    RenderSurfaceHandle Keep(std::unique_ptr<RenderSurfaceGL> surface);
    GLuint GetFramebuffer();
    void AttachColor(const RenderSurfaceGL& color, int face);
    void AttachDepth(const RenderSurfaceGL& depth);
    void RegenerateMipMaps(const RenderSurfaceGL& color);

    GfxDeviceGL& m_Device;
    std::vector<std::unique_ptr<RenderSurfaceGL>> m_Surfaces;
    GLuint m_Framebuffer = 0;
    GraphicsContextHandle m_FramebufferContext;
    RenderSurfaceGL* m_ActiveColor = nullptr;
    RenderSurfaceGL* m_ActiveDepth = nullptr;
    int m_ActiveFace = -1;
};
