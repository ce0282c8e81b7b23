/*
 * Implements the parts of the do-nothing device that need real code: its making and destruction,
 * its vertex buffer objects, its fixed answers and its capabilities. CreateNullGfxDevice fills the
 * global capabilities, constructs the device and then installs the frame functions; the destructor
 * takes those out again. Vertex buffers come from the null classes, and render surfaces are
 * refused with an empty handle and no bytes.
 */
#include "Runtime/GfxDevice/null/NullGfxDevice.h"

#include "Runtime/GfxDevice/BatchVertexCache.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/null/GfxDeviceFrameServices.h"
#include "Runtime/GfxDevice/null/NullVBO.h"
#include "Runtime/Utilities/LogAssert.h"

NullGfxDevice::NullGfxDevice() : GfxDevice(kGfxRendererNull)
{
    m_UsesOpenGLConventions = false;
    m_MaxBufferedFrames = -1;

    // Whatever a caller asks for: opaque writes of every channel, a less-than depth test with
    // writes, no stencil, back faces culled.
    m_BlendState.sourceState = GfxBlendState();
    m_DepthState.sourceState = GfxDepthState();
    m_StencilState.sourceState = GfxStencilState();
    m_RasterState.sourceState = GfxRasterState();
}

NullGfxDevice::~NullGfxDevice()
{
    // Done in the destructor's body, while the members and this class's overrides can still be
    // used by the call.
    ReleaseBatchVertexCache(*this);
    // The frame members forward to whatever device is current; they go with the current device.
    GfxDevice* current = GetGfxDevicePointer();
    // If another device is already current, the installed functions serve that one and must stay.
    // A null pointer means no device is left for them to reach.
    if (current == this || current == nullptr)
        RemoveGfxDeviceFrameServices();
}

void NullGfxDevice::GetViewport(int outRect[4]) const
{
    // A rectangle of 1 by 1 at the origin, whatever SetViewport was given; the size is not 0, so a
    // caller may divide by it.
    outRect[0] = 0;
    outRect[1] = 0;
    outRect[2] = 1;
    outRect[3] = 1;
}

void NullGfxDevice::GetScissorRect(int outRect[4]) const
{
    GetViewport(outRect);
}

VBO* NullGfxDevice::CreateVBO()
{
    return new NullVBO();
}

void NullGfxDevice::DeleteVBO(VBO* vbo)
{
    delete vbo;
}

DynamicVBO& NullGfxDevice::GetDynamicVBO()
{
    // Made on first request and then shared: later calls return the same object, which lives until
    // the device is destroyed.
    if (!m_DynamicVBO)
        m_DynamicVBO.reset(new NullDynamicVBO());
    return *m_DynamicVBO;
}

RenderSurfaceHandle NullGfxDevice::CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                            RenderTextureFormat format, bool isPowerOfTwo,
                                                            bool isCubemap, bool hasMipMaps, int& outSizeBytes)
{
    // Written although no surface is made, so the caller never adds up an unset size.
    outSizeBytes = 0;
    return RenderSurfaceHandle();
}

RenderSurfaceHandle NullGfxDevice::CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                            DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                            bool isShadowMap, int& outSizeBytes)
{
    outSizeBytes = 0;
    return RenderSurfaceHandle();
}

void FillGraphicsCapsNull(GraphicsCaps& caps)
{
    caps.rendererString = "Null Device";
    caps.vendorString = "Quarn Technologies";
    caps.driverVersionString = "1.0";
    caps.fixedVersionString = "NULL 1.0 [1.0]";
    caps.driverLibraryString = "(null)";
    caps.videoMemoryMB = 64;
    caps.vendorID = 0;
    caps.rendererID = 0;

    // The header is printed from caps, so the identity strings, memory size and IDs above have to
    // be set before this call.
    PrintGraphicsCapsHeader(caps, "NullGfxDevice:\n");

    caps.maxTexImageUnits = 2;
    caps.maxTexCoords = 2;
    caps.maxTexUnits = 2;
    caps.maxLights = 8;
    caps.maxAnisoLevel = 0;
    caps.maxTextureSize = 1024;
    caps.maxCubeMapSize = 0;
    // Size 0 agrees with the surface functions above, which return empty handles.
    caps.maxRenderTextureSize = 0;
    caps.shaderCaps = 5;
    caps.npotSupport = 0;

    caps.hasMultitexture = true;
    // Nothing is drawn, so no mesh needs refusing.
    caps.has32BitIndices = true;

    caps.hasVertexPrograms = false;
    caps.hasFragmentPrograms = false;
    caps.hasAnisoFilter = false;
    caps.hasMipLevelBias = false;
    caps.hasMultiSample = false;
    caps.hasBlendColor = false;
    caps.hasBlendSquare = false;
    caps.hasSeparateAlphaBlend = false;
    caps.hasTextureEdgeClamp = false;
    caps.hasS3TCCompression = false;
    caps.hasProjectedTextures = false;
    caps.hasAutoMipMapGeneration = false;
    // The loop runs by reference so that it writes the array itself, and it covers new formats
    // without a change here.
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = false;
    caps.hasCubeMaps = false;
    caps.has3DTextures = false;
    caps.hasRenderToTexture = false;
    caps.hasRenderToCubemap = false;
    caps.hasStencilInRenderTexture = false;
    caps.hasNativeDepthTexture = false;
    caps.hasNativeDepthTextureWithStencil = false;
    caps.hasNativeShadowMap = false;
    caps.hasTwoSidedStencil = false;
    caps.hasThreeUnitPath = false;
    caps.usesBGRAVertexColors = false;

    // Neither API's driver workarounds apply.
    caps.gl.forceWindowed = false;
    caps.gl.noFullscreenToggle = false;
    caps.gl.unusable = false;
    caps.d3d.atiFewTextureUnits = false;
    caps.d3d.slowINTZ = false;
    caps.d3d.nvidiaTwoTextureUnits = false;
    caps.d3d.noRenderToCubemap = false;
    caps.d3d.noFullscreenAA = false;
}

GfxDevice* CreateNullGfxDevice()
{
    FillGraphicsCapsNull(gGraphicsCaps);
    GfxDevice* device = new NullGfxDevice();
    // The installed functions look the device up on each call, so they reach this one once it is
    // current.
    InstallGfxDeviceFrameServices();
    return device;
}
