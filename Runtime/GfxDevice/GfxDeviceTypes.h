#pragma once

// The numbers and plain records that callers exchange with every graphics device: the
// enumerations (their values are what callers pass), the state descriptors and the device state
// objects made from them, fog and light records, texture names and render-surface handles.

#include <cstdint>

// Which implementation a device is; also the values of the renderer request of device selection.
enum GfxDeviceRenderer
{
    kGfxRendererOpenGL = 0,
    kGfxRendererD3D9 = 1,
    kGfxRendererD3D11 = 2,
    kGfxRendererNull = 4,
};

enum CompareFunction
{
    kFuncDisabled = 0, // no test
    kFuncNever = 1,
    kFuncLess = 2,
    kFuncEqual = 3,
    kFuncLEqual = 4,
    kFuncGreater = 5,
    kFuncNotEqual = 6,
    kFuncGEqual = 7,
    kFuncAlways = 8,
    kFuncCount
};

// Blend factors.
enum BlendMode
{
    kBlendZero = 0,
    kBlendOne = 1,
    kBlendDstColor = 2,
    kBlendSrcColor = 3,
    kBlendOneMinusDstColor = 4,
    kBlendSrcAlpha = 5,
    kBlendOneMinusSrcColor = 6,
    kBlendDstAlpha = 7,
    kBlendOneMinusDstAlpha = 8,
    kBlendSrcAlphaSaturate = 9,
    kBlendOneMinusSrcAlpha = 10,
    kBlendCount
};

enum StencilOp
{
    kStencilOpKeep = 0,
    kStencilOpZero = 1,
    kStencilOpReplace = 2,
    kStencilOpIncrSat = 3,
    kStencilOpDecrSat = 4,
    kStencilOpInvert = 5,
    kStencilOpIncrWrap = 6,
    kStencilOpDecrWrap = 7,
    kStencilOpCount
};

enum CullMode
{
    kCullOff = 0,
    kCullFront = 1,
    kCullBack = 2,
};

enum FogMode
{
    kFogUnknown = -1, // the fog cache before anything was sent
    kFogDisabled = 0,
    kFogLinear = 1,
    kFogExp = 2,
    kFogExp2 = 3,
};

enum ColorMaterialMode
{
    kColorMatDisabled = 0,
    kColorMatEmission = 1,
    kColorMatAmbientAndDiffuse = 2,
};

enum TexGenMode
{
    kTexGenDisabled = 0,
    kTexGenSphereMap = 1,
    kTexGenObject = 2,
    kTexGenEyeLinear = 3,
    kTexGenCubeReflect = 4,
    kTexGenCubeNormal = 5,
};

enum TextureDimension
{
    kTexDimUnknown = -1, // a cache that was never set
    kTexDimNone = 0,
    kTexDim1D = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
};

enum GfxPrimitiveType
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
};

enum ShaderType
{
    kShaderVertex = 1,
    kShaderFragment = 2,
};

enum DepthBufferFormat
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2, // with an 8-bit stencil part
};

// Bits of the clear flags.
enum GfxClearFlags
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearAll = 7,
};

// Bits of a colour write mask.
enum ColorWriteMask
{
    kColorWriteA = 1,
    kColorWriteB = 2,
    kColorWriteG = 4,
    kColorWriteR = 8,
    kColorWriteAll = 15,
};

// Texture formats of texture data handed to the upload operations.
enum TextureFormat
{
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatAlphaLum16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatPVRTC_RGB2 = 30,
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34,
};

// Colour formats of render textures.
enum RenderTextureFormat
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
    kRTFormatRGB565 = 4,
    kRTFormatARGB4444 = 5,
    kRTFormatARGB1555 = 6,
    kRTFormatDefault = 7, // what the device prefers (GetDefaultRenderTextureFormat)
    kRTFormatCount
};

// The name of a device texture; 0 names none.
typedef int32_t TextureID;

// A device colour or depth surface of a render texture. The device owns what it points to.
struct RenderSurfaceHandle
{
    void* object = nullptr;

    RenderSurfaceHandle() = default;
    explicit RenderSurfaceHandle(void* surface) : object(surface) {}
    bool IsValid() const { return object != nullptr; }
    void Reset() { object = nullptr; }
    bool operator==(const RenderSurfaceHandle& other) const { return object == other.object; }
    bool operator!=(const RenderSurfaceHandle& other) const { return object != other.object; }
};

// What CreateTextureCombiners gives a fixed-function pass; the pass owns it and hands it back
// to DeleteTextureCombiners. Each device decides what it points to.
struct TextureCombinersHandle
{
    void* object = nullptr;

