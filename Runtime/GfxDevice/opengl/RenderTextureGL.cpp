/*
 * Allocates GL storage for colour and depth render surfaces, keeps a record of each, and points
 * drawing either at a pair of them or at the window. The create methods check a request against
 * the caps before touching GL, then hand the record to Keep, whose address becomes the handle.
 * SetRenderTargets looks both handles up again, attaches the pair to the one frame-buffer object
 * and remembers pair and face; destruction and the active-target queries depend on that remembered
 * state. Texture binds go through the device, so its unit cache stays in step with GL.
 */
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"

#include <algorithm>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The first three fields go straight to glTexImage2D. An internalFormat of 0 marks a format
// without colour storage, which CreateColorSurface refuses unless it is a depth format.
struct ColorStorage
{
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    // Used only for the reported size, not for any GL call.
    int bytesPerPixel;
};

// Indexed by RenderTextureFormat; the depth formats (1, 3) and the device default (7, resolved
// by the caller) have no colour storage of their own.
const ColorStorage kColorStorage[kRTFormatCount] = {
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4},
    {0, 0, 0, 0},
    {GL_RGBA16F_ARB, GL_BGRA, GL_HALF_FLOAT_ARB, 8},
    {0, 0, 0, 0},
    {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
    {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
    {0, 0, 0, 0},
};

bool IsDepthFormat(int format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

// Must pass before a format indexes kColorStorage or the caps' support table.
bool IsValidRenderTextureFormat(int format)
{
    return format >= 0 && format < kRTFormatCount;
}

// The cast widens the first factor, so the whole product is computed in 64 bits: 4 bytes at 32768
// x 32768 is 4294967296, which an int cannot hold.
int64_t SurfaceBytes(int bytesPerPixel, int width, int height)
{
    return static_cast<int64_t>(bytesPerPixel) * width * height;
}

// Sizes are reported as int, so larger totals stop at 2147483647 instead of wrapping negative.
int ClampToInt(int64_t bytes)
{
    return static_cast<int>(std::min<int64_t>(bytes, 0x7fffffff));
}

// Both the storage choice in CreateDepthSurface and the stencil attachment in AttachDepth ask
// this, so they must keep getting the same answer for a surface. If they differed, a depth-only
// image could be attached as stencil.
bool PackedDepthStencil(const RenderSurfaceGL& depth)
{
    return depth.depthFormat == kDepthFormat24 && gGraphicsCaps.hasStencilInRenderTexture;
}
} // namespace

RenderTextureGL::RenderTextureGL(GfxDeviceGL& device) : m_Device(device) {}

RenderTextureGL::~RenderTextureGL() = default;

// Compares addresses and never dereferences the handle, so a handle to an already destroyed
// surface can be passed in. A null handle finds nothing, since the list holds no null entries.
RenderSurfaceGL* RenderTextureGL::FindSurface(RenderSurfaceHandle handle) const
{
    for (const std::unique_ptr<RenderSurfaceGL>& surface : m_Surfaces)
    {
        if (surface.get() == handle.object)
            return surface.get();
    }
    return nullptr;
}

RenderSurfaceHandle RenderTextureGL::Keep(std::unique_ptr<RenderSurfaceGL> surface)
{
    // The address is taken before the move empties the pointer. Growth of the vector moves the
    // owning pointers, not the surfaces, so handles and the active pointers stay valid.
    RenderSurfaceHandle handle(surface.get());
    m_Surfaces.push_back(std::move(surface));
    return handle;
}

RenderSurfaceHandle RenderTextureGL::CreateColorSurface(TextureID textureID, int width, int height,
                                                        RenderTextureFormat format, bool isPowerOfTwo, bool isCubemap,
                                                        bool hasMipMaps, int& outSizeBytes)
{
    // Cleared first so that each refusal below reports size 0.
    outSizeBytes = 0;
    const GraphicsCaps& caps = gGraphicsCaps;
    if (!caps.hasRenderToTexture || width <= 0 || height <= 0 || !IsValidRenderTextureFormat(format))
        return RenderSurfaceHandle();
    // Resolved before the checks below, because the default's own table row is empty and the real
    // format may be a depth one.
    if (format == kRTFormatDefault)
        format = m_Device.GetDefaultRenderTextureFormat();
    if (!isPowerOfTwo && caps.npotSupport == 0)
        return RenderSurfaceHandle();
    if (isCubemap && (!caps.hasRenderToCubemap || !caps.hasCubeMaps || IsDepthFormat(format)))
        return RenderSurfaceHandle();
    if (!caps.supportsRenderTextureFormat[format])
        return RenderSurfaceHandle();
    const ColorStorage& storage = kColorStorage[format];
    // A colour format needs the caller's texture to hold its storage; a depth format gets a
    // renderbuffer instead and may come without one.
    if (!IsDepthFormat(format) && (storage.internalFormat == 0 || textureID == 0))
        return RenderSurfaceHandle();

    std::unique_ptr<RenderSurfaceGL> surface(new RenderSurfaceGL());
    // Dropping the name for depth formats makes AttachColor take its renderbuffer branch and keeps
    // DestroySurface from deleting the caller's texture.
    surface->textureID = IsDepthFormat(format) ? 0 : textureID;
    surface->width = width;
    surface->height = height;
    surface->isPowerOfTwo = isPowerOfTwo;
    surface->isColor = true;
    surface->format = format;
    surface->isCubemap = isCubemap;
    // Without driver support the flag is cleared, so neither this method nor SetRenderTargets asks
    // for mip generation.
    surface->hasMipMaps = hasMipMaps && caps.hasAutoMipMapGeneration;

    GLEntryPoints& gl = GetGLEntryPoints();
    int64_t bytes = 0;
    if (IsDepthFormat(format))
    {
        // Only completes the frame buffer: nothing is ever drawn into it.
        gl.glGenRenderbuffersEXT(1, &surface->renderBuffer);
        gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface->renderBuffer);
        gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
        bytes = SurfaceBytes(4, width, height);
    }
    else if (isCubemap)
    {
        m_Device.BindTextureToUnit0(textureID, kTexDimCube);
        // The six face targets are consecutive values starting at positive X. Null data reserves
        // the storage and leaves its contents undefined.
        for (int face = 0; face < 6; ++face)
            gl.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, static_cast<GLint>(storage.internalFormat),
                            width, height, 0, storage.format, storage.type, nullptr);
        bytes = SurfaceBytes(storage.bytesPerPixel, width, height) * 6;
        if (surface->hasMipMaps)
        {
            // Comes after the loop because generation needs all six faces defined with matching
            // size and format.
            gl.glGenerateMipmapEXT(GL_TEXTURE_CUBE_MAP_ARB);
            // Each mip level has a quarter of the texels above it, and 1/4 + 1/16 + ... approaches
            // 1/3. A 256 x 256 cube map at 4 bytes counts 1572864 + 524288 = 2097152 bytes.
            bytes += bytes / 3;
        }
    }
    else
    {
        m_Device.BindTextureToUnit0(textureID, kTexDim2D);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(storage.internalFormat), width, height, 0,
                        storage.format, storage.type, nullptr);
        bytes = SurfaceBytes(storage.bytesPerPixel, width, height);
        if (surface->hasMipMaps)
        {
            gl.glGenerateMipmapEXT(GL_TEXTURE_2D);
            bytes += bytes / 3;
        }
    }
    outSizeBytes = ClampToInt(bytes);
    return Keep(std::move(surface));
}

