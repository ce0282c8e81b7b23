/*
 * Supplies the functions that the Direct3D 9 device calls through its pipeline hooks to build and
 * apply texture combiners, set up fixed-function state and bind GPU programs. CreateCombiners
 * turns shader stages into an object that ApplyCombiners later sends to the device, either as a
 * pixel shader with constants or as texture stage states. ApplyCombiners and SetShaders share the
 * pixel shader slot and coordinate through the combiner shader recorded in the device. The
 * fixed-function state and the combiner shader cache are file-level objects that outlast single
 * calls and are released together by ReleaseResources.
 */
#include "Runtime/GfxDevice/d3d/PipelineD3D9.h"

#include <algorithm>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/d3d/CombinerD3D9.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9PipelineHooks.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionStateD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"

namespace
{
// One device at a time: the state of the device that is alive.
FixedFunctionStateD3D9 s_FixedFunction;
CombinerShaderCacheD3D9 s_CombinerShaders;

// Built from the global caps on each call, so combiners are created against whatever the caps hold
// at that moment.
CombinerCapsD3D9 GetCombinerCaps()
{
    CombinerCapsD3D9 caps;
    caps.textureOpCaps = gGraphicsCaps.d3d.caps.textureOpCaps;
    caps.maxSimultaneousTextures = static_cast<int>(gGraphicsCaps.d3d.caps.maxSimultaneousTextures);
    caps.hasPixelShader11 = gGraphicsCaps.d3d.hasPixelShaders;
    return caps;
}

void ConstantColor(const ShaderCombinerStage& stage, const PropertySheet* props, float out[4])
{
    // The stage's own color goes in first, so out is filled even when the stage names no property
    // (ID -1) or no getVector service is installed.
    for (int i = 0; i < 4; ++i)
        out[i] = stage.constantColor[i];
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    if (stage.constantColorPropertyID != -1 && services.getVector != nullptr)
        services.getVector(props, stage.constantColorPropertyID, out);
}

uint32_t ConstantColorToArgb(const float c[4])
{
    // Clamps to 0..1 and rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128. The RGBA color
    // (1, 0.5, 0, 1) therefore packs to 0xFFFF8000, with alpha in the top byte.
    auto byte = [](float v) { return static_cast<uint32_t>((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0f + 0.5f); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

TextureCombinersHandle CreateCombiners(GfxDeviceD3D9&, int count, const ShaderCombinerStage* stages,
                                       const PropertySheet*, bool hasVertexColorOrLighting, bool usesSeparateSpecular)
{
    return TextureCombinersHandle(CreateTextureCombinersD3D(count, stages, hasVertexColorOrLighting,
                                                            usesSeparateSpecular, GetCombinerCaps(), s_CombinerShaders,
                                                            GetD3D9Device()));
}

void DeleteCombiners(GfxDeviceD3D9&, TextureCombinersHandle combiners)
{
    // The handle carries an untyped object, so the cast back to the concrete type is what makes
    // the right destructor run. An empty handle is harmless, as deleting null does nothing.
    delete static_cast<TextureCombinersD3D*>(combiners.object);
}

// Works in three steps: textures for the used units, switching off the units above them, then the
// color math as a pixel shader or as stage states. With an empty handle or no device it returns
// before touching anything, and the earlier state stays bound.
void ApplyCombiners(GfxDeviceD3D9& device, TextureCombinersHandle handle, const PropertySheet* props)
{
    const TextureCombinersD3D* combiners = static_cast<const TextureCombinersD3D*>(handle.object);
    D3D9::Device* d3d = GetD3D9Device();
    if (combiners == nullptr || d3d == nullptr)
        return;
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    for (int unit = 0; unit < combiners->environmentCount; ++unit)
    {
        const ShaderCombinerStage& stage = combiners->environments[unit];
        if (services.applyTexEnvData == nullptr)
            break;
        // Zeroed for each unit so that nothing prepared for the previous unit carries over.
        // prepareCombinerStage is preferred, as it sees the whole stage; prepareTextureStage gets
        // only the texture property and dimension.
        TextureStageData data = {};
        if (services.prepareCombinerStage != nullptr)
            services.prepareCombinerStage(props, stage, data);
        else if (services.prepareTextureStage != nullptr)
            services.prepareTextureStage(props, stage.texturePropertyID, stage.textureDimension, data);
        else
            continue;
        services.applyTexEnvData(unit, data);
    }
    // A texture left by an earlier draw would otherwise stay bound. With two environments, units 2
    // and up are checked, and only those that still hold a texture are disabled.
    for (int unit = combiners->environmentCount; unit < kMaxSupportedTextureUnits; ++unit)
        if (device.GetUnitTexture(unit) > 0)
            device.DisableTextureUnit(unit);

    if (combiners->pixelShader != nullptr)
    {
        if (device.GetCombinerShader() != combiners->pixelShader)
            d3d->SetPixelShader(combiners->pixelShader);
        device.SetCombinerShader(combiners->pixelShader);
        // The constants are sent even when the shader was already bound, because the property
        // sheet can differ between two uses of the same combiners. The color of unit n goes to
        // constant register n.
        for (int unit = 0; unit < combiners->environmentCount; ++unit)
        {
            float constant[4];
            ConstantColor(combiners->environments[unit], props, constant);
            d3d->SetPixelShaderConstantF(static_cast<uint32_t>(unit), constant, 1);
        }
        return;
    }
    // Direct3D 9 ignores the texture stage operations while a pixel shader is bound, so a combiner
    // shader from an earlier call has to go before the stages are set.
    if (device.GetCombinerShader() != nullptr)
    {
        d3d->SetPixelShader(nullptr);
        device.SetCombinerShader(nullptr);
    }
    // Direct3D 9 has a single texture factor for all stages, so one environment at most supplies
    // it; a negative index means that no stage reads it.
    if (combiners->textureFactorStage >= 0)
    {
        float constant[4];
        ConstantColor(combiners->environments[combiners->textureFactorStage], props, constant);
        device.SetRenderStateCached(D3D9::kRsTextureFactor, ConstantColorToArgb(constant));
    }
    // Goes one entry past the used stages, so that a closing disable entry is sent too, within the
    // limit set by kMaxStages. With stagesUsed at 2 the loop can reach stage 2.
    const int stages = std::min(combiners->stagesUsed + 1, static_cast<int>(TextureCombinersD3D::kMaxStages) - 1);
    for (int stage = 0; stage < stages; ++stage)
    {
        const CombinerStageStateD3D9& state = combiners->stages[stage];
        d3d->SetTextureStageState(stage, D3D9::kTssColorOp, state.color.operation);
        // A disabled color operation ends the whole cascade in Direct3D 9, so this stage's
        // arguments and the later stages need no update.
        if (state.color.operation == kD3DTopDisable)
            break;
        d3d->SetTextureStageState(stage, D3D9::kTssColorArg1, state.color.argument1);
        d3d->SetTextureStageState(stage, D3D9::kTssColorArg2, state.color.argument2);
        d3d->SetTextureStageState(stage, D3D9::kTssColorArg0, state.color.argument0);
        d3d->SetTextureStageState(stage, D3D9::kTssAlphaOp, state.alpha.operation);
        d3d->SetTextureStageState(stage, D3D9::kTssAlphaArg1, state.alpha.argument1);
        d3d->SetTextureStageState(stage, D3D9::kTssAlphaArg2, state.alpha.argument2);
        d3d->SetTextureStageState(stage, D3D9::kTssAlphaArg0, state.alpha.argument0);
    }
}

void SetupFixedFunction(GfxDeviceD3D9& device, bool generatedShaders, bool vertexShaderBound)
{
    D3D9::Device* d3d = GetD3D9Device();
    if (d3d == nullptr)
        return;
    if (generatedShaders)
        s_FixedFunction.ApplyShader(device, *d3d, vertexShaderBound);
    else
        // With generated shaders in the caps, only immediate-mode draws come this way.
        s_FixedFunction.ApplyD3D(device, *d3d, vertexShaderBound, gGraphicsCaps.d3d.fixedFunctionByVertexShaders);
}

// Binds the vertex and fragment programs independently and returns a mask of those that were
// bound. A program that is absent, unsupported, of another type or without a variant for the
// current fog mode leaves its bit clear, and its shader slot is not touched.
int SetShaders(GfxDeviceD3D9& device, GpuProgramParameters* vertex, GpuProgramParameters* fragment,
               const PropertySheet* props)
{
    D3D9::Device* d3d = GetD3D9Device();
    if (d3d == nullptr)
        return 0;
    const int fogMode = device.GetFogParams().mode;
    int bound = 0;
    if (vertex != nullptr && vertex->GetProgram() != nullptr && vertex->GetProgram()->IsSupported() &&
        vertex->GetProgram()->GetType() == kGpuProgramD3D9Vertex)
    {
        // The type check above is what makes this downcast valid.
        VertexProgramD3D9* program = static_cast<VertexProgramD3D9*>(vertex->GetProgram());
        if (D3D9::VertexShader* shader = program->GetVariantForFogMode(fogMode))
        {
            d3d->SetVertexShader(shader);
            // The device sends the matrices this table binds before each draw.
            device.SetBuiltinMatrixParams(vertex->GetBuiltinMatrixParams());
            vertex->ApplyValues(props);
            bound |= kShaderVertex;
        }
    }
    if (fragment != nullptr && fragment->GetProgram() != nullptr && fragment->GetProgram()->IsSupported() &&
        fragment->GetProgram()->GetType() == kGpuProgramD3D9Pixel)
    {
        PixelProgramD3D9* program = static_cast<PixelProgramD3D9*>(fragment->GetProgram());
        if (D3D9::PixelShader* shader = program->GetVariantForFogMode(fogMode, *fragment))
        {
            d3d->SetPixelShader(shader);
            // The program has just replaced any combiner shader in the slot. Without clearing the
            // record, ApplyCombiners could take its shader for still bound and skip
            // SetPixelShader.
            device.SetCombinerShader(nullptr);
            fragment->ApplyValues(props);
            bound |= kShaderFragment;
        }
    }
    return bound;
}

// Resets the fixed-function state only; the combiner shader cache is left to ReleaseResources.
void InvalidateState(GfxDeviceD3D9&)
{
    s_FixedFunction.Reset();
}

void ReleaseResources(GfxDeviceD3D9&)
{
    s_FixedFunction.Release();
    s_CombinerShaders.ReleaseCombinerShaders();
}
} // namespace

// Only stores function pointers; the functions that need the Direct3D device fetch it when they
// are called.
void InstallD3D9Pipeline()
{
    D3D9PipelineHooks& hooks = GetD3D9PipelineHooks();
    hooks.createTextureCombiners = CreateCombiners;
    hooks.deleteTextureCombiners = DeleteCombiners;
    hooks.applyTextureCombiners = ApplyCombiners;
    hooks.setupFixedFunction = SetupFixedFunction;
    hooks.setShaders = SetShaders;
    hooks.invalidateState = InvalidateState;
    hooks.releaseResources = ReleaseResources;
}

FixedFunctionStateD3D9& GetD3D9FixedFunctionState()
{
    return s_FixedFunction;
}

CombinerShaderCacheD3D9& GetD3D9CombinerShaders()
{
    return s_CombinerShaders;
}
