/*
 * Supplies the numbers and value records used to talk to Direct3D 9: result codes with their
 * success test, state and capability constants, and descriptions of lights, surfaces, locks and
 * vertex layouts. Failures built by MakeError come out negative, and the sign is all that
 * Succeeded looks at. Records hold formats, usages and pools as raw uint32_t, so combined flags
 * and values the enums do not name fit without a cast. The records release nothing on destruction,
 * so pointers in them stay the responsibility of whoever filled them in. There is no shared state.
 */
#pragma once

// The values and plain records of our Direct3D 9 layer. Numbers that the device code relies on
// (formats, usages, pools, multisample types, cap bits, presentation intervals, result codes) are
// Direct3D 9's own numbers, so logged values read as the driver's; the symbols are ours. Nothing
// here comes from a platform header.

#include <cstdint>

namespace D3D9
{
// Results: 0 and above succeed; the failures are Direct3D 9's codes as unsigned 32-bit values.
typedef int32_t Result;

// ORs the code into the low half of a word whose top bit is set, so the signed result is negative:
// 2156 is 0x86C and gives 0x8876086C. The code must fit in 16 bits, or it would disturb the upper
// half. It is constexpr because the enumerators below need constant values.
constexpr Result MakeError(uint32_t code)
{
    return static_cast<Result>(0x88760000u | code);
}

enum : Result
{
    kOk = 0,
    kFalse = 1, // a query whose data is not ready yet
    // The top bit is clear, so this counts as success although it has the look of the failure
    // codes. Direct3D 9 returns it when a format is usable but its mipmaps cannot be generated
    // automatically.
    kOkNoAutoGen = 0x0876086F,
    kErrWrongTextureFormat = MakeError(2072),
    kErrUnsupportedColorOperation = MakeError(2073),
    kErrUnsupportedColorArg = MakeError(2074),
    kErrUnsupportedAlphaOperation = MakeError(2075),
    kErrUnsupportedAlphaArg = MakeError(2076),
    kErrTooManyOperations = MakeError(2077),
    kErrConflictingTextureFilter = MakeError(2078),
    kErrUnsupportedFactorValue = MakeError(2079),
    kErrConflictingRenderState = MakeError(2081),
    kErrUnsupportedTextureFilter = MakeError(2082),
    kErrConflictingTexturePalette = MakeError(2086),
    kErrDriverInternalError = MakeError(2087),
    kErrNotFound = MakeError(2150),
    kErrMoreData = MakeError(2151),
    kErrDeviceLost = MakeError(2152),
    kErrDeviceNotReset = MakeError(2153),
    kErrNotAvailable = MakeError(2154),
    kErrOutOfVideoMemory = MakeError(380),
    kErrInvalidDevice = MakeError(2155),
    kErrInvalidCall = MakeError(2156),
    kErrDriverInvalidCall = MakeError(2157),
    kErrWasStillDrawing = MakeError(540),
    // These three are general COM codes outside the 0x8876 range, so they are cast whole;
    // MakeError would alter their upper half.
    kErrFail = static_cast<Result>(0x80004005u),
    kErrInvalidArg = static_cast<Result>(0x80070057u),
    kErrOutOfMemory = static_cast<Result>(0x8007000Eu),
};

// A sign test, not a comparison with kOk: kFalse and kOkNoAutoGen also pass. Code polling a query
// must compare with kOk to know that the data has arrived.
inline bool Succeeded(Result result)
{
    return result >= 0;
}

// Puts the first character in the lowest byte, so the code reads in order in little-endian memory:
// 'D','X','T','1' gives 0x31545844. Each char goes through uint8_t first, because a negative char
// would otherwise sign-extend and overwrite the higher bytes.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Holds both small enumerated numbers and four-character codes, so it cannot serve as a dense
// table index. The uncompressed colour names list channels from the high bits down: kFmtA8R8G8B8
// keeps blue in the lowest byte, kFmtA8B8G8R8 red.
enum Format : uint32_t
{
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtA8 = 28,
    kFmtA8R3G3B2 = 29,
    kFmtX4R4G4B4 = 30,
    kFmtA2B10G10R10 = 31,
    kFmtA8B8G8R8 = 32,
    kFmtA2R10G10B10 = 35,
    kFmtL8 = 50,
    kFmtA8L8 = 51,
    kFmtD16Lockable = 70,
    kFmtD32 = 71,
    kFmtD15S1 = 73,
    kFmtD24S8 = 75,
    kFmtD24X8 = 77,
    kFmtD24X4S4 = 79,
    kFmtD16 = 80,
    kFmtL16 = 81,
    kFmtIndex16 = 101,
    kFmtIndex32 = 102,
    kFmtR16F = 111,
    kFmtA16B16G16R16F = 113,
    kFmtR32F = 114,
    kFmtA32B32G32R32F = 116,
    kFmtDXT1 = MakeFourCC('D', 'X', 'T', '1'),
    kFmtDXT3 = MakeFourCC('D', 'X', 'T', '3'),
    kFmtDXT5 = MakeFourCC('D', 'X', 'T', '5'),
    // The codes from here on are driver extensions, not core formats, so the adapter has to be
    // asked about each before use.
    kFmtNULL = MakeFourCC('N', 'U', 'L', 'L'),
    kFmtRESZ = MakeFourCC('R', 'E', 'S', 'Z'),
    kFmtDF16 = MakeFourCC('D', 'F', '1', '6'),
    kFmtDF24 = MakeFourCC('D', 'F', '2', '4'),
    kFmtINTZ = MakeFourCC('I', 'N', 'T', 'Z'),
    kFmtRAWZ = MakeFourCC('R', 'A', 'W', 'Z'),
};

enum DeviceType : uint32_t
{
    kDeviceHAL = 1,
    kDeviceREF = 2,
};

enum ResourceType : uint32_t
{
    kResourceSurface = 1,
    kResourceVolume = 2,
    kResourceTexture = 3,
    kResourceVolumeTexture = 4,
    kResourceCubeTexture = 5,
};

// Bits that may be combined. kUsageQueryVertexTexture is only for asking about format support, not
// for creating a resource.
enum Usage : uint32_t
{
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsageDynamic = 0x200,
    kUsageAutoGenMipMap = 0x400,
    kUsageQueryVertexTexture = 0x100000,
};

// Default-pool resources must be released before a device reset and created again afterwards;
// managed and system memory ones survive it.
enum Pool : uint32_t
{
    kPoolDefault = 0,
    kPoolManaged = 1,
    kPoolSystemMem = 2,
};

// Both flags are meant for dynamic resources. Discard hands back fresh memory with undefined
// contents; no-overwrite promises to leave alone data the GPU may still be reading.
enum LockFlags : uint32_t
{
    kLockNoOverwrite = 0x1000,
    kLockDiscard = 0x2000,
};

// Values from 2 to 16 are the sample count itself, while 1 leaves the choice to the separate
// quality level.
enum MultiSampleType : uint32_t
{
    kMultiSampleNone = 0,
    kMultiSampleNonMaskable = 1,
    kMultiSampleMax = 16,
};

enum PresentInterval : uint32_t
{
    kPresentIntervalDefault = 0,
    kPresentIntervalOne = 0x1,
    kPresentIntervalImmediate = 0x80000000u,
};

enum SwapEffect : uint32_t
{
    kSwapEffectDiscard = 1,
};

// Device creation needs exactly one of the three vertex processing flags. Without
// kCreateFpuPreserve, Direct3D 9 may lower the calling thread's x87 precision to single.
enum CreateFlags : uint32_t
{
    kCreateFpuPreserve = 0x2,
    kCreateSoftwareVertexProcessing = 0x20,
    kCreateHardwareVertexProcessing = 0x40,
    kCreateMixedVertexProcessing = 0x80,
};

enum ClearFlags : uint32_t
{
    kClearTarget = 1,
    kClearZBuffer = 2,
    kClearStencil = 4,
};

// Cap bits the device reads.
enum : uint32_t
{
    // Each bit has meaning only in its own Caps field, since values repeat across groups: 0x100 is
    // a texture, a stencil and a vertex processing bit. Testing the wrong field compiles and gives
    // a wrong answer.
    kDevCapsHWTransformAndLight = 0x10000,
    kCaps2CanAutoGenMipMap = 0x40000000,
    kTextureCapsPow2 = 0x2,
    kTextureCapsAlpha = 0x4,
    kTextureCapsCubeMap = 0x800,
    kTextureCapsVolumeMap = 0x2000,
    kTextureCapsMipMap = 0x4000,
    kTextureCapsMipCubeMap = 0x10000,
    // Read together with kTextureCapsPow2: both set means other sizes work under restrictions,
    // such as clamped addressing and no mipmaps; Pow2 alone means powers of two only.
    kTextureCapsNonPow2Conditional = 0x100,
    kTextureCapsProjected = 0x400,
    kFilterCapsMagAnisotropic = 0x4000000,
    kAddressCapsClamp = 0x4,
    kTextureOpCapsDotProduct3 = 0x800000,
    kRasterCapsMipMapLodBias = 0x2000,
    kRasterCapsAnisotropy = 0x20000,
    kRasterCapsScissorTest = 0x1000000,
    kRasterCapsSlopeScaleDepthBias = 0x2000000,
    kRasterCapsDepthBias = 0x4000000,
    kMiscCapsSeparateAlphaBlend = 0x20000,
    kBlendCapsSrcColor = 0x4,
    kBlendCapsDestColor = 0x80,
    kBlendCapsBlendFactor = 0x2000,
    kStencilCapsTwoSided = 0x100,
    kVertexProcessingCapsTexGenSphereMap = 0x100,
};

// Render states, by Direct3D 9's numbers.
enum RenderState : uint32_t
{
    kRsZEnable = 7,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    // Render states travel as 32-bit integers, so fog start, end and density, point size and both
    // depth biases must be passed as the float's bit pattern: 1.0f goes in as 0x3F800000, not 1.
    kRsFogStart = 36,
    kRsFogEnd = 37,
    kRsFogDensity = 38,
    kRsStencilEnable = 52,
    kRsStencilFail = 53,
    kRsStencilZFail = 54,
    kRsStencilPass = 55,
    kRsStencilFunc = 56,
    kRsStencilRef = 57,
    kRsStencilMask = 58,
    kRsStencilWriteMask = 59,
    kRsTextureFactor = 60,
    kRsSpecularEnable = 29,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsColorVertex = 141,
    kRsLocalViewer = 142,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsPointSize = 154,
    kRsColorWriteEnable = 168,
    kRsScissorTestEnable = 174,
    kRsSlopeScaleDepthBias = 175,
    // The Ccw states below take effect only while this is on; reference and masks stay common to
    // both faces.
    kRsTwoSidedStencilMode = 185,
    kRsCcwStencilFail = 186,
    kRsCcwStencilZFail = 187,
    kRsCcwStencilPass = 188,
    kRsCcwStencilFunc = 189,
    kRsDepthBias = 195,
    kRsSeparateAlphaBlendEnable = 206,
    kRsSrcBlendAlpha = 207,
    kRsDestBlendAlpha = 208,
};

enum BlendFactor : uint32_t
{
    kBlendFactorZero = 1,
    kBlendFactorOne = 2,
    kBlendFactorSrcColor = 3,
    kBlendFactorInvSrcColor = 4,
    kBlendFactorSrcAlpha = 5,
    kBlendFactorInvSrcAlpha = 6,
    kBlendFactorDestAlpha = 7,
    kBlendFactorInvDestAlpha = 8,
    kBlendFactorDestColor = 9,
    kBlendFactorInvDestColor = 10,
    kBlendFactorSrcAlphaSat = 11,
    kBlendFactorBlendFactor = 14,
    kBlendFactorInvBlendFactor = 15,
};

// The new value is the left operand: kCmpLess passes when new < stored. Value minus one is a mask
// of less (1), equal (2) and greater (4), so kCmpLessEqual is 1 + 2 + 1 = 4.
enum Compare : uint32_t
{
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};

// The Sat forms stop at the limits and the plain ones wrap: in an 8-bit buffer, 255 stays 255 with
// IncrSat and becomes 0 with Incr.
enum StencilOperation : uint32_t
{
    kStencilOperationKeep = 1,
    kStencilOperationZero = 2,
    kStencilOperationReplace = 3,
    kStencilOperationIncrSat = 4,
    kStencilOperationDecrSat = 5,
    kStencilOperationInvert = 6,
    kStencilOperationIncr = 7,
    kStencilOperationDecr = 8,
};

// Names the winding that is discarded, not the one that is drawn.
enum Cull : uint32_t
{
    kCullNone = 1,
    kCullCW = 2,
    kCullCCW = 3,
};

enum FogTableMode : uint32_t
{
    kFogTableNone = 0,
    kFogTableExp = 1,
    kFogTableExp2 = 2,
    kFogTableLinear = 3,
};

enum ColorWrite : uint32_t
{
    kColorWriteRed = 1,
    kColorWriteGreen = 2,
    kColorWriteBlue = 4,
    kColorWriteAlpha = 8,
};

// Texture matrices are numbered by stage from kTransformTexture0, so stage 2 is 18.
enum TransformState : uint32_t
{
    kTransformView = 2,
    kTransformProjection = 3,
    kTransformTexture0 = 16,
    kTransformWorld = 256,
};

enum SamplerState : uint32_t
{
    kSampAddressU = 1,
    kSampAddressV = 2,
    kSampAddressW = 3,
    kSampMagFilter = 5,
    kSampMinFilter = 6,
    kSampMipFilter = 7,
    kSampMipMapLodBias = 8,
    kSampMaxAnisotropy = 10,
};

enum TextureAddress : uint32_t
{
    kAddressWrap = 1,
    kAddressClamp = 3,
};

// kFilterNone is for the mip filter, where it turns mipmapping off.
enum TextureFilter : uint32_t
{
    kFilterNone = 0,
    kFilterPoint = 1,
    kFilterLinear = 2,
    kFilterAnisotropic = 3,
};

enum TextureStageState : uint32_t
{
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssTexCoordIndex = 11,
    kTssTextureTransformFlags = 24,
    kTssColorArg0 = 26,
    kTssAlphaArg0 = 27,
};

// Fixed-function lights and materials (SetLight, SetMaterial).
enum LightType : uint32_t
{
    kLightTypePoint = 1,
    kLightTypeSpot = 2,
    kLightTypeDirectional = 3,
};

// Colours run diffuse, specular, ambient here but diffuse, ambient, specular in Material, so one
// cannot be copied over the other as a block. Point and spot lights are divided by attenuation0 +
// attenuation1 * d + attenuation2 * d * d: with 1, 0 and 0.25, a distance of 2 halves the light.
// Angles theta (inner cone) and phi (outer cone) are in radians.
struct Light
{
    uint32_t type = kLightTypePoint;
    float diffuse[4] = {};
    float specular[4] = {};
    float ambient[4] = {};
    float position[3] = {};
    float direction[3] = {};
    float range = 0;
    float falloff = 0;
    float attenuation0 = 0;
    float attenuation1 = 0;
    float attenuation2 = 0;
    float theta = 0;
    float phi = 0;
};

struct Material
{
    float diffuse[4] = {};
    float ambient[4] = {};
    float specular[4] = {};
    float emissive[4] = {};
    float power = 0;
};

// Draw calls count primitives, not vertices: 10 triangles take 30 vertices as a list and 12 as a
// strip.
enum PrimitiveType : uint32_t
{
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
};

enum QueryType : uint32_t
{
    kQueryEvent = 8,
};

enum : uint32_t
{
    kIssueEnd = 1,
    kGetDataFlush = 1,
    kVertexTextureSampler0 = 257,
    kSdkVersion = 32,
};

enum CubeFace : uint32_t
{
    kCubeFacePositiveX = 0,
};

struct DisplayMode
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    uint32_t format = kFmtUnknown;
};

