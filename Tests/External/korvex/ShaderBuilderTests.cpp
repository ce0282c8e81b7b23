// Building runtime shaders from shader text: what CreateIntShaderFromText makes of a text on the
// recording device (OpenGL kind, fixed-function pipeline unless a test takes it away), with other
// shaders found through the lookup seam.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/ShaderBuilder.h"
#include "External/korvex/Library/ShaderLookup.h"
#include "External/korvex/Library/ShaderParser.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace
{
// The outcome of one build. The shader is null when the text is refused, while the tree and the
// messages can still be read, so a test can tell a parse failure from a shader that merely cannot
// run.
struct BuildResult
{
    std::unique_ptr<IntShader> shader;
    std::unique_ptr<ParsedShader> tree;
    ShaderErrors errors;
};

std::unique_ptr<BuildResult> Build(const std::string& text)
{
    // The result lives on the heap so that AddKnownShader can keep it whole. The call fills the
    // tree and the messages through its last two arguments and returns the shader.
    std::unique_ptr<BuildResult> result(new BuildResult());
    result->shader = CreateIntShaderFromText(text.data(), text.size(), result->tree, result->errors);
    return result;
}

// Matches on the exact text, the line and the severity together, so the right words on the wrong
// line count as absent. In these tests -1 goes with messages that point at no line.
bool HasMessage(const ShaderErrors& errors, const std::string& message, int line, bool isWarning)
{
    for (const ShaderErrors::ShaderError& error : errors.GetErrors())
    {
        if (error.message == message && error.line == line && error.isWarning == isWarning)
            return true;
    }
    return false;
}

// Prints one message per line for failure output, for example "[-1 warning] No subshaders can run
// on this graphics card".
std::string Messages(const ShaderErrors& errors)
{
    std::string text;
    for (const ShaderErrors::ShaderError& error : errors.GetErrors())
        text += "[" + std::to_string(error.line) + (error.isWarning ? " warning] " : " error] ") + error.message + "\n";
    return text;
}

// HasMessage compares whole strings, so this text must stay identical to the one the builder
// reports.
const char kNoSubShadersWarning[] = "No subshaders can run on this graphics card";

// The shaders the lookup seam knows in a test, by name.
std::map<std::string, ShaderLookupResult>& KnownShaders()
{
    // The map outlives each test, because a function's static object lasts until the program ends.
    // It holds plain pointers to shaders owned by m_Others, so the fixture empties it both before
    // and after a test.
    static std::map<std::string, ShaderLookupResult> s_Shaders;
    return s_Shaders;
}

ShaderLookupResult FindKnownShader(const std::string& name)
{
    // Uses find rather than the index operator, so asking for an unknown name adds no entry. A
    // miss returns a default-constructed result, which the "Missing/BASE" case relies on to mean
    // "no such shader".
    std::map<std::string, ShaderLookupResult>::const_iterator it = KnownShaders().find(name);
    return it != KnownShaders().end() ? it->second : ShaderLookupResult();
}
} // namespace

// Adds named shaders to the shader layer of the base fixture. AddKnownShader builds them, m_Others
// owns them, and the lookup installed in SetUp hands them to later builds, which is how a UsePass
// finds its source.
class ShaderBuilderTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        // The base goes first: it makes the device current and sets up the global sheet, and every
        // build in a test runs on those.
        ShaderLayerTest::SetUp();
        KnownShaders().clear();
        SetFindShaderByName(&FindKnownShader);
    }

    void TearDown() override
    {
        // The order matters. The lookup is unhooked and its plain pointers dropped before the
        // shaders they point to are destroyed, and the shaders go before the base class takes down
        // the device and the interned names they were built with.
        SetFindShaderByName(nullptr);
        KnownShaders().clear();
        m_Others.clear();
        ShaderLayerTest::TearDown();
    }

    // Builds a shader and makes it known to lookups by its name, as the asset layer would.
    IntShader& AddKnownShader(const std::string& text, int instanceID)
    {
        std::unique_ptr<BuildResult> built = Build(text);
        EXPECT_NE(built->shader, nullptr) << Messages(built->errors);
        IntShader& shader = *built->shader;
        ShaderLookupResult result;
        result.shader = &shader;
        result.instanceID = instanceID;
        // The key is the name parsed from the text, so the two cannot drift apart. A second shader
        // of the same name would replace the first in lookups.
        KnownShaders()[built->tree->name] = result;
        // Moving the owning pointer does not move the shader, so the reference returned here and
        // the pointer in the map stay valid until TearDown.
        m_Others.push_back(std::move(built));
        return shader;
    }

    std::vector<std::unique_ptr<BuildResult>> m_Others;
    // Tests write to gGraphicsCaps directly and leave restoring the old values to this member,
    // which is destroyed only after TearDown has run.
    gfxdevicetest::ScopedCaps m_Caps;
};

