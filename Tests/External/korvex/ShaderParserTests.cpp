// The shader grammar and its parse tree: state commands and how blocks inherit them, properties,
// texture stages and combiner words, programs and the platform filter, passes, fallbacks, and
// the failures (syntax errors, truncated text, nesting beyond the limit, no memory).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderParser.h"
#include "External/korvex/Library/ShaderScanner.h"
#include "External/korvex/Library/ShaderTags.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Tests/External/korvex/ShaderScannerTestSupport.h"
#include "Tests/External/korvex/ShaderTextCorpus.h"

using scannertest::ErrorList;
using scannertest::FailingAllocator;

namespace
{
// The platform most tests parse for; it keeps sub-programs labelled for opengl and those without a
// label.
const int kRendererOpenGL = 0;

// Passes pointer and length, so the parser cannot count on a terminating zero. The result is null
// when the text is refused, and the reasons are in `errors`.
std::unique_ptr<ParsedShader> Parse(const std::string& text, ShaderErrors& errors, int renderer = kRendererOpenGL)
{
    return ParseShader(text.data(), text.size(), renderer, errors);
}

// A shader whose one subshader holds `body` (state commands and passes).
std::string InSubShader(const std::string& body)
{
    return "Shader \"Test\" { SubShader { " + body + " } }";
}

// The state of the first pass of a shader whose one pass holds `commands`.
ParsedState PassState(const std::string& commands)
{
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> shader = Parse(InSubShader("Pass { " + commands + " }"), errors);
    EXPECT_NE(nullptr, shader) << commands << ": " << ErrorList(errors);
    // EXPECT is used because ASSERT needs a function returning void. The default state returned
    // here lets the caller fail its comparison instead of dereferencing null.
    if (shader == nullptr)
        return ParsedState();
    EXPECT_EQ("", ErrorList(errors)) << commands;
    // The wrapper text holds exactly one Pass block, which is what makes the downcast valid. The
    // state is returned by value, as the parse tree is destroyed on return.
    return static_cast<const ParsedPass&>(*shader->subShaders[0]->passes[0]).state;
}

// The kind is checked before the downcast, because use passes and grab passes sit in the same list
// under other types. A bad index throws from at() rather than reading past the list. The reference
// points into the shader's tree, so the shader must outlive it.
const ParsedPass& PassAt(const ParsedShader& shader, size_t subShader, size_t pass)
{
    const ParsedPassBase& base = *shader.subShaders.at(subShader)->passes.at(pass);
    EXPECT_EQ(kParsedPassNormal, base.kind);
    return static_cast<const ParsedPass&>(base);
}

// Reads the literal numbers only. Whether a vector or one of its components refers to a property
// instead is checked separately through the `property` members.
std::vector<float> Components(const ParsedVector& vector)
{
    return {vector.components[0].value, vector.components[1].value, vector.components[2].value,
            vector.components[3].value};
}

// Parsing registers keywords and tags in registries that are shared by the whole process. Both are
// emptied before and after each test, since bit numbers such as 15 for the first custom keyword
// hold only when nothing else has been registered.
class ShaderParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CleanupShaderKeywords();
        CleanupShaderTags();
    }
    void TearDown() override
    {
        CleanupShaderKeywords();
        CleanupShaderTags();
    }
};

TEST_F(ShaderParserTest, TheOutermostBlockHoldsTheDefaults)
{
    // An empty pass in a bare subshader sets nothing, so what comes back is the state the
    // outermost block starts with.
    const ParsedState state = PassState("");
    EXPECT_EQ("", state.name);
    EXPECT_EQ(4, state.zTest);
    EXPECT_EQ(0, state.alphaTest);
    EXPECT_EQ(2, state.cull);
    EXPECT_TRUE(state.zWrite);
    EXPECT_FALSE(state.lighting);
    EXPECT_FALSE(state.alphaToMask);
    EXPECT_FALSE(state.separateSpecular);
    // The same factors that Blend Off gives: source one, destination zero, for colour and alpha
    // alike.
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0}),
              (std::vector<int>{state.srcBlend, state.dstBlend, state.srcBlendAlpha, state.dstBlendAlpha}));
    // All four channel bits are set: the 14 of ColorMask RGB plus the 1 of ColorMask A.
    EXPECT_EQ(15, state.colorMask);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1}), Components(state.color));
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1}), Components(state.diffuse));
    // -1 says that no Fog block has spoken, which is different from the 0 that an explicit Mode
    // Off stores.
    EXPECT_EQ(-1, state.fogMode);
    // Fog values start out as references to properties, so a shader that says nothing about fog
    // follows whatever those properties hold. A literal in a Fog block replaces the reference.
    EXPECT_EQ(FastPropertyName("quarn_FogStart"), state.fogStart.property);
    EXPECT_EQ(FastPropertyName("quarn_FogEnd"), state.fogEnd.property);
    EXPECT_EQ(FastPropertyName("quarn_FogDensity"), state.fogDensity.property);
    EXPECT_EQ(FastPropertyName("quarn_FogColor"), state.fogColor.property);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), Components(state.fogColor));
    EXPECT_EQ(0u, state.channels.GetTargetMask());
    EXPECT_TRUE(state.tags.empty());
    EXPECT_EQ(0, state.lod);
}

