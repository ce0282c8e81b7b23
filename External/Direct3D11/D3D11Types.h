/*
 * Supplies the constants and plain argument records that pass between a Direct3D 11 device and the
 * layer beneath it. A caller fills a description record, starting from its defaults, and hands it
 * to a creation call; other records, such as the adapter description and the mapped memory, carry
 * results back. The enums are unscoped with a fixed underlying type, so their values go into the
 * records' integer fields without a cast. Nothing here owns memory: pointers in the records belong
 * to whoever set them.
 */
#pragma once

// The numbers and plain records of our Direct3D 11 and DXGI layer (README.md). Where the device
// relies on a number (formats, usages, bind and access flags, blend factors, comparison
// functions, cull modes, topologies, feature levels, result codes) it is the API's own; the
// symbols are ours.

#include <cstdint>

namespace D3D11
{
// Signed on purpose: failure codes have the top bit set and so become negative, which is what
// Succeeded tests. 0x80004005 reads as -2147467259 and fails, while zero and positive codes
// succeed.
typedef int32_t Result;
const Result kOk = 0;
const Result kErrFail = static_cast<Result>(0x80004005u);
const Result kErrInvalidArg = static_cast<Result>(0x80070057u);
const Result kErrOutOfMemory = static_cast<Result>(0x8007000Eu);
const Result kErrUnsupported = static_cast<Result>(0x887A0004u);
inline bool Succeeded(Result result)
{
    return result >= 0;
}

// A higher level has a larger number, so levels can be compared with < and >=: 0x9300 < 0xA000 <
// 0xB000.
enum FeatureLevel : uint32_t
{
    kFeatureLevel9_1 = 0x9100,
    kFeatureLevel9_2 = 0x9200,
    kFeatureLevel9_3 = 0x9300,
    kFeatureLevel10_0 = 0xA000,
    kFeatureLevel10_1 = 0xA100,
    kFeatureLevel11_0 = 0xB000,
};

const uint32_t kDriverTypeHardware = 1;
const uint32_t kCreateDeviceSingleThreaded = 0x1;
const uint32_t kSdkVersion = 7;

enum Format : uint32_t
{
    kFormatUnknown = 0,
    kFormatR32G32B32A32Float = 2,
    kFormatR32G32B32Float = 6,
    kFormatR32G32Float = 16,
    kFormatR8G8B8A8Unorm = 28,
    kFormatD24UnormS8Uint = 45,
    kFormatR32Uint = 42,
    kFormatR16Uint = 57,
};

enum Usage : uint32_t
{
    kUsageDefault = 0,
    kUsageImmutable = 1,
    kUsageDynamic = 2,
    kUsageStaging = 3,
};

// One bit each, to be combined with |. A buffer for vertices and indices has 0x1 | 0x2 = 0x3.
enum BindFlag : uint32_t
{
    kBindVertexBuffer = 0x1,
    kBindIndexBuffer = 0x2,
    kBindConstantBuffer = 0x4,
    kBindRenderTarget = 0x20,
    kBindDepthStencil = 0x40,
};

enum CpuAccessFlag : uint32_t
{
    kCpuAccessWrite = 0x10000,
    kCpuAccessRead = 0x20000,
};

// These are separate values and not flags, although 3 looks like 1 | 2. Test them for equality: 5
// has the bit of kMapRead set but doesn't allow reading.
enum MapType : uint32_t
{
    kMapRead = 1,
    kMapWrite = 2,
    kMapReadWrite = 3,
    kMapWriteDiscard = 4,
    kMapWriteNoOverwrite = 5,
};

// Factors start at 1, so a zeroed field is no valid factor; the defaults in RenderTargetBlendDesc
// avoid that.
enum Blend : uint32_t
{
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
};
const uint32_t kBlendOpAdd = 1;

// The four bits together make 0xF, the default write mask of a render target.
enum ColorWriteEnable : uint8_t
{
    kColorWriteRed = 1,
    kColorWriteGreen = 2,
    kColorWriteBlue = 4,
    kColorWriteAlpha = 8,
};

// The value less one is a set of bits: 1 for less, 2 for equal, 4 for greater. LessEqual is 1 + 2
// + 1 = 4, and Always is 7 + 1 = 8.
enum Comparison : uint32_t
{
    kComparisonNever = 1,
    kComparisonLess = 2,
    kComparisonEqual = 3,
    kComparisonLessEqual = 4,
    kComparisonGreater = 5,
    kComparisonNotEqual = 6,
    kComparisonGreaterEqual = 7,
    kComparisonAlways = 8,
};

const uint32_t kDepthWriteMaskZero = 0;
const uint32_t kDepthWriteMaskAll = 1;
const uint32_t kStencilOpKeep = 1;

const uint32_t kFillSolid = 3;
enum CullMode : uint32_t
{
    kCullNone = 1,
    kCullFront = 2,
    kCullBack = 3,
};

enum PrimitiveTopology : uint32_t
{
    kTopologyTriangleList = 4,
    kTopologyTriangleStrip = 5,
};

enum ClearFlag : uint32_t
{
    kClearDepth = 1,
    kClearStencil = 2,
};

const uint32_t kInputPerVertexData = 0;

enum DepthStencilViewDimension : uint32_t
{
    kDsvDimensionTexture2D = 3,
    kDsvDimensionTexture2DMS = 4,
};

const uint32_t kDXGIUsageRenderTargetOutput = 0x20;
const uint32_t kDXGISwapEffectDiscard = 0;

// DXGI's adapter description; the description is UTF-16.
struct AdapterDesc
{
    // Zero-filled, so it reads as an empty string until an adapter fills it in.
    char16_t description[128] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    uint64_t dedicatedVideoMemory = 0;
    uint64_t dedicatedSystemMemory = 0;
    uint64_t sharedSystemMemory = 0;
};

// The defaults don't describe a usable chain: size, format, buffer usage and buffer count have to
// be set by the caller.
struct SwapChainDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    uint32_t format = kFormatUnknown;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    uint32_t bufferUsage = 0;
    uint32_t bufferCount = 0;
    void* outputWindow = nullptr;
    bool windowed = true;
    uint32_t swapEffect = kDXGISwapEffectDiscard;
    uint32_t flags = 0;
};

