/*
 * Translates packed 32-bit combiner words into glTexEnv calls, and answers beforehand whether the
 * available extensions can carry them. Small helpers pull the operation out of a word, and the
 * tables turn its bit fields into OpenGL enums, under one set of names for colour and another for
 * alpha. CanExpressTextureCombinersGL has to accept the stages first: ApplyCombinerWordGL does not
 * test for dot products, and it takes the NV form for a three-argument operation other than lerp
 * whenever the ATI extension is absent. The result lives in the state of the active texture unit.
 */
#include "Runtime/GfxDevice/opengl/TextureCombinersGL.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"

namespace
{
// The shift binds tighter than the mask, so this takes bits 8 to 15: 0x02110304 gives 0x03.
// Argument 0 sits in the byte above it and argument 1 in the byte below.
int OperationByte(uint32_t word)
{
    return static_cast<int>(word >> 8 & 0xFF);
}

bool IsThreeArgument(int operation)
{
    return (operation & kCombinerThreeArgument) != 0;
}

// Meaningful when IsThreeArgument holds. The two bits index kATIOperations directly, which ties
// the order of that table to the encoding.
int ThreeArgumentMode(int operation)
{
    return operation >> 5 & 3;
}

// Indexed by the low two bits of an argument byte, or of the operation byte for a third argument.
const GLenum kSources[4] = {GL_PREVIOUS_ARB, GL_TEXTURE, GL_CONSTANT_ARB, GL_PRIMARY_COLOR_ARB};
// Bit 0 of the index selects alpha over colour and bit 1 the complement. SetArgument builds its
// index that way, so the order matters.
const GLenum kOperands[4] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
// Indexed by the low three bits of a two-argument operation; with eight entries the masked value
// needs no range check.
const GLenum kTwoArgumentOperations[8] = {GL_REPLACE,         GL_MODULATE,          GL_ADD,
                                          GL_ADD_SIGNED_ARB,  GL_SUBTRACT_ARB,      GL_INTERPOLATE_ARB,
                                          GL_DOT3_RGB_ARB,    GL_DOT3_RGBA_ARB};
const GLenum kATIOperations[4] = {GL_INTERPOLATE_ARB, GL_MODULATE_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI,
                                  GL_MODULATE_SUBTRACT_ATI};

// Lets the same code write either half of a combiner. Slot 3 has NV names and is touched in the NV
// branch of ApplyCombinerWordGL alone.
struct EnvironmentNames
{
    GLenum combine;
    GLenum source[4];
    GLenum operand[4];
    GLenum scale;
};

const EnvironmentNames kRGBNames = {GL_COMBINE_RGB_ARB,
                                    {GL_SOURCE0_RGB_ARB, GL_SOURCE1_RGB_ARB, GL_SOURCE2_RGB_ARB, GL_SOURCE3_RGB_NV},
                                    {GL_OPERAND0_RGB_ARB, GL_OPERAND1_RGB_ARB, GL_OPERAND2_RGB_ARB,
                                     GL_OPERAND3_RGB_NV},
                                    GL_RGB_SCALE_ARB};
const EnvironmentNames kAlphaNames = {
    GL_COMBINE_ALPHA_ARB,
    {GL_SOURCE0_ALPHA_ARB, GL_SOURCE1_ALPHA_ARB, GL_SOURCE2_ALPHA_ARB, GL_SOURCE3_ALPHA_NV},
    {GL_OPERAND0_ALPHA_ARB, GL_OPERAND1_ALPHA_ARB, GL_OPERAND2_ALPHA_ARB, GL_OPERAND3_ALPHA_NV},
    GL_ALPHA_SCALE};

// One source byte into argument slot `slot`; alpha combiners read alpha whatever the byte says.
void SetArgument(GLEntryPoints& gl, const EnvironmentNames& names, int slot, int sourceByte, bool alpha)
{
    int operand = (sourceByte & kCombinerSrcAlpha ? 1 : 0) + (sourceByte & kCombinerSrcOneMinus ? 2 : 0);
    // A one-minus colour byte in an alpha combiner gives 2, then 2 | 1 = 3,
    // GL_ONE_MINUS_SRC_ALPHA. Without this OpenGL would reject the value, as alpha operands accept
    // just the two alpha forms.
    if (alpha)
        operand |= 1;
    gl.glTexEnvi(GL_TEXTURE_ENV, names.source[slot], static_cast<GLint>(kSources[sourceByte & 3]));
    gl.glTexEnvi(GL_TEXTURE_ENV, names.operand[slot], static_cast<GLint>(kOperands[operand]));
}

// The third argument of a three-argument operation always reads alpha.
void SetThirdArgument(GLEntryPoints& gl, const EnvironmentNames& names, int slot, int operation)
{
    // The operation byte doubles as a source byte here: the low two bits pick the source and bit 3
    // the complement, clear of the mode in bits 5 and 6.
    gl.glTexEnvi(GL_TEXTURE_ENV, names.source[slot], static_cast<GLint>(kSources[operation & 3]));
    gl.glTexEnvi(GL_TEXTURE_ENV, names.operand[slot],
                 static_cast<GLint>(operation & 8 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA));
}

bool CanExpressWord(uint32_t word, const GraphicsCaps& caps)
{
    const int operation = OperationByte(word);
    if (IsThreeArgument(operation))
    {
        const int mode = ThreeArgumentMode(operation);
        // Lerp maps to GL_INTERPOLATE_ARB, which belongs to the base combine extension, so it
        // needs neither vendor extension.
        if (mode == kCombinerModeLerp || caps.gl.hasTextureEnvCombine3ATI)
            return true;
        return caps.gl.hasTextureEnvCombine4NV && mode != kCombinerModeMultiplySubtract;
    }
    const int twoArgument = operation & 7;
    if (twoArgument == kCombinerDot3 || twoArgument == kCombinerDot3RGBA)
        return caps.gl.hasTextureEnvDot3;
    return true;
}
} // namespace