TEST_F(ShaderBuilderTest, ShaderWithNothingRunnableIsRefusedAndOnlyFallbackOffSilencesTheWarning)
{
    struct Case
    {
        const char* text;
        bool fixedFunction;
        bool expectWarning;
    };
    // The rows come in pairs that differ only in "Fallback Off". The second pair leaves the
    // fixed-function pipeline on, so there it is the empty program slot that stops the pass.
    const Case cases[] = {
        // Without a fixed-function pipeline a pass without programs cannot run.
        {"Shader \"A\" { SubShader { Pass { } } }", false, true},
        {"Shader \"A\" { SubShader { Pass { } } Fallback Off }", false, false},
        // Programs written only for another platform leave the slot empty, so the pass fails.
        {"Shader \"A\" { SubShader { Pass { Program \"vp\" { SubProgram \"d3d9 \" { \"vs_2_0\" } } } } }", true,
         true},
        {"Shader \"A\" { SubShader { Pass { Program \"vp\" { SubProgram \"d3d9 \" { \"vs_2_0\" } } } } Fallback Off }",
         true, false},
    };
    for (const Case& c : cases)
    {
        // Set for every row, since the value from the row before would otherwise carry over.
        gGraphicsCaps.hasFixedFunctionCombiners = c.fixedFunction;
        std::unique_ptr<BuildResult> built = Build(c.text);
        EXPECT_EQ(built->shader, nullptr) << c.text;
        // The text itself is valid, so the tree is handed out even though no shader comes of it.
        ASSERT_NE(built->tree, nullptr) << c.text;
        EXPECT_EQ(HasMessage(built->errors, kNoSubShadersWarning, -1, true), c.expectWarning)
            << c.text << "\n" << Messages(built->errors);
        // Being unable to run is at most a warning. Errors are kept for text that is wrong, as in
        // TextThatFailsBuildsNothing.
        EXPECT_FALSE(built->errors.HasErrors()) << c.text;
    }
}

