#pragma once

// The shader layer's part for rendering tests that draw one texture through fixed-function stages
// without materials: the stage whose property is `kSingleTexturePropertyID` samples the texture
// the test sets, untransformed, and applying a stage binds it to the unit with its transform,
// scale and offset, and bias. Install with InstallSingleTextureStage.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"

namespace rendertest
{
const int kSingleTexturePropertyID = 7;

// The texture the stage of kSingleTexturePropertyID samples; 0 samples nothing.
inline TextureID& SingleStageTexture()
{
    static TextureID s_Texture = 0;
    return s_Texture;
}

inline void PrepareSingleTextureStage(const PropertySheet*, int propertyID, int dimension, TextureStageData& out)
{
    out = TextureStageData();
    for (int i = 0; i < 16; ++i)
        out.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    out.scaleOffset[0] = out.scaleOffset[1] = 1;
    out.textureID = propertyID == kSingleTexturePropertyID ? SingleStageTexture() : 0;
    out.propertyID = propertyID;
    out.flags = static_cast<uint32_t>(dimension) | 1u << 8;
}

inline void ApplySingleTextureStage(int unit, const TextureStageData& data)
{
    GfxDevice& device = GetGfxDevice();
    const TextureDimension dimension = static_cast<TextureDimension>(data.flags & 15);
    device.SetTexture(unit, data.textureID, dimension);
    device.SetTextureTransform(unit, dimension, static_cast<TexGenMode>(data.flags >> 4 & 15),
                               (data.flags >> 8 & 1) != 0, data.matrix);
    device.SetTextureScaleOffsetValue(data.propertyID, data.scaleOffset);
    device.SetTextureBias(unit, data.mipBias);
}

inline void InstallSingleTextureStage()
{
    ShaderPropertyServices& services = GetShaderPropertyServices();
    services.prepareTextureStage = PrepareSingleTextureStage;
    services.applyTexEnvData = ApplySingleTextureStage;
}
} // namespace rendertest
