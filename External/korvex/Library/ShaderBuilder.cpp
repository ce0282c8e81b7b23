/*
 * Walks a parse tree from the top down and creates the matching runtime objects: shader,
 * subshaders, passes, program variant sets and sub-programs. Each level builds its children, hands
 * them to the parent object and gives up its own pointer or reference. One ShaderErrors object
 * travels down with the calls, so a problem found deep in a pass ends up beside the parser's
 * messages. Shaders that "UsePass" looks up are gathered in one list during the subshader loop and
 * recorded on the shader afterwards. The fallback and the dependencies are resolved last, when the
 * shader's own subshaders are in place.
 */
#include "External/korvex/Library/ShaderBuilder.h"

#include "External/korvex/Library/GpuProgramVariants.h"
#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLookup.h"
#include "External/korvex/Library/ShaderParser.h"
#include "External/korvex/Library/SubProgram.h"
#include "External/korvex/Library/SubShader.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace
{
// A lookup may load and parse the named shader, which sets the current shader name to its own;
// the shader being built keeps its name for its messages.
class CurrentShaderNameKeeper
{
public:
    CurrentShaderNameKeeper() : m_Saved(GetCurrentShaderName()) {}
    // Restoring in the destructor ties it to the scope, so the braces around a keeper decide how
    // long a lookup may disturb the name.
    ~CurrentShaderNameKeeper() { SetCurrentShaderName(m_Saved); }
    // A copy would restore the saved name a second time when it dies, perhaps over a name set
    // since.
    CurrentShaderNameKeeper(const CurrentShaderNameKeeper&) = delete;
    CurrentShaderNameKeeper& operator=(const CurrentShaderNameKeeper&) = delete;

private:
    // Held as a string of its own, because the current name may be overwritten while this object
    // lives.
    std::string m_Saved;
};

// Carries over both the literal and the property; the choice between them is made later, in
// ShaderFloatValue::Evaluate.
ShaderFloatValue MakeShaderFloatValue(const ParsedFloat& parsed)
{
    ShaderFloatValue value(parsed.value);
    value.property = parsed.property;
    return value;
}

// An empty name must not become a property of its own, so it maps to the default FastPropertyName,
// which is not valid.
FastPropertyName PropertyNameOrNone(const std::string& name)
{
    return name.empty() ? FastPropertyName() : FastPropertyName(name.c_str());
}

// Shared by BuildIntShader, which fills the sheet inside the shader, and BuildDefaultProperties,
// which fills a new one, so both give the same defaults for the same tree.
void FillDefaultProperties(const ParsedShader& tree, PropertySheet& sheet)
{
    for (const ParsedProperty& property : tree.properties)
    {
        const FastPropertyName name(property.name.c_str());
        switch (property.type)
        {
        case kParsedPropertyFloat:
        case kParsedPropertyRange:
            sheet.SetFloat(name, property.values[0]);
            break;
        case kParsedPropertyColor:
        case kParsedPropertyVector:
            sheet.SetVector(name, Vector4f(property.values[0], property.values[1], property.values[2],
                                           property.values[3]));
            break;
        case kParsedPropertyTexture:
        {
            const ParsedTextureProperty& texture = property.texture;
            // The text may leave out the default texture name or the matrix name; each missing one
            // goes in as an invalid property name.
            const TexEnv texEnv(texture.dimension, PropertyNameOrNone(texture.defaultName),
                                PropertyNameOrNone(texture.matrixName), texture.texGenMode);
            sheet.AddTexEnv(name, texEnv);
            break;
        }
        default:
            break;
        }
    }
}

TextureStage MakeTextureStage(const ParsedTextureStage& parsed)
{
    TextureStage stage;
    stage.texture = parsed.texture;
    stage.matrix = parsed.matrix;
    stage.colorCombiner = parsed.colorCombiner;
    stage.alphaCombiner = parsed.alphaCombiner;
    // The color and its flag are set together; without a constant color both keep the defaults of
    // TextureStage.
    if (parsed.hasConstantColor)
    {
        stage.constantColor = MakeShaderVectorValue(parsed.constantColor);
        stage.hasConstantColor = true;
    }
    return stage;
}

// Appends to whatever `parameters` already holds: BuildSubProgram calls this for the program's
// loose parameters and again for its first constant buffer. The count comes before the name for a
// vector but after it for a matrix.
void AddParameters(GpuProgramParameters& parameters, const std::vector<ParsedParameter>& vectorParams,
                   const std::vector<ParsedParameter>& matrixParams)
{
    for (const ParsedParameter& param : vectorParams)
        parameters.AddVectorParam(param.index, param.count, param.name.c_str());
    for (const ParsedParameter& param : matrixParams)
        parameters.AddMatrixParam(param.index, param.name.c_str(), param.count, 4);
}
} // namespace