TEST_F(ShaderBuilderTest, RunnableShaderBuildsItsSubShadersPassesAndNames)
{
    // A grab pass runs where screen copies can go into render textures of any size.
    gGraphicsCaps.hasRenderToTexture = true;
    gGraphicsCaps.npotSupport = 1;
    std::unique_ptr<BuildResult> built = Build("Shader \"Lit\" {\n"
                                               "  SubShader { LOD 300 Tags { \"Queue\" = \"Transparent\" }\n"
                                               "    Pass { Name \"base\" Tags { \"LightMode\" = \"Vertex\" } }\n"
                                               "    GrabPass { Name \"grab\" }\n"
                                               "  }\n"
                                               "  SubShader { LOD 100 Pass { } }\n"
                                               "  Dependency \"Bump\" = \"Other/Bump\"\n"
                                               "}\n");
    ASSERT_NE(built->shader, nullptr) << Messages(built->errors);
    IntShader& shader = *built->shader;
    ASSERT_EQ(shader.GetSubShaderCount(), 2);
    SubShader& first = shader.GetSubShader(0);
    EXPECT_EQ(first.GetLOD(), 300);
    // The text says "Queue" and "Transparent" but the IDs are asked for in capitals; they match
    // because tag names ignore case.
    EXPECT_EQ(first.GetTag(GetShaderTagID("QUEUE")), GetShaderTagID("TRANSPARENT"));
    // A grab pass counts in the total and keeps its place in the text, so it is pass 1 here.
    ASSERT_EQ(first.GetTotalPassCount(), 2);
    EXPECT_EQ(first.GetPass(0).GetKind(), kPassNormal);
    // Pass names are stored in capitals: "base" becomes "BASE". A UsePass must therefore spell the
    // name in capitals to find it.
    EXPECT_EQ(first.GetPass(0).GetName(), "BASE");
    EXPECT_EQ(first.GetPass(0).GetTag(GetShaderTagID("LIGHTMODE")), GetShaderTagID("VERTEX"));
    EXPECT_EQ(first.GetPass(1).GetKind(), kPassGrab);
    EXPECT_EQ(first.GetPass(1).GetName(), "GRAB");
    EXPECT_EQ(shader.GetSubShader(1).GetLOD(), 100);
    ASSERT_NE(shader.FindDependency("Bump"), nullptr);
    // Unlike pass names, a dependency keeps the case in which it was written.
    EXPECT_EQ(*shader.FindDependency("Bump"), "Other/Bump");
    EXPECT_TRUE(shader.GetFallbackName().empty());
}

TEST_F(ShaderBuilderTest, FallbackToItsOwnNameIsDroppedWithAWarning)
{
    std::unique_ptr<BuildResult> built = Build("Shader \"Self\" { SubShader { Pass { } } Fallback \"Self\" }");
    ASSERT_NE(built->shader, nullptr) << Messages(built->errors);
    EXPECT_TRUE(built->shader->GetFallbackName().empty());
    EXPECT_TRUE(HasMessage(built->errors, "can't fallback to the same shader name 'Self'", 0, true))
        << Messages(built->errors);
    EXPECT_EQ(built->shader->GetSubShaderCount(), 1);
}

TEST_F(ShaderBuilderTest, UsePassSharesThePassesNamedExactlyAndDropsASubShaderThatFindsNone)
{
    IntShader& other = AddKnownShader("Shader \"Other\" { SubShader {\n"
                                      "  Pass { Name \"Base\" }\n"
                                      "  Pass { Name \"Add\" }\n"
                                      "  Pass { Name \"Base\" Cull Front }\n"
                                      "} }",
                                      42);
    // Passes 0 and 2 share the name "Base" and pass 1 is called "Add". A UsePass must take both
    // matches in order and leave out the one between them.
    Pass& firstBase = other.GetSubShader(0).GetPass(0);
    Pass& secondBase = other.GetSubShader(0).GetPass(2);

    struct Case
    {
        const char* usePass;
        int expectedPasses;   // -1: the subshader is dropped (and so is the shader)
        const char* error;    // the error the text gives, if any
    };
    // "Other/Base" fails because the stored name is "BASE" and the comparison is exact. "/BASE"
    // has a slash but nothing before it, so it gives the same error as a text with no slash. A
    // shader that is not found gives no error of its own, only the warning about subshaders.
    const Case cases[] = {
        {"Other/BASE", 2, nullptr},
        {"Other/Base", -1, nullptr},
        {"Missing/BASE", -1, nullptr},
        {"NoSlash", -1, "UsePass: unable to separate shader/passname part in 'NoSlash'"},
        {"/BASE", -1, "UsePass: unable to separate shader/passname part in '/BASE'"},
    };
    for (const Case& c : cases)
    {
        // Taken afresh for each row, so the checks measure only what this row's build adds and
        // later gives back.
        const int referencesBefore = firstBase.GetReferenceCount();
        {
            // The inner block bounds the life of the built shader. It is destroyed at the closing
            // brace, which lets the check after it see the references given back.
            std::unique_ptr<BuildResult> built =
                Build(std::string("Shader \"User\" { SubShader { UsePass \"") + c.usePass + "\" } }");
            if (c.error != nullptr)
            {
                EXPECT_TRUE(HasMessage(built->errors, c.error, -1, false)) << c.usePass << "\n" << Messages(built->errors);
            }
            if (c.expectedPasses < 0)
            {
                EXPECT_EQ(built->shader, nullptr) << c.usePass;
                EXPECT_TRUE(HasMessage(built->errors, kNoSubShadersWarning, -1, true)) << c.usePass;
                // The lone subshader is gone and the shader with it, so there are no passes to
                // compare.
                continue;
            }
            ASSERT_NE(built->shader, nullptr) << c.usePass << "\n" << Messages(built->errors);
            SubShader& subShader = built->shader->GetSubShader(0);
            ASSERT_EQ(subShader.GetTotalPassCount(), c.expectedPasses) << c.usePass;
            // Shared, not copied.
            EXPECT_EQ(&subShader.GetPass(0), &firstBase);
            EXPECT_EQ(&subShader.GetPass(1), &secondBase);
            // The user's subshader takes one reference to each pass it shares, which keeps the
            // pass alive independently of the other shader.
            EXPECT_EQ(firstBase.GetReferenceCount(), referencesBefore + 1);
            // Two passes came from the same shader, yet it is listed once, by the instance ID 42
            // it was registered with.
            ASSERT_EQ(built->shader->GetUsedShaders().size(), 1u);
            EXPECT_EQ(built->shader->GetUsedShaders()[0], 42);
        }
        // The user's shader gone, the other shader holds its passes alone again.
        EXPECT_EQ(firstBase.GetReferenceCount(), referencesBefore) << c.usePass;
    }
}