TEST_F(ShaderParserTest, StateCommandsSetTheirFields)
{
    // Each row reduces the parsed state to a list of floats, so enums, flags and colours can share
    // one table and one comparison.
    typedef std::function<std::vector<float>(const ParsedState&)> Pick;
    const Pick blend = [](const ParsedState& s) {
        return std::vector<float>{float(s.srcBlend), float(s.dstBlend), float(s.srcBlendAlpha), float(s.dstBlendAlpha)};
    };
    // Two blend factors apply to alpha as well, giving 5, 10, 5, 10; factors after a comma set
    // alpha apart, giving 1, 1, 0, 5. When a command is repeated, the later one wins, as with
    // Blend Off or AlphaTest Off. LOD drops its fraction, 200.7 becoming 200, and a number too
    // large for an int stops at 2147483647. A colour with three components gets alpha 1.
    const struct
    {
        const char* commands;
        Pick pick;
        std::vector<float> expected;
    } cases[] = {
        {"ColorMask RGB", [](const ParsedState& s) { return std::vector<float>{float(s.colorMask)}; }, {14}},
        {"ColorMask A", [](const ParsedState& s) { return std::vector<float>{float(s.colorMask)}; }, {1}},
        {"ColorMask Off", [](const ParsedState& s) { return std::vector<float>{float(s.colorMask)}; }, {0}},
        {"ZTest Greater", [](const ParsedState& s) { return std::vector<float>{float(s.zTest)}; }, {5}},
        {"ZTest True", [](const ParsedState& s) { return std::vector<float>{float(s.zTest)}; }, {4}},
        {"ZTest Off", [](const ParsedState& s) { return std::vector<float>{float(s.zTest)}; }, {0}},
        {"AlphaTest GEqual 0.5",
         [](const ParsedState& s) { return std::vector<float>{float(s.alphaTest), s.alphaRef.value}; }, {7, 0.5f}},
        {"AlphaTest Greater 1 AlphaTest Off", [](const ParsedState& s) { return std::vector<float>{float(s.alphaTest)}; },
         {0}},
        {"Cull Front", [](const ParsedState& s) { return std::vector<float>{float(s.cull)}; }, {1}},
        {"Cull Off", [](const ParsedState& s) { return std::vector<float>{float(s.cull)}; }, {0}},
        {"Blend SrcAlpha OneMinusSrcAlpha", blend, {5, 10, 5, 10}},
        {"Blend One One, Zero SrcAlpha", blend, {1, 1, 0, 5}},
        {"Blend DstColor Zero Blend Off", blend, {1, 0, 1, 0}},
        {"ZWrite Off Lighting On SeparateSpecular True AlphaToMask On",
         [](const ParsedState& s) {
             return std::vector<float>{float(s.zWrite), float(s.lighting), float(s.separateSpecular),
                                       float(s.alphaToMask)};
         },
         {0, 1, 1, 1}},
        {"Offset -1, 2.5", [](const ParsedState& s) { return std::vector<float>{s.offsetFactor, s.offsetUnits}; },
         {-1, 2.5f}},
        {"LOD 200.7", [](const ParsedState& s) { return std::vector<float>{float(s.lod)}; }, {200}},
        {"LOD 99999999999999999999999999999999", [](const ParsedState& s) { return std::vector<float>{float(s.lod)}; },
         {float(2147483647)}},
        {"ColorMaterial AmbientAndDiffuse", [](const ParsedState& s) { return std::vector<float>{float(s.colorMaterial)}; },
         {2}},
        {"Color (1, 0.5, 0.25)", [](const ParsedState& s) { return Components(s.color); }, {1, 0.5f, 0.25f, 1}},
        {"Color (1, 0.5, 0.25, 0)", [](const ParsedState& s) { return Components(s.color); }, {1, 0.5f, 0.25f, 0}},
        // Only the diffuse colour of the enclosing block changes.
        {"Material { Diffuse (1, 0, 0, 1) }",
         [](const ParsedState& s) {
             // Nine values in order: four of diffuse, four of ambient, then the red of the plain
             // colour. Diffuse turns red while ambient keeps its default of black with alpha 1 and
             // the colour keeps 0.
             std::vector<float> values = Components(s.diffuse);
             for (float value : Components(s.ambient))
                 values.push_back(value);
             values.push_back(s.color.components[0].value);
             return values;
         },
         {1, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"Material { Shininess 0.7 Emission (0.1, 0.2, 0.3, 0.4) Specular (1, 1, 1) }",
         [](const ParsedState& s) {
             // The last value is the alpha of Specular, which was written with three components
             // and is therefore filled up with 1.
             std::vector<float> values = Components(s.emission);
             values.push_back(s.shininess.value);
             values.push_back(s.specular.components[3].value);
             return values;
         },
         {0.1f, 0.2f, 0.3f, 0.4f, 0.7f, 1}},
        {"Fog { Mode Linear Range 1, 2 Density 0.5 Color (1, 1, 1, 1) }",
         [](const ParsedState& s) {
             // The last value is 0 because the literal colour took away the property reference
             // that fog colour has by default.
             return std::vector<float>{float(s.fogMode), s.fogStart.value, s.fogEnd.value, s.fogDensity.value,
                                       s.fogColor.components[3].value, float(s.fogColor.property.IsValid())};
         },
         {1, 1, 2, 0.5f, 1, 0}},
        {"Fog { Mode Off }", [](const ParsedState& s) { return std::vector<float>{float(s.fogMode)}; }, {0}},
    };
    // The floats are compared exactly, so a number in the shader text must become the same float
    // as the literal in the table, 0.1 included.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.pick(PassState(c.commands))) << c.commands;
}

// A reference can stand for a whole vector or for a single component. [_Tint] marks the vector
// itself, while ([_R], 0.5, [_B]) leaves the vector without a property and marks components 0 and
// 2, with 0.5 as a literal between them.
TEST_F(ShaderParserTest, BracketedNamesReferToProperties)
{
    const ParsedState state =
        PassState("Color [_Tint] AlphaTest Less [_Cutoff] Material { Diffuse ([_R], 0.5, [_B]) Shininess [_Shine] }");
    EXPECT_EQ("_Tint", state.color.text);
    EXPECT_EQ(FastPropertyName("_Tint"), state.color.property);
    EXPECT_EQ(FastPropertyName("_Cutoff"), state.alphaRef.property);
    // A value given by a property keeps 0 as its literal.
    EXPECT_EQ(0.0f, state.alphaRef.value);
    EXPECT_FALSE(state.diffuse.property.IsValid());
    EXPECT_EQ(FastPropertyName("_R"), state.diffuse.components[0].property);
    EXPECT_FALSE(state.diffuse.components[1].property.IsValid());
    EXPECT_EQ(0.5f, state.diffuse.components[1].value);
    EXPECT_EQ(FastPropertyName("_B"), state.diffuse.components[2].property);
    // The omitted fourth component is a literal 1, also when other components are references.
    EXPECT_EQ(1.0f, state.diffuse.components[3].value);
    EXPECT_EQ(FastPropertyName("_Shine"), state.shininess.property);
}

TEST_F(ShaderParserTest, NamesAreUpperCasedAndTagsKeepTheFirstValueMerged)
{
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> shader = Parse(InSubShader("Tags { \"LightMode\" = \"Vertex\" Queue = Geometry } "
                                                             "Pass { Name \"base_1\" Tags { \"LightMode\" = \"Always\" "
                                                             "\"RenderType\" = \"A\" \"RenderType\" = \"B\" } }"),
                                                 errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    const ParsedPass& pass = PassAt(*shader, 0, 0);
    EXPECT_EQ("BASE_1", pass.state.name);
    // The pass asked for Always, but the enclosing subshader's Vertex had been set by then: when a
    // later Tags block is merged into what is there, the value already present stays.
    EXPECT_EQ(GetShaderTagID("Vertex"), pass.state.tags.at(GetShaderTagID("LIGHTMODE")));
    // Inside one Tags block it is the other way round, and the later value B replaces A. The
    // lookup with a lower-case "b" works because tag names ignore letter case.
    EXPECT_EQ(GetShaderTagID("b"), pass.state.tags.at(GetShaderTagID("RenderType")));
    // Inherited from the subshader, where both the name and the value were written without quotes.
    EXPECT_EQ(GetShaderTagID("Geometry"), pass.state.tags.at(GetShaderTagID("Queue")));
    const ParsedSubShader& subShader = *shader->subShaders[0];
    EXPECT_EQ(2u, subShader.tags.size()) << "a pass's tags stay in the pass";
}

TEST_F(ShaderParserTest, CommandsReachWhatIsOpenedAfterThemInsideTheirBlock)
{
    ShaderErrors errors;
    // Subshaders are numbered in text order regardless of nesting: 0 is the first in the outer
    // category, 1 the one in the inner category, 2 the last in the outer category, and 3 the one
    // after it. Cull Front stands between two passes, so it reaches only the second of them.
    std::unique_ptr<ParsedShader> shader =
        Parse("Shader \"Test\" {\n"
              "Category { ZWrite Off LOD 300\n"
              "  SubShader { Pass { } Cull Front Pass { } }\n"
              "  Category { Lighting On SubShader { LOD 100 Pass { } } }\n"
              "  SubShader { Pass { Lighting On } Pass { } }\n"
              "}\n"
              "SubShader { Pass { } }\n"
              "}",
              errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    ASSERT_EQ(4u, shader->subShaders.size());
    // Lighting On in the inner category reaches subshader 1 and is gone again by subshader 2,
    // where only the pass that sets it has it. ZWrite Off covers everything in the outer category,
    // but not subshader 3 behind its closing brace.
    const struct
    {
        size_t subShader, pass;
        bool zWrite, lighting;
        int cull;
    } expected[] = {
        {0, 0, false, false, 2}, {0, 1, false, false, 1}, {1, 0, false, true, 2},
        {2, 0, false, true, 2},  {2, 1, false, false, 2}, {3, 0, true, false, 2},
    };
    for (const auto& e : expected)
    {
        const ParsedState& state = PassAt(*shader, e.subShader, e.pass).state;
        EXPECT_EQ(e.zWrite, state.zWrite) << e.subShader << "/" << e.pass;
        EXPECT_EQ(e.lighting, state.lighting) << e.subShader << "/" << e.pass;
        EXPECT_EQ(e.cull, state.cull) << e.subShader << "/" << e.pass;
    }
    // 300 comes down from the category, subshader 1 overrides it with 100 for itself alone, and
    // subshader 3 has the default 0.
    EXPECT_EQ((std::vector<int>{300, 100, 300, 0}),
              (std::vector<int>{shader->subShaders[0]->lod, shader->subShaders[1]->lod, shader->subShaders[2]->lod,
                                shader->subShaders[3]->lod}));
}

// The types that come out are 0 colour, 1 vector, 2 float, 3 range and 4 texture. The written
// value can change the type: a Float given four components is stored as a vector.
TEST_F(ShaderParserTest, PropertiesOfEveryType)
{
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> shader = Parse(
        "Shader \"Test\" { Properties {\n"
        "  _Color (\"Main\", Color) = (1, 0.5, 0, 0.25)\n"
        "  _V (\"v\", Vector) = (1, 2, 3)\n"
        "  _F (\"f\", Float) = -.5\n"
        "  _FV (\"fv\", Float) = (1, 2, 3, 4)\n"
        "  _R (\"r\", Range (0, 2)) = 1.5\n"
        "  _MainTex (\"Base\", 2D) = \"white\" { TexGen EyeLinear Matrix [_M] Cube LightmapMode }\n"
        "  _Bump (\"b\", Rect) = \"bump\" { }\n"
        "  _Cube (\"c\", Cube) = \"\"\n"
        "} SubShader { Pass { } } }",
        errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    // A range stores its default first and then its limits, so Range (0, 2) = 1.5 becomes 1.5, 0,
    // 2, 0. A vector with three components is filled up with 1, a float with zeros, and a texture
    // leaves all four values at zero.
    const struct
    {
        const char* name;
        const char* description;
        int type;
        std::vector<float> values;
    } expected[] = {
        {"_Color", "Main", 0, {1, 0.5f, 0, 0.25f}}, {"_V", "v", 1, {1, 2, 3, 1}}, {"_F", "f", 2, {-0.5f, 0, 0, 0}},
        {"_FV", "fv", 1, {1, 2, 3, 4}},             {"_R", "r", 3, {1.5f, 0, 2, 0}}, {"_MainTex", "Base", 4, {0, 0, 0, 0}},
        {"_Bump", "b", 4, {0, 0, 0, 0}},            {"_Cube", "c", 4, {0, 0, 0, 0}},
    };
    // Stops the test if the count is off, because the loop and the checks after it index the list
    // directly.
    ASSERT_EQ(8u, shader->properties.size());
    for (size_t i = 0; i < 8; ++i)
    {
        const ParsedProperty& property = shader->properties[i];
        EXPECT_EQ(expected[i].name, property.name);
        EXPECT_EQ(expected[i].description, property.description);
        EXPECT_EQ(expected[i].type, property.type) << property.name;
        EXPECT_EQ(expected[i].values, std::vector<float>(property.values, property.values + 4)) << property.name;
    }
    // The property's own dimension wins over the one among its options.
    const ParsedTextureProperty& mainTex = shader->properties[5].texture;
    // 2D and Rect both give dimension 2 and Cube gives 4, so the 2 here shows that the word Cube
    // among the options was overruled.
    EXPECT_EQ(2, mainTex.dimension);
    EXPECT_EQ(3, mainTex.texGenMode);
    EXPECT_EQ("_M", mainTex.matrixName);
    EXPECT_EQ("white", mainTex.defaultName);
    EXPECT_EQ(2, shader->properties[6].texture.dimension);
    EXPECT_EQ(4, shader->properties[7].texture.dimension);
    // A texture without an options block has texture coordinate generation off.
    EXPECT_EQ(0, shader->properties[7].texture.texGenMode);
}

TEST_F(ShaderParserTest, CombineWritesTheCombinerWords)
{
    // The top byte is the scale: 1, or 2 for Double and 4 for Quad. The next byte is the first
    // source and the lowest byte the last one. Sources are Previous 0, Texture 1, Constant 2 and
    // Primary 3, plus 4 for Alpha and 8 for "One -". With three sources, the byte between holds
    // the operation in its high half and the middle source in its low half: EB06 is operation E,
    // One - Primary (8 + 3), then Constant Alpha (2 + 4).
    const struct
    {
        const char* combine;
        uint32_t color, alpha;
    } cases[] = {
        {"Texture * Primary Double", 0x02010103u, 0x02010103u},
        {"Previous, Texture", 0x01000000u, 0x01050004u},
        {"One - Texture", 0x01090000u, 0x01090000u},
        {"Texture + Primary", 0x01010203u, 0x01010203u},
        {"Texture + - Primary Quad", 0x04010303u, 0x04010303u},
        {"Texture - Constant", 0x01010402u, 0x01010402u},
        {"Texture Dot3 Primary", 0x01010603u, 0x01010603u},
        {"Texture Dot3RGBA Primary", 0x01010703u, 0x01010703u},
        {"Texture Lerp (Previous Alpha) Constant", 0x01018402u, 0x01018402u},
        {"Texture * Primary + Constant", 0x0101A302u, 0x0101A302u},
        {"Texture * Primary + - Constant", 0x0101C302u, 0x0101C302u},
        {"Texture * One - Primary - Constant Alpha", 0x0101EB06u, 0x0101EB06u},
        {"texture alpha * primary", 0x01050103u, 0x01050103u},
        // The alpha combiner reads alphas: every source gets its alpha bit, in the three-source
        // forms the middle one too.
        {"Previous, Texture * Primary Double", 0x01000000u, 0x02050107u},
        {"Previous, Texture * Primary + Constant", 0x01000000u, 0x0105A706u},
        {"Previous, One - Texture * Previous - Primary", 0x01000000u, 0x010DE407u},
        {"Previous, Texture Lerp (Constant) Primary", 0x01000000u, 0x01058207u},
    };
    // Without a comma, the one expression supplies both words unchanged, so they are equal and no
    // alpha bit is added. With a comma, the second expression supplies the alpha word: plain
    // Texture becomes 05, which is 1 + 4.
    for (const auto& c : cases)
    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> shader =
            Parse(InSubShader(std::string("Pass { SetTexture [_MainTex] { Combine ") + c.combine + " } }"), errors);
        ASSERT_NE(nullptr, shader) << c.combine << ": " << ErrorList(errors);
        const ParsedTextureStage& stage = PassAt(*shader, 0, 0).textureStages.at(0);
        EXPECT_EQ(c.color, stage.colorCombiner) << std::hex << c.combine;
        EXPECT_EQ(c.alpha, stage.alphaCombiner) << std::hex << c.combine;
    }
}

TEST_F(ShaderParserTest, TextureStagesTakeTheirTextureConstantAndMatrix)
{
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> shader =
        Parse(InSubShader("Pass { SetTexture [_MainTex] SetTexture [_Detail] { ConstantColor (1, 0, 1, 0.5) "
                          "Matrix [_DetailMatrix] } SetTexture [_Third] { ConstantColor [_Tint] } }"),
              errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    const std::vector<ParsedTextureStage>& stages = PassAt(*shader, 0, 0).textureStages;
    ASSERT_EQ(3u, stages.size());
    EXPECT_EQ(FastPropertyName("_MainTex"), stages[0].texture);
    // A stage without a Combine gets the texture for both words. The alpha word is the one that
    // "Previous, Texture" produces in the table above, with the alpha bits set.
    EXPECT_EQ(0x01010000u, stages[0].colorCombiner);
    EXPECT_EQ(0x01050004u, stages[0].alphaCombiner);
    // hasConstantColor records whether a ConstantColor was written, since the colour's values
    // alone could not tell an absent one from a literal.
    EXPECT_FALSE(stages[0].hasConstantColor);
    EXPECT_FALSE(stages[0].matrix.IsValid());
    EXPECT_TRUE(stages[1].hasConstantColor);
    EXPECT_EQ((std::vector<float>{1, 0, 1, 0.5f}), Components(stages[1].constantColor));
    EXPECT_EQ(FastPropertyName("_DetailMatrix"), stages[1].matrix);
    // A bracketed constant refers to one property for the whole colour, just as Color does in the
    // pass state.
    EXPECT_EQ(FastPropertyName("_Tint"), stages[2].constantColor.property);
}

TEST_F(ShaderParserTest, SubProgramsAreKeptForTheirRendererKind)
{
    // The labels try out the matching: one platform alone, two in one label, a label in other
    // letter case, and none at all. Each text names its own sub-program, so the list of kept texts
    // shows directly which ones passed.
    const std::string text = InSubShader("Pass { Program \"vp\" { "
                                         "SubProgram \"opengl \" { \"gl\" } "
                                         "SubProgram \"d3d9 \" { \"d3d9\" } "
                                         "SubProgram \"d3d11 \" { \"d3d11\" } "
                                         "SubProgram \"gles opengl\" { \"both\" } "
                                         "SubProgram \"OpenGL\" { \"case\" } "
                                         "SubProgram { \"unlabelled\" } } }");
    // A label is matched by the platform words in it, wherever they stand, and by exact case:
    // "gles opengl" serves renderers 0 and 8, while "OpenGL" is not kept for renderer 0. A
    // sub-program without a label is kept for each renderer tried here, and renderer 4 keeps all
    // six.
    const struct
    {
        int renderer;
        std::vector<std::string> kept;
    } cases[] = {
        {0, {"gl", "both", "unlabelled"}},
        {1, {"d3d9", "unlabelled"}},
        {2, {"d3d11", "unlabelled"}},
        {4, {"gl", "d3d9", "d3d11", "both", "case", "unlabelled"}},
        {5, {"unlabelled"}},
        {8, {"both", "unlabelled"}},
    };
    for (const auto& c : cases)
    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> shader = Parse(text, errors, c.renderer);
        ASSERT_NE(nullptr, shader) << ErrorList(errors);
        const ParsedPass& pass = PassAt(*shader, 0, 0);
        // Only a vertex program was written, so the fragment slot and slot 0 stay null.
        EXPECT_EQ(nullptr, pass.programs[0]);
        EXPECT_EQ(nullptr, pass.programs[kParsedProgramFragment]);
        ASSERT_NE(nullptr, pass.programs[kParsedProgramVertex]);
        std::vector<std::string> kept;
        // Kept sub-programs stay in text order, which the list comparison below relies on.
        for (const ParsedSubProgram& subProgram : pass.programs[kParsedProgramVertex]->subPrograms)
            kept.push_back(subProgram.text);
        EXPECT_EQ(c.kept, kept) << "renderer " << c.renderer;
    }
}

TEST_F(ShaderParserTest, SubProgramItemsFillTheSubProgram)
{
    ShaderErrors errors;
    // The items cover each kind a sub-program can hold here, with the program text last. Vector
    // and Matrix lines that follow ConstBuffer belong to that buffer and not to the sub-program
    // itself. The quoted program text may contain line breaks, which are kept.
    std::unique_ptr<ParsedShader> shader = Parse(
        InSubShader("Pass { Program \"fp\" { SubProgram \"opengl \" {\n"
                    " Keywords { \"SHADOWS_SCREEN\" \"LIGHTMAP_ON\" \"MY_KEYWORD\" }\n"
                    " Bind \"vertex\" Vertex Bind \"texcoord1\" TexCoord3 Bind \"bogus\" Normal Bind \"normal\" Vertex\n"
                    " Vector 4 [_Color] Float 5 [_Scale] Matrix 0 [glstate_matrix_mvp] Matrix 8 [_M] 3\n"
                    " ConstBuffer \"cb\" 64 Vector 0 [_InBuffer] Matrix 4 [_MInBuffer]\n"
                    " BindCB \"cb\" 1\n"
                    " SetTexture 3 [_MainTex] 2D SetTexture [_Second] Cube \"!!ARBfp1.0\nEND\n\" } } }"),
        errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    const ParsedProgram& program = *PassAt(*shader, 0, 0).programs[kParsedProgramFragment];
    ASSERT_EQ(1u, program.subPrograms.size());
    const ParsedSubProgram& subProgram = program.subPrograms[0];
    EXPECT_EQ("!!ARBfp1.0\nEND\n", subProgram.text);
    // The two predefined names bring their own bits. MY_KEYWORD is new and gets bit 15, the first
    // one behind the predefined keywords.
    EXPECT_EQ(ShaderKeywordBit(kKeywordShadowsScreen) | ShaderKeywordBit(kKeywordLightmapOn) | ShaderKeywordBit(15),
              subProgram.keywordMask);
    EXPECT_EQ("MY_KEYWORD", GetShaderKeywordName(15));
    // Stored as written: the normal feeds the vertex target, an unknown source binds nothing.
    EXPECT_EQ(1, subProgram.channels.GetSourceForTarget(kDrawTargetVertex));
    // Sources and targets are numbered separately: texcoord1 is source 4, and it feeds the target
    // for texture coordinate 3.
    EXPECT_EQ(4, subProgram.channels.GetSourceForTarget(kDrawTargetTexCoord0 + 3));
    EXPECT_EQ(-1, subProgram.channels.GetSourceForTarget(kDrawTargetNormal));
    // Writes each parameter as name, "@", index, "x", count, so that the order and all the fields
    // of a list can be compared as a single string.
    const auto describe = [](const std::vector<ParsedParameter>& parameters) {
        std::string text;
        for (const ParsedParameter& parameter : parameters)
            text += parameter.name + "@" + std::to_string(parameter.index) + "x" + std::to_string(parameter.count) + " ";
        return text;
    };
    // A vector counts 4 and a float 1. A matrix counts 4 unless a number follows its name, as the
    // 3 after [_M] does.
    EXPECT_EQ("_Color@4x4 _Scale@5x1 ", describe(subProgram.vectorParams));
    EXPECT_EQ("glstate_matrix_mvp@0x4 _M@8x3 ", describe(subProgram.matrixParams));
    ASSERT_EQ(1u, subProgram.constBuffers.size());
    EXPECT_EQ("cb", subProgram.constBuffers[0].name);
    EXPECT_EQ(64, subProgram.constBuffers[0].size);
    // These two were written behind ConstBuffer, so they appear here and are absent from the
    // sub-program's own lists above.
    EXPECT_EQ("_InBuffer@0x4 ", describe(subProgram.constBuffers[0].vectorParams));
    EXPECT_EQ("_MInBuffer@4x4 ", describe(subProgram.constBuffers[0].matrixParams));
    ASSERT_EQ(1u, subProgram.cbBindings.size());
    EXPECT_EQ("cb", subProgram.cbBindings[0].name);
    EXPECT_EQ(1, subProgram.cbBindings[0].index);
    ASSERT_EQ(2u, subProgram.textureParams.size());
    EXPECT_EQ("_MainTex", subProgram.textureParams[0].name);
    EXPECT_EQ(3, subProgram.textureParams[0].unit);
    EXPECT_EQ(2, subProgram.textureParams[0].dimension);
    EXPECT_EQ("_Second", subProgram.textureParams[1].name);
    // _MainTex took unit 3 explicitly, but the automatic number is how many textures came before,
    // which is one, and not the highest unit plus one.
    EXPECT_EQ(1, subProgram.textureParams[1].unit) << "the next unit is the count so far";
    EXPECT_EQ(4, subProgram.textureParams[1].dimension);
}

TEST_F(ShaderParserTest, KeywordsBeyondTheRegistryShareTheLastBit)
{
    // A sub-program for another platform registers nothing.
    ShaderErrors otherErrors;
    // The d3d9 label does not match the default renderer, so its keyword must not use up one of
    // the few bits left for custom names.
    ASSERT_NE(nullptr, Parse(InSubShader("Pass { Program \"vp\" { SubProgram \"d3d9 \" { Keywords { \"OTHER\" } } } }"),
                             otherErrors));
    EXPECT_EQ(kPredefinedShaderKeywordCount, GetShaderKeywordCount());

    std::string keywords;
    // Custom keywords start at bit 15, so bits 15 to 31 hold seventeen names, EXTRA_0 to EXTRA_16.
    // EXTRA_17 is the first without a bit of its own and shares bit 31 with EXTRA_16.
    for (int i = 0; i < 18; ++i)
        keywords += "\"EXTRA_" + std::to_string(i) + "\" ";
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> shader = Parse(
        InSubShader("Pass { Program \"vp\" { SubProgram { Keywords { " + keywords +
                    "} \"a\" } SubProgram { Keywords { \"EXTRA_16\" } \"b\" } SubProgram { Keywords { \"EXTRA_17\" } \"c\" } } }"),
        errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    const std::vector<ParsedSubProgram>& subPrograms =
        PassAt(*shader, 0, 0).programs[kParsedProgramVertex]->subPrograms;
    ASSERT_EQ(3u, subPrograms.size());
    // Bits 15 to 31 are all set, which covers the eighteen names since the last two share a bit.
    EXPECT_EQ(0xFFFF8000u, subPrograms[0].keywordMask);
    EXPECT_EQ(0x80000000u, subPrograms[1].keywordMask);
    // Two different keywords with the same mask: past the limit, sub-programs can no longer be
    // told apart by them.
    EXPECT_EQ(subPrograms[1].keywordMask, subPrograms[2].keywordMask);
    EXPECT_EQ(kMaxShaderKeywordNames, GetShaderKeywordCount());
}

TEST_F(ShaderParserTest, ProgramBlocksFillTheirSlotOrReportWhyNot)
{
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> shader =
        Parse("Shader \"Test\" { SubShader {\n"
              "Pass {\n"
              "Program \"vp\" { SubProgram { \"first\" } }\n"
              "Program \"vp\" { SubProgram { \"second\" } }\n"
              "Program \"VP\" { SubProgram { \"third\" } }\n"
              "Program \"fp\" { }\n"
              "}\n"
              "Program \"vp\" { SubProgram { \"outside\" } }\n"
              "Pass { }\n"
              "} }",
              errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    // Neither message fails the parse, so a tree is returned along with errors. "VP" is not
    // accepted as "vp", because the program type is matched by exact case.
    EXPECT_EQ("E4 Shader program of type 'vp' already exists | E5 Shader program had errors", ErrorList(errors));
    const ParsedPass& first = PassAt(*shader, 0, 0);
    // The repeated block is reported and still replaces the first one.
    EXPECT_EQ("second", first.programs[kParsedProgramVertex]->subPrograms.at(0).text);
    // An empty program block fills its slot with a program that has no sub-programs, which is
    // different from a slot left null because no block was written.
    ASSERT_NE(nullptr, first.programs[kParsedProgramFragment]);
    EXPECT_TRUE(first.programs[kParsedProgramFragment]->subPrograms.empty());
    // A program outside a pass is dropped when the next pass opens.
    const ParsedPass& second = PassAt(*shader, 0, 1);
    EXPECT_EQ(nullptr, second.programs[kParsedProgramVertex]);
}

TEST_F(ShaderParserTest, BindChannelsKeepsOnlyBindingsAMeshCanFeed)
{
    ShaderErrors errors;
    // The subshader binds vertex and colour, and the pass adds to these rather than starting over.
    // The pass then tries four bindings that are refused: vertex to normal, texcoord to vertex, an
    // unknown source, and normal to colour.
    std::unique_ptr<ParsedShader> shader = Parse(
        InSubShader("BindChannels { Bind \"Vertex\", vertex Bind \"color\", color }\n"
                    "Pass { BindChannels { Bind \"normal\", normal Bind \"texcoord\", texcoord0 Bind \"tangent\", "
                    "TexCoord2 Bind \"Color\", Attr3 Bind \"vertex\", normal Bind \"texcoord\", Vertex "
                    "Bind \"bogus\", Attr0 Bind \"normal\", Color } }"),
        errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    // The messages are listed in sorted order and not in the order of the text, where the refused
    // vertex to normal came first. Each gives source and target number, with -1 for a source name
    // that is not known.
    EXPECT_EQ("E0 Invalid channel binding (-1 to 13) | E0 Invalid channel binding (0 to 3) | "
              "E0 Invalid channel binding (1 to 2) | E0 Invalid channel binding (3 to 1)",
              ErrorList(errors));
    const ChannelBindings& channels = PassAt(*shader, 0, 0).state.channels;
    // A refused binding leaves its target as it was: vertex still has source 0 and colour source 2
    // from the subshader, and normal keeps source 1 from the pass. Attribute 0 was named only in a
    // refused binding and stays at -1. Channel names are matched in any letter case.
    const struct
    {
        int target, source;
    } expected[] = {
        {kDrawTargetVertex, 0}, {kDrawTargetColor, 2},  {kDrawTargetNormal, 1},           {kDrawTargetTexCoord0, 3},
        {kDrawTargetTexCoord0 + 2, 5}, {kDrawTargetAttribute0 + 3, 2}, {kDrawTargetAttribute0, -1},
    };
    for (const auto& e : expected)
        EXPECT_EQ(e.source, channels.GetSourceForTarget(e.target)) << "target " << e.target;
}

TEST_F(ShaderParserTest, PassKindsFallbacksAndDependencies)
{
    ShaderErrors errors;
    // The three passes show one list holding two kinds, with the grab pass once empty and once
    // with a name and tags. The number after the fallback name is accepted by the grammar.
    std::unique_ptr<ParsedShader> shader =
        Parse("Shader \"Outer\" { SubShader { UsePass \"Other/BASE\" GrabPass { } GrabPass { Name \"grab\" "
              "Tags { \"A\" = \"1\" } Tags { \"A\" = \"2\" \"B\" = \"3\" } } } "
              "Fallback \"X\", 2 Dependency \"BaseMapShader\" = \"Diffuse\" Dependency \"D\" = \"E\" }",
              errors);
    ASSERT_NE(nullptr, shader) << ErrorList(errors);
    EXPECT_EQ("Outer", shader->name);
    EXPECT_EQ("X", shader->fallbackName);
    EXPECT_FALSE(shader->fallbackOff);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"BaseMapShader", "Diffuse"}, {"D", "E"}}),
              shader->dependencies);
    const ParsedSubShader& subShader = *shader->subShaders[0];
    ASSERT_EQ(3u, subShader.passes.size());
    ASSERT_EQ(kParsedPassUse, subShader.passes[0]->kind);
    // The name of a use pass is kept as written, with its mixed-case shader part, while a grab
    // pass's own name is upper-cased below.
    EXPECT_EQ("Other/BASE", static_cast<const ParsedUsePass&>(*subShader.passes[0]).name);
    ASSERT_EQ(kParsedPassGrab, subShader.passes[1]->kind);
    EXPECT_EQ("", static_cast<const ParsedGrabPass&>(*subShader.passes[1]).name);
    ASSERT_EQ(kParsedPassGrab, subShader.passes[2]->kind);
    const ParsedGrabPass& grab = static_cast<const ParsedGrabPass&>(*subShader.passes[2]);
    EXPECT_EQ("GRAB", grab.name);
    // Two Tags blocks are merged, and the value set by the first one stays: A keeps 1 from the
    // first block, and only B, which is new, comes from the second.
    EXPECT_EQ(GetShaderTagID("1"), grab.tags.at(GetShaderTagID("A")));
    EXPECT_EQ(GetShaderTagID("3"), grab.tags.at(GetShaderTagID("B")));

    ShaderErrors offErrors;
    std::unique_ptr<ParsedShader> off = Parse("Shader \"Off\" { Fallback Off }", offErrors);
    ASSERT_NE(nullptr, off) << ErrorList(offErrors);
    // Fallback Off sets a flag and leaves the name empty, so it can be told apart from a shader
    // that has no Fallback line. The text also shows that a shader without any subshader parses.
    EXPECT_TRUE(off->fallbackOff);
    EXPECT_EQ("", off->fallbackName);
    EXPECT_TRUE(off->subShaders.empty());
}

TEST_F(ShaderParserTest, TextsThatBreakTheGrammarGiveNullWithASyntaxErrorAtItsLine)
{
    // Several rows are about order or about blocks that may not be empty. A subshader needs a
    // pass, and state commands must have something behind them to apply to, so a trailing ZWrite
    // Off is refused at the brace that follows it. After SetTexture a pass takes no more state
    // commands. A texture property may leave out its options block as the last property, but not
    // in front of another one.
    const struct
    {
        const char* text;
        const char* errors;
    } cases[] = {
        {"", "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" {\n SubShader {\n ZWrite Off\n }\n}", "E4 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { } ZWrite Off } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { } } } x", "E1 Parse error: syntax error"},
        {"Shader \"A\" { } Shader \"B\" { }", "E1 Parse error: syntax error"},
        {"Shader \"A\" {\n SubShader {\n Pass { Bogus } } }", "E3 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { ZTest [_Mode] } } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { Blend One } } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { SetTexture [_A] { Combine Texture * } } } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { SetTexture [_A] Lighting On } } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { Category { SubShader { Pass { } } ZWrite Off } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { Properties { _T (\"t\", 2D) = \"white\" _C (\"c\", Color) = (1, 1, 1, 1) } }",
         "E1 Parse error: syntax error"},
        {"Shader \"A\" { Properties { _F (\"f\", Float) = 1 2 } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { Program \"vp\" { SubProgram \"opengl\" { SetTexture [_A] 2D "
         "Vector 0 [_B] } } } } }",
         "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { BindChannels { } Pass { } } }", "E1 Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { } } /* open", "E1 Parse error: Block comment not closed (EOF in comment) | "
                                                         "E1 Parse error: syntax error"},
        {"Shader \"A\" {\n#error stop here\n}", "E2 stop here"},
    };
    for (const auto& c : cases)
    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> shader = Parse(c.text, errors);
        // The row's expected messages decide whether a tree is due: a syntax error means null, and
        // #error alone is only recorded.
        if (std::string(c.errors).find("syntax error") != std::string::npos)
            EXPECT_EQ(nullptr, shader) << c.text;
        else
            EXPECT_NE(nullptr, shader) << c.text << ": an #error still gives a tree; the builder refuses it";
        EXPECT_EQ(c.errors, ErrorList(errors)) << c.text;
    }
}

