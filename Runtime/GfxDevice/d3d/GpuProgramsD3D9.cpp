/*
 * Turns assembly texts into Direct3D 9 shaders and feeds them their constants and textures. The
 * constructors assemble and create the unfogged shader in slot 0 of the variants; the variant
 * getters fill slots 1 to 3, one per fog mode, on first request. ApplyGpuProgram walks an untagged
 * values buffer that holds the vectors first, then the matrices, then the textures, in the order
 * of the parameter lists. A pixel program learns its fog register only when GetVariantForFogMode
 * makes the variant, so that call must come before ApplyGpuProgram for the fog constants to be
 * sent.
 */
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "External/Direct3D9/D3D9ShaderAssembler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/ShaderPatchingD3D9.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
size_t s_AssembleCount = 0;

// The format must take the mode as an int and then the text. The 128 spare bytes cover the fixed
// words, the digits and the terminator; snprintf cuts a longer result instead of overrunning the
// buffer.
std::string FormatMode(const char* format, int mode, const std::string& text)
{
    std::vector<char> line(text.size() + 128);
    std::snprintf(line.data(), line.size(), format, mode, text.c_str());
    return line.data();
}

// Vectors and matrices of the values buffer to the shader constants; the buffer's textures follow.
template <class SetConstants>
const uint8_t* ApplyConstants(const GpuProgramParameters& params, const uint8_t* values, SetConstants set)
{
    // Only its position links a value to its parameter, so this walk must keep the order and the
    // sizes the buffer was written with.
    for (const GpuProgramParameters::VectorParam& param : params.GetVectorParams())
    {
        set(param.location, reinterpret_cast<const float*>(values), 1);
        values += GpuProgramParameters::kVectorValueSize;
    }
    for (const GpuProgramParameters::MatrixParam& param : params.GetMatrixParams())
    {
        // Column-major in the buffer; the shader reads one row per register.
        const float* m = reinterpret_cast<const float*>(values);
        // Transposes the matrix: m[12], m[13] and m[14], the start of the fourth column, go to
        // rows[3], rows[7] and rows[11], the w components of the first three registers.
        float rows[16];
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                rows[row * 4 + column] = m[column * 4 + row];
        set(param.location, rows, 4);
        values += GpuProgramParameters::kMatrixValueSize;
    }
    // Points at the first texture entry, where both ApplyGpuProgram methods continue.
    return values;
}
} // namespace

bool AssembleD3D9Shader(const std::string& text, std::vector<uint32_t>& outCode, const std::string& shaderName)
{
    // Counted before the outcome is known, so texts that fail to assemble count too.
    ++s_AssembleCount;
    std::string errors;
    const D3D9::Result result =
        D3D9::D3DXAssembleShader(text.data(), text.size(), D3D9::kAssembleSkipValidation, outCode, errors);
    if (result >= 0)
        return true;
    // A caller never sees a partial token stream after a failure.
    outCode.clear();
    ErrorString("Shader error in '" + shaderName + "': D3D shader assembly failed with: " + errors +
                "\nShader Assembly: " + text);
    return false;
}

size_t GetD3D9AssembleCount()
{
    return s_AssembleCount;
}

// Takes the maximum over all sources. A vector at 4, a matrix at 8 (registers 8 to 11) and a "def
// c20" line give 20; without that line the result is 11.
int HighestUsedConstant(const GpuProgramParameters& params, const std::string& text)
{
    int highest = -1;
    for (const GpuProgramParameters::VectorParam& param : params.GetVectorParams())
        highest = std::max(highest, param.location);
    for (const GpuProgramParameters::MatrixParam& param : params.GetMatrixParams())
        highest = std::max(highest, param.location + 3);
    const BuiltinMatrixParamBinding* builtins = params.GetBuiltinMatrixParams();
    // A negative location marks a built-in matrix the program does not bind.
    for (int i = 0; i < kBuiltinGpuMatrixParamCount; ++i)
        if (builtins[i].location >= 0)
            highest = std::max(highest, builtins[i].location + 3);
    for (size_t at = text.find("def c"); at != std::string::npos; at = text.find("def c", at + 5))
    {
        int number = 0;
        size_t p = at + 5;
        // The limit stops the loop once the number has six digits, so it stays at or below 999999
        // and the int cannot overflow.
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && number < 100000)
            number = number * 10 + (text[p++] - '0');
        // Without a digit after the "c" there is no register number, and the match must not count
        // as register 0.
        if (p > at + 5)
            highest = std::max(highest, number);
    }
    return highest;
}

// ---- Vertex programs ----