TEST_F(ShaderBuilderTest, UsePassKeepsTheNameOfTheShaderBeingBuilt)
{
    // "Other" is built before "User", so the check at the end fails if the current name is left
    // at, or set back to, the shader that UsePass looks up.
    AddKnownShader("Shader \"Other\" { SubShader { Pass { Name \"Base\" } } }", 42);
    std::unique_ptr<BuildResult> built = Build("Shader \"User\" { SubShader { UsePass \"Other/BASE\" } }");
    ASSERT_NE(built->shader, nullptr) << Messages(built->errors);
    EXPECT_EQ(GetCurrentShaderName(), "User");
}

TEST_F(ShaderBuilderTest, StateCommandsReachTheDeviceDescriptors)
{
    // Each row gives all three descriptors in full, so a command that changes a descriptor it
    // should not touch fails the row as well.
    struct Case
    {
        const char* commands;
        GfxBlendState blend;
        GfxDepthState depth;
        GfxRasterState raster;
    };
    // These defaults describe a pass with no state commands, as the first row below confirms. The
    // other descriptors start as copies and change only what their command sets.
    GfxBlendState defaultBlend;
    defaultBlend.srcBlend = kBlendOne;
    defaultBlend.dstBlend = kBlendZero;
    defaultBlend.srcBlendAlpha = kBlendOne;
    defaultBlend.dstBlendAlpha = kBlendZero;
    defaultBlend.alphaTest = kFuncDisabled;
    defaultBlend.renderTargetWriteMask = 15;
    GfxDepthState defaultDepth;
    defaultDepth.depthWrite = 1;
    defaultDepth.depthFunc = kFuncLEqual;
    GfxRasterState defaultRaster;
    defaultRaster.cullMode = kCullBack;

    GfxBlendState alphaBlend = defaultBlend;
    // A Blend command with two factors uses them for colour and alpha alike, so both pairs change.
    alphaBlend.srcBlend = alphaBlend.srcBlendAlpha = kBlendSrcAlpha;
    alphaBlend.dstBlend = alphaBlend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    GfxBlendState maskAndTest = defaultBlend;
    // All four channels give 15. ColorMask RGB leaves out alpha, which is the bit of value 1, so
    // 14 remains.
    maskAndTest.renderTargetWriteMask = 14;
    maskAndTest.alphaTest = kFuncGreater;
    GfxDepthState noWriteAlways = defaultDepth;
    noWriteAlways.depthWrite = 0;
    noWriteAlways.depthFunc = kFuncAlways;
    GfxRasterState offset = defaultRaster;
    offset.depthBias = 2; // truncated toward zero
    // The first number of Offset is the slope factor and the second the constant bias: "Offset 1,
    // 2.7" gives a factor of 1 and a bias of 2.
    offset.slopeScaledDepthBias = 1.0f;
    GfxRasterState negativeOffset = defaultRaster;
    // Truncation moves -2.7 up to -2, where rounding down would give -3.
    negativeOffset.depthBias = -2;
    negativeOffset.slopeScaledDepthBias = 0.0f;
    GfxRasterState hugeOffset = defaultRaster;
    // The row asks for 1 followed by twenty zeros, far above the largest int, and converting such
    // a float to int directly is undefined in C++.
    hugeOffset.depthBias = INT_MAX; // saturated, not an undefined conversion
    GfxRasterState cullFront = defaultRaster;
    cullFront.cullMode = kCullFront;
    GfxBlendState alphaToMask = defaultBlend;
    alphaToMask.alphaToMask = 1;

    const Case cases[] = {
        {"", defaultBlend, defaultDepth, defaultRaster},
        {"Blend SrcAlpha OneMinusSrcAlpha", alphaBlend, defaultDepth, defaultRaster},
        {"ColorMask RGB AlphaTest Greater 0.5", maskAndTest, defaultDepth, defaultRaster},
        {"ZWrite Off ZTest Always", defaultBlend, noWriteAlways, defaultRaster},
        {"Offset 1, 2.7", defaultBlend, defaultDepth, offset},
        {"Offset 0, -2.7", defaultBlend, defaultDepth, negativeOffset},
        {"Offset 0, 100000000000000000000", defaultBlend, defaultDepth, hugeOffset},
        {"Cull Front", defaultBlend, defaultDepth, cullFront},
        {"AlphaToMask On", alphaToMask, defaultDepth, defaultRaster},
        {"AlphaToMask Off", defaultBlend, defaultDepth, defaultRaster},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<BuildResult> built =
            Build(std::string("Shader \"S\" { SubShader { Pass { ") + c.commands + " } } }");
        ASSERT_NE(built->shader, nullptr) << c.commands << "\n" << Messages(built->errors);
        const ShaderState& state = built->shader->GetSubShader(0).GetPass(0).GetState();
        ASSERT_NE(state.blendState, nullptr);
        ASSERT_NE(state.depthState, nullptr);
        ASSERT_NE(state.rasterState, nullptr);
        EXPECT_TRUE(state.blendState->sourceState == c.blend) << c.commands;
        // The device shares one state object per descriptor: equal descriptors, equal objects.
        EXPECT_EQ(state.blendState, Device().CreateBlendState(c.blend)) << c.commands;
        EXPECT_TRUE(state.depthState->sourceState == c.depth) << c.commands;
        // Printed on failure because the bias is the value most easily lost in conversion.
        EXPECT_TRUE(state.rasterState->sourceState == c.raster)
            << c.commands << ": units " << state.rasterState->sourceState.depthBias << ", factor "
            << state.rasterState->sourceState.slopeScaledDepthBias;
    }
}