bool CanExpressTextureCombinersGL(int count, const ShaderCombinerStage* stages, const GraphicsCaps& caps)
{
    // Zero stages pass even with a null pointer, because the loop then reads nothing.
    if (count < 0 || count > caps.maxTexUnits || (count > 0 && stages == nullptr))
        return false;
    for (int i = 0; i < count; ++i)
    {
        const ShaderCombinerStage& stage = stages[i];
        // The alpha word goes through the same translation, so a subtraction there is as
        // inexpressible with the NV form as in the colour word.
        if (!CanExpressWord(stage.rgbCombiner, caps) || !CanExpressWord(stage.alphaCombiner, caps))
            return false;
        if (stage.textureDimension == kTexDim3D && !caps.has3DTextures)
            return false;
        if (stage.textureDimension == kTexDimCube && !caps.hasCubeMaps)
            return false;
    }
    return true;
}

// Does not ask whether the NV extension is present, so the answer counts for words that
// CanExpressTextureCombinersGL accepted. With both extensions available the ATI form wins.
bool UsesCombine4NV(uint32_t word, const GraphicsCaps& caps)
{
    const int operation = OperationByte(word);
    return IsThreeArgument(operation) && ThreeArgumentMode(operation) != kCombinerModeLerp &&
           !caps.gl.hasTextureEnvCombine3ATI;
}

bool IsCombinerDot3RGBA(uint32_t word)
{
    // Three-argument operations keep a source in their low bits, which could match the dot-product
    // code by chance; hence the test for them.
    const int operation = OperationByte(word);
    return !IsThreeArgument(operation) && (operation & 7) == kCombinerDot3RGBA;
}

void ApplyCombinerWordGL(GLEntryPoints& gl, const GraphicsCaps& caps, uint32_t word, bool alpha)
{
    const EnvironmentNames& names = alpha ? kAlphaNames : kRGBNames;
    const int operation = OperationByte(word);
    const int argument0 = static_cast<int>(word >> 16 & 0xFF);
    const int argument1 = static_cast<int>(word & 0xFF);

    if (!IsThreeArgument(operation))
    {
        gl.glTexEnvi(GL_TEXTURE_ENV, names.combine, static_cast<GLint>(kTwoArgumentOperations[operation & 7]));
        SetArgument(gl, names, 0, argument0, alpha);
        SetArgument(gl, names, 1, argument1, alpha);
    }
    else if (UsesCombine4NV(word, caps))
    {
        // a0·a2 + a1 as the NV sum of two products: a0·a2 + a1·(1 − 0).
        const int mode = ThreeArgumentMode(operation);
        // The NV mode computes slot 0 · slot 1 + slot 2 · slot 3, so argument 1 moves to slot 2
        // and the third argument to slot 1. With 0.5, 0.25 and a third argument of 0.5 the sum is
        // 0.5 · 0.5 + 0.25 · 1 = 0.5.
        SetArgument(gl, names, 0, argument0, alpha);
        SetArgument(gl, names, 2, argument1, alpha);
        gl.glTexEnvi(GL_TEXTURE_ENV, names.combine,
                     static_cast<GLint>(mode == kCombinerModeMultiplyAdd ? GL_ADD : GL_ADD_SIGNED_ARB));
        SetThirdArgument(gl, names, 1, operation);
        gl.glTexEnvi(GL_TEXTURE_ENV, names.source[3], GL_ZERO);
        gl.glTexEnvi(GL_TEXTURE_ENV, names.operand[3],
                     static_cast<GLint>(alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR));
    }
    else
    {
        // The ATI operations and lerp expect the third argument in slot 2; multiply-add is slot 0
        // · slot 2 + slot 1, so the first two arguments keep their places.
        SetArgument(gl, names, 0, argument0, alpha);
        SetArgument(gl, names, 1, argument1, alpha);
        gl.glTexEnvi(GL_TEXTURE_ENV, names.combine, static_cast<GLint>(kATIOperations[ThreeArgumentMode(operation)]));
        SetThirdArgument(gl, names, 2, operation);
    }

    // OpenGL takes only 1, 2 and 4; anything else would leave the previous scale in place.
    int scale = static_cast<int>(word >> 24);
    if (scale != 2 && scale != 4)
        scale = 1;
    gl.glTexEnvf(GL_TEXTURE_ENV, names.scale, static_cast<float>(scale));
}