std::unique_ptr<IntShader> CreateIntShaderFromText(const char* text, size_t length,
                                                   std::unique_ptr<ParsedShader>& outParseTree, ShaderErrors& errors)
{
    errors.Clear();
    // Without a device every platform's sub-programs are kept; the device layer then builds none.
    const int rendererType = IsGfxDeviceCreated() ? GetGfxDevice().GetRenderer() : kGfxRendererNull;
    outParseTree = ParseShader(text, length, rendererType, errors);
    // The parser can return a tree and still have recorded errors. The caller then holds a tree
    // but gets no shader, so only the return value tells whether something was built.
    if (outParseTree == nullptr || errors.HasErrors())
        return nullptr;
    return BuildSupportedIntShader(*outParseTree, errors);
}

std::unique_ptr<IntShader> BuildSupportedIntShader(const ParsedShader& tree, ShaderErrors& errors)
{
    std::unique_ptr<IntShader> shader = BuildIntShader(tree, errors);
    // The count is taken after the fallback was resolved, so a shader without a runnable subshader
    // of its own still succeeds when its fallback supplies one.
    if (shader->GetSubShaderCount() > 0)
        return shader;
    // The last argument makes this entry a warning. With the fallback switched off, null is
    // returned without a message from here.
    if (!tree.fallbackOff)
        errors.AddError("No subshaders can run on this graphics card", -1, true);
    return nullptr;
}

std::unique_ptr<IntShader> BuildIntShader(const ParsedShader& tree, ShaderErrors& errors)
{
    std::unique_ptr<IntShader> shader(new IntShader());

    // Falling back to itself would append the shader's own (default) alternatives behind it.
    if (!tree.fallbackName.empty() && tree.fallbackName == tree.name)
        errors.AddError("can't fallback to the same shader name '" + tree.fallbackName + "'", 0, true);
    else
        shader->SetFallbackName(tree.fallbackName);

    for (const std::pair<std::string, std::string>& dependency : tree.dependencies)
        shader->AddDependency(dependency.first, dependency.second);

    FillDefaultProperties(tree, shader->GetDefaultProperties());

    // One list serves all subshaders. Two "UsePass" commands naming the same shader put its ID in
    // twice, and the IDs gathered by a subshader that is then dropped stay in the list.
    std::vector<int> usedShaders;
    for (const std::unique_ptr<ParsedSubShader>& parsed : tree.subShaders)
    {
        // A null result drops only this subshader; the others are still added in the order of the
        // text.
        std::unique_ptr<SubShader> subShader = BuildSubShader(*parsed, usedShaders, errors);
        if (subShader != nullptr)
            shader->AddSubShader(std::move(subShader));
    }
    for (int instanceID : usedShaders)
        shader->AddUsedShader(instanceID);

    // Only the two calls below need this keeper, since ResolveUsePass guards its own lookup. It
    // lives until the function returns and so covers both.
    CurrentShaderNameKeeper keepName;
    // Has to follow the subshader loop, because the fallback's alternatives belong behind the
    // shader's own.
    shader->ResolveFallback(tree.name);
    shader->ResolveDependencies(tree.name);
    return shader;
}

// Gives the defaults without building any subshader, from the tree alone.
std::unique_ptr<PropertySheet> BuildDefaultProperties(const ParsedShader& tree)
{
    std::unique_ptr<PropertySheet> sheet(new PropertySheet());
    FillDefaultProperties(tree, *sheet);
    return sheet;
}

std::unique_ptr<SubShader> BuildSubShader(const ParsedSubShader& parsed, std::vector<int>& usedShaders,
                                          ShaderErrors& errors)
{
    std::unique_ptr<SubShader> subShader(new SubShader());
    for (const std::unique_ptr<ParsedPassBase>& node : parsed.passes)
    {
        switch (node->kind)
        {
        case kParsedPassNormal:
        {
            // The cast relies on `kind` matching the node's real type; nothing else checks it.
            Pass* pass = BuildPass(static_cast<const ParsedPass&>(*node), errors);
            subShader->AddPass(pass);
            // BuildPass returned one reference. It is given up once AddPass has run, which leaves
            // the subshader holding the pass.
            pass->Release();
            break;
        }
        case kParsedPassGrab:
        {
            const ParsedGrabPass& grab = static_cast<const ParsedGrabPass&>(*node);
            // A grab pass takes just a name and tags from the text; it has no state block,
            // programs or texture stages to build.
            Pass* pass = new Pass(kPassGrab);
            pass->SetName(grab.name);
            for (const std::pair<const int, int>& tag : grab.tags)
                pass->SetTag(tag.first, tag.second);
            subShader->AddPass(pass);
            pass->Release();
            break;
        }
        case kParsedPassUse:
        {
            // ResolveUsePass returns nothing, so the pass count shows whether it worked. With 2
            // passes before, one match makes it 3 and the loop goes on. If it is still 2, because
            // of a malformed text, an unknown shader or no pass of that name, the whole subshader
            // is dropped.
            const int passesBefore = subShader->GetTotalPassCount();
            ResolveUsePass(static_cast<const ParsedUsePass&>(*node).name, *subShader, usedShaders, errors);
            // A subshader missing a pass it asked for would draw something else than written.
            if (subShader->GetTotalPassCount() == passesBefore)
                return nullptr;
            break;
        }
        default:
            break;
        }
    }
    for (const std::pair<const int, int>& tag : parsed.tags)
        subShader->SetTag(tag.first, tag.second);
    subShader->SetLOD(parsed.lod);
    return subShader;
}