// Assembles the text and creates its variant without fog; false when either step fails (the
// program is then not supported).
template<class Shader, class Create>
static bool CreateUnfoggedVariant(const std::string& text, Shader*& variant, Create create)
{
    std::vector<uint32_t> code;
    if (!AssembleD3D9Shader(text, code))
        return false;
    // A success code with a null shader counts as a failure as well. The slot is set to null so
    // that the destructor has nothing to release there.
    if (create(code.data(), &variant) < 0 || variant == nullptr)
    {
        variant = nullptr;
        PrintToConsole("D3D shader create error for shader %s\n", text.c_str());
        return false;
    }
    return true;
}

VertexProgramD3D9::VertexProgramD3D9(const std::string& text)
{
    m_Type = kGpuProgramD3D9Vertex;
    D3D9::Device* device = GetD3D9Device();
    const bool model3 = BeginsWith(text, "vs_3_0");
    // A shader-model-3 text on a card below it is simply not supported, without a message.
    if (device == nullptr || !gGraphicsCaps.hasVertexPrograms || (model3 && gGraphicsCaps.shaderCaps < 30))
    {
        SetNotSupported();
        return;
    }
    if (!CreateUnfoggedVariant(text, m_Variants[0], [device](const uint32_t* code, D3D9::VertexShader** created) {
            return device->CreateVertexShader(code, created);
        }))
    {
        SetNotSupported();
        return;
    }
    m_Tried[0] = true;
    // For lower shader models m_Text stays empty, which makes GetVariantForFogMode return slot 0
    // for every mode.
    if (model3)
        m_Text = text;
}

// The program owns one reference per variant. GetVariantForFogMode hands the pointers out without
// adding one, so they are valid only while the program lives.
VertexProgramD3D9::~VertexProgramD3D9()
{
    for (D3D9::VertexShader* variant : m_Variants)
        if (variant != nullptr)
            variant->Release();
}

D3D9::VertexShader* VertexProgramD3D9::GetVariantForFogMode(int fogMode)
{
    if (fogMode <= 0 || fogMode > 3 || m_Text.empty())
        return m_Variants[0];
    if (!m_Tried[fogMode])
    {
        // Set before the work starts, so a mode that fails is not patched and logged again on each
        // request.
        m_Tried[fogMode] = true;
        std::string patched = m_Text;
        std::vector<uint32_t> code;
        D3D9::Device* device = GetD3D9Device();
        // Patches the copy and leaves m_Text intact for the other modes. When the assembly fails
        // nothing is logged here, since AssembleD3D9Shader has already reported it.
        if (!PatchVertexProgramForFog(patched))
            ErrorString(FormatMode("D3D vertex shader fog patch failed for fog mode %d shader %s", fogMode, m_Text));
        else if (device != nullptr && AssembleD3D9Shader(patched, code) &&
                 (device->CreateVertexShader(code.data(), &m_Variants[fogMode]) < 0 || m_Variants[fogMode] == nullptr))
        {
            m_Variants[fogMode] = nullptr;
            PrintToConsole("%s", FormatMode("D3D vertex shader create error for patched fog mode %d shader %s\n",
                                            fogMode, patched).c_str());
        }
    }
    // A variant that could not be made draws unfogged rather than not at all.
    return m_Variants[fogMode] != nullptr ? m_Variants[fogMode] : m_Variants[0];
}

void VertexProgramD3D9::ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values)
{
    D3D9::Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    values = ApplyConstants(params, values, [device](int reg, const float* data, uint32_t count)
                            { device->SetVertexShaderConstantF(static_cast<uint32_t>(reg), data, count); });
    if (!gGraphicsCaps.hasVertexTextures)
        return;
    GfxDevice* gfx = GetGfxDevicePointer();
    for (const GpuProgramParameters::TextureParam& param : params.GetTextureParams())
    {
        const TextureStageData& data = *reinterpret_cast<const TextureStageData*>(values);
        // Vertex samplers follow the 16 pixel samplers in the device's unit numbering, so location
        // 0 becomes unit 16. The low four bits of the flags hold the texture dimension.
        if (gfx != nullptr)
            gfx->SetTexture(param.location + 16, data.textureID, static_cast<TextureDimension>(data.flags & 15));
        values += GpuProgramParameters::kTextureValueSize;
    }
}

// ---- Pixel programs ----

PixelProgramD3D9::PixelProgramD3D9(const std::string& text)
{
    m_Type = kGpuProgramD3D9Pixel;
    D3D9::Device* device = GetD3D9Device();
    const bool model3 = BeginsWith(text, "ps_3_0");
    if (device == nullptr || !gGraphicsCaps.hasFragmentPrograms || (model3 && gGraphicsCaps.shaderCaps < 30))
    {
        SetNotSupported();
        return;
    }
    if (!CreateUnfoggedVariant(text, m_Variants[0], [device](const uint32_t* code, D3D9::PixelShader** created) {
            return device->CreatePixelShader(code, created);
        }))
    {
        SetNotSupported();
        return;
    }
    m_Tried[0] = true;
    // The kept text also tells ApplyGpuProgram that this program can have fog constants.
    if (model3)
        m_Text = text;
}