TEST_F(ShaderBuilderTest, AlphaReferenceAndColoursKeepTheirPropertyReferences)
{
    std::unique_ptr<BuildResult> built = Build("Shader \"S\" { SubShader { Pass {\n"
                                               "  AlphaTest Greater [_Cutoff]\n"
                                               "  Color (1, [_Green], 0, 0.5)\n"
                                               "  Material { Diffuse [_Color] }\n"
                                               "  SetTexture [_MainTex] { ConstantColor [_Tint] Combine Texture * Constant }\n"
                                               "  SetTexture [_Detail] { Matrix [_DetailMatrix] Combine Previous, Texture }\n"
                                               "} } }");
    ASSERT_NE(built->shader, nullptr) << Messages(built->errors);
    const Pass& pass = built->shader->GetSubShader(0).GetPass(0);
    const ShaderState& state = pass.GetState();
    // A bracketed name is kept as a reference instead of a number, so the value can be looked up
    // when the pass is used.
    EXPECT_EQ(state.alphaRef.property, FastPropertyName("_Cutoff"));

    // A colour written as a list has no property of its own; its components carry the references.
    // Here only the second does, and its neighbours keep plain numbers.
    EXPECT_FALSE(state.color.property.IsValid());
    EXPECT_FLOAT_EQ(state.color.components[0].value, 1.0f);
    EXPECT_EQ(state.color.components[1].property, FastPropertyName("_Green"));
    EXPECT_FLOAT_EQ(state.color.components[3].value, 0.5f);

    // A colour given by a single name is the opposite case: the reference sits on the colour as a
    // whole, and the four components stay at zero without references.
    EXPECT_EQ(state.diffuse.property, FastPropertyName("_Color"));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(state.diffuse.components[i].property.IsValid());
        EXPECT_FLOAT_EQ(state.diffuse.components[i].value, 0.0f);
    }

    ASSERT_EQ(pass.GetTextureStageCount(), 2);
    const TextureStage& constantStage = pass.GetTextureStage(0);
    EXPECT_EQ(constantStage.texture, FastPropertyName("_MainTex"));
    EXPECT_TRUE(constantStage.hasConstantColor);
    EXPECT_EQ(constantStage.constantColor.property, FastPropertyName("_Tint"));
    // Each stage holds only what its own block sets: the first has a constant colour and no
    // matrix, the second a matrix and no constant colour.
    EXPECT_FALSE(constantStage.matrix.IsValid());
    const TextureStage& matrixStage = pass.GetTextureStage(1);
    EXPECT_EQ(matrixStage.matrix, FastPropertyName("_DetailMatrix"));
    EXPECT_FALSE(matrixStage.hasConstantColor);
    // In "Combine Previous, Texture" the part before the comma sets the colour combiner and the
    // part after it the alpha combiner, so the two words differ.
    EXPECT_EQ(matrixStage.colorCombiner, 0x01000000u);
    EXPECT_EQ(matrixStage.alphaCombiner, 0x01050004u);
}

