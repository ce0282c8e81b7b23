#pragma once

// The render state one pass sets on the device: blend, depth and raster state objects (made once
// when the pass is built), fixed-function lighting, material and colour, fog, and the two GPU
// program slots. Values that refer to shader properties are evaluated against the material's
// sheet each time the state is applied.
//
// Main thread only.

#include "External/korvex/Library/ShaderFloatValue.h"
#include "External/korvex/Library/ShaderVectorValue.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GpuProgramVariants;
class PropertySheet;

enum ShaderProgramSlot
{
    kProgramSlotUnused = 0, // never filled
    kProgramSlotVertex = 1,
    kProgramSlotFragment = 2,
    kProgramSlotCount = 3,
};

struct ShaderState
{
    // The defaults a pass starts with; the state objects come from the current device (null
    // without one: the builder makes them).
    ShaderState();

    const DeviceBlendState* blendState = nullptr;
    const DeviceDepthState* depthState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    ShaderFloatValue alphaRef;
    ShaderFloatValue shininess;
    bool lighting = false;
    bool alphaToMask = false;
    ShaderVectorValue color;
    ShaderVectorValue diffuse;
    ShaderVectorValue ambient;
    ShaderVectorValue specular;
    ShaderVectorValue emission;
    bool separateSpecular = false;
    ShaderFloatValue fogStart;
    ShaderFloatValue fogEnd;
    ShaderFloatValue fogDensity;
    ShaderVectorValue fogColor;
    int fogMode = -1;       // -1: the global fog mode; else FogMode
    int colorMaterial = 0;  // ColorMaterialMode
    // Slot 1 vertex, slot 2 fragment; each held with one reference by the pass.
    GpuProgramVariants* programs[kProgramSlotCount] = {nullptr, nullptr, nullptr};
    bool programFailed = false;

    bool HasProgram(int slot) const { return programs[slot] != nullptr; }

    // False when a program slot failed, or when the blend factors need caps the device lacks.
    bool IsSupported() const;
    // Fog, programs, lighting, material (only when lit or with a vertex program), colour, blend,
    // depth and raster, in that order.
    void Apply(const PropertySheet* properties) const;
};

// The fog mode of passes that do not set their own; the render settings set it per scene.
int GetGlobalFogMode();
void SetGlobalFogMode(int mode);
