#pragma once

// Fixed-function texture combiners on Direct3D 9. A pass's stages (ShaderCombinerStage) become a
// small generated ps_1_1 pixel shader when the hardware has pixel shaders and there are at most
// four stages, else Direct3D's texture-stage states. Stages neither can express give no
// combiners, and the pass falls back.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct ShaderCombinerStage;
class PropertySheet;
namespace D3D9
{
class Device;
class PixelShader;
} // namespace D3D9

// Direct3D's texture-stage values the combiners use.
enum CombinerStageValueD3D9 : uint32_t
{
    kD3DTaDiffuse = 0,
    kD3DTaCurrent = 1,
    kD3DTaTexture = 2,
    kD3DTaTFactor = 3,
    kD3DTaComplement = 0x10,
    kD3DTaAlphaReplicate = 0x20,

    kD3DTopDisable = 1,
    kD3DTopSelectArg1 = 2,
    kD3DTopModulate = 4,
    kD3DTopModulate2x = 5,
    kD3DTopModulate4x = 6,
    kD3DTopAdd = 7,
    kD3DTopAddSigned = 8,
    kD3DTopAddSigned2x = 9,
    kD3DTopSubtract = 10,
    kD3DTopDotProduct3 = 24,
    kD3DTopMultiplyAdd = 25,
    kD3DTopLerp = 26,
};

// What the combiners need of the device caps.
struct CombinerCapsD3D9
{
    uint32_t textureOpCaps = 0;
    int maxSimultaneousTextures = 0;
    bool hasPixelShader11 = false;
};

// One operation of a stage in Direct3D's terms.
struct CombinerStageOpD3D9
{
    uint32_t operation = kD3DTopDisable;
    uint32_t argument1 = kD3DTaCurrent;
    uint32_t argument2 = kD3DTaCurrent;
    uint32_t argument0 = kD3DTaCurrent;
};

struct CombinerStageStateD3D9
{
    CombinerStageOpD3D9 color;
    CombinerStageOpD3D9 alpha;
};

// The combiners of one pass; owned by the pass and deleted through DeleteTextureCombiners.
struct TextureCombinersD3D
{
    enum
    {
        kMaxStages = 9
    };
    CombinerStageStateD3D9 stages[kMaxStages];
    int environmentCount = 0;
    int stagesUsed = 0;
    D3D9::PixelShader* pixelShader = nullptr; // held by the device's combiner shader cache
    const ShaderCombinerStage* environments = nullptr;
    int textureFactorStage = -1; // the stage whose constant colour is the texture factor
    int uniqueID = 0;
    bool usesConstantColor = false;
};

// A combiner word as Direct3D stage values with `primary` (kD3DTaDiffuse or kD3DTaTFactor) for
// the primary colour; false when the stage states cannot express it on these caps.
bool ConvertCombinerToStageStates(uint32_t word, bool alpha, uint32_t primary, const CombinerCapsD3D9& caps,
                                  CombinerStageOpD3D9& out);

// The ps_1_1 text of the stages; false when a stage has no pixel-shader form (more than four
// stages, an operation or operand the text cannot express).
bool BuildCombinerPixelShaderText(int count, const ShaderCombinerStage* stages, bool hasVertexColorOrLighting,
                                  bool usesSeparateSpecular, std::string& outText);

// The combiner pixel shaders by stage words; entries (null ones too) stay until released.
class CombinerShaderCacheD3D9
{
public:
    CombinerShaderCacheD3D9() = default;
    ~CombinerShaderCacheD3D9();
    CombinerShaderCacheD3D9(const CombinerShaderCacheD3D9&) = delete;
    CombinerShaderCacheD3D9& operator=(const CombinerShaderCacheD3D9&) = delete;

    // CreateCombinerPixelShader: null without ps_1_1, above four stages, or when the stages have
    // no pixel-shader form.
    D3D9::PixelShader* CreateCombinerPixelShader(int count, const ShaderCombinerStage* stages,
                                                 bool hasVertexColorOrLighting, bool usesSeparateSpecular,
                                                 const CombinerCapsD3D9& caps, D3D9::Device& device);
    // ReleaseCombinerShaders: device reset and destruction.
    void ReleaseCombinerShaders();
    size_t GetBuildCount() const { return m_BuildCount; }

private:
    struct Entry
    {
        int count = 0;
        bool primaryFromVertex = false;
        bool separateSpecular = false;
        uint32_t colorWords[4] = {};
        uint32_t alphaWords[4] = {};
        D3D9::PixelShader* shader = nullptr;
    };
    std::vector<Entry> m_Entries;
    size_t m_BuildCount = 0;
};

// CreateTextureCombinersD3D: null when the stages can be expressed neither way.
TextureCombinersD3D* CreateTextureCombinersD3D(int count, const ShaderCombinerStage* stages,
                                               bool hasVertexColorOrLighting, bool usesSeparateSpecular,
                                               const CombinerCapsD3D9& caps, CombinerShaderCacheD3D9& cache,
                                               D3D9::Device* device);