Pass* BuildPass(const ParsedPass& parsed, ShaderErrors& errors)
{
    Pass* pass = new Pass(kPassNormal);
    BuildShaderState(*pass, parsed.state);
    // The channels must be complete before the program loop, which hands them to SetProgram along
    // with each variant set.
    pass->GetChannels() = parsed.state.channels;
    // Has to follow the assignment, which replaced the bindings.
    pass->GetChannels().UpdateIsDefault();
    for (const std::pair<const int, int>& tag : parsed.state.tags)
        pass->GetTags().insert(tag);
    pass->SetName(parsed.state.name);

    // A slot without a program block stays unset. A block whose sub-programs are all for other
    // devices still gives a set, an empty one, and the pass receives it.
    for (int slot = 0; slot < kParsedProgramSlotCount; ++slot)
    {
        if (parsed.programs[slot] == nullptr)
            continue;
        GpuProgramVariants* variants = BuildGpuProgramVariants(*parsed.programs[slot], errors);
        // The pass keeps its own reference when it takes the set.
        pass->SetProgram(slot, variants, pass->GetChannels());
        variants->Release();
    }

    for (const ParsedTextureStage& stage : parsed.textureStages)
        pass->AddTextureStage(MakeTextureStage(stage));
    return pass;
}

// Works in two halves. Values that may name a property, such as alphaRef or the colors, are stored
// as they are and looked up later, and this half runs even without a device. Blend, depth and
// raster settings are fixed by the text, so they are baked into state objects that only a device
// can create.
void BuildShaderState(Pass& pass, const ParsedState& parsed)
{
    ShaderState& state = pass.GetState();
    state.alphaRef = MakeShaderFloatValue(parsed.alphaRef);
    state.shininess = MakeShaderFloatValue(parsed.shininess);
    state.lighting = parsed.lighting;
    state.alphaToMask = parsed.alphaToMask;
    state.color = MakeShaderVectorValue(parsed.color);
    state.diffuse = MakeShaderVectorValue(parsed.diffuse);
    state.ambient = MakeShaderVectorValue(parsed.ambient);
    state.specular = MakeShaderVectorValue(parsed.specular);
    state.emission = MakeShaderVectorValue(parsed.emission);
    state.separateSpecular = parsed.separateSpecular;
    state.fogStart = MakeShaderFloatValue(parsed.fogStart);
    state.fogEnd = MakeShaderFloatValue(parsed.fogEnd);
    state.fogDensity = MakeShaderFloatValue(parsed.fogDensity);
    state.fogColor = MakeShaderVectorValue(parsed.fogColor);
    state.fogMode = parsed.fogMode;
    state.colorMaterial = parsed.colorMaterial;

    if (!IsGfxDeviceCreated())
        return;
    GfxDevice& device = GetGfxDevice();

    GfxBlendState blend;
    blend.srcBlend = parsed.srcBlend;
    blend.dstBlend = parsed.dstBlend;
    blend.srcBlendAlpha = parsed.srcBlendAlpha;
    blend.dstBlendAlpha = parsed.dstBlendAlpha;
    blend.renderTargetWriteMask = static_cast<uint8_t>(parsed.colorMask);
    blend.alphaTest = parsed.alphaTest;
    // Alpha to mask is kept in two places, as a flag in the state above and as part of the blend
    // object here, so a change must reach both.
    blend.alphaToMask = parsed.alphaToMask ? 1 : 0;
    state.blendState = device.CreateBlendState(blend);

    GfxDepthState depth;
    depth.depthWrite = parsed.zWrite ? 1 : 0;
    depth.depthFunc = parsed.zTest;
    state.depthState = device.CreateDepthState(depth);

    GfxRasterState raster;
    raster.cullMode = parsed.cull;
    // Units are whole steps of the depth buffer: the written value is truncated toward zero.
    // Values beyond an int saturate instead of overflowing the conversion.
    const float units = parsed.offsetUnits;
    if (units >= 2147483647.0f)
        raster.depthBias = 2147483647;
    else if (units <= -2147483648.0f)
        raster.depthBias = -2147483647 - 1;
    else if (units == units)
        raster.depthBias = static_cast<int32_t>(units);
    raster.slopeScaledDepthBias = parsed.offsetFactor;
    state.rasterState = device.CreateRasterState(raster);
}