TEST_F(ShaderBuilderTest, PropertiesBlockBecomesTheDefaultSheet)
{
    const std::string text = "Shader \"P\" {\n"
                             "  Properties {\n"
                             "    _Color (\"Main Color\", Color) = (1, 0.5, 0, 1)\n"
                             "    _Offset (\"Offset\", Vector) = (1, 2, 3)\n"
                             "    _Shininess (\"Shininess\", Range(0.01, 1)) = 0.25\n"
                             "    _Scale (\"Scale\", Float) = 3\n"
                             "    _MainTex (\"Base\", 2D) = \"white\" { TexGen SphereMap }\n"
                             "  }\n"
                             "  SubShader { Pass { } }\n"
                             "}\n";
    std::unique_ptr<BuildResult> built = Build(text);
    ASSERT_NE(built->shader, nullptr) << Messages(built->errors);
    const PropertySheet& sheet = built->shader->GetDefaultProperties();
    // The finders return null for a missing property, so each is asserted before the value is read
    // through the pointer.
    ASSERT_NE(sheet.FindVector(FastPropertyName("_Color")), nullptr);
    EXPECT_EQ(*sheet.FindVector(FastPropertyName("_Color")), Vector4f(1.0f, 0.5f, 0.0f, 1.0f));
    ASSERT_NE(sheet.FindVector(FastPropertyName("_Offset")), nullptr);
    // The text gives three numbers for a vector of four. The missing last one becomes 1, not 0.
    EXPECT_EQ(*sheet.FindVector(FastPropertyName("_Offset")), Vector4f(1.0f, 2.0f, 3.0f, 1.0f));
    ASSERT_NE(sheet.FindFloat(FastPropertyName("_Shininess")), nullptr);
    EXPECT_FLOAT_EQ(*sheet.FindFloat(FastPropertyName("_Shininess")), 0.25f);
    ASSERT_NE(sheet.FindFloat(FastPropertyName("_Scale")), nullptr);
    EXPECT_FLOAT_EQ(*sheet.FindFloat(FastPropertyName("_Scale")), 3.0f);
    TexEnv* texEnv = sheet.FindTexEnv(FastPropertyName("_MainTex"));
    ASSERT_NE(texEnv, nullptr);
    EXPECT_EQ(texEnv->GetTexGen(), kTexGenSphereMap);
    // The default texture is kept as an interned name, not as a texture.
    EXPECT_EQ(texEnv->GetDefaultTexture(), FastPropertyName("white"));

    // The same values through the builder's own entry.
    std::unique_ptr<PropertySheet> defaults = BuildDefaultProperties(*built->tree);
    // Types merge in the sheet: Range and Float both become floats, Color and Vector both become
    // vectors, which makes two of each next to the one texture.
    EXPECT_EQ(defaults->GetFloats().size(), 2u);
    EXPECT_EQ(defaults->GetVectors().size(), 2u);
    EXPECT_EQ(defaults->GetTextures().size(), 1u);
}