PixelProgramD3D9::~PixelProgramD3D9()
{
    for (D3D9::PixelShader* variant : m_Variants)
        if (variant != nullptr)
            variant->Release();
}

D3D9::PixelShader* PixelProgramD3D9::GetVariantForFogMode(int fogMode, const GpuProgramParameters& params)
{
    if (fogMode <= 0 || fogMode > 3 || m_Text.empty())
        return m_Variants[0];
    if (!m_Tried[fogMode])
    {
        m_Tried[fogMode] = true;
        // The fog colour takes the first free register and the fog parameters the next: with 11 as
        // the highest used they get 12 and 13, with none used 0 and 1. The choice is made once per
        // mode, so later calls must bring parameters that occupy the same registers.
        const int colorRegister = HighestUsedConstant(params, m_Text) + 1;
        std::string patched = m_Text;
        std::vector<uint32_t> code;
        D3D9::Device* device = GetD3D9Device();
        if (!PatchPixelProgramForFog(patched, fogMode, colorRegister, colorRegister + 1))
            ErrorString(FormatMode("D3D pixel shader fog patch failed for fog mode %d shader %s", fogMode, m_Text));
        else if (device != nullptr && AssembleD3D9Shader(patched, code))
        {
            if (device->CreatePixelShader(code.data(), &m_Variants[fogMode]) < 0 || m_Variants[fogMode] == nullptr)
            {
                m_Variants[fogMode] = nullptr;
                PrintToConsole("%s", FormatMode("D3D pixel shader create error for patched fog mode %d shader %s\n",
                                                fogMode, patched).c_str());
            }
            else
            {
                // Recorded only once the shader exists. While it is -1, ApplyGpuProgram sends no
                // fog constants, as the unfogged fallback does not reserve registers for them.
                m_FogRegisters[fogMode] = colorRegister;
            }
        }
    }
    return m_Variants[fogMode] != nullptr ? m_Variants[fogMode] : m_Variants[0];
}

void PixelProgramD3D9::ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values)
{
    D3D9::Device* device = GetD3D9Device();
    if (device == nullptr)
        return;
    values = ApplyConstants(params, values, [device](int reg, const float* data, uint32_t count)
                            { device->SetPixelShaderConstantF(static_cast<uint32_t>(reg), data, count); });
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    for (const GpuProgramParameters::TextureParam& param : params.GetTextureParams())
    {
        // The pointer below moves on even without the callback, to stay in step with the parameter
        // list.
        if (services.applyTexEnvData != nullptr)
            services.applyTexEnvData(param.location, *reinterpret_cast<const TextureStageData*>(values));
        values += GpuProgramParameters::kTextureValueSize;
    }

    GfxDevice* gfx = GetGfxDevicePointer();
    if (m_Text.empty() || gfx == nullptr)
        return;
    const GfxFogParams& fog = gfx->GetFogParams();
    // Skips fog that is off and modes whose patched variant was not made.
    if (fog.mode < 1 || fog.mode > 3 || m_FogRegisters[fog.mode] < 0)
        return;
    const float range = fog.end - fog.start;
    // A range near zero would make the divisions below blow up, so both linear terms become 0
    // instead.
    const bool linear = fog.mode == 1 && std::fabs(range) > 0.0001f;
    // The last two values are the slope and offset of linear fog. With start 10 and end 60 they
    // are -0.02 and 1.2, so distance * slope + offset is 1 at 10, 0.5 at 35 and 0 at 60.
    const float parameters[4] = {fog.density * 1.2011224f, fog.density * 1.4426950f, linear ? -1.0f / range : 0.0f,
                                 linear ? fog.end / range : 0.0f};
    // Colour first, parameters in the next register: the same order in which GetVariantForFogMode
    // passed the two registers to the patcher.
    const uint32_t reg = static_cast<uint32_t>(m_FogRegisters[fog.mode]);
    device->SetPixelShaderConstantF(reg, fog.color, 1);
    device->SetPixelShaderConstantF(reg + 1, parameters, 1);
}

// Null means only that the prefix is unknown. A program whose shader could not be made is still
// returned, marked as not supported, and the caller owns the object.
GpuProgram* CreateGpuProgramD3D9(const std::string& text)
{
    if (BeginsWith(text, "vs_"))
        return new VertexProgramD3D9(text);
    if (BeginsWith(text, "ps_"))
        return new PixelProgramD3D9(text);
    return nullptr;
}