TEST_F(ShaderParserTest, EveryCorpusTextParsesAsMarkedAndEveryPrefixOfAGoodOneIsRefused)
{
    // Samples marked as not accepted are checked for being refused and then skipped, since cutting
    // them shorter would prove nothing.
    for (const shadertextcorpus::Sample& sample : shadertextcorpus::Samples())
    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> shader = Parse(sample.text, errors);
        EXPECT_EQ(sample.accepted, shader != nullptr) << sample.name << ": " << ErrorList(errors);
        if (!sample.accepted)
            continue;
        // The text ends after its last "}" and a line break: everything shorter is cut inside the
        // shader's block.
        const size_t lastBrace = sample.text.rfind('}');
        // The prefix of `length` characters ends just before that index, so even the longest one,
        // at lastBrace, still lacks the closing brace.
        for (size_t length = 0; length <= lastBrace; ++length)
        {
            ShaderErrors prefixErrors;
            // Each prefix gets its own buffer of exactly its size, so the rest of the text does
            // not follow it in memory and cannot hide a read past the end. The first prefix is
            // empty, and its data pointer may be null.
            const std::vector<char> prefix(sample.text.begin(), sample.text.begin() + length);
            EXPECT_EQ(nullptr, ParseShader(prefix.data(), prefix.size(), kRendererOpenGL, prefixErrors))
                << sample.name << " cut to " << length;
            // A refused text must also say why, so null without an error counts as a failure.
            EXPECT_TRUE(prefixErrors.HasErrors()) << sample.name << " cut to " << length;
        }
    }
}

