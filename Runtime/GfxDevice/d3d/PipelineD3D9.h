#pragma once

// Fills D3D9PipelineHooks with the Direct3D 9 texture combiners (CombinerD3D9), the fixed-function
// vertex pipeline (FixedFunctionStateD3D9) and the GPU programs (GpuProgramsD3D9). The shaders
// they make live as long as the device that made them.
//
// Main thread only.

class FixedFunctionStateD3D9;
class CombinerShaderCacheD3D9;

void InstallD3D9Pipeline();

// The current device's pipeline state (tests and benchmarks look at what it built).
FixedFunctionStateD3D9& GetD3D9FixedFunctionState();
CombinerShaderCacheD3D9& GetD3D9CombinerShaders();
