#pragma once

// What the chosen graphics device can do. One process-wide record, built before main with
// conservative defaults; the chosen device's caps routine fills it while the device is created,
// before the device object exists, and everything reads it afterwards (device code, render code,
// shader selection, the script-visible system information). Main thread only.

#include <cstdint>
#include <string>

enum
{
    kCapsTextureFormatCount = 35,       // texture format numbers 0..34
    kCapsRenderTextureFormatCount = 8,  // RenderTextureFormat 0..7
    kCapsDefaultRenderTextureFormat = 7 // the device's own default format
};

// The OpenGL-only part: program limits, extension flags and driver-workaround flags.
struct GraphicsCapsGL
{
    int maxVertexAttribs = 0;
    int vertexProgramMaxNativeInstructions = 0;
    int fragmentProgramMaxNativeInstructions = 0;
    int fragmentProgramMaxNativeTexInstructions = 0;
    int fragmentProgramMaxNativeALUInstructions = 0;
    int fragmentProgramMaxNativeTemporaries = 0;

    bool hasGLSL = false;
    bool hasTextureEnvCombine3ATI = false;
    bool hasTextureEnvCombine4NV = false;
    bool hasTextureEnvDot3 = false;
    bool hasSeparateSpecular = false;
    // Texture data may be passed in its own channel order.
    bool hasBGRAUpload = false;
    bool hasWGLPixelFormat = false;
    bool hasWGLSwapControl = false;
    bool hasVBO = false;
    bool hasRescaleNormal = false;
    bool hasFramebufferBlit = false;

    // Workaround flags. The screen manager reads the first two whatever the device.
    bool forceWindowed = false;      // full screen is not allowed
    bool noFullscreenToggle = false; // no mode change once a mode is set; no context sharing
    bool unusable = false;           // the OpenGL implementation cannot be used at all
};

// The fields of the Direct3D 9 device caps that the device code reads, copied from the adapter
// by the Direct3D 9 caps routine. Bit masks and versions keep the API's own encoding (shader
// versions: major in bits 8..15, minor in bits 0..7).
struct D3D9DeviceCaps
{
    uint32_t deviceCaps = 0;
    uint32_t caps2 = 0;
    uint32_t textureCaps = 0;
    uint32_t textureFilterCaps = 0;
    uint32_t textureAddressCaps = 0;
    uint32_t textureOpCaps = 0;
    uint32_t rasterCaps = 0;
    uint32_t primitiveMiscCaps = 0;
    uint32_t sourceBlendCaps = 0;
    uint32_t destinationBlendCaps = 0;
    uint32_t stencilCaps = 0;
    uint32_t vertexProcessingCaps = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
};

// The Direct3D 9 part: the device caps and what the caps routine derived from them.
struct GraphicsCapsD3D9
{
    enum
    {
        kPlainTextureFormatCount = 13 // texture format numbers 0..12
    };

    D3D9DeviceCaps caps;
    bool hasPixelShaders = false; // pixel shader 1.1 or higher
    bool hasTextureFormat[kPlainTextureFormatCount] = {};
    bool hasFormatA8 = false;
    bool hasFormatL8 = false;
    bool hasFormatA8L8 = false;
    bool hasFormatL16 = false;
    // Depth-stencil textures of the four-character formats "DF16", "DF24", "INTZ", "RAWZ".
    bool hasDF16 = false;
    bool hasDF24 = false;
    bool hasINTZ = false;
    bool hasRAWZ = false;
    // Render-target surfaces of the four-character formats "NULL" and "RESZ".
    bool hasNULL = false;
    bool hasRESZ = false;
    // Fixed-function texture coordinate work is emulated with generated vertex programs.
    bool fixedFunctionByVertexShaders = false;

    // Vendor workaround flags.
    bool atiFewTextureUnits = false;
    bool slowINTZ = false;
    bool nvidiaTwoTextureUnits = false;
    bool noRenderToCubemap = false;
    bool noFullscreenAA = false;

    // Texture format number used for textures whose own format is unusable.
    int fallbackTextureFormat = 0;
};

struct GraphicsCaps
{
    // Identification texts; each device logs them as it fills the record.
    std::string rendererString;
    std::string vendorString;
    std::string driverVersionString;
    std::string fixedVersionString;
    std::string driverLibraryString;

    int vendorID = 0;   // PCI vendor ID
    int rendererID = 0; // PCI device ID
    // Graphics shader level: 5, 6, 7, 10, 20 or 30 (ComputeShaderLevel).
    int shaderCaps = 5;
    float videoMemoryMB = 16.0f;

    int maxLights = 8;        // fixed-function lights, at most 8
    int maxAnisoLevel = 1;
    int maxTexImageUnits = 1; // units of fragment programs, at most 16
    int maxTexCoords = 1;     // texture-coordinate sets, at most 8
    int maxTexUnits = 1;      // fixed-function texture units, at most 16
    int maxTextureSize = 256;
    int maxCubeMapSize = 64;
    int maxRenderTextureSize = 128;

