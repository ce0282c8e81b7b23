#pragma once

// GPU programs of the Direct3D 11 device: the program text's letters decode into bytecode
// (ProgramTextD3D11.h) from which the device makes a vertex or pixel shader. Only the built-in
// matrices reach the shaders (the device uploads them before each draw); the parameters' values
// are gathered but not uploaded.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"

namespace D3D11
{
class VertexShader;
class PixelShader;
} // namespace D3D11

class GpuProgramD3D11Vertex : public GpuProgram
{
public:
    // A text that decodes to nothing the device accepts logs "D3D shader create error for shader
    // <text>" and leaves the program not supported.
    explicit GpuProgramD3D11Vertex(const std::string& text);
    ~GpuProgramD3D11Vertex() override;

    // Makes the bytecode the one input layouts are made against.
    void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) override;

    D3D11::VertexShader* GetShader() const { return m_Shader; }
    const std::vector<uint8_t>& GetBytecode() const { return m_Bytecode; }

private:
    D3D11::VertexShader* m_Shader = nullptr;
    // Kept for the input layouts, which are checked against the shader's input signature.
    std::vector<uint8_t> m_Bytecode;
};

class GpuProgramD3D11Fragment : public GpuProgram
{
public:
    explicit GpuProgramD3D11Fragment(const std::string& text);
    ~GpuProgramD3D11Fragment() override;

    void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) override {}

    D3D11::PixelShader* GetShader() const { return m_Shader; }

private:
    D3D11::PixelShader* m_Shader = nullptr;
};
