#pragma once

// One fixed-function texture stage of a pass ("SetTexture [_MainTex] { … }"): which texture
// property it samples, how it combines colour and alpha, and the constant colour it may read.
// The combiner words use the encoding of ShaderCombinerStage.h.

#include <cstdint>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderVectorValue.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"

class PropertySheet;

struct TextureStage
{
    enum : uint32_t
    {
        kDefaultColorCombiner = 0x01010000u, // the texture
        kDefaultAlphaCombiner = 0x01050004u, // the texture's alpha
    };

    FastPropertyName texture;
    FastPropertyName matrix; // -1: none
    uint32_t colorCombiner = kDefaultColorCombiner;
    uint32_t alphaCombiner = kDefaultAlphaCombiner;
    ShaderVectorValue constantColor;
    bool hasConstantColor = false;

    // The record the device builds its combiners from. A constant colour that refers to a whole
    // vector property stays a reference (the device reads it per apply); one built of components
    // is evaluated here. The dimension is the one the texture property declares in `properties`.
    ShaderCombinerStage MakeCombinerStage(const PropertySheet* properties) const;
};
