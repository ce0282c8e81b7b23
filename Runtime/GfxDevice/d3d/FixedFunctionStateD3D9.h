#pragma once

// The fixed-function vertex pipeline of the Direct3D 9 device: just before a draw it applies the
// device's fixed-function state (lights, material, ambient, normalisation, texture coordinate
// sources and matrices), either through Direct3D's own pipeline or through a generated vs_2_0
// shader for the state's key (ShaderGeneratorD3D9.h) whose constants it uploads.
//
// Main thread only.

#include <cstdint>

#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/ShaderGeneratorD3D9.h"

namespace D3D9
{
class Device;
class VertexShader;
} // namespace D3D9

// The 64-bit key of the device's fixed-function fields (FixedFunctionKeyD3D9.h), light-type bits
// not included.
uint64_t MakeFixedFunctionKey(const GfxDeviceD3D9::FixedFunctionKey& fields);

class FixedFunctionStateD3D9
{
public:
    // Forgets what was applied, so the next apply sends everything (device reset, a change of path).
    void Reset();
    // Direct3D's own pipeline; immediate-mode draws always come here.
    void ApplyD3D(GfxDeviceD3D9& device, D3D9::Device& d3d, bool vertexProgramBound, bool immediateMode);
    // The generated-shader path.
    void ApplyShader(GfxDeviceD3D9& device, D3D9::Device& d3d, bool vertexProgramBound);
    // Releases the generated shaders (device destruction).
    void Release();

    FixedFunctionShaderCache& GetShaderCache() { return m_Shaders; }
    uint64_t GetLastKey() const { return m_LastKey; }

private:
    void SetConstant(D3D9::Device& d3d, int reg, const float value[4], bool always);
    void SetTextureStages(D3D9::Device& d3d, int unitCount);

    FixedFunctionShaderCache m_Shaders;
    uint64_t m_LastKey = 0;
    int m_LastPath = -1;
    bool m_DefaultsApplied = false;
    int m_PreviousLightCount = 0;
    int m_PreviousUnitCount = -1;
    int m_PreviousColorMaterial = -1;
    float m_LastAmbient[4] = {-1, -1, -1, -1};
    D3D9::VertexShader* m_LastShader = nullptr;
    // The vertex-shader float constants last sent by this path; x = -infinity marks unknown.
    float m_Constants[256][4];
    bool m_ConstantsValid = false;
};