    TextureCombinersHandle() = default;
    explicit TextureCombinersHandle(void* combiners) : object(combiners) {}
    bool IsValid() const { return object != nullptr; }
};

// ---- State descriptors: plain values; two equal descriptors name the same device state ----

struct GfxBlendState
{
    int32_t srcBlend = kBlendOne;
    int32_t dstBlend = kBlendZero;
    int32_t srcBlendAlpha = kBlendOne;
    int32_t dstBlendAlpha = kBlendZero;
    int32_t blendOp = 0; // carried, not applied by the devices of this engine
    int32_t alphaTest = kFuncDisabled;
    uint8_t renderTargetWriteMask = kColorWriteAll;
    // Fragment alpha becomes multisample coverage: alpha-tested edges (foliage, fences) get the
    // smooth edges of multisampling. Only multisampled targets have anything to cover.
    uint8_t alphaToMask = 0;
};

struct GfxDepthState
{
    uint8_t depthWrite = 1;
    int32_t depthFunc = kFuncLess; // kFuncDisabled turns the depth test off
};

struct GfxStencilState
{
    uint8_t stencilEnable = 0;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    int32_t stencilFuncFront = kFuncAlways;
    int32_t stencilFailOpFront = kStencilOpKeep;
    int32_t depthFailOpFront = kStencilOpKeep;
    int32_t stencilPassOpFront = kStencilOpKeep;
    int32_t stencilFuncBack = kFuncAlways;
    int32_t stencilFailOpBack = kStencilOpKeep;
    int32_t depthFailOpBack = kStencilOpKeep;
    int32_t stencilPassOpBack = kStencilOpKeep;
};

struct GfxRasterState
{
    int32_t cullMode = kCullBack;
    int32_t depthBias = 0;          // the shader text's float, truncated
    float slopeScaledDepthBias = 0; // as written in the shader text
};

// Strict orders over every field, so each distinct descriptor keys its own state object.
bool operator<(const GfxBlendState& a, const GfxBlendState& b);
bool operator<(const GfxDepthState& a, const GfxDepthState& b);
bool operator<(const GfxStencilState& a, const GfxStencilState& b);
bool operator<(const GfxRasterState& a, const GfxRasterState& b);
bool operator==(const GfxBlendState& a, const GfxBlendState& b);
bool operator==(const GfxDepthState& a, const GfxDepthState& b);
bool operator==(const GfxStencilState& a, const GfxStencilState& b);
bool operator==(const GfxRasterState& a, const GfxRasterState& b);

// ---- Device state objects: the descriptor and its values as the graphics API takes them ----
// Made by the device's Create operations, owned by the device until it is destroyed; callers keep
// the pointers and compare them, so one descriptor always gives the same object.

struct DeviceBlendState
{
    GfxBlendState sourceState;
    uint32_t apiColorWriteMask = kColorWriteAll;
    uint32_t apiAlphaTestFunction = 0;
};

struct DeviceDepthState
{
    GfxDepthState sourceState;
    uint32_t apiDepthFunction = 0;
};

struct DeviceStencilState
{
    GfxStencilState sourceState;
    // Front function, fail, depth-fail and pass operations, then the same for back faces.
    uint32_t apiStencilFuncFront = 0;
    uint32_t apiStencilFailOpFront = 0;
    uint32_t apiDepthFailOpFront = 0;
    uint32_t apiStencilPassOpFront = 0;
    uint32_t apiStencilFuncBack = 0;
    uint32_t apiStencilFailOpBack = 0;
    uint32_t apiDepthFailOpBack = 0;
    uint32_t apiStencilPassOpBack = 0;
};

struct DeviceRasterState
{
    GfxRasterState sourceState;
    float apiDepthBias = 0;
    float apiSlopeScaledDepthBias = 0;
};

// ---- Fog and fixed-function lights ----

struct GfxFogParams
{
    int32_t mode = kFogUnknown;
    float color[4] = {0, 0, 0, 0};
    float start = 0;
    float end = 0;
    float density = 0;
};

enum GfxLightType
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
};

struct GfxVertexLight
{
    float position[4] = {0, 0, 0, 0}; // w = 0: directional, xyz is the direction
    float spotDirection[4] = {0, 0, 0, 0};
    float color[4] = {0, 0, 0, 0};
    float range = 0;
    float quadAtten = 0;
    float spotAngle = -1; // degrees; -1 for lights that are not spot lights
    int32_t type = kLightPoint;
};
