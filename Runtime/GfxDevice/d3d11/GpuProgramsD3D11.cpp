/*
 * Turns program texts into Direct3D 11 shaders: each constructor decodes the text to bytecode and
 * creates the shader, and on failure logs the text and marks the program not supported. The vertex
 * program keeps its bytecode because input layouts are made against it; applying the program
 * publishes that bytecode through D3D11Context.h, and the destructor withdraws it.
 */
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"

#include "External/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/ProgramTextD3D11.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void ReportCreateError(const std::string& text)
{
    PrintToConsole("D3D shader create error for shader %s\n", text.c_str());
}

void ForgetProgram(GpuProgram* program)
{
    if (GfxDevice* device = GetGfxDevicePointer())
        device->ForgetGpuProgram(program);
}
} // namespace

GpuProgramD3D11Vertex::GpuProgramD3D11Vertex(const std::string& text)
{
    m_Type = kGpuProgramD3D11Vertex;
    D3D11::Device* device = GetD3D11Device();
    // The tests run in order, so nothing is created from undecoded text or without a device.
    if (!DecodeD3D11ProgramBytecode(text.data(), text.size(), m_Bytecode) || device == nullptr ||
        !D3D11::Succeeded(device->CreateVertexShader(m_Bytecode.data(), m_Bytecode.size(), &m_Shader)) ||
        m_Shader == nullptr)
    {
        ReportCreateError(text);
        m_Shader = nullptr;
        SetNotSupported();
    }
}

GpuProgramD3D11Vertex::~GpuProgramD3D11Vertex()
{
    // Must run while m_Bytecode is alive, since the layouts are found by its address.
    ForgetProgram(this);
    if (m_Shader != nullptr)
        m_Shader->Release();
    // The published pointer would dangle once the vector is freed.
    if (GetD3D11VertexBytecode() == m_Bytecode.data() && !m_Bytecode.empty())
        SetD3D11VertexBytecode(nullptr, 0);
}

void GpuProgramD3D11Vertex::ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values)
{
    SetD3D11VertexBytecode(m_Bytecode.empty() ? nullptr : m_Bytecode.data(), m_Bytecode.size());
}

GpuProgramD3D11Fragment::GpuProgramD3D11Fragment(const std::string& text)
{
    m_Type = kGpuProgramD3D11Pixel;
    D3D11::Device* device = GetD3D11Device();
    // Local, because the bytecode is not needed once the pixel shader exists.
    std::vector<uint8_t> bytecode;
    if (!DecodeD3D11ProgramBytecode(text.data(), text.size(), bytecode) || device == nullptr ||
        !D3D11::Succeeded(device->CreatePixelShader(bytecode.data(), bytecode.size(), &m_Shader)) ||
        m_Shader == nullptr)
    {
        ReportCreateError(text);
        m_Shader = nullptr;
        SetNotSupported();
    }
}

GpuProgramD3D11Fragment::~GpuProgramD3D11Fragment()
{
    ForgetProgram(this);
    if (m_Shader != nullptr)
        m_Shader->Release();
}
