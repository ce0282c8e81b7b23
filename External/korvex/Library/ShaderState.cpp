/*
 * Holds the default render state of a pass, decides whether the device can draw it, and sends it
 * to the device. The constructor creates the blend, depth and raster objects up front, so that
 * applying a pass only binds them. IsSupported reads the blend factors back from the description
 * kept in the blend object. Apply resolves everything that can change between draws: property
 * values, the program variants and the global fog mode, which all states share.
 */
#include "External/korvex/Library/ShaderState.h"

#include "External/korvex/Library/GpuProgramVariants.h"
#include "External/korvex/Library/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Fog is off until the render settings of a scene say otherwise.
int s_GlobalFogMode = kFogDisabled;

// Blend factors beyond the device's own enumeration: the constant colour and alpha.
const int kBlendConstantColor = 11;
const int kBlendOneMinusConstantAlpha = 14;

// The range is inclusive and also covers 12 and 13, which have no names here: 13 gives true, 10
// gives false.
bool IsConstantFactor(int factor)
{
    return factor >= kBlendConstantColor && factor <= kBlendOneMinusConstantAlpha;
}

void ToArray(const Vector4f& value, float out[4])
{
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
    out[3] = value.w;
}

// Gives null both for an empty slot and when no variant is selected, so the caller can't tell the
// two apart.
GpuProgramParameters* SelectParameters(GpuProgramVariants* variants)
{
    if (variants == nullptr)
        return nullptr;
    SubProgram* selected = variants->SelectVariant();
    return selected != nullptr ? &selected->GetParameters() : nullptr;
}
} // namespace

int GetGlobalFogMode()
{
    return s_GlobalFogMode;
}

// Passes whose fogMode is -1 pick this up at their next Apply. The mode must be a real one,
// because -1 is resolved only once.
void SetGlobalFogMode(int mode)
{
    s_GlobalFogMode = mode;
}

ShaderState::ShaderState()
    : color(0, 0, 0, 1), diffuse(0, 0, 0, 1), ambient(0, 0, 0, 1), specular(0, 0, 0, 1), emission(0, 0, 0, 1)
{
    fogStart.property.Init("quarn_FogStart");
    fogEnd.property.Init("quarn_FogEnd");
    fogDensity.property.Init("quarn_FogDensity");
    fogColor.property.Init("quarn_FogColor");
    // Without a device the three pointers stay null, and IsSupported then has no blend factors to
    // check.
    if (GfxDevice* device = GetGfxDevicePointer())
    {
        // One and Zero make the source replace the target: source * 1 + target * 0.
        GfxBlendState blend;
        blend.srcBlend = kBlendOne;
        blend.dstBlend = kBlendZero;
        blend.srcBlendAlpha = kBlendOne;
        blend.dstBlendAlpha = kBlendZero;
        blend.renderTargetWriteMask = kColorWriteAll;
        blend.alphaTest = kFuncDisabled;
        blendState = device->CreateBlendState(blend);
        GfxDepthState depth;
        depth.depthWrite = 1;
        // Less-or-equal lets a later pass over the same geometry draw at the depth an earlier one
        // wrote.
        depth.depthFunc = kFuncLEqual;
        depthState = device->CreateDepthState(depth);
        GfxRasterState raster;
        raster.cullMode = kCullBack;
        rasterState = device->CreateRasterState(raster);
    }
}

bool ShaderState::IsSupported() const
{
    if (programFailed)
        return false;
    if (blendState == nullptr)
        return true;
    const GfxBlendState& blend = blendState->sourceState;
    const GraphicsCaps& caps = gGraphicsCaps;
    const int factors[4] = {blend.srcBlend, blend.dstBlend, blend.srcBlendAlpha, blend.dstBlendAlpha};
    for (int factor : factors)
        if (IsConstantFactor(factor) && !caps.hasBlendColor)
            return false;
    // A source factor reading the source colour, or a destination factor reading the
    // destination colour, is the "blend square" capability.
    const bool needsSquare = blend.srcBlend == kBlendSrcColor || blend.srcBlend == kBlendOneMinusSrcColor ||
                             blend.dstBlend == kBlendDstColor || blend.dstBlend == kBlendOneMinusDstColor ||
                             blend.srcBlendAlpha == kBlendSrcColor || blend.srcBlendAlpha == kBlendOneMinusSrcColor ||
                             blend.dstBlendAlpha == kBlendDstColor || blend.dstBlendAlpha == kBlendOneMinusDstColor;
    // A destination factor of kBlendSrcColor doesn't count, since it multiplies the two colours
    // instead of squaring one.
    if (needsSquare && !caps.hasBlendSquare)
        return false;
    // One differing factor is enough: colour One, Zero with alpha One, One needs the capability.
    const bool separateAlpha = blend.srcBlendAlpha != blend.srcBlend || blend.dstBlendAlpha != blend.dstBlend;
    if (separateAlpha && !caps.hasSeparateAlphaBlend)
        return false;
    return true;
}

void ShaderState::Apply(const PropertySheet* properties) const
{
    GfxDevice& device = GetGfxDevice();

    // Resolved at each Apply, so a changed global mode reaches existing passes without rebuilding
    // them.
    const int mode = fogMode == -1 ? s_GlobalFogMode : fogMode;
    if (mode == kFogDisabled)
    {
        device.DisableFog();
    }
    else
    {
        GfxFogParams fog;
        fog.mode = mode;
        ToArray(fogColor.Evaluate(properties), fog.color);
        fog.start = fogStart.Evaluate(properties);
        fog.end = fogEnd.Evaluate(properties);
        fog.density = fogDensity.Evaluate(properties);
        device.EnableFog(fog);
    }

    device.SetShaders(SelectParameters(programs[kProgramSlotVertex]), SelectParameters(programs[kProgramSlotFragment]),
                      properties);

    device.SetFFLighting(lighting, separateSpecular, static_cast<ColorMaterialMode>(colorMaterial));

    // A vertex program gets the material even with lighting off; a fragment program alone doesn't.
    if (lighting || programs[kProgramSlotVertex] != nullptr)
    {
        float ambientValue[4], diffuseValue[4], specularValue[4], emissionValue[4];
        ToArray(ambient.Evaluate(properties), ambientValue);
        ToArray(diffuse.Evaluate(properties), diffuseValue);
        ToArray(specular.Evaluate(properties), specularValue);
        ToArray(emission.Evaluate(properties), emissionValue);
        device.SetMaterial(ambientValue, diffuseValue, specularValue, emissionValue, shininess.Evaluate(properties));
    }

    float colorValue[4];
    ToArray(color.Evaluate(properties), colorValue);
    device.SetColor(colorValue);

    // The alpha reference travels beside the blend object, not inside it, so it can follow a
    // property while the object stays unchanged.
    device.SetBlendState(blendState, alphaRef.Evaluate(properties));
    device.SetDepthState(depthState);
    device.SetRasterState(rasterState);
}