// The fields of the device caps that the engine reads.
struct Caps
{
    uint32_t deviceType = kDeviceHAL;
    uint32_t caps2 = 0;
    uint32_t presentationIntervals = 0;
    uint32_t devCaps = 0;
    uint32_t primitiveMiscCaps = 0;
    uint32_t rasterCaps = 0;
    uint32_t srcBlendCaps = 0;
    uint32_t destBlendCaps = 0;
    uint32_t textureCaps = 0;
    uint32_t textureFilterCaps = 0;
    uint32_t textureAddressCaps = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t stencilCaps = 0;
    uint32_t textureOpCaps = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t vertexProcessingCaps = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxVertexIndex = 0; // above 0xFFFF: 32-bit indices can be drawn
    // Zero, the default, is below every real version. Within one shader kind plain integer
    // comparison orders versions: 3.0 is 0xFFFE0300, above 2.0 at 0xFFFE0200.
    uint32_t vertexShaderVersion = 0; // 0xFFFE0000 | major << 8 | minor
    uint32_t pixelShaderVersion = 0;  // 0xFFFF0000 | major << 8 | minor
};

struct AdapterIdentifier
{
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint32_t driverVersionHigh = 0; // product and version, 16 bits each
    uint32_t driverVersionLow = 0;  // sub-version and build
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

// swapEffect starts at 0, which SwapEffect does not name, so it must be set before use. Flags are
// one-byte bools where the platform record has four-byte ones, so copy field by field instead of
// casting.
struct PresentParameters
{
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = kFmtUnknown;
    uint32_t backBufferCount = 0;
    uint32_t multiSampleType = kMultiSampleNone;
    uint32_t multiSampleQuality = 0;
    uint32_t swapEffect = 0;
    void* deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    uint32_t autoDepthStencilFormat = kFmtUnknown;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = kPresentIntervalDefault;
};

struct SurfaceDesc
{
    uint32_t format = kFmtUnknown;
    uint32_t usage = 0;
    uint32_t pool = kPoolDefault;
    uint32_t multiSampleType = kMultiSampleNone;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Right and bottom are exclusive, so the width is right - left.
struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Pitch is the byte distance between rows and may exceed the pixel data: a 100-pixel row of
// kFmtA8R8G8B8 needs 400 bytes, yet the next may start later. In block-compressed formats it spans
// a row of blocks.
struct LockedRect
{
    int32_t pitch = 0;
    void* bits = nullptr;
};

// Texel row y of slice z starts at bits + z * slicePitch + y * rowPitch, counted in bytes.
struct LockedBox
{
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

// Eight bytes, in Direct3D 9's own field order. A declaration array ends with an element of stream
// 0xFF and type kDeclUnused.
struct VertexElement
{
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = 0;
    uint8_t method = 0;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
};

// Element types and usages of vertex declarations.
enum : uint8_t
{
    // Types and usages share this enum but not their meaning: kDeclFloat4 and kDeclUsageNormal are
    // both 3. Type sizes fix the offsets: a Float3 position at 0, a Float3 normal at 12 and a
    // Float2 coordinate at 24 make a 32-byte vertex.
    kDeclFloat2 = 1,
    kDeclFloat3 = 2,
    kDeclFloat4 = 3,
    kDeclColor = 4,
    kDeclUnused = 17,
    kDeclUsagePosition = 0,
    kDeclUsageNormal = 3,
    kDeclUsageTexCoord = 5,
    kDeclUsageTangent = 6,
    kDeclUsageColor = 10,
};
} // namespace D3D9