// Defaults to one mip, one slice and one sample. In Direct3D 11 a mip count of 0 asks for the full
// chain, so the 1 matters.
struct Texture2DDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    uint32_t format = kFormatUnknown;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    uint32_t usage = kUsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct BufferDesc
{
    uint32_t byteWidth = 0;
    uint32_t usage = kUsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t structureByteStride = 0;
};

struct MappedSubresource
{
    void* data = nullptr;
    // Step from row to row by this value and not by width times pixel size, since a driver may pad
    // rows.
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

// With these defaults the result is source x 1 + destination x 0, so even enabled blending just
// overwrites the target.
struct RenderTargetBlendDesc
{
    bool blendEnable = false;
    uint32_t srcBlend = kBlendOne;
    uint32_t destBlend = kBlendZero;
    uint32_t blendOp = kBlendOpAdd;
    uint32_t srcBlendAlpha = kBlendOne;
    uint32_t destBlendAlpha = kBlendZero;
    uint32_t blendOpAlpha = kBlendOpAdd;
    uint8_t renderTargetWriteMask = 0xF;
};

struct BlendDesc
{
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    // While independentBlendEnable is false, Direct3D 11 applies entry 0 to all targets and
    // ignores the other seven.
    RenderTargetBlendDesc renderTarget[8];
};

struct DepthStencilOpDesc
{
    uint32_t stencilFailOp = kStencilOpKeep;
    uint32_t stencilDepthFailOp = kStencilOpKeep;
    uint32_t stencilPassOp = kStencilOpKeep;
    uint32_t stencilFunc = kComparisonAlways;
};

struct DepthStencilDesc
{
    bool depthEnable = true;
    uint32_t depthWriteMask = kDepthWriteMaskAll;
    uint32_t depthFunc = kComparisonLess;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    DepthStencilOpDesc frontFace;
    DepthStencilOpDesc backFace;
};

struct RasterizerDesc
{
    uint32_t fillMode = kFillSolid;
    uint32_t cullMode = kCullBack;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0;
    float slopeScaledDepthBias = 0;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

struct InputElementDesc
{
    // The record keeps just the pointer, so the string must live until the layout has been
    // created.
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t format = kFormatUnknown;
    uint32_t inputSlot = 0;
    // Must be set for each later element of a slot: after a position of three floats at 0, the
    // next starts at 12.
    uint32_t alignedByteOffset = 0;
    uint32_t inputSlotClass = kInputPerVertexData;
    uint32_t instanceDataStepRate = 0;
};

// Left at its defaults this covers no area and maps depth to 0, so the caller sets maxDepth as
// well as the size.
struct Viewport
{
    float topLeftX = 0;
    float topLeftY = 0;
    float width = 0;
    float height = 0;
    float minDepth = 0;
    float maxDepth = 0;
};

struct DepthStencilViewDesc
{
    uint32_t format = kFormatUnknown;
    uint32_t viewDimension = kDsvDimensionTexture2D;
    uint32_t mipSlice = 0;
};
} // namespace D3D11