TEST_F(ShaderParserTest, TheCorpusShadersCarryWhatTheyDeclare)
{
    // Samples are picked by position, 0 for the fixed-function shader and 3 for the directives.
    // Inserting a sample ahead of them in the corpus breaks this test.
    const std::vector<shadertextcorpus::Sample> samples = shadertextcorpus::Samples();
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> fixed = Parse(samples[0].text, errors);
    ASSERT_NE(nullptr, fixed) << ErrorList(errors);
    EXPECT_EQ("Corpus/Fixed Function", fixed->name);
    EXPECT_EQ(6u, fixed->properties.size());
    ASSERT_EQ(1u, fixed->subShaders.size());
    const ParsedPass& base = PassAt(*fixed, 0, 0);
    EXPECT_EQ("BASE", base.state.name);
    EXPECT_FALSE(base.state.zWrite) << "from the category";
    EXPECT_EQ(14, base.state.colorMask);
    EXPECT_EQ(3, base.state.fogMode) << "from the subshader";
    EXPECT_EQ(1, base.state.cull);
    EXPECT_EQ(3u, base.textureStages.size());
    EXPECT_EQ(0x02010103u, base.textureStages[0].colorCombiner);
    // Read with the layout from the combiner table: scale 4 for Quad, first source 04 for Previous
    // Alpha, 81 for a Lerp by Texture, and 0A, which is 8 + 2, for One - Constant.
    EXPECT_EQ(0x0404810Au, base.textureStages[1].colorCombiner);
    const ParsedPass& additive = PassAt(*fixed, 0, 1);
    // The second pass sets cull, colour mask and depth test for itself, so these differ from the
    // first pass even though both inherit from the same category and subshader.
    EXPECT_EQ(0, additive.state.cull);
    EXPECT_EQ(0, additive.state.colorMask);
    EXPECT_EQ(8, additive.state.zTest);
    EXPECT_EQ(200, fixed->subShaders[0]->lod);
    EXPECT_EQ("VertexLit", fixed->fallbackName);

    // The directives sample: "#line 10" makes the shader keyword's line 10, and the warning
    // lands on the line it stands on.
    ShaderErrors directiveErrors;
    std::unique_ptr<ParsedShader> directives = Parse(samples[3].text, directiveErrors);
    ASSERT_NE(nullptr, directives) << ErrorList(directiveErrors);
    EXPECT_EQ("W11 check this", ErrorList(directiveErrors));
    EXPECT_EQ(1, PassAt(*directives, 0, 0).state.colorMaterial);
    EXPECT_TRUE(PassAt(*directives, 0, 0).state.zWrite);
}