RenderSurfaceHandle RenderTextureGL::CreateDepthSurface(TextureID textureID, int width, int height,
                                                        DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                        int& outSizeBytes)
{
    outSizeBytes = 0;
    const GraphicsCaps& caps = gGraphicsCaps;
    if (!caps.hasRenderToTexture || width <= 0 || height <= 0)
        return RenderSurfaceHandle();
    if (!isPowerOfTwo && caps.npotSupport == 0)
        return RenderSurfaceHandle();
    if (depthFormat < kDepthFormatNone || depthFormat > kDepthFormat24)
        return RenderSurfaceHandle();

    std::unique_ptr<RenderSurfaceGL> surface(new RenderSurfaceGL());
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->isPowerOfTwo = isPowerOfTwo;
    surface->isColor = false;
    surface->depthFormat = depthFormat;

    // kDepthFormatNone also lands on 24 bits here, which matters only when a texture was passed
    // in; without one, no storage is made.
    GLenum internalFormat = depthFormat == kDepthFormat16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;
    GLenum format = GL_DEPTH_COMPONENT;
    GLenum type = GL_UNSIGNED_BYTE;
    if (PackedDepthStencil(*surface))
    {
        // The three values change together: a packed internal format needs the matching packed
        // format and type in glTexImage2D, even with null data.
        internalFormat = GL_DEPTH24_STENCIL8_EXT;
        format = GL_DEPTH_STENCIL_EXT;
        type = GL_UNSIGNED_INT_24_8_EXT;
    }
    // 24-bit depth is counted as 4 bytes with or without stencil, so 1024 x 1024 reports 4194304
    // bytes, and 2097152 at 16 bits.
    const int bytesPerPixel = internalFormat == GL_DEPTH_COMPONENT16 ? 2 : 4;

    GLEntryPoints& gl = GetGLEntryPoints();
    if (textureID != 0)
    {
        // A depth texture that shaders sample.
        m_Device.BindTextureToUnit0(textureID, kTexDim2D);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, type,
                        nullptr);
        outSizeBytes = ClampToInt(SurfaceBytes(bytesPerPixel, width, height));
    }
    else if (depthFormat != kDepthFormatNone)
    {
        gl.glGenRenderbuffersEXT(1, &surface->renderBuffer);
        gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface->renderBuffer);
        gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internalFormat, width, height);
        outSizeBytes = ClampToInt(SurfaceBytes(bytesPerPixel, width, height));
    }
    // A surface with kDepthFormatNone and no texture is still kept, with size 0. It gives callers
    // a valid depth handle, which SetRenderTargets requires, and AttachDepth then attaches
    // nothing.
    return Keep(std::move(surface));
}