    bool hasAnisoFilter = false;
    bool hasMipLevelBias = false;
    // False only on Direct3D 11: no texture combiners and no fixed-function lighting.
    bool hasFixedFunctionCombiners = true;
    bool hasVertexPrograms = false;
    bool hasFragmentPrograms = false;
    bool hasMultiSample = false;
    bool hasBlendColor = false;
    bool hasBlendSquare = false;
    bool hasSeparateAlphaBlend = false;
    bool hasTextureEdgeClamp = false;
    bool hasS3TCCompression = false;
    bool hasProjectedTextures = false;
    bool hasVertexTextures = false;
    bool hasAutoMipMapGeneration = false;
    bool hasMultitexture = false;
    // Meshes can be drawn with 32-bit indices (more vertices than 16 bits address).
    bool has32BitIndices = false;

    // One flag per texture format number: the uncompressed and DXT formats 0..12 are assumed.
    bool supportsTextureFormat[kCapsTextureFormatCount] = {true, true, true, true, true, true, true,
                                                           true, true, true, true, true, true};
    // Only the device's default render-texture format is assumed.
    bool supportsRenderTextureFormat[kCapsRenderTextureFormatCount] = {false, false, false, false,
                                                                       false, false, false, true};

    bool hasCubeMaps = false;
    bool has3DTextures = false;
    // Non-power-of-two textures: 0 none, 1 restricted (no mip maps, clamp only), 2 full.
    int npotSupport = 0;
    bool hasRenderToTexture = false;
    bool hasRenderToCubemap = false;
    bool hasStencilInRenderTexture = false;
    bool hasNativeDepthTexture = false;
    bool hasNativeDepthTextureWithStencil = false;
    bool hasNativeShadowMap = false;
    bool hasTwoSidedStencil = false;
    // The paths that need three texture units also need maxTexUnits >= 3.
    bool hasThreeUnitPath = true;
    // Vertex colours go to the device with red and blue swapped.
    bool usesBGRAVertexColors = false;

    GraphicsCapsGL gl;
    GraphicsCapsD3D9 d3d;

    // What the script-visible system information derives. The switches that live outside the
    // device layer (the script's render-texture switch, the quality level's shadows) are passed in.
    bool SupportsRenderTextures(bool renderTexturesSwitchedOn) const;
    bool SupportsRenderTextureFormat(int format, bool renderTexturesSwitchedOn) const;
    bool SupportsImageEffects(bool renderTexturesSwitchedOn) const;
    bool SupportsShadows(bool renderTexturesSwitchedOn, bool qualityAllowsShadows) const;
    int GetGraphicsMemorySize() const { return static_cast<int>(videoMemoryMB); }
};

// The process's record (start-up slot kStaticInitGraphicsCaps).
extern GraphicsCaps& gGraphicsCaps;

// What decides the shader level, each device in its own terms.
struct ShaderLevelFeatures
{
    bool multitexture = false;
    int textureUnits = 0;
    bool cubeMaps = false;
    bool dot3Combiner = false;
    bool vertexPrograms = false;
    bool volumeTextures = false;
    bool projectedTextures = false;
    // Direct3D 9: pixel shader 1.1 or higher; OpenGL has no such condition and leaves it true.
    bool pixelShaders = true;
    bool fragmentPrograms = false;
    bool fragmentShaderModel2 = false; // the fragment-program limits reach shader model 2
    bool fragmentShaderModel3 = false; // ... and shader model 3
};
// 5 without multitexture or with one unit; else 6 without cube maps or a dot3 combiner; else 7
// without vertex programs, four units, volume textures, projected textures or pixel shaders;
// else 10 without fragment programs of shader model 2; else 30 at shader model 3, else 20.
int ComputeShaderLevel(const ShaderLevelFeatures& features);

// Whether the OpenGL fragment-program limits reach shader model 2 (at least 96 native
// instructions, 32 texture instructions, 64 ALU instructions and 16 temporaries) or shader model 3
// (at least 1024, 512, 512 and 32).
bool GLFragmentLimitsReachShaderModel2(const GraphicsCapsGL& gl);
bool GLFragmentLimitsReachShaderModel3(const GraphicsCapsGL& gl);

// The block every caps routine starts its summary with: the API line ("OpenGL:\n", "Direct3D:\n",
// "NullGfxDevice:\n"), then the version, renderer and vendor lines.
void PrintGraphicsCapsHeader(const GraphicsCaps& caps, const char* apiLine);

// Whether name is a whole word of a space-separated list: an occurrence counts only at the start
// of the list or after a space, and only when a space or the end follows. A null list has no words.
bool IsWordInSpaceSeparatedList(const char* list, const char* name);

// The OpenGL extension test. The OpenGL device installs where the extension string comes from
// (GL_EXTENSIONS of the current context); the string is fetched on first use and kept. While the
// source answers none (or none is installed) every name is unsupported and the next call asks
// again. A name that is empty or holds a space is never supported.
typedef const char* (*GLExtensionStringSource)();
// Also forgets the string kept from the previous source.
void SetGLExtensionStringSource(GLExtensionStringSource source);
bool IsGLExtensionSupported(const char* name);