TEST_F(ShaderParserTest, NestingBeyondTheLimitExhaustsTheParserWithoutRecursingIntoIt)
{
    // Shader, the categories, SubShader and Pass each open one block.
    const auto nested = [](int categories) {
        std::string text = "Shader \"Deep\" { ";
        for (int i = 0; i < categories; ++i)
            text += "Category { ZWrite Off ";
        text += "SubShader { Pass { } } ";
        for (int i = 0; i < categories; ++i)
            text += "} ";
        return text + "}";
    };
    ShaderErrors atLimitErrors;
    // Shader, SubShader and Pass use three of the levels, so this many categories reaches the
    // limit exactly. One more, below, is refused.
    std::unique_ptr<ParsedShader> atLimit = Parse(nested(kMaxShaderParseDepth - 3), atLimitErrors);
    ASSERT_NE(nullptr, atLimit) << ErrorList(atLimitErrors);
    EXPECT_FALSE(PassAt(*atLimit, 0, 0).state.zWrite);

    ShaderErrors beyondErrors;
    EXPECT_EQ(nullptr, Parse(nested(kMaxShaderParseDepth - 2), beyondErrors));
    // Going too deep has its own message, which tells it apart from text that breaks the grammar.
    EXPECT_EQ("E1 Parse error: memory exhausted", ErrorList(beyondErrors));

    // Far deeper, and never closed.
    std::string unclosed = "Shader \"Deep\" {";
    // The limit has to stop the parser early. If it went on to the end, the missing braces would
    // give a syntax error instead, and a parser that recursed once per block would risk running
    // out of stack.
    for (int i = 0; i < 50000; ++i)
        unclosed += "Category{";
    ShaderErrors unclosedErrors;
    EXPECT_EQ(nullptr, Parse(unclosed, unclosedErrors));
    EXPECT_EQ("E1 Parse error: memory exhausted", ErrorList(unclosedErrors));
}

