#pragma once

// GPU programs of the Direct3D 9 device: vertex ("vs_…") and pixel ("ps_…") assembly texts,
// assembled by our shader assembler (External/Direct3D9/D3D9ShaderAssembler.h) and created on the
// device. Shader-model-3 programs keep their text and make one variant per fog mode on demand by
// patching it (ShaderPatchingD3D9.h); a variant that cannot be patched, assembled or created
// falls back to the unfogged program.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"

namespace D3D9
{
class VertexShader;
class PixelShader;
} // namespace D3D9

// The token stream of the text; false, with the error logged as "Shader error in '<name>': D3D
// shader assembly failed with: <error>\nShader Assembly: <text>", when it does not assemble.
bool AssembleD3D9Shader(const std::string& text, std::vector<uint32_t>& outCode, const std::string& shaderName = "");

// How many texts were assembled so far (tests and benchmarks count the work caches save).
size_t GetD3D9AssembleCount();

// The highest constant register the program reads: its parameters (a matrix takes four), the
// built-in matrices it binds and the "def c<n>" lines of its text; -1 when none.
int HighestUsedConstant(const GpuProgramParameters& params, const std::string& text);

class VertexProgramD3D9 : public GpuProgram
{
public:
    explicit VertexProgramD3D9(const std::string& text);
    ~VertexProgramD3D9() override;

    void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) override;
    // The shader for the fog mode (0 none, 1 linear, 2 exp, 3 exp2); null for a failed program.
    D3D9::VertexShader* GetVariantForFogMode(int fogMode);

private:
    std::string m_Text; // kept for "vs_3_0" programs only: the fog variants are made from it
    D3D9::VertexShader* m_Variants[4] = {};
    bool m_Tried[4] = {};
};

class PixelProgramD3D9 : public GpuProgram
{
public:
    explicit PixelProgramD3D9(const std::string& text);
    ~PixelProgramD3D9() override;

    void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) override;
    // The parameters decide the fog registers: the first constant after those the program reads.
    D3D9::PixelShader* GetVariantForFogMode(int fogMode, const GpuProgramParameters& params);
    // The constant register of the fog colour of a patched variant; -1 when not made.
    int GetFogRegister(int fogMode) const { return fogMode > 0 && fogMode < 4 ? m_FogRegisters[fogMode] : -1; }

private:
    std::string m_Text;
    D3D9::PixelShader* m_Variants[4] = {};
    bool m_Tried[4] = {};
    int m_FogRegisters[4] = {-1, -1, -1, -1};
};

// The program of a "vs_"/"ps_" text (others: null).
GpuProgram* CreateGpuProgramD3D9(const std::string& text);