void ResolveUsePass(const std::string& text, SubShader& subShader, std::vector<int>& usedShaders,
                    ShaderErrors& errors)
{
    // Shader names can contain slashes themselves, hence the search from the end: "A/B/FORWARD"
    // has its last slash at 3 and splits into shader "A/B" and pass "FORWARD". A slash at 0 would
    // leave the shader name empty.
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0)
    {
        errors.AddError("UsePass: unable to separate shader/passname part in '" + text + "'", -1, false);
        return;
    }

    ShaderLookupResult found;
    {
        // The inner braces end the keeper right after the lookup, so the rest of the function runs
        // under the name of the shader being built.
        CurrentShaderNameKeeper keepName;
        found = FindShaderByName(text.substr(0, slash));
    }
    // No message is added here; BuildSubShader sees the unchanged pass count and drops the
    // subshader.
    if (found.shader == nullptr)
        return;
    // Recorded before the checks below, so a shader that was found counts as used even if it
    // supplies no pass.
    usedShaders.push_back(found.instanceID);
    if (found.shader->GetSubShaderCount() == 0)
        return;

    std::vector<Pass*> passes;
    // The passes arrive with one reference each, which the loop gives up after AddPass. The same
    // Pass objects then belong to both shaders, so changing one here would show in the other.
    found.shader->GetSubShader(0).CollectPassesByName(text.substr(slash + 1), passes);
    for (Pass* pass : passes)
    {
        subShader.AddPass(pass);
        pass->Release();
    }
}

GpuProgramVariants* BuildGpuProgramVariants(const ParsedProgram& parsed, ShaderErrors& errors)
{
    GpuProgramVariants* variants = new GpuProgramVariants();
    for (const ParsedSubProgram& parsedSubProgram : parsed.subPrograms)
    {
        // Null means that the text is for another kind of device. Such a sub-program is skipped
        // together with its keyword mask; a built one passes into the set's ownership through
        // release().
        std::unique_ptr<SubProgram> subProgram = BuildSubProgram(parsedSubProgram, errors);
        if (subProgram != nullptr)
            variants->Add(subProgram.release(), parsedSubProgram.keywordMask);
    }
    return variants;
}

std::unique_ptr<SubProgram> BuildSubProgram(const ParsedSubProgram& parsed, ShaderErrors& errors)
{
    // Tested before a SubProgram is constructed, so text for another device is passed over without
    // an entry in `errors`.
    if (!IsGpuProgramTextForThisDevice(parsed.text))
        return nullptr;

    std::unique_ptr<SubProgram> subProgram(new SubProgram(parsed.text, errors));
    // May be null. The sub-program is still returned then, with the parsed channels and parameters
    // filled in.
    GpuProgram* program = subProgram->GetGpuProgram();
    const ChannelBindings* ownBindings = program != nullptr ? program->GetChannelBindings() : nullptr;
    // Bindings that the program brings along win if they have at least one target; otherwise the
    // ones parsed from the text are used.
    if (ownBindings == nullptr || ownBindings->GetTargetMask() == 0)
    {
        subProgram->GetChannels() = parsed.channels;
        subProgram->GetChannels().UpdateIsDefault();
    }

    GpuProgramParameters& parameters = subProgram->GetParameters();
    AddParameters(parameters, parsed.vectorParams, parsed.matrixParams);
    // Only the first constant buffer feeds the parameters; the others, the buffers' names and
    // sizes and the buffer bindings are the device's business.
    if (!parsed.constBuffers.empty())
        AddParameters(parameters, parsed.constBuffers[0].vectorParams, parsed.constBuffers[0].matrixParams);
    for (const ParsedTextureParameter& texture : parsed.textureParams)
        parameters.AddTextureParam(texture.unit, texture.name.c_str(), texture.dimension);

    if (program != nullptr)
        program->CheckTextureImageUnits(static_cast<int>(parsed.textureParams.size()));
    return subProgram;
}

ShaderVectorValue MakeShaderVectorValue(const ParsedVector& parsed)
{
    ShaderVectorValue value(0.0f, 0.0f, 0.0f, 0.0f);
    if (parsed.property.IsValid())
    {
        value.property = parsed.property;
        return value;
    }
    // Each component is converted separately, so a vector such as (1, [_Prop], 0, 1) can mix
    // literals with a float property.
    for (int i = 0; i < 4; ++i)
        value.components[i] = MakeShaderFloatValue(parsed.components[i]);
    return value;
}
