#pragma once

// What the device layer uses of the shader layer, which is built above it: interning of shader
// property names, the values of a property sheet (the sheet falls back to the device's built-in
// values itself), the texture-stage record of a texture property, and making the texture
// environments of the built-in value block. The shader layer installs its members when it starts,
// before any device exists, and clears them when it shuts down. A member left null gives nothing:
// names intern to -1 and values read as zero.
//
// Main thread only.

class PropertySheet;
class TexEnv;
struct ShaderCombinerStage;
struct TextureStageData;

struct ShaderPropertyServices
{
    // FastPropertyName::Init: built-in names get the ID of their class and index.
    int (*internPropertyName)(const char* name) = nullptr;

    float (*getFloat)(const PropertySheet* sheet, int propertyID) = nullptr;
    void (*getVector)(const PropertySheet* sheet, int propertyID, float outVector[4]) = nullptr;
    void (*getMatrix)(const PropertySheet* sheet, int propertyID, float outMatrix[16]) = nullptr;
    // TexEnv::PrepareData of the sheet's texture environment of that property, for a texture
    // parameter of the given dimension.
    void (*prepareTextureStage)(const PropertySheet* sheet, int propertyID, int dimension,
                                TextureStageData& outData) = nullptr;
    // The record of a fixed-function texture stage: its texture property's environment, with the
    // stage's matrix property, when it names one, as the unit's texture matrix for this draw.
    // Devices fall back to prepareTextureStage when this is not installed.
    void (*prepareCombinerStage)(const PropertySheet* sheet, const ShaderCombinerStage& stage,
                                 TextureStageData& outData) = nullptr;

    // ApplyTexEnvData: binds a prepared texture stage to a unit through the current device
    // (texture, texture matrix and coordinate generation, tiling and offset, mip bias) and sets the
    // texel-size property; the fixed-function combiners of the OpenGL device bind their stages so.
    void (*applyTexEnvData)(int unit, const TextureStageData& data) = nullptr;

    // TexEnv::TexEnv and its destruction, for the device's built-in texture environments.
    TexEnv* (*createTexEnv)() = nullptr;
    void (*destroyTexEnv)(TexEnv* texEnv) = nullptr;
};

ShaderPropertyServices& GetShaderPropertyServices();
// Every member back to null (tests, and the end of shut-down).
void ResetShaderPropertyServices();
