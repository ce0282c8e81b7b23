#pragma once

// Where the Direct3D 9 texture combiners, the fixed-function vertex pipeline and the GPU programs
// plug into the device. Until they are installed the device has none of them: combiners cannot be
// made (the pass falls back as on a device that cannot express them), the fixed-function step of
// a draw does nothing, and program holders bind no program (any bound shader is unset).
//
// Main thread only.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceD3D9;
class GpuProgramParameters;
class PropertySheet;
struct ShaderCombinerStage;

struct D3D9PipelineHooks
{
    // Builds the combiner object for the stages; an invalid handle when they cannot be expressed.
    TextureCombinersHandle (*createTextureCombiners)(GfxDeviceD3D9& device, int count,
                                                     const ShaderCombinerStage* stages, const PropertySheet* props,
                                                     bool hasVertexColorOrLighting,
                                                     bool usesSeparateSpecular) = nullptr;
    void (*deleteTextureCombiners)(GfxDeviceD3D9& device, TextureCombinersHandle combiners) = nullptr;
    // Sends the combiner stages (texture environments, stage states or the combiner pixel shader).
    void (*applyTextureCombiners)(GfxDeviceD3D9& device, TextureCombinersHandle combiners,
                                  const PropertySheet* props) = nullptr;
    // The fixed-function vertex set-up of a draw (lights, material, texture coordinate work),
    // through generated vertex shaders when `generatedShaders`.
    void (*setupFixedFunction)(GfxDeviceD3D9& device, bool generatedShaders, bool vertexShaderBound) = nullptr;
    // Binds the holders' programs and applies their values; answers which kinds are now bound
    // (bit 1 vertex, bit 2 pixel).
    int (*setShaders)(GfxDeviceD3D9& device, GpuProgramParameters* vertex, GpuProgramParameters* fragment,
                      const PropertySheet* props) = nullptr;
    // The device forgot its state (InvalidateState): whatever the pipeline sent must be sent again.
    void (*invalidateState)(GfxDeviceD3D9& device) = nullptr;
    // The device goes: release the shaders made for it.
    void (*releaseResources)(GfxDeviceD3D9& device) = nullptr;
};

D3D9PipelineHooks& GetD3D9PipelineHooks();