void RenderTextureGL::DestroySurface(RenderSurfaceHandle& handle)
{
    // The lookup has to precede the Reset, which clears the handle it searches by.
    RenderSurfaceGL* surface = FindSurface(handle);
    handle.Reset();
    if (surface == nullptr)
        return;
    if (surface == m_ActiveColor || surface == m_ActiveDepth)
    {
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        // Must run before the deletions: it may still regenerate mip levels in this surface's
        // texture, and it clears the active pointers that would otherwise dangle. Losing either
        // half of the pair drops both.
        SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1);
    }
    // The surface owns the texture it was created with, so the caller's texture name is gone after
    // this.
    if (surface->textureID != 0)
        m_Device.DeleteTexture(surface->textureID);
    if (surface->renderBuffer != 0)
        GetGLEntryPoints().glDeleteRenderbuffersEXT(1, &surface->renderBuffer);
    m_Surfaces.erase(std::find_if(m_Surfaces.begin(), m_Surfaces.end(),
                                  [surface](const std::unique_ptr<RenderSurfaceGL>& kept) {
                                      return kept.get() == surface;
                                  }));
}

// Returns the name without binding it; SetRenderTargets binds it before attaching. One object
// serves all surface pairs, which is why the attach methods must overwrite whatever the previous
// pair left.
GLuint RenderTextureGL::GetFramebuffer()
{
    const GraphicsContextHandle context = GetCurrentGraphicsContext();
    if (m_Framebuffer == 0 || context != m_FramebufferContext)
    {
        // The object of another context does not exist in this one.
        GetGLEntryPoints().glGenFramebuffersEXT(1, &m_Framebuffer);
        m_FramebufferContext = context;
    }
    return m_Framebuffer;
}

// Works on the currently bound frame buffer, so that must already be GetFramebuffer's object.
void RenderTextureGL::AttachColor(const RenderSurfaceGL& color, int face)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    if (color.textureID != 0)
    {
        // The face is clamped, so -1 selects face 0 (positive X) and 9 selects face 5. For a 2D
        // texture the value is ignored and level 0 is attached.
        const GLenum target = color.isCubemap ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + std::min(std::max(face, 0), 5)
                                              : GL_TEXTURE_2D;
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target,
                                     static_cast<GLuint>(color.textureID), 0);
        gl.glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    }
    else if (color.renderBuffer != 0)
    {
        gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                        color.renderBuffer);
        gl.glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    }
    else
    {
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
        // With no colour image attached, draw and read buffers that still named the attachment
        // would leave the frame buffer incomplete.
        gl.glDrawBuffer(GL_NONE);
        gl.glReadBuffer(GL_NONE);
    }
}