TEST_F(ShaderParserTest, NoMemoryForTheTextFailsThatParseOnly)
{
    // The allocator is a static setting shared by all scanners. It is put back right after the
    // parse and before any check, so the failure stays confined to this one call.
    ShaderScanner::SetBufferAllocator(FailingAllocator);
    ShaderErrors errors;
    std::unique_ptr<ParsedShader> failed = Parse(InSubShader("Pass { }"), errors);
    ShaderScanner::SetBufferAllocator(nullptr);
    EXPECT_EQ(nullptr, failed);
    EXPECT_EQ("E1 Parse error: out of memory", ErrorList(errors));

    // Parses the same text again with the normal allocator, to show that the failed attempt left
    // nothing behind that disturbs the next one.
    ShaderErrors laterErrors;
    EXPECT_NE(nullptr, Parse(InSubShader("Pass { }"), laterErrors));
    EXPECT_EQ("", ErrorList(laterErrors));
}

TEST_F(ShaderParserTest, TheCurrentShaderNameIsTheLastNameTheGrammarRead)
{
    ShaderErrors errors;
    // The current name is global and outlives a parse, so a known value is set first to show that
    // a text without a name leaves it alone.
    SetCurrentShaderName("Before");
    EXPECT_EQ(nullptr, Parse("Shader { }", errors));
    EXPECT_EQ("Before", GetCurrentShaderName()) << "the grammar failed before the name";
    // The name is taken over as soon as it is read. The text fails at the SubShader without a
    // block, after that point, so the name remains although no tree came back.
    EXPECT_EQ(nullptr, Parse("Shader \"Broken\" { SubShader }", errors));
    EXPECT_EQ("Broken", GetCurrentShaderName());
    EXPECT_NE(nullptr, Parse("Shader \"Good\" { }", errors));
    EXPECT_EQ("Good", GetCurrentShaderName());
}
} // namespace

// Stands outside the unnamed namespace but in the same source file, so the fixture declared in
// there is still visible.
TEST_F(ShaderParserTest, TextSavedWithAByteOrderMarkParsesAsWithout)
{
    for (const shadertextcorpus::Sample& sample : shadertextcorpus::Samples())
    {
        // Rejected samples are left out because they would fail with or without the mark.
        if (!sample.accepted)
            continue;
        ShaderErrors errors;
        // These three bytes are the UTF-8 byte order mark that some editors put in front of a
        // text. The scanner has to skip them, as the grammar expects the Shader keyword first.
        const std::unique_ptr<ParsedShader> shader = Parse("\xEF\xBB\xBF" + sample.text, errors);
        EXPECT_NE(nullptr, shader) << sample.name << ": " << ErrorList(errors);
    }
}