TEST_F(ShaderBuilderTest, TextThatFailsBuildsNothing)
{
    // Four ways to fail: an unknown comparison word, a text that stops inside a pass, an #error
    // line, and no text at all. Each must report an error, unlike a valid shader that cannot run.
    const char* texts[] = {
        "Shader \"Broken\" { SubShader { Pass { ZTest Sideways } } }",
        "Shader \"Cut\" { SubShader { Pass {",
        "Shader \"Err\" {\n#error stop here\nSubShader { Pass { } } }",
        "",
    };
    for (const char* text : texts)
    {
        std::unique_ptr<BuildResult> built = Build(text);
        EXPECT_EQ(built->shader, nullptr) << text;
        EXPECT_TRUE(built->errors.HasErrors()) << text;
    }
}

TEST_F(ShaderBuilderTest, EveryCutOfAValidTextIsSurvivedAndOnlyTheWholeTextBuilds)
{
    const std::string text = "Shader \"Whole\" {\n"
                             "  Properties { _Color (\"c\", Color) = (1, 1, 1, 1) _MainTex (\"t\", 2D) = \"white\" {} }\n"
                             "  SubShader { Tags { \"Queue\" = \"Geometry+1\" }\n"
                             "    Pass { Blend SrcAlpha OneMinusSrcAlpha Color [_Color]\n"
                             "      SetTexture [_MainTex] { Combine texture * primary Double, texture }\n"
                             "    }\n"
                             "  }\n"
                             "  Fallback Off\n"
                             "}";
    // Starts at the empty text and stops one byte short of the whole. The last byte is the closing
    // brace, so even the longest cut is incomplete.
    for (size_t length = 0; length < text.size(); ++length)
    {
        // A copy of exactly that many bytes, so a read past the cut is a read past the block.
        std::unique_ptr<char[]> cut(new char[length == 0 ? 1 : length]);
        // This copy adds no terminating zero, so the parser has only the length to tell it where
        // the text ends.
        text.copy(cut.get(), length);
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> tree;
        std::unique_ptr<IntShader> shader = CreateIntShaderFromText(cut.get(), length, tree, errors);
        EXPECT_EQ(shader, nullptr) << "cut at " << length;
    }
    // Shows that the null results above come from the cuts and not from the text or the device.
    std::unique_ptr<BuildResult> whole = Build(text);
    EXPECT_NE(whole->shader, nullptr) << Messages(whole->errors);
}