void RenderTextureGL::AttachDepth(const RenderSurfaceGL& depth)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const bool stencil = PackedDepthStencil(depth);
    if (depth.textureID != 0)
    {
        const GLuint texture = static_cast<GLuint>(depth.textureID);
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, texture, 0);
        // The stencil point is written even when there is no stencil, because 0 detaches what an
        // earlier surface left there. A packed texture goes to both points.
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D,
                                     stencil ? texture : 0, 0);
    }
    else
    {
        // A texture attached earlier must go too: a renderbuffer attachment replaces it.
        gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                        depth.renderBuffer);
        // A surface without storage has renderBuffer 0, so both calls detach.
        gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                        stencil ? depth.renderBuffer : 0);
    }
}

void RenderTextureGL::RegenerateMipMaps(const RenderSurfaceGL& color)
{
    // A cube map is regenerated as a cube map: binding its name as 2D would fail in OpenGL and
    // leave the unit cache naming a binding that never happened.
    const TextureDimension dimension = color.isCubemap ? kTexDimCube : kTexDim2D;
    m_Device.BindTextureToUnit0(color.textureID, dimension);
    GetGLEntryPoints().glGenerateMipmapEXT(color.isCubemap ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D);
}

bool RenderTextureGL::SetRenderTargets(RenderSurfaceHandle colorHandle, RenderSurfaceHandle depthHandle,
                                       int mipLevelOrFace)
{
    // Handles that are no live surface of this device count as none.
    RenderSurfaceGL* color = FindSurface(colorHandle);
    RenderSurfaceGL* depth = FindSurface(depthHandle);
    // A surface passed in the wrong role counts as missing, which then sends the whole request to
    // the window.
    if (color != nullptr && !color->isColor)
        color = nullptr;
    if (depth != nullptr && depth->isColor)
        depth = nullptr;
    // A frame buffer needs both: with either missing the window's is the target.
    if (color == nullptr || depth == nullptr)
    {
        color = nullptr;
        depth = nullptr;
    }
    // The face is part of the comparison: the same pair with face 3 after face 2 is attached
    // again, and -1 differs from 0 even for a 2D surface.
    if (color == m_ActiveColor && depth == m_ActiveDepth && mipLevelOrFace == m_ActiveFace)
        return false;

    m_Device.GetFrameStats().AddRenderTargetChange();
    GLEntryPoints& gl = GetGLEntryPoints();
    if (color != nullptr)
    {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GetFramebuffer());
        AttachColor(*color, mipLevelOrFace);
        AttachDepth(*depth);
    }
    else
    {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }

    const RenderSurfaceGL* previous = m_ActiveColor;
    // Done after the new target is bound, so a surface being left is no longer the one drawn to.
    // It also runs when only the face or depth surface changes, as the previous colour surface is
    // then the current one. Surfaces for depth formats have no texture and are skipped.
    if (previous != nullptr && previous->isPowerOfTwo && previous->hasMipMaps && previous->textureID != 0)
        RegenerateMipMaps(*previous);

    m_ActiveColor = color;
    m_ActiveDepth = depth;
    m_ActiveFace = mipLevelOrFace;
    return true;
}

bool RenderTextureGL::IsActiveColorTargetDepth() const
{
    return m_ActiveColor != nullptr && IsDepthFormat(m_ActiveColor->format);
}

bool RenderTextureGL::GetActiveTargetSize(int& outWidth, int& outHeight) const
{
    // SetRenderTargets sets both pointers or neither, so the colour size normally answers. On
    // false the outputs are left untouched.
    const RenderSurfaceGL* surface = m_ActiveColor != nullptr ? m_ActiveColor : m_ActiveDepth;
    if (surface == nullptr)
        return false;
    outWidth = surface->width;
    outHeight = surface->height;
    return true;
}

void RenderTextureGL::GrabInto(RenderSurfaceHandle colorHandle, int x, int y, int width, int height)
{
    const RenderSurfaceGL* color = FindSurface(colorHandle);
    // Ignored without an error for depth surfaces, cube maps, and colour surfaces backed by a
    // renderbuffer, as none of them offers a 2D colour texture to copy into.
    if (color == nullptr || !color->isColor || color->textureID == 0 || color->isCubemap)
        return;
    GLEntryPoints& gl = GetGLEntryPoints();
    m_Device.BindTextureToUnit0(color->textureID, kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // x and y are the lower-left corner in the read buffer, and the copy lands at texel 0, 0.
    // While a render texture is active, the source is the colour attachment AttachColor selected.
    // Lower mip levels are not updated here.
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}
