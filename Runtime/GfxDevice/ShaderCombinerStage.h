#pragma once

// One texture stage of a fixed-function pass, as the shader layer hands it to
// CreateTextureCombiners: which texture property feeds the stage, how the stage combines its
// arguments and the constant colour it may read. The pass owns the stages; a device keeps only a
// pointer to them for as long as the pass keeps its combiners.
//
// Combiner word (one for colour, one for alpha), in the encoding the shader parser produces:
//   bits 0-7   argument 1 (a source byte)
//   bits 8-15  operation byte
//   bits 16-23 argument 0 (a source byte)
//   bits 24-31 scale factor (1, 2 or 4)
// Source byte: bits 0-1 the source (0 previous stage, 1 texture, 2 constant, 3 primary colour),
// bit 2 use its alpha, bit 3 one minus it.
// Operation byte below 0x80: a two-argument operation (0 replace, 1 modulate, 2 add, 3 add
// signed, 4 subtract, 5 interpolate, 6 dot3 RGB, 7 dot3 RGBA). With bit 7 set: a three-argument
// operation, bits 5-6 its mode (0 lerp, 1 a0·a2 + a1, 2 a0·a2 + a1 − 0.5, 3 a0·a2 − a1), bits 0-1
// the source of a2, bit 3 one minus a2 (a2 always reads alpha).

#include <cstdint>

enum CombinerSource
{
    kCombinerSrcPrevious = 0,
    kCombinerSrcTexture = 1,
    kCombinerSrcConstant = 2,
    kCombinerSrcPrimary = 3,
    kCombinerSrcAlpha = 4,    // bit: the source's alpha
    kCombinerSrcOneMinus = 8, // bit: one minus the source
};

enum CombinerOperation
{
    kCombinerReplace = 0,
    kCombinerModulate = 1,
    kCombinerAdd = 2,
    kCombinerAddSigned = 3,
    kCombinerSubtract = 4,
    kCombinerInterpolate = 5,
    kCombinerDot3 = 6,
    kCombinerDot3RGBA = 7,
    kCombinerThreeArgument = 0x80, // bit of the operation byte
};

enum CombinerThreeArgumentMode
{
    kCombinerModeLerp = 0,
    kCombinerModeMultiplyAdd = 1,
    kCombinerModeMultiplySignedAdd = 2,
    kCombinerModeMultiplySubtract = 3,
};

// Builds a two-argument combiner word.
constexpr uint32_t MakeCombinerWord(int operation, int argument0, int argument1, int scale = 1)
{
    return static_cast<uint32_t>(argument1 & 0xFF) | static_cast<uint32_t>(operation & 0xFF) << 8 |
           static_cast<uint32_t>(argument0 & 0xFF) << 16 | static_cast<uint32_t>(scale & 0xFF) << 24;
}

// Builds a three-argument combiner word: mode over a0, a1 and the alpha of a2.
constexpr uint32_t MakeCombinerWord3(int mode, int argument0, int argument1, int argument2Source,
                                  bool oneMinusArgument2, int scale = 1)
{
    const int operation =
        kCombinerThreeArgument | (mode & 3) << 5 | (argument2Source & 3) | (oneMinusArgument2 ? 8 : 0);
    return MakeCombinerWord(operation, argument0, argument1, scale);
}

struct ShaderCombinerStage
{
    int32_t texturePropertyID = -1; // the texture environment that feeds the stage
    // The default stage: texture times the previous stage, for colour and alpha.
    uint32_t rgbCombiner = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrevious);
    uint32_t alphaCombiner = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrevious);
    // The constant colour: the literal value, or the vector property it names (-1: the literal).
    float constantColor[4] = {0, 0, 0, 0};
    int32_t constantColorPropertyID = -1;
    // What the texture of the stage is, as its texture environment declares it.
    int32_t textureDimension = 2; // TextureDimension
    // The stage's own texture matrix, a matrix property ("Matrix [_Name]"); -1: the texture
    // environment's placement is the unit's matrix.
    int32_t matrixPropertyID = -1;
};
